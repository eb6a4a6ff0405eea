/*
 * The LCP array by the permuted (Phi) method, and the ranges that spread a
 * phase over threads.
 *
 * Phi[SA[j]] = SA[j - 1] is written into the PLCP array itself, which is
 * then overwritten in text order: PLCP[p] is the common prefix of suffix p
 * and its predecessor in the array, and PLCP[p + 1] >= PLCP[p] - 1, so one
 * pass does a linear number of comparisons.  Comparisons stop at a
 * separator, which is what keeps every common prefix inside its strings.
 * Text ranges run on separate threads, each starting again from h = 0: the
 * restart costs at most one string's length per range.  Last, the LCP is
 * read once in array order into a one-byte copy saturated at 255, with the
 * greatest value of every chunk of 256 entries, which is what the searches
 * scan.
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

template <typename Idx>
struct PhiPass {
    static constexpr uint64_t kAhead = 32;
    const Idx *sa;
    Idx *phi;
    void operator()(int, uint64_t begin, uint64_t end) {
        uint64_t j = begin;
        if (j == 0) {
            phi[sa[0]] = -1;
            j = 1;
        }
        const uint64_t ahead_end = end > kAhead ? end - kAhead : 0;
        for (; j < ahead_end; ++j) {
            prefetch_write(phi + sa[j + kAhead]);
            phi[sa[j]] = sa[j - 1];
        }
        for (; j < end; ++j) phi[sa[j]] = sa[j - 1];
    }
};

template <typename Idx, int W>
struct PlcpPass {
    static constexpr uint64_t kAhead = 24;
    const uint8_t *text;
    Idx *plcp;
    uint64_t h[kMaxThreads];  // carried from one sub-range of a range to the next
    void operator()(int range, uint64_t begin, uint64_t end) {
        uint64_t hh = h[range];
        for (uint64_t p = begin; p < end; ++p) {
            // The predecessor's items are a random access: ask for them
            // early, guessing that h will have shrunk by then.
            if (p + kAhead < end) {
                const Idx ahead = plcp[p + kAhead];
                if (ahead >= 0) prefetch(text + (static_cast<uint64_t>(ahead) + (hh > kAhead ? hh - kAhead : 0)) * W);
            }
            if (item_at<W>(text, p) == 0) {
                plcp[p] = 0;
                hh = 0;
                continue;
            }
            const Idx q = plcp[p];
            if (q < 0) {
                plcp[p] = 0;
                hh = 0;
                continue;
            }
            hh = extend<W>(text, p, static_cast<uint64_t>(q), hh);
            plcp[p] = static_cast<Idx>(hh);
            if (hh > 0) --hh;
        }
        h[range] = hh;
    }
};

template <typename Idx, int W>
bool plcp_pass(const uint8_t *text, Idx *plcp, uint64_t n, int threads, const Poller &poll,
               int phase) {
    PlcpPass<Idx, W> pass;
    pass.text = text;
    pass.plcp = plcp;
    for (uint64_t &h : pass.h) h = 0;
    return for_ranges(n, threads, poll, phase, pass);
}

// Works on whole chunks, so that each chunk's maximum comes from one thread.
template <typename Idx>
struct Lcp8Pass {
    static constexpr uint64_t kAhead = 16;
    const Idx *sa;
    const Idx *plcp;
    uint8_t *lcp8;
    Idx *chunk_max;
    uint64_t m;
    uint64_t best[kMaxThreads];
    void operator()(int range, uint64_t first_chunk, uint64_t end_chunk) {
        const uint64_t end = std::min(m, end_chunk * kChunk);
        for (uint64_t c = first_chunk; c < end_chunk; ++c) {
            const uint64_t stop = std::min(end, (c + 1) * kChunk);
            Idx most = 0;
            for (uint64_t j = c * kChunk; j < stop; ++j) {
                if (j + kAhead < end) prefetch(plcp + sa[j + kAhead]);
                const Idx v = plcp[sa[j]];
                most = std::max(most, v);
                lcp8[j] = static_cast<uint8_t>(v < static_cast<Idx>(kLcpSaturated) ? v : kLcpSaturated);
            }
            chunk_max[c] = most;
            best[range] = std::max(best[range], static_cast<uint64_t>(most));
        }
    }
};

}  // namespace

template <typename Idx>
int compute_plcp(const uint8_t *text, int width, const Idx *sa, uint64_t m, Idx *plcp,
                 uint64_t n, int threads, const Poller &poll, int phase) {
    if (m == 0) return SFA_SA_OK;
    PhiPass<Idx> phi{sa, plcp};
    if (!for_ranges(m, threads, poll, phase, phi)) return SFA_SA_INTERRUPTED;
    if (poll.stop(phase + 1, 0, n)) return SFA_SA_INTERRUPTED;
    bool ok;
    switch (width) {
    case 1: ok = plcp_pass<Idx, 1>(text, plcp, n, threads, poll, phase + 1); break;
    case 2: ok = plcp_pass<Idx, 2>(text, plcp, n, threads, poll, phase + 1); break;
    case 3: ok = plcp_pass<Idx, 3>(text, plcp, n, threads, poll, phase + 1); break;
    default: ok = plcp_pass<Idx, 4>(text, plcp, n, threads, poll, phase + 1); break;
    }
    return ok ? SFA_SA_OK : SFA_SA_INTERRUPTED;
}

template <typename Idx>
int fill_lcp8(const Idx *sa, const Idx *plcp, uint64_t m, uint8_t *lcp8, Idx *chunk_max,
              uint64_t *max_lcp, int threads, const Poller &poll, int phase) {
    Lcp8Pass<Idx> pass;
    pass.sa = sa;
    pass.plcp = plcp;
    pass.lcp8 = lcp8;
    pass.chunk_max = chunk_max;
    pass.m = m;
    for (uint64_t &b : pass.best) b = 0;
    if (!for_ranges((m + kChunk - 1) / kChunk, threads, poll, phase, pass, kChunk))
        return SFA_SA_INTERRUPTED;
    *max_lcp = 0;
    for (uint64_t b : pass.best) *max_lcp = std::max(*max_lcp, b);
    return SFA_SA_OK;
}

template int compute_plcp<int32_t>(const uint8_t *, int, const int32_t *, uint64_t, int32_t *,
                                   uint64_t, int, const Poller &, int);
template int compute_plcp<int64_t>(const uint8_t *, int, const int64_t *, uint64_t, int64_t *,
                                   uint64_t, int, const Poller &, int);
template int fill_lcp8<int32_t>(const int32_t *, const int32_t *, uint64_t, uint8_t *,
                                int32_t *, uint64_t *, int, const Poller &, int);
template int fill_lcp8<int64_t>(const int64_t *, const int64_t *, uint64_t, uint8_t *,
                                int64_t *, uint64_t *, int, const Poller &, int);

}  // namespace sfa_sa
