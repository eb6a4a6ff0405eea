/*
 * The longest repeated and shared substring searches over the index.
 *
 * A search finds L, then cuts the array into the maximal blocks whose
 * adjacent LCPs are at least T: each block is one distinct substring of T
 * items, and it qualifies when it has two suffixes (repeated), k strings
 * (shared), or for k = 1 a lone suffix with T items left in its string.
 * L is the greatest LCP (repeated, kept by the build), the best window of
 * suffixes of at least k strings with a monotone deque of its LCP minimum
 * (shared, k >= 2; a run of long LCPs whose minima would pass a cap is
 * settled by bisection on L instead), or the longest string (shared,
 * k = 1).  A block's first
 * occurrence is its smallest text position, since text positions follow
 * string order; marking those in a bit vector over the text puts the
 * answers in that order without a sort.
 *
 * LCP values come from the one-byte SA-order copy; only saturated entries,
 * and only when the question passes the saturation point, read the PLCP
 * bits, with prefetching ahead of the scan.  Chunks whose greatest LCP is
 * below T hold no block of two and are skipped whole.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "sfa_alloc.hpp"
#include "sa_internal.hpp"

namespace sfa_sa {

namespace {

enum SearchPhase { kPhaseLength = 0, kPhaseAnswers = 1, kPhaseLocate = 2 };

constexpr uint64_t kAhead = 16;

// The exact pass keeps at most this many window minima (4 bytes each with
// 32-bit positions).  Its minima have strictly increasing LCPs, so a run of
// saturated entries could otherwise hold as many as its longest string has
// items, which the memory estimate would have to count in full for every
// shared search of long strings; a run that would pass the cap is settled
// by best_by_levels instead, in constant memory.
constexpr uint64_t kDefaultWindowCap = uint64_t{1} << 16;
uint64_t window_cap = kDefaultWindowCap;

// best_window's answer when its minima would pass the cap.
constexpr int kWindowFull = -1;

// Shared mode over the entries [lo, hi], without a queue: the greatest L
// above *best such that a stretch of entries whose LCPs (after its first)
// are all at least L holds suffixes of k strings, found by bisection on L,
// one pass over the stretch per step.  Raises *best to it.  counts is all
// zero on entry and on return.
template <typename Idx>
int best_by_levels(const View<Idx> &v, uint64_t lo, uint64_t hi, uint64_t k, Idx *counts,
                   const Idx *owner, const Poller &poll, uint64_t *done, uint64_t *best) {
    auto string_of_entry = [&](uint64_t j) {
        return owner != nullptr ? owner[v.position(j)]
                                : static_cast<Idx>(v.string_of(v.position(j)));
    };
    const uint64_t interval = poll_interval();
    uint64_t until_poll = interval - *done % interval;
    auto step = [&]() {
        ++*done;
        if (--until_poll != 0) return false;
        until_poll = interval;
        return poll.stop(kPhaseLength, *done, v.m);
    };
    uint64_t top = 0;
    for (uint64_t j = lo + 1; j <= hi; ++j) {
        top = std::max(top, v.lcp(j));
        if (step()) return SFA_SA_INTERRUPTED;
    }
    // Whether some stretch at depth at least t has k strings.
    auto reaches = [&](uint64_t t, bool *stopped) {
        bool found = false;
        uint64_t first = lo, distinct = 0;
        for (uint64_t j = lo; j <= hi + 1; ++j) {
            if (j <= hi && j > first && v.lcp(j) >= t) {
                distinct += counts[string_of_entry(j)]++ == 0;
            } else {
                for (uint64_t i = first; i < j; ++i) counts[string_of_entry(i)] = 0;
                if (distinct >= k) found = true;
                if (j > hi || found) break;
                first = j;
                distinct = counts[string_of_entry(j)]++ == 0;
            }
            if (step()) {
                for (uint64_t i = first; i <= j && i <= hi; ++i) counts[string_of_entry(i)] = 0;
                *stopped = true;
                return false;
            }
        }
        return found;
    };
    uint64_t low = *best + 1, high = top;
    while (low <= high) {
        const uint64_t mid = low + (high - low) / 2;
        bool stopped = false;
        const bool yes = reaches(mid, &stopped);
        if (stopped) return SFA_SA_INTERRUPTED;
        if (yes) {
            *best = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return SFA_SA_OK;
}

// Shared mode, k >= 2: the greatest LCP minimum over windows of the array
// holding suffixes of at least k strings, over the entries [lo, hi] (the
// minimum is over lcp(lo + 1..right)).  Each window is the shortest ending
// at `right`; a longer one's minimum is never greater.  With Exact false the
// LCPs are read capped at kLcpSaturated, from the byte copy alone.  counts
// is all zero on entry and on return.  `owner`, when not null, gives the
// string of every text position of a small array, in place of the rank
// lookups and the prefetching ahead, which a text held in cache does not need.
template <typename Idx, bool Exact, typename Queue>
int best_window(const View<Idx> &v, uint64_t lo, uint64_t hi, uint64_t k, Idx *counts,
                Queue &minima, const Idx *owner, const Poller &poll, uint64_t *done,
                uint64_t *best, uint64_t cap = UINT64_MAX) {
    auto value = [&v](uint64_t j) -> uint64_t { return Exact ? v.lcp(j) : v.lcp8[j]; };
    // The strings of the entries are looked up ahead into a ring, in two
    // stages (the rank block, then the string's count), so that neither
    // random access stalls the window.
    constexpr uint64_t kRing = 1024, kNear = 64, kFar = 160;
    const bool ahead = owner == nullptr;
    Idx ring[kRing];
    auto string_at = [&v](uint64_t j) { return static_cast<Idx>(v.string_of(v.position(j))); };
    if (ahead)
        for (uint64_t j = lo; j <= std::min(hi, lo + kNear); ++j) ring[j % kRing] = string_at(j);
    auto string_of_entry = [&](uint64_t j) {
        return ahead ? string_at(j) : owner[v.position(j)];
    };
    // A countdown to the next poll (at each multiple of the interval of
    // *done): a division per entry was a tenth of the scan.
    const uint64_t interval = poll_interval();
    uint64_t until_poll = interval - *done % interval;
    minima.clear();
    uint64_t left = lo;
    uint64_t distinct = 0;
    for (uint64_t right = lo; right <= hi; ++right) {
        Idx string;
        if (ahead) {
            if (right + kFar <= hi) v.prefetch_string(right + kFar);
            if (right + kNear <= hi) {
                const Idx later = string_at(right + kNear);
                ring[(right + kNear) % kRing] = later;
                prefetch(counts + later);
            }
            if (Exact) v.prefetch_lcp(right + kAhead);
            string = ring[right % kRing];
        } else {
            string = owner[v.position(right)];
        }
        distinct += counts[string]++ == 0;
        if (right > lo) {
            const uint64_t x = value(right);
            while (!minima.empty() && value(static_cast<uint64_t>(minima.back())) >= x)
                minima.pop_back();
            if (minima.size() >= cap) {
                for (uint64_t j = left; j <= right; ++j) counts[string_of_entry(j)] = 0;
                return kWindowFull;
            }
            minima.push_back(static_cast<Idx>(right));
        }
        while (distinct >= k) {
            const Idx s = !ahead ? owner[v.position(left)]
                          : right - left + kNear < kRing ? ring[left % kRing] : string_at(left);
            Idx &c = counts[s];
            if (c == 1 && distinct == k) break;
            if (--c == 0) --distinct;
            ++left;
            while (!minima.empty() && static_cast<uint64_t>(minima.front()) <= left)
                minima.pop_front();
        }
        if (distinct >= k && !minima.empty())
            *best = std::max(*best, value(static_cast<uint64_t>(minima.front())));
        ++*done;
        if (--until_poll == 0) {
            until_poll = interval;
            if (poll.stop(kPhaseLength, *done, v.m)) return SFA_SA_INTERRUPTED;
        }
    }
    for (uint64_t j = left; j <= hi; ++j) counts[string_of_entry(j)] = 0;
    return SFA_SA_OK;
}

// The window's minima of a small array, in an array: every entry is
// pushed once between clears, so the front only moves forward and there is
// no wrap.  A deque's bookkeeping was a fair part of a small search.
template <typename Idx>
struct ArrayQueue {
    Idx *items;
    uint64_t head = 0, tail = 0;
    bool empty() const { return head == tail; }
    Idx front() const { return items[head]; }
    Idx back() const { return items[tail - 1]; }
    void pop_front() { ++head; }
    void pop_back() { --tail; }
    void push_back(Idx x) { items[tail++] = x; }
    void clear() { head = tail = 0; }
    uint64_t size() const { return tail - head; }
};

constexpr uint64_t kSmallWindow = 4096;

// The capped pass settles L when it is below the saturation point.  Else
// only windows inside runs of saturated entries can do better, and those
// runs are passed again with exact values.
template <typename Idx, typename Queue>
int longest_shared(const View<Idx> &v, uint64_t k, const Poller &poll, Idx *counts,
                   Queue &minima, const Idx *owner, uint64_t *out) {
    uint64_t done = 0;
    uint64_t best = 0;
    int status = best_window<Idx, false>(v, 0, v.m - 1, k, counts, minima, owner, poll, &done,
                                         &best);
    if (status != SFA_SA_OK || best < kLcpSaturated) {
        *out = best;
        return status;
    }
    for (uint64_t j = 1; j < v.m;) {
        if (v.lcp8[j] != kLcpSaturated) {
            ++j;
            continue;
        }
        uint64_t end = j;
        while (end + 1 < v.m && v.lcp8[end + 1] == kLcpSaturated) ++end;
        status = best_window<Idx, true>(v, j - 1, end, k, counts, minima, owner, poll, &done, &best,
                                        window_cap);
        if (status == kWindowFull)
            status = best_by_levels(v, j - 1, end, k, counts, owner, poll, &done, &best);
        if (status != SFA_SA_OK) return status;
        j = end + 1;
    }
    *out = best;
    return SFA_SA_OK;
}

template <typename Idx>
int longest_shared(const View<Idx> &v, uint64_t strings, uint64_t k, const Poller &poll,
                   uint64_t *out) {
    Scratch<Idx> counts;
    if (!counts.allocate(strings)) return SFA_SA_NOMEM;
    // The minima: entries in (left, right] with increasing LCP.  A small
    // text (separators included) keeps them, and the string of each of its
    // positions, in arrays.
    if (v.starts[strings] <= kSmallWindow) {
        Idx items[kSmallWindow];
        Idx owner[kSmallWindow];
        for (uint64_t s = 0; s < strings; ++s)
            std::fill(owner + v.starts[s], owner + v.starts[s + 1], static_cast<Idx>(s));
        ArrayQueue<Idx> minima{items};
        return longest_shared(v, k, poll, counts.p, minima, owner, out);
    }
    sfa::Deque<Idx> minima;
    return longest_shared(v, k, poll, counts.p, minima, static_cast<const Idx *>(nullptr), out);
}

struct Found {
    uint64_t first;  // smallest text position of the block
    uint64_t begin;  // first array index of the block
    uint64_t size;   // suffixes in the block
};

struct Rules {
    int mode;
    uint64_t k;
    uint64_t t;
    bool locate;
};

// The qualifying blocks: their first occurrences marked in `marks`, and for
// locate their extents in `found` (array order).
template <typename Idx>
int scan_blocks(const View<Idx> &v, uint64_t strings, const Rules &rules, const Poller &poll,
                RankBlock *marks, uint64_t *answers, uint64_t *occurrences,
                sfa::Vector<Found> *found) {
    const bool by_strings = rules.mode == SFA_SA_SHARED && rules.k >= 2;
    Scratch<Idx> stamps;  // per string: the last block (numbered from 1) it was seen in
    if (by_strings && !stamps.allocate(strings)) return SFA_SA_NOMEM;
    const uint64_t t = rules.t;
    const uint64_t interval = poll_interval();
    uint64_t block = 0;
    uint64_t begin = 0, size = 0, first = 0, distinct = 0;
    uint64_t answer_count = 0, occurrence_count = 0;

    auto see = [&](uint64_t p) {
        const uint64_t s = v.string_of(p);
        if (static_cast<uint64_t>(stamps.p[s]) != block) {
            stamps.p[s] = static_cast<Idx>(block);
            ++distinct;
        }
    };
    auto close = [&]() {
        bool qualifies;
        if (rules.mode == SFA_SA_REPEATED) {
            qualifies = size >= 2;
        } else if (rules.k >= 2) {
            qualifies = distinct >= rules.k;
        } else if (size >= 2) {
            qualifies = true;
        } else {
            const uint64_t s = v.string_of(first);
            qualifies = v.starts[s + 1] - 1 - first >= t;
        }
        if (!qualifies) return;
        marks[first >> 6].bits |= uint64_t{1} << (first & 63);
        ++answer_count;
        occurrence_count += size;
        if (rules.locate) found->push_back(Found{first, begin, size});
    };

    // Lone suffixes never qualify but for k = 1, so a chunk whose LCPs all
    // stay below t is a row of non-answers: skipped whole.
    const bool skip = rules.mode == SFA_SA_REPEATED || rules.k >= 2;
    uint64_t next_poll = interval;
    for (uint64_t j = 0; j < v.m; ++j) {
        if (skip && j % kChunk == 0 && v.chunk_below(j, t)) {
            const uint64_t last = std::min(v.m, j + kChunk) - 1;
            if (j > 0) close();
            ++block;
            begin = last;
            size = 1;
            first = v.position(last);
            distinct = 0;
            j = last;
        } else {
            if (t > kLcpSaturated && j + kAhead < v.m) v.prefetch_lcp(j + kAhead);
            if (rules.mode == SFA_SA_SHARED && j + kAhead < v.m) v.prefetch_string(j + kAhead);
            const uint64_t p = v.position(j);
            if (j == 0 || !v.at_least(j, t)) {
                if (j > 0) close();
                ++block;
                begin = j;
                size = 1;
                first = p;
                distinct = 0;
            } else {
                // Strings are looked up only for blocks of two or more, which
                // are few next to the lone suffixes.
                if (by_strings && size == 1) see(v.position(begin));
                ++size;
                first = std::min(first, p);
                if (by_strings) see(p);
            }
        }
        if (j + 1 >= next_poll) {
            if (poll.stop(kPhaseAnswers, j + 1, v.m)) return SFA_SA_INTERRUPTED;
            next_poll = j + 1 + interval;
        }
    }
    if (v.m > 0) close();
    *answers = answer_count;
    *occurrences = occurrence_count;
    return SFA_SA_OK;
}

template <typename Idx>
int longest(const Index &ix, const SaQuery &q, const SaOptions *options, SaResult *result) {
    const View<Idx> v(ix);
    const Poller poll(options);
    if (poll.stop(kPhaseLength, 0, v.m)) return SFA_SA_INTERRUPTED;

    uint64_t l = 0;
    if (q.mode == SFA_SA_REPEATED) {
        l = ix.max_lcp;
    } else if (q.min_strings > ix.string_count) {
        l = 0;
    } else if (q.min_strings == 1) {
        l = ix.longest_string;
    } else {
        const int status = longest_shared(v, ix.string_count, q.min_strings, poll, &l);
        if (status != SFA_SA_OK) return status;
    }
    const uint64_t t = q.max_length > 0 ? std::min(l, q.max_length) : l;
    if (t == 0 || t < q.min_length) {
        if (poll.stop(kPhaseAnswers, v.m, v.m)) return SFA_SA_INTERRUPTED;
        sfa_sa_result_free(result);
        return SFA_SA_OK;
    }

    if (poll.stop(kPhaseAnswers, 0, v.m)) return SFA_SA_INTERRUPTED;
    const uint64_t blocks = ix.text_length / 64 + 1;
    Scratch<RankBlock> marks;
    if (!marks.allocate(blocks)) return SFA_SA_NOMEM;
    sfa::Vector<Found> found;
    const Rules rules{q.mode, q.min_strings, t, q.locate != 0};
    uint64_t answer_count = 0, occurrence_count = 0;
    int status = scan_blocks(v, ix.string_count, rules, poll, marks.p, &answer_count,
                             &occurrence_count, &found);
    if (status != SFA_SA_OK) return status;

    Scratch<SaPosition> answers;
    if (!answers.allocate(answer_count)) return SFA_SA_NOMEM;
    uint64_t a = 0, before = 0;
    for (uint64_t b = 0; b < blocks; ++b) {
        marks.p[b].before = before;
        uint64_t bits = marks.p[b].bits;
        before += popcount64(bits);
        while (bits != 0) {
            const uint64_t p = b * 64 + static_cast<uint64_t>(__builtin_ctzll(bits));
            bits &= bits - 1;
            const uint64_t s = v.string_of(p);
            answers.p[a].string = s;
            answers.p[a].start = p - ix.string_starts[s];
            ++a;
        }
    }

    Scratch<SaOccurrence> occurrences;
    if (q.locate) {
        if (poll.stop(kPhaseLocate, 0, occurrence_count)) return SFA_SA_INTERRUPTED;
        // Each answer's occurrences go at the offset its rank among the
        // first occurrences gives.
        Scratch<uint64_t> offsets;
        if (!offsets.allocate(answer_count + 1)) return SFA_SA_NOMEM;
        if (!occurrences.allocate(occurrence_count)) return SFA_SA_NOMEM;
        for (const Found &f : found) offsets.p[rank_before(marks.p, f.first) + 1] = f.size;
        for (uint64_t i = 0; i < answer_count; ++i) offsets.p[i + 1] += offsets.p[i];
        const uint64_t interval = poll_interval();
        uint64_t done = 0, next = interval;
        for (const Found &f : found) {
            const uint64_t id = rank_before(marks.p, f.first);
            put_occurrences(v, f.begin, f.size, id, occurrences.p + offsets.p[id]);
            done += f.size;
            if (done >= next) {
                if (poll.stop(kPhaseLocate, done, occurrence_count)) return SFA_SA_INTERRUPTED;
                next = done + interval;
            }
        }
    }
    if (poll.stop(q.locate ? kPhaseLocate : kPhaseAnswers, 1, 1)) return SFA_SA_INTERRUPTED;

    sfa_sa_result_free(result);
    result->length = t;
    result->answer_count = static_cast<size_t>(answer_count);
    result->answers = answers.release();
    if (q.locate) {
        result->occurrence_count = static_cast<size_t>(occurrence_count);
        result->occurrences = occurrences.release();
    }
    return SFA_SA_OK;
}

}  // namespace

}  // namespace sfa_sa

namespace sfa_sa {
uint64_t shared_window_cap() { return window_cap; }
}  // namespace sfa_sa

extern "C" void sfa_sa_set_window_cap(uint64_t entries) {
    sfa_sa::window_cap = entries == 0 ? sfa_sa::kDefaultWindowCap : entries;
}

extern "C" int sfa_sa_longest(const SuffixArray *index, const SaQuery *query,
                              const SaOptions *options, SaResult *result) {
    if (index == nullptr || query == nullptr || result == nullptr) return SFA_SA_INVALID;
    if (query->mode != SFA_SA_REPEATED && query->mode != SFA_SA_SHARED) return SFA_SA_INVALID;
    if (query->mode == SFA_SA_SHARED && query->min_strings == 0) return SFA_SA_INVALID;
    const sfa_sa::Index &ix = index->index;
    if (ix.item_count == 0) {
        // Nothing indexed: no substring qualifies.
        sfa_sa::Poller poll(options);
        if (poll.stop(0, 0, 0)) return SFA_SA_INTERRUPTED;
        sfa_sa_result_free(result);
        return SFA_SA_OK;
    }
    try {
        return ix.wide ? sfa_sa::longest<int64_t>(ix, *query, options, result)
                       : sfa_sa::longest<int32_t>(ix, *query, options, result);
    } catch (const std::bad_alloc &) {
        return SFA_SA_NOMEM;
    }
}

extern "C" void sfa_sa_result_free(SaResult *result) {
    if (result == nullptr) return;
    sfa_mem_free(result->answers);
    sfa_mem_free(result->occurrences);
    std::memset(result, 0, sizeof *result);
}
