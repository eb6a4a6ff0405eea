/*
 * The longest repeated and shared substring searches over the index.
 *
 * A search is two linear scans of the suffix array.  The first finds L:
 * the greatest LCP (repeated), the best window of at least k strings'
 * suffixes with a monotone deque of its LCP minimum (shared, k >= 2), or
 * the longest string (shared, k = 1).  The second cuts the array into the
 * maximal blocks whose adjacent LCPs are at least T: each block is one
 * distinct substring of T items, and it qualifies when it has two suffixes
 * (repeated), k strings (shared), or for k = 1 a lone suffix with T items
 * left in its string.  A block's first occurrence is its smallest text
 * position, since text positions follow string order; marking those in a
 * bit vector over the text puts the answers in that order without a sort.
 *
 * LCP values come from the one-byte SA-order copy; only saturated entries,
 * and only when T passes the saturation point, read the PLCP array, with
 * prefetching ahead of the scan.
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

// A block from sfa_mem_alloc, released on scope exit.
template <typename T>
struct Scratch {
    T *p = nullptr;
    bool allocate(uint64_t count) {
        if (count > SIZE_MAX / sizeof(T)) return false;
        p = static_cast<T *>(sfa_mem_alloc(static_cast<size_t>(count * sizeof(T))));
        return p != nullptr;
    }
    T *release() {
        T *out = p;
        p = nullptr;
        return out;
    }
    ~Scratch() { sfa_mem_free(p); }
};

template <typename Idx>
struct View {
    const Idx *sa;
    const Idx *plcp;
    const uint8_t *lcp8;
    const RankBlock *separators;
    const uint64_t *starts;
    uint64_t m;

    explicit View(const Index &ix)
        : sa(static_cast<const Idx *>(ix.sa)),
          plcp(static_cast<const Idx *>(ix.plcp)),
          lcp8(ix.lcp8),
          separators(ix.separators),
          starts(ix.string_starts),
          m(ix.item_count) {}

    uint64_t lcp(uint64_t j) const {
        const uint8_t v = lcp8[j];
        return v < kLcpSaturated ? v : static_cast<uint64_t>(plcp[sa[j]]);
    }
    // lcp(j) >= t, touching the PLCP array only when the byte cannot tell.
    bool at_least(uint64_t j, uint64_t t) const {
        if (t <= kLcpSaturated) return lcp8[j] >= t;
        return lcp8[j] == kLcpSaturated && static_cast<uint64_t>(plcp[sa[j]]) >= t;
    }
    void prefetch_lcp(uint64_t j) const {
        if (j < m && lcp8[j] == kLcpSaturated) prefetch(plcp + sa[j]);
    }
    void prefetch_string(uint64_t j) const {
        if (j < m) prefetch(separators + (static_cast<uint64_t>(sa[j]) >> 6));
    }
    uint64_t position(uint64_t j) const { return static_cast<uint64_t>(sa[j]); }
    uint64_t string_of(uint64_t p) const { return rank_before(separators, p); }
};

// Repeated mode: the greatest LCP, over threads.
template <typename Idx>
struct MaxLcp {
    const View<Idx> *v;
    uint64_t best[kMaxThreads];
    void operator()(int range, uint64_t begin, uint64_t end) {
        uint64_t b = best[range];
        uint8_t small = 0;
        for (uint64_t j = begin; j < end; ++j) {
            const uint8_t x = v->lcp8[j];
            if (x < kLcpSaturated) {
                small = std::max(small, x);
                continue;
            }
            if (j + kAhead < end) v->prefetch_lcp(j + kAhead);
            b = std::max(b, static_cast<uint64_t>(v->plcp[v->sa[j]]));
        }
        best[range] = std::max<uint64_t>(b, small);
    }
};

// Shared mode, k >= 2: the greatest LCP minimum over windows of the array
// holding suffixes of at least k strings.  Each window is the shortest
// ending at `right`; a shorter window's minimum is never smaller.
template <typename Idx>
int longest_shared(const View<Idx> &v, uint64_t strings, uint64_t k, const Poller &poll,
                   uint64_t *out) {
    Scratch<Idx> counts;
    if (!counts.allocate(strings)) return SFA_SA_NOMEM;
    sfa::Deque<Idx> minima;  // positions in (left, right] with increasing LCP
    const uint64_t interval = poll_interval();
    uint64_t left = 0;
    uint64_t distinct = 0;
    uint64_t best = 0;
    for (uint64_t right = 0; right < v.m; ++right) {
        v.prefetch_string(right + kAhead);
        v.prefetch_lcp(right + kAhead);
        if (counts.p[v.string_of(v.position(right))]++ == 0) ++distinct;
        if (right > 0) {
            const uint64_t x = v.lcp(right);
            while (!minima.empty() && v.lcp(static_cast<uint64_t>(minima.back())) >= x)
                minima.pop_back();
            minima.push_back(static_cast<Idx>(right));
        }
        while (distinct >= k) {
            Idx &c = counts.p[v.string_of(v.position(left))];
            if (c == 1 && distinct == k) break;
            if (--c == 0) --distinct;
            ++left;
            while (!minima.empty() && static_cast<uint64_t>(minima.front()) <= left)
                minima.pop_front();
        }
        if (distinct >= k && !minima.empty())
            best = std::max(best, v.lcp(static_cast<uint64_t>(minima.front())));
        if ((right + 1) % interval == 0 && poll.stop(kPhaseLength, right + 1, v.m))
            return SFA_SA_INTERRUPTED;
    }
    *out = best;
    return SFA_SA_OK;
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

    for (uint64_t j = 0; j < v.m; ++j) {
        if (t > kLcpSaturated) v.prefetch_lcp(j + kAhead);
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
        if ((j + 1) % interval == 0 && poll.stop(kPhaseAnswers, j + 1, v.m))
            return SFA_SA_INTERRUPTED;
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
    const int threads = thread_count(options);
    if (poll.stop(kPhaseLength, 0, v.m)) return SFA_SA_INTERRUPTED;

    uint64_t l = 0;
    if (q.mode == SFA_SA_REPEATED) {
        MaxLcp<Idx> pass;
        pass.v = &v;
        for (uint64_t &b : pass.best) b = 0;
        if (!for_ranges(v.m, threads, poll, kPhaseLength, pass)) return SFA_SA_INTERRUPTED;
        for (uint64_t b : pass.best) l = std::max(l, b);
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
        before += static_cast<uint64_t>(__builtin_popcountll(bits));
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
            SaOccurrence *out = occurrences.p + offsets.p[id];
            for (uint64_t i = 0; i < f.size; ++i) out[i].start = v.position(f.begin + i);
            std::sort(out, out + f.size, [](const SaOccurrence &x, const SaOccurrence &y) {
                return x.start < y.start;
            });
            for (uint64_t i = 0; i < f.size; ++i) {
                const uint64_t p = out[i].start;
                const uint64_t s = v.string_of(p);
                out[i].answer = id;
                out[i].string = s;
                out[i].start = p - ix.string_starts[s];
            }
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
