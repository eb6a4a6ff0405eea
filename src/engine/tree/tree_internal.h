/*
 * tree_internal.h: private to src/engine/tree.
 *
 * The public constructors (sfa_node_new, sfa_edge_new, sfa_leaf_edge_new)
 * allocate and then set up their record.  Insertion reserves its records in
 * advance, so that it can never fail halfway, and puts them into use with the
 * set-up halves below.  A block handed to these functions is a zero-filled
 * allocation of the record's size; each call has exactly the effect of the
 * matching public constructor after its allocation succeeded (a node draws its
 * id from the node id counter at this moment).
 */
#ifndef SUFARBO_TREE_INTERNAL_H
#define SUFARBO_TREE_INTERNAL_H

#include "tree.h"

namespace sfa {

TreeNode *node_setup(void *block, int32_t index);
TreeEdge *edge_setup(void *block, TreeNode *src, TreeNode *dst, ItemString *string,
                     int32_t start, int32_t end);
TreeEdge *leaf_edge_setup(void *block, SuffixTree *tree, TreeNode *src, TreeNode *dst,
                          ItemString *string, int32_t start);

/* Bucket of the string table for a string id (a non-negative remainder even
 * for an id that has wrapped below 0). */
inline uint32_t string_bucket(int32_t id) {
    int32_t r = id % SFA_STRING_TABLE_SIZE;
    return static_cast<uint32_t>(r < 0 ? r + SFA_STRING_TABLE_SIZE : r);
}

}  // namespace sfa

#endif
