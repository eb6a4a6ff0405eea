/*
 * Tree walks.
 *
 * The breadth-first and depth-first walks keep their queue in the nodes'
 * walk links and allocate nothing.  The leaves-upward walk visits every node
 * after all of its children in the order of a first-in first-out queue of
 * inner nodes, each queued at its first child's visit, where an item whose
 * children are not all visited yet goes back to the tail.  Sending waiting
 * items to the tail one by one is quadratic on deep trees (a long run of one
 * item makes every inner node wait for its inner child), so the queue is kept
 * as a cyclic sequence with a cursor instead: rotating waiting items to the
 * tail leaves the cyclic order as it is and only moves the cursor, and an
 * append is an insertion just before the cursor.  Each step therefore moves
 * the cursor to the next ready item in cyclic order, removes it and inserts
 * its parent (at the parent's first child visit) before the cursor.  The
 * sequence is a treap keyed by position that counts ready items per subtree,
 * so every step costs O(log n).
 */
#include "analysis_internal.h"

#include <algorithm>
#include <functional>
#include <new>

#include "sfa_alloc.hpp"

extern "C" NodeQueueItem *sfa_queue_item_new(TreeNode *node) {
    NodeQueueItem *item = static_cast<NodeQueueItem *>(sfa_mem_alloc(sizeof(NodeQueueItem)));
    if (item != nullptr) item->node = node;
    return item;
}

extern "C" void sfa_queue_item_free(NodeQueueItem *item) { sfa_mem_free(item); }

extern "C" int sfa_node_clear_visits(TreeNode *node, void *) {
    if (node != nullptr) node->visits = 0;
    return 1;
}

namespace {

// Queue of the breadth-first and depth-first walks, threaded through the
// nodes: walk_prev_link is the address of the previous node's walk_next, or
// of `head` for the first node.
struct NodeQueue {
    TreeNode *head = nullptr;
    TreeNode **tail = &head;

    TreeNode *pop() {
        TreeNode *node = head;
        if (node->walk_next != nullptr)
            node->walk_next->walk_prev_link = node->walk_prev_link;
        else
            tail = node->walk_prev_link;
        *node->walk_prev_link = node->walk_next;
        return node;
    }
    void append(TreeNode *node) {
        node->walk_next = nullptr;
        node->walk_prev_link = tail;
        *tail = node;
        tail = &node->walk_next;
    }
    void push(TreeNode *node) {
        node->walk_next = head;
        node->walk_prev_link = &head;
        if (head != nullptr)
            head->walk_prev_link = &node->walk_next;
        else
            tail = &node->walk_next;
        head = node;
    }
};

void walk_queued(SuffixTree *tree, NodeVisitor fn, void *data, bool children_first) {
    if (tree == nullptr || fn == nullptr || tree->root == nullptr) return;
    NodeQueue queue;
    queue.append(tree->root);
    while (queue.head != nullptr) {
        TreeNode *node = queue.pop();
        if (fn(node, data) == 0) continue;
        for (TreeEdge *edge = node->edges; edge != nullptr; edge = edge->sibling_next) {
            if (children_first)
                queue.push(edge->dst);
            else
                queue.append(edge->dst);
        }
    }
}

// ---------------------------------------------------------------------------
// The cyclic queue of the leaves-upward walk.
// ---------------------------------------------------------------------------

constexpr int32_t kNone = -1;

enum : uint8_t { kUnqueued = 0, kQueued = 1, kVisited = 2 };

struct Slot {
    TreeNode *node;
    int32_t left, right, parent; // treap links, kNone when absent
    uint32_t priority;
    uint32_t size;        // slots in this treap subtree
    uint32_t ready_count; // ready slots in this treap subtree
    uint8_t ready;        // visits >= edge_count when last looked at
    uint8_t state;
};

// One slot per node that can ever be queued (every node with children, and
// the root), sorted by node address so that a node finds its slot by binary
// search.  The queued slots form a treap ordered by queue position.
class CyclicQueue {
public:
    sfa::Vector<Slot> slots;

    void prepare() {
        std::sort(slots.begin(), slots.end(), [](const Slot &a, const Slot &b) {
            return std::less<TreeNode *>()(a.node, b.node);
        });
        uint32_t seed = 0x9E3779B9u;
        for (Slot &slot : slots) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            slot.priority = seed;
            slot.left = slot.right = slot.parent = kNone;
        }
    }

