/*
 * Computes tree walks, path strings and longest-substring answers with plain lists and repeated
 * climbs along up_edge. The upward walk uses the nodes' own visits counters, so it clears them
 * before starting. The longest-substring search first gathers candidate nodes in a depth-first
 * walk, then filters them and turns them into texts with path_text.
 */
#include "reference_walks.h"

#include <algorithm>
#include <climits>
#include <ostream>

#include "fixtures.h"
#include "tree_internal.h"

namespace sfa_test {

// An empty text still gets a real record here, where make_string gives null. The borrowed item is
// static because the record outlives this call.
ItemString *make_text_string(const std::string &text) {
    if (!text.empty()) return make_string(text);
    static unsigned char no_items = 0;
    ItemString *record = static_cast<ItemString *>(sfa_mem_alloc(sizeof(ItemString)));
    sfa_string_init_borrowed(record, &no_items, 1, 0);
    return record;
}

TextTree::TextTree(const std::vector<std::string> &texts) : tree(sfa_tree_new(nullptr)) {
    for (const std::string &text : texts) {
        strings.emplace_back(make_text_string(text));
        sfa_tree_add_string(tree.get(), strings.back().get());
    }
}

namespace {

// An intrusive list in which prev_link and tail hold the address of the pointer that leads to an
// item. An empty queue has tail pointing at its own head, so a copied queue would point into the
// original. take() needs a non-empty queue.
struct ItemQueue {
    NodeQueueItem *head = nullptr;
    NodeQueueItem **tail = &head;
    size_t length = 0;

