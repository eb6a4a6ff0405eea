/*
 * child_index.cpp: growing and filling the child index of insertion.
 *
 * The index holds at most 3/4 of its slots, so a probe always ends at a free
 * one; it doubles when an entry would pass that, from 1024 slots.  An edge
 * whose label begins with an end marker stays out: a marker equals only
 * itself, which the list scan tells without an item value.
 */
#include <cstring>

#include "child_index.h"
#include "tree_internal.h"

namespace sfa {

namespace {

/* Room for one more entry; false when memory runs out (nothing changed). */
bool room(ChildIndex *x) {
    if ((x->count + 1) * 4 <= x->capacity * 3) return true;
    size_t capacity = x->capacity == 0 ? 1024 : x->capacity * 2;
    ChildSlot *slots = static_cast<ChildSlot *>(sfa_mem_alloc(capacity * sizeof(ChildSlot)));
    if (slots == nullptr) return false;
    for (size_t k = 0; k < x->capacity; k++) {
        const ChildSlot &old = x->slots[k];
        if (old.node_tag == 0) continue;
        size_t m = child_slot(old.node_tag, old.item, capacity);
        while (slots[m].node_tag != 0) m = (m + 1) & (capacity - 1);
        slots[m] = old;
    }
    sfa_mem_free(x->slots);
    x->slots = slots;
    x->capacity = capacity;
    return true;
}

bool add_edge(ChildIndex *x, TreeEdge *e) {
    const ItemString *label = e->label.string;
    uint32_t start = static_cast<uint32_t>(e->label.start);
    if (start + 1 >= label->item_count) return true;  // an end marker: lists only
    if (!room(x)) return false;
    const uint32_t item = item_value(label, start, x->item_size);
    const uint32_t tag = child_tag(e->src);
    size_t k = child_slot(tag, item, x->capacity);
    while (x->slots[k].node_tag != 0 &&
           !(x->slots[k].node_tag == tag && x->slots[k].item == item && x->slots[k].edge->src == e->src))
        k = (k + 1) & (x->capacity - 1);
    if (x->slots[k].node_tag == 0) x->count++;
    x->slots[k].item = item;
    x->slots[k].node_tag = tag;
    x->slots[k].edge = e;
    return true;
}

bool add_node(ChildIndex *x, TreeNode *v) {
    for (TreeEdge *e = v->edges; e != nullptr; e = e->sibling_next)
        if (!add_edge(x, e)) return false;
    return true;
}

}  // namespace

bool child_index_added(ChildIndex *x, TreeNode *v, TreeEdge *added) {
    if (v->edge_count > kWideNode) return add_edge(x, added);
    return add_node(x, v);
}

void child_index_repoint(ChildIndex *x, const TreeNode *v, const TreeEdge *from, TreeEdge *to) {
    if (x->capacity == 0) return;
    const uint32_t item =
        item_value(from->label.string, static_cast<uint32_t>(from->label.start), x->item_size);
    for (size_t k = child_slot(child_tag(v), item, x->capacity);; k = (k + 1) & (x->capacity - 1)) {
        ChildSlot &slot = x->slots[k];
        if (slot.node_tag == 0) return;
        if (slot.edge == from) {
            slot.edge = to;
            return;
        }
    }
}

bool child_index_rebuild(ChildIndex *x, TreeNode *root) {
    if (x->capacity != 0) std::memset(x->slots, 0, x->capacity * sizeof(ChildSlot));
    x->count = 0;
    /* Every node once, by child, sibling and parent links. */
    TreeNode *node = root;
    for (;;) {
        if (node->edge_count >= kWideNode && !add_node(x, node)) return false;
        if (node->edges != nullptr) {
            node = node->edges->dst;
            continue;
        }
        while (node != root && node->up_edge->sibling_next == nullptr) node = node->up_edge->src;
        if (node == root) break;
        node = node->up_edge->sibling_next->dst;
    }
    return true;
}

void child_index_disable(ChildIndex *x) {
    x->usable = 0;
    sfa_mem_free(x->slots);
    x->slots = nullptr;
    x->capacity = 0;
    x->count = 0;
}

}  // namespace sfa
