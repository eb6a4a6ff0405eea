/*
 * analysis_internal.h: the parts of the analysis subsystem that only the
 * subsystem itself and the engine's tests and tools use: the visitor walks,
 * the mask visitors, the literal node-by-node search over the depth-first
 * walk with its candidate records, path strings, and the searches' forms
 * that answer null on failure.
 *
 * The breadth-first and depth-first walks thread their queue through the
 * nodes' walk links, so walks of one tree never overlap or nest.
 */
#ifndef SUFARBO_ANALYSIS_INTERNAL_H
#define SUFARBO_ANALYSIS_INTERNAL_H

#include "analysis.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NodeQueueItem NodeQueueItem;

struct NodeQueueItem {
    NodeQueueItem *next;
    NodeQueueItem **prev_link;
    TreeNode *node;
};

/* Zero-filled item holding node; null when memory runs out. */
NodeQueueItem *sfa_queue_item_new(TreeNode *node);
void sfa_queue_item_free(NodeQueueItem *item); /* null ignored */

/* Walks; each returns at once for a null tree or visitor (the leaves-upward
 * walk is in analysis.h). */

/* Root, then level by level, children in edge-list order. */
void sfa_walk_breadth_first(SuffixTree *tree, NodeVisitor fn, void *data);
/* Preorder; a node's children are taken oldest branch first: the reverse of
 * the edge list, in which a split edge keeps its place. */
void sfa_walk_depth_first(SuffixTree *tree, NodeVisitor fn, void *data);
/* fn for each leaf in leaf-list order until it returns 0. */
void sfa_tree_foreach_leaf(SuffixTree *tree, NodeVisitor fn, void *data);

int sfa_node_clear_visits(TreeNode *node, void *data); /* visits = 0; 1 */

/* ---------------------------------------------------------------------------
 * Masks
 * ------------------------------------------------------------------------- */

typedef struct MaskPass {
    SuffixTree *tree;
    uint32_t largest_mask;
} MaskPass;

int sfa_node_clear_mask(TreeNode *node, void *data); /* mask = 0; 1 */
int sfa_node_mask_visit(TreeNode *node, void *data); /* data: MaskPass*; 1 */

/* ---------------------------------------------------------------------------
 * Longest substrings
 * ------------------------------------------------------------------------- */

typedef struct SubstringSearch {
    SuffixTree *tree;
    int mode;                 /* 0 repeated, otherwise common */
    uint32_t full_mask;       /* common mode: sfa_tree_update_masks's result */
    NodeQueueItem *candidates;       /* newest candidate first */
    NodeQueueItem **candidates_tail;
    int best_length;          /* running best depth, in items */
    int best_count;           /* answer items at the head of the candidates */
    int max_len;              /* caller's maximum, or INT32_MAX for 0 */
    int out_of_memory;        /* 1 once a candidate could not be recorded: the
                                 candidates are then no answer */
} SubstringSearch;

/* The answer of sfa_longest_substrings_checked, or null when it fails:
 * null is then both "nothing qualifies" and "memory ran out", so callers
 * that must tell them apart use the checked form. */
StringSet *sfa_longest_substrings(SuffixTree *tree, uint32_t min_len, int max_len, int mode);
StringSet *sfa_longest_repeated_substring(SuffixTree *tree, uint32_t min_len, int max_len);
StringSet *sfa_longest_common_substring(SuffixTree *tree, uint32_t min_len, int max_len);

/* Candidate rule of the depth-first walk, with masks read as they are
 * (aliased or not); data is a SubstringSearch*.  0 for a null node or
 * search.  A candidate whose item cannot be allocated is not recorded: the
 * search is left as it was but for out_of_memory, set to 1, and the result
 * is 0. */
int sfa_candidate_visit(TreeNode *node, void *data);

/* New string holding the node's path (a leaf's end marker left out), cut to
 * max_len items when 0 < max_len < depth; null for null, the root, or when
 * memory runs out. */
ItemString *sfa_node_path_string(TreeNode *node, int max_len);

/* The answer of sfa_longest_shared_substring_checked, or null when it
 * fails (as with sfa_longest_substrings). */
StringSet *sfa_longest_shared_substring(SuffixTree *tree, uint32_t min_len, int max_len,
                                        uint32_t min_strings);

#ifdef __cplusplus
}
#endif

#endif /* SUFARBO_ANALYSIS_INTERNAL_H */
