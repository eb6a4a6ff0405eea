/*
 * tree.h: generalized suffix trees over item strings.
 *
 * One SuffixTree holds any number of inserted strings, built by Ukkonen's
 * online construction.  Every suffix of every inserted string, down to the end
 * marker alone, ends at a leaf of its own.  All lists are intrusive and doubly
 * linked (next pointer plus prev_link, the address of the previous element's
 * next pointer or of the list head) and grow at their head, so they read
 * newest first.
 *
 * The tree refers to the inserted strings in its edge labels and neither
 * copies nor releases them: they must outlive the tree.  It owns its nodes,
 * edges, LeafEnd records, string-table entries with their string copies, and
 * its bucket array.
 */
#ifndef SUFARBO_TREE_H
#define SUFARBO_TREE_H

#include "strings.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SFA_STRING_TABLE_SIZE 199

/* The most positions one tree holds: its items plus one end marker per
 * string, over all its strings.  Edge labels and leaves hold item indexes as
 * int32_t, and the searches lay the tree's nodes out with int32_t positions;
 * a tree has fewer than two nodes per position, so 2^30 positions keep both
 * in range.  An insertion that would pass it is refused (SFA_INSERT_TOO_LARGE)
 * before it reads or allocates anything. */
#define SFA_TREE_MAX_POSITIONS (UINT64_C(1) << 30)

typedef struct SuffixTree SuffixTree;
typedef struct TreeNode TreeNode;
typedef struct TreeEdge TreeEdge;
typedef struct TreeStringEntry TreeStringEntry;
typedef struct LeafEnd LeafEnd;
typedef struct TreePosition TreePosition;

struct LeafEnd {
    LeafEnd *next;
    LeafEnd **prev_link;
    int32_t value; /* last item of every leaf edge of its string: 0, then the
                      current phase, then the string's end-marker index */
};

struct TreeStringEntry {
    TreeStringEntry *next;
    TreeStringEntry **prev_link;
    ItemString *string; /* tree-owned copy, same items and id as the inserted string */
    int32_t index;      /* string index: 0, 1, 2, ... in insertion order */
};

struct TreeEdge {
    TreeEdge *sibling_next;
    TreeEdge **sibling_prev_link;
    TreeNode *src;
    TreeNode *dst;
    StringSpan label; /* extra is always 0; end -> own_end (inner edge) or a LeafEnd value */
};

struct TreeNode {
    TreeEdge *edges;          /* child edges, newest first */
    uint32_t edge_count;
    TreeNode *walk_next;      /* queue links of the walks; meaningless outside one */
    TreeNode **walk_prev_link;
    TreeNode *leaf_next;
    TreeNode **leaf_prev_link; /* null while the node is in no leaf list */
    TreeEdge *up_edge;        /* null for the root */
    TreeNode *suffix_link;    /* inner nodes: path without its first item */
    int32_t index;            /* leaves: start of their suffix; -1 otherwise */
    int32_t id;               /* from the process-wide node id counter (first node: 0) */
    uint32_t mask;            /* string-membership bits */
    uint32_t visits;          /* children already visited by the leaves-upward walk */
};

struct SuffixTree {
    int32_t string_count;
    int32_t *phase_end;       /* -> LeafEnd value of the newest string */
    LeafEnd *leaf_ends;       /* newest first */
    int32_t extension;        /* current extension during an insertion */
    TreeNode *root;
    TreeNode *leaves;         /* leaf list, newest first */
    TreeStringEntry **string_table; /* SFA_STRING_TABLE_SIZE bucket heads, keyed by id mod 199 */
    int32_t next_string_index;
    int32_t allow_duplicates; /* 1 after init; 0 skips strings already on a root path */
    int32_t masks_stale;
    uint32_t full_mask;
};

struct TreePosition {
    TreeNode *node;  /* the point is at this node when not null */
    TreeEdge *edge;  /* ... otherwise inside this edge */
    uint32_t offset; /* label items above the point */
};

/* ---------------------------------------------------------------------------
 * Records and primitives
 * ------------------------------------------------------------------------- */

/* Sets up a caller-provided record as an empty tree: every field zero,
 * allow_duplicates 1, a root (index -1) and the bucket array.  1 on success;
 * 0 for a null record or when memory runs out, with nothing left allocated.
 * Release what it made with sfa_tree_clear (the record stays the caller's). */
