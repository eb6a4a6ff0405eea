/*
 * insert.cpp: Ukkonen's online construction over a tree of many strings.
 *
 * One phase per item of the string.  All leaf edges of the string end at its
 * LeafEnd value, so one store at the start of a phase extends every suffix
 * that already ends at a leaf; the remaining suffixes are extended one by one,
 * reaching their paths over suffix links and a skip/count descent, and a phase
 * stops at the first extension that finds its item already present.
 *
 * An insertion either completes or leaves the tree exactly as it was: before
 * it changes anything it reserves every record it can need (the table entry
 * and string copy, the LeafEnd record, and a node and an edge for each leaf
 * and each split), and nodes and edges are then drawn from that reserve.  A
 * string of item_count n gets at most n leaves and n - 1 splits: one leaf per
 * suffix, a split only together with a leaf, and the last extension (the end
 * marker alone) always works at the root.
 *
 * When the progress hook asks to stop, the insertion is undone in reverse:
 * its leaves are taken off and its split nodes merged back into the edges
 * they split, which restores every record it touched (the suffix links it set
 * lie only on its own nodes).
 */
#include <cstdint>
#include "child_index.h"
#include "sfa_alloc.hpp"
#include "tree.h"
#include "tree_internal.h"

namespace {

/* The progress hook, process-wide; off at load time.  progress_items counts
 * the items of every insertion since the hook was set, so that a set of many
 * short strings is polled as often as one long string. */
SfaProgressFn progress_fn = nullptr;
void *progress_data = nullptr;
uint32_t progress_every = 0;
uint64_t progress_items = 0;
uint64_t progress_next = UINT64_MAX; /* the next multiple of every to pass */

/* True when the hook asks to stop; `items` have been processed.  With the
 * hook off, progress_next stays above every count. */
inline bool poll_progress(uint64_t items) {
    if (items < progress_next) return false;
    const uint64_t passed = items / progress_every * progress_every;
    progress_next = passed + progress_every;
    return progress_fn(passed, progress_data) != 0;
}

class Insertion {
public:
    Insertion(SuffixTree *tree, ItemString *string)
        : tree_(tree), s_(string), n_(string->item_count), state_(sfa::tree_state(tree)) {}

    ~Insertion() {
        sfa_mem_free(entry_);
        sfa_string_free(copy_);
        sfa_mem_free(leaf_end_);
    }

    int32_t run() {
        /* Checked before anything is read: a record this long may not even
         * have the items it claims. */
        if (n_ > SFA_TREE_MAX_POSITIONS - state_->positions) return SFA_INSERT_TOO_LARGE;
        if (!prepare_index()) return SFA_INSERT_NOMEM;
        /* No label can refer to a record whose id the table does not hold. */
        fresh_ = sfa::id_index_find(&state_->ids, s_->id) == nullptr;
        if (tree_->allow_duplicates == 0) {
            TreePosition scratch{};
            /* Also true for the very record inserted before, which matches
             * through its own end marker. */
            if (match_from_root(&scratch) >= n_ - 1) return SFA_INSERT_SKIPPED;
        }
        uint32_t i = 0;
        if (tree_->string_count != 0) i = match_from_root(&point_);
        if (poll_progress(progress_items + i)) return SFA_INSERT_INTERRUPTED;
        if (!reserve(i < n_ ? n_ : 0)) return SFA_INSERT_NOMEM;
        register_string();
        Outcome outcome = build(i);
        if (outcome != Outcome::kDone) {
            take_back();
            index_->in_step = 0;
            return outcome == Outcome::kStopped ? SFA_INSERT_INTERRUPTED : SFA_INSERT_NOMEM;
        }
        forget_journal();
        progress_items += n_ - 1;
        tree_->string_count++;
        state_->positions += n_;
        tree_->masks_stale = 1;
        index_->string_count = tree_->string_count;
        index_->next_string_index = tree_->next_string_index;
        return SFA_INSERT_DONE;
    }

private:
    bool reserve(uint32_t leaves) {
        if (!sfa::id_index_room(&state_->ids)) return false;
        entry_ = static_cast<TreeStringEntry *>(sfa_mem_alloc(sizeof(TreeStringEntry)));
        if (entry_ == nullptr) return false;
        copy_ = copy_string();
        if (copy_ == nullptr) return false;
        leaf_end_ = static_cast<LeafEnd *>(sfa_mem_alloc(sizeof(LeafEnd)));
        if (leaf_end_ == nullptr) return false;
        size_t records = size_t{leaves} + (leaves == 0 ? 0 : leaves - 1);
        return sfa::pool_reserve(&state_->records, records);
    }

