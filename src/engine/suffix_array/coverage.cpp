/*
 * Shared coverage as a visitor of the interval walk.
 *
 * A maximal exact match of length d between occurrences x (string s) and y
 * (string t) is a pair of suffixes in different children of an interval of
 * depth d whose left items differ; it covers [x, x + d) in s along t and
 * [y, y + d) in t along s.  Every item of s covered along t lies in such a
 * stretch, so the union of the stretches is the cell.
 *
 * Each closed interval hands its parent its suffixes grouped by left item,
 * as chains through one array of the entries.  The parent takes its
 * children in order, meets each group of a child with every group of the
 * children before it whose key differs, and merges the child's groups into
 * those, joining the chains of equal keys.  Only groups are compared, never
 * suffixes with the same left item, so the work is the matches themselves
 * and a few steps a group: a run of one item, where every interval holds
 * almost every suffix and almost none of them match, costs what its length
 * does.  A suffix meeting a group keeps one piece (t, x, x + d) per string t
 * met, not one per match.
 *
 * The pieces are kept in blocks as they come, so that none is copied while
 * they grow, then scattered by covered string into one array (each block
 * released once scattered), sorted within each string by (t, start), and
 * swept into the cells.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "intervals.hpp"
#include "sa_internal.hpp"
#include "sfa_alloc.hpp"

namespace sfa_sa {

namespace {

enum CoveragePhase { kPhaseWalk = 0, kPhaseCells = 1 };

struct Piece {
    uint64_t with;
    uint64_t start;  // text positions
    uint64_t end;    // past the last item
};

constexpr uint64_t kFirstBlock = 256, kBlock = uint64_t{1} << 15;

// The key of a suffix at a string start, with no item before it.
constexpr uint64_t kNoLeft = ~uint64_t{0};

class Pieces {
public:
    explicit Pieces(uint64_t bound) : bound_(bound) {}
    Pieces(const Pieces &) = delete;
    Pieces &operator=(const Pieces &) = delete;
    ~Pieces() { drop(); }

    void add(uint64_t with, uint64_t start, uint64_t end) {
        ++count_;
        if (count_ > bound_) {
            if (!blocks_.empty()) drop();
            return;
        }
        if (blocks_.empty() || used_ == capacity_) {
            // Blocks double up to kBlock, so that a small coverage takes
            // little and the last block is never more than what came before
            // it, with the first.
            const uint64_t capacity = blocks_.empty() ? kFirstBlock : std::min(kBlock, 2 * capacity_);
            blocks_.push_back(nullptr);
            blocks_.back() = static_cast<Piece *>(sfa_mem_alloc(capacity * sizeof(Piece)));
            if (blocks_.back() == nullptr) {
                blocks_.pop_back();
                throw std::bad_alloc();
            }
            sizes_.push_back(0);
            capacity_ = capacity;
            used_ = 0;
        }
        blocks_.back()[used_++] = Piece{with, start, end};
        ++sizes_.back();
    }
    uint64_t count() const { return count_; }
    bool held() const { return count_ <= bound_; }
    size_t block_count() const { return blocks_.size(); }
    const Piece *block(size_t b) const { return blocks_[b]; }
    uint64_t block_size(size_t b) const { return sizes_[b]; }
    void release(size_t b) {
        sfa_mem_free(blocks_[b]);
        blocks_[b] = nullptr;
    }
    void drop() {
        for (Piece *b : blocks_) sfa_mem_free(b);
        blocks_.clear();
        sizes_.clear();
        used_ = 0;
    }

private:
    sfa::Vector<Piece *> blocks_;
    sfa::Vector<uint64_t> sizes_;
    uint64_t capacity_ = 0;
    uint64_t used_ = 0;
    uint64_t count_ = 0;
    uint64_t bound_;
};

// The suffixes of a closed interval (or a lone one) with one left item,
// chained through `next` from head to tail; a suffix at a string start
// goes in the group of key kNoLeft, which meets every group, itself too.
template <typename Idx>
struct Group {
    uint64_t key;
    Idx head, tail;
};

// A closed interval whose parent has not closed yet: its groups, by key,
// are groups[from..] up to the next node's.
template <typename Idx>
struct Node {
    Idx lb;
    uint64_t from;
};

template <typename Idx>
int gather_pieces(const View<Idx> &v, uint64_t string_count, const LeftItems &items,
                  uint64_t min_length, const Poller &poll, uint64_t done_before, uint64_t total,
                  Pieces *pieces) {
    // stamps[t]: the last suffix run (numbered over the whole walk, from 1)
    // that took a piece along t.
    Scratch<uint64_t> stamps;
    if (!stamps.allocate(string_count)) return SFA_SA_NOMEM;
    std::fill(stamps.p, stamps.p + string_count, uint64_t{0});
    Scratch<Idx> next;
    if (!next.allocate(v.m)) return SFA_SA_NOMEM;
    uint64_t serial = 0;
    sfa::Vector<Node<Idx>> nodes;
    sfa::Vector<Group<Idx>> groups, merged, child;
    const uint64_t interval = poll_interval();
    uint64_t work = 0;

    auto key_of = [&](uint64_t j) {
        const uint64_t p = v.position(j);
        const uint64_t s = v.string_of(p);
        return p == v.starts[s] ? kNoLeft : static_cast<uint64_t>(items.before(s, p));
    };
    // Pieces of the suffixes of `from` along the strings of `with`'s.
    auto along = [&](const Group<Idx> &from, const Group<Idx> &with, uint64_t d) {
        for (Idx x = from.head;; x = next.p[x]) {
            const uint64_t px = v.position(static_cast<uint64_t>(x));
            ++serial;
            for (Idx y = with.head;; y = next.p[y]) {
                const uint64_t t = v.string_of(v.position(static_cast<uint64_t>(y)));
                if (stamps.p[t] != serial) {
                    stamps.p[t] = serial;
                    pieces->add(t, px, px + d);
                }
                ++work;
                if (y == with.tail) break;
            }
            if (x == from.tail) break;
        }
    };

    auto visit = [&](const Interval<Idx> &iv) -> int {
        const uint64_t d = iv.depth;
        // The interval's children closed before it: the nodes from its left
        // bound on, in order.
        size_t first_node = nodes.size();
        while (first_node > 0 && static_cast<uint64_t>(nodes[first_node - 1].lb) >= iv.lb)
            --first_node;
        const uint64_t base = first_node < nodes.size() ? nodes[first_node].from : groups.size();
        merged.clear();
        size_t node = first_node;
        for (uint64_t c = 0; c <= iv.boundary_count; ++c) {
            const uint64_t lo = c == 0 ? iv.lb : static_cast<uint64_t>(iv.boundaries[c - 1]);
            const uint64_t hi = c == iv.boundary_count ? iv.rb
                                                       : static_cast<uint64_t>(iv.boundaries[c]) - 1;
            child.clear();
            if (lo == hi) {
                next.p[lo] = static_cast<Idx>(lo);
                child.push_back(Group<Idx>{key_of(lo), static_cast<Idx>(lo), static_cast<Idx>(lo)});
            } else {
                const uint64_t to = node + 1 < nodes.size() ? nodes[node + 1].from : groups.size();
                child.insert(child.end(), groups.begin() + static_cast<long>(nodes[node].from),
                             groups.begin() + static_cast<long>(to));
                ++node;
            }
            // Every pair of a suffix before this child and one in it, whose
            // left items differ, is a match of d items.
            for (const Group<Idx> &h : child)
                for (const Group<Idx> &g : merged)
                    if (g.key != h.key || g.key == kNoLeft) {
                        along(g, h, d);
                        along(h, g, d);
                    }
            // Merge by key; equal keys chain their suffixes.
            const size_t before = merged.size();
            for (const Group<Idx> &h : child) {
                auto at = std::lower_bound(merged.begin(), merged.begin() + static_cast<long>(before),
                                           h.key, [](const Group<Idx> &g, uint64_t k) { return g.key < k; });
                if (at != merged.begin() + static_cast<long>(before) && at->key == h.key) {
                    next.p[at->tail] = h.head;
                    at->tail = h.tail;
                } else {
                    merged.push_back(h);
                }
            }
            if (merged.size() > before)
                std::inplace_merge(merged.begin(), merged.begin() + static_cast<long>(before),
                                   merged.end(), [](const Group<Idx> &a, const Group<Idx> &b) {
                                       return a.key < b.key;
                                   });
        }
        nodes.resize(first_node);
        groups.resize(base);
        // An interval in none that is wanted is done with.
        if (iv.parent_depth > 0) {
            nodes.push_back(Node<Idx>{static_cast<Idx>(iv.lb), groups.size()});
            groups.insert(groups.end(), merged.begin(), merged.end());
        }
        if (work >= interval) {
            work = 0;
            if (poll.stop(kPhaseWalk, done_before + iv.rb, total)) return SFA_SA_INTERRUPTED;
        }
        return SFA_SA_OK;
    };
    return walk_intervals<Idx, kTrackChildren>(v, string_count, &items, min_length, poll,
                                               kPhaseWalk, done_before, total, visit);
}

// The cells of the held pieces, which are released on the way, into *out
// (*count of them): the pieces are sorted and their cells counted first, so
// that the cells take one block of their exact size.
template <typename Idx>
int make_cells(const View<Idx> &v, uint64_t string_count, Pieces *pieces, const Poller &poll,
               Scratch<SaCoverageCell> *out, uint64_t *count) {
    const uint64_t n = pieces->count();
    if (poll.stop(kPhaseCells, 0, 2 * n)) return SFA_SA_INTERRUPTED;
    Scratch<uint64_t> offsets;
    if (!offsets.allocate(string_count + 1)) return SFA_SA_NOMEM;
    std::fill(offsets.p, offsets.p + string_count + 1, uint64_t{0});
    for (size_t b = 0; b < pieces->block_count(); ++b) {
        const Piece *block = pieces->block(b);
        for (uint64_t i = 0; i < pieces->block_size(b); ++i)
            ++offsets.p[v.string_of(block[i].start) + 1];
    }
    for (uint64_t s = 0; s < string_count; ++s) offsets.p[s + 1] += offsets.p[s];
    Scratch<Piece> sorted;
    if (!sorted.allocate(n)) return SFA_SA_NOMEM;
    {
        Scratch<uint64_t> at;
        if (!at.allocate(string_count)) return SFA_SA_NOMEM;
        std::copy(offsets.p, offsets.p + string_count, at.p);
        for (size_t b = 0; b < pieces->block_count(); ++b) {
            const Piece *block = pieces->block(b);
            for (uint64_t i = 0; i < pieces->block_size(b); ++i)
                sorted.p[at.p[v.string_of(block[i].start)]++] = block[i];
            pieces->release(b);
        }
    }
    pieces->drop();

    const uint64_t interval = poll_interval();
    uint64_t next_poll = interval;
    uint64_t cells = 0;
    for (uint64_t s = 0; s < string_count; ++s) {
        Piece *from = sorted.p + offsets.p[s];
        Piece *to = sorted.p + offsets.p[s + 1];
        std::sort(from, to, [](const Piece &a, const Piece &b) {
            return a.with != b.with ? a.with < b.with : a.start < b.start;
        });
        for (Piece *q = from; q != to; ++q) cells += q == from || q->with != q[-1].with;
        if (offsets.p[s + 1] >= next_poll) {
            if (poll.stop(kPhaseCells, offsets.p[s + 1], 2 * n)) return SFA_SA_INTERRUPTED;
            next_poll = offsets.p[s + 1] + interval;
        }
    }
    if (!out->allocate(cells)) return SFA_SA_NOMEM;
    uint64_t c = 0;
    next_poll = interval;
    for (uint64_t s = 0; s < string_count; ++s) {
        const Piece *run = sorted.p + offsets.p[s];
        const Piece *to = sorted.p + offsets.p[s + 1];
        while (run != to) {
            // A new run of covered items opens where a piece starts past
            // the furthest end so far.
            const uint64_t with = run->with;
            uint64_t shared = 0, open = run->start, furthest = run->end;
            for (++run; run != to && run->with == with; ++run) {
                if (run->start > furthest) {
                    shared += furthest - open;
                    open = run->start;
                }
                furthest = std::max(furthest, run->end);
            }
            shared += furthest - open;
            out->p[c++] = SaCoverageCell{s, with, shared};
        }
        if (offsets.p[s + 1] >= next_poll) {
            if (poll.stop(kPhaseCells, n + offsets.p[s + 1], 2 * n)) return SFA_SA_INTERRUPTED;
            next_poll = offsets.p[s + 1] + interval;
        }
    }
    *count = cells;
    return SFA_SA_OK;
}

template <typename Idx>
int coverage(const Index &ix, const SaSource *source, const SaCoverageQuery &q,
             const SaOptions *options, SaCoverage *result) {
    const View<Idx> v(ix);
    const Poller poll(options);
    const bool utf8 = source->kind == SFA_SA_UTF8;
    const uint64_t total = utf8 ? 2 * v.m : v.m;
    if (poll.stop(kPhaseWalk, 0, total)) return SFA_SA_INTERRUPTED;

    Scratch<uint32_t> decoded;
    if (utf8) {
        if (!decoded.allocate(v.m)) return SFA_SA_NOMEM;
        const int status = decode_utf8(ix, source, decoded.p, poll, kPhaseWalk, total);
        if (status != SFA_SA_OK) return status;
    }
    const LeftItems items{source, ix.string_starts, decoded.p};
    Pieces pieces(q.max_pieces);
    int status = gather_pieces(v, ix.string_count, items, q.min_length, poll, utf8 ? v.m : 0,
                               total, &pieces);
    if (status != SFA_SA_OK) return status;
    sfa_mem_free(decoded.release());

    Scratch<SaCoverageCell> cells;
    uint64_t count = 0;
    if (pieces.held()) {
        status = make_cells(v, ix.string_count, &pieces, poll, &cells, &count);
        if (status != SFA_SA_OK) return status;
    }
    if (poll.stop(kPhaseCells, 1, 1)) return SFA_SA_INTERRUPTED;

    sfa_sa_coverage_free(result);
    result->pieces = pieces.count();
    result->count = static_cast<size_t>(count);
    result->cells = cells.release();
    return SFA_SA_OK;
}

}  // namespace

}  // namespace sfa_sa

extern "C" int sfa_sa_coverage(const SuffixArray *index, const SaSource *source,
                               const SaCoverageQuery *query, const SaOptions *options,
                               SaCoverage *result) {
    if (index == nullptr || source == nullptr || query == nullptr || result == nullptr)
        return SFA_SA_INVALID;
    if (query->min_length == 0) return SFA_SA_INVALID;
    const sfa_sa::Index &ix = index->index;
    if (sfa_sa::check_indexed_source(ix, source) != SFA_SA_OK) return SFA_SA_INVALID;
    if (ix.item_count == 0) {
        const sfa_sa::Poller poll(options);
        if (poll.stop(0, 0, 0)) return SFA_SA_INTERRUPTED;
        sfa_sa_coverage_free(result);
        return SFA_SA_OK;
    }
    try {
        return ix.wide ? sfa_sa::coverage<int64_t>(ix, source, *query, options, result)
                       : sfa_sa::coverage<int32_t>(ix, source, *query, options, result);
    } catch (const std::bad_alloc &) {
        return SFA_SA_NOMEM;
    }
}

extern "C" void sfa_sa_coverage_free(SaCoverage *result) {
    if (result == nullptr) return;
    sfa_mem_free(result->cells);
    std::memset(result, 0, sizeof *result);
}
