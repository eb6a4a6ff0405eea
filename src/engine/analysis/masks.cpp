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