    /* The table's own copy: same items, size and id, default operations.  A
     * string of no items gets a record without a buffer, so that lookups by
     * id still find it. */
    ItemString *copy_string() {
        uint32_t length = n_ - 1;
        ItemString *copy;
        if (length == 0) {
            copy = static_cast<ItemString *>(sfa_mem_alloc(sizeof(ItemString)));
            if (copy == nullptr) return nullptr;
            copy->item_count = 1;
            copy->item_size = s_->item_size;
            copy->ops = sfa_default_ops();
        } else {
            copy = sfa_string_new(s_->items, s_->item_size, length);
            if (copy == nullptr) return nullptr;
        }
        copy->id = s_->id;
        return copy;
    }

    void register_string() {
        old_leaves_ = tree_->leaves;
        old_phase_end_ = tree_->phase_end;
        old_extension_ = tree_->extension;
        entry_->string = copy_;
        entry_->index = tree_->next_string_index++;
        sfa::link_at_head(&tree_->string_table[sfa::string_bucket(s_->id)], entry_,
                          &TreeStringEntry::next, &TreeStringEntry::prev_link);
        sfa::id_index_linked(&state_->ids, entry_);

        leaf_end_->value = 0;
        sfa::link_at_head(&tree_->leaf_ends, leaf_end_, &LeafEnd::next, &LeafEnd::prev_link);
        tree_->phase_end = &leaf_end_->value;

        /* The tree owns them now. */
        registered_entry_ = entry_;
        registered_leaf_end_ = leaf_end_;
        entry_ = nullptr;
        copy_ = nullptr;
        leaf_end_ = nullptr;
    }

    enum class Outcome { kDone, kStopped, kNoMemory };

    /* Phases from i on; the point is where the start left it.  Unless done,
     * the tree still holds the partial insertion, for take_back: the progress
     * hook asked to stop, or the child index could not grow. */
    Outcome build(uint32_t i) {
        uint32_t j = 0;
        bool walk = false;
        if (tree_->string_count == 0) {
            TreeEdge *first = leaf_edge(tree_->root, new_node(0), s_, 0);
            sfa::on_edge(&point_, first, 0);
            i = 1;
            j = 1;
            walk = true;
        }
        /* Before phase i, i items of this string are done. */
        const uint64_t before = progress_items;
        for (; i < n_; i++) {
            if (poll_progress(before + i)) return Outcome::kStopped;
            *tree_->phase_end = static_cast<int32_t>(i);
            TreeNode *pending = nullptr;
            bool found = false;
            for (;;) {
                tree_->extension = static_cast<int32_t>(j);
                StringSpan span;
                sfa_span_init(&span);
                span.extra = static_cast<int32_t>(i);
                span.string = s_;
                if (walk) walk_to(j, i, &span);
                walk = true;
                TreeNode *rule_node = point_.node;
                TreeNode *made = nullptr;
                found = apply_rule(i, j, &made);
                if (pending != nullptr) pending->suffix_link = made != nullptr ? made : rule_node;
                pending = made;
                if (index_failed_) return Outcome::kNoMemory;
                if (found) break;
                if (++j > i) break;
            }
            if (found) {
                walk = false;
            } else {
                j = i + 1;
                walk = true;
            }
        }
        return Outcome::kDone;
    }

    /* Child lookup: through the index at wide nodes for an item that is not
     * an end marker, by the list otherwise; both give the same edge.  An end
     * marker equals only itself, so no edge begins with the marker of a
     * string not yet in the tree: without that answer every string's last
     * phase would scan the end-marker leaves of all the strings before it. */
    TreeEdge *find_child(TreeNode *v, ItemString *x, uint32_t idx) {
        if (x == s_ && fresh_ && idx + 1 == n_) return nullptr;
        if (indexed_ && idx + 1 < x->item_count) {
            const uint32_t size = index_->item_size;
            const uint32_t item = sfa::item_value(x, idx, size);
            if (v->edge_count >= sfa::kWideNode) return sfa::child_index_find(index_, v, item);
            /* Every label has items of the index's kind: the same scan
             * without a call per edge.  An end marker equals no stored item. */
            for (TreeEdge *e = v->edges; e != nullptr; e = e->sibling_next) {
                const ItemString *label = e->label.string;
                const uint32_t start = static_cast<uint32_t>(e->label.start);
                if (start + 1 < label->item_count && sfa::item_value(label, start, size) == item)
                    return e;
            }
            return nullptr;
        }
        return sfa_node_find_edge(v, x, idx);
    }

