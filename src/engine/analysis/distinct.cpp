/*
 * Depth-first layout and distinct-string counts.
 *
 * Counting uses the classic identity: take the leaves in depth-first order,
 * add 1 at every leaf and subtract 1 at the lowest common ancestor of every
 * two consecutive leaves of the same string; the sum over a subtree is then
 * the number of strings with a leaf in it.  The ancestors come from an
 * offline union-find over the layout (a node's set joins its parent's when
 * the walk leaves its subtree), so nothing recurses.
 */
#include "distinct.hpp"

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace sfa {

namespace {

// The breadth-first gathering below runs a few stages ahead of the node it
// expands, each over positions of the queue: it prefetches node records
// 4 * kWindow positions ahead, reads them 3 * kWindow ahead, prefetches their
// first edges 2 * kWindow ahead, and from there follows every edge list one
// edge further in each round of kRound expansions.  A miss costs hundreds of
// nanoseconds, far more than an expansion, and only misses started that early
// have arrived when they are needed; each stage is a short loop of its own so
// that many of them are under way at once.
constexpr size_t kWindow = 64;
constexpr size_t kRound = 16;
constexpr size_t kRing = 256;

// The fields the gathering reads: a node's edge list and edge count, an
// edge's links, label string, start and end (for an inner edge, the end is
// its own).  A record may straddle two cache lines, so both ends are fetched.
constexpr size_t kNodeBytes = offsetof(TreeNode, edge_count) + sizeof(uint32_t);
constexpr size_t kEdgeBytes = offsetof(TreeEdge, label) + offsetof(StringSpan, own_end) + sizeof(int32_t);

inline void prefetch_bytes(const void *p, size_t bytes) {
    __builtin_prefetch(p);
    __builtin_prefetch(static_cast<const char *>(p) + bytes - 1);
}

// A starting size for the queue, so that it is not copied as it grows: every
// suffix of every stored string ends at a leaf of its own and inner nodes
// branch, so a tree has fewer than two nodes per stored item.  Only a hint.
size_t node_estimate(const SuffixTree *tree) {
    uint64_t items = 0;
    if (tree->string_table != nullptr)
        for (int b = 0; b < SFA_STRING_TABLE_SIZE; ++b)
            for (const TreeStringEntry *e = tree->string_table[b]; e != nullptr; e = e->next)
                if (e->string != nullptr) items += e->string->item_count;
    return static_cast<size_t>(std::min<uint64_t>(2 * items + 1, INT32_MAX));
}

// Numbers label strings in the order they are met, through a small
// open-addressing table; edges of one string tend to come in runs, hence the
// memo of the last one.
class StringNumbers {
  public:
    explicit StringNumbers(Vector<ItemString *> &strings) : strings_(strings) {}

    uint32_t of(ItemString *s) {
        if (s == last_ && !slots_.empty()) return last_number_;
        if (2 * (strings_.size() + 1) > slots_.size()) grow();
        size_t h = slot_of(s);
        if (slots_[h] == kEmpty) {
            strings_.push_back(s);
            slots_[h] = static_cast<uint32_t>(strings_.size() - 1);
        }
        last_ = s;
        last_number_ = slots_[h];
        return last_number_;
    }

  private:
    static constexpr uint32_t kEmpty = UINT32_MAX;

    size_t slot_of(const ItemString *s) const {
        size_t mask = slots_.size() - 1;
        uint64_t key = reinterpret_cast<uintptr_t>(s);
        size_t h = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
        while (slots_[h] != kEmpty && strings_[slots_[h]] != s) h = (h + 1) & mask;
        return h;
    }

    void grow() {
        Vector<uint32_t> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 16 : 2 * old.size(), kEmpty);
        for (uint32_t k : old)
            if (k != kEmpty) slots_[slot_of(strings_[k])] = k;
    }

    Vector<ItemString *> &strings_;
    Vector<uint32_t> slots_;
    const ItemString *last_ = nullptr;
    uint32_t last_number_ = 0;
};

// The layout's arrays in the order of the breadth-first queue, before they
// are moved to depth-first order.
struct QueueOrder {
    Vector<TreeNode *> queue;
    Vector<uint32_t> depth;
    Vector<uint32_t> parent;
    Vector<uint32_t> label;           // number of the up edge's label string
    Vector<unsigned char> has_edges;
    Vector<uint32_t> first_child;     // queue position of the first child; one more at the end

    void reserve(size_t estimate) {
        queue.reserve(estimate);
        depth.reserve(estimate);
        parent.reserve(estimate);
        label.reserve(estimate);
        has_edges.reserve(estimate);
        first_child.reserve(estimate + 1);
    }
};

// The prefetch stages that run ahead of the expansion (see kWindow).  A
// node's record is read here rather than by the expansion, which then only
// follows the edge lists kept for it.
class Staging {
  public:
    // Moves every stage on to its distance ahead of position b, over the
    // queue as it stands.
    void run_ahead(size_t b, QueueOrder &order) {
        size_t size = order.queue.size();
        for (size_t stop = std::min(size, b + 4 * kWindow); fetched_ < stop; ++fetched_)
            prefetch_bytes(order.queue[fetched_], kNodeBytes);
        for (size_t stop = std::min(size, b + 3 * kWindow); read_ < stop; ++read_) {
            TreeNode *node = order.queue[read_];
            list(read_) = Lists{node->edges, node->edges};
            order.has_edges.push_back(node->edge_count != 0);
            if (read_ == 0 || node->edges != nullptr) order.label[read_] = FlatTree::kNotLeaf;
        }
        // Lists whose first edge went out in an earlier round move one edge on.
        for (size_t i = b; i < edges_sent_; ++i) {
            TreeEdge *edge = list(i).ahead;
            if (edge == nullptr) continue;
            edge = edge->sibling_next;
            list(i).ahead = edge;
            if (edge != nullptr) prefetch_bytes(edge, kEdgeBytes);
        }
        for (size_t stop = std::min(size, b + 2 * kWindow); edges_sent_ < stop; ++edges_sent_)
            if (list(edges_sent_).first != nullptr) prefetch_bytes(list(edges_sent_).first, kEdgeBytes);
    }

    // The edge list of the node at queue position b, once run_ahead has
    // passed it and until the expansion is more than 3 * kWindow further on.
    TreeEdge *edges(size_t b) { return list(b).first; }

  private:
    // Between being read and being expanded, a node's edge list and the last
    // edge of it prefetched (null past its end); only positions within
    // 3 * kWindow of the one being expanded are kept.
    struct Lists {
        TreeEdge *first;
        TreeEdge *ahead;
    };
    static_assert(kRing >= 3 * kWindow && (kRing & (kRing - 1)) == 0, "ring too small");
    Lists &list(size_t i) { return lists_[i & (kRing - 1)]; }

    Lists lists_[kRing];
    size_t fetched_ = 0;     // node records prefetched below this position
    size_t read_ = 0;        // node records read below this one
    size_t edges_sent_ = 0;  // first edges prefetched below this one
};

// Every node reachable from the root, breadth first, each node's children
// together and newest edge first; label strings numbered into `strings`.
void gather_breadth_first(SuffixTree *tree, Vector<ItemString *> &strings, QueueOrder &order) {
    order.reserve(node_estimate(tree));
    StringNumbers numbers(strings);
    Staging staging;
    order.queue.push_back(tree->root);
    order.depth.push_back(0);
    order.parent.push_back(0);
    order.label.push_back(FlatTree::kNotLeaf);
    for (size_t b = 0; b < order.queue.size();) {
        size_t size = order.queue.size();
        staging.run_ahead(b, order);
        for (size_t stop = std::min(size, b + kRound); b < stop; ++b) {
            order.first_child.push_back(static_cast<uint32_t>(order.queue.size()));
            for (TreeEdge *edge = staging.edges(b); edge != nullptr; edge = edge->sibling_next) {
                order.queue.push_back(edge->dst);
                order.depth.push_back(order.depth[b] + sfa_edge_length(edge));
                order.parent.push_back(static_cast<uint32_t>(b));
                order.label.push_back(numbers.of(edge->label.string));
            }
        }
    }
    order.first_child.push_back(static_cast<uint32_t>(order.queue.size()));
}

// Subtree sizes (children after their parents in the queue) and from them
// each queue position's depth-first position: a node's children lie together
// in the queue, newest edge first, and the oldest comes first in the layout.
void depth_first_positions(const QueueOrder &order, Vector<uint32_t> &span,
                           Vector<uint32_t> &position) {
    size_t n = order.queue.size();
    span.assign(n, 1);
    for (size_t b = n; b-- > 1;) span[order.parent[b]] += span[b];
    position.resize(n);
    position[0] = 0;
    for (size_t b = 0; b < n; ++b) {
        uint32_t next = position[b] + 1;
        for (uint32_t c = order.first_child[b + 1]; c-- > order.first_child[b];) {
            position[c] = next;
            next += span[c];
        }
    }
}

}  // namespace

