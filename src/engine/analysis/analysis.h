/*
 * analysis.h: walks over a suffix tree, the string-membership masks, the
 * longest repeated, common and shared substring searches, and where their
 * answers occur.
 *
 * A search's answer is a new StringSet of new strings owned by the caller.
 * The breadth-first and depth-first walks thread their queue through the
 * nodes' walk links, and the masks live in the nodes, so walks, mask updates
 * and searches of one tree never overlap or nest: a visitor must not start
 * another of them on the tree it is visiting.
 */
#ifndef SUFARBO_ANALYSIS_H
#define SUFARBO_ANALYSIS_H

#include "tree.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Visitor of every walk: (node, caller data).  Breadth- and depth-first: 0
 * keeps the walk out of the node's children.  Leaf loop: 0 stops it.
 * Leaves-upward: ignored. */
typedef int (*NodeVisitor)(TreeNode *node, void *data);

/* Element of the engine's intrusive node lists (the leaves-upward walk's
 * queue, a search's candidates): prev_link is the address of the previous
 * item's next, or of the list head. */
typedef struct NodeQueueItem NodeQueueItem;
struct NodeQueueItem {
    NodeQueueItem *next;
    NodeQueueItem **prev_link;
    TreeNode *node;
};

/* ---------------------------------------------------------------------------
 * Walks
 *
 * Each returns at once, calling nothing, for a null tree or visitor.
 * ------------------------------------------------------------------------- */

/* Zero-filled item holding node, in no list; null when memory runs out.
 * Release with sfa_queue_item_free (null ignored) after unlinking it. */
NodeQueueItem *sfa_queue_item_new(TreeNode *node);
void sfa_queue_item_free(NodeQueueItem *item);

/* Root, then level by level, children in edge-list order (newest edge
 * first); a visit returning 0 keeps the walk out of that node's children but
 * does not stop it.  Allocates nothing; each reachable node once. */
void sfa_walk_breadth_first(SuffixTree *tree, NodeVisitor fn, void *data);

/* Preorder, with the pruning of the breadth-first walk; a node's children are
 * taken oldest branch first: the reverse of the edge list, in which a split
 * edge keeps its place.  Allocates nothing; each reachable node once. */
void sfa_walk_depth_first(SuffixTree *tree, NodeVisitor fn, void *data);

/* Leaves in leaf-list order, then inner nodes each after all its children, in
 * the first-in first-out order of their first child's visit; the root last.
 * Never called for a tree with an empty leaf list; returns at once for a null
 * tree or visitor.  O(n log n) on any shape.  When memory for the walk runs
 * out, fn is not called at all. */
void sfa_walk_leaves_upward(SuffixTree *tree, NodeVisitor fn, void *data);

/* fn for each leaf in leaf-list order (newest first) until it returns 0; the
 * next leaf is read after fn returns. */
void sfa_tree_foreach_leaf(SuffixTree *tree, NodeVisitor fn, void *data);

/* Visitor that sets visits to 0 (null node ignored); always 1. */
int sfa_node_clear_visits(TreeNode *node, void *data);

/* ---------------------------------------------------------------------------
 * Masks
 * ------------------------------------------------------------------------- */

/* Recomputes every node's mask when masks_stale is set (bit of string index i
 * is 1 << (i mod 32)) and returns the full mask; the cached full mask when
 * nothing changed; 0 for a null tree.  Linear; allocates nothing. */
uint32_t sfa_tree_update_masks(SuffixTree *tree);

/* Context of sfa_node_mask_visit: the tree whose string table gives each
 * leaf its string index, and the largest parent mask seen so far (start it at
 * 0; after a full leaves-upward pass it is the root's mask). */
typedef struct MaskPass {
    SuffixTree *tree;
    uint32_t largest_mask;
} MaskPass;

