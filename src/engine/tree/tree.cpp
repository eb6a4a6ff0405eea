/*
 * tree.cpp: the records of a suffix tree and their primitives.
 *
 * Keeps the tree's structural invariants for the operations built on top:
 * a child's up_edge is the edge that links it, a node's edge_count is the
 * length of its edge list, and a node is in the leaf list from the moment a
 * leaf edge first leads to it until it is released.  Releasing a subtree walks
 * the tree itself instead of recursing, so trees of any depth can be freed.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "sfa_alloc.hpp"
#include "tree.h"
#include "tree_internal.h"

namespace {

using sfa::link_at_head;
using sfa::unlink;
using sfa::unlink_leaf;

/* Process-wide; the first node ever made gets 0.  Never reset. */
int32_t node_id_counter = 0;

/* Records made by sfa_node_new / sfa_edge_new (and their kin) that are still
 * alive.  While there are none, a tree holds only pooled records and can be
 * released slab by slab without a walk. */
int64_t standalone_live = 0;

void *standalone_alloc(size_t size) {
    void *block = sfa_mem_alloc(size);
    if (block != nullptr) standalone_live++;
    return block;
}

/* Address ranges of all slabs of all pools, sorted by start. */
struct SlabRange {
    const char *begin;
    const char *end;
    sfa::RecordPool *pool;
};
using RangeVector = sfa::Vector<SlabRange>;
RangeVector *slab_ranges = nullptr;
const SlabRange *last_hit = nullptr;

const SlabRange *range_of(const void *record) {
    const char *p = static_cast<const char *>(record);
    if (last_hit != nullptr && p >= last_hit->begin && p < last_hit->end) return last_hit;
    if (slab_ranges == nullptr || slab_ranges->empty()) return nullptr;
    auto it = std::upper_bound(slab_ranges->begin(), slab_ranges->end(), p,
                               [](const char *q, const SlabRange &r) { return q < r.begin; });
    if (it == slab_ranges->begin()) return nullptr;
    --it;
    if (p >= it->end) return nullptr;
    last_hit = &*it;
    return last_hit;
}

