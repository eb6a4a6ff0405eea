/*
 * child_index.h: private to src/engine/tree.
 *
 * Child lookup for insertion at wide nodes: open addressing over (node,
 * first item) for every edge of every node with at least kWideNode children
 * whose label does not begin with an end marker.  Kept only while every
 * string of the tree has items of one kind compared by value (one byte under
 * the built-in comparison, or four under sfa_item32_compare), and trusted
 * only while it is in step with the tree: an insertion that finds the tree
 * changed since the last one (a removal) builds it again.
 *
 * The index lives in the tree's private state (TreeState::children) and is
 * used by insertion alone; the other subsystems scan the edge lists.  Slots
 * are keyed by a tag of the node's address rather than the address itself,
 * so that growing the index rehashes its slots without reading an edge.
 */
#ifndef SUFARBO_CHILD_INDEX_H
#define SUFARBO_CHILD_INDEX_H

#include <cstddef>
#include <cstdint>

#include "tree.h"

namespace sfa {

struct ChildSlot {
    uint32_t item;     /* the first item's value */
    uint32_t node_tag; /* low bits of the node's address; 0 when the slot is free */
    TreeEdge *edge;    /* its src is the node */
};

struct ChildIndex {
    ChildSlot *slots;
    size_t capacity;      /* a power of two, or 0 */
    size_t count;
    uint32_t item_size;   /* 1 or 4 once a string was inserted, 0 before */
    int usable;           /* 0: every lookup scans the list */
    int in_step;          /* 1 when it matches the tree of the counters below */
    int32_t string_count; /* the tree's counters when it was last in step */
    int32_t next_string_index;
};

/* Below this a scan of the list touches fewer edges than a probe costs;
 * from it on the index answers.  Four would be a little faster on English
 * text, but would cost more index memory on small inputs. */
const uint32_t kWideNode = 5;

/* Never 0, which marks a free slot. */
inline uint32_t child_tag(const TreeNode *v) {
    uint32_t tag = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v) >> 3);
    return tag == 0 ? 1 : tag;
}

inline size_t child_slot(uint32_t tag, uint32_t item, size_t capacity) {
    uint64_t key = static_cast<uint64_t>(tag) * 0x9E3779B97F4A7C15ull ^
                   (static_cast<uint64_t>(item) * 0xC2B2AE3D27D4EB4Full);
    return static_cast<size_t>(key >> 24) & (capacity - 1);
}

/* The child edge of the wide node v whose label begins with the stored item
 * `item`; null when none.  Inline: it is the lookup of every extension at a
 * wide node. */
inline TreeEdge *child_index_find(const ChildIndex *x, const TreeNode *v, uint32_t item) {
    if (x->capacity == 0) return nullptr;
    const uint32_t tag = child_tag(v);
    for (size_t k = child_slot(tag, item, x->capacity);; k = (k + 1) & (x->capacity - 1)) {
        const ChildSlot &slot = x->slots[k];
        if (slot.node_tag == 0) return nullptr;
        if (slot.node_tag == tag && slot.item == item && slot.edge->src == v) return slot.edge;
    }
}

/* The wide node v has just got the edge `added`: a node that has just become
 * wide brings all its edges in.  False when memory runs out; the entries
 * already made stay, and the index is then no longer to be trusted. */
bool child_index_added(ChildIndex *x, TreeNode *v, TreeEdge *added);

/* The entry of the wide node v that leads to `from` leads to `to` instead
 * (same first item): a split put `to` in from's place. */
void child_index_repoint(ChildIndex *x, const TreeNode *v, const TreeEdge *from, TreeEdge *to);

/* Empties the index and fills it with the edges of every wide node under
 * root, the slots it has kept; visits every node once, without recursion.
 * False when memory runs out. */
bool child_index_rebuild(ChildIndex *x, TreeNode *root);

/* Releases the slots and turns the index off for good (usable 0). */
void child_index_disable(ChildIndex *x);

}  // namespace sfa

#endif
