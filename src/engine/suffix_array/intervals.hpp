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
 *
 * No interval of depth >= min_depth holds an entry whose LCP is below
 * min_depth, so the array cuts at such entries into ranges that are walked
 * alone, and on several threads at once (walk_ranges): each range gives
 * the intervals it holds, in the order one walk of the whole array would.
 * An array without such entries past its first is one range.
 */
#ifndef SUFARBO_SA_INTERVALS_HPP
#define SUFARBO_SA_INTERVALS_HPP

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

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

// The open intervals: on the calling thread a block that grows; a worker
// thread, which must not allocate, gets a block of fixed size and gives up
// its range when the block is full.
template <typename Idx>
struct Stack {
    Open<Idx> *p = nullptr;
    uint64_t n = 0, capacity = 0;
    bool owned = true;

    Stack() = default;
    Stack(Open<Idx> *block, uint64_t size) : p(block), capacity(size), owned(false) {}
    Stack(const Stack &) = delete;
    Stack &operator=(const Stack &) = delete;
    ~Stack() {
        if (owned) sfa_mem_free(p);
    }
    bool push(const Open<Idx> &x) {
        if (n == capacity && !grow()) return false;
        p[n++] = x;
        return true;
    }
    Open<Idx> &back() { return p[n - 1]; }
    void pop() { --n; }
    bool grow() {
        if (!owned) return false;
        const uint64_t size = 2 * capacity + 64;
        Open<Idx> *q = static_cast<Open<Idx> *>(sfa_mem_alloc(size * sizeof(Open<Idx>)));
        if (q == nullptr) throw std::bad_alloc();
        if (n > 0) std::memcpy(static_cast<void *>(q), p, n * sizeof(Open<Idx>));
        sfa_mem_free(p);
        p = q;
        capacity = size;
        return true;
    }
};

}  // namespace walk_detail