// The nodes are first gathered breadth first into a queue.  Unlike a
// depth-first walk, whose next node is nearly always the child just found,
// the queue knows the nodes it will expand long before it reaches them, so
// their records are prefetched and the misses of many nodes overlap instead
// of following one another.  The depth-first positions then come from the
// subtree sizes.
void flatten_tree(SuffixTree *tree, FlatTree &flat) {
    QueueOrder order;
    gather_breadth_first(tree, flat.strings, order);
    size_t n = order.queue.size();
    Vector<uint32_t> span;
    Vector<uint32_t> position;
    depth_first_positions(order, span, position);
    order.first_child = Vector<uint32_t>();

    // Each array is moved to depth-first order on its own, its queue-order
    // source released straight after, so that the two orders of the whole
    // layout are never held at once.
    auto place = [&position, n](auto &source, auto &target, auto value_of) {
        target.resize(n);
        for (size_t b = 0; b < n; ++b) target[position[b]] = value_of(b);
        source = std::remove_reference_t<decltype(source)>();
    };
    auto &queue = order.queue;
    auto &depth = order.depth;
    auto &label = order.label;
    auto &has_edges = order.has_edges;
    auto &parent = order.parent;
    place(queue, flat.node, [&queue](size_t b) { return queue[b]; });
    place(depth, flat.depth, [&depth](size_t b) { return depth[b]; });
    place(label, flat.leaf_string, [&label](size_t b) { return label[b]; });
    place(has_edges, flat.has_edges, [&has_edges](size_t b) { return has_edges[b]; });
    place(span, flat.end, [&position, &span](size_t b) { return position[b] + span[b]; });
    place(parent, flat.parent, [&position, &parent](size_t b) {
        return b == 0 ? -1 : static_cast<int32_t>(position[parent[b]]);
    });
}

