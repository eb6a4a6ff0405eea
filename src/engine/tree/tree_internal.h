/*
 * tree_internal.h: private to src/engine/tree, and to the engine tests and
 * benchmarks, which reach the tree's private state and set-up halves
 * through it.
 *
 * The constructors (sfa_node_new, sfa_edge_new, sfa_leaf_edge_new) allocate
 * and then set up their record.  Insertion reserves its records in
 * advance, so that it can never fail halfway, and puts them into use with the
 * set-up halves below.  A block handed to these functions is a zero-filled
 * allocation of the record's size; each call has exactly the effect of the
 * matching constructor after its allocation succeeded (a node draws its
 * id from the node id counter at this moment).
 */
#ifndef SUFARBO_TREE_INTERNAL_H
#define SUFARBO_TREE_INTERNAL_H

#include <cstring>

#include "child_index.h"
#include "tree.h"

/* ---------------------------------------------------------------------------
 * Entry points with C linkage that are no part of the tree's contract: the
 * variants the engine tests and benchmarks call.  What tree.h says of
 * ownership and failures holds here too.
 * ------------------------------------------------------------------------- */

extern "C" {

/* Positions the tree holds (items plus one end marker per string); 0 for
 * null.  At most SFA_TREE_MAX_POSITIONS. */
uint64_t sfa_tree_positions(const SuffixTree *tree);

/* As sfa_tree_new, but null (with nothing left allocated) also as soon as
 * an insertion is interrupted by the progress hook or would pass
 * SFA_TREE_MAX_POSITIONS. */
SuffixTree *sfa_tree_new_checked(StringSet *set);

}  // extern "C"