/* The two visitors of the mask update, for a leaves-upward walk.  The first
 * sets mask to 0 (null node ignored).  The second (data: MaskPass*) sets a
 * leaf's mask to its string's bit, ORs the node's mask into its parent's and
 * raises largest_mask to the parent's when greater; it leaves the root and a
 * null node or pass alone.  Both always return 1; neither touches
 * masks_stale. */
int sfa_node_clear_mask(TreeNode *node, void *data);
int sfa_node_mask_visit(TreeNode *node, void *data);

/* 1 when some string in the tree's string table has an index of 32 or more,
 * so that masks alias strings and whoever must tell every string apart
 * cannot read them; 0 otherwise and for null.  Allocates nothing. */
int32_t sfa_tree_masks_alias(const SuffixTree *tree);

/* ---------------------------------------------------------------------------
 * Longest substrings
 * ------------------------------------------------------------------------- */

/* Paths of the deepest qualifying nodes (mode 0: inner nodes; otherwise nodes
 * holding every stored string) as a new set in walk order, filtered by
 * min_len (read unsigned) and bounded by max_len (0: no bound), into
 * *answers: null when nothing qualifies, an empty set when only the root (an
 * empty path) does.  1 on success; 0 for a null tree or output pointer, or
 * when memory runs out (for scratch or for any answer), with *answers null
 * and nothing allocated: never a part of the answer.  Once some string in
 * the tree has an index of 32 or more, masks alias strings, and common mode
 * instead counts the different strings with leaves below each node exactly.
 * O(n log n) in the tree's size plus the size of the answer. */
int32_t sfa_longest_substrings_checked(SuffixTree *tree, uint32_t min_len, int max_len, int mode,
                                       StringSet **answers);

/* The answer of sfa_longest_substrings_checked, or null when it fails: null is
 * then both "nothing qualifies" and "memory ran out", so callers that must
 * tell them apart use the checked form.  The answer set and its strings are
 * the caller's (sfa_stringset_free). */
StringSet *sfa_longest_substrings(SuffixTree *tree, uint32_t min_len, int max_len, int mode);

/* sfa_longest_substrings in mode 0 (paths of the deepest inner nodes: they
 * occur at least twice) and in mode 1 (paths occurring in every stored
 * string). */
StringSet *sfa_longest_repeated_substring(SuffixTree *tree, uint32_t min_len, int max_len);
StringSet *sfa_longest_common_substring(SuffixTree *tree, uint32_t min_len, int max_len);

/* State of the node-by-node search: a depth-first walk with
 * sfa_candidate_visit over a zero-filled record with tree and mode set,
 * full_mask set to sfa_tree_update_masks's result in common mode, max_len set
 * and candidates_tail pointing at candidates.  After the walk the first
 * best_count items of the candidate list are the answer's nodes, latest first;
 * the caller releases every item (sfa_queue_item_free). */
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

/* Candidate rule of the depth-first walk, with masks read as they are
 * (aliased or not); data is a SubstringSearch*.  0 (skip the subtree) for a
 * node that fails the mode's test (common: mask differs from full_mask;
 * repeated: a leaf), and for a null node or search; otherwise 1, the node
 * recorded at the head of the candidates when it is deep enough.  A
 * candidate whose item cannot be allocated is not recorded: the search is
 * left as it was but for out_of_memory, set to 1, and the result is 0.
 * Costs the node's depth in edges. */
int sfa_candidate_visit(TreeNode *node, void *data);

/* New string holding the node's path (a leaf's end marker left out), with the
 * item size and ops of the up edge's label string and a fresh id, cut to
 * max_len items when 0 < max_len < depth; the caller's (sfa_string_free).
 * Null for null, the root, or when memory runs out. */
ItemString *sfa_node_path_string(TreeNode *node, int max_len);

/* ---------------------------------------------------------------------------
 * Substrings shared by at least k strings, and where answers occur
 * ------------------------------------------------------------------------- */

/* Modes of sfa_longest_substrings_located and sfa_substrings_at_length. */
enum {
    SFA_SEARCH_REPEATED = 0, /* inner nodes */
    SFA_SEARCH_COMMON = 1,   /* nodes with leaves of every stored string */
    SFA_SEARCH_SHARED = 2    /* nodes with leaves of at least min_strings strings */
};