bool register_range(const char *begin, const char *end, sfa::RecordPool *pool) {
    try {
        if (slab_ranges == nullptr) {
            void *block = sfa_mem_alloc(sizeof(RangeVector));
            if (block == nullptr) return false;
            slab_ranges = new (block) RangeVector();
        }
        auto it = std::upper_bound(slab_ranges->begin(), slab_ranges->end(), begin,
                                   [](const char *q, const SlabRange &r) { return q < r.begin; });
        last_hit = nullptr;
        slab_ranges->insert(it, SlabRange{begin, end, pool});
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

void unregister_range(const char *begin) {
    last_hit = nullptr;
    auto it = std::lower_bound(slab_ranges->begin(), slab_ranges->end(), begin,
                               [](const SlabRange &r, const char *q) { return r.begin < q; });
    slab_ranges->erase(it);
    if (slab_ranges->empty()) {
        /* Nothing pooled is left anywhere: give the registry back too. */
        slab_ranges->~RangeVector();
        sfa_mem_free(slab_ranges);
        slab_ranges = nullptr;
    }
}

}  // namespace

namespace sfa {

/* Pairs come in groups of four: the four edges first, then the four nodes.
 * Groups start on a cache line, and on 64-bit systems an edge is exactly one
 * line, so a scan along a sibling list touches one line per edge. */
const size_t kPairSize = sizeof(TreeNode) + sizeof(TreeEdge);
const size_t kLine = 64;
const size_t kGroupPairs = 4;
const size_t kGroupEdges = kGroupPairs * sizeof(TreeEdge);
const size_t kGroupSize = kGroupPairs * kPairSize;
const size_t kHugePool = size_t{48} << 20;

struct Slab {
    Slab *next_open; /* older to newer: the order in which lanes use slabs */
    char *pairs;
    size_t count;    /* pairs in the slab */
    size_t used[2];  /* records handed out, per lane */
};

bool pool_reserve(RecordPool *pool, size_t count) {
    size_t deficit = 0;
    for (const PoolLane &lane : pool->lane) {
        size_t available = lane.free_count + lane.room;
        if (available < count) deficit = std::max(deficit, count - available);
    }
    if (deficit == 0) return true;
    /* Grow geometrically so that many small reservations need few slabs. */
    size_t pairs = std::max(deficit, pool->capacity / 2);
    if (pairs < 32) pairs = 32;
    if (pairs > (SIZE_MAX - sizeof(Slab) - kLine) / kPairSize - kGroupPairs) return false;
    pairs = (pairs + kGroupPairs - 1) / kGroupPairs * kGroupPairs;
    const size_t bytes = pairs * kPairSize;
    Slab *slab = static_cast<Slab *>(sfa_mem_alloc(sizeof(Slab) + kLine + bytes));
    if (slab == nullptr) return false;
    /* Insertion and the walks jump between records at random, and past a
     * few tens of MB of records most of their time goes to TLB misses.  The
     * huge page at the frontier of the records in use is touched whole, up
     * to 2 MB the tree does not use yet: only a pool already large enough
     * that this makes no difference to its peak gets them. */
    if (pool->capacity * kPairSize >= kHugePool || bytes >= kHugePool)
        advise_huge(slab, sizeof(Slab) + kLine + bytes);
    const uintptr_t first = reinterpret_cast<uintptr_t>(slab + 1);
    slab->pairs = reinterpret_cast<char *>((first + kLine - 1) & ~uintptr_t{kLine - 1});
    slab->count = pairs;
    if (!register_range(slab->pairs, slab->pairs + bytes, pool)) {
        sfa_mem_free(slab);
        return false;
    }
    slab->next_open = nullptr;
    if (pool->newest != nullptr)
        pool->newest->next_open = slab;
    else
        pool->oldest = slab;
    pool->newest = slab;
    for (PoolLane &lane : pool->lane) {
        if (lane.current == nullptr) lane.current = slab;
        lane.room += pairs;
    }
    pool->capacity += pairs;
    return true;
}

void *pool_take(RecordPool *pool, PoolKind kind) {
    PoolLane &lane = pool->lane[kind];
    if (lane.free_list != nullptr) {
        void *record = lane.free_list;
        std::memcpy(&lane.free_list, record, sizeof(void *));
        std::memset(record, 0, sizeof(void *));
        lane.free_count--;
        return record;
    }
    Slab *slab = lane.current;
    while (slab != nullptr && slab->used[kind] == slab->count) slab = slab->next_open;
    if (slab == nullptr) return nullptr;
    lane.current = slab;
    const size_t r = slab->used[kind];
    char *group = slab->pairs + r / kGroupPairs * kGroupSize;
    void *record = kind == kEdgeLane ? group + r % kGroupPairs * sizeof(TreeEdge)
                                     : group + kGroupEdges + r % kGroupPairs * sizeof(TreeNode);
    slab->used[kind]++;
    lane.room--;
    return record;
}

void pool_release(RecordPool *pool) {
    while (pool->oldest != nullptr) {
        Slab *slab = pool->oldest;
        pool->oldest = slab->next_open;
        unregister_range(slab->pairs);
        sfa_mem_free(slab);
    }
    *pool = RecordPool{};
}

void record_free(void *record) {
    if (record == nullptr) return;
    const SlabRange *range = range_of(record);
    if (range == nullptr) {
        standalone_live--;
        sfa_mem_free(record);
        return;
    }
    RecordPool *pool = range->pool;
    if (pool->dying) return;
    const size_t offset =
        static_cast<size_t>(static_cast<const char *>(record) - range->begin) % kGroupSize;
    const PoolKind kind = offset < kGroupEdges ? kEdgeLane : kNodeLane;
    PoolLane &lane = pool->lane[kind];
    std::memset(record, 0, kind == kNodeLane ? sizeof(TreeNode) : sizeof(TreeEdge));
    std::memcpy(record, &lane.free_list, sizeof(void *));
    lane.free_list = record;
    lane.free_count++;
}

size_t id_slot(int64_t id, size_t capacity) {
    return static_cast<size_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> 32) &
           (capacity - 1);
}

bool id_index_room(IdIndex *index) {
    if ((index->count + 1) * 4 <= index->capacity * 3) return true;
    const size_t capacity = index->capacity == 0 ? 64 : index->capacity * 2;
    if (capacity > SIZE_MAX / sizeof(IdSlot)) return false;
    IdSlot *slots = static_cast<IdSlot *>(sfa_mem_alloc(capacity * sizeof(IdSlot)));
    if (slots == nullptr) return false;
    for (size_t k = 0; k < index->capacity; k++) {
        const IdSlot &old = index->slots[k];
        if (old.entry == nullptr) continue;
        size_t m = id_slot(old.id, capacity);
        while (slots[m].entry != nullptr) m = (m + 1) & (capacity - 1);
        slots[m] = old;
    }
    sfa_mem_free(index->slots);
    index->slots = slots;
    index->capacity = capacity;
    return true;
}

/* The slot that holds id, or the free slot where its probe ends.  The index
 * must have slots. */
size_t id_probe(const IdIndex *index, int64_t id) {
    size_t k = id_slot(id, index->capacity);
    while (index->slots[k].entry != nullptr && index->slots[k].id != id)
        k = (k + 1) & (index->capacity - 1);
    return k;
}

void id_index_linked(IdIndex *index, TreeStringEntry *entry) {
    const int64_t id = entry->string->id;
    IdSlot &slot = index->slots[id_probe(index, id)];
    if (slot.entry == nullptr) index->count++;
    slot.entry = entry;
    slot.id = id;
}

TreeStringEntry *id_index_find(const IdIndex *index, int64_t id) {
    return index->capacity == 0 ? nullptr : index->slots[id_probe(index, id)].entry;
}

void id_index_unlinked(SuffixTree *tree, int64_t id) {
    IdIndex *index = &tree_state(tree)->ids;
    if (index->capacity == 0) return;
    const size_t mask = index->capacity - 1;
    const size_t k = id_probe(index, id);
    if (index->slots[k].entry == nullptr) return;
    /* An older entry of the same id becomes the one a bucket walk finds. */
    for (TreeStringEntry *e = tree->string_table[string_bucket(id)]; e != nullptr; e = e->next) {
        if (e->string != nullptr && e->string->id == id) {
            index->slots[k].entry = e;
            return;
        }
    }
    /* Backward-shift deletion keeps every probe sequence unbroken. */
    index->count--;
    size_t hole = k;
    for (size_t m = (hole + 1) & mask; index->slots[m].entry != nullptr; m = (m + 1) & mask) {
        const size_t home = id_slot(index->slots[m].id, index->capacity);
        /* m may move to the hole when its home does not lie in (hole, m]. */
        const bool stays = hole <= m ? (home > hole && home <= m) : (home > hole || home <= m);
        if (stays) continue;
        index->slots[hole] = index->slots[m];
        hole = m;
    }
    index->slots[hole] = IdSlot{};
}

}  // namespace sfa