    int32_t find(TreeNode *node) const {
        auto it = std::lower_bound(slots.begin(), slots.end(), node,
                                   [](const Slot &slot, TreeNode *key) {
                                       return std::less<TreeNode *>()(slot.node, key);
                                   });
        if (it == slots.end() || it->node != node) return kNone;
        return static_cast<int32_t>(it - slots.begin());
    }

    uint32_t size() const { return size_of(root_); }
    uint32_t ready_total() const { return root_ == kNone ? 0 : slots[root_].ready_count; }

    // Inserts slot x so that it gets position k (0 <= k <= size()).
    void insert_at(int32_t x, uint32_t k) {
        Slot &s = slots[x];
        s.left = s.right = kNone;
        s.size = 1;
        s.ready_count = s.ready;
        if (root_ == kNone) {
            s.parent = kNone;
            root_ = x;
            return;
        }
        int32_t t = root_;
        for (;;) {
            Slot &n = slots[t];
            n.size += 1;
            n.ready_count += s.ready;
            uint32_t left_size = size_of(n.left);
            if (k <= left_size) {
                if (n.left == kNone) {
                    n.left = x;
                    break;
                }
                t = n.left;
            } else {
                k -= left_size + 1;
                if (n.right == kNone) {
                    n.right = x;
                    break;
                }
                t = n.right;
            }
        }
        s.parent = t;
        while (s.parent != kNone && s.priority > slots[s.parent].priority) rotate_up(x);
    }

    void erase(int32_t x) {
        for (;;) {
            Slot &s = slots[x];
            if (s.left == kNone || s.right == kNone) break;
            rotate_up(slots[s.left].priority > slots[s.right].priority ? s.left : s.right);
        }
        Slot &s = slots[x];
        int32_t child = s.left != kNone ? s.left : s.right;
        int32_t up = s.parent;
        if (child != kNone) slots[child].parent = up;
        replace_child(up, x, child);
        for (int32_t t = up; t != kNone; t = slots[t].parent) pull(t);
        s.left = s.right = s.parent = kNone;
    }

    void set_ready(int32_t x, bool ready) {
        Slot &s = slots[x];
        if (s.ready == static_cast<uint8_t>(ready)) return;
        s.ready = ready;
        for (int32_t t = x; t != kNone; t = slots[t].parent) {
            if (ready)
                slots[t].ready_count += 1;
            else
                slots[t].ready_count -= 1;
        }
    }

    // The first ready slot at or after position `from`, wrapping around to
    // the front; its position goes to *position.  Requires ready_total() > 0.
    int32_t next_ready(uint32_t from, uint32_t *position) const {
        uint32_t before = ready_before(from);
        return select_ready(before < ready_total() ? before : 0, position);
    }

private:
    int32_t root_ = kNone;

    uint32_t size_of(int32_t x) const { return x == kNone ? 0 : slots[x].size; }
    uint32_t ready_of(int32_t x) const { return x == kNone ? 0 : slots[x].ready_count; }

    void pull(int32_t x) {
        Slot &s = slots[x];
        s.size = 1 + size_of(s.left) + size_of(s.right);
        s.ready_count = s.ready + ready_of(s.left) + ready_of(s.right);
    }

    void replace_child(int32_t parent, int32_t old_child, int32_t new_child) {
        if (parent == kNone)
            root_ = new_child;
        else if (slots[parent].left == old_child)
            slots[parent].left = new_child;
        else
            slots[parent].right = new_child;
    }

    // Lifts x above its parent, keeping the sequence order.
    void rotate_up(int32_t x) {
        Slot &s = slots[x];
        int32_t p = s.parent;
        Slot &ps = slots[p];
        int32_t g = ps.parent;
        if (ps.left == x) {
            ps.left = s.right;
            if (s.right != kNone) slots[s.right].parent = p;
            s.right = p;
        } else {
            ps.right = s.left;
            if (s.left != kNone) slots[s.left].parent = p;
            s.left = p;
        }
        ps.parent = x;
        s.parent = g;
        replace_child(g, p, x);
        pull(p);
        pull(x);
    }

    // Ready slots at positions below k.
    uint32_t ready_before(uint32_t k) const {
        uint32_t count = 0;
        for (int32_t t = root_; t != kNone;) {
            const Slot &n = slots[t];
            uint32_t left_size = size_of(n.left);
            if (k <= left_size) {
                t = n.left;
            } else {
                count += ready_of(n.left) + n.ready;
                k -= left_size + 1;
                t = n.right;
            }
        }
        return count;
    }