    void append(NodeQueueItem *item) {
        item->next = nullptr;
        item->prev_link = tail;
        *tail = item;
        tail = &item->next;
        ++length;
    }
    NodeQueueItem *take() {
        NodeQueueItem *item = head;
        if (item->next != nullptr)
            item->next->prev_link = item->prev_link;
        else
            tail = item->prev_link;
        *item->prev_link = item->next;
        --length;
        return item;
    }
    // Queues the parent on its first counted visit only, so later children do not add it again.
    void count_visit_of_child(TreeNode *parent) {
        parent->visits += 1;
        if (parent->visits == 1) append(sfa_queue_item_new(parent));
    }
};

}  // namespace

// Visits the leaves first, then each queued node once its visits reach its edge_count. A node with
// 3 edges and 1 visit goes back to the end of the queue until the other two children have been
// counted.
void reference_walk_leaves_upward(SuffixTree *tree, NodeVisitor fn, void *data) {
    if (tree == nullptr || fn == nullptr) return;
    sfa_walk_breadth_first(tree, sfa_node_clear_visits, nullptr);
    ItemQueue queue;
    if (tree->leaves == nullptr) return;
    for (TreeNode *node = tree->leaves; node != nullptr;) {
        fn(node, data);
        if (node != tree->root) queue.count_visit_of_child(node->up_edge->src);
        node = node->leaf_next;
    }
    // Counts requeues in a row. With 3 items waiting, length is 2 after take(), so the fourth
    // fruitless turn ends the walk and frees the remaining items.
    size_t idle = 0;
    while (queue.head != nullptr) {
        NodeQueueItem *item = queue.take();
        TreeNode *node = item->node;
        if (node->visits >= node->edge_count) {
            idle = 0;
            fn(node, data);
            sfa_queue_item_free(item);
            if (node != tree->root) queue.count_visit_of_child(node->up_edge->src);
        } else if (++idle > queue.length + 1) {
            sfa_queue_item_free(item);
            while (queue.head != nullptr) sfa_queue_item_free(queue.take());
        } else {
            queue.append(item);
        }
    }
}

namespace {

struct Recorder {
    std::vector<TreeNode *> seen;
    const std::vector<TreeNode *> *prune;
};

// A node listed in prune is still recorded; only the return value differs, 0 instead of 1.
int record(TreeNode *node, void *data) {
    Recorder *r = static_cast<Recorder *>(data);
    r->seen.push_back(node);
    return std::find(r->prune->begin(), r->prune->end(), node) == r->prune->end() ? 1 : 0;
}

}  // namespace

std::vector<TreeNode *> visit_order(Walk walk, SuffixTree *tree,
                                    const std::vector<TreeNode *> &prune) {
    Recorder r{{}, &prune};
    walk(tree, record, &r);
    return r.seen;
}

// Climbs to the root, putting each label in front of the text so far. Label ends are inclusive,
// but a string's last counted position is left out: with item_count 4, a label 1..3 adds items 1
// and 2. The root gives "".
std::string path_text(const TreeNode *node) {
    std::string text;
    for (const TreeEdge *edge = node->up_edge; edge != nullptr; edge = edge->src->up_edge) {
        const ItemString *label = edge->label.string;
        std::string piece;
        for (int32_t k = edge->label.start; k <= *edge->label.end; ++k)
            if (static_cast<uint32_t>(k) + 1 < label->item_count)
                piece.push_back(static_cast<char>(label->items[k]));
        text.insert(0, piece);
    }
    return text;
}

// Keeps a null set distinct from an empty one, and leaves the set to the caller; take_answer frees
// it.
Answer answer_of(StringSet *set) {
    Answer answer;
    answer.is_null = set == nullptr;
    answer.texts = set_texts(set);
    return answer;
}

Answer take_answer(StringSet *set) {
    Answer answer = answer_of(set);
    sfa_stringset_free(set);
    return answer;
}

std::ostream &operator<<(std::ostream &out, const Answer &answer) {
    if (answer.is_null) return out << "null";
    out << "{";
    for (size_t i = 0; i < answer.texts.size(); ++i)
        out << (i ? ", \"" : "\"") << answer.texts[i] << "\"";
    return out << "}";
}

namespace {

struct Candidate {
    TreeNode *node;
    int depth;
};

// The list is not emptied when a longer candidate appears. Only best_count restarts, so the newest
// best_count entries are the valid ones.
struct LiteralSearch {
    int mode;
    uint32_t full_mask;
    int max_len;
    int best_length = 0;
    int best_count = 0;
    std::vector<Candidate> list; // back = head of the candidate list
};

int literal_visit(TreeNode *node, void *data) {
    LiteralSearch *s = static_cast<LiteralSearch *>(data);
    int depth = 0;
    for (TreeEdge *e = node->up_edge; e != nullptr; e = e->src->up_edge)
        depth += *e->label.end - e->label.start + 1;
    if (s->mode != 0 ? node->mask != s->full_mask : node->edge_count == 0) return 0;
    // Once best_length exceeds max_len it stops rising, and any node at least max_len deep is
    // accepted. With max_len 3, a node at depth 5 followed by one at depth 3 keeps both, as the
    // first is later cut to 3 characters.
    if (s->best_length > s->max_len) {
        if (depth < s->max_len) return 1;
    } else {
        if (depth < s->best_length) return 1;
        if (depth > s->best_length) {
            s->best_length = depth;
            s->best_count = 0;
        }
    }
    s->list.push_back({node, depth});
    s->best_count += 1;
    return 1;
}

}  // namespace

Answer reference_longest_substrings(SuffixTree *tree, uint32_t min_len, int max_len, int mode) {
    Answer answer;
    if (tree == nullptr) return answer;
    LiteralSearch s;
    s.mode = mode;
    s.full_mask = mode != 0 ? sfa_tree_update_masks(tree) : 0;
    s.max_len = max_len == 0 ? INT_MAX : max_len;
    sfa_walk_depth_first(tree, literal_visit, &s);
    std::vector<std::string> members; // in the order the set would be filled
    // Takes the newest candidates first. Visited depths 1, 2, 2 leave best_count at 2, so both
    // depth 2 nodes are used and the older entry is skipped.
    while (!s.list.empty()) {
        Candidate c = s.list.back();
        s.list.pop_back();
        if (--s.best_count < 0) continue;
        if (static_cast<uint32_t>(c.depth) < min_len) continue;
        // Set before the root check, so a root that passes min_len 0 gives a non-null answer even
        // with no texts.
        answer.is_null = false;
        if (c.node->up_edge == nullptr) continue; // the root: no path string
        std::string text = path_text(c.node);
        if (max_len > 0 && max_len < c.depth) text.resize(static_cast<size_t>(max_len));
        members.push_back(text);
    }
    // The set grows at its head, so it reads in reverse order of addition.
    answer.texts.assign(members.rbegin(), members.rend());
    return answer;
}

}  // namespace sfa_test