namespace sfa {

TreeNode *node_setup(void *block, int32_t index) {
    TreeNode *node = static_cast<TreeNode *>(block);
    node->index = index;
    node->id = node_id_counter;
    node_id_counter = static_cast<int32_t>(static_cast<uint32_t>(node_id_counter) + 1u);
    return node;
}

TreeEdge *edge_setup(void *block, TreeNode *src, TreeNode *dst, ItemString *string, int32_t start,
                     int32_t end) {
    TreeEdge *edge = static_cast<TreeEdge *>(block);
    edge->src = src;
    edge->dst = dst;
    edge->label.string = string;
    edge->label.start = start;
    edge->label.own_end = end;
    edge->label.end = &edge->label.own_end;
    edge->label.extra = 0;
    if (dst != nullptr) dst->up_edge = edge;
    if (src != nullptr) {
        link_at_head(&src->edges, edge, &TreeEdge::sibling_next, &TreeEdge::sibling_prev_link);
        src->edge_count++;
    }
    return edge;
}

TreeEdge *leaf_edge_setup(void *block, SuffixTree *tree, TreeNode *src, TreeNode *dst,
                          ItemString *string, int32_t start) {
    TreeEdge *edge = edge_setup(block, src, dst, string, start, 0);
    if (tree != nullptr) {
        edge->label.end = tree->phase_end;
        if (dst != nullptr && dst->leaf_prev_link == nullptr)
            link_at_head(&tree->leaves, dst, &TreeNode::leaf_next, &TreeNode::leaf_prev_link);
    }
    return edge;
}

}  // namespace sfa