int32_t sfa_tree_init(SuffixTree *tree);

/* Releases everything the tree owns but not the record, whose fields are not
 * reset: afterwards it is fit only for sfa_tree_init or release.  The
 * inserted strings are not released.  `tree` must not be null.  Uses no
 * recursion, whatever the tree's depth. */
void sfa_tree_clear(SuffixTree *tree);

/* Releases everything the tree owns, then the record.  Null ignored.  The
 * inserted strings are not released.  Uses no recursion, whatever the tree's
 * depth. */
void sfa_tree_free(SuffixTree *tree);

/* allow_duplicates = flag: 0 makes later insertions skip a string whose items
 * already lie on one path from the root, any other value inserts it anyway.
 * Null ignored. */
void sfa_tree_allow_duplicates(SuffixTree *tree, int32_t flag);

/* String index of the inserted record with string's id (the newest entry when
 * the record was inserted twice); -1 when absent or for nulls.  Another record
 * with equal items has another id and is not found. */
int32_t sfa_tree_string_index(SuffixTree *tree, ItemString *string);

/* Zero-filled node (no edges, no up edge, in no list) with this index and the
 * node id counter's value as id; null when memory runs out, and the counter
 * then does not move.  Released with sfa_node_free, or with its tree. */
TreeNode *sfa_node_new(int32_t index);

/* Releases the node and its whole subtree, edges included, unlinking every
 * released leaf from the leaf list.  The node's own up edge is neither
 * unlinked nor released, and the parent's edge_count is not lowered: a
 * caller cutting a subtree below a living parent takes that edge out itself.
 * Null ignored.  No recursion: any depth is safe. */
void sfa_node_free(TreeNode *node);

/* New edge src -> dst labelled string[start..end] (the label's end points at
 * its own_end), linked first in src's edge list, src->edge_count raised and
 * dst->up_edge set to it.  The label refers to string without copying it.
 * Null when memory runs out, with nothing changed. */
TreeEdge *sfa_edge_new(TreeNode *src, TreeNode *dst, ItemString *string, int32_t start,
                       int32_t end);

/* As sfa_edge_new, but the label ends at tree->phase_end (the LeafEnd value of
 * the string being inserted), and dst is put at the head of the leaf list
 * unless it is in it already.  Null when memory runs out, with nothing
 * changed. */
TreeEdge *sfa_leaf_edge_new(SuffixTree *tree, TreeNode *src, TreeNode *dst, ItemString *string,
                            int32_t start);

TreeNode *sfa_node_parent(TreeNode *node); /* src of the up edge; null for the root. node not null */
int32_t sfa_node_is_leaf(TreeNode *node);  /* 1 when not null and without edges (an empty tree's root too) */
int32_t sfa_node_is_root(TreeNode *node);  /* 1 when not null and without up edge */
uint32_t sfa_edge_length(TreeEdge *edge);  /* *end - start + 1, read now; 0 for null */
uint32_t sfa_node_depth(TreeNode *node);   /* items from the root; 0 for null. O(depth in edges) */

/* ---------------------------------------------------------------------------
 * Matching and positions
 * ------------------------------------------------------------------------- */

/* Set the point: inside `edge` with `offset` label items above it, or at
 * `node`.  pos must not be null. */
void sfa_position_on_edge(TreePosition *pos, TreeEdge *edge, uint32_t offset);
void sfa_position_at_node(TreePosition *pos, TreeNode *node);

/* Moves the point one item down: at a node, onto `edge` (which must leave
 * that node), landing at its dst when the edge has length 1; inside an edge,
 * one offset further (`edge` unread), landing at the edge's dst when the
 * offset reaches its length.  Null pos ignored. */
void sfa_position_advance(TreePosition *pos, TreeEdge *edge);

/* Child edge of node whose label begins with string[index], compared with the
 * label string's operations; null when none, for nulls, or when index >=
 * item_count.  An end-marker index finds only an edge of that same record. */
TreeEdge *sfa_node_find_edge(TreeNode *node, ItemString *string, uint32_t index);

