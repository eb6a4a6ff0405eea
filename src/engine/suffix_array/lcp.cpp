/*
 * The LCP of the array without a PLCP array of positions, and the ranges
 * that spread a phase over threads.
 *
 * PLCP[p] is the common prefix of suffix p and its predecessor in the
 * array, and PLCP[p + r] >= PLCP[p] - r.  Only every 16th position's
 * value is worked out in text order, from a sampled Phi (the predecessor
 * of each sampled position, one pass over the array), carrying the bound
 * from one sample to the next: a linear number of comparisons.  Then one
 * pass in array order compares each suffix with its predecessor from its
 * sample's bound on, which writes the one-byte copy saturated at 255, the
 * greatest value of every chunk of 256 entries (what the searches scan),
 * and the bit PLCP[p] + 2p of each position, from which select gives the
 * values of 255 and more.  Comparisons stop at a string's end, which is
 * what keeps every common prefix inside its strings; they read the
 * caller's strings where items are their bytes or ids, else the joined
 * text.  Text ranges run on separate threads, each starting again from
 * h = 0: the restart costs at most one string's length per range.
 *
 * Workers touch only the arrays they are handed and never poll or
 * allocate; the calling thread polls for all of them.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "sa_internal.hpp"

namespace sfa_sa {

bool run_ranges(uint64_t total, uint64_t unit, int threads, const Poller &poll, int phase,
                void (*body)(void *context, int range, uint64_t begin, uint64_t end),
                void *context) {
    int ranges = threads > 1 && total * unit >= parallel_min() ? threads : 1;
    if (static_cast<uint64_t>(ranges) > total) ranges = total > 0 ? static_cast<int>(total) : 1;
    const uint64_t step = std::max<uint64_t>(1, poll_interval() / unit);
    const uint64_t share = total / static_cast<uint64_t>(ranges);
    const uint64_t extra = total % static_cast<uint64_t>(ranges);
    auto range_begin = [&](int r) {
        const uint64_t u = static_cast<uint64_t>(r);
        return share * u + std::min(u, extra);
    };

    std::atomic<bool> stop_flag{false};
    std::atomic<uint64_t> done{0};
    std::mutex mutex;
    std::condition_variable finished_cv;
    int finished = 0;

    auto worker = [&](int r) {
        const uint64_t end = range_begin(r + 1);
        for (uint64_t b = range_begin(r); b < end; b += step) {
            if (stop_flag.load(std::memory_order_relaxed)) break;
            const uint64_t e = std::min(end, b + step);
            body(context, r, b, e);
            done.fetch_add(e - b, std::memory_order_relaxed);
        }
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
        finished_cv.notify_one();
    };

    std::thread pool[kMaxThreads];
    bool started[kMaxThreads] = {};
    int started_count = 0;
    for (int r = 1; r < ranges; ++r) {
        try {
            pool[r] = std::thread(worker, r);
            started[r] = true;
            ++started_count;
        } catch (...) {
            started[r] = false;  // its range runs on this thread below
        }
    }

    bool stopped = false;
    auto run_here = [&](int r) {
        const uint64_t end = range_begin(r + 1);
        for (uint64_t b = range_begin(r); b < end && !stopped; b += step) {
            const uint64_t e = std::min(end, b + step);
            body(context, r, b, e);
            const uint64_t now = done.fetch_add(e - b, std::memory_order_relaxed) + (e - b);
            if (poll.stop(phase, now, total)) {
                stopped = true;
                stop_flag.store(true, std::memory_order_relaxed);
            }
        }
    };
    run_here(0);
    for (int r = 1; r < ranges; ++r)
        if (!started[r]) run_here(r);

    if (started_count > 0) {
        std::unique_lock<std::mutex> lock(mutex);
        while (finished < started_count) {
            finished_cv.wait_for(lock, std::chrono::milliseconds(20));
            if (finished == started_count || stopped) continue;
            lock.unlock();
            if (poll.stop(phase, done.load(std::memory_order_relaxed), total)) {
                stopped = true;
                stop_flag.store(true, std::memory_order_relaxed);
            }
            lock.lock();
        }
    }
    for (int r = 1; r < ranges; ++r)
        if (started[r]) pool[r].join();
    return !stopped;
}

namespace {

// Item p of a text of W-byte big-endian ranks.
template <int W>
inline uint32_t item_at(const uint8_t *t, uint64_t p) {
    const uint8_t *a = t + p * W;
    if (W == 1) return a[0];
    if (W == 2) return (uint32_t{a[0]} << 8) | a[1];
    if (W == 3) return (uint32_t{a[0]} << 16) | (uint32_t{a[1]} << 8) | a[2];
    return (uint32_t{a[0]} << 24) | (uint32_t{a[1]} << 16) | (uint32_t{a[2]} << 8) | a[3];
}

// Extends a common prefix of length h of the suffixes at p and q (items)
// until a mismatch or a separator.
template <int W>
inline uint64_t extend(const uint8_t *t, uint64_t p, uint64_t q, uint64_t h) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (W == 1) {
        // Eight bytes at a time: the first byte that differs or is a
        // separator ends the run.  The 8 bytes of padding keep the loads
        // inside the buffer.
        constexpr uint64_t ones = 0x0101010101010101ull;
        constexpr uint64_t highs = 0x8080808080808080ull;
        for (;;) {
            uint64_t x, y;
            std::memcpy(&x, t + p + h, 8);
            std::memcpy(&y, t + q + h, 8);
            const uint64_t stop = (x ^ y) | ((x - ones) & ~x & highs);
            if (stop != 0) return h + static_cast<uint64_t>(__builtin_ctzll(stop)) / 8;
            h += 8;
        }
    }
#endif
    for (;;) {
        const uint32_t a = item_at<W>(t, p + h);
        if (a == 0 || a != item_at<W>(t, q + h)) return h;
        ++h;
    }
}

// The caller's strings read in place: a position's string from the
// separators (none to look up with one string), and comparisons that stop
// at the shorter string's end.  Units are bytes or 4-byte ids.
template <bool Ids>
struct SourceItems {
    static constexpr uint64_t kUnit = Ids ? 4 : 1;
    const void *const *data;
    const uint64_t *starts;
    const RankBlock *separators;
    bool one;

    uint64_t string_of(uint64_t p) const { return one ? 0 : rank_before(separators, p); }
    uint64_t extend(uint64_t p, uint64_t q, uint64_t h) const {
        const uint64_t sp = string_of(p), sq = string_of(q);
        const uint64_t lim = std::min(starts[sp + 1] - 1 - p, starts[sq + 1] - 1 - q);
        if (h >= lim) return lim;
        const uint8_t *a = static_cast<const uint8_t *>(data[sp]) + (p - starts[sp]) * kUnit;
        const uint8_t *b = static_cast<const uint8_t *>(data[sq]) + (q - starts[sq]) * kUnit;
        constexpr uint64_t step = 8 / kUnit;
        while (h + step <= lim) {
            uint64_t x, y;
            std::memcpy(&x, a + h * kUnit, 8);
            std::memcpy(&y, b + h * kUnit, 8);
            if (x != y) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                return h + ctz64(x ^ y) / (8 * kUnit);
#else
                break;
#endif
            }
            h += step;
        }
        for (; h < lim; ++h)
            if (std::memcmp(a + h * kUnit, b + h * kUnit, kUnit) != 0) return h;
        return h;
    }
    // A suffix about to be compared: its items with one string, else the
    // rank block that places it.
    void prefetch_at(uint64_t p) const {
        if (one) prefetch(static_cast<const uint8_t *>(data[0]) + p * kUnit);
        else prefetch(separators + (p >> 6));
    }
};

template <int W>
struct TextItems {
    const uint8_t *text;
    uint64_t extend(uint64_t p, uint64_t q, uint64_t h) const { return sfa_sa::extend<W>(text, p, q, h); }
    void prefetch_at(uint64_t p) const { prefetch(text + p * W); }
};

// Text positions p = i * kSample carry their PLCP value to the positions
// after them: PLCP[p + r] >= PLCP[p] - r.  A sample per 16 positions costs
// a quarter of a byte per item (32-bit) and keeps the comparisons of the
// array-order pass to the few items past that bound on repetitive text.
constexpr uint64_t kSample = 16;

// phi[i] = the array predecessor of position i * kSample, -1 for none
// (the first suffix, or a separator, which is never in the array).
template <typename Idx>
struct SamplePhi {
    const Idx *sa;
    Idx *phi;
    void operator()(int, uint64_t begin, uint64_t end) {
        for (uint64_t j = begin; j < end; ++j) {
            const uint64_t p = static_cast<uint64_t>(sa[j]);
            if (p % kSample == 0) phi[p / kSample] = j == 0 ? Idx{-1} : sa[j - 1];
        }
    }
};

// The samples' PLCP in place of their Phi, in text order.
template <typename Idx, typename Items>
struct SamplePlcp {
    static constexpr uint64_t kAhead = 8;
    const Items *items;
    Idx *plcp;
    uint64_t h[kMaxThreads];  // carried from one sub-range of a range to the next
    void operator()(int range, uint64_t begin, uint64_t end) {
        uint64_t hh = h[range];
        for (uint64_t i = begin; i < end; ++i) {
            if (i + kAhead < end && plcp[i + kAhead] >= 0)
                items->prefetch_at(static_cast<uint64_t>(plcp[i + kAhead]));
            const Idx q = plcp[i];
            if (q < 0) {
                plcp[i] = 0;
                hh = 0;
                continue;
            }
            hh = items->extend(i * kSample, static_cast<uint64_t>(q), hh);
            plcp[i] = static_cast<Idx>(hh);
            hh = hh > kSample ? hh - kSample : 0;
        }
        h[range] = hh;
    }
};

// The array-order pass, on whole chunks so that each chunk's maximum comes
// from one thread.  Each suffix is compared with its predecessor from its
// sample's bound on.  Every entry reads the samples, the items at that
// bound and a word of bits at random: the samples are asked for early,
// and read again a little later to ask for the items and the bits where
// the comparison will start.  Bits of one word come from entries far apart
// in the array, so from any thread: they are set by atomic OR.
template <typename Idx, typename Items>
struct LcpPass {
    static constexpr uint64_t kAhead = 16;
    const Items *items;
    const Idx *sa;
    const Idx *sample_plcp;
    uint8_t *lcp8;
    Idx *chunk_max;
    uint64_t *bits;
    uint64_t m;
    uint64_t best[kMaxThreads];

    uint64_t bound(uint64_t p) const {
        const uint64_t carried = static_cast<uint64_t>(sample_plcp[p / kSample]);
        const uint64_t r = p % kSample;
        return carried > r ? carried - r : 0;
    }
    void operator()(int range, uint64_t first_chunk, uint64_t end_chunk) {
        const uint64_t end = std::min(m, end_chunk * kChunk);
        for (uint64_t c = first_chunk; c < end_chunk; ++c) {
            const uint64_t stop = std::min(end, (c + 1) * kChunk);
            uint64_t most = 0;
            for (uint64_t j = c * kChunk; j < stop; ++j) {
                if (j + 2 * kAhead < end)
                    prefetch(sample_plcp + static_cast<uint64_t>(sa[j + 2 * kAhead]) / kSample);
                if (j + kAhead < end) {
                    const uint64_t ahead = static_cast<uint64_t>(sa[j + kAhead]);
                    const uint64_t h = bound(ahead);
                    items->prefetch_at(ahead + h);
                    items->prefetch_at(static_cast<uint64_t>(sa[j + kAhead - 1]) + h);
                    prefetch_write(bits + ((2 * ahead + h) >> 6));
                }
                const uint64_t p = static_cast<uint64_t>(sa[j]);
                const uint64_t v = j == 0 ? 0 : items->extend(p, static_cast<uint64_t>(sa[j - 1]), bound(p));
                most = std::max(most, v);
                lcp8[j] = static_cast<uint8_t>(v < kLcpSaturated ? v : kLcpSaturated);
                const uint64_t b = v + 2 * p;
                __atomic_fetch_or(bits + (b >> 6), uint64_t{1} << (b & 63), __ATOMIC_RELAXED);
            }
            chunk_max[c] = static_cast<Idx>(most);
            best[range] = std::max(best[range], most);
        }
    }
};

uint64_t bit_words(uint64_t n) {
    const uint64_t words = (2 * n + 1) / 64 + 1;
    return (words + kSelectBlockWords - 1) / kSelectBlockWords * kSelectBlockWords;
}

// The directory over finished bits: ones before each block, and the block
// of every sampled one, the last block standing for the samples past them.
bool build_select(Index *ix, uint64_t n) {
    const uint64_t words = bit_words(n);
    const uint64_t block_count = words / kSelectBlockWords;
    const uint64_t sample_count = (n >> kSelectSampleShift) + 2;
    ix->lcp_blocks = static_cast<uint64_t *>(sfa_mem_alloc(block_count * 8));
    if (ix->lcp_blocks == nullptr) return false;
    ix->lcp_samples = static_cast<uint64_t *>(sfa_mem_alloc(sample_count * 8));
    if (ix->lcp_samples == nullptr) return false;
    uint64_t ones = 0, s = 0;
    for (uint64_t b = 0; b < block_count; ++b) {
        ix->lcp_blocks[b] = ones;
        for (uint64_t w = 0; w < kSelectBlockWords; ++w)
            ones += popcount64(ix->lcp_bits[b * kSelectBlockWords + w]);
        while (s < sample_count && (s << kSelectSampleShift) < ones) ix->lcp_samples[s++] = b;
    }
    while (s < sample_count) ix->lcp_samples[s++] = block_count - 1;
    return true;
}

template <typename Idx, typename Items>
int lcp_phases(const Items &items, const Idx *sa, uint64_t m, uint64_t n, Index *ix,
               int threads, const Poller &poll, int phase) {
    const uint64_t samples = (n + kSample - 1) / kSample;
    Scratch<Idx> sample_plcp;
    if (!sample_plcp.allocate(samples)) return SFA_SA_NOMEM;
    std::memset(sample_plcp.p, 0xFF, samples * sizeof(Idx));
    SamplePhi<Idx> phi{sa, sample_plcp.p};
    if (!for_ranges(m, threads, poll, phase, phi)) return SFA_SA_INTERRUPTED;
    if (poll.stop(phase + 1, 0, samples)) return SFA_SA_INTERRUPTED;
    SamplePlcp<Idx, Items> by_text;
    by_text.items = &items;
    by_text.plcp = sample_plcp.p;
    for (uint64_t &h : by_text.h) h = 0;
    if (!for_ranges(samples, threads, poll, phase + 1, by_text, kSample)) return SFA_SA_INTERRUPTED;

    if (poll.stop(phase + 2, 0, m)) return SFA_SA_INTERRUPTED;
    ix->lcp8 = static_cast<uint8_t *>(sfa_mem_alloc(m));
    if (ix->lcp8 == nullptr) return SFA_SA_NOMEM;
    const uint64_t chunks = (m + kChunk - 1) / kChunk;
    Idx *chunk_max = static_cast<Idx *>(sfa_mem_alloc(chunks * sizeof(Idx)));
    if (chunk_max == nullptr) return SFA_SA_NOMEM;
    ix->chunk_max = chunk_max;
    const uint64_t words = bit_words(n);
    ix->lcp_bits = static_cast<uint64_t *>(sfa_mem_alloc(words * 8));
    if (ix->lcp_bits == nullptr) return SFA_SA_NOMEM;
    // Separators have PLCP 0: bit 2p.  The array's entries, the first
    // suffix's 0 among them, come from the pass.
    for (uint64_t s = 0; s < ix->string_count; ++s) {
        const uint64_t b = 2 * (ix->string_starts[s + 1] - 1);
        ix->lcp_bits[b >> 6] |= uint64_t{1} << (b & 63);
    }
    LcpPass<Idx, Items> pass;
    pass.items = &items;
    pass.sa = sa;
    pass.sample_plcp = sample_plcp.p;
    pass.lcp8 = ix->lcp8;
    pass.chunk_max = chunk_max;
    pass.bits = ix->lcp_bits;
    pass.m = m;
    for (uint64_t &b : pass.best) b = 0;
    if (!for_ranges(chunks, threads, poll, phase + 2, pass, kChunk)) return SFA_SA_INTERRUPTED;
    ix->max_lcp = 0;
    for (uint64_t b : pass.best) ix->max_lcp = std::max(ix->max_lcp, b);
    sfa_mem_free(sample_plcp.release());
    return build_select(ix, n) ? SFA_SA_OK : SFA_SA_NOMEM;
}

}  // namespace

uint64_t lcp_phase_bytes(uint64_t m, uint64_t n, uint64_t index_size) {
    const uint64_t samples = (n + kSample - 1) / kSample * index_size;
    return samples + m + ((m + kChunk - 1) / kChunk) * index_size + bit_words(n) * 8;
}

uint64_t lcp_index_bytes(uint64_t m, uint64_t n, uint64_t index_size) {
    const uint64_t words = bit_words(n);
    return m + ((m + kChunk - 1) / kChunk) * index_size + words * 8 +
           words / kSelectBlockWords * 8 + ((n >> kSelectSampleShift) + 2) * 8;
}

template <typename Idx>
int build_lcp(const LcpInput &in, const Idx *sa, uint64_t m, uint64_t n, Index *ix,
              int threads, const Poller &poll, int phase) {
    if (m == 0) return SFA_SA_OK;
    if (in.text == nullptr) {
        const bool one = in.strings == 1;
        if (in.ids) {
            const SourceItems<true> items{in.source->data, in.starts, in.separators, one};
            return lcp_phases<Idx>(items, sa, m, n, ix, threads, poll, phase);
        }
        const SourceItems<false> items{in.source->data, in.starts, in.separators, one};
        return lcp_phases<Idx>(items, sa, m, n, ix, threads, poll, phase);
    }
    switch (in.width) {
    case 1: return lcp_phases<Idx>(TextItems<1>{in.text}, sa, m, n, ix, threads, poll, phase);
    case 2: return lcp_phases<Idx>(TextItems<2>{in.text}, sa, m, n, ix, threads, poll, phase);
    case 3: return lcp_phases<Idx>(TextItems<3>{in.text}, sa, m, n, ix, threads, poll, phase);
    default: return lcp_phases<Idx>(TextItems<4>{in.text}, sa, m, n, ix, threads, poll, phase);
    }
}

template int build_lcp<int32_t>(const LcpInput &, const int32_t *, uint64_t, uint64_t, Index *,
                                int, const Poller &, int);
template int build_lcp<int64_t>(const LcpInput &, const int64_t *, uint64_t, uint64_t, Index *,
                                int, const Poller &, int);

}  // namespace sfa_sa
