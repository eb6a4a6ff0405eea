/*
 * The suffix sort of large inputs over several threads, by prefix doubling.
 *
 * Items become codes: 0 past the end of the text, item + 1 otherwise, so
 * the separator (1) orders before every item and a suffix before the longer
 * ones it is a prefix of, which is divsufsort's order.  The codes of the
 * first k items of each suffix, packed into 64 bits (21 for DNA with its
 * separator) and read from the text, rank it first: the positions go into
 * buckets by the top 16 bits, a bucket that fits in a worker's scratch is
 * sorted there as pairs of key and position by radix, and a larger one is
 * first split by the next 16 bits into the rank array and back (free until
 * the first ranks are written).  From there each round sorts only the
 * groups of suffixes still equal, by the group of the suffix h items on,
 * which doubles h, until no two suffixes share a group; in the first, the
 * groups of a few suffixes are read on in the text instead, which settles
 * the short repeats at once.  A group too large for the scratch (a run of
 * one letter) is split in three around one key, in place.
 *
 * The groups are runs of the array marked by a bit at their first entry; a
 * suffix's rank is the first entry of its group.  A round reads the ranks
 * while it sorts and marks the new groups in a second bit vector, and only
 * once every worker is done writes the new ranks, so no worker reads a rank
 * another is changing.
 *
 * Memory beside the text: the array and the ranks (n positions each; the
 * caller frees the ranks once the array is sorted), two bit vectors, and each
 * worker's scratch (kept near n / 4 bytes in all).  Workers take tasks from
 * a shared counter, look at a stop flag between stretches of work, and
 * neither allocate nor poll: the calling thread polls while they run.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "sa_internal.hpp"
#include "sfa_alloc.hpp"

namespace sfa_sa {

namespace {

constexpr int kTopBits = 16;
constexpr uint64_t kBuckets = uint64_t{1} << kTopBits;
constexpr uint64_t kStretch = uint64_t{1} << 16;  // work between looks at the stop flag
// In the first round, groups of up to this many suffixes are sorted by
// reading the text, up to kTextReach items on (or h, if longer).
constexpr uint64_t kTextGroup = 16;
// How far ahead in the array the random reads are prefetched.
constexpr uint64_t kAhead = 24;
// Pairs of the first sort that are sorted by comparisons rather than by
// another radix pass.
constexpr uint64_t kFewPairs = 32;
constexpr uint64_t kTextReach = 32;

// Thrown out of a long stretch of work when the stop flag is up, caught by
// the worker that runs the task: the array is dropped whatever state it is
// in.
struct Stopped {};

// Runs task(worker, t, stop) for every t in [0, tasks) over up to `threads`
// workers, which draw the next t from a shared counter.  The calling thread
// polls while they work.  With no thread to be had the tasks run here, a
// poll after each.  False when the poll asked to stop.
template <typename Task>
bool run_tasks(uint64_t tasks, int threads, const Poller &poll, Task &task) {
    std::atomic<uint64_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished_cv;
    int finished = 0;
    auto work = [&](int worker) {
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) break;
            const uint64_t t = next.fetch_add(1, std::memory_order_relaxed);
            if (t >= tasks) break;
            try {
                task(worker, t, stop);
            } catch (const Stopped &) {
                break;
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
        finished_cv.notify_one();
    };
    const int wanted = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(threads), tasks));
    std::thread pool[kMaxThreads];
    int started = 0;
    for (int w = 0; w < wanted; ++w) {
        try {
            pool[started] = std::thread(work, started);
            ++started;
        } catch (...) {
            break;
        }
    }
    bool stopped = false;
    if (started == 0) {
        for (uint64_t t = 0; t < tasks && !stopped; ++t) {
            task(0, t, stop);  // nothing sets the flag here: it never throws
            stopped = poll.stop(kPhaseSort, t + 1, tasks);
        }
        return !stopped;
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (finished < started) {
            finished_cv.wait_for(lock, std::chrono::milliseconds(20));
            if (finished == started || stopped) continue;
            lock.unlock();
            const uint64_t done = std::min(tasks, next.load(std::memory_order_relaxed));
            if (poll.stop(kPhaseSort, done, tasks)) {
                stopped = true;
                stop.store(true, std::memory_order_relaxed);
            }
            lock.lock();
        }
    }
    for (int w = 0; w < started; ++w) pool[w].join();
    return !stopped && !stop.load();
}

inline uint32_t item_of(const uint8_t *text, int width, uint64_t p) {
    const uint8_t *a = text + p * static_cast<uint64_t>(width);
    uint32_t v = 0;
    for (int b = 0; b < width; ++b) v = (v << 8) | a[b];
    return v;
}

inline bool bit(const uint64_t *bits, uint64_t j) { return (bits[j >> 6] >> (j & 63)) & 1; }
inline void set_bit(uint64_t *bits, uint64_t j) {
    __atomic_fetch_or(bits + (j >> 6), uint64_t{1} << (j & 63), __ATOMIC_RELAXED);
}
// The first set bit at or after j; the bit at n is always set.
inline uint64_t next_bit(const uint64_t *bits, uint64_t j) {
    uint64_t w = j >> 6;
    uint64_t word = bits[w] & (~uint64_t{0} << (j & 63));
    while (word == 0) word = bits[++w];
    return (w << 6) + static_cast<uint64_t>(__builtin_ctzll(word));
}
// The last set bit at or before j; bit 0 is always set.
inline uint64_t last_bit(const uint64_t *bits, uint64_t j) {
    uint64_t w = j >> 6;
    const unsigned shift = 63 - static_cast<unsigned>(j & 63);
    uint64_t word = (bits[w] << shift) >> shift;
    while (word == 0) word = bits[--w];
    return (w << 6) + 63 - clz64(word);
}

// The first clear bit in [j, limit), or limit.
inline uint64_t next_clear(const uint64_t *bits, uint64_t j, uint64_t limit) {
    if (j >= limit) return limit;
    uint64_t w = j >> 6;
    uint64_t word = ~bits[w] & (~uint64_t{0} << (j & 63));
    while (word == 0) {
        if ((++w << 6) >= limit) return limit;
        word = ~bits[w];
    }
    return std::min(limit, (w << 6) + static_cast<uint64_t>(__builtin_ctzll(word)));
}

// Calls f(g, end) for every group [g, end) of two or more entries that
// starts in [b, e) (bit g set, bit g + 1 clear), skipping the groups of one
// a word at a time.
template <typename F>
inline void shared_groups(const uint64_t *marks, uint64_t n, uint64_t b, uint64_t e, F &&f) {
    const uint64_t limit = std::min(n, e + 1);
    for (uint64_t z = next_clear(marks, b + 1, limit); z < limit;) {
        const uint64_t end = next_bit(marks, z);
        if (bit(marks, z - 1)) f(z - 1, end);
        z = next_clear(marks, end + 1, limit);
    }
}

struct Pair {
    uint64_t key;
    uint64_t pos;
    bool operator<(const Pair &o) const { return key < o.key; }
};

template <typename Idx>
struct Sorter {
    const uint8_t *text;
    int width;
    uint64_t n;
    Idx *sa;
    Idx *rank;
    int threads;
    const Poller *poll;

    unsigned bits = 1;  // of a code
    unsigned k = 1;     // items in a 64-bit key
    uint64_t *marks = nullptr;  // group starts, n + 1 bits
    uint64_t *fresh = nullptr;  // the round's new group starts
    uint64_t words = 0;
    Pair *scratch = nullptr;  // cap pairs per worker
    Idx *counts = nullptr;    // 2 * kBuckets per worker: a split's counts, a round's lists
    uint64_t cap = 0;
    uint64_t *bucket_start = nullptr;  // kBuckets + 1
    Idx *histograms = nullptr;         // kBuckets per part
    uint64_t parts = 0;

    uint64_t code(uint64_t p) const { return p < n ? uint64_t{item_of(text, width, p)} + 1 : 0; }
    // The codes of the first k items, packed from the top of 64 bits, read
    // from the text: while the first sort runs, the rank array is free to
    // serve as its second buffer.
    uint64_t key(uint64_t p) const {
        uint64_t v = 0;
        if (width == 1 && p + k <= n) {
            const uint8_t *a = text + p;
            for (unsigned d = 0; d < k; ++d) v = (v << bits) | (uint64_t{a[d]} + 1);
        } else {
            for (unsigned d = 0; d < k; ++d) v = (v << bits) | code(p + d);
        }
        return v << (64 - k * bits);
    }
    // Digit d of the key, its 16 bits from bit 64 - 16 (d + 1) down (digit
    // 0, the bucket, is rolled along the text by each_top).
    uint32_t digit(uint64_t p, unsigned d) const {
        return static_cast<uint32_t>(key(p) >> (48 - 16 * d)) & (kBuckets - 1);
    }

    // Suffixes a + h and b + h compared over at most `limit` items, of a
    // one-byte text: -1, 0 (equal that far) or 1.  A suffix that ends
    // first is the smaller.  Eight items at a time; the text's 8 zero bytes
    // of padding keep the loads inside it.
    int compare_text(uint64_t a, uint64_t b, uint64_t limit) const {
        const uint64_t la = n - a, lb = n - b;
        const uint64_t length = std::min({limit, la, lb});
        const uint8_t *x = text + a, *y = text + b;
        uint64_t d = 0;
        for (; d + 8 <= length; d += 8) {
            uint64_t u, v;
            std::memcpy(&u, x + d, 8);
            std::memcpy(&v, y + d, 8);
            if (u != v) {
                u = __builtin_bswap64(u);
                v = __builtin_bswap64(v);
                return u < v ? -1 : 1;
            }
        }
        for (; d < length; ++d)
            if (x[d] != y[d]) return x[d] < y[d] ? -1 : 1;
        if (length == limit) return 0;
        return la < lb ? -1 : la > lb ? 1 : 0;
    }

    template <typename F>
    bool run(uint64_t tasks, F &&f) {
        return run_tasks(tasks, threads, *poll, f);
    }

    // f(p, digit 0 of p) for p in [b, e), the codes rolled along.
    template <typename F>
    void each_top(uint64_t b, uint64_t e, const std::atomic<bool> &stop, F &&f) const {
        if (b == e) return;
        const unsigned items = std::min(k, (16 + bits - 1) / bits);
        const unsigned shift = 64 - items * bits;
        const uint64_t mask = items * bits == 64 ? ~uint64_t{0} : (uint64_t{1} << (items * bits)) - 1;
        uint64_t v = 0;
        for (unsigned i = 0; i + 1 < items; ++i) v = (v << bits) | code(b + i);
        for (uint64_t p = b; p < e; ++p) {
            v = ((v << bits) | code(p + items - 1)) & mask;
            f(p, static_cast<uint32_t>((v << shift) >> 48));
            if ((p & (kStretch - 1)) == 0 && stop.load(std::memory_order_relaxed)) return;
        }
    }

    // Positions into buckets by their first 16 bits, each part of the text
    // counted and then placed by a worker of its own.
    bool bucket_positions() {
        const uint64_t part = (n + parts - 1) / parts;
        auto range = [&](uint64_t t, uint64_t *b, uint64_t *e) {
            *b = std::min(n, t * part);
            *e = std::min(n, *b + part);
        };
        if (!run(parts, [&](int, uint64_t t, std::atomic<bool> &stop) {
                Idx *h = histograms + t * kBuckets;
                uint64_t b, e;
                range(t, &b, &e);
                each_top(b, e, stop, [&](uint64_t, uint32_t top) { ++h[top]; });
            }))
            return false;
        uint64_t sum = 0;
        for (uint64_t c = 0; c < kBuckets; ++c) {
            bucket_start[c] = sum;
            for (uint64_t t = 0; t < parts; ++t) {
                const uint64_t size = static_cast<uint64_t>(histograms[t * kBuckets + c]);
                histograms[t * kBuckets + c] = static_cast<Idx>(sum);
                sum += size;
            }
        }
        bucket_start[kBuckets] = sum;
        return run(parts, [&](int, uint64_t t, std::atomic<bool> &stop) {
            Idx *h = histograms + t * kBuckets;
            uint64_t b, e;
            range(t, &b, &e);
            each_top(b, e, stop, [&](uint64_t p, uint32_t top) { sa[h[top]++] = static_cast<Idx>(p); });
        });
    }

    // The entries [b, e), whose keys agree above bit `shift` + 8, by their
    // keys, as pairs in a worker's scratch: each key is read from the text
    // once, where a sort of positions would read it at every comparison.
    void sort_pairs(Pair *pairs, uint64_t b, uint64_t e, unsigned shift) {
        for (uint64_t j = b; j < e; ++j) {
            if (j + kAhead < e) prefetch(text + static_cast<uint64_t>(sa[j + kAhead]) * width);
            const uint64_t p = static_cast<uint64_t>(sa[j]);
            pairs[j - b] = Pair{key(p), p};
        }
        radix_pairs(pairs, e - b, shift);
        set_bit(marks, b);
        for (uint64_t j = b; j < e; ++j) {
            sa[j] = static_cast<Idx>(pairs[j - b].pos);
            if (j > b && pairs[j - b].key != pairs[j - b - 1].key) set_bit(marks, j);
        }
    }

    // Pairs by key, 8 bits at a time from bit `shift` up, in place
    // (American flag), a few left to std::sort.
    static void radix_pairs(Pair *a, uint64_t size, unsigned shift) {
        for (;;) {
            if (size <= kFewPairs) {
                std::sort(a, a + size);
                return;
            }
            uint64_t count[256] = {};
            for (uint64_t i = 0; i < size; ++i) ++count[(a[i].key >> shift) & 255];
            uint64_t head[256], end[256], sum = 0;
            unsigned used = 0;
            for (unsigned c = 0; c < 256; ++c) {
                head[c] = sum;
                sum += count[c];
                end[c] = sum;
                used += count[c] != 0;
            }
            if (used > 1) {
                for (unsigned c = 0; c < 256; ++c) {
                    while (head[c] < end[c]) {
                        Pair x = a[head[c]];
                        unsigned d = static_cast<unsigned>((x.key >> shift) & 255);
                        while (d != c) {
                            std::swap(x, a[head[d]++]);
                            d = static_cast<unsigned>((x.key >> shift) & 255);
                        }
                        a[head[c]++] = x;
                    }
                }
            }
            if (shift == 0) return;
            if (used == 1) {  // one digit: on to the next, no pass needed
                shift -= 8;
                continue;
            }
            for (unsigned c = 0; c < 256; ++c) {
                const uint64_t from = end[c] - count[c];
                if (count[c] > 1) radix_pairs(a + from, count[c], shift - 8);
            }
            return;
        }
    }

    // A bucket whose keys agree on their first d digits: as pairs if it
    // fits in the scratch, else by digit d into the same stretch of the
    // rank array and back, then each part the same way.  Only a long run of
    // one letter or of one short pattern keeps a part too large past the
    // last digit: its suffixes share k items, for the rounds to sort.
    void sort_large(int worker, uint64_t b, uint64_t e, unsigned d,
                    const std::atomic<bool> &stop) {
        if (d == 4) {  // all k items agree
            set_bit(marks, b);
            return;
        }
        if (e - b <= cap) {
            // Agreeing on digits 0 to d - 1: the bits from 64 - 16 d up.
            sort_pairs(scratch + static_cast<uint64_t>(worker) * cap, b, e, 56 - 16 * d);
            return;
        }
        auto look = [&](uint64_t j) {
            if ((j & (kStretch - 1)) == 0 && stop.load(std::memory_order_relaxed)) throw Stopped{};
        };
        auto ask = [&](uint64_t j) {
            if (j + kAhead < e) prefetch(text + static_cast<uint64_t>(sa[j + kAhead]) * width);
        };
        Idx *count = counts + static_cast<uint64_t>(worker) * 2 * kBuckets;
        std::fill(count, count + kBuckets, Idx{0});
        for (uint64_t j = b; j < e; ++j) {
            ask(j);
            ++count[digit(static_cast<uint64_t>(sa[j]), d)];
            look(j);
        }
        uint64_t sum = b;
        for (uint64_t c = 0; c < kBuckets; ++c) {
            const uint64_t size = static_cast<uint64_t>(count[c]);
            count[c] = static_cast<Idx>(sum);
            sum += size;
        }
        for (uint64_t j = b; j < e; ++j) {
            ask(j);
            rank[count[digit(static_cast<uint64_t>(sa[j]), d)]++] = sa[j];
            look(j);
        }
        std::memcpy(sa + b, rank + b, (e - b) * sizeof(Idx));
        // Each part found again by reading on: the parts below reuse the
        // counts.
        for (uint64_t g = b; g < e;) {
            const uint32_t c = digit(static_cast<uint64_t>(sa[g]), d);
            uint64_t end = g + 1;
            for (; end < e; ++end) {
                ask(end);
                if (digit(static_cast<uint64_t>(sa[end]), d) != c) break;
                look(end);
            }
            sort_large(worker, g, end, d + 1, stop);
            g = end;
        }
    }

    // Every bucket sorted by the first k codes.
    bool sort_buckets() {
        return run(kBuckets, [&](int worker, uint64_t c, std::atomic<bool> &stop) {
            const uint64_t b = bucket_start[c], e = bucket_start[c + 1];
            if (b == e) return;
            if (e - b == 1)
                set_bit(marks, b);
            else
                sort_large(worker, b, e, 1, stop);
        });
    }

    // rank[sa[j]] = the first entry of j's group, for the groups in chunks
    // of the array; `only_old` limits it to the groups of `marks` that had
    // two or more entries, with the starts taken from `fresh`.
    bool assign_ranks(const uint64_t *groups, bool only_old) {
        const uint64_t tasks = (n + kStretch - 1) / kStretch;
        return run(tasks, [&](int worker, uint64_t t, std::atomic<bool> &stop) {
            const uint64_t b = t * kStretch, e = std::min(n, b + kStretch);
            if (!only_old) {
                uint64_t start = last_bit(groups, b);
                for (uint64_t j = b; j < e; ++j) {
                    if (bit(groups, j)) start = j;
                    if (j + kAhead < n) prefetch_write(rank + sa[j + kAhead]);
                    rank[sa[j]] = static_cast<Idx>(start);
                }
                return;
            }
            // Of a group the round split, the entries of its first part
            // keep their rank (its start), and a group it left whole keeps
            // all of them: long repeats stay whole for many rounds.  The
            // stretches to write are listed first, so that a cursor running
            // ahead over them can ask for the ranks' lines early.
            Idx *list = counts + static_cast<uint64_t>(worker) * 2 * kBuckets;
            uint64_t stretches = 0;
            shared_groups(marks, n, b, e, [&](uint64_t g, uint64_t end) {
                const uint64_t changed = next_bit(groups, g + 1);
                if (changed >= end) return;
                list[2 * stretches] = static_cast<Idx>(changed);
                list[2 * stretches + 1] = static_cast<Idx>(end);
                ++stretches;
            });
            uint64_t cursor_stretch = 0;
            uint64_t cursor = stretches > 0 ? static_cast<uint64_t>(list[0]) : 0;
            auto ask = [&]() {
                if (cursor_stretch >= stretches) return;
                prefetch_write(rank + sa[cursor]);
                if (++cursor == static_cast<uint64_t>(list[2 * cursor_stretch + 1]) &&
                    ++cursor_stretch < stretches)
                    cursor = static_cast<uint64_t>(list[2 * cursor_stretch]);
            };
            for (uint64_t i = 0; i < kAhead; ++i) ask();
            for (uint64_t i = 0; i < stretches; ++i) {
                const uint64_t end = static_cast<uint64_t>(list[2 * i + 1]);
                uint64_t start = static_cast<uint64_t>(list[2 * i]);
                for (uint64_t j = start; j < end; ++j) {
                    // A run of one letter makes a group of millions.
                    if ((j & (kStretch - 1)) == 0 && stop.load(std::memory_order_relaxed))
                        throw Stopped{};
                    if (bit(groups, j)) start = j;
                    ask();
                    rank[sa[j]] = static_cast<Idx>(start);
                }
            }
        });
    }

    // The rank h items on, one more (0 past the end).
    uint64_t later(uint64_t p, uint64_t h) const {
        return p + h < n ? static_cast<uint64_t>(rank[p + h]) + 1 : 0;
    }

    // The group [g, end) by the rank h items on, from a worker's scratch;
    // the new starts into fresh.  Returns the number of groups of two or
    // more it leaves.
    uint64_t by_pairs(Pair *pairs, uint64_t g, uint64_t end, uint64_t h) {
        if (end - g < 2) return 0;
        for (uint64_t j = g; j < end; ++j) {
            const uint64_t p = static_cast<uint64_t>(sa[j]);
            pairs[j - g] = Pair{later(p, h), p};
        }
        std::sort(pairs, pairs + (end - g));
        uint64_t left = 0, run_start = g;
        for (uint64_t j = g; j < end; ++j) {
            sa[j] = static_cast<Idx>(pairs[j - g].pos);
            if (j > g && pairs[j - g].key != pairs[j - g - 1].key) {
                set_bit(fresh, j);
                if (j - run_start >= 2) ++left;
                run_start = j;
            }
        }
        if (end - run_start >= 2) ++left;
        return left;
    }

    // A group too large for the scratch: split in three around the key of
    // its middle entry, and the smaller and larger parts again, down to
    // parts that fit.  A run of one letter is such a group with nearly
    // every entry of one key, which a pass a round settles, where a sort
    // would take many.  The larger side is split in the loop, the smaller
    // one below, so the depth stays logarithmic.
    uint64_t split_large(Pair *pairs, uint64_t g, uint64_t end, uint64_t h,
                         const std::atomic<bool> &stop) {
        uint64_t left = 0, steps = 0;
        while (end - g > cap) {
            const uint64_t pivot = later(static_cast<uint64_t>(sa[g + (end - g) / 2]), h);
            uint64_t lo = g, mid = g, hi = end;
            while (mid < hi) {
                if ((++steps & (kStretch - 1)) == 0 && stop.load(std::memory_order_relaxed))
                    throw Stopped{};
                const uint64_t key = later(static_cast<uint64_t>(sa[mid]), h);
                if (key < pivot)
                    std::swap(sa[lo++], sa[mid++]);
                else if (key > pivot)
                    std::swap(sa[mid], sa[--hi]);
                else
                    ++mid;
            }
            set_bit(fresh, lo);
            if (hi < end) set_bit(fresh, hi);
            if (hi - lo >= 2) ++left;
            if (lo - g < end - hi) {
                left += lo - g > cap ? split_large(pairs, g, lo, h, stop) : by_pairs(pairs, g, lo, h);
                g = hi;
            } else {
                left += end - hi > cap ? split_large(pairs, hi, end, h, stop)
                                       : by_pairs(pairs, hi, end, h);
                end = lo;
            }
        }
        return left + by_pairs(pairs, g, end, h);
    }

    // One round: every group of two or more sorted by the rank h items on.
    // Returns false when stopped; *left counts the groups still shared.
    bool round(uint64_t h, bool first, uint64_t *left) {
        std::memcpy(fresh, marks, words * 8);
        std::atomic<uint64_t> shared{0};
        const uint64_t tasks = (n + kStretch - 1) / kStretch;
        // In the first round, a group of a few suffixes, most often copies
        // of a short repeat, is read on in the text past h, which settles
        // most of them now rather than in later rounds; they then share at
        // least h + limit >= 2h items.  Only once: what is left are long
        // repeats, which reading would cost more than the rounds.
        const bool by_text = first && width == 1;
        const uint64_t limit = std::max(h, kTextReach);
        auto text_read = [&](uint64_t size) { return by_text && size <= kTextGroup; };
        auto later = [&](uint64_t p) { return this->later(p, h); };
        auto order = [&](Idx x, Idx y) {
            return compare_text(static_cast<uint64_t>(x) + h, static_cast<uint64_t>(y) + h, limit);
        };
        bool ok = run(tasks, [&](int worker, uint64_t t, std::atomic<bool> &stop) {
            const uint64_t b = t * kStretch, e = std::min(n, b + kStretch);
            Pair *pairs = scratch + static_cast<uint64_t>(worker) * cap;
            // The chunk's shared groups are listed first (in the worker's
            // counting space, free after the first sort), so that a cursor
            // running ahead over their entries can ask for what each will
            // read: they lie scattered among settled entries, and every read
            // is a miss.  A chunk of kStretch entries has at most
            // kStretch / 2 groups of two or more.
            Idx *list = counts + static_cast<uint64_t>(worker) * 2 * kBuckets;
            uint64_t groups = 0;
            shared_groups(marks, n, b, e, [&](uint64_t g, uint64_t end) {
                list[2 * groups] = static_cast<Idx>(g);
                list[2 * groups + 1] = static_cast<Idx>(end);
                ++groups;
            });
            auto start_of = [&](uint64_t i) { return static_cast<uint64_t>(list[2 * i]); };
            auto end_of = [&](uint64_t i) { return static_cast<uint64_t>(list[2 * i + 1]); };
            uint64_t cursor_group = 0, cursor = groups > 0 ? start_of(0) : 0;
            uint64_t asked = 0, done = 0;
            auto ask_until = [&](uint64_t wanted) {
                while (asked < wanted && cursor_group < groups) {
                    const uint64_t size = end_of(cursor_group) - start_of(cursor_group);
                    if (size > cap) {  // sorted in place, unasked
                        if (++cursor_group < groups) cursor = start_of(cursor_group);
                        continue;
                    }
                    const uint64_t q = static_cast<uint64_t>(sa[cursor]) + h;
                    if (q < n) {
                        if (text_read(size))
                            prefetch(text + q);
                        else
                            prefetch(rank + q);
                    }
                    ++asked;
                    if (++cursor == end_of(cursor_group) && ++cursor_group < groups)
                        cursor = start_of(cursor_group);
                }
            };
            uint64_t here = 0;
            for (uint64_t i = 0; i < groups; ++i) {
                if (stop.load(std::memory_order_relaxed)) return;
                const uint64_t g = start_of(i), end = end_of(i), size = end - g;
                if (size <= cap) {
                    ask_until(done + size + kAhead);
                    done += size;
                }
                if (text_read(size)) {
                    if (size == 2) {
                        const int c = order(sa[g], sa[g + 1]);
                        if (c > 0) std::swap(sa[g], sa[g + 1]);
                        if (c != 0)
                            set_bit(fresh, g + 1);
                        else
                            ++here;
                        continue;
                    }
                    std::sort(sa + g, sa + end, [&](Idx x, Idx y) { return order(x, y) < 0; });
                    uint64_t run_start = g;
                    for (uint64_t j = g + 1; j < end; ++j) {
                        if (order(sa[j - 1], sa[j]) != 0) {
                            set_bit(fresh, j);
                            if (j - run_start >= 2) ++here;
                            run_start = j;
                        }
                    }
                    if (end - run_start >= 2) ++here;
                } else if (size == 2) {
                    const uint64_t x = later(static_cast<uint64_t>(sa[g]));
                    const uint64_t y = later(static_cast<uint64_t>(sa[g + 1]));
                    if (x > y) std::swap(sa[g], sa[g + 1]);
                    if (x != y)
                        set_bit(fresh, g + 1);
                    else
                        ++here;
                } else if (size <= cap) {
                    here += by_pairs(pairs, g, end, h);
                } else {
                    here += split_large(pairs, g, end, h, stop);
                }
            }
            shared.fetch_add(here, std::memory_order_relaxed);
        });
        if (!ok) return false;
        if (!assign_ranks(fresh, true)) return false;
        std::memcpy(marks, fresh, words * 8);
        *left = shared.load();
        return true;
    }

    // A position below n that starts no group: a group of two or more.
    bool any_shared() const {
        const uint64_t full = n >> 6;
        for (uint64_t w = 0; w < full; ++w)
            if (marks[w] != ~uint64_t{0}) return true;
        const uint64_t mask = (uint64_t{1} << (n & 63)) - 1;
        return (marks[full] & mask) != mask;
    }

    int sort() {
        std::atomic<uint32_t> largest{0};
        if (!run((n + kStretch - 1) / kStretch, [&](int, uint64_t t, std::atomic<bool> &) {
                uint32_t most = 0;
                const uint64_t b = t * kStretch, e = std::min(n, b + kStretch);
                for (uint64_t p = b; p < e; ++p) most = std::max(most, item_of(text, width, p));
                uint32_t seen = largest.load(std::memory_order_relaxed);
                while (most > seen && !largest.compare_exchange_weak(seen, most)) {
                }
            }))
            return SFA_SA_INTERRUPTED;
        bits = 64 - static_cast<unsigned>(clz64(uint64_t{largest.load()} + 1));
        k = std::max(1u, 64 / bits);
        if (!bucket_positions()) return SFA_SA_INTERRUPTED;
        if (!sort_buckets()) return SFA_SA_INTERRUPTED;
        // Bits past the last group's end do not count as starts but stop
        // the scans.
        marks[n >> 6] |= uint64_t{1} << (n & 63);
        if (!assign_ranks(marks, false)) return SFA_SA_INTERRUPTED;
        uint64_t h = k;
        for (bool shared = any_shared(), first = true; shared; h *= 2, first = false) {
            uint64_t left = 0;
            if (!round(h, first, &left)) return SFA_SA_INTERRUPTED;
            shared = left > 0;
        }
        return poll->stop(kPhaseSort, 1, 1) ? SFA_SA_INTERRUPTED : SFA_SA_OK;
    }
};

// Pairs of a worker's scratch: n / 4 bytes over all workers, and enough for
// a bucket of random text.
uint64_t sort_scratch_pairs(uint64_t n, int workers) {
    return std::max<uint64_t>(4096, n / (4 * sizeof(Pair) * static_cast<uint64_t>(workers)));
}

}  // namespace

uint64_t parallel_sort_scratch(uint64_t n, uint64_t index_size) {
    const uint64_t words = (n + 1) / 64 + 1;
    const uint64_t workers = kMaxSortThreads;
    // The pairs: n / 4 bytes, or the floor of 4096 for each worker.
    const uint64_t pairs = std::max<uint64_t>(n / 4, workers * 4096 * sizeof(Pair));
    return 2 * words * 8 + pairs + workers * 2 * kBuckets * index_size + (kBuckets + 1) * 8 +
           2 * workers * kBuckets * index_size;
}

template <typename Idx>
int sort_parallel(const uint8_t *text, int width, uint64_t n, Idx *sa, Idx *rank, int threads,
                  const Poller &poll) {
    if (n == 0) return SFA_SA_OK;
    Sorter<Idx> s;
    s.text = text;
    s.width = width;
    s.n = n;
    s.sa = sa;
    s.rank = rank;
    s.threads = std::max(1, std::min(threads, kMaxSortThreads));
    s.poll = &poll;
    s.cap = sort_scratch_pairs(n, s.threads);
    s.words = (n + 1) / 64 + 1;
    s.parts = 2 * static_cast<uint64_t>(s.threads);
    const uint64_t workers = static_cast<uint64_t>(s.threads);
    Scratch<uint64_t> marks, fresh, starts;
    Scratch<Pair> scratch;
    Scratch<Idx> counts, histograms;
    if (!marks.allocate(s.words) || !fresh.allocate(s.words) || !starts.allocate(kBuckets + 1) ||
        !scratch.allocate(workers * s.cap) || !counts.allocate(workers * 2 * kBuckets) ||
        !histograms.allocate(s.parts * kBuckets))
        return SFA_SA_NOMEM;
    s.marks = marks.p;
    s.fresh = fresh.p;
    s.bucket_start = starts.p;
    s.scratch = scratch.p;
    s.counts = counts.p;
    s.histograms = histograms.p;
    return s.sort();
}

template int sort_parallel<int32_t>(const uint8_t *, int, uint64_t, int32_t *, int32_t *, int,
                                    const Poller &);
template int sort_parallel<int64_t>(const uint8_t *, int, uint64_t, int64_t *, int64_t *, int,
                                    const Poller &);

}  // namespace sfa_sa
