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
 * ones, so they behave exactly as under two leaves-upward walks.
 */
#include "analysis.h"
#include "distinct.hpp"

namespace {

// Calls enter on every node reachable from root before any node below it,
// and leave after every node below it; root last.
template <typename Enter, typename Leave>
void depth_first(TreeNode *root, Enter enter, Leave leave) {
    TreeNode *node = root;
    for (;;) {
        enter(node);
        while (node->edges != nullptr) {
            node = node->edges->dst;
            enter(node);
        }
        for (;;) {
            leave(node);
            if (node == root || node->up_edge == nullptr) return;
            TreeEdge *edge = node->up_edge;
            if (edge->sibling_next != nullptr) {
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
    if (node->edges == nullptr) {
        int32_t index = sfa_tree_string_index(pass->tree, node->up_edge->label.string);
        node->mask = index < 0 ? 0u : 1u << (static_cast<uint32_t>(index) % 32u);
    }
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
    for (size_t k = 0; k < bits.size(); ++k) {
        int32_t index = sfa_tree_string_index(tree, flat.strings[k]);
        bits[k] = index < 0 ? 0u : 1u << (static_cast<uint32_t>(index) % 32u);
    }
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