void count_distinct_strings(const FlatTree &flat, Vector<uint32_t> &counts) {
    size_t n = flat.size();
    Vector<int32_t> last_leaf(flat.strings.size(), -1);
    Vector<int32_t> sets(n);
    // No partial sum exceeds the number of leaves in size, so 32 bits do.
    Vector<int32_t> sums(n, 0);
    for (size_t i = 0; i < n; ++i) sets[i] = static_cast<int32_t>(i);

    auto find = [&sets](int32_t x) {
        int32_t top = x;
        while (sets[top] != top) top = sets[top];
        while (sets[x] != top) {
            int32_t next = sets[x];
            sets[x] = top;
            x = next;
        }
        return top;
    };

    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            // Leaving the subtrees that end here: each joins its parent's set.
            for (int32_t t = static_cast<int32_t>(i - 1); t != flat.parent[i]; t = flat.parent[t])
                sets[t] = flat.parent[t];
        }
        if (!flat.is_leaf(i)) continue;
        sums[i] += 1;
        uint32_t key = flat.leaf_string[i];
        if (last_leaf[key] >= 0) sums[find(last_leaf[key])] -= 1;
        last_leaf[key] = static_cast<int32_t>(i);
    }

    for (size_t i = n; i-- > 1;) sums[flat.parent[i]] += sums[i];
    counts.resize(n);
    for (size_t i = 0; i < n; ++i) counts[i] = static_cast<uint32_t>(sums[i]);
}

void cut_points(const FlatTree &flat, uint32_t bound, Vector<int32_t> &cut_from) {
    cut_from.assign(flat.size(), -1);
    // Parents precede their children in the layout.
    for (size_t i = 0; i < flat.size(); ++i) {
        if (flat.depth[i] < bound) continue;
        int32_t p = flat.parent[i];
        cut_from[i] = (p >= 0 && cut_from[p] >= 0) ? cut_from[p] : static_cast<int32_t>(i);
    }
}

}  // namespace sfa