/* One occurrence of an answer: answer (0-based position of the answer in
 * the answer set, from its first member), string_index (the tree's string
 * index of the string holding it) and start (index of its first item in
 * that string). */
typedef struct SubstringOccurrence {
    int32_t answer;
    int32_t string_index;
    int32_t start;
} SubstringOccurrence;

/* The longest substrings found in at least min_strings different stored
 * strings, with the candidate rule, the min_len filter and the max_len cut
 * of sfa_longest_substrings_checked; strings are told apart exactly, whatever
 * their number.  With min_strings equal to the number of stored strings the answer
 * is that of the common search.  Into *answers: null for a min_strings of 0
 * or when nothing qualifies, an empty set when only the root counts.  1 on
 * success; 0 for a null tree or output pointer, or when memory runs out,
 * with *answers null and nothing allocated.  O(n log n) in the tree's size
 * plus the answer's. */
int32_t sfa_longest_shared_substring_checked(SuffixTree *tree, uint32_t min_len, int max_len,
                                             uint32_t min_strings, StringSet **answers);

/* The search of `mode` (SFA_SEARCH_*; min_strings is read in shared mode
 * only) with the answers of sfa_longest_substrings_checked / the function
 * above in *answers, and every occurrence of each answer in *occurrences, a block of
 * *occurrence_count records sorted by answer, string index and start
 * (release with sfa_mem_free; null when there are none).  The occurrences of
 * an answer cut to max_len are those of the cut text; an answer whose text
 * repeats an earlier answer's has none of its own (they would be the same),
 * so the records are O(n) in number for any max_len of 1 or more.  1 on success (the
 * answers may be null when nothing qualifies); 0 for a null tree or output
 * pointer, an unknown mode, or when memory runs out, with nothing
 * allocated. */
int32_t sfa_longest_substrings_located(SuffixTree *tree, uint32_t min_len, int max_len, int mode,
                                       uint32_t min_strings, StringSet **answers,
                                       SubstringOccurrence **occurrences,
                                       size_t *occurrence_count);

/* Every distinct substring of exactly T items that qualifies for `mode`
 * (SFA_SEARCH_*), where L is the greatest length of a qualifying substring
 * and T is L cut to max_len (0: no cut).  Repeated: it occurs at least twice,
 * overlaps counting, in one stored string or several; common: in every
 * stored string; shared: in at least min_strings different stored strings
 * (read in shared mode only).  Lengths count items, never an end marker, and
 * equal stored strings are different strings.  Unlike the longest-substring
 * searches, the answer depends only on the stored texts: the answers are the
 * edges crossing depth T (a leaf's depth without its end marker) into a node
 * that qualifies, each read as the first T items of that node's path.
 *
 * *length = T; *answers a new set with one new string per answer, in no
 * particular order; *occurrences every occurrence of every answer (answer is
 * the position in *answers from its first member), a block of
 * *occurrence_count records sorted by answer, string index and start
 * (release with sfa_mem_free).  No answer (T of 0, min_strings of 0 or above
 * the number of stored strings in shared mode, an empty tree) gives a length
 * of 0, null set and block, and a count of 0.  1 on success, with or
 * without answers; 0 for a null tree or output pointer, an unknown mode, or
 * when memory runs out, with nothing allocated.  Whenever all four output
 * pointers are given, they hold 0 / null / null / 0 on every return but a
 * successful one with answers.  O(n log n) in the tree's size plus the
 * answer's; no recursion. */
int32_t sfa_substrings_at_length(SuffixTree *tree, int mode, uint32_t min_strings,
                                 uint32_t max_len, uint32_t *length, StringSet **answers,
                                 SubstringOccurrence **occurrences, size_t *occurrence_count);

#ifdef __cplusplus
}
#endif

#endif /* SUFARBO_ANALYSIS_H */
