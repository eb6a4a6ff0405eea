/*
 * Private to the analysis subsystem: a tree laid out in depth-first order,
 * and the exact number of distinct strings below every node.
 *
 * The layout follows the public depth-first walk (a node's children oldest
 * branch first), so a loop over it that jumps to `end` to prune is that walk.
 * Masks tell strings apart only modulo 32; the counts here do not, which is
 * what the searches use once a tree holds a string index of 32 or more
 * (sfa_tree_masks_alias).
 */
#ifndef SUFARBO_DISTINCT_HPP
#define SUFARBO_DISTINCT_HPP

#include <cstdint>

#include "analysis.h"
#include "sfa_alloc.hpp"

namespace sfa {

struct FlatTree {
    static constexpr uint32_t kNotLeaf = UINT32_MAX;

    Vector<TreeNode *> node;  // depth-first order; node[0] is the root
    Vector<uint32_t> depth;   // items from the root
    Vector<uint32_t> end;     // one past the last position of the node's subtree
    Vector<int32_t> parent;   // position of the parent; -1 for the root
    // For a leaf (any node but the root without child edges), the position in
    // `strings` of its up edge's label string; kNotLeaf for any other node.
    // Read while laying out, so that the passes after it need not chase a
    // leaf's up edge again.
    Vector<uint32_t> leaf_string;
    Vector<ItemString *> strings;     // the label strings of the edges walked, each once
    Vector<unsigned char> has_edges;  // the node's edge_count is not 0
    size_t size() const { return node.size(); }
    bool is_leaf(size_t i) const { return leaf_string[i] != kNotLeaf; }
};

// Lays out every node reachable from the root.  Throws std::bad_alloc.
void flatten_tree(SuffixTree *tree, FlatTree &flat);

// sfa_tree_update_masks over a layout of the tree, with the same effect on the
// nodes and the tree and the same result; masks[i] is then flat.node[i]'s
// mask, recomputed or not.  Throws std::bad_alloc before it changes anything.
uint32_t update_masks(SuffixTree *tree, const FlatTree &flat, Vector<uint32_t> &masks);

// counts[i] = number of different strings with a leaf in the subtree of
// flat.node[i] (a leaf's string is its up edge's label string).  Linear apart
// from near-linear union-find.  Throws std::bad_alloc.
void count_distinct_strings(const FlatTree &flat, Vector<uint32_t> &counts);

// For each layout position, the position of its shallowest ancestor (itself
// included) that is at least `bound` items deep, or -1 for a node shallower
// than that: where a path cut to `bound` items can be read from.  Throws
// std::bad_alloc.
void cut_points(const FlatTree &flat, uint32_t bound, Vector<int32_t> &cut_from);

}  // namespace sfa

#endif
