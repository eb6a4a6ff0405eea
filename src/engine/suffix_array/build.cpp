/*
 * Building the index: ranking the items, joining the strings, sorting the
 * suffixes with libdivsufsort (or, large and on enough threads, with the
 * threaded sort of sort.cpp), then the LCP phases of lcp.cpp.
 *
 * Items are ranked into 1..sigma in their own order, so the separator (0)
 * orders before every item.  Ranks that fit in a byte with the separator
 * are sorted as bytes; wider ranks as big-endian fixed-width groups of 2, 3
 * or 4 bytes, of which only the suffixes starting a group are kept (byte
 * order over aligned groups is rank order).  Positions reaching the wide
 * threshold take the 64-bit sorter, divsufsort64.
 *
 * Memory, one-byte ranks and 32-bit positions, per item: text 1 + SA 4
 * while sorting (5).  Bytes, ids and ASCII UTF-8 are then compared where
 * the caller holds them and the text goes; the LCP phases add the
 * separator ranks 0.25, a PLCP sample per 16 positions 0.25, the one-byte
 * SA-order LCP copy 1 and the PLCP bits 0.25 (about 5.8), and the samples
 * make way for the select directory (the index: about 5.55).  UTF-8 beyond
 * ASCII keeps the text 1 to the end of the LCP phases.  The threaded sort
 * holds ranks 4 beside the array while it runs, so it serves texts below
 * 2^28 items only.
 *
 * The only mutable globals of the engine's suffix array are the tuning
 * values below: the wide threshold and the test hooks of sa_internal.hpp.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <divsufsort.h>
#include <divsufsort64.h>

#include "sa_internal.hpp"
#include "sfa_alloc.hpp"

namespace sfa_sa {

namespace {

constexpr uint64_t kDefaultWideThreshold = (uint64_t{1} << 31) - 1;
constexpr uint64_t kDefaultPollInterval = uint64_t{1} << 22;
constexpr uint64_t kDefaultParallelMin = uint64_t{1} << 20;
// Joined texts from this many items sort over the threads (sort.cpp) when
// the build has 4 threads or more; divsufsort sorts the rest
// (bench/sort_bench.cpp, bench/sort_results.md: DNA and prose of 4 to 256
// MB on 1, 4, 7 and 8 threads; on 4 the threaded sort took about 0.5-0.8
// of divsufsort's time from 4 MB on, on one about 3 times it).
constexpr uint64_t kDefaultSortThreshold = uint64_t{1} << 22;
constexpr uint32_t kCodePoints = 0x110000;

uint64_t wide_threshold = kDefaultWideThreshold;
uint64_t poll_every = kDefaultPollInterval;
uint64_t parallel_from = kDefaultParallelMin;
uint64_t sort_threaded_from = kDefaultSortThreshold;

// Positions from which the 64-bit sorter is needed; never above what the
// 32-bit one can address.
uint64_t effective_wide_threshold() {
    return std::min(wide_threshold, kDefaultWideThreshold);
}

int width_for(uint64_t sigma) {
    if (sigma + 1 <= 0x100) return 1;
    if (sigma + 1 <= 0x10000) return 2;
    if (sigma + 1 <= 0x1000000) return 3;
    return 4;
}

// Calls visit(string, value) for every item of the source in text order,
// polling every poll_interval() units (bytes, or ids) of the source.
// Returns SFA_SA_OK, SFA_SA_INVALID (malformed UTF-8) or SFA_SA_INTERRUPTED.
template <typename Visit>
int visit_items(const SaSource *source, Visit &visit, const Poller &poll, int phase,
                uint64_t total, uint64_t interval = poll_interval()) {
    uint64_t done = 0;
    uint64_t next = interval;
    for (size_t s = 0; s < source->string_count; ++s) {
        const size_t length = source->lengths[s];
        const uint8_t *bytes = static_cast<const uint8_t *>(source->data[s]);
        size_t i = 0;
        while (i < length) {
            const size_t stop = static_cast<size_t>(std::min<uint64_t>(length, i + (next - done)));
            const size_t from = i;
            if (source->kind == SFA_SA_BYTES) {
                for (; i < stop; ++i) visit(s, uint32_t{bytes[i]});
            } else if (source->kind == SFA_SA_IDS) {
                for (; i < stop; ++i) {
                    uint32_t v;
                    std::memcpy(&v, bytes + 4 * i, 4);
                    visit(s, v);
                }
            } else {
                while (i < stop) {
                    uint32_t cp = 0;
                    const size_t k = sfa_utf8_decode(bytes + i, length - i, &cp);
                    if (k == 0) return SFA_SA_INVALID;
                    visit(s, cp);
                    i += k;
                }
            }
            done += i - from;
            if (done >= next) {
                if (poll.stop(phase, done, total)) return SFA_SA_INTERRUPTED;
                next = done + interval;
            }
        }
    }
    return SFA_SA_OK;
}

int check_source(const SaSource *source) {
    if (source == nullptr) return SFA_SA_INVALID;
    if (source->kind != SFA_SA_BYTES && source->kind != SFA_SA_UTF8 && source->kind != SFA_SA_IDS)
        return SFA_SA_INVALID;
    if (source->string_count == 0) return SFA_SA_OK;
    if (source->lengths == nullptr || source->data == nullptr) return SFA_SA_INVALID;
    for (size_t s = 0; s < source->string_count; ++s) {
        if (source->lengths[s] > 0 && source->data[s] == nullptr) return SFA_SA_INVALID;
        if (source->kind == SFA_SA_IDS && source->lengths[s] > SIZE_MAX / 4) return SFA_SA_INVALID;
    }
    return SFA_SA_OK;
}

// Hands the pages of a block beyond its first `keep` bytes back to the
// system, keeping the block (a shrinking realloc can copy, which costs time
// and briefly both blocks).  Elsewhere than Linux it reallocates.
void *shrink_block(void *block, size_t size, size_t keep) {
#if defined(__linux__) && defined(MADV_DONTNEED)
    constexpr uintptr_t kPage = 4096;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + keep + kPage - 1) & ~(kPage - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + size) & ~(kPage - 1);
    if (to > from + 16 * kPage && madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED) == 0)
        sfa_mem_returned(block, to - from);
    return block;
#else
    (void)size;
    void *fit = std::realloc(block, keep);
    return fit != nullptr ? fit : block;
#endif
}

// Sorts v[0..count) by bytes from the lowest, polling as it goes (a
// comparison sort of many ids would be one long stretch without a poll).
// Bytes that all values share are passed over.
int radix_sort(uint32_t *v, uint64_t count, const Poller &poll) {
    uint32_t *scratch = static_cast<uint32_t *>(sfa_mem_alloc(count * 4));
    if (scratch == nullptr) return SFA_SA_NOMEM;
    const uint64_t interval = poll_interval();
    uint32_t *from = v, *to = scratch;
    for (int shift = 0; shift < 32; shift += 8) {
        uint64_t offsets[256] = {};
        for (uint64_t i = 0; i < count; ++i) ++offsets[(from[i] >> shift) & 0xFF];
        if (offsets[(from[0] >> shift) & 0xFF] == count) continue;
        uint64_t sum = 0;
        for (uint64_t &o : offsets) {
            const uint64_t c = o;
            o = sum;
            sum += c;
        }
        for (uint64_t b = 0; b < count; b += interval) {
            const uint64_t e = std::min(count, b + interval);
            for (uint64_t i = b; i < e; ++i) to[offsets[(from[i] >> shift) & 0xFF]++] = from[i];
            if (poll.stop(kPhaseRank, e, count)) {
                sfa_mem_free(scratch);
                return SFA_SA_INTERRUPTED;
            }
        }
        std::swap(from, to);
    }
    if (from != v) std::memcpy(v, from, count * 4);
    sfa_mem_free(scratch);
    return SFA_SA_OK;
}

// Ranks of the items: values in their own order map to 1..sigma.  Code
// points and dense ids mark their presence in a bit vector (a quarter of a
// byte per possible value with its counts), and a value's rank is the
// count of present values below it.
struct Ranks {
    enum Path { kBytes, kTable, kSorted };
    Path path = kBytes;
    uint32_t bytes[256] = {};
    RankBlock *table = nullptr;  // presence of value - base (UTF-8, dense ids)
    uint32_t *low = nullptr;     // ranks of the first kLow values, looked up most
    uint64_t low_count = 0;
    uint64_t base = 0;
    uint32_t *distinct = nullptr;  // sparse ids, sorted, distinct
    uint64_t distinct_count = 0;
    uint32_t *buckets = nullptr;   // sparse ids: first distinct value of each top 16 bits, 65537
    uint64_t sigma = 0;
    uint64_t held = 0;  // bytes of table or distinct

    uint32_t of(uint32_t v) const {
        switch (path) {
        case kBytes: return bytes[v];
        case kTable:
            return v - base < low_count ? low[v - base]
                                        : static_cast<uint32_t>(rank_before(table, v - base)) + 1;
        default:
            return static_cast<uint32_t>(std::lower_bound(distinct + buckets[v >> 16],
                                                          distinct + buckets[(v >> 16) + 1], v) -
                                         distinct) + 1;
        }
    }
    void release() {
        sfa_mem_free(low);
        low = nullptr;
        low_count = 0;
        sfa_mem_free(table);
        sfa_mem_free(distinct);
        sfa_mem_free(buckets);
        buckets = nullptr;
        table = nullptr;
        distinct = nullptr;
        held = 0;
    }
    // Presence marks to ranks, in value order.
    void number(uint32_t *marks, uint64_t count) {
        uint32_t r = 0;
        for (uint64_t v = 0; v < count; ++v)
            if (marks[v] != 0) marks[v] = ++r;
        sigma = r;
    }
    bool allocate_table(uint64_t range) {
        held = (range / 64 + 1) * sizeof(RankBlock);
        table = static_cast<RankBlock *>(sfa_mem_alloc(held));
        return table != nullptr;
    }
    void mark(uint64_t v) { table[v >> 6].bits |= uint64_t{1} << (v & 63); }
    static constexpr uint64_t kLow = 0x10000;
    bool number_table(uint64_t range) {
        // Blocks past the last present value are never looked up.
        uint64_t last = range / 64 + 1;
        while (last > 0 && table[last - 1].bits == 0) --last;
        uint64_t before = 0;
        for (uint64_t b = 0; b < last; ++b) {
            table[b].before = before;
            before += popcount64(table[b].bits);
        }
        sigma = before;
        // ASCII and the other small code points, and the most frequent ids
        // of a vocabulary numbered by frequency, rank by a direct lookup.
        // It stops at the largest value present: filling 64K entries would
        // cost a small search more than everything else it does.
        uint64_t count = std::min<uint64_t>(range, kLow);
        uint64_t top = (count - 1) / 64 + 1;
        while (top > 0 && table[top - 1].bits == 0) --top;
        if (top > 0) count = std::min<uint64_t>(count, (top - 1) * 64 + (64 - clz64(table[top - 1].bits)));
        if (count == 0) count = 1;
        low = static_cast<uint32_t *>(sfa_mem_alloc(count * 4));
        if (low == nullptr) return false;
        low_count = count;
        for (uint64_t v = 0; v < count; ++v)
            low[v] = static_cast<uint32_t>(rank_before(table, v)) + 1;
        held += count * 4;
        return true;
    }
};

// What a source holds, worked out before anything big is allocated.
struct Plan {
    uint64_t total_units = 0;  // bytes or ids of the source
    uint64_t m = 0;            // items
    uint64_t n = 0;            // items + separators
    uint64_t longest = 0;
    int width = 1;
    bool wide = false;
    uint64_t positions = 0;  // n * width: what the sorter sees
    // The LCP phases compare items in the joined text, which then lives
    // until the index is done: UTF-8 beyond ASCII, whose items are not
    // bytes of the strings.
    bool keeps_text = false;
};

// Counts the items (per string into starts[s + 1] when starts is given) and
// ranks them.  On failure the ranks hold nothing.
int make_plan(const SaSource *source, const Poller &poll, uint64_t *starts, Ranks *ranks,
              Plan *plan) {
    for (size_t s = 0; s < source->string_count; ++s) plan->total_units += source->lengths[s];
    int status = SFA_SA_OK;
    if (source->kind == SFA_SA_BYTES) {
        ranks->path = Ranks::kBytes;
        auto mark = [ranks](size_t, uint32_t v) { ranks->bytes[v] = 1; };
        status = visit_items(source, mark, poll, kPhaseRank, plan->total_units);
        if (status == SFA_SA_OK) ranks->number(ranks->bytes, 256);
        plan->m = plan->total_units;
        if (starts)
            for (size_t s = 0; s < source->string_count; ++s) starts[s + 1] = source->lengths[s];
    } else if (source->kind == SFA_SA_UTF8) {
        ranks->path = Ranks::kTable;
        if (!ranks->allocate_table(kCodePoints)) return SFA_SA_NOMEM;
        uint64_t m = 0;
        auto mark = [ranks, starts, &m](size_t s, uint32_t cp) {
            ranks->mark(cp);
            ++m;
            if (starts) ++starts[s + 1];
        };
        status = visit_items(source, mark, poll, kPhaseRank, plan->total_units);
        if (status == SFA_SA_OK && !ranks->number_table(kCodePoints)) status = SFA_SA_NOMEM;
        plan->m = m;
    } else {
        uint32_t lo = UINT32_MAX, hi = 0;
        auto bounds = [&lo, &hi](size_t, uint32_t v) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        };
        status = visit_items(source, bounds, poll, kPhaseRank, plan->total_units);
        plan->m = plan->total_units;
        if (starts)
            for (size_t s = 0; s < source->string_count; ++s) starts[s + 1] = source->lengths[s];
        if (status == SFA_SA_OK && plan->m > 0) {
            const uint64_t range = uint64_t{hi} - lo + 1;
            if (range <= 8 * plan->m + 0x400000) {
                // Dense ids (the usual token vocabularies): presence bits,
                // at most 2 bytes per item.
                ranks->path = Ranks::kTable;
                ranks->base = lo;
                if (!ranks->allocate_table(range)) return SFA_SA_NOMEM;
                auto mark = [ranks, lo](size_t, uint32_t v) { ranks->mark(v - lo); };
                status = visit_items(source, mark, poll, kPhaseRank, plan->total_units);
                if (status == SFA_SA_OK && !ranks->number_table(range)) status = SFA_SA_NOMEM;
            } else {
                // Sparse ids: the distinct values, sorted.
                ranks->path = Ranks::kSorted;
                ranks->held = plan->m * 8;  // the copy and the sort's scratch
                ranks->distinct = static_cast<uint32_t *>(sfa_mem_alloc(plan->m * 4));
                if (ranks->distinct == nullptr) return SFA_SA_NOMEM;
                uint32_t *out = ranks->distinct;
                auto copy = [&out](size_t, uint32_t v) { *out++ = v; };
                status = visit_items(source, copy, poll, kPhaseRank, plan->total_units);
                if (status == SFA_SA_OK) status = radix_sort(ranks->distinct, plan->m, poll);
                if (status == SFA_SA_OK) {
                    ranks->distinct_count = static_cast<uint64_t>(
                        std::unique(ranks->distinct, ranks->distinct + plan->m) - ranks->distinct);
                    ranks->sigma = ranks->distinct_count;
                    ranks->distinct = static_cast<uint32_t *>(
                        shrink_block(ranks->distinct, plan->m * 4, ranks->distinct_count * 4));
                    // The top 16 bits narrow each lookup to one bucket.
                    ranks->buckets = static_cast<uint32_t *>(sfa_mem_alloc(65537 * 4));
                    if (ranks->buckets == nullptr) {
                        ranks->release();
                        return SFA_SA_NOMEM;
                    }
                    uint64_t d = 0;
                    for (uint64_t h = 0; h <= 65536; ++h) {
                        while (d < ranks->distinct_count && (ranks->distinct[d] >> 16) < h) ++d;
                        ranks->buckets[h] = static_cast<uint32_t>(d);
                    }
                }
            }
        }
    }
    if (status != SFA_SA_OK) {
        ranks->release();
        return status;
    }
    plan->n = plan->m + source->string_count;
    plan->keeps_text = source->kind == SFA_SA_UTF8 && plan->m != plan->total_units;
    plan->width = width_for(ranks->sigma);
    if (plan->n > (uint64_t{1} << 61)) {
        ranks->release();
        return SFA_SA_TOO_LARGE;
    }
    plan->positions = plan->n * static_cast<uint64_t>(plan->width);
    plan->wide = plan->positions >= effective_wide_threshold();
    // Every array must be addressable with size_t.
    const uint64_t index_size = plan->wide ? 8 : 4;
    if (plan->positions > (SIZE_MAX - 64) / index_size) {
        ranks->release();
        return SFA_SA_TOO_LARGE;
    }
    if (starts) {
        starts[0] = 0;
        for (size_t s = 0; s < source->string_count; ++s) {
            plan->longest = std::max(plan->longest, starts[s + 1]);
            starts[s + 1] += starts[s] + 1;
        }
    }
    return SFA_SA_OK;
}

void release_index(Index *ix) {
    if (ix->owns_sa) sfa_mem_free(ix->sa);
    sfa_mem_free(ix->lcp8);
    sfa_mem_free(ix->lcp_bits);
    sfa_mem_free(ix->lcp_blocks);
    sfa_mem_free(ix->lcp_samples);
    sfa_mem_free(ix->chunk_max);
    sfa_mem_free(ix->separators);
    sfa_mem_free(ix->string_starts);
}

// divsufsort sets up buckets for every pair of bytes, which costs a tiny
// text far more than the sort itself: a few dozen suffixes are compared
// directly.  A suffix that is a prefix of another orders first, as there.
constexpr uint64_t kDirectSort = 64;

template <typename Idx>
void sort_directly(const uint8_t *text, Idx *sa, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) sa[i] = static_cast<Idx>(i);
    std::sort(sa, sa + n, [text, n](Idx a, Idx b) {
        const uint64_t la = n - static_cast<uint64_t>(a), lb = n - static_cast<uint64_t>(b);
        const int c = std::memcmp(text + a, text + b, std::min(la, lb));
        return c != 0 ? c < 0 : la < lb;
    });
}

// Prefix doubling of the suffixes of s[0, n), values in 1..k, into sa; a
// suffix that is a prefix of another orders first.  Each round sorts by the
// ranks of the first 2h items from those of the first h (two counting
// passes), and stops once every rank is distinct: rounds grow with the
// longest repeat, so it serves the reduced strings of the small sort only.
// rank and tmp hold n entries, count max(n, k) + 2.
template <typename Idx>
void sort_by_doubling(const Idx *s, uint64_t n, uint64_t k, Idx *sa, Idx *rank, Idx *tmp,
                      Idx *count) {
    std::fill(count, count + k + 2, Idx{0});
    for (uint64_t i = 0; i < n; ++i) ++count[s[i] + 1];
    for (uint64_t v = 1; v <= k + 1; ++v) count[v] += count[v - 1];
    for (uint64_t i = 0; i < n; ++i) sa[count[s[i]]++] = static_cast<Idx>(i);
    uint64_t ranks = 0;
    for (uint64_t j = 0; j < n; ++j) {
        if (j == 0 || s[sa[j]] != s[sa[j - 1]]) ++ranks;
        rank[sa[j]] = static_cast<Idx>(ranks);
    }
    for (uint64_t h = 1; ranks < n; h *= 2) {
        // By the second half first: suffixes shorter than h + 1 have none.
        uint64_t w = 0;
        for (uint64_t i = n - std::min(h, n); i < n; ++i) tmp[w++] = static_cast<Idx>(i);
        for (uint64_t j = 0; j < n; ++j)
            if (static_cast<uint64_t>(sa[j]) >= h) tmp[w++] = sa[j] - static_cast<Idx>(h);
        std::fill(count, count + ranks + 2, Idx{0});
        for (uint64_t i = 0; i < n; ++i) ++count[rank[i] + 1];
        for (uint64_t v = 1; v <= ranks + 1; ++v) count[v] += count[v - 1];
        for (uint64_t j = 0; j < n; ++j) sa[count[rank[tmp[j]]]++] = tmp[j];
        auto second = [&](Idx p) {
            return static_cast<uint64_t>(p) + h < n ? rank[static_cast<uint64_t>(p) + h] : Idx{0};
        };
        uint64_t next = 0;
        for (uint64_t j = 0; j < n; ++j) {
            const Idx p = sa[j];
            if (j == 0 || rank[p] != rank[sa[j - 1]] || second(p) != second(sa[j - 1])) ++next;
            tmp[p] = static_cast<Idx>(next);
        }
        std::memcpy(rank, tmp, n * sizeof(Idx));
        ranks = next;
    }
}

// Texts of up to this many bytes sort by induced sorting (SA-IS, one level,
// its reduced string by doubling): linear in the text with buckets for 256
// bytes, where divsufsort's setup alone costs what sorting a few thousand
// bytes does.  Small searches by the thousand spend most of their time in
// the sort otherwise.
constexpr uint64_t kSmallSort = 4096;

// `yes` when go, else `no`, by a mask: compilers turn a plain choice
// between two stores into a branch, which random text mispredicts.
template <typename T>
T *pick(bool go, T *yes, T *no) {
    const uintptr_t mask = uintptr_t{0} - static_cast<uintptr_t>(go);
    return reinterpret_cast<T *>((reinterpret_cast<uintptr_t>(yes) & mask) |
                                 (reinterpret_cast<uintptr_t>(no) & ~mask));
}

// The suffixes of text[0, n) into sa by induced sorting.  A virtual
// sentinel, smaller than every byte, ends the text, which is what orders a
// suffix before the longer ones it is a prefix of.  Returns 0, or -2 when
// the scratch (about 8n bytes) cannot be had.
template <typename Idx>
int sort_small(const uint8_t *text, Idx *sa, uint64_t n) {
    // Bit 0 of s_type[i]: suffix i is smaller than suffix i + 1 (type S);
    // n is the sentinel's.  Bit 1: i is an LMS position, an S position
    // after an L one.  The passes over the text are written without
    // branches: on text like DNA the types change at random, and
    // mispredicted branches were most of the sort's time.
    Scratch<uint8_t> s_type;
    if (!s_type.allocate(n + 1)) return -2;
    uint8_t *s = s_type.p;
    s[n] = 1;
    s[n - 1] = 0;
    for (uint64_t i = n - 1, next = 0; i-- > 0;) {
        const uint64_t type = (text[i] < text[i + 1]) | ((text[i] == text[i + 1]) & next);
        s[i] = static_cast<uint8_t>(type);
        next = type;
    }
    for (uint64_t i = n - 1; i > 0; --i) s[i] |= static_cast<uint8_t>((s[i] & ~s[i - 1] & 1) << 1);
    auto lms = [s](uint64_t i) { return (s[i] >> 1) != 0; };
    uint64_t sizes[257] = {0};
    uint64_t head[256], tail[256];
    for (uint64_t i = 0; i < n; ++i) ++sizes[text[i] + 1];
    auto to_heads = [&] {
        uint64_t sum = 0;
        for (int c = 0; c < 256; ++c) { head[c] = sum; sum += sizes[c + 1]; }
    };
    auto to_tails = [&] {
        uint64_t sum = 0;
        for (int c = 0; c < 256; ++c) { sum += sizes[c + 1]; tail[c] = sum; }
    };
    // From the LMS suffixes at the ends of their buckets: the L suffixes
    // left to right, the sentinel's neighbour first, then the S suffixes
    // right to left.
    // An entry that induces nothing (empty, 0, or of the other type) writes
    // to `spare` instead; the sentinel's type (S) stands for position 0's
    // missing predecessor.
    Idx spare;
    auto induce = [&] {
        to_heads();
        sa[head[text[n - 1]]++] = static_cast<Idx>(n - 1);
        for (uint64_t j = 0; j < n; ++j) {
            const Idx p = sa[j];
            const uint64_t before = p > 0 ? static_cast<uint64_t>(p) - 1 : n;
            const uint64_t c = text[before < n ? before : 0];
            const bool go = !(s[before] & 1);
            Idx *slot = pick(go, sa + head[c], &spare);
            *slot = static_cast<Idx>(before);
            head[c] += go;
        }
        to_tails();
        for (uint64_t j = n; j-- > 0;) {
            const Idx p = sa[j];
            const uint64_t at = p > 0 ? static_cast<uint64_t>(p) - 1 : 0;
            const bool go = (p > 0) & (s[at] & 1);
            const uint64_t before = at;
            const uint64_t c = text[before];
            tail[c] -= go;
            Idx *slot = pick(go, sa + tail[c], &spare);
            *slot = static_cast<Idx>(before);
        }
    };
    std::fill(sa, sa + n, Idx{-1});
    to_tails();
    uint64_t m = 0;
    for (uint64_t i = 1; i < n; ++i) {
        const bool go = lms(i);
        tail[text[i]] -= go;
        Idx *slot = pick(go, sa + tail[text[i]], &spare);
        *slot = static_cast<Idx>(i);
        m += go;
    }
    induce();

    // The LMS substrings are now in order: equal ones take one name.  No
    // two LMS positions are adjacent, so position / 2 keys the names.
    uint64_t w = 0;
    for (uint64_t j = 0; j < n; ++j) {
        const Idx p = sa[j];
        sa[w] = p;
        w += lms(static_cast<uint64_t>(p));
    }
    Scratch<Idx> scratch;
    const uint64_t half = n / 2 + 1;
    // reduced and starts take one entry more, where the pass that fills them
    // writes the non-LMS positions it passes over.
    if (!scratch.allocate(half + 6 * m + 4)) return -2;
    Idx *name_at = scratch.p;
    Idx *reduced = name_at + half;
    Idx *starts = reduced + m + 1;
    Idx *order = starts + m + 1;
    uint64_t names = 0;
    for (uint64_t j = 0; j < m; ++j) {
        const uint64_t p = static_cast<uint64_t>(sa[j]);
        bool same = j > 0;
        const uint64_t q = same ? static_cast<uint64_t>(sa[j - 1]) : 0;
        for (uint64_t d = 0; same; ++d) {
            const uint64_t a = p + d, b = q + d;
            if (a == n || b == n || text[a] != text[b] || s[a] != s[b]) same = false;
            else if (d > 0 && (lms(a) || lms(b))) { same = lms(a) && lms(b); break; }
        }
        if (!same) ++names;
        name_at[p / 2] = static_cast<Idx>(names);
    }
    for (uint64_t i = 1, r = 0; i < n; ++i) {
        starts[r] = static_cast<Idx>(i);
        reduced[r] = name_at[i / 2];
        r += lms(i);
    }
    if (names < m) {
        Idx *rank = order + m;
        sort_by_doubling(reduced, m, names, order, rank, rank + m, rank + 2 * m);
    } else {
        for (uint64_t r = 0; r < m; ++r) order[reduced[r] - 1] = static_cast<Idx>(r);
    }
    std::fill(sa, sa + n, Idx{-1});
    to_tails();
    for (uint64_t j = m; j-- > 0;) {
        const Idx p = starts[order[j]];
        sa[--tail[text[p]]] = p;
    }
    induce();
    return 0;
}

// Tiny texts compare directly, small ones sort by induction, the rest go to
// divsufsort.  Settings that split even small inputs over threads
// (parallel_min() lowered by the tests) take divsufsort, so that the tests
// reach it on small inputs too.
bool sorts_small(uint64_t n) {
    return n <= kSmallSort && n < parallel_min();
}

int sort_suffixes(const uint8_t *text, int32_t *sa, uint64_t n) {
    if (n <= kDirectSort) {
        sort_directly(text, sa, n);
        return 0;
    }
    if (sorts_small(n)) return sort_small(text, sa, n);
    return divsufsort(text, sa, static_cast<saidx_t>(n));
}
int sort_suffixes(const uint8_t *text, int64_t *sa, uint64_t n) {
    if (n <= kDirectSort) {
        sort_directly(text, sa, n);
        return 0;
    }
    if (sorts_small(n)) return sort_small(text, sa, n);
    return divsufsort64(text, reinterpret_cast<saidx64_t *>(sa), static_cast<saidx64_t>(n));
}

// divsufsort cannot be stopped once started, so on a large input it runs on
// a thread of its own while this thread polls.  A stop request returns at
// once and leaves the sort to finish alone: the job then owns the text and
// the array it was handed and frees them when the sort returns, so that the
// caller, already gone, neither waits for it nor frees them twice.  The job
// touches nothing but its own record and those two blocks, which go back
// through the allocation layer (its counters are atomic), so that the bytes
// it counts as held fall when the sort ends.
//
// Until it ends, an abandoned sort still holds the two blocks, which no
// call's own estimate sees: abandoned_bytes counts them, added by the
// caller as it lets the sort go (under the job's lock, so before the
// sorter can see that it is alone) and taken off by the sorter once it has
// freed them.  sfa_sa_abandoned_bytes() gives it to the memory guard.
std::atomic<uint64_t> abandoned_bytes{0};

// What a block of `size` requested bytes holds.
uint64_t held_bytes(const void *block, uint64_t size) {
    if (block == nullptr) return 0;
#if defined(__GLIBC__)
    size = malloc_usable_size(const_cast<void *>(block));
#endif
    return size;
}

template <typename Idx>
struct SortJob {
    const uint8_t *text;
    Idx *sa;
    uint64_t n;
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool abandoned = false;
    uint64_t held = 0;  // bytes added to abandoned_bytes when abandoned
    int result = 0;
    std::atomic<int> holders{2};  // the sorter and the caller

    // The last of the two to let go frees the record.
    void let_go() {
        if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            this->~SortJob();
            sfa_mem_free(this);
        }
    }
    void run() {
        const int r = sort_suffixes(text, sa, n);
        bool alone;
        {
            std::lock_guard<std::mutex> lock(mutex);
            result = r;
            done = true;
            alone = abandoned;
            done_cv.notify_one();
        }
        if (alone) {
            sfa_mem_free(const_cast<uint8_t *>(text));
            sfa_mem_free(sa);
            abandoned_bytes.fetch_sub(held, std::memory_order_acq_rel);
        }
        let_go();
    }
};

// Sorts text[0, n) into sa.  Returns divsufsort's result, or kAbandoned
// when a stop request came first: the text and sa then belong to the
// sorter, which frees them, and the caller must forget both.
constexpr int kAbandoned = 1;

template <typename Idx>
int sort_polling(const uint8_t *text, Idx *sa, uint64_t n, const Poller &poll) {
    if (n < parallel_min()) return sort_suffixes(text, sa, n);
    void *place = sfa_mem_alloc(sizeof(SortJob<Idx>));
    if (place == nullptr) return sort_suffixes(text, sa, n);
    SortJob<Idx> *job = new (place) SortJob<Idx>();
    job->text = text;
    job->sa = sa;
    job->n = n;
    try {
        std::thread(&SortJob<Idx>::run, job).detach();
    } catch (...) {
        job->~SortJob();
        sfa_mem_free(place);
        return sort_suffixes(text, sa, n);
    }
    int result = kAbandoned;
    {
        std::unique_lock<std::mutex> lock(job->mutex);
        while (!job->done) {
            job->done_cv.wait_for(lock, std::chrono::milliseconds(50));
            if (job->done) break;
            lock.unlock();
            const bool stop = poll.stop(kPhaseSort, 0, 1);
            lock.lock();
            if (stop && !job->done) {
                job->abandoned = true;
                job->held = held_bytes(text, n) + held_bytes(sa, n * sizeof(Idx));
                abandoned_bytes.fetch_add(job->held, std::memory_order_acq_rel);
                break;
            }
        }
        if (job->done) result = job->result;
    }
    job->let_go();
    return result;
}

// Writes each item's rank, big-endian in `width` bytes, at its position.
template <int W>
struct Join {
    uint8_t *text;
    const uint64_t *starts;
    const Ranks *ranks;
    size_t current;
    uint64_t pos;
    void operator()(size_t s, uint32_t v) {
        if (s != current) {
            current = s;
            pos = starts[s];
        }
        uint32_t r = W == 1 && ranks->path == Ranks::kBytes ? ranks->bytes[v & 0xFF] : ranks->of(v);
        uint8_t *at = text + pos * W;
        for (int b = W - 1; b >= 0; --b) {
            at[b] = static_cast<uint8_t>(r);
            r >>= 8;
        }
        ++pos;
    }
};

template <int W>
int join_items(const SaSource *source, uint8_t *text, const uint64_t *starts, const Ranks *ranks,
               const Poller &poll, uint64_t total) {
    Join<W> join{text, starts, ranks, SIZE_MAX, 0};
    // A sparse id's rank is a binary search: polls come more often.
    const uint64_t interval =
        ranks->path == Ranks::kSorted ? std::max<uint64_t>(1, poll_interval() / 16) : poll_interval();
    return visit_items(source, join, poll, kPhaseJoin, total, interval);
}

// Sorts the suffixes of the joined text into ix->sa and keeps those that
// start an item, as item positions.  The caller frees the text.
// The threaded sort holds a rank per item beside the array (text 1 + 8
// bytes per item with 32-bit positions) where divsufsort holds none
// (text 1 + 4), so it serves joined texts below this many items only:
// past it, whole genomes are sorted by divsufsort and the build stays
// within 6 bytes per item.
constexpr uint64_t kThreadedSortLimit = uint64_t{1} << 28;

bool sorts_threaded(uint64_t n, int threads) {
    if (n >= kThreadedSortLimit) return false;
    return threads >= 4 && n >= sort_threaded_from;
}

// The threaded sort: the suffixes of the items themselves, whatever the
// width, so the array holds n positions and the separators' come first.
template <typename Idx>
int sort_threaded(const uint8_t *text, const Plan &plan, uint64_t strings, Index *ix,
                  const Poller &poll, int threads) {
    const uint64_t n = plan.n;
    Idx *sa = static_cast<Idx *>(sfa_mem_alloc(n * sizeof(Idx)));
    if (sa == nullptr) return SFA_SA_NOMEM;
    ix->sa = sa;
    Scratch<Idx> rank;
    if (!rank.allocate(n)) return SFA_SA_NOMEM;
    const int status = sort_parallel<Idx>(text, plan.width, n, sa, rank.p, threads, poll);
    if (status != SFA_SA_OK) return status;
    sfa_mem_free(rank.release());
    std::memmove(sa, sa + strings, plan.m * sizeof(Idx));
    ix->sa = shrink_block(sa, n * sizeof(Idx), plan.m * sizeof(Idx));
    return poll.stop(kPhaseSort, 1, 1) ? SFA_SA_INTERRUPTED : SFA_SA_OK;
}

template <typename Idx>
int sort_into(uint8_t **text_slot, const Plan &plan, uint64_t strings, Index *ix,
              const Poller &poll, int threads) {
    const uint8_t *text = *text_slot;
    if (sorts_threaded(plan.n, threads))
        return sort_threaded<Idx>(text, plan, strings, ix, poll, threads);
    const uint64_t w = static_cast<uint64_t>(plan.width);
    Idx *sa = static_cast<Idx *>(sfa_mem_alloc(plan.positions * sizeof(Idx)));
    if (sa == nullptr) return SFA_SA_NOMEM;
    ix->sa = sa;
    const int sorted = sort_polling(text, sa, plan.positions, poll);
    if (sorted == kAbandoned) {
        // The sorter frees both when it is done.
        ix->sa = nullptr;
        *text_slot = nullptr;
        return SFA_SA_INTERRUPTED;
    }
    if (sorted != 0) return sorted == -2 ? SFA_SA_NOMEM : SFA_SA_INVALID;
    if (poll.stop(kPhaseSort, 1, 1)) return SFA_SA_INTERRUPTED;

    // Aligned suffixes starting with a separator (all zero bytes) order
    // before those starting with an item (a rank of at least 1), so the
    // separators are the first `strings` aligned entries: no look at the
    // text, which would be a cache miss per entry.
    uint64_t kept = 0;
    uint64_t separators_left = strings;
    const uint64_t interval = poll_interval();
    for (uint64_t b = 0; b < plan.positions; b += interval) {
        const uint64_t e = std::min(plan.positions, b + interval);
        for (uint64_t i = b; i < e; ++i) {
            const uint64_t p = static_cast<uint64_t>(sa[i]);
            if (w > 1 && p % w != 0) continue;
            if (separators_left > 0) {
                --separators_left;
                continue;
            }
            sa[kept++] = static_cast<Idx>(p / w);
        }
        if (poll.stop(kPhaseSort, 1, 1)) return SFA_SA_INTERRUPTED;
    }
    // The separators' and, for wide ranks, the unaligned suffixes' entries
    // are gone: their pages go back.
    ix->sa = shrink_block(sa, plan.positions * sizeof(Idx), plan.m * sizeof(Idx));
    return SFA_SA_OK;
}

// Items as the order check reads them, 0 for a separator and one more
// than the item's value or rank otherwise, in the items' own order: from
// the joined text, or from the caller's strings where the LCP reads them.
struct TextItem {
    const uint8_t *text;
    int width;
    uint64_t operator()(uint64_t p) const {
        const uint8_t *a = text + p * static_cast<uint64_t>(width);
        uint64_t v = 0;
        for (int b = 0; b < width; ++b) v = (v << 8) | a[b];
        return v;
    }
    void prefetch_at(uint64_t p) const { prefetch(text + p * static_cast<uint64_t>(width)); }
};

struct SourceItem {
    const SaSource *source;
    const uint64_t *starts;
    const RankBlock *separators;
    uint64_t operator()(uint64_t p) const {
        const uint64_t s = source->string_count == 1 ? 0 : rank_before(separators, p);
        if (p == starts[s + 1] - 1) return 0;
        const uint8_t *at = static_cast<const uint8_t *>(source->data[s]);
        const uint64_t i = p - starts[s];
        if (source->kind != SFA_SA_IDS) return uint64_t{at[i]} + 1;
        uint32_t v;
        std::memcpy(&v, at + 4 * i, 4);
        return uint64_t{v} + 1;
    }
    // With one string, the item itself; else the block that places it.
    void prefetch_at(uint64_t p) const {
        if (source->string_count == 1)
            prefetch(static_cast<const uint8_t *>(source->data[0]) +
                     p * (source->kind == SFA_SA_IDS ? 4 : 1));
        else
            prefetch(separators + (p >> 6));
    }
};

// A saved order in place of the sort: the order is read into sa (or read
// where it is, when borrowed) and checked against the items, with an
// inverse of n entries as scratch, freed before the LCP phases.  An order
// that passes is a permutation of the item positions in which every
// adjacent pair a, b reads in order: item a before item b, or the same
// item and either a's string ends there or both go on and a + 1 sits
// before b + 1.  By induction on where two suffixes first differ, such an
// array is sorted (suffixes that are equal up to their strings' ends may
// come in any order), and the LCP passes may carry a common prefix from
// one position to the next, which keeps them inside the text.  A damaged
// or foreign order is refused rather than searched: a carry it did not
// earn would read past the strings.
template <typename Idx, typename Item>
int take_order(const Item &item_of, const SaOrder *order, uint64_t m, uint64_t n, Idx *sa,
               int threads, const Poller &poll) {
    if (order->count != m || (order->width != 4 && order->width != 8) ||
        (m > 0 && order->positions == nullptr))
        return SFA_SA_INVALID;
    // A borrowed order is the array itself: it is read in place, never
    // written.
    const bool borrowed = order->borrowed != 0;
    if (borrowed && static_cast<size_t>(order->width) != sizeof(Idx)) return SFA_SA_INVALID;
    Scratch<Idx> scratch;
    if (!scratch.allocate(n)) return SFA_SA_NOMEM;
    Idx *inverse = scratch.p;
    std::memset(inverse, 0xFF, n * sizeof(Idx));
    const uint32_t *narrow = static_cast<const uint32_t *>(order->positions);
    const uint64_t *wide = static_cast<const uint64_t *>(order->positions);
    // Both passes run over the threads.  A position given twice is written
    // by two of them, hence the atomic stores; the second pass, after every
    // worker has been joined, finds it: one of its entries does not own it.
    std::atomic<bool> bad{false};
    auto place = [&](int, uint64_t begin, uint64_t end) {
        for (uint64_t j = begin; j < end; ++j) {
            const uint64_t p = order->width == 4 ? narrow[j] : wide[j];
            if (p >= n || item_of(p) == 0) {
                bad.store(true, std::memory_order_relaxed);
                return;
            }
            if (!borrowed) sa[j] = static_cast<Idx>(p);
            __atomic_store_n(inverse + p, static_cast<Idx>(j), __ATOMIC_RELAXED);
        }
    };
    if (!for_ranges(m, threads, poll, kPhaseSort, place)) return SFA_SA_INTERRUPTED;
    if (bad.load()) return SFA_SA_INVALID;
    auto check = [&](int, uint64_t begin, uint64_t end) {
        for (uint64_t j = begin; j < end; ++j) {
            if (static_cast<uint64_t>(inverse[sa[j]]) != j) {
                bad.store(true, std::memory_order_relaxed);
                return;
            }
            if (j == 0) continue;
            const uint64_t a = static_cast<uint64_t>(sa[j - 1]), c = static_cast<uint64_t>(sa[j]);
            const uint64_t x = item_of(a), y = item_of(c);
            if (x != y) {
                if (x > y) {
                    bad.store(true, std::memory_order_relaxed);
                    return;
                }
                continue;
            }
            // Every string ends with a separator, so a + 1 and c + 1 are in
            // the text.
            if (item_of(a + 1) == 0) continue;
            if (item_of(c + 1) == 0 || inverse[a + 1] > inverse[c + 1]) {
                bad.store(true, std::memory_order_relaxed);
                return;
            }
        }
    };
    if (!for_ranges(m, threads, poll, kPhaseSort, check)) return SFA_SA_INTERRUPTED;
    if (bad.load()) return SFA_SA_INVALID;
    return poll.stop(kPhaseSort, 1, 1) ? SFA_SA_INTERRUPTED : SFA_SA_OK;
}

// The same check for items of at most 256 values (bytes, and one-byte
// ranks), without the inverse: a mark per position finds a position given
// twice, and the order within each first item's bucket is checked as
// induced sorting would make it.  Within a bucket come first the suffixes
// whose string ends after that item (equal up to their strings' ends, in
// any order), then the rest in the order of the suffixes one item on; so
// scanning the array in order, each entry p whose string goes back to
// p - 1 must find p - 1 in the next unfilled place of p - 1's bucket.  That
// is the pairwise condition above for every bucket at once.  A cursor per
// value and range, their starts from a count per range in the first pass:
// both passes run over the threads.
constexpr int kBucketValues = 257;  // item values 1..256, 0 for a separator
constexpr uint64_t kOrderAhead = 16;

template <typename Idx, typename Item>
int take_order_by_buckets(const Item &item_of, const SaOrder *order, uint64_t m, uint64_t n,
                          Idx *sa, int threads, const Poller &poll) {
    if (order->count != m || (order->width != 4 && order->width != 8) ||
        (m > 0 && order->positions == nullptr))
        return SFA_SA_INVALID;
    const bool borrowed = order->borrowed != 0;
    if (borrowed && static_cast<size_t>(order->width) != sizeof(Idx)) return SFA_SA_INVALID;
    Scratch<uint64_t> marks, tallies;
    if (!marks.allocate(n / 64 + 1)) return SFA_SA_NOMEM;
    // Per range: entries starting with each value, those of them whose
    // string ends after it, and entries whose previous item is each value.
    constexpr uint64_t kPer = 3 * kBucketValues;
    if (!tallies.allocate(static_cast<uint64_t>(kMaxThreads) * kPer)) return SFA_SA_NOMEM;
    const uint32_t *narrow = static_cast<const uint32_t *>(order->positions);
    const uint64_t *wide = static_cast<const uint64_t *>(order->positions);
    std::atomic<bool> bad{false};
    auto fail = [&bad] { bad.store(true, std::memory_order_relaxed); };
    // The item before p within its string, 0 at a string's start.
    auto before = [&](uint64_t p) { return p == 0 ? 0 : item_of(p - 1); };
    auto place = [&](int range, uint64_t begin, uint64_t end) {
        uint64_t *firsts = tallies.p + static_cast<uint64_t>(range) * kPer;
        uint64_t *ends = firsts + kBucketValues, *prevs = ends + kBucketValues;
        for (uint64_t j = begin; j < end; ++j) {
            // Marks are set by atomic OR, which waits for every load
            // before it: the items and the marks are asked for early.
            if (j + kOrderAhead < end) {
                const uint64_t ahead = order->width == 4 ? narrow[j + kOrderAhead] : wide[j + kOrderAhead];
                if (ahead < n) {
                    item_of.prefetch_at(ahead);
                    prefetch_write(marks.p + (ahead >> 6));
                }
            }
            const uint64_t p = order->width == 4 ? narrow[j] : wide[j];
            const uint64_t x = p < n ? item_of(p) : 0;
            if (x == 0) return fail();
            const uint64_t bit = uint64_t{1} << (p & 63);
            if (__atomic_fetch_or(marks.p + (p >> 6), bit, __ATOMIC_RELAXED) & bit) return fail();
            if (!borrowed) sa[j] = static_cast<Idx>(p);
            const bool last = item_of(p + 1) == 0;
            ++firsts[x];
            ends[x] += last;
            ++prevs[before(p)];
            if (j == 0) continue;
            // Buckets in item order.  That the ends come first in each
            // follows from the second pass: it finds every other entry of
            // the bucket past them.
            const uint64_t a = order->width == 4 ? narrow[j - 1] : wide[j - 1];
            if (a >= n || item_of(a) > x) return fail();
        }
    };
    if (!for_ranges(m, threads, poll, kPhaseSort, place)) return SFA_SA_INTERRUPTED;
    if (bad.load()) return SFA_SA_INVALID;
    // Each range's cursors: where its first entry of each value goes.
    uint64_t fill[kBucketValues];
    uint64_t at = 0;
    for (int x = 0; x < kBucketValues; ++x) {
        uint64_t count = 0, ends = 0;
        for (int r = 0; r < kMaxThreads; ++r) {
            count += tallies.p[static_cast<uint64_t>(r) * kPer + x];
            ends += tallies.p[static_cast<uint64_t>(r) * kPer + kBucketValues + x];
        }
        fill[x] = at + ends;
        at += count;
    }
    // Where each bucket ends: the cursors must reach it exactly.
    uint64_t limit[kBucketValues];
    uint64_t sum = 0;
    for (int x = 0; x < kBucketValues; ++x) {
        for (int r = 0; r < kMaxThreads; ++r) sum += tallies.p[static_cast<uint64_t>(r) * kPer + x];
        limit[x] = sum;
    }
    for (int r = 0; r < kMaxThreads; ++r) {
        uint64_t *prevs = tallies.p + static_cast<uint64_t>(r) * kPer + 2 * kBucketValues;
        for (int x = 1; x < kBucketValues; ++x) {
            const uint64_t count = prevs[x];
            prevs[x] = fill[x];
            fill[x] += count;
        }
    }
    for (int x = 1; x < kBucketValues; ++x)
        if (fill[x] != limit[x]) return SFA_SA_INVALID;
    const Idx *array = borrowed ? static_cast<const Idx *>(order->positions) : sa;
    auto induce = [&](int range, uint64_t begin, uint64_t end) {
        uint64_t *cursor = tallies.p + static_cast<uint64_t>(range) * kPer + 2 * kBucketValues;
        for (uint64_t j = begin; j < end; ++j) {
            if (j + kOrderAhead < end && array[j + kOrderAhead] > 0)
                item_of.prefetch_at(static_cast<uint64_t>(array[j + kOrderAhead]) - 1);
            const uint64_t p = static_cast<uint64_t>(array[j]);
            const uint64_t x = before(p);
            if (x == 0) continue;
            if (static_cast<uint64_t>(array[cursor[x]]) != p - 1) return fail();
            ++cursor[x];
        }
    };
    if (!for_ranges(m, threads, poll, kPhaseSort, induce)) return SFA_SA_INTERRUPTED;
    if (bad.load()) return SFA_SA_INVALID;
    return poll.stop(kPhaseSort, 1, 1) ? SFA_SA_INTERRUPTED : SFA_SA_OK;
}

bool make_separators(Index *ix) {
    const uint64_t blocks = ix->text_length / 64 + 1;
    ix->separators = static_cast<RankBlock *>(sfa_mem_alloc(blocks * sizeof(RankBlock)));
    if (ix->separators == nullptr) return false;
    sfa::advise_huge(ix->separators, blocks * sizeof(RankBlock));
    for (size_t s = 0; s < ix->string_count; ++s) {
        const uint64_t at = ix->string_starts[s + 1] - 1;
        ix->separators[at >> 6].bits |= uint64_t{1} << (at & 63);
    }
    uint64_t before = 0;
    for (uint64_t b = 0; b < blocks; ++b) {
        ix->separators[b].before = before;
        before += popcount64(ix->separators[b].bits);
    }
    return true;
}

// Whether the LCP phases and the order check can read the caller's strings
// rather than a joined copy: bytes and ids are items as they stand, and so
// is UTF-8 whose every code point is one byte (as many items as bytes).
bool reads_source(const Plan &plan) { return !plan.keeps_text; }

// The phases after planning, with positions of type Idx.  The text and the
// ranks are consumed; the arrays land in ix.
template <typename Idx>
int build_with(const SaSource *source, const SaOrder *order, const Plan &plan, Ranks *ranks,
               Index *ix, const Poller &poll, int threads) {
    const uint64_t m = plan.m;
    const uint64_t n = plan.n;
    const bool in_place = reads_source(plan);
    if (poll.stop(kPhaseJoin, 0, plan.total_units)) return SFA_SA_INTERRUPTED;
    Scratch<uint8_t> joined;
    // A restore that reads the strings in place needs no joined text.
    if (order == nullptr || !in_place) {
        if (!joined.allocate(plan.positions + 8)) return SFA_SA_NOMEM;
        uint8_t *text = joined.p;
        const uint64_t *starts = ix->string_starts;
        int status;
        switch (plan.width) {
        case 1: status = join_items<1>(source, text, starts, ranks, poll, plan.total_units); break;
        case 2: status = join_items<2>(source, text, starts, ranks, poll, plan.total_units); break;
        case 3: status = join_items<3>(source, text, starts, ranks, poll, plan.total_units); break;
        default: status = join_items<4>(source, text, starts, ranks, poll, plan.total_units); break;
        }
        if (status != SFA_SA_OK) return status;
    }
    ranks->release();

    if (poll.stop(kPhaseSort, 0, 1)) return SFA_SA_INTERRUPTED;
    Idx *sa = nullptr;
    int status;
    if (order != nullptr) {
        if (order->borrowed != 0) {
            // Cast only to share the field: a borrowed array is never
            // written nor freed.
            sa = static_cast<Idx *>(const_cast<void *>(order->positions));
            ix->owns_sa = 0;
        } else {
            sa = static_cast<Idx *>(sfa_mem_alloc(m * sizeof(Idx)));
            if (sa == nullptr) return SFA_SA_NOMEM;
        }
        ix->sa = sa;
        if (in_place) {
            if (!make_separators(ix)) return SFA_SA_NOMEM;
            const SourceItem items{source, ix->string_starts, ix->separators};
            status = source->kind == SFA_SA_IDS
                         ? take_order<Idx>(items, order, m, n, sa, threads, poll)
                         : take_order_by_buckets<Idx>(items, order, m, n, sa, threads, poll);
        } else {
            const TextItem items{joined.p, plan.width};
            status = plan.width == 1
                         ? take_order_by_buckets<Idx>(items, order, m, n, sa, threads, poll)
                         : take_order<Idx>(items, order, m, n, sa, threads, poll);
        }
        if (status != SFA_SA_OK) return status;
    } else {
        status = sort_into<Idx>(&joined.p, plan, source->string_count, ix, poll, threads);
        if (status != SFA_SA_OK) return status;
        sa = static_cast<Idx *>(ix->sa);
    }
    if (in_place) sfa_mem_free(joined.release());
    if (ix->separators == nullptr && !make_separators(ix)) return SFA_SA_NOMEM;

    if (poll.stop(kPhasePhi, 0, m)) return SFA_SA_INTERRUPTED;
    const LcpInput input{joined.p, plan.width, source, source->kind == SFA_SA_IDS,
                         ix->string_starts, ix->separators, source->string_count};
    status = build_lcp<Idx>(input, sa, m, n, ix, threads, poll, kPhasePhi);
    if (status != SFA_SA_OK) return status;
    const uint64_t blocks = n / 64 + 1;
    ix->bytes = sizeof(SuffixArray) + (ix->owns_sa ? m * sizeof(Idx) : 0) +
                lcp_index_bytes(m, n, sizeof(Idx)) + blocks * sizeof(RankBlock) +
                (source->string_count + 1) * sizeof(uint64_t);
    return SFA_SA_OK;
}

int build(const SaSource *source, const SaOrder *order, const SaOptions *options,
          SuffixArray **out) {
    int status = check_source(source);
    if (status != SFA_SA_OK || out == nullptr) return SFA_SA_INVALID;
    const Poller poll(options);
    const int threads = thread_count(options);
    if (poll.stop(kPhaseRank, 0, 0)) return SFA_SA_INTERRUPTED;

    SuffixArray *record = static_cast<SuffixArray *>(sfa_mem_alloc(sizeof(SuffixArray)));
    if (record == nullptr) return SFA_SA_NOMEM;
    Index *ix = &record->index;
    ix->owns_sa = 1;
    ix->kind = source->kind;
    ix->string_count = source->string_count;
    ix->string_starts =
        static_cast<uint64_t *>(sfa_mem_alloc((source->string_count + 1) * sizeof(uint64_t)));
    if (ix->string_starts == nullptr) {
        sfa_mem_free(record);
        return SFA_SA_NOMEM;
    }

    Ranks ranks;
    Plan plan;
    status = make_plan(source, poll, ix->string_starts, &ranks, &plan);
    if (status == SFA_SA_OK) {
        ix->item_count = plan.m;
        ix->text_length = plan.n;
        ix->longest_string = plan.longest;
        ix->wide = plan.wide ? 1 : 0;
        if (order != nullptr && order->borrowed != 0 && order->width != (plan.wide ? 8 : 4)) {
            ranks.release();
            status = SFA_SA_INVALID;
        } else if (plan.m == 0) {
            ranks.release();
            if (order != nullptr && order->count != 0) status = SFA_SA_INVALID;
            ix->bytes = sizeof(SuffixArray) + (source->string_count + 1) * sizeof(uint64_t);
        } else if (plan.wide) {
            status = build_with<int64_t>(source, order, plan, &ranks, ix, poll, threads);
        } else {
            status = build_with<int32_t>(source, order, plan, &ranks, ix, poll, threads);
        }
    }
    ranks.release();
    if (status == SFA_SA_OK && poll.stop(kPhaseLcp, plan.m, plan.m)) status = SFA_SA_INTERRUPTED;
    if (status != SFA_SA_OK) {
        release_index(ix);
        sfa_mem_free(record);
        return status;
    }
    *out = record;
    return SFA_SA_OK;
}

// The widest plan a source can have: ranks as wide as its kind allows,
// worked out from the lengths alone.
Plan widest_plan(const SaSource *source, uint64_t *rank_bytes) {
    Plan plan;
    for (size_t s = 0; s < source->string_count; ++s) {
        plan.total_units += source->lengths[s];
        // Bytes or ids: as many items as units at most.
        plan.longest = std::max<uint64_t>(plan.longest, source->lengths[s]);
    }
    plan.m = plan.total_units;
    plan.n = plan.m + source->string_count;
    plan.width = source->kind == SFA_SA_BYTES ? 2 : source->kind == SFA_SA_UTF8 ? 3 : 4;
    plan.keeps_text = source->kind == SFA_SA_UTF8;
    plan.positions = plan.n * static_cast<uint64_t>(plan.width);
    plan.wide = plan.positions >= effective_wide_threshold();
    // The largest rank tables make_plan can draw: presence bits for every
    // code point, or for a dense id range of up to 8m + 4M values, or the
    // sparse ids' copy and buckets; and the direct table of small values.
    const uint64_t direct = Ranks::kLow * 4;
    if (source->kind == SFA_SA_BYTES) {
        *rank_bytes = 0;
    } else if (source->kind == SFA_SA_UTF8) {
        *rank_bytes = (kCodePoints / 64 + 1) * sizeof(RankBlock) + direct;
    } else {
        const uint64_t dense = ((8 * plan.m + 0x400000) / 64 + 1) * sizeof(RankBlock) + direct;
        *rank_bytes = std::max<uint64_t>(dense, plan.m * 8 + 65537 * 4);
    }
    return plan;
}

// What a search draws beside the index it reads, by the scratch each one
// allocates: the marks of first occurrences are a bit per text position in
// blocks of 64 with their ranks; the per-string stamps or counts one
// position each; UTF-8 text decoded to code points four bytes an item.
// Answers and rows are the caller's to count: their number is not known
// before the search.
uint64_t search_extra(const Plan &plan, int kind, uint64_t strings, int search) {
    const uint64_t idx = plan.wide ? 8 : 4;
    const uint64_t m = plan.m;
    const uint64_t marks = (plan.n / 64 + 1) * sizeof(RankBlock);
    const uint64_t per_string = strings * idx;
    const uint64_t decoded = kind == SFA_SA_UTF8 ? 4 * m : 0;
    switch (search) {
    case SFA_SA_HOLDS_LONGEST:
        return marks + per_string;
    case SFA_SA_HOLDS_SHARED: {
        // The window's minima have strictly increasing LCPs, so there are
        // no more of them than the longest string has items, nor than the
        // search's cap (past it a run is settled without them); a deque
        // adds a pointer per 512-byte node, and a node or two besides.
        // With fewer than two strings there is no window at all.  The
        // deque is gone before the marks are drawn.
        const uint64_t entries =
            strings < 2 ? 0 : std::min({m, plan.longest + 1, shared_window_cap()});
        const uint64_t minima = entries == 0 ? 0 : entries * idx + entries * idx / 64 + 2048;
        return per_string + std::max(minima, marks + per_string);
    }
    case SFA_SA_HOLDS_PASSAGES:
        return decoded + per_string + marks;
    case SFA_SA_HOLDS_MATCHES:
        // Each suffix's left item (none for ids, read in place) is gathered
        // while the decoded text still lives.
        return decoded + (kind == SFA_SA_IDS ? 0 : 4 * m);
    case SFA_SA_HOLDS_PATTERNS:
        return decoded;
    default:
        return 0;
    }
}

uint64_t peak_of(const Plan &plan, uint64_t rank_bytes, int kind, uint64_t strings, int search) {
    const uint64_t idx = plan.wide ? 8 : 4;
    const uint64_t m = plan.m, n = plan.n;
    const uint64_t fixed = sizeof(SuffixArray) + (strings + 1) * 8;
    const uint64_t text = plan.positions + 8;
    // divsufsort's own buckets, or the small sort's scratch.
    const uint64_t sorter = sorts_small(plan.positions) ? 8 * plan.positions + 64
                                                        : (256 + 256 * 256) * idx;
    const uint64_t join_peak = rank_bytes + text;
    uint64_t sort_peak = text + plan.positions * idx + sorter;
    // The threaded sort, when the threads allow it: array and ranks of n
    // items, and its bit vectors and scratch.
    if (plan.n >= sort_threaded_from && plan.n < kThreadedSortLimit)
        sort_peak = std::max(sort_peak, text + 2 * n * idx + parallel_sort_scratch(n, idx));
    const uint64_t blocks = (n / 64 + 1) * sizeof(RankBlock);
    // The LCP phases: the array, the separators, the text where it is
    // kept, and the samples, the one-byte copy and the bits.
    const uint64_t lcp_peak =
        m * idx + blocks + (plan.keeps_text ? text : 0) + lcp_phase_bytes(m, n, idx);
    const uint64_t index = m * idx + lcp_index_bytes(m, n, idx) + blocks;
    const uint64_t held = index + search_extra(plan, kind, strings, search);
    const uint64_t peak = std::max({join_peak, sort_peak, lcp_peak, held});
    // Slack for what the C allocator keeps and rounds up, and for the
    // threads' stacks and arenas: in proportion (measured from R, the
    // whole process grows by 1.5 to 2.5 MiB more than the engine counts,
    // which a sixteenth covers from a few MB on), and a little for the
    // smallest inputs, whose peak is a few hundred bytes beside
    // divsufsort's buckets.
    return fixed + peak + peak / 16 + (uint64_t{4} << 10);
}

bool known_search(int search) {
    return search >= SFA_SA_HOLDS_INDEX && search <= SFA_SA_HOLDS_PATTERNS;
}

// The estimate of every search at once, for the callers that do not say
// which: the largest of them.
constexpr int kAnySearch = -1;

uint64_t peak_for(const Plan &plan, uint64_t rank_bytes, int kind, uint64_t strings, int search) {
    if (search != kAnySearch) return peak_of(plan, rank_bytes, kind, strings, search);
    uint64_t worst = 0;
    for (int s = SFA_SA_HOLDS_INDEX; s <= SFA_SA_HOLDS_PATTERNS; ++s)
        worst = std::max(worst, peak_of(plan, rank_bytes, kind, strings, s));
    return worst;
}

uint64_t estimate(const SaSource *source, int search) {
    if (check_source(source) != SFA_SA_OK) return 0;
    const Poller poll(nullptr);
    Ranks ranks;
    Plan plan;
    int status = make_plan(source, poll, nullptr, &ranks, &plan);
    uint64_t rank_bytes = ranks.held;
    ranks.release();
    if (status == SFA_SA_NOMEM) {
        // Too little memory to rank: assume the widest ranks the kind allows.
        plan = widest_plan(source, &rank_bytes);
    } else if (status != SFA_SA_OK) {
        return 0;
    } else {
        // make_plan measures the longest string only as it fills the
        // starts; its units bound its items.
        for (size_t s = 0; s < source->string_count; ++s)
            plan.longest = std::max<uint64_t>(plan.longest, source->lengths[s]);
    }
    return peak_for(plan, rank_bytes, source->kind, source->string_count, search);
}

uint64_t bound(const SaSource *source, int search) {
    if (check_source(source) != SFA_SA_OK) return 0;
    uint64_t rank_bytes = 0;
    const Plan plan = widest_plan(source, &rank_bytes);
    return peak_for(plan, rank_bytes, source->kind, source->string_count, search);
}

}  // namespace

uint64_t poll_interval() { return poll_every; }
uint64_t parallel_min() { return parallel_from; }

}  // namespace sfa_sa

extern "C" int sfa_sa_build(const SaSource *source, const SaOptions *options, SuffixArray **out) {
    try {
        return sfa_sa::build(source, nullptr, options, out);
    } catch (...) {
        // Nothing in the build throws once the arrays are in place; this
        // only keeps an unforeseen std::bad_alloc from crossing the C API.
        return SFA_SA_NOMEM;
    }
}

extern "C" int sfa_sa_restore(const SaSource *source, const SaOrder *order,
                              const SaOptions *options, SuffixArray **out) {
    if (order == nullptr) return SFA_SA_INVALID;
    try {
        return sfa_sa::build(source, order, options, out);
    } catch (...) {
        return SFA_SA_NOMEM;
    }
}

extern "C" int sfa_sa_order(const SuffixArray *index, uint64_t from, uint64_t count,
                            uint64_t *out) {
    if (index == nullptr || (count > 0 && out == nullptr)) return SFA_SA_INVALID;
    const sfa_sa::Index &ix = index->index;
    if (from > ix.item_count || count > ix.item_count - from) return SFA_SA_INVALID;
    for (uint64_t j = 0; j < count; ++j)
        out[j] = ix.wide ? static_cast<uint64_t>(static_cast<const int64_t *>(ix.sa)[from + j])
                         : static_cast<uint64_t>(static_cast<const int32_t *>(ix.sa)[from + j]);
    return SFA_SA_OK;
}

extern "C" const void *sfa_sa_order_array(const SuffixArray *index, int *width) {
    if (index == nullptr) {
        if (width != nullptr) *width = 0;
        return nullptr;
    }
    const sfa_sa::Index &ix = index->index;
    if (width != nullptr) *width = ix.wide ? 8 : 4;
    return ix.item_count > 0 ? ix.sa : nullptr;
}

extern "C" void sfa_sa_free(SuffixArray *index) {
    if (index == nullptr) return;
    sfa_sa::release_index(&index->index);
    sfa_mem_free(index);
}

extern "C" uint64_t sfa_sa_memory_bound(const SaSource *source) {
    try {
        return sfa_sa::bound(source, sfa_sa::kAnySearch);
    } catch (...) {
        return 0;
    }
}

extern "C" uint64_t sfa_sa_memory_estimate(const SaSource *source) {
    try {
        return sfa_sa::estimate(source, sfa_sa::kAnySearch);
    } catch (...) {
        return 0;
    }
}

extern "C" uint64_t sfa_sa_search_bound(const SaSource *source, int search) {
    if (!sfa_sa::known_search(search)) return 0;
    try {
        return sfa_sa::bound(source, search);
    } catch (...) {
        return 0;
    }
}

extern "C" uint64_t sfa_sa_search_estimate(const SaSource *source, int search) {
    if (!sfa_sa::known_search(search)) return 0;
    try {
        return sfa_sa::estimate(source, search);
    } catch (...) {
        return 0;
    }
}

extern "C" uint64_t sfa_sa_item_count(const SuffixArray *index) {
    return index ? index->index.item_count : 0;
}

extern "C" uint64_t sfa_sa_string_count(const SuffixArray *index) {
    return index ? index->index.string_count : 0;
}

extern "C" uint64_t sfa_sa_memory_used(const SuffixArray *index) {
    return index ? index->index.bytes : 0;
}

extern "C" void sfa_sa_set_wide_threshold(uint64_t items) {
    sfa_sa::wide_threshold = items == 0 ? sfa_sa::kDefaultWideThreshold : items;
}

extern "C" void sfa_sa_set_sort_threshold(uint64_t items) {
    sfa_sa::sort_threaded_from = items == 0 ? sfa_sa::kDefaultSortThreshold : items;
}

extern "C" void sfa_sa_set_tuning(uint64_t poll_interval, uint64_t parallel_min) {
    sfa_sa::poll_every = poll_interval == 0 ? sfa_sa::kDefaultPollInterval : poll_interval;
    sfa_sa::parallel_from = parallel_min == 0 ? sfa_sa::kDefaultParallelMin : parallel_min;
}

extern "C" uint64_t sfa_sa_abandoned_bytes(void) {
    return sfa_sa::abandoned_bytes.load(std::memory_order_acquire);
}
