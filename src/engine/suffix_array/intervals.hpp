/*
 * The one bottom-up walk over the LCP intervals of the index, private to the
 * suffix-array engine.  A search is a visitor: the walk hands it every
 * interval of at least a given depth as the interval closes, children
 * before their parents, and the visitor keeps what it wants.
 *
 * An interval [lb, rb] of depth d > 0 is a maximal run of entries whose
 * adjacent LCPs are all at least d, with one of them exactly d: the
 * suffixes it holds share their first d items and no more.  Its children
 * are cut at the entries whose LCP with the one before is exactly d (its
 * boundaries); a child of one entry is a lone suffix.
 *
 * What the walk tracks besides the bounds is chosen at compile time, so a
 * visitor pays only for what it reads:
 *  - Strings: the number of distinct strings among the suffixes.  An entry
 *    whose string was last seen at entry q repeats that string in every
 *    interval that holds both, which are their deepest common interval and
 *    its ancestors.  The repeat is counted once, in that deepest interval
 *    (the deepest open one whose left bound is at most q, found by
 *    bisecting the stack, whose bounds only grow), and flows up as
 *    intervals close: an interval's strings are its size less the repeats
 *    below it.  Scratch: one position per string.
 *  - Left: whether the items left of the suffixes are not all one value (a
 *    suffix at a string start has none, which no other suffix shares).  An
 *    entry's left item waits until the LCP to its right is known, because
 *    only then is the deepest interval holding it known.
 *  - Children: the boundaries, handed over in array order.
 *
 * The walk keeps the open intervals on an explicit stack (as deep as the
 * longest repeat, never recursion).  The strings and left items of the
 * entries are looked up some way ahead of the walk, their rank blocks first
 * and then the item and the string's last entry, so that these random reads
 * overlap.  When no interval below min_depth is wanted, LCPs below it read
 * as 0, so that the intervals not wanted fold into the root; an entry with
 * LCPs below min_depth on both sides lies in no wanted interval and is not
 * looked up, and a chunk of the array whose LCPs all stay below it is
 * stepped over whole but for its last entry: a search for long repeats
 * reads a small part of the array.  The root's counts are then wrong, and
 * nothing reads them; a wanted interval's are not, since an entry that it
 * holds is never passed over.
 */
#ifndef SUFARBO_SA_INTERVALS_HPP
#define SUFARBO_SA_INTERVALS_HPP

#include <algorithm>
#include <cstdint>
#include <limits>

#include "sa_internal.hpp"
#include "sfa_alloc.hpp"