    // The ready slot with j ready slots before it.
    int32_t select_ready(uint32_t j, uint32_t *position) const {
        uint32_t base = 0;
        for (int32_t t = root_; t != kNone;) {
            const Slot &n = slots[t];
            uint32_t left_ready = ready_of(n.left);
            if (j < left_ready) {
                t = n.left;
                continue;
            }
            j -= left_ready;
            if (n.ready) {
                if (j == 0) {
                    *position = base + size_of(n.left);
                    return t;
                }
                j -= 1;
            }
            base += size_of(n.left) + 1;
            t = n.right;
        }
        return kNone;
    }
};

struct UpwardWalk {
    SuffixTree *tree;
    CyclicQueue queue;
    uint32_t cursor = 0; // position of the queue's front
    bool out_of_memory = false;

    static int collect(TreeNode *node, void *data) {
        UpwardWalk *walk = static_cast<UpwardWalk *>(data);
        node->visits = 0;
        if (!walk->out_of_memory && (node->edge_count != 0 || node == walk->tree->root)) {
            try {
                walk->queue.slots.push_back(Slot{node, kNone, kNone, kNone, 0, 0, 0, 0, kUnqueued});
            } catch (const std::bad_alloc &) {
                walk->out_of_memory = true;
            }
        }
        return 1;
    }

    // A child of `node` has just been visited.
    void count_child_visit(TreeNode *node) {
        node->visits += 1;
        int32_t x = queue.find(node);
        if (x == kNone) return;
        Slot &slot = queue.slots[x];
        if (node->visits == 1 && slot.state == kUnqueued) {
            slot.state = kQueued;
            slot.ready = 0;
            queue.insert_at(x, cursor);
            cursor = cursor + 1 < queue.size() ? cursor + 1 : 0;
        }
        if (slot.state == kQueued) queue.set_ready(x, node->visits >= node->edge_count);
    }

    void visited(TreeNode *node) {
        if (node != tree->root && node->up_edge != nullptr) count_child_visit(node->up_edge->src);
    }

    // Looks at every queued node again, in case a visitor changed an edge
    // count behind the walk's back; false when none of them is ready.
    bool recheck() {
        for (size_t i = 0; i < queue.slots.size(); ++i) {
            Slot &slot = queue.slots[i];
            if (slot.state == kQueued)
                queue.set_ready(static_cast<int32_t>(i),
                                slot.node->visits >= slot.node->edge_count);
        }
        return queue.ready_total() > 0;
    }

    void run(NodeVisitor fn, void *data) {
        for (TreeNode *node = tree->leaves; node != nullptr;) {
            fn(node, data);
            visited(node);
            node = node->leaf_next;
        }
        while (queue.size() > 0) {
            if (queue.ready_total() == 0 && !recheck()) return; // no node can ever complete
            uint32_t position = 0;
            int32_t x = queue.next_ready(cursor, &position);
            Slot &slot = queue.slots[x];
            TreeNode *node = slot.node;
            if (node->visits < node->edge_count) { // changed since it was marked ready
                queue.set_ready(x, false);
                cursor = position;
                continue;
            }
            queue.erase(x);
            slot.state = kVisited;
            cursor = position < queue.size() ? position : 0;
            fn(node, data);
            visited(node);
        }
    }
};

}  // namespace

extern "C" void sfa_walk_breadth_first(SuffixTree *tree, NodeVisitor fn, void *data) {
    walk_queued(tree, fn, data, false);
}

extern "C" void sfa_walk_depth_first(SuffixTree *tree, NodeVisitor fn, void *data) {
    walk_queued(tree, fn, data, true);
}

extern "C" void sfa_walk_leaves_upward(SuffixTree *tree, NodeVisitor fn, void *data) {
    if (tree == nullptr || fn == nullptr || tree->root == nullptr) return;
    if (tree->leaves == nullptr) {
        sfa_walk_breadth_first(tree, sfa_node_clear_visits, nullptr);
        return;
    }
    UpwardWalk walk;
    walk.tree = tree;
    sfa_walk_breadth_first(tree, UpwardWalk::collect, &walk);
    if (walk.out_of_memory) return;
    walk.queue.prepare();
    walk.run(fn, data);
}

extern "C" void sfa_tree_foreach_leaf(SuffixTree *tree, NodeVisitor fn, void *data) {
    if (tree == nullptr || fn == nullptr) return;
    for (TreeNode *node = tree->leaves; node != nullptr;) {
        if (fn(node, data) == 0) return;
        node = node->leaf_next;
    }
}