    /* sfa_tree_match from the root, with the insertion's child lookup. */
    uint32_t match_from_root(TreePosition *pos) {
        return sfa::match_down(tree_->root, s_, pos, [this](TreeNode *v, ItemString *x, uint32_t i) {
            return find_child(v, x, i);
        });
    }

    /* Decides whether this insertion uses the index, and builds it again
     * when the tree has changed since it was last in step.  False when
     * memory runs out (nothing in the tree has changed). */
    bool prepare_index() {
        if (!index_takes_string()) sfa::child_index_disable(index_);
        if (!index_->usable) return true;
        index_->item_size = sfa::value_item_size(s_);
        if (!index_in_step()) {
            if (!sfa::child_index_rebuild(index_, tree_->root)) return false;
            index_->in_step = 1;
            index_->string_count = tree_->string_count;
            index_->next_string_index = tree_->next_string_index;
        }
        indexed_ = true;
        return true;
    }

    /* The index keys items by value: s_ must compare by value, as every
     * string before it did.  The shared default record may have been
     * rewritten under the strings already inserted. */
    bool index_takes_string() const {
        const uint32_t size = sfa::value_item_size(s_);
        return size != 0 && (index_->item_size == 0 || index_->item_size == size) &&
               sfa_default_ops()->compare_items == sfa_default_compare;
    }

    /* Nothing but insertions, which keep it up, has changed the tree since
     * the index was last in step. */
    bool index_in_step() const {
        return index_->in_step && index_->string_count == tree_->string_count &&
               index_->next_string_index == tree_->next_string_index;
    }

    /* The journal needs no memory of its own.  The leaves this insertion made
     * are the head of the leaf list down to the old head, newest first (a
     * split below an existing leaf keeps that leaf where it was).  The nodes
     * made by splits are chained newest first through walk_next, unused
     * outside a walk; the edge each one split is its only other edge. */
    void take_back() {
        TreeNode *split = splits_;
        TreeNode *leaf = tree_->leaves;
        while (leaf != old_leaves_) {
            TreeNode *next = leaf->leaf_next;
            TreeEdge *up = leaf->up_edge;
            TreeNode *p = up->src;
            /* Once everything newer is undone a split node has exactly its
             * two first edges; a later leaf at it would make a third. */
            bool made_by_split = p == split && p->edge_count == 2;
            unlink_edge(up);
            sfa::unlink_leaf(leaf);
            sfa::record_free(up);
            sfa::record_free(leaf);
            if (made_by_split) {
                TreeNode *next_split = p->walk_next;
                merge_split(p);
                split = next_split;
            }
            leaf = next;
        }
        LeafEnd *le = registered_leaf_end_;
        sfa::unlink(le, &LeafEnd::next, &LeafEnd::prev_link);
        sfa_mem_free(le);
        tree_->phase_end = old_phase_end_;
        tree_->extension = old_extension_;
        TreeStringEntry *entry = registered_entry_;
        sfa::unlink(entry, &TreeStringEntry::next, &TreeStringEntry::prev_link);
        sfa::id_index_unlinked(tree_, entry->string->id);
        sfa_string_free(entry->string);
        sfa_mem_free(entry);
        tree_->next_string_index--;
    }

    /* v was made by a split and now has only the lower part again: the
     * lower part, the edge that was split, takes the upper part's place. */
    void merge_split(TreeNode *v) {
        TreeEdge *upper = v->up_edge;
        TreeEdge *lower = v->edges;
        sfa::unlink_edge(lower);
        lower->src = upper->src;
        lower->label.start = upper->label.start;
        sfa::replace_edge(upper, lower);
        sfa::record_free(upper);
        sfa::record_free(v);
    }

    /* The chain stays in the split nodes: walk links mean nothing outside a
     * walk, and every walk sets them before it reads them.  Clearing them
     * would cost one cache miss per split. */
    void forget_journal() { splits_ = nullptr; }

    static void unlink_edge(TreeEdge *e) {
        sfa::unlink_edge(e);
        e->src->edge_count--;
    }