namespace sfa_sa {

// What the walk tracks, besides bounds and depth.
enum WalkTracks : unsigned { kTrackStrings = 1u, kTrackLeft = 2u, kTrackChildren = 4u };

// One closing interval.  Fields the walk does not track are 0 (strings),
// true (diverse) and null (boundaries).
template <typename Idx>
struct Interval {
    uint64_t depth;
    uint64_t lb, rb;         // first and last entry of the array
    uint64_t parent_depth;   // the depth of the interval it closes into (0 for
                             // one below min_depth)
    uint64_t strings;        // distinct strings among the suffixes
    uint64_t first;          // smallest text position
    bool diverse;            // the left items are not all one value
    const Idx *boundaries;   // entries in (lb, rb] starting a child, in order
    uint64_t boundary_count;
};

namespace walk_detail {

template <typename Idx>
struct Open {
    Idx lcp;
    Idx lb;
    Idx repeats;  // entries below whose string came earlier in the interval
    Idx first;
    uint32_t left;
    bool diverse;
};

template <typename Idx>
inline void take(Open<Idx> *into, const Open<Idx> &child) {
    into->repeats = static_cast<Idx>(into->repeats + child.repeats);
    into->first = std::min(into->first, child.first);
    if (!into->diverse && (child.diverse || child.left != into->left)) into->diverse = true;
}

}  // namespace walk_detail

// Walks the intervals of depth >= min_depth (at least 1) of the array,
// calling visit(const Interval<Idx> &) for each as it closes; visit returns
// SFA_SA_OK to go on, anything else to stop the walk with that status.
// `items` is read only with kTrackLeft.  Polls `phase` every poll_interval()
// entries with done counted from done_before out of `total`.
template <typename Idx, unsigned Tracks, typename Visit>
int walk_intervals(const View<Idx> &v, uint64_t string_count, const LeftItems *items,
                   uint64_t min_depth, const Poller &poll, int phase, uint64_t done_before,
                   uint64_t total, Visit &&visit) {
    using walk_detail::Open;
    constexpr bool kStrings = (Tracks & kTrackStrings) != 0;
    constexpr bool kLeft = (Tracks & kTrackLeft) != 0;
    constexpr bool kChildren = (Tracks & kTrackChildren) != 0;
    constexpr bool kLookup = kStrings || kLeft;
    const uint64_t m = v.m;
    if (m == 0) return SFA_SA_OK;
    if (min_depth == 0) min_depth = 1;

    Scratch<Idx> last;
    if (kStrings) {
        if (!last.allocate(string_count)) return SFA_SA_NOMEM;
        std::fill(last.p, last.p + string_count, Idx{-1});
    }
    sfa::Vector<Open<Idx>> stack;
    stack.reserve(64);
    stack.push_back(Open<Idx>{0, 0, 0, std::numeric_limits<Idx>::max(), 0, true});
    sfa::Vector<Idx> bounds;

    // The string of each entry, looked up kNear entries ahead (its rank
    // block kFar ahead), so that its left item and last entry can be
    // fetched before they are read.
    constexpr uint64_t kRing = 64, kNear = 24, kFar = 56;
    struct Ahead {
        uint64_t p;
        uint64_t s;
    };
    Ahead ring[kRing];
    const uint64_t width = kLeft && items->source->kind == SFA_SA_BYTES ? 1 : 4;
    // One string needs no rank look-ups, which are most of the random reads.
    const bool one = string_count == 1;
    auto look = [&](uint64_t j) {
        const uint64_t p = v.position(j);
        const uint64_t s = one ? 0 : v.string_of(p);
        ring[j % kRing] = Ahead{p, s};
        if (kStrings) prefetch(last.p + s);
        if (kLeft && p > v.starts[s]) {
            if (items->decoded != nullptr)
                prefetch(items->decoded + (p - s - 1));
            else
                prefetch(static_cast<const uint8_t *>(items->source->data[s]) +
                         width * (p - v.starts[s] - 1));
        }
    };
    // With min_depth past 1, LCPs below it are read as 0: the intervals
    // that are not wanted all fold into the root, which takes the entries
    // between wanted ones in one predictable step, and an entry whose LCPs
    // on both sides are below min_depth, in no wanted interval, is neither
    // looked up nor entered.
    const bool skip = min_depth > 1;
    auto needed = [&](uint64_t j) {
        return !skip || (j > 0 && v.at_least(j, min_depth)) ||
               (j + 1 < m && v.at_least(j + 1, min_depth));
    };
    if (kLookup)
        for (uint64_t j = 0; j < std::min(m, kNear); ++j)
            if (needed(j)) look(j);

    Open<Idx> pending{0, 0, 0, 0, 0, true};
    auto enter = [&](uint64_t j) {
        uint64_t p, s = 0;
        if (kLookup) {
            if (!one && j + kFar < m && needed(j + kFar)) v.prefetch_string(j + kFar);
            if (j + kNear < m && needed(j + kNear)) look(j + kNear);
        }
        if (!needed(j)) return;
        if (kLookup) {
            p = ring[j % kRing].p;
            s = ring[j % kRing].s;
        } else {
            p = v.position(j);
        }
        if (kStrings) {
            const Idx prev = last.p[s];
            last.p[s] = static_cast<Idx>(j);
            if (prev >= 0) {
                Open<Idx> *at = &stack.back();
                if (at->lb > prev) {
                    auto it = std::upper_bound(stack.begin(), stack.end(), prev,
                                               [](Idx q, const Open<Idx> &o) { return q < o.lb; });
                    at = &*(it - 1);
                }
                ++at->repeats;
            }
        }
        pending.first = static_cast<Idx>(p);
        if (kLeft) {
            pending.diverse = p == v.starts[s];
            pending.left = pending.diverse ? 0 : items->before(s, p);
        }
    };
    // Jumping ahead leaves the ring's look-ups behind: they start again.
    auto restart = [&](uint64_t j) {
        if (kLookup)
            for (uint64_t k = j; k < std::min(m, j + kNear); ++k)
                if (needed(k)) look(k);
    };

    auto close = [&](const Open<Idx> &x, uint64_t rb, Idx parent) -> int {
        const uint64_t depth = static_cast<uint64_t>(x.lcp);
        if (depth < min_depth) return SFA_SA_OK;
        const uint64_t lb = static_cast<uint64_t>(x.lb);
        uint64_t count = 0;
        if (kChildren) {
            while (count < bounds.size() &&
                   static_cast<uint64_t>(bounds[bounds.size() - 1 - count]) > lb)
                ++count;
        }
        const Interval<Idx> iv{depth,
                               lb,
                               rb,
                               static_cast<uint64_t>(parent),
                               kStrings ? rb - lb + 1 - static_cast<uint64_t>(x.repeats) : 0,
                               static_cast<uint64_t>(x.first),
                               kLeft ? x.diverse : true,
                               kChildren && count > 0 ? bounds.data() + bounds.size() - count
                                                      : nullptr,
                               count};
        const int status = visit(iv);
        if (kChildren) bounds.resize(bounds.size() - count);
        return status;
    };

    const uint64_t interval = poll_interval();
    uint64_t next_poll = interval;
    enter(0);
    for (uint64_t j = 1; j <= m; ++j) {
        if (j + 16 < m) v.prefetch_lcp(j + 16);
        const Idx x = j < m && (!skip || v.at_least(j, min_depth)) ? static_cast<Idx>(v.lcp(j)) : 0;
        if (x > stack.back().lcp) {
            stack.push_back(Open<Idx>{x, static_cast<Idx>(j - 1), 0, pending.first, pending.left,
                                      pending.diverse});
        } else {
            walk_detail::take(&stack.back(), pending);
            while (x < stack.back().lcp) {
                const Open<Idx> child = stack.back();
                stack.pop_back();
                const int status = close(child, j - 1, std::max(x, stack.back().lcp));
                if (status != SFA_SA_OK) return status;
                if (x <= stack.back().lcp) {
                    walk_detail::take(&stack.back(), child);
                } else {
                    Open<Idx> parent = child;
                    parent.lcp = x;
                    stack.push_back(parent);
                }
            }
        }
        if (j == m) break;
        // The deepest open interval now has depth x, and j starts a child
        // of it.
        if (kChildren && static_cast<uint64_t>(x) >= min_depth) bounds.push_back(static_cast<Idx>(j));
        if (skip && static_cast<uint64_t>(x) < min_depth && j % kChunk == 0 && j + kChunk < m &&
            v.chunk_below(j, min_depth)) {
            // Entries j .. j + kChunk - 2 have both neighbours' LCPs below
            // min_depth; the chunk's last entry may open a wanted interval
            // with the entry after it.
            uint64_t to = j + kChunk - 1;
            while (to + kChunk < m && to % kChunk == kChunk - 1 && v.chunk_below(to + 1, min_depth))
                to += kChunk;
            j = to;
            restart(j);
        }
        enter(j);
        if (j >= next_poll) {
            if (poll.stop(phase, done_before + j, total)) return SFA_SA_INTERRUPTED;
            next_poll = j + interval;
        }
    }
    return SFA_SA_OK;
}

}  // namespace sfa_sa

#endif
