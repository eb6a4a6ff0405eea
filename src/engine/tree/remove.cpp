/*
 * String removal.  A cutting pass follows the removed string's bit down the
 * tree (breadth first, through the nodes' walk links) and cuts every node that
 * no other string passes through; a compaction pass then visits the remaining
 * nodes leaves upward, merging each inner node left with one child into the
 * edge above and relabelling inner edges from below, so that afterwards no
 * label refers to the removed string and the tree is the generalized suffix
 * tree of the strings that remain.
 *
 * Bits are shared by strings whose indexes differ by a multiple of 32.  While
 * every string in the tree has an index below 32 the node masks tell strings
 * apart exactly and the cutting pass reads them as they are; beyond that the
 * pass first rewrites the masks into two exact bits (removed string / any
 * other string), so that no other string loses a suffix.
 */
#include <cstdio>

#include "analysis.h"
#include "tree.h"
#include "tree_internal.h"

namespace {

constexpr uint32_t kRemovedBit = 1u;
constexpr uint32_t kOtherBit = 2u;

using sfa::link_edge_first;
using sfa::register_leaf;
using sfa::unlink_edge;

// Threads every node reachable from the root through walk_next in
// breadth-first order and returns the head.  Allocation-free.
TreeNode *thread_breadth_first(SuffixTree *tree) {
    TreeNode *head = tree->root;
    head->walk_next = nullptr;
    TreeNode *last = head;
    for (TreeNode *node = head; node != nullptr; node = node->walk_next) {
        for (TreeEdge *e = node->edges; e != nullptr; e = e->sibling_next) {
            e->dst->walk_next = nullptr;
            last->walk_next = e->dst;
            last = e->dst;
        }
    }
    return head;
}

TreeNode *reverse_thread(TreeNode *head) {
    TreeNode *reversed = nullptr;
    while (head != nullptr) {
        TreeNode *next = head->walk_next;
        head->walk_next = reversed;
        reversed = head;
        head = next;
    }
    return reversed;
}

// Rewrites every mask into kRemovedBit / kOtherBit: a leaf carries the bit of
// whether it ends a suffix of the removed string, an inner node the union of
// its subtree.  Children come before parents in reversed breadth-first order.
// The searches' exact string counts would tell the same apart, but they need
// scratch memory and removal needs none; two bits need only the links.
void mark_exact(SuffixTree *tree, int64_t removed_id) {
    TreeNode *order = thread_breadth_first(tree);
    for (TreeNode *n = order; n != nullptr; n = n->walk_next) n->mask = 0;
    order = reverse_thread(order);
    for (TreeNode *n = order; n != nullptr; n = n->walk_next) {
        if (n->up_edge == nullptr) continue;
        if (n->edge_count == 0) {
            n->mask = n->up_edge->label.string->id == removed_id ? kRemovedBit : kOtherBit;
        }
        n->up_edge->src->mask |= n->mask;
    }
}

// Releases every node below the root: the tree is then empty, with its
// root as sfa_tree_init left it.
void clear_below_root(SuffixTree *tree) {
    TreeNode *root = tree->root;
    while (root->edges != nullptr) {
        TreeEdge *edge = root->edges;
        unlink_edge(edge);
        root->edge_count -= 1;
        sfa_node_free(edge->dst);
        sfa::record_free(edge);
    }
    sfa::unlink_leaf(root);
    root->mask = 0;
    root->suffix_link = nullptr;
    tree->leaves = nullptr;
}

// Breadth-first cutting pass below a root that some other string passes,
// so the root itself is never cut.
void cut_string(SuffixTree *tree, uint32_t bit) {
    TreeNode *head = tree->root;
    head->walk_next = nullptr;
    head->walk_prev_link = &head;
    TreeNode **tail = &head->walk_next;
    while (head != nullptr) {
        TreeNode *node = head;
        head = node->walk_next;
        if (head != nullptr) {
            head->walk_prev_link = node->walk_prev_link;
        } else {
            tail = &head;
        }
        if ((node->mask & bit) == 0) continue;
        node->mask &= ~bit;
        if (node->mask == 0) {
            if (TreeEdge *up = node->up_edge; up != nullptr) {
                TreeNode *parent = up->src;
                parent->edge_count -= 1;
                unlink_edge(up);
                if (parent->edge_count == 0) register_leaf(tree, parent);
                sfa::record_free(up);
            }
            sfa_node_free(node);
            continue;
        }
        for (TreeEdge *e = node->edges; e != nullptr; e = e->sibling_next) {
            TreeNode *child = e->dst;
            child->walk_next = nullptr;
            child->walk_prev_link = tail;
            *tail = child;
            tail = &child->walk_next;
        }
    }
}

struct CompactPass {
    uint64_t visits = 0;
};

int counting_compact(TreeNode *node, void *data) {
    static_cast<CompactPass *>(data)->visits += 1;
    return sfa_node_compact(node, nullptr);
}

// Leaves-upward compaction that needs no memory: a node is threaded onto a
// ready stack (through walk_next) once all its children have been visited.
// Used only when the ordered walk could not get its scratch memory; it visits
// every node after its children, which is all that compaction needs.
void compact_without_memory(SuffixTree *tree) {
    for (TreeNode *n = thread_breadth_first(tree); n != nullptr; n = n->walk_next) n->visits = 0;
    TreeNode *ready = nullptr;
    auto finish = [&](TreeNode *node) {
        if (node == tree->root) return;
        TreeNode *parent = node->up_edge->src;
        parent->visits += 1;
        if (parent->visits >= parent->edge_count) {
            parent->walk_next = ready;
            ready = parent;
        }
    };
    TreeNode *leaf = tree->leaves;
    while (leaf != nullptr) {
        sfa_node_compact(leaf, nullptr);
        finish(leaf);
        leaf = leaf->leaf_next;
    }
    while (ready != nullptr) {
        TreeNode *node = ready;
        ready = node->walk_next;
        sfa_node_compact(node, nullptr);
        finish(node);
    }
}

void remove_entry(SuffixTree *tree, int64_t id) {
    for (TreeStringEntry *e = tree->string_table[sfa::string_bucket(id)]; e != nullptr; e = e->next) {
        if (e->string != nullptr && e->string->id == id) {
            sfa::unlink(e, &TreeStringEntry::next, &TreeStringEntry::prev_link);
            sfa::id_index_unlinked(tree, id);
            sfa::tree_state(tree)->positions -= e->string->item_count;
            sfa_string_free(e->string);
            sfa_mem_free(e);
            return;
        }
    }
}

}  // namespace