extern "C" {

int32_t sfa_tree_init(SuffixTree *tree) {
    if (tree == nullptr) return 0;
    *tree = SuffixTree{};
    tree->allow_duplicates = 1;
    sfa::TreeState *state = static_cast<sfa::TreeState *>(sfa_mem_alloc(sizeof(sfa::TreeState)));
    if (state == nullptr) return 0;
    state->children.usable = 1;
    state->children.in_step = 1;
    /* The root comes from the tree's own pool, so that a tree of pooled
     * records only can be released without a walk. */
    if (!sfa::pool_reserve(&state->records, 1)) {
        sfa_mem_free(state);
        return 0;
    }
    void *root = sfa::pool_take(&state->records, sfa::kNodeLane);
    SFA_ASSERT(root != nullptr);  // the pool_reserve of one pair just above
    tree->root = sfa::node_setup(root, -1);
    /* The root has no up edge: its pair's edge stays unused, which keeps
     * every later node in one pair with its up edge. */
    (void)sfa::pool_take(&state->records, sfa::kEdgeLane);
    tree->string_table = state->buckets;
    return 1;
}

void sfa_tree_clear(SuffixTree *tree) {
    if (tree == nullptr) return;
    sfa::TreeState *state = tree->string_table != nullptr ? sfa::tree_state(tree) : nullptr;
    if (state != nullptr) {
        state->records.dying = 1;
    }
    /* Without standalone records alive anywhere, the tree holds only records
     * of its own slabs, released below all at once. */
    if (state == nullptr || standalone_live > 0) sfa_node_free(tree->root);
    tree->root = nullptr;
    tree->leaves = nullptr;
    while (tree->leaf_ends != nullptr) {
        LeafEnd *head = tree->leaf_ends;
        unlink(head, &LeafEnd::next, &LeafEnd::prev_link);
        sfa_mem_free(head);
    }
    if (state != nullptr) {
        for (int b = 0; b < SFA_STRING_TABLE_SIZE; b++) {
            while (tree->string_table[b] != nullptr) {
                TreeStringEntry *head = tree->string_table[b];
                unlink(head, &TreeStringEntry::next, &TreeStringEntry::prev_link);
                sfa_string_free(head->string);
                sfa_mem_free(head);
            }
        }
        sfa::pool_release(&state->records);
        sfa_mem_free(state->children.slots);
        sfa_mem_free(state->ids.slots);
        sfa_mem_free(state);
        tree->string_table = nullptr;
    }
}

void sfa_tree_free(SuffixTree *tree) {
    if (tree == nullptr) return;
    sfa_tree_clear(tree);
    sfa_mem_free(tree);
}

void sfa_tree_allow_duplicates(SuffixTree *tree, int32_t flag) {
    if (tree == nullptr) return;
    tree->allow_duplicates = flag;
}

uint64_t sfa_tree_positions(const SuffixTree *tree) {
    if (tree == nullptr || tree->string_table == nullptr) return 0;
    return reinterpret_cast<const sfa::TreeState *>(tree->string_table)->positions;
}

int32_t sfa_tree_string_index(SuffixTree *tree, ItemString *string) {
    if (tree == nullptr || string == nullptr || tree->string_table == nullptr) return -1;
    const TreeStringEntry *e = sfa::id_index_find(&sfa::tree_state(tree)->ids, string->id);
    return e != nullptr ? e->index : -1;
}

TreeNode *sfa_node_new(int32_t index) {
    void *block = standalone_alloc(sizeof(TreeNode));
    if (block == nullptr) return nullptr;
    return sfa::node_setup(block, index);
}

/* Releases the subtree in the order of a depth-first recursion that takes
 * the newest edge's subtree first: a node leaves the leaf list when it is
 * entered and is released once its last edge is gone.  The way back up is
 * the child's up_edge, which is re-pointed at the edge taken on the way down,
 * so no stack is needed. */
void sfa_node_free(TreeNode *node) {
    if (node == nullptr) return;
    unlink_leaf(node);
    TreeNode *cur = node;
    for (;;) {
        if (cur->edges != nullptr) {
            TreeEdge *edge = cur->edges;
            TreeNode *child = edge->dst;
            if (child == nullptr) {
                sfa::unlink_edge(edge);
                sfa::record_free(edge);
                continue;
            }
            child->up_edge = edge;
            unlink_leaf(child);
            cur = child;
            continue;
        }
        if (cur == node) break;
        TreeEdge *edge = cur->up_edge;
        TreeNode *parent = edge->src;
        sfa::record_free(cur);
        sfa::unlink_edge(edge);
        parent->edge_count--;
        sfa::record_free(edge);
        cur = parent;
    }
    sfa::record_free(node);
}

TreeEdge *sfa_edge_new(TreeNode *src, TreeNode *dst, ItemString *string, int32_t start,
                       int32_t end) {
    void *block = standalone_alloc(sizeof(TreeEdge));
    if (block == nullptr) return nullptr;
    return sfa::edge_setup(block, src, dst, string, start, end);
}

TreeEdge *sfa_leaf_edge_new(SuffixTree *tree, TreeNode *src, TreeNode *dst, ItemString *string,
                            int32_t start) {
    void *block = standalone_alloc(sizeof(TreeEdge));
    if (block == nullptr) return nullptr;
    return sfa::leaf_edge_setup(block, tree, src, dst, string, start);
}

TreeNode *sfa_node_parent(TreeNode *node) {
    if (node == nullptr || node->up_edge == nullptr) return nullptr;
    return node->up_edge->src;
}

int32_t sfa_node_is_leaf(TreeNode *node) { return node != nullptr && node->edges == nullptr; }

int32_t sfa_node_is_root(TreeNode *node) { return node != nullptr && node->up_edge == nullptr; }

uint32_t sfa_edge_length(TreeEdge *edge) {
    if (edge == nullptr) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(*edge->label.end) - edge->label.start + 1);
}

uint32_t sfa_node_depth(TreeNode *node) {
    uint32_t depth = 0;
    for (TreeNode *cur = node; cur != nullptr && cur->up_edge != nullptr;
         cur = cur->up_edge->src) {
        depth += sfa_edge_length(cur->up_edge);
    }
    return depth;
}

}  // extern "C"