namespace sfa {

/* The engine's intrusive lists: `next` leads to the successor, `prev_link`
 * holds the address of the predecessor's next pointer (or of the list head).
 * unlink takes an element out in constant time and clears its links; an
 * element in no list (prev_link null) is left alone. */
template <typename T>
void unlink(T *element, T *T::*next, T **T::*prev_link) {
    T **prev = element->*prev_link;
    if (prev == nullptr) return;
    T *succ = element->*next;
    if (succ != nullptr) succ->*prev_link = prev;
    *prev = succ;
    element->*next = nullptr;
    element->*prev_link = nullptr;
}

template <typename T>
void link_at_head(T **head, T *element, T *T::*next, T **T::*prev_link) {
    element->*next = *head;
    if (*head != nullptr) (*head)->*prev_link = &(element->*next);
    *head = element;
    element->*prev_link = head;
}

/* `by` takes `element`'s place in its list, which must be one; element is
 * then in no list. */
template <typename T>
void replace(T *element, T *by, T *T::*next, T **T::*prev_link) {
    by->*next = element->*next;
    by->*prev_link = element->*prev_link;
    *(by->*prev_link) = by;
    if (by->*next != nullptr) (by->*next)->*prev_link = &(by->*next);
    element->*next = nullptr;
    element->*prev_link = nullptr;
}

inline void unlink_edge(TreeEdge *edge) {
    unlink(edge, &TreeEdge::sibling_next, &TreeEdge::sibling_prev_link);
}
inline void replace_edge(TreeEdge *edge, TreeEdge *by) {
    replace(edge, by, &TreeEdge::sibling_next, &TreeEdge::sibling_prev_link);
}
inline void link_edge_first(TreeNode *node, TreeEdge *edge) {
    link_at_head(&node->edges, edge, &TreeEdge::sibling_next, &TreeEdge::sibling_prev_link);
}
inline void unlink_leaf(TreeNode *node) {
    unlink(node, &TreeNode::leaf_next, &TreeNode::leaf_prev_link);
}
inline void register_leaf(SuffixTree *tree, TreeNode *node) {
    link_at_head(&tree->leaves, node, &TreeNode::leaf_next, &TreeNode::leaf_prev_link);
}

TreeNode *node_setup(void *block, int32_t index);
TreeEdge *edge_setup(void *block, TreeNode *src, TreeNode *dst, ItemString *string,
                     int32_t start, int32_t end);
TreeEdge *leaf_edge_setup(void *block, SuffixTree *tree, TreeNode *src, TreeNode *dst,
                          ItemString *string, int32_t start);

/* The nodes and edges of one tree, cut in pairs from large zero-filled
 * slabs.  A reserve costs address space but no resident memory until its
 * records are used.  Nodes and edges are handed out from two lanes that move
 * through the pairs side by side, and insertion always takes a node and then
 * the edge that leads to it, so a node and its up edge share a pair: a walk
 * that reaches a node over its up edge finds it a few lines away, on the same
 * page (tree.cpp lays the pairs out in cache-line groups).  Released
 * records go to their lane's free list, zeroed, and are handed out again
 * first.  A pooled record is told apart from one of sfa_node_new /
 * sfa_edge_new by its address (the slabs are registered process-wide), so
 * sfa_node_free and record_free take either kind.  All fields zero is an
 * empty pool. */
struct Slab;
struct PoolLane {
    Slab *current;        /* oldest slab that may still have records of this lane */
    size_t room;          /* records not yet handed out, in all slabs */
    void *free_list;      /* released records, chained through their first bytes */
    size_t free_count;
};
enum PoolKind { kNodeLane = 0, kEdgeLane = 1 };
struct RecordPool {
    Slab *oldest;         /* every slab, through next_open */
    Slab *newest;
    PoolLane lane[2];     /* indexed by PoolKind */
    size_t capacity;      /* pairs in all slabs */
    int dying;            /* set while the tree is released: give-backs are dropped */
};

/* Makes sure `count` nodes and `count` edges can be taken without
 * allocating; false when memory runs out (the pool keeps what it had). */
bool pool_reserve(RecordPool *pool, size_t count);
/* A zero-filled record of the lane, or null when its reserve is empty. */
void *pool_take(RecordPool *pool, PoolKind kind);
/* Releases every slab; the pool is then empty. */
void pool_release(RecordPool *pool);

/* Releases a node or edge record, pooled or not.  Null ignored. */
void record_free(void *record);

/* 1 or 4 when the string's items compare by value as the index assumes, else
 * 0. */
inline uint32_t value_item_size(const ItemString *s) {
    if (s->ops == nullptr) return 0;
    if (s->item_size == 1 && s->ops->compare_items == sfa_default_compare) return 1;
    if (s->item_size == 4 && s->ops->compare_items == sfa_item32_compare) return 4;
    return 0;
}

inline uint32_t item_value(const ItemString *s, uint32_t index, uint32_t size) {
    const unsigned char *p = s->items + static_cast<size_t>(index) * size;
    if (size == 1) return *p;
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

/* Lookup by string id beside the string table.  The table's buckets are
 * fixed, so a walk of one grows with the number of strings, and insertion
 * and the mask pass look strings up once per string and once per leaf.  Each
 * slot holds the entry that a walk of its bucket finds first: the newest
 * entry with that id.  Linear probing, at most 3/4 full; every change of the
 * table goes through the functions below, which keep it in step. */
struct IdSlot {
    TreeStringEntry *entry; /* null when the slot is free */
    int64_t id;
};
struct IdIndex {
    IdSlot *slots;
    size_t capacity; /* a power of two, or 0 */
    size_t count;
};

/* The private state of a tree, in the block that string_table points at:
 * its first member is the bucket array. */
struct TreeState {
    TreeStringEntry *buckets[SFA_STRING_TABLE_SIZE];
    RecordPool records;
    ChildIndex children;
    IdIndex ids;
    uint64_t positions; /* item_count of every string in the table */
};

/* Room for one more id; false when memory runs out (nothing changed). */
bool id_index_room(IdIndex *index);
/* entry has just been linked at the head of its bucket. */
void id_index_linked(IdIndex *index, TreeStringEntry *entry);
/* An entry with this id has just been unlinked from its bucket. */
void id_index_unlinked(SuffixTree *tree, int64_t id);
/* What a walk of the id's bucket finds first; null when no entry has it. */
TreeStringEntry *id_index_find(const IdIndex *index, int64_t id);

inline TreeState *tree_state(SuffixTree *tree) {
    return reinterpret_cast<TreeState *>(tree->string_table);
}

/* Inline twins of the public primitives, for the insertion loop. */
inline uint32_t edge_length(const TreeEdge *e) {
    return static_cast<uint32_t>(static_cast<int64_t>(*e->label.end) - e->label.start + 1);
}
inline void at_node(TreePosition *pos, TreeNode *node) {
    pos->edge = nullptr;
    pos->offset = 0;
    pos->node = node;
}
inline void on_edge(TreePosition *pos, TreeEdge *edge, uint32_t offset) {
    pos->node = nullptr;
    pos->edge = edge;
    pos->offset = offset;
}
/* sfa_position_advance for a valid point (and edge, when at a node). */
inline void advance(TreePosition *pos, TreeEdge *edge) {
    if (pos->node != nullptr) {
        if (edge_length(edge) == 1)
            at_node(pos, edge->dst);
        else
            on_edge(pos, edge, 1);
        return;
    }
    pos->offset++;
    if (pos->offset == edge_length(pos->edge)) at_node(pos, pos->edge->dst);
}

/* Follows string from its first item down from node, finding children with
 * find(node, string, index), and leaves pos at the end of the matched path;
 * returns the items matched.  Only whether a run covers an edge matters, so
 * each comparison is cut at the edge's length: comparing past it would make
 * matching along a long chain of short edges quadratic. */
template <typename Find>
uint32_t match_down(TreeNode *node, ItemString *string, TreePosition *pos, Find find) {
    uint32_t matched = 0;
    uint32_t remaining = string->item_count;
    while (remaining != 0) {
        TreeEdge *e = find(node, string, matched);
        if (e == nullptr) break;
        const uint32_t length = edge_length(e);
        const uint32_t run =
            sfa_string_common_run(e->label.string, static_cast<uint32_t>(e->label.start), string,
                                  matched, remaining < length ? remaining : length);
        if (run < length) {
            on_edge(pos, e, run);
            return matched + run;
        }
        matched += length;
        remaining -= length;
        node = e->dst;
    }
    at_node(pos, node);
    return matched;
}

/* Bucket of the string table for a string id (drawn ids are positive, but
 * the remainder is made non-negative for any value). */
inline uint32_t string_bucket(int64_t id) {
    int64_t r = id % SFA_STRING_TABLE_SIZE;
    return static_cast<uint32_t>(r < 0 ? r + SFA_STRING_TABLE_SIZE : r);
}

}  // namespace sfa

#endif
