/*
 * String-membership masks.
 *
 * A node's mask is the OR of its leaves' bits, a leaf's bit being that of its
 * string's index modulo 32.  The result does not depend on the order in which
 * children are visited, only on every mask being cleared before anything is
 * ORed into it and on children coming before their parent.  So the update is
 * one depth-first pass through the parent and sibling links that clears a
 * node on the way down and applies the mask visitor on the way up: linear,
 * without recursion and without allocating.  The visitors are the public
 * ones, so they behave exactly as under two leaves-upward walks.  A small
 * fixed list of the siblings still to come lets the pass request their
 * records early; the links alone decide where it goes.
 *
 * The searches, which lay the tree out anyway, compute the same masks over
 * their layout instead (update_masks below).
 */
#include "analysis_internal.h"

#include <algorithm>
#include <utility>

#include "distinct.hpp"

namespace {

// Later siblings of the edges on the way down, newest on top: what the walk
// will take after the subtree it is in, as far as the links already read
// tell.  A bounded copy of what the links say (the oldest entries give way
// when it is full), used only to request records before the walk needs
// them, so that their misses overlap instead of following one another.
class Upcoming {
  public:
    // Lists the siblings after `first`, the edge taken down; each node below
    // them is requested at once.
    void add_siblings(const TreeEdge *first) {
        size_t base = top_;
        for (TreeEdge *e = first->sibling_next; e != nullptr; e = e->sibling_next) {
            __builtin_prefetch(e->dst);
            slot(top_++) = e;
        }
        // Taken oldest last: reverse the run so that the next one is on top.
        if (top_ - base > kSize) base = top_ - kSize;
        for (size_t lo = base, hi = top_; lo + 1 < hi; ++lo, --hi) std::swap(slot(lo), slot(hi - 1));
        count_ = std::min(count_ + (top_ - base), kSize);
    }

    // The walk takes edge e after a subtree: drop it when it is on top, and
    // move the entries just below it one request on: kFar entries down, the
    // node's first edge (the node was requested when it was listed); kNear
    // down, that edge's child and second edge; kNext down, the child's first
    // edge and the second edge's child and successor.  Each request reads
    // only records asked for at an earlier step, so none waits long.
    void taking(const TreeEdge *e) {
        if (count_ > 0 && slot(top_ - 1) == e) {
            --top_;
            --count_;
        }
        if (kFar < count_) {
            const TreeNode *node = slot(top_ - 1 - kFar)->dst;
            if (node->edges != nullptr) __builtin_prefetch(node->edges);
        }
        if (kNear < count_) {
            const TreeEdge *first = slot(top_ - 1 - kNear)->dst->edges;
            if (first != nullptr) {
                __builtin_prefetch(first->dst);
                if (first->sibling_next != nullptr) __builtin_prefetch(first->sibling_next);
            }
        }
        if (kNext < count_) {
            const TreeEdge *first = slot(top_ - 1 - kNext)->dst->edges;
            if (first != nullptr) {
                if (first->dst->edges != nullptr) __builtin_prefetch(first->dst->edges);
                const TreeEdge *second = first->sibling_next;
                if (second != nullptr) {
                    __builtin_prefetch(second->dst);
                    if (second->sibling_next != nullptr) __builtin_prefetch(second->sibling_next);
                }
            }
        }
    }

  private:
    static constexpr size_t kSize = 256;  // a power of 2
    static constexpr size_t kNext = 1;
    static constexpr size_t kNear = 3;
    static constexpr size_t kFar = 8;
    TreeEdge *&slot(size_t i) { return edges_[i & (kSize - 1)]; }
    TreeEdge *edges_[kSize];
    size_t top_ = 0;
    size_t count_ = 0;
};

// A leaf's bit: that of its string's index modulo 32, none for a string the
// table does not know.
uint32_t string_bit(SuffixTree *tree, ItemString *string) {
    int32_t index = sfa_tree_string_index(tree, string);
    return index < 0 ? 0u : 1u << (static_cast<uint32_t>(index) % 32u);
}

// Calls enter on every node reachable from root before any node below it,
// and leave after every node below it; root last.
template <typename Enter, typename Leave>
void depth_first(TreeNode *root, Enter enter, Leave leave) {
    Upcoming upcoming;
    TreeNode *node = root;
    for (;;) {
        enter(node);
        while (node->edges != nullptr) {
            upcoming.add_siblings(node->edges);
            node = node->edges->dst;
            enter(node);
        }
        for (;;) {
            leave(node);
            if (node == root || node->up_edge == nullptr) return;
            TreeEdge *edge = node->up_edge;
            if (edge->sibling_next != nullptr) {
                upcoming.taking(edge->sibling_next);
                node = edge->sibling_next->dst;
                break;
            }
            node = edge->src;
        }
    }
}

}  // namespace