    /* Moves the point from the end of the previous extension's path to the
     * end of S[j..i-1]. */
    void walk_to(uint32_t j, uint32_t i, StringSpan *span) {
        if (point_.node != nullptr) {
            if (point_.node->suffix_link != nullptr)
                sfa::at_node(&point_, point_.node->suffix_link);
            return;
        }
        TreeEdge *e = point_.edge;
        uint32_t o = point_.offset;
        TreeNode *p = e->src;
        TreeNode *u = p == tree_->root ? nullptr : p->suffix_link;
        if (u == nullptr || u == tree_->root) {
            /* From the root S[j..i-1] is always a path of the tree, so this
             * is also the way out should a link be missing. */
            if (j + 1 > i) {
                span->start = -1;
            } else {
                span->start = static_cast<int32_t>(j);
                *span->end = static_cast<int32_t>(i - 1);
            }
            descend(tree_->root, span);
        } else {
            span->string = e->label.string;
            span->start = e->label.start;
            *span->end = e->label.start + static_cast<int32_t>(o) - 1;
            descend(u, span);
        }
    }

    /* Skip/count descent from u over the span's items, known to be a path:
     * only the first item of each edge passed is compared. */
    void descend(TreeNode *u, const StringSpan *span) {
        if (span->start == -1 || *span->end < span->start) {
            sfa::at_node(&point_, u);
            return;
        }
        ItemString *x = span->string;
        uint32_t a = static_cast<uint32_t>(span->start);
        uint32_t f = static_cast<uint32_t>(*span->end - span->start + 1);
        uint32_t consumed = 0;
        for (;;) {
            TreeEdge *g = find_child(u, x, a + consumed);
            if (g == nullptr) {
                sfa::at_node(&point_, u);
                return;
            }
            uint32_t h = sfa::edge_length(g);
            if (f < h) {
                /* The path exists, so all f items agree: comparing them would
                 * only make a descent cost its length. */
                sfa::on_edge(&point_, g, f);
                return;
            }
            f -= h;
            if (f == 0) {
                sfa::at_node(&point_, g->dst);
                return;
            }
            consumed += h;
            u = g->dst;
        }
    }

    /* S[i] after the point: true when it is already there (the point then
     * moves over it); otherwise adds the leaf of suffix j, after a split when
     * the point lies inside an edge (*made is then the new inner node). */
    bool apply_rule(uint32_t i, uint32_t j, TreeNode **made) {
        if (point_.node != nullptr) {
            TreeNode *v = point_.node;
            TreeEdge *g = find_child(v, s_, i);
            if (g != nullptr) {
                sfa::advance(&point_, g);
                return true;
            }
            /* The next extension starts at v's suffix link: fetch it while
             * the leaf is made. */
            if (v->suffix_link != nullptr) __builtin_prefetch(v->suffix_link);
            TreeEdge *added =
                leaf_edge(v, new_node(static_cast<int32_t>(j)), s_, static_cast<int32_t>(i));
            if (indexed_ && v->edge_count >= sfa::kWideNode &&
                !sfa::child_index_added(index_, v, added))
                index_failed_ = true;
            return false;
        }
        TreeEdge *e = point_.edge;
        uint32_t o = point_.offset;
        if (sfa_string_items_equal(s_, i, e->label.string,
                                   static_cast<uint32_t>(e->label.start) + o)) {
            sfa::advance(&point_, e);
            return true;
        }
        /* ... or at the suffix link of e's upper end. */
        TreeNode *p = e->src;
        if (p->suffix_link != nullptr) __builtin_prefetch(p->suffix_link);
        *made = split(e, o, i, j);
        return false;
    }

    /* Splits e after its first o items and hangs the leaf of suffix j below
     * the new node v.  The upper part is a new record that takes e's place
     * in the parent's list, and e itself carries on as the lower part: so
     * every node keeps the up edge that was drawn beside it, and e keeps its
     * end (its own_end or a LeafEnd value).  The point moves onto the upper
     * part at offset o, its whole length. */
    TreeNode *split(TreeEdge *e, uint32_t o, uint32_t i, uint32_t j) {
        TreeNode *p = e->src;
        TreeNode *v = new_node(-1);
        const int32_t lower_start = e->label.start + static_cast<int32_t>(o);
        TreeEdge *upper =
            sfa::edge_setup(take_edge(), nullptr, v, e->label.string, e->label.start, lower_start - 1);
        upper->src = p;
        sfa::replace_edge(e, upper);
        if (indexed_ && p->edge_count >= sfa::kWideNode) sfa::child_index_repoint(index_, p, e, upper);
        e->src = v;
        e->label.start = lower_start;
        sfa::link_edge_first(v, e);
        v->edge_count = 1;
        v->walk_next = splits_;
        splits_ = v;
        leaf_edge(v, new_node(static_cast<int32_t>(j)), s_, static_cast<int32_t>(i));
        sfa::on_edge(&point_, upper, o);
        return v;
    }