// Walks the intervals of depth >= min_depth (at least 1) within entries
// [begin, end) of the array, as if these were the whole array: an entry
// whose LCP is below min_depth (or the array's first) must start the range,
// and one such (or the array's end) must follow it, so that no wanted
// interval crosses its edges.  Calls visit(const Interval<Idx> &) for each
// interval as it closes; visit returns SFA_SA_OK to go on, anything else to
// stop the walk with that status.  `items` is read only with kTrackLeft.
//
// With kTrackStrings, `last` holds a slot per string, which the walk sets
// to entries of the range and reads as unset when it holds no earlier entry
// of the range, so that one array serves a thread's ranges in any order
// without clearing (what an earlier walk of the same range left in a slot
// is never before that string's first entry in it).
//
// Calls stop(entries walked) every `every` entries; when it returns true
// the walk ends with SFA_SA_INTERRUPTED.  `stack` holds the open
// intervals; one that cannot grow ends the walk with SFA_SA_DECLINED when
// it is full (so does a visitor that returns that).
template <typename Idx, unsigned Tracks, typename Stop, typename Visit>
int walk_range(const View<Idx> &v, uint64_t begin, uint64_t end, uint64_t string_count, Idx *last,
               const LeftItems *items, uint64_t min_depth, walk_detail::Stack<Idx> &stack,
               uint64_t every, Stop &&stop, Visit &&visit) {
    using walk_detail::Open;
    constexpr bool kStrings = (Tracks & kTrackStrings) != 0;
    constexpr bool kLeft = (Tracks & kTrackLeft) != 0;
    constexpr bool kChildren = (Tracks & kTrackChildren) != 0;
    constexpr bool kLookup = kStrings || kLeft;
    const uint64_t m = end;
    if (begin >= end) return SFA_SA_OK;
    if (min_depth == 0) min_depth = 1;

    stack.n = 0;
    const Open<Idx> root{0, static_cast<Idx>(begin), 0, std::numeric_limits<Idx>::max(), 0, true};
    if (!stack.push(root)) return SFA_SA_DECLINED;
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
        if (kStrings) prefetch(last + s);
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
    // looked up nor entered.  The range's first LCP is below min_depth and
    // the one after its end too, so neither is read.
    const bool skip = min_depth > 1;
    auto needed = [&](uint64_t j) {
        return !skip || (j > begin && v.at_least(j, min_depth)) ||
               (j + 1 < m && v.at_least(j + 1, min_depth));
    };
    if (kLookup)
        for (uint64_t j = begin; j < std::min(m, begin + kNear); ++j)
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
            const Idx prev = last[s];
            last[s] = static_cast<Idx>(j);
            if (prev >= static_cast<Idx>(begin) && prev < static_cast<Idx>(j)) {
                Open<Idx> *at = &stack.back();
                if (at->lb > prev) {
                    at = std::upper_bound(stack.p, stack.p + stack.n, prev,
                                          [](Idx q, const Open<Idx> &o) { return q < o.lb; }) -
                         1;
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

    const uint64_t interval = every;
    uint64_t next_poll = begin + interval;
    enter(begin);
    for (uint64_t j = begin + 1; j <= m; ++j) {
        if (j + 16 < m) v.prefetch_lcp(j + 16);
        const Idx x = j < m && (!skip || v.at_least(j, min_depth)) ? static_cast<Idx>(v.lcp(j)) : 0;
        if (x > stack.back().lcp) {
            if (!stack.push(Open<Idx>{x, static_cast<Idx>(j - 1), 0, pending.first, pending.left,
                                      pending.diverse}))
                return SFA_SA_DECLINED;
        } else {
            walk_detail::take(&stack.back(), pending);
            while (x < stack.back().lcp) {
                const Open<Idx> child = stack.back();
                stack.pop();
                const int status = close(child, j - 1, std::max(x, stack.back().lcp));
                if (status != SFA_SA_OK) return status;
                if (x <= stack.back().lcp) {
                    walk_detail::take(&stack.back(), child);
                } else {
                    Open<Idx> parent = child;
                    parent.lcp = x;
                    stack.push(parent);  // in the slot just freed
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
            if (stop(j - begin)) return SFA_SA_INTERRUPTED;
            next_poll = j + interval;
        }
    }
    return SFA_SA_OK;
}

// The whole array on the calling thread: walk_range over [0, m), polling
// `phase` with done counted from done_before out of `total`.
template <typename Idx, unsigned Tracks, typename Visit>
int walk_intervals(const View<Idx> &v, uint64_t string_count, const LeftItems *items,
                   uint64_t min_depth, const Poller &poll, int phase, uint64_t done_before,
                   uint64_t total, Visit &&visit) {
    Scratch<Idx> last;
    if ((Tracks & kTrackStrings) != 0 && v.m > 0) {
        if (!last.allocate(string_count)) return SFA_SA_NOMEM;
        std::fill(last.p, last.p + string_count, Idx{-1});
    }
    walk_detail::Stack<Idx> stack;
    auto stop = [&](uint64_t walked) { return poll.stop(phase, done_before + walked, total); };
    return walk_range<Idx, Tracks>(v, 0, v.m, string_count, last.p, items, min_depth, stack,
                                   poll_interval(), stop, visit);
}

// Cuts the array into up to `pieces` ranges that walk_range can walk each
// alone: a wanted interval never holds an entry whose LCP is below
// min_depth, so the ranges start at such entries, the first after each of
// the even cuts of the array.  An array with few such entries gives fewer
// ranges (one when it has none).  cuts gets the ranges' first entries and
// then m.
template <typename Idx>
void cut_ranges(const View<Idx> &v, uint64_t min_depth, uint64_t pieces,
                sfa::Vector<uint64_t> *cuts) {
    if (min_depth == 0) min_depth = 1;
    cuts->clear();
    cuts->push_back(0);
    uint64_t at = 0;
    for (uint64_t i = 1; i < pieces && at < v.m; ++i) {
        const uint64_t even = v.m / pieces * i + std::min(i, v.m % pieces);
        if (at < even) at = even;
        if (at <= cuts->back()) at = cuts->back() + 1;
        while (at < v.m && v.at_least(at, min_depth)) ++at;
        if (at < v.m) cuts->push_back(at);
    }
    cuts->push_back(v.m);
}

// How many open intervals a worker's stack holds at most; a range that
// nests deeper is walked again on the calling thread.
constexpr uint64_t kWorkerStack = 512;

// Walks the ranges cuts[r] .. cuts[r + 1] of the array on `threads` threads
// (1 to kMaxThreads, at most one a range), the calling one among them, each
// range on one thread.  Workers
// must not allocate, so the caller hands each thread its blocks: the stack
// (`stack_size` open intervals) and with kTrackStrings a slot per string
// (walk_ranges allocates them) and whatever the sink keeps (the sink's
// own).  The sink is told, for thread t = 0 .. threads - 1:
//   sink.begin(t, r)       range r starts on thread t;
//   sink.visit(t, r, x)    interval x of range r closes (SFA_SA_OK to go
//                          on, SFA_SA_DECLINED when the thread's block is
//                          full, anything else to stop the walk with it);
//   sink.end(t, r)         range r is done;
//   sink.drop(t, r)        range r is given up: what it kept is dropped.
// A range whose stack or sink block runs out is given up and walked again
// on the calling thread once the others are done, as thread `threads`,
// whose stack grows and whose sink may allocate.  Each range's intervals
// reach the sink in that range's order, so a sink that keeps each range's
// apart joins them in range order into what one walk of the whole array
// gives.  The calling thread polls `phase` (done counted from done_before
// out of `total`) as it walks and while it waits, and the others stop at
// their next poll once it asks to stop.  SFA_SA_OK, SFA_SA_NOMEM,
// SFA_SA_INTERRUPTED or the first other status the sink returned.
template <typename Idx, unsigned Tracks, typename Sink>
int walk_ranges(const View<Idx> &v, uint64_t string_count, const LeftItems *items,
                uint64_t min_depth, const uint64_t *cuts, uint64_t ranges, int threads,
                uint64_t stack_size, const Poller &poll, int phase, uint64_t done_before,
                uint64_t total, Sink &sink) {
    using walk_detail::Open;
    using walk_detail::Stack;
    static_assert((Tracks & kTrackChildren) == 0, "a worker cannot keep the boundaries");
    constexpr bool kStrings = (Tracks & kTrackStrings) != 0;
    // Each thread's slots on cache lines of their own: with one string
    // every entry writes its slot.
    constexpr uint64_t kLine = 64 / sizeof(Idx);
    const uint64_t slots = kStrings ? (string_count + kLine - 1) / kLine * kLine : 0;
    Scratch<Idx> last;
    Scratch<Open<Idx>> stacks;
    Scratch<uint8_t> given_up;
    if (!last.allocate(slots * static_cast<uint64_t>(threads)) ||
        !stacks.allocate(stack_size * static_cast<uint64_t>(threads)) || !given_up.allocate(ranges))
        return SFA_SA_NOMEM;
    if (kStrings) std::fill(last.p, last.p + slots * static_cast<uint64_t>(threads), Idx{-1});

    const uint64_t every = poll_interval();
    std::atomic<uint64_t> next{0};
    std::atomic<uint64_t> done{0};
    std::atomic<bool> stop_flag{false};
    std::atomic<int> failure{SFA_SA_OK};
    bool interrupted = false;  // the caller's poll asked to stop
    auto fail = [&](int status) {
        int expected = SFA_SA_OK;
        failure.compare_exchange_strong(expected, status);
        stop_flag.store(true, std::memory_order_relaxed);
    };
    auto ask = [&]() {
        if (!interrupted &&
            poll.stop(phase, done_before + done.load(std::memory_order_relaxed), total)) {
            interrupted = true;
            stop_flag.store(true, std::memory_order_relaxed);
        }
        return interrupted;
    };
    // One range on thread t; false when the walk is to stop.
    auto one_range = [&](int t, uint64_t r, Stack<Idx> &stack, Idx *own_last, bool caller) {
        uint64_t reported = 0;
        auto stop = [&](uint64_t walked) {
            done.fetch_add(walked - reported, std::memory_order_relaxed);
            reported = walked;
            if (caller) ask();
            return stop_flag.load(std::memory_order_relaxed);
        };
        auto visit = [&](const Interval<Idx> &x) { return sink.visit(t, r, x); };
        sink.begin(t, r);
        const int status = walk_range<Idx, Tracks>(v, cuts[r], cuts[r + 1], string_count, own_last,
                                                   items, min_depth, stack, every, stop, visit);
        if (status == SFA_SA_DECLINED && t < threads) {
            sink.drop(t, r);
            given_up.p[r] = 1;
            return true;
        }
        if (status == SFA_SA_INTERRUPTED) return false;
        if (status != SFA_SA_OK) {
            fail(status);
            return false;
        }
        sink.end(t, r);
        done.fetch_add(cuts[r + 1] - cuts[r] - reported, std::memory_order_relaxed);
        return !(caller && ask());
    };
    auto work = [&](int t) {
        Stack<Idx> stack(stacks.p + stack_size * static_cast<uint64_t>(t), stack_size);
        Idx *own_last = kStrings ? last.p + slots * static_cast<uint64_t>(t) : nullptr;
        while (!stop_flag.load(std::memory_order_relaxed)) {
            const uint64_t r = next.fetch_add(1, std::memory_order_relaxed);
            if (r >= ranges || !one_range(t, r, stack, own_last, t == 0)) break;
        }
    };

    std::mutex mutex;
    std::condition_variable finished_cv;
    int finished = 0;
    auto worker = [&](int t) {
        work(t);
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
        finished_cv.notify_one();
    };
    std::thread pool[kMaxThreads];
    int started = 0;
    for (int t = 1; t < threads; ++t) {
        try {
            pool[t] = std::thread(worker, t);
            ++started;
        } catch (...) {
            break;  // the ranges go to the threads there are
        }
    }
    work(0);
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (finished < started) {
            finished_cv.wait_for(lock, std::chrono::milliseconds(20));
            if (finished == started) break;
            lock.unlock();
            ask();
            lock.lock();
        }
    }
    for (int t = 1; t <= started; ++t) pool[t].join();
    if (failure.load() != SFA_SA_OK) return failure.load();
    if (interrupted) return SFA_SA_INTERRUPTED;

    // The ranges given up, on this thread with room to grow.
    Stack<Idx> stack;
    for (uint64_t r = 0; r < ranges; ++r) {
        if (given_up.p[r] == 0) continue;
        if (!one_range(threads, r, stack, last.p, true)) break;
    }
    if (failure.load() != SFA_SA_OK) return failure.load();
    if (interrupted) return SFA_SA_INTERRUPTED;
    return SFA_SA_OK;
}

}  // namespace sfa_sa

#endif
