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

/* Releases everything the tree owns, then the record.  Null ignored.  The
 * inserted strings are not released.  Uses no recursion, whatever the tree's
 * depth. */
void sfa_tree_free(SuffixTree *tree);

/* String index of the inserted record with string's id (the newest entry when
 * the record was inserted twice); -1 when absent or for nulls. */
int32_t sfa_tree_string_index(SuffixTree *tree, ItemString *string);

uint32_t sfa_edge_length(TreeEdge *edge);  /* *end - start + 1; 0 for null */
uint32_t sfa_node_depth(TreeNode *node);   /* items from the root; 0 for null. O(depth in edges) */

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

/* New tree holding every member of set, inserted from set->first along
 * set_next (so the first member gets string index 0).  A null set gives an
 * empty tree.  Null, with nothing left allocated, when memory runs out
 * anywhere, in a member's insertion too: never a tree missing a member.  A
 * member whose insertion the progress hook interrupts, or that would pass
 * SFA_TREE_MAX_POSITIONS, is left out. */
SuffixTree *sfa_tree_new(StringSet *set);

#ifdef __cplusplus
}
#endif

#endif /* SUFARBO_TREE_H */