    /* Nodes and edges come only from the pairs that reserve() set aside
     * before the tree changed: n_ leaves and n_ - 1 splits, each taking one
     * node and one edge, so the pool cannot run dry halfway.  A fallback that
     * allocated here could fail with the tree half changed. */
    TreeNode *new_node(int32_t index) {
        void *block = sfa::pool_take(&state_->records, sfa::kNodeLane);
        SFA_ASSERT(block != nullptr);  // reserve(): one node per leaf and per split
        return sfa::node_setup(block, index);
    }

    void *take_edge() {
        void *block = sfa::pool_take(&state_->records, sfa::kEdgeLane);
        SFA_ASSERT(block != nullptr);  // reserve(): one edge per leaf and per split
        return block;
    }

    TreeEdge *leaf_edge(TreeNode *src, TreeNode *dst, ItemString *string, int32_t start) {
        return sfa::leaf_edge_setup(take_edge(), tree_, src, dst, string, start);
    }

    SuffixTree *tree_;
    ItemString *s_;
    uint32_t n_;
    TreePosition point_{};
    /* Owned here until the string is registered (then by the tree). */
    TreeStringEntry *entry_ = nullptr;
    ItemString *copy_ = nullptr;
    LeafEnd *leaf_end_ = nullptr;
    /* What take_back restores, and its journal of splits. */
    TreeStringEntry *registered_entry_ = nullptr;
    LeafEnd *registered_leaf_end_ = nullptr;
    TreeNode *old_leaves_ = nullptr;
    int32_t *old_phase_end_ = nullptr;
    int32_t old_extension_ = 0;
    TreeNode *splits_ = nullptr;
    sfa::TreeState *state_;
    sfa::ChildIndex *index_ = &state_->children;
    bool indexed_ = false;       /* this insertion looks children up in the index */
    bool fresh_ = false;         /* no label of the tree refers to s_ */
    bool index_failed_ = false;  /* the index could not grow: give up */
};

/* Null, with nothing left allocated, when memory runs out at any member: a
 * tree missing a member would answer for a smaller input without a sign.
 * An interrupted member, or one past SFA_TREE_MAX_POSITIONS, ends the build
 * too when `stop_on_interrupt`. */
SuffixTree *build_tree(StringSet *set, bool stop_on_interrupt) {
    SuffixTree *tree = static_cast<SuffixTree *>(sfa_mem_alloc(sizeof(SuffixTree)));
    if (tree == nullptr) return nullptr;
    if (!sfa_tree_init(tree)) {
        sfa_mem_free(tree);
        return nullptr;
    }
    if (set == nullptr) return tree;
    for (ItemString *s = set->first; s != nullptr; s = s->set_next) {
        int32_t result = sfa_tree_add_string_checked(tree, s);
        if (result == SFA_INSERT_NOMEM ||
            (stop_on_interrupt &&
             (result == SFA_INSERT_INTERRUPTED || result == SFA_INSERT_TOO_LARGE))) {
            sfa_tree_free(tree);
            return nullptr;
        }
    }
    return tree;
}

}  // namespace

extern "C" {

int32_t sfa_tree_add_string_checked(SuffixTree *tree, ItemString *string) {
    if (tree == nullptr || string == nullptr || tree->root == nullptr ||
        tree->string_table == nullptr || string->item_count == 0 || string->item_size == 0)
        return SFA_INSERT_INVALID;
    Insertion insertion(tree, string);
    return insertion.run();
}

int32_t sfa_tree_add_string(SuffixTree *tree, ItemString *string) {
    return sfa_tree_add_string_checked(tree, string);
}

SuffixTree *sfa_tree_new(StringSet *set) { return build_tree(set, false); }

SuffixTree *sfa_tree_new_checked(StringSet *set) { return build_tree(set, true); }

}  // extern "C"

extern "C" void sfa_set_progress(SfaProgressFn fn, void *data, uint32_t every) {
    progress_every = fn != nullptr ? every : 0;
    progress_fn = progress_every != 0 ? fn : nullptr;
    progress_data = data;
    progress_items = 0;
    progress_next = progress_every != 0 ? progress_every : UINT64_MAX;
}