extern "C" int sfa_node_clear_mask(TreeNode *node, void *) {
    if (node != nullptr) node->mask = 0;
    return 1;
}

extern "C" int sfa_node_mask_visit(TreeNode *node, void *data) {
    MaskPass *pass = static_cast<MaskPass *>(data);
    if (node == nullptr || pass == nullptr || node->up_edge == nullptr) return 1;
    TreeNode *parent = node->up_edge->src;
    if (node->edges == nullptr) node->mask = string_bit(pass->tree, node->up_edge->label.string);
    parent->mask |= node->mask;
    if (parent->mask > pass->largest_mask) pass->largest_mask = parent->mask;
    return 1;
}

extern "C" uint32_t sfa_tree_update_masks(SuffixTree *tree) {
    if (tree == nullptr) return 0;
    if (tree->masks_stale == 0) return tree->full_mask;
    MaskPass pass = {tree, 0};
    if (tree->root != nullptr && tree->leaves != nullptr) {
        depth_first(
            tree->root, [](TreeNode *node) { sfa_node_clear_mask(node, nullptr); },
            [&pass](TreeNode *node) { sfa_node_mask_visit(node, &pass); });
    }
    tree->masks_stale = 0;
    tree->full_mask = pass.largest_mask;
    return tree->full_mask;
}

extern "C" int32_t sfa_tree_masks_alias(const SuffixTree *tree) {
    if (tree == nullptr || tree->string_table == nullptr) return 0;
    for (int b = 0; b < SFA_STRING_TABLE_SIZE; ++b)
        for (const TreeStringEntry *entry = tree->string_table[b]; entry != nullptr;
             entry = entry->next)
            if (entry->index >= 32) return 1;
    return 0;
}

namespace sfa {

// The walk above reaches exactly the nodes of the layout.  Over the layout,
// children come after their parents, so one backward loop ORs every node into
// its parent, and the stores into the nodes are independent of one another
// instead of each waiting for the walk to find its node.  The largest mask of
// a node with children is the root's, which holds every other mask's bits
// (and stays 0 when the root has no children).
uint32_t update_masks(SuffixTree *tree, const FlatTree &flat, Vector<uint32_t> &masks) {
    constexpr size_t kAhead = 16;
    size_t n = flat.size();
    bool recompute = tree->masks_stale != 0 && tree->root != nullptr && tree->leaves != nullptr;
    masks.resize(n);
    if (!recompute) {
        for (size_t i = 0; i < n; ++i) {
            if (i + kAhead < n) __builtin_prefetch(flat.node[i + kAhead]);
            masks[i] = flat.node[i]->mask;
        }
        return sfa_tree_update_masks(tree);
    }
    Vector<uint32_t> bits(flat.strings.size());
    for (size_t k = 0; k < bits.size(); ++k) bits[k] = string_bit(tree, flat.strings[k]);
    for (size_t i = 0; i < n; ++i) masks[i] = flat.is_leaf(i) ? bits[flat.leaf_string[i]] : 0u;
    for (size_t i = n; i-- > 1;) masks[flat.parent[i]] |= masks[i];
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(flat.node[i + kAhead], 1);
        flat.node[i]->mask = masks[i];
    }
    tree->masks_stale = 0;
    tree->full_mask = masks[0];
    return tree->full_mask;
}

}  // namespace sfa
