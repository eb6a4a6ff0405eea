/*
 * Maximal exact matches without a joint index: one side is sampled into a
 * table of k-mers, the other streamed against it.
 *
 * Sampling.  In every string of the indexed side the k-mer starting at
 * every step-th item (from the string's start) goes into the table, for
 * step = min_length - k + 1.  A match of at least min_length items holds,
 * on the indexed side, the first sampled position r at or after its start
 * (at most step - 1 items in), and that k-mer ends inside the match, so
 * the streamed side's k-mer at the same offset of the match finds r.
 * Streaming looks up the k-mer at every position j of the other side;
 * a hit (j, r) is extended to the left by at most step items: reaching
 * step means an earlier sample of the same match, which reports it, so
 * each match is reported by exactly one hit and never twice.  Only then is
 * it extended to the right, to its end.  A hit whose k-mers merely share
 * the table's fingerprint shows as a right extension shorter than k.
 *
 * Which side is sampled: the smaller.  Lookups cost a random access each
 * where a sample costs a sequential one, so the longer side is streamed.
 *
 * Both strands of nucleotides take one pass, not two: a k-mer and its
 * reverse complement hash to one canonical mark, so a single lookup per
 * streamed position finds the samples of either strand, and the reverse
 * complement is never laid out, its letters read through the complement
 * table as the hits are extended.  The samples of a sampled query then sit,
 * on its reverse complement, every step-th item from the string's end,
 * which serves the argument above as well as from its start.
 *
 * Repetitive input (long runs of one k-mer) would make the hits quadratic
 * where the joint suffix array stays linear: the streaming counts the
 * candidates it examines and gives up, with SFA_SA_DECLINED, past a budget
 * proportional to the input.
 *
 * Threads.  The streamed side is split into contiguous ranges, one a
 * thread, each owning the matches that start in it on its side (it reads
 * step - 1 positions past its end to find them); on both strands, where a
 * match of the reverse complement starts at the other end of its hit,
 * each owns the hits at its positions instead, one a match as well.
 * Workers neither allocate nor poll: they take fixed blocks of rows from a
 * pool that the calling thread keeps supplied while it polls, and they stop
 * taking rows once the pool has held enough for the row bound, counting
 * on.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "sa_internal.hpp"
#include "sfa_alloc.hpp"

namespace sfa_sa {

namespace {

enum MemPhase { kPhaseRead = 0, kPhaseStream = 1, kPhaseWrite = 2 };

// One side, its strings laid end to end without separators.
template <typename T>
struct Side {
    const T *items = nullptr;
    uint64_t n = 0;
    const uint64_t *starts = nullptr;  // strings + 1 offsets
    uint64_t strings = 0;

    // The string holding offset p.
    uint64_t string_of(uint64_t p) const {
        return static_cast<uint64_t>(std::upper_bound(starts, starts + strings + 1, p) - starts) -
               1;
    }
};

// Every query source's strings, then the reference's, laid out flat: the
// items of one side in one block, and the string offsets.
template <typename T>
struct Flat {
    Scratch<T> items;
    sfa::Vector<uint64_t> starts;
    uint64_t n = 0;
    Side<T> side() const {
        Side<T> s;
        s.items = items.p;
        s.n = n;
        s.starts = starts.data();
        s.strings = starts.size() - 1;
        return s;
    }
};

uint64_t source_items(const SaSource *source) {
    uint64_t n = 0;
    for (size_t s = 0; s < source->string_count; ++s) n += source->lengths[s];
    return n;
}

// What folding a side's nucleotides saw: the classes of its letters or-ed
// (T and U), and and-ed (zero once a byte was no letter).
struct Letters {
    uint8_t any = 0, every = 1;
};

// Lays the byte sources of nucleotides of both sides out into their flats,
// folded to lower case, the classes of each side's letters gathered into
// its Letters; in one round over the threads, since a genome is one string
// of hundreds of megabytes.
struct FoldSide {
    const SaSource *const *sources;
    size_t count;
    Flat<uint8_t> *flat;
    Letters *letters;
};

int fold_out(const FoldSide *sides, int side_count, int threads, const Poller &poll) {
    uint64_t strings = 0;
    for (int d = 0; d < side_count; ++d)
        for (size_t i = 0; i < sides[d].count; ++i) strings += sides[d].sources[i]->string_count;
    // Every string of both sides at its offset in one run of positions.
    sfa::Vector<uint64_t> starts;
    sfa::Vector<const uint8_t *> from;
    sfa::Vector<uint8_t *> to;
    sfa::Vector<uint8_t> side_of;
    starts.reserve(strings + 1);
    from.reserve(strings);
    to.reserve(strings);
    side_of.reserve(strings);
    uint64_t at = 0;
    for (int d = 0; d < side_count; ++d) {
        Flat<uint8_t> *flat = sides[d].flat;
        uint64_t units = 0, local = 0;
        for (size_t i = 0; i < sides[d].count; ++i) units += source_items(sides[d].sources[i]);
        flat->starts.reserve(strings + 1);
        if (!flat->items.allocate(units)) return SFA_SA_NOMEM;
        for (size_t i = 0; i < sides[d].count; ++i) {
            const SaSource *src = sides[d].sources[i];
            for (size_t k = 0; k < src->string_count; ++k) {
                flat->starts.push_back(local);
                starts.push_back(at);
                from.push_back(static_cast<const uint8_t *>(src->data[k]));
                to.push_back(flat->items.p + local);
                side_of.push_back(static_cast<uint8_t>(d));
                local += src->lengths[k];
                at += src->lengths[k];
            }
        }
        flat->starts.push_back(local);
        flat->n = local;
    }
    starts.push_back(at);
    // A byte's class over its folded form, one look-up a byte.
    uint16_t table[256];
    const uint8_t *classes = nucleotide_classes(), *fold = nucleotide_fold();
    for (int c = 0; c < 256; ++c) table[c] = static_cast<uint16_t>(classes[c] << 8 | fold[c]);
    Letters seen[kMaxThreads][2];
    const uint64_t *begins = starts.data();
    auto body = [&](int range, uint64_t begin, uint64_t end) {
        uint64_t s = static_cast<uint64_t>(std::upper_bound(begins, begins + strings + 1, begin) -
                                           begins) - 1;
        for (; s < strings && begins[s] < end; ++s) {
            const uint64_t b = std::max(begin, begins[s]), e = std::min(end, begins[s + 1]);
            const uint8_t *in = from[s] + (b - begins[s]);
            uint8_t *out = to[s] + (b - begins[s]);
            uint16_t any = 0, every = 0xFFFF;
            for (uint64_t i = 0; i < e - b; ++i) {
                const uint16_t v = table[in[i]];
                any |= v;
                every &= v;
                out[i] = static_cast<uint8_t>(v);
            }
            Letters &l = seen[range][side_of[s]];
            l.any |= static_cast<uint8_t>(any >> 8);
            l.every &= static_cast<uint8_t>(every >> 8);
        }
    };
    // Folding costs a few times the copy it replaces: threads from fewer bytes.
    if (!for_ranges(at, threads, poll, kPhaseRead, body, 8)) return SFA_SA_INTERRUPTED;
    for (int d = 0; d < side_count; ++d)
        for (int r = 0; r < kMaxThreads; ++r) {
            sides[d].letters->any |= seen[r][d].any;
            sides[d].letters->every &= seen[r][d].every;
        }
    return SFA_SA_OK;
}

// Lays the sources out into *flat (items counted as UTF-8 code points when
// decoded).  Checked UTF-8 only.
template <typename T>
int lay_out(const SaSource *const *sources, size_t count, Flat<T> *flat, const Poller &poll) {
    uint64_t strings = 0, units = 0;
    for (size_t i = 0; i < count; ++i) {
        strings += sources[i]->string_count;
        units += source_items(sources[i]);
    }
    flat->starts.reserve(strings + 1);
    // UTF-8 decodes into at most one item a byte.
    if (!flat->items.allocate(units)) return SFA_SA_NOMEM;
    uint64_t at = 0, next = poll_interval();
    for (size_t i = 0; i < count; ++i) {
        const SaSource *src = sources[i];
        for (size_t s = 0; s < src->string_count; ++s) {
            flat->starts.push_back(at);
            const size_t length = src->lengths[s];
            if (length == 0) continue;
            const uint8_t *bytes = static_cast<const uint8_t *>(src->data[s]);
            if (src->kind == SFA_SA_BYTES) {
                std::memcpy(flat->items.p + at, bytes, length);
                at += length;
            } else if (src->kind == SFA_SA_IDS) {
                std::memcpy(flat->items.p + at, bytes, 4 * length);
                at += length;
            } else {
                for (size_t b = 0; b < length;) {
                    uint32_t cp = 0;
                    const size_t k = sfa_utf8_decode(bytes + b, length - b, &cp);
                    if (k == 0) return SFA_SA_INVALID;
                    flat->items.p[at++] = static_cast<T>(cp);
                    b += k;
                }
            }
            if (at >= next) {
                if (poll.stop(kPhaseRead, at, units)) return SFA_SA_INTERRUPTED;
                next = at + poll_interval();
            }
        }
    }
    flat->starts.push_back(at);
    flat->n = at;
    return SFA_SA_OK;
}

// Distinct items among the first few million of a side, exactly for
// bytes; for wider items those of their low 16 bits.  Only the k-mers'
// length follows from it, never an answer.
constexpr uint64_t kSigmaScan = uint64_t{1} << 22;

template <typename T>
uint64_t distinct_items(const Side<T> &side) {
    sfa::Vector<uint64_t> seen(sizeof(T) == 1 ? 4 : 1024, 0);
    const uint64_t mask = sizeof(T) == 1 ? 0xFF : 0xFFFF;
    for (uint64_t p = 0; p < std::min<uint64_t>(side.n, kSigmaScan); ++p) {
        const uint64_t x = static_cast<uint64_t>(side.items[p]) & mask;
        seen[x >> 6] |= uint64_t{1} << (x & 63);
    }
    uint64_t d = 0;
    for (uint64_t w : seen) d += popcount64(w);
    return d;
}

// k: long enough that a random k-mer seldom finds any of the samples, and
// at least half of min_length, which keeps frequent short words of prose
// from flooding the lookups while the step stays long.
uint64_t kmer_length(uint64_t min_length, uint64_t sigma, uint64_t indexed) {
    uint64_t k = 1;
    if (sigma <= 1) {
        k = min_length;
    } else {
        const double want = 64.0 * static_cast<double>(indexed > 0 ? indexed : 1);
        double reach = static_cast<double>(sigma);
        while (reach < want && k < min_length) {
            reach *= static_cast<double>(sigma);
            ++k;
        }
    }
    k = std::max(k, (min_length + 1) / 2);
    return std::min(k, min_length);
}

constexpr uint64_t kBase = 0x100000001B3ull;

inline uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

// A table entry: the position (40 bits) over a 24-bit fingerprint.
constexpr unsigned kPrintBits = 24;
constexpr uint64_t kPrintMask = (uint64_t{1} << kPrintBits) - 1;
constexpr uint64_t kMaxPosition = uint64_t{1} << 40;

struct Table {
    sfa::Vector<uint32_t> heads;  // buckets + 1 offsets into entries
    Scratch<uint64_t> entries;
    unsigned bits = 0;
    uint64_t k = 0, step = 0;

    uint64_t bucket(uint64_t m) const { return bits == 0 ? 0 : m >> (64 - bits); }
};

uint64_t sample_count(const uint64_t *starts, uint64_t strings, uint64_t k, uint64_t step) {
    uint64_t samples = 0;
    for (uint64_t s = 0; s < strings; ++s) {
        const uint64_t len = starts[s + 1] - starts[s];
        if (len >= k) samples += (len - k) / step + 1;
    }
    return samples;
}

unsigned bucket_bits(uint64_t samples) {
    unsigned bits = 0;
    while ((uint64_t{1} << bits) < samples) ++bits;
    return bits;
}

template <typename T>
inline uint64_t kmer_hash(const T *x, uint64_t k) {
    uint64_t h = 0;
    for (uint64_t i = 0; i < k; ++i) h = h * kBase + static_cast<uint64_t>(x[i]) + 1;
    return h;
}

// Both strands: a k-mer and its reverse complement share one canonical
// mark, the mix of the smaller of their hashes, whose lowest bit says which
// of the two it was (1: the reverse complement's).  A sample and a streamed
// k-mer of one mark whose bits differ are each other's reverse complements;
// a k-mer that is its own (equal hashes) may be found either way.  The
// reverse complement's hash rolls too, dividing by the base, which is odd.
constexpr uint64_t inverse_of(uint64_t b) {
    uint64_t x = b;
    for (int i = 0; i < 6; ++i) x *= 2 - b * x;
    return x;
}
constexpr uint64_t kBaseInverse = inverse_of(kBase);
static_assert(kBase * kBaseInverse == 1, "the base has an inverse");

// The k-mer's hash and its reverse complement's, in one loop so that the
// two chains of multiplications overlap.
template <typename T>
inline void both_hashes(const T *x, uint64_t k, const uint8_t *complement, uint64_t *forward,
                        uint64_t *reverse) {
    uint64_t f = 0, r = 0;
    for (uint64_t i = 0; i < k; ++i) {
        f = f * kBase + static_cast<uint64_t>(x[i]) + 1;
        r = r * kBase + static_cast<uint64_t>(complement[static_cast<uint8_t>(x[k - 1 - i])]) + 1;
    }
    *forward = f;
    *reverse = r;
}

inline uint64_t canonical_mark(uint64_t forward, uint64_t reverse, bool *own) {
    *own = forward == reverse;
    const uint64_t smaller = forward < reverse ? forward : reverse;
    return (mix(smaller) & ~uint64_t{1}) | static_cast<uint64_t>(forward > reverse);
}

// Calls f(p) for every sample at a position in [begin, end).
template <typename T, typename F>
void each_sample(const Side<T> &side, uint64_t k, uint64_t step, uint64_t begin, uint64_t end,
                 F f) {
    for (uint64_t s = side.string_of(begin); s < side.strings && side.starts[s] < end; ++s) {
        const uint64_t b = side.starts[s], e = side.starts[s + 1];
        if (e - b < k) continue;
        uint64_t p = b;
        if (begin > b) p = b + (begin - b + step - 1) / step * step;
        for (; p + k <= e && p < end; p += step) f(p);
    }
}

// Over the threads in two rounds, with no atomics: first the samples are
// hashed and scattered by the top bits of their hash into partitions (a
// count, then the scatter, each range of positions writing to offsets of
// its own), then each partition, a contiguous run of buckets, is counted
// and placed by one thread.  A bucket's entries come in no particular
// order, which nothing needs: the matches are sorted at the end.
constexpr unsigned kPartBits = 8;
constexpr uint64_t kParts = uint64_t{1} << kPartBits;

struct Hashed {
    uint64_t mark, position;
};

// mark_of(p): the mixed hash of the sample at p, whose top bits pick its
// bucket and low bits are its fingerprint.
template <typename T, typename M>
int build_table(const Side<T> &side, uint64_t k, uint64_t step, Table *t, int threads,
                const Poller &poll, M mark_of) {
    const uint64_t samples = sample_count(side.starts, side.strings, k, step);
    t->k = k;
    t->step = step;
    t->bits = bucket_bits(samples);
    const uint64_t buckets = uint64_t{1} << t->bits;
    t->heads.assign(buckets + 1, 0);
    if (!t->entries.allocate(samples)) return SFA_SA_NOMEM;
    Scratch<Hashed> hashed;
    if (!hashed.allocate(samples)) return SFA_SA_NOMEM;
    const unsigned part_bits = std::min(kPartBits, t->bits);
    const uint64_t parts = uint64_t{1} << part_bits;
    auto part_of = [&](uint64_t m) { return part_bits == 0 ? 0 : m >> (64 - part_bits); };
    // Per range of positions, per partition: a count, then a cursor.
    sfa::Vector<uint64_t> at(static_cast<size_t>(kMaxThreads) * kParts, 0);
    uint64_t *cursor = at.data();
    // The marks are made once, by the count, and kept for the scatter in
    // the entries, which are written only after both: a sample's place
    // there is its number in position order.
    sfa::Vector<uint64_t> before(side.strings + 1, 0);  // samples of the strings before
    for (uint64_t s = 0; s < side.strings; ++s) {
        const uint64_t len = side.starts[s + 1] - side.starts[s];
        before[s + 1] = before[s] + (len >= k ? (len - k) / step + 1 : 0);
    }
    auto first_sample = [&](uint64_t begin) {
        if (begin >= side.n) return samples;
        const uint64_t s = side.string_of(begin), b = side.starts[s];
        const uint64_t in = before[s + 1] - before[s];
        return before[s] + std::min(in, (begin - b + step - 1) / step);
    };
    uint64_t *marks = t->entries.p;
    auto count = [&](int range, uint64_t begin, uint64_t end) {
        uint64_t *mine = cursor + static_cast<uint64_t>(range) * kParts;
        uint64_t o = first_sample(begin);
        each_sample(side, k, step, begin, end, [&](uint64_t p) {
            const uint64_t m = mark_of(p);
            marks[o++] = m;
            ++mine[part_of(m)];
        });
    };
    if (!for_ranges(side.n, threads, poll, kPhaseRead, count)) return SFA_SA_INTERRUPTED;
    sfa::Vector<uint64_t> part_start(parts + 1, 0);
    uint64_t sum = 0;
    for (uint64_t q = 0; q < parts; ++q) {
        part_start[q] = sum;
        for (int r = 0; r < kMaxThreads; ++r) {
            uint64_t &c = cursor[static_cast<uint64_t>(r) * kParts + q];
            const uint64_t here = c;
            c = sum;
            sum += here;
        }
    }
    part_start[parts] = sum;
    Hashed *out = hashed.p;
    auto scatter = [&](int range, uint64_t begin, uint64_t end) {
        uint64_t *mine = cursor + static_cast<uint64_t>(range) * kParts;
        uint64_t o = first_sample(begin);
        each_sample(side, k, step, begin, end, [&](uint64_t p) {
            const uint64_t m = marks[o++];
            out[mine[part_of(m)]++] = Hashed{m, p};
        });
    };
    if (!for_ranges(side.n, threads, poll, kPhaseRead, scatter)) return SFA_SA_INTERRUPTED;
    uint32_t *heads = t->heads.data();
    uint64_t *entries = t->entries.p;
    const Table &table = *t;
    const uint64_t per_part = buckets / parts;
    auto place = [&](int, uint64_t first, uint64_t last) {
        for (uint64_t q = first; q < last; ++q) {
            const uint64_t from = part_start[q], to = part_start[q + 1];
            const uint64_t b0 = q * per_part;
            // Only the partition's own heads are touched, so that the
            // threads never share one.
            for (uint64_t i = from; i < to; ++i) ++heads[table.bucket(out[i].mark)];
            uint64_t running = from;
            for (uint64_t b = b0; b < b0 + per_part; ++b) {
                const uint64_t c = heads[b];
                heads[b] = static_cast<uint32_t>(running);
                running += c;
            }
            for (uint64_t i = from; i < to; ++i) {
                const uint64_t m = out[i].mark;
                entries[heads[table.bucket(m)]++] = out[i].position << kPrintBits | (m & kPrintMask);
            }
            // Placing moved each head to the next bucket's start.
            for (uint64_t b = b0 + per_part - 1; b > b0; --b) heads[b] = heads[b - 1];
            heads[b0] = static_cast<uint32_t>(from);
        }
    };
    if (!for_ranges(parts, threads, poll, kPhaseRead, place, std::max<uint64_t>(1, samples / parts)))
        return SFA_SA_INTERRUPTED;
    heads[buckets] = static_cast<uint32_t>(samples);
    return SFA_SA_OK;
}

// The ranges the streamed side is split into: one a thread past a few
// tens of thousands of items (the tests lower the threshold).
uint64_t stream_ranges(uint64_t streamed, int threads) {
    const uint64_t from = std::min<uint64_t>(parallel_min(), uint64_t{1} << 16);
    const uint64_t ranges = threads > 1 && streamed >= from ? static_cast<uint64_t>(threads) : 1;
    return ranges > streamed ? 1 : ranges;
}

// A match found: offsets on the streamed and the indexed side; a match of
// the query's reverse complement has kMinusRow set on `streamed`, and its
// query offset counts along the reverse complement from its string's start.
constexpr uint64_t kMinusRow = uint64_t{1} << 63;
struct Row {
    uint64_t streamed, indexed, length;
};

constexpr size_t kBlockRows = 4096;
struct RowBlock {
    RowBlock *next;
    size_t count;
    Row rows[kBlockRows];
};

// The blocks of rows the workers take, supplied by the calling thread.
struct Pool {
    RowBlock **slots = nullptr;
    size_t capacity = 0;
    std::atomic<size_t> supplied{0};
    std::atomic<size_t> taken{0};
    std::atomic<bool> closed{false};  // no more blocks will come
    std::atomic<bool> stop{false};    // interrupted, out of memory or declined
    std::atomic<uint64_t> work{0};    // candidates examined, over all ranges
    std::atomic<uint64_t> done{0};    // streamed positions passed
    bool inline_mode = false;         // the calling thread streams alone
    uint64_t row_bound = 0;           // rows enough to know the bound is passed
    uint64_t budget = 0;
    bool nomem = false;  // the calling thread's
    std::atomic<bool> declined{false}, interrupted{false};
    const Poller *poll = nullptr;
    uint64_t streamed_total = 0;

    ~Pool() {
        const size_t n = supplied.load();
        for (size_t i = 0; i < n; ++i) sfa_mem_free(slots[i]);
        sfa_mem_free(slots);
    }
    // Called by the calling thread only.
    bool supply_one() {
        const size_t n = supplied.load(std::memory_order_relaxed);
        if (n >= capacity || static_cast<uint64_t>(n) * kBlockRows >= row_bound) {
            closed.store(true);
            return false;
        }
        RowBlock *b = static_cast<RowBlock *>(sfa_mem_alloc(sizeof(RowBlock)));
        if (b == nullptr) {
            nomem = true;
            stop.store(true);
            return false;
        }
        slots[n] = b;
        supplied.store(n + 1, std::memory_order_release);
        return true;
    }
    // A block for a worker, or null once none will come.
    RowBlock *take() {
        const size_t i = taken.fetch_add(1);
        if (inline_mode) {
            while (supplied.load() <= i)
                if (!supply_one()) return nullptr;
            return slots[i];
        }
        for (;;) {
            if (i < supplied.load(std::memory_order_acquire)) return slots[i];
            if (closed.load() || stop.load() || i >= capacity) return nullptr;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
};

// One range of the streamed side.
struct RangeOut {
    RowBlock *head = nullptr, *tail = nullptr;
    uint64_t found = 0;   // matches, listed or not
    bool full = false;    // rows stopped being kept
};

template <typename T>
inline uint64_t common_right(const T *a, const T *b, uint64_t limit) {
    uint64_t e = 0;
    if (sizeof(T) == 1) {
        while (e + 8 <= limit) {
            uint64_t x, y;
            std::memcpy(&x, a + e, 8);
            std::memcpy(&y, b + e, 8);
            if (x != y) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                return e + static_cast<uint64_t>(__builtin_ctzll(x ^ y)) / 8;
#else
                break;
#endif
            }
            e += 8;
        }
    }
    while (e < limit && a[e] == b[e]) ++e;
    return e;
}

template <typename T>
struct Streamer {
    const Side<T> &streamed;
    const Side<T> &indexed;
    const Table &table;
    uint64_t min_length;
    bool keep_rows;
    Pool &pool;
    const uint8_t *complement = nullptr;  // both strands: the alphabet's
    bool query_streamed = true;

    void go(uint64_t begin, uint64_t end, RangeOut &out) {
        if (complement != nullptr)
            run_both(begin, end, out);
        else
            run(begin, end, out);
    }

    static constexpr uint64_t kBatch = 32;
    static constexpr uint64_t kFlushWork = uint64_t{1} << 16;

    void put(RangeOut &out, uint64_t s, uint64_t r, uint64_t length) {
        ++out.found;
        if (!keep_rows || out.full) return;
        if (out.tail == nullptr || out.tail->count == kBlockRows) {
            RowBlock *b = pool.take();
            if (b == nullptr) {
                out.full = true;
                return;
            }
            b->next = nullptr;
            b->count = 0;
            if (out.tail == nullptr)
                out.head = b;
            else
                out.tail->next = b;
            out.tail = b;
        }
        out.tail->rows[out.tail->count++] = Row{s, r, length};
    }

    // Adds a range's work to the total; true when the search stops, past
    // the budget or for another range's reason.
    bool over_budget(uint64_t &work) {
        const uint64_t total = pool.work.fetch_add(work) + work;
        work = 0;
        if (total > pool.budget) {
            pool.declined = true;
            pool.stop.store(true);
        }
        return pool.stop.load(std::memory_order_relaxed);
    }

    // Adds to the work done and polls every few thousand positions; false
    // once the search stops.
    bool passed(uint64_t n, uint64_t &since_poll, uint64_t &work) {
        since_poll += n;
        if (since_poll < 4096) return true;
        pool.done.fetch_add(since_poll, std::memory_order_relaxed);
        since_poll = 0;
        const uint64_t total = pool.work.fetch_add(work) + work;
        work = 0;
        if (total > pool.budget) {
            pool.declined = true;
            pool.stop.store(true);
        }
        if (pool.inline_mode && !pool.stop.load() &&
            pool.poll->stop(kPhaseStream, pool.done.load(), pool.streamed_total)) {
            pool.interrupted = true;
            pool.stop.store(true);
        }
        return !pool.stop.load(std::memory_order_relaxed);
    }

    // Both strands of nucleotide bytes in one pass: each streamed k-mer is
    // looked up once, by its canonical mark, and a sample found with it is
    // a match on the query as given or on its reverse complement (for a
    // k-mer that is its own reverse complement, possibly both).  Each match
    // has exactly one hit, that of the first sample in it; this range takes
    // the hits at streamed positions in [begin, end).
    void run_both(uint64_t begin, uint64_t end, RangeOut &out) {
        const uint64_t k = table.k, step = table.step;
        const uint32_t *heads = table.heads.data();
        const uint64_t *entries = table.entries.p;
        const T *q = streamed.items;
        const T *x = indexed.items;
        const uint8_t *cp = complement;
        auto c = [cp](T v) { return static_cast<T>(cp[static_cast<uint8_t>(v)]); };
        const bool one_ref = indexed.strings == 1;
        uint64_t power = 1;  // kBase^(k-1)
        for (uint64_t i = 1; i < k; ++i) power *= kBase;
        uint64_t s = streamed.string_of(begin);
        uint64_t work = 0, since_poll = 0;
        uint64_t marks[kBatch];
        uint64_t at[kBatch];
        bool own[kBatch];
        for (; s < streamed.strings && streamed.starts[s] < end; ++s) {
            const uint64_t sb = streamed.starts[s], se = streamed.starts[s + 1];
            if (se - sb < k) continue;
            uint64_t j = std::max(sb, begin);
            const uint64_t last = std::min(se - k + 1, end);  // positions j < last
            if (j >= last) continue;
            uint64_t hf = 0, hr = 0;
            both_hashes(q + j, k, cp, &hf, &hr);
            while (j < last) {
                const uint64_t n = std::min(kBatch, last - j);
                for (uint64_t i = 0; i < n; ++i) {
                    const uint64_t m = canonical_mark(hf, hr, &own[i]);
                    marks[i] = m;
                    at[i] = table.bucket(m);
                    prefetch(heads + at[i]);
                    const uint64_t p = j + i;
                    if (p + 1 < last) {
                        hf = (hf - (static_cast<uint64_t>(q[p]) + 1) * power) * kBase +
                             static_cast<uint64_t>(q[p + k]) + 1;
                        hr = (hr - (static_cast<uint64_t>(c(q[p])) + 1)) * kBaseInverse +
                             (static_cast<uint64_t>(c(q[p + k])) + 1) * power;
                    }
                }
                for (uint64_t i = 0; i < n; ++i) prefetch(entries + heads[at[i]]);
                for (uint64_t i = 0; i < n; ++i) {
                    const uint64_t p = j + i;
                    const uint64_t lo = heads[at[i]], hi = heads[at[i] + 1];
                    const uint64_t mark = marks[i];
                    work += hi - lo + 1;
                    if (work >= kFlushWork && over_budget(work)) return;
                    for (uint64_t e = lo; e < hi; ++e) {
                        const uint64_t entry = entries[e];
                        if (((entry ^ mark) & (kPrintMask & ~uint64_t{1})) != 0) continue;
                        const uint64_t r = entry >> kPrintBits;
                        uint64_t rb = 0, re = indexed.n;
                        if (!one_ref) {
                            const uint64_t rs = indexed.string_of(r);
                            rb = indexed.starts[rs];
                            re = indexed.starts[rs + 1];
                        }
                        const bool same = ((entry ^ mark) & 1) == 0;
                        if (own[i] || same) {
                            const uint64_t left_limit = std::min(std::min(p - sb, r - rb), step);
                            uint64_t el = 0;
                            while (el < left_limit && q[p - el - 1] == x[r - el - 1]) ++el;
                            work += el;
                            if (el < step) {
                                const uint64_t er =
                                    common_right(q + p, x + r, std::min(se - p, re - r));
                                work += er / 8;
                                if (er >= k && el + er >= min_length)
                                    put(out, p - el, r - el, el + er);
                            }
                        }
                        if (!own[i] && same) continue;
                        // The streamed k-mer at p is the reverse complement
                        // of the sample at r.  On the query's reverse
                        // complement, the query's k-mer starts where its
                        // end is, counted from the string's end.
                        uint64_t el = 0, er = 0;
                        if (query_streamed) {
                            const uint64_t mp = se - p - k;
                            const uint64_t left_limit = std::min(std::min(mp, r - rb), step);
                            while (el < left_limit && c(q[p + k + el]) == x[r - el - 1]) ++el;
                            work += el;
                            if (el == step) continue;
                            const uint64_t right_limit = std::min(p + k - sb, re - r);
                            while (er < right_limit && c(q[p + k - 1 - er]) == x[r + er]) ++er;
                            work += er / 8;
                            if (er >= k && el + er >= min_length)
                                put(out, (sb + mp - el) | kMinusRow, r - el, el + er);
                        } else {
                            const uint64_t mr = re - r - k;
                            const uint64_t left_limit = std::min(std::min(p - sb, mr), step);
                            while (el < left_limit && q[p - el - 1] == c(x[r + k + el])) ++el;
                            work += el;
                            if (el == step) continue;
                            const uint64_t right_limit = std::min(se - p, r + k - rb);
                            while (er < right_limit && q[p + er] == c(x[r + k - 1 - er])) ++er;
                            work += er / 8;
                            if (er >= k && el + er >= min_length)
                                put(out, (p - el) | kMinusRow, rb + mr - el, el + er);
                        }
                    }
                    if (work >= kFlushWork && over_budget(work)) return;
                }
                j += n;
                if (!passed(n, since_poll, work)) return;
            }
        }
        pool.done.fetch_add(since_poll, std::memory_order_relaxed);
        if (pool.work.fetch_add(work) + work > pool.budget) {
            pool.declined = true;
            pool.stop.store(true);
        }
    }

    // The matches whose streamed start lies in [begin, end).
    void run(uint64_t begin, uint64_t end, RangeOut &out) {
        const uint64_t k = table.k, step = table.step;
        const uint32_t *heads = table.heads.data();
        const uint64_t *entries = table.entries.p;
        const T *q = streamed.items;
        const T *x = indexed.items;
        const bool one_ref = indexed.strings == 1;
        uint64_t power = 1;  // kBase^(k-1)
        for (uint64_t i = 1; i < k; ++i) power *= kBase;
        const uint64_t reach = std::min(streamed.n, end + step - 1);
        uint64_t s = streamed.string_of(begin);
        uint64_t work = 0, since_poll = 0;
        uint64_t marks[kBatch];
        uint64_t at[kBatch];
        for (; s < streamed.strings && streamed.starts[s] < reach; ++s) {
            const uint64_t sb = streamed.starts[s], se = streamed.starts[s + 1];
            if (se - sb < k) continue;
            uint64_t j = std::max(sb, begin);
            if (j + k > se) continue;
            const uint64_t last = std::min(se - k + 1, reach);  // positions j < last
            uint64_t h = kmer_hash(q + j, k);
            while (j < last) {
                // A batch of positions: hashes and bucket heads fetched
                // ahead of the candidates.
                const uint64_t n = std::min(kBatch, last - j);
                for (uint64_t i = 0; i < n; ++i) {
                    const uint64_t m = mix(h);
                    marks[i] = m;
                    at[i] = table.bucket(m);
                    prefetch(heads + at[i]);
                    const uint64_t p = j + i;
                    if (p + 1 < last)
                        h = (h - (static_cast<uint64_t>(q[p]) + 1) * power) * kBase +
                            static_cast<uint64_t>(q[p + k]) + 1;
                }
                for (uint64_t i = 0; i < n; ++i) prefetch(entries + heads[at[i]]);
                for (uint64_t i = 0; i < n; ++i) {
                    const uint64_t p = j + i;
                    const uint64_t lo = heads[at[i]], hi = heads[at[i] + 1];
                    const uint64_t print = marks[i] & kPrintMask;
                    work += hi - lo + 1;
                    // A bucket of one k-mer repeated everywhere can hold
                    // the whole budget: it is counted before it is read.
                    if (work >= kFlushWork && over_budget(work)) return;
                    for (uint64_t c = lo; c < hi; ++c) {
                        if ((entries[c] & kPrintMask) != print) continue;
                        const uint64_t r = entries[c] >> kPrintBits;
                        uint64_t rb = 0, re = indexed.n;
                        if (!one_ref) {
                            const uint64_t rs = indexed.string_of(r);
                            rb = indexed.starts[rs];
                            re = indexed.starts[rs + 1];
                        }
                        const uint64_t left_limit = std::min(std::min(p - sb, r - rb), step);
                        uint64_t el = 0;
                        while (el < left_limit && q[p - el - 1] == x[r - el - 1]) ++el;
                        work += el;
                        if (el == step) continue;  // an earlier sample reports it
                        const uint64_t start = p - el;
                        if (start < begin || start >= end) continue;  // another range's
                        const uint64_t er = common_right(q + p, x + r, std::min(se - p, re - r));
                        // Long matches on top of each other are the other
                        // shape of repetitive input.
                        work += er / 8;
                        if (work >= kFlushWork && over_budget(work)) return;
                        if (er < k || el + er < min_length) continue;
                        put(out, start, r - el, el + er);
                    }
                }
                j += n;
                since_poll += n;
                if (since_poll >= 4096) {
                    pool.done.fetch_add(since_poll, std::memory_order_relaxed);
                    since_poll = 0;
                    const uint64_t total = pool.work.fetch_add(work) + work;
                    work = 0;
                    if (total > pool.budget) {
                        pool.declined = true;  // read after the join
                        pool.stop.store(true);
                    }
                    if (pool.inline_mode && !pool.stop.load() &&
                        pool.poll->stop(kPhaseStream, pool.done.load(), pool.streamed_total)) {
                        pool.interrupted = true;
                        pool.stop.store(true);
                    }
                    if (pool.stop.load(std::memory_order_relaxed)) return;
                }
            }
        }
        pool.done.fetch_add(since_poll, std::memory_order_relaxed);
        if (pool.work.fetch_add(work) + work > pool.budget) {
            pool.declined = true;
            pool.stop.store(true);
        }
    }
};

// Rows in the order of their query offset, then reference offset: each
// pair is one match, so no two rows are equal.
// (An object, not a function, so that the sort and the merge inline it.)
struct RowBefore {
    bool operator()(const SaMatch &a, const SaMatch &b) const {
        return a.query_start != b.query_start ? a.query_start < b.query_start
                                              : a.ref_start < b.ref_start;
    }
};
constexpr RowBefore row_before{};

// Of the first k rows of the merge of a and b (a's first where they tie),
// how many come from a.
uint64_t rows_from_first(const SaMatch *a, uint64_t na, const SaMatch *b, uint64_t nb,
                         uint64_t k) {
    uint64_t lo = k > nb ? k - nb : 0, hi = std::min(k, na);
    while (lo < hi) {
        const uint64_t i = lo + (hi - lo) / 2;
        if (!row_before(b[k - i - 1], a[i])) lo = i + 1;
        else hi = i;
    }
    return lo;
}

// Tens of millions of rows take seconds to sort on one thread, which no
// stop request could cut short.  Runs of rows are sorted over the threads,
// then merged pairwise in rounds between the rows and `spare`, each round
// cut over the threads by place in its output, so that the calling thread
// polls between its pieces of every step.  A run is a few per thread, and
// at most kLongestRun rows: each merge round costs about what a level of
// the sort would, so few rounds keep one thread near the speed of one
// sort, while a run stays a fraction of a second.  Returns the array that
// holds the order (rows or spare), or null when stopped.
constexpr uint64_t kShortestRun = uint64_t{1} << 14;
constexpr uint64_t kLongestRun = uint64_t{1} << 19;

uint64_t sort_run(uint64_t total, int threads) {
    uint64_t run = kShortestRun;
    while (run < kLongestRun && run * 4 * static_cast<uint64_t>(threads) < total) run *= 2;
    return run;
}

SaMatch *sort_rows(SaMatch *rows, SaMatch *spare, uint64_t total, int threads,
                   const Poller &poll) {
    const uint64_t run = sort_run(total, threads);
    const uint64_t runs = (total + run - 1) / run;
    auto sort_runs = [&](int, uint64_t begin, uint64_t end) {
        for (uint64_t r = begin; r < end; ++r)
            std::sort(rows + r * run, rows + std::min(total, (r + 1) * run), row_before);
    };
    if (!for_ranges(runs, threads, poll, kPhaseWrite, sort_runs, run)) return nullptr;
    SaMatch *from = rows, *to = spare;
    for (uint64_t width = run; width < total; width *= 2) {
        // The rows come mostly in order: a round whose pairs already meet
        // in order would only copy them.
        bool ordered = true;
        for (uint64_t mid = width; mid < total && ordered; mid += 2 * width)
            ordered = row_before(from[mid - 1], from[mid]);
        if (ordered) continue;
        auto merge = [&](int, uint64_t begin, uint64_t end) {
            while (begin < end) {
                const uint64_t lo = begin - begin % (2 * width);
                const uint64_t mid = std::min(total, lo + width);
                const uint64_t hi = std::min(total, lo + 2 * width);
                const uint64_t stop = std::min(end, hi);
                const SaMatch *a = from + lo, *b = from + mid;
                const uint64_t na = mid - lo, nb = hi - mid;
                const uint64_t i0 = rows_from_first(a, na, b, nb, begin - lo);
                const uint64_t i1 = rows_from_first(a, na, b, nb, stop - lo);
                std::merge(a + i0, a + i1, b + (begin - lo - i0), b + (stop - lo - i1), to + begin,
                           row_before);
                begin = stop;
            }
        };
        if (!for_ranges(total, threads, poll, kPhaseWrite, merge)) return nullptr;
        std::swap(from, to);
    }
    return from;
}

// The source index of flat string s, and the string's index within it.
struct SourceMap {
    const uint64_t *firsts;  // per source: its first flat string; count + 1
    size_t count;
    size_t of(uint64_t s) const {
        return static_cast<size_t>(std::upper_bound(firsts, firsts + count + 1, s) - firsts) - 1;
    }
};

template <typename T>
int mems(const SaSource *reference, const SaSource *const *queries, size_t query_count,
         const SaMemQuery &mq, const SaOptions *options, SaMatches *results) {
    const Poller poll(options);
    if (poll.stop(kPhaseRead, 0, 1)) return SFA_SA_INTERRUPTED;
    Flat<T> qflat, rflat;
    const bool both = mq.both_strands != 0;
    Letters qletters, rletters;
    int status = SFA_SA_OK;
    if constexpr (sizeof(T) == 1) {
        if (both) {
            const FoldSide sides[2] = {{queries, query_count, &qflat, &qletters},
                                       {&reference, 1, &rflat, &rletters}};
            status = fold_out(sides, 2, thread_count(options), poll);
        }
    }
    if (!both) {
        status = lay_out(queries, query_count, &qflat, poll);
        if (status == SFA_SA_OK) status = lay_out(&reference, 1, &rflat, poll);
    }
    if (status != SFA_SA_OK) return status;
    const Side<T> qside = qflat.side(), rside = rflat.side();
    // Both strands: the alphabet is read as the reverse complements are
    // made one by one, the reference's letters deciding before the query's.
    const uint8_t *complement = nullptr;
    if (both) {
        constexpr uint8_t kT = 2, kU = 4;
        if (qletters.every == 0 || rletters.every == 0) return SFA_SA_INVALID;
        int alphabet = mq.alphabet;
        if (alphabet == 0) {
            const uint8_t seen = (rletters.any & (kT | kU)) != 0 ? rletters.any : qletters.any;
            if ((seen & (kT | kU)) == (kT | kU)) return SFA_SA_INVALID;
            alphabet = (seen & kU) != 0 ? SFA_RNA : SFA_DNA;
        }
        if ((qletters.any & (alphabet == SFA_RNA ? kT : kU)) != 0) return SFA_SA_INVALID;
        complement = nucleotide_complements(alphabet);
    }
    // The smaller side is sampled; ties sample the reference.
    const bool index_query = qside.n < rside.n;
    const Side<T> &indexed = index_query ? qside : rside;
    const Side<T> &streamed = index_query ? rside : qside;
    if (indexed.n >= kMaxPosition) return SFA_SA_DECLINED;

    const uint64_t k = kmer_length(mq.min_length, distinct_items(indexed), indexed.n);
    const uint64_t step = mq.min_length - k + 1;
    if (sample_count(indexed.starts, indexed.strings, k, step) >= (uint64_t{1} << 32))
        return SFA_SA_DECLINED;
    Table table;
    if (both) {
        status = build_table(indexed, k, step, &table, thread_count(options), poll, [&](uint64_t p) {
            bool own = false;
            uint64_t f = 0, r = 0;
            both_hashes(indexed.items + p, k, complement, &f, &r);
            return canonical_mark(f, r, &own);
        });
    } else {
        status = build_table(indexed, k, step, &table, thread_count(options), poll,
                             [&](uint64_t p) { return mix(kmer_hash(indexed.items + p, k)); });
    }
    if (status != SFA_SA_OK) return status;

    // Threads: ranges of the streamed side.
    const int ranges = static_cast<int>(stream_ranges(streamed.n, thread_count(options)));
    const bool listing = mq.count_only == 0;
    const uint64_t bound = mq.max_listed == 0 ? UINT64_MAX : mq.max_listed;

    Pool pool;
    pool.poll = &poll;
    pool.streamed_total = streamed.n;
    pool.budget = 16 * ((both ? 2 : 1) * qside.n + rside.n) + (uint64_t{1} << 22);
    // Once the pool has handed out this many rows' blocks, the ranges hold
    // more than the bound however full their last blocks are, and rows stop
    // being kept.
    const uint64_t slack = static_cast<uint64_t>(ranges + 1) * kBlockRows;
    pool.row_bound = bound >= UINT64_MAX - slack ? UINT64_MAX : bound + 1 + slack;
    {
        const uint64_t blocks = std::min<uint64_t>(uint64_t{1} << 20, pool.row_bound / kBlockRows + 1);
        pool.capacity = static_cast<size_t>(blocks + static_cast<uint64_t>(ranges) + 1);
        pool.slots = static_cast<RowBlock **>(sfa_mem_alloc(pool.capacity * sizeof(RowBlock *)));
        if (pool.slots == nullptr) return SFA_SA_NOMEM;
    }
    RangeOut outs[kMaxThreads];
    Streamer<T> streamer{streamed, indexed, table, mq.min_length, listing, pool,
                         complement, !index_query};
    auto range_begin = [&](int i) {
        return streamed.n / static_cast<uint64_t>(ranges) * static_cast<uint64_t>(i) +
               std::min<uint64_t>(static_cast<uint64_t>(i), streamed.n % static_cast<uint64_t>(ranges));
    };
    if (poll.stop(kPhaseStream, 0, streamed.n)) return SFA_SA_INTERRUPTED;
    if (ranges == 1) {
        pool.inline_mode = true;
        streamer.go(0, streamed.n, outs[0]);
    } else {
        // Two blocks a range to start with; the rest on demand.
        for (int i = 0; i < 2 * ranges && listing; ++i)
            if (!pool.supply_one()) break;
        std::mutex mutex;
        std::condition_variable finished_cv;
        int finished = 0;
        auto worker = [&](int i) {
            streamer.go(range_begin(i), range_begin(i + 1), outs[i]);
            std::lock_guard<std::mutex> lock(mutex);
            ++finished;
            finished_cv.notify_one();
        };
        std::thread pool_threads[kMaxThreads];
        bool started[kMaxThreads] = {};
        int started_count = 0;
        for (int i = 0; i < ranges; ++i) {
            try {
                pool_threads[i] = std::thread(worker, i);
                started[i] = true;
                ++started_count;
            } catch (...) {
                started[i] = false;
            }
        }
        {
            std::unique_lock<std::mutex> lock(mutex);
            auto last_poll = std::chrono::steady_clock::now();
            while (finished < started_count) {
                finished_cv.wait_for(lock, std::chrono::microseconds(500));
                if (finished == started_count) break;
                lock.unlock();
                if (listing && !pool.stop.load() && !pool.closed.load()) {
                    while (pool.supplied.load() < pool.taken.load() + static_cast<size_t>(ranges))
                        if (!pool.supply_one()) break;
                }
                const auto now = std::chrono::steady_clock::now();
                if (now - last_poll > std::chrono::milliseconds(20)) {
                    last_poll = now;
                    if (!pool.stop.load() &&
                        poll.stop(kPhaseStream, pool.done.load(), streamed.n)) {
                        pool.interrupted = true;
                        pool.stop.store(true);
                    }
                }
                lock.lock();
            }
        }
        for (int i = 0; i < ranges; ++i)
            if (started[i]) pool_threads[i].join();
        // A range whose thread could not start runs here.
        pool.inline_mode = true;
        for (int i = 0; i < ranges && !pool.stop.load(); ++i)
            if (!started[i]) streamer.go(range_begin(i), range_begin(i + 1), outs[i]);
    }
    if (pool.nomem) return SFA_SA_NOMEM;
    if (pool.interrupted) return SFA_SA_INTERRUPTED;
    if (pool.declined) return SFA_SA_DECLINED;

    uint64_t total = 0;
    bool complete = true;
    for (int i = 0; i < ranges; ++i) {
        total += outs[i].found;
        complete = complete && !outs[i].full;
    }
    const bool list = listing && total <= bound;
    if (list && !complete) return SFA_SA_NOMEM;

    // Per query source: the matches, as (query string, start, reference
    // string, start), sorted; with both strands the reverse complements'
    // after all the sources' own.
    sfa::Vector<uint64_t> firsts(query_count + 1, 0);
    for (size_t i = 0; i < query_count; ++i)
        firsts[i + 1] = firsts[i] + queries[i]->string_count;
    const SourceMap sources{firsts.data(), query_count};
    const size_t outputs = both ? 2 * query_count : query_count;
    sfa::Vector<uint64_t> per(outputs, 0);
    Scratch<SaMatch> all;
    if (list && total > 0) {
        if (!all.allocate(total)) return SFA_SA_NOMEM;
        uint64_t n = 0;
        for (int i = 0; i < ranges; ++i)
            for (const RowBlock *b = outs[i].head; b != nullptr; b = b->next)
                for (size_t c = 0; c < b->count; ++c) {
                    const Row &row = b->rows[c];
                    SaMatch &m = all.p[n++];
                    const uint64_t minus = row.streamed & kMinusRow;
                    const uint64_t streamed_at = row.streamed & ~kMinusRow;
                    // The strand's bit sorts the reverse complements last.
                    m.query_start = (index_query ? row.indexed : streamed_at) | minus;
                    m.ref_start = index_query ? streamed_at : row.indexed;
                    m.length = row.length;
                }
        if (poll.stop(kPhaseWrite, 0, total)) return SFA_SA_INTERRUPTED;
        // Offsets follow (string, start) order on each side.  The spare
        // is gone before the rows are split into their sources' arrays,
        // so that the peak stays that of two copies of the rows.
        {
            Scratch<SaMatch> spare;
            if (total > sort_run(total, thread_count(options)) && !spare.allocate(total))
                return SFA_SA_NOMEM;
            SaMatch *sorted = sort_rows(all.p, spare.p, total, thread_count(options), poll);
            if (sorted == nullptr) return SFA_SA_INTERRUPTED;
            if (sorted == spare.p) std::swap(all.p, spare.p);
        }
        uint64_t qs = 0;
        bool on_minus = false;
        const uint64_t interval = poll_interval();
        for (uint64_t i = 0; i < total; ++i) {
            SaMatch &m = all.p[i];
            if ((m.query_start & kMinusRow) != 0) {
                m.query_start &= ~kMinusRow;
                if (!on_minus) qs = 0;
                on_minus = true;
            }
            while (qside.starts[qs + 1] <= m.query_start) ++qs;
            const uint64_t rs = rside.string_of(m.ref_start);
            const size_t src = sources.of(qs);
            ++per[on_minus ? query_count + src : src];
            m.query_string = qs - firsts[src];
            m.query_start -= qside.starts[qs];
            m.ref_string = rs;
            m.ref_start -= rside.starts[rs];
            if ((i + 1) % interval == 0 && poll.stop(kPhaseWrite, i + 1, total))
                return SFA_SA_INTERRUPTED;
        }
    }
    // Each source's rows, split off in order.
    SaMatch *parts[64] = {};
    sfa::Vector<SaMatch *> many;
    SaMatch **part = parts;
    if (outputs > 64) {
        many.assign(outputs, nullptr);
        part = many.data();
    }
    if (poll.stop(kPhaseWrite, 1, 1)) return SFA_SA_INTERRUPTED;
    bool failed = false;
    for (size_t i = 0; i < outputs && list; ++i) {
        if (per[i] == 0) continue;
        part[i] = static_cast<SaMatch *>(sfa_mem_alloc(per[i] * sizeof(SaMatch)));
        if (part[i] == nullptr) failed = true;
    }
    if (failed) {
        for (size_t i = 0; i < outputs; ++i) sfa_mem_free(part[i]);
        return SFA_SA_NOMEM;
    }
    uint64_t from = 0;
    for (size_t i = 0; i < outputs; ++i) {
        sfa_sa_matches_free(&results[i]);
        if (list && per[i] > 0) {
            std::memcpy(part[i], all.p + from, per[i] * sizeof(SaMatch));
            from += per[i];
            results[i].matches = part[i];
            results[i].count = static_cast<size_t>(per[i]);
        }
    }
    // The total of each source is known only when listed; a count alone
    // goes to the first.
    for (size_t i = 0; i < outputs; ++i) results[i].total = list ? per[i] : 0;
    if (!list) results[0].total = total;
    return SFA_SA_OK;
}

bool check_source(const SaSource *s, int kind) {
    if (s == nullptr || s->kind != kind) return false;
    if (s->string_count == 0) return true;
    if (s->data == nullptr || s->lengths == nullptr) return false;
    for (size_t i = 0; i < s->string_count; ++i)
        if (s->lengths[i] > 0 && s->data[i] == nullptr) return false;
    return true;
}

}  // namespace

}  // namespace sfa_sa

extern "C" uint64_t sfa_sa_mems_memory(const SaSource *reference, const SaSource *const *queries,
                                       size_t query_count, uint64_t min_length, int threads) {
    if (reference == nullptr || queries == nullptr || min_length == 0) return 0;
    const bool bytes = reference->kind == SFA_SA_BYTES;
    uint64_t qn = 0, qs = 0;
    for (size_t i = 0; i < query_count; ++i) {
        if (queries[i] == nullptr) return 0;
        qn += sfa_sa::source_items(queries[i]);
        qs += queries[i]->string_count;
    }
    const uint64_t rn = sfa_sa::source_items(reference);
    // The k of the search for bytes, whose distinct items are counted here
    // as the search counts them; wider items are taken at two distinct
    // values, the longest k and so the most samples.
    uint64_t sigma = 2;
    const bool sample_query = qn < rn;
    if (bytes) {
        uint64_t seen[4] = {0, 0, 0, 0};
        uint64_t left = sfa_sa::kSigmaScan;
        auto scan = [&](const SaSource *src) {
            for (size_t s = 0; s < src->string_count && left > 0; ++s) {
                const uint8_t *b = static_cast<const uint8_t *>(src->data[s]);
                const size_t n = static_cast<size_t>(std::min<uint64_t>(src->lengths[s], left));
                for (size_t i = 0; i < n; ++i) seen[b[i] >> 6] |= uint64_t{1} << (b[i] & 63);
                left -= n;
            }
        };
        if (sample_query) {
            for (size_t i = 0; i < query_count; ++i) scan(queries[i]);
        } else {
            scan(reference);
        }
        sigma = 0;
        for (uint64_t w : seen) sigma += sfa_sa::popcount64(w);
    }
    const uint64_t indexed = sample_query ? qn : rn;
    const uint64_t k = sfa_sa::kmer_length(min_length, sigma, indexed);
    const uint64_t step = min_length - k + 1;
    const uint64_t samples = indexed / step + qs + reference->string_count;
    uint64_t buckets = 1;
    while (buckets < samples) buckets <<= 1;
    // The blocks of rows handed out before the first match, as the search
    // splits its ranges; more come only with rows, which the caller counts.
    const SaOptions options{threads, nullptr, nullptr};
    const uint64_t ranges = sfa_sa::stream_ranges(std::max(qn, rn), sfa_sa::thread_count(&options));
    const uint64_t blocks = ranges == 1 ? 1 : 2 * ranges;
    return (qn + rn) * (bytes ? 1 : 4) + 8 * (qs + reference->string_count + 2) +
           4 * (buckets + 1) + (8 + sizeof(sfa_sa::Hashed)) * samples +
           8 * sfa_sa::kMaxThreads * sfa_sa::kParts + blocks * sizeof(sfa_sa::RowBlock);
}

extern "C" int sfa_sa_mems(const SaSource *reference, const SaSource *const *queries,
                           size_t query_count, const SaMemQuery *query, const SaOptions *options,
                           SaMatches *results) {
    if (reference == nullptr || queries == nullptr || query_count == 0 || query == nullptr ||
        results == nullptr || query->min_length == 0)
        return SFA_SA_INVALID;
    const int kind = reference->kind;
    if (kind != SFA_SA_BYTES && kind != SFA_SA_UTF8 && kind != SFA_SA_IDS) return SFA_SA_INVALID;
    if (!sfa_sa::check_source(reference, kind)) return SFA_SA_INVALID;
    for (size_t i = 0; i < query_count; ++i)
        if (!sfa_sa::check_source(queries[i], kind)) return SFA_SA_INVALID;
    if (kind == SFA_SA_UTF8) {
        if (sfa_sa_first_invalid(reference) != SIZE_MAX) return SFA_SA_INVALID;
        for (size_t i = 0; i < query_count; ++i)
            if (sfa_sa_first_invalid(queries[i]) != SIZE_MAX) return SFA_SA_INVALID;
    }
    if (query->both_strands != 0 && kind != SFA_SA_BYTES) return SFA_SA_DECLINED;
    try {
        return kind == SFA_SA_BYTES
                   ? sfa_sa::mems<uint8_t>(reference, queries, query_count, *query, options, results)
                   : sfa_sa::mems<uint32_t>(reference, queries, query_count, *query, options,
                                            results);
    } catch (const std::bad_alloc &) {
        return SFA_SA_NOMEM;
    }
}