/* Follows string from its first item down from node; returns the number of
 * matched items and leaves pos at the end of the matched path.  The end
 * marker counts only for a record that is itself in the tree (the result is
 * then its item_count, pos at its whole-string leaf); for any other string the
 * result is at most its length.  0 and a cleared pos (when pos is given) for
 * nulls.  Read-only; costs the items compared plus one child lookup per node
 * passed. */
uint32_t sfa_tree_match(SuffixTree *tree, TreeNode *node, ItemString *string, TreePosition *pos);

/* ---------------------------------------------------------------------------
 * Insertion
 * ------------------------------------------------------------------------- */

/* Result of sfa_tree_add_string_checked. */
enum {
    SFA_INSERT_NOMEM = 0,    /* memory ran out; the tree is exactly as before */
    SFA_INSERT_DONE = 1,     /* the string was registered (and its suffixes added) */
    SFA_INSERT_SKIPPED = 2,  /* duplicates disallowed and the string already occurs */
    SFA_INSERT_INTERRUPTED = 3, /* the progress hook asked to stop; the tree is as before */
    SFA_INSERT_TOO_LARGE = 4, /* the tree would pass SFA_TREE_MAX_POSITIONS; nothing changed */
    SFA_INSERT_INVALID = -1  /* null tree or string */
};

/* Progress hook, process-wide.  Insertions count the items they cover from
 * the moment the hook is set, across strings (a string's items, its end
 * marker not included, once it is in; those it has matched or passed while it
 * is going in).  Each time the count passes a multiple of `every`, at the
 * start of an insertion or before one of its phases, insertion calls
 * fn(items_done, data), items_done being the largest multiple passed; a
 * matched prefix may pass several at once.  A non-zero result interrupts: the
 * string being inserted is taken back out, or not put in, and
 * sfa_tree_add_string_checked reports SFA_INSERT_INTERRUPTED, with the tree
 * exactly as it was before the call.  Setting the hook starts the count at 0;
 * fn null or every 0 turns it off (the load-time state). */
typedef int (*SfaProgressFn)(uint64_t items_done, void *data);
void sfa_set_progress(SfaProgressFn fn, void *data, uint32_t every);

/* Inserts string (its records must outlive the tree) and reports what
 * happened (SFA_INSERT_*): INVALID for nulls; when memory runs out, NOMEM
 * with the tree exactly as it was. */
int32_t sfa_tree_add_string_checked(SuffixTree *tree, ItemString *string);

/* Inserts string into the tree: it gets the next string index, every suffix
 * down to its end marker ends at a leaf of its own, and the masks go stale.
 * The string's records must outlive the tree, unchanged.  Identical to
 * sfa_tree_add_string_checked, result included; callers that ignore the
 * result cannot tell a refused or failed insertion from a done one. */
int32_t sfa_tree_add_string(SuffixTree *tree, ItemString *string);

/* New tree holding every member of set, inserted from set->first along
 * set_next (so the first member gets string index 0).  A null set gives an
 * empty tree.  Null, with nothing left allocated, when memory runs out
 * anywhere, in a member's insertion too: never a tree missing a member.  A
 * member whose insertion the progress hook interrupts, or that would pass
 * SFA_TREE_MAX_POSITIONS, is left out. */
SuffixTree *sfa_tree_new(StringSet *set);

/* ---------------------------------------------------------------------------
 * Removal
 * ------------------------------------------------------------------------- */

/* Takes the inserted record `string` out of the tree (found by id), leaving
 * the generalized suffix tree of the other strings with no edge label
 * referring to it; its string index is not reused and the masks go stale.
 * The string itself is not released.  An absent string writes "String not in
 * tree" to standard output and changes nothing.  Nulls ignored.  Needs no
 * memory, so it cannot fail: the last string's removal keeps the root, and
 * compaction has a walk of its own that allocates nothing for when the
 * ordered one cannot get its scratch.  Costs a breadth-first pass over the
 * nodes the string passes through and a leaves-upward walk of the tree. */
void sfa_tree_remove_string(SuffixTree *tree, ItemString *string);

/* Compaction visitor of removal, for the leaves-upward walk: merges each
 * single-child ancestor of node into the edge above, and relabels the inner
 * edge above the first ancestor that keeps several children so that it
 * refers to node's label string.  Always 1; data is ignored. */
int sfa_node_compact(TreeNode *node, void *data);

#ifdef __cplusplus
}
#endif

#endif /* SUFARBO_TREE_H */