extern "C" int sfa_node_compact(TreeNode *node, void *data) {
    (void)data;
    // Each merge lifts the node one level; loop instead of recursing, since a
    // chain of single-child ancestors can be as long as the tree is deep.
    while (node != nullptr && node->up_edge != nullptr) {
        TreeNode *parent = node->up_edge->src;
        TreeNode *grand = sfa_node_parent(parent);
        if (grand == nullptr) return 1;
        TreeEdge *parent_edge = parent->up_edge;
        TreeEdge *edge = node->up_edge;
        const int32_t len = static_cast<int32_t>(sfa_edge_length(parent_edge));
        if (parent->edge_count != 1) {
            // The parent's path is the len items just before this label's
            // start, in the same string.
            parent_edge->label.string = edge->label.string;
            parent_edge->label.start = edge->label.start - len;
            *parent_edge->label.end = edge->label.start - 1;
            return 1;
        }
        unlink_edge(parent_edge);
        unlink_edge(edge);
        link_edge_first(grand, edge);
        edge->src = grand;
        edge->label.start -= len;
        parent->edge_count = 0;
        sfa_node_free(parent);
        sfa::record_free(parent_edge);
    }
    return 1;
}

extern "C" void sfa_tree_remove_string(SuffixTree *tree, ItemString *string) {
    if (tree == nullptr || string == nullptr) return;
    if (tree->masks_stale) sfa_tree_update_masks(tree);
    const int32_t index = sfa_tree_string_index(tree, string);
    if (index < 0) {
        std::fputs("String not in tree\n", stdout);
        std::fflush(stdout);
        return;
    }

    uint32_t bit = 1u << (static_cast<uint32_t>(index) % 32u);
    if (sfa_tree_masks_alias(tree)) {
        mark_exact(tree, string->id);
        bit = kRemovedBit;
    }

    // The root passes only the removed string: every node goes but the root,
    // which stays as the empty tree's (a fresh one would need memory).
    if ((tree->root->mask & bit) != 0 && (tree->root->mask & ~bit) == 0) {
        clear_below_root(tree);
        tree->string_count -= 1;
        remove_entry(tree, string->id);
        tree->masks_stale = 1;
        return;
    }

    cut_string(tree, bit);

    CompactPass pass;
    sfa_walk_leaves_upward(tree, counting_compact, &pass);
    if (pass.visits == 0 && tree->leaves != nullptr) compact_without_memory(tree);

    tree->string_count -= 1;
    remove_entry(tree, string->id);
    tree->masks_stale = 1;
}
