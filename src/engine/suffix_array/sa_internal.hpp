/*
 * Private to the suffix-array engine: the index record, the shared helpers
 * of its phases (polling, the separator rank structure, parallel ranges,
 * scratch blocks, the typed view the searches scan, and the checks and
 * decoding of a source handed in again, defined in source.cpp) and the
 * tuning hooks the tests use to reach the in-phase polls and the threaded
 * paths on small inputs.
 *
 * Positions come in one of two index types, int32_t or int64_t (the types of
 * divsufsort and divsufsort64); every phase is a template over it.
 */
#ifndef SUFARBO_SA_INTERNAL_HPP
#define SUFARBO_SA_INTERNAL_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "strings.h"
#include "suffix_array.h"

extern "C" {
/* Test hook: polls come every `poll_interval` items within a phase (0: the
 * default, 2^22), and work is split over threads from `parallel_min` items
 * on (0: the default, 2^20).  Not thread-safe: call it with nothing
 * running. */
void sfa_sa_set_tuning(uint64_t poll_interval, uint64_t parallel_min);
/* Test hook: from now on, indexes of at least `items` positions use 64-bit
 * positions (the libdivsufsort64 path); 0 restores the default (2^31 - 1).
 * Lets tests reach the wide path on small inputs.  Not thread-safe: call it
 * with no build running. */
void sfa_sa_set_wide_threshold(uint64_t items);
/* Test hook: joined texts of at least `items` items sort over threads by
 * prefix doubling when the build has eight threads or more, and of at
 * least 8 * `items` on four to seven (0: the default, 2^24; UINT64_MAX:
 * never).  Not thread-safe: call it with no build running. */
void sfa_sa_set_sort_threshold(uint64_t items);
/* Test hook: the exact pass of a shared search keeps at most `entries`
 * window minima before it settles a run by bisection instead (0: the
 * default, 2^16).  Not thread-safe: call it with no search running. */
void sfa_sa_set_window_cap(uint64_t entries);
}

namespace sfa_sa {

constexpr int kMaxThreads = 64;
// LCP values of at least this are read from the PLCP array; below it the
// one-byte SA-order copy holds them exactly.
constexpr unsigned kLcpSaturated = 255;
// The greatest LCP of each chunk of this many array entries is kept, so
// that searches for long substrings skip the chunks that cannot hold one.
constexpr uint64_t kChunk = 256;

uint64_t poll_interval();
uint64_t parallel_min();
// The most window minima a shared search keeps (search.cpp).
uint64_t shared_window_cap();

// Select over the PLCP bits: the words of a block, and the ones between
// two samples, which bound the binary search over the blocks.
constexpr uint64_t kSelectBlockWords = 8;
constexpr uint64_t kSelectSampleShift = 12;

// The separator rank structure: bit p of block p / 64 is set when text
// position p holds a separator, and `before` counts the separators in the
// earlier blocks.  The string of a position is the number of separators
// before it.
struct RankBlock {
    uint64_t bits;
    uint64_t before;
};

// Without a popcount instruction to assume, GCC calls a library routine for
// __builtin_popcountll; this inline form is as fast and lets the scans
// schedule around it.
// Leading zero bits of a non-zero word.
inline uint64_t clz64(uint64_t x) { return static_cast<uint64_t>(__builtin_clzll(x)); }

inline uint64_t popcount64(uint64_t x) {
#if defined(__POPCNT__)
    return static_cast<uint64_t>(__builtin_popcountll(x));
#else
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (x * 0x0101010101010101ull) >> 56;
#endif
}

inline uint64_t ctz64(uint64_t x) { return static_cast<uint64_t>(__builtin_ctzll(x)); }

// Bit position of the one of rank k (from 0) in x, which has more than k.
inline uint64_t select_in_word(uint64_t x, uint64_t k) {
    uint64_t shift = 0;
    for (;;) {
        const uint64_t c = popcount64((x >> shift) & 0xFF);
        if (k < c) break;
        k -= c;
        shift += 8;
    }
    x >>= shift;
    for (; k > 0; --k) x &= x - 1;
    return shift + ctz64(x);
}

// PLCP[p] + p never decreases with p (PLCP[p + 1] >= PLCP[p] - 1, and a
// separator's 0 keeps it so, since the item before one has at most 1), so
// the bits PLCP[p] + 2p are distinct and in order: the one of rank p is
// PLCP[p]'s.  Two bits per text position and a few per cent of a byte of
// directory, where the array took a position's width.
struct PlcpSelect {
    const uint64_t *bits;
    const uint64_t *blocks;
    const uint64_t *samples;

    uint64_t select(uint64_t k) const {
        const uint64_t s = k >> kSelectSampleShift;
        uint64_t lo = samples[s], hi = samples[s + 1];
        while (lo < hi) {
            const uint64_t mid = lo + (hi - lo + 1) / 2;
            if (blocks[mid] <= k) lo = mid;
            else hi = mid - 1;
        }
        uint64_t left = k - blocks[lo];
        const uint64_t *w = bits + lo * kSelectBlockWords;
        for (;;) {
            const uint64_t c = popcount64(*w);
            if (left < c) break;
            left -= c;
            ++w;
        }
        return static_cast<uint64_t>(w - bits) * 64 + select_in_word(*w, left);
    }
    uint64_t at(uint64_t p) const { return select(p) - 2 * p; }
};

inline uint64_t rank_before(const RankBlock *blocks, uint64_t p) {
    const RankBlock &b = blocks[p >> 6];
    const uint64_t below = (uint64_t{1} << (p & 63)) - 1;
    return b.before + popcount64(b.bits & below);
}

// A read prefetch.  On x86-64 it is written out, because GCC drops
// __builtin_prefetch whose address comes from a conditional or a load in
// an inlined helper, which is the shape of every prefetch here.
inline void prefetch(const void *address) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char *>(address)));
#else
    __builtin_prefetch(address, 0, 3);
#endif
}

// The same for a line about to be written.
inline void prefetch_write(void *address) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    asm volatile("prefetchw %0" : : "m"(*static_cast<char *>(address)));
#else
    __builtin_prefetch(address, 1, 3);
#endif
}

// The index.  Text positions count items, with one separator after every
// string (empty ones too): string s occupies [string_starts[s],
// string_starts[s + 1] - 1) and its separator sits at string_starts[s + 1] - 1.
struct Index {
    int kind;
    int wide;                 // positions are int64_t (else int32_t)
    uint64_t string_count;
    uint64_t item_count;      // m: suffixes in the array
    uint64_t text_length;     // n = m + string_count
    uint64_t longest_string;  // items of the longest string
    void *sa;                 // m positions: the non-separator suffixes in order
    int owns_sa;              // 0: sa is the caller's borrowed order, never freed here
    uint8_t *lcp8;            // m bytes: min(PLCP[sa[j]], kLcpSaturated)
    // PLCP[p], the common prefix of suffix p with its predecessor in the
    // array (0 for separators and the first suffix), as one bit at
    // PLCP[p] + 2p for every text position p, with its select directory.
    uint64_t *lcp_bits;       // 2n + 1 bits, in whole blocks of kSelectBlock bits
    uint64_t *lcp_blocks;     // ones before each block
    uint64_t *lcp_samples;    // block of every kSelectSample-th one; n / kSelectSample + 2
    void *chunk_max;          // ceil(m / kChunk) positions: greatest LCP of each chunk
    uint64_t max_lcp;         // greatest LCP of all
    RankBlock *separators;    // n / 64 + 1 blocks
    uint64_t *string_starts;  // string_count + 1 text positions
    uint64_t bytes;           // held by all of the above
};

// The caller's poll function; false when there is none.
class Poller {
public:
    explicit Poller(const SaOptions *options)
        : fn_(options ? options->poll : nullptr), data_(options ? options->poll_data : nullptr) {}
    bool stop(int phase, uint64_t done, uint64_t total) const {
        return fn_ != nullptr && fn_(phase, done > total ? total : done, total, data_) != 0;
    }

private:
    SaPollFn fn_;
    void *data_;
};

// A block from sfa_mem_alloc, released on scope exit.  A count of 0 gives
// no block (p stays null) and succeeds, as the allocator gives null for
// size 0 and an empty array needs no memory.
template <typename T>
struct Scratch {
    T *p = nullptr;
    Scratch() = default;
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    bool allocate(uint64_t count) {
        if (count == 0) return true;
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

// The index's arrays typed for one position width, with the LCP reads of
// the scans over the array.
template <typename Idx>
struct View {
    const Idx *sa;
    PlcpSelect plcp;
    const uint8_t *lcp8;
    const Idx *chunk_max;
    const RankBlock *separators;
    const uint64_t *starts;
    uint64_t m;

    explicit View(const Index &ix)
        : sa(static_cast<const Idx *>(ix.sa)),
          plcp{ix.lcp_bits, ix.lcp_blocks, ix.lcp_samples},
          lcp8(ix.lcp8),
          chunk_max(static_cast<const Idx *>(ix.chunk_max)),
          separators(ix.separators),
          starts(ix.string_starts),
          m(ix.item_count) {}

    uint64_t lcp(uint64_t j) const {
        const uint8_t v = lcp8[j];
        return v < kLcpSaturated ? v : plcp.at(static_cast<uint64_t>(sa[j]));
    }
    // lcp(j) >= t, touching the PLCP bits only when the byte cannot tell.
    bool at_least(uint64_t j, uint64_t t) const {
        if (t <= kLcpSaturated) return lcp8[j] >= t;
        return lcp8[j] == kLcpSaturated && plcp.at(static_cast<uint64_t>(sa[j])) >= t;
    }
    // No LCP of the chunk holding j reaches t.
    bool chunk_below(uint64_t j, uint64_t t) const {
        return static_cast<uint64_t>(chunk_max[j / kChunk]) < t;
    }
    uint64_t position(uint64_t j) const { return static_cast<uint64_t>(sa[j]); }
    uint64_t string_of(uint64_t p) const { return rank_before(separators, p); }

    // Prefetches for entry j, issued ahead of a scan; j may lie past the
    // array.  Only a saturated entry's LCP is read from the PLCP bits,
    // whose select starts at the sample.
    void prefetch_lcp(uint64_t j) const {
        if (j < m && lcp8[j] == kLcpSaturated)
            prefetch(plcp.samples + (static_cast<uint64_t>(sa[j]) >> kSelectSampleShift));
    }
    // The rank block that gives entry j's string.
    void prefetch_string(uint64_t j) const {
        if (j < m) prefetch(separators + (static_cast<uint64_t>(sa[j]) >> 6));
    }
    void prefetch_ahead(uint64_t j) const {
        prefetch_lcp(j);
        prefetch_string(j);
    }
};

// Writes the occurrences of one answer, the `size` suffixes at array
// entries begin.., to `out` in text order, which is (string, start) order.
template <typename Idx>
void put_occurrences(const View<Idx> &v, uint64_t begin, uint64_t size, uint64_t answer,
                     SaOccurrence *out) {
    for (uint64_t i = 0; i < size; ++i) out[i].start = v.position(begin + i);
    std::sort(out, out + size,
              [](const SaOccurrence &x, const SaOccurrence &y) { return x.start < y.start; });
    for (uint64_t i = 0; i < size; ++i) {
        const uint64_t p = out[i].start;
        const uint64_t s = v.string_of(p);
        out[i].answer = answer;
        out[i].string = s;
        out[i].start = p - v.starts[s];
    }
}

// The searches that read the source besides the index (passages, matches)
// take it again from the caller, so it must be checked against the index:
// the same kind and string count, data and lengths present, and each
// string's item count (for UTF-8, bytes enough for it; the items are
// counted as decoded).  Anything else would read items out of bounds.
// SFA_SA_OK or SFA_SA_INVALID.
int check_indexed_source(const Index &ix, const SaSource *source);

// Decodes a checked UTF-8 source into `out`, ix.item_count code points in
// text order with the separators left out.  SFA_SA_INVALID when a string
// is malformed or does not decode to the index's item count.  Polls
// `phase` every poll_interval() items with done the items decoded so far,
// which never exceeds ix.item_count: `total` is the caller's and must be
// at least that, so that a caller whose phase goes on past the decoding can
// count both in one total.
int decode_utf8(const Index &ix, const SaSource *source, uint32_t *out, const Poller &poll,
                int phase, uint64_t total);

// The item just before text position p of string s (p past the string's
// start), read in place for bytes and ids; UTF-8 gives no item's place in
// the bytes, so it is read from the decoded copy.
struct LeftItems {
    const SaSource *source;
    const uint64_t *starts;
    const uint32_t *decoded;  // UTF-8: every item in text order, separators left out

    uint32_t before(uint64_t s, uint64_t p) const {
        if (decoded != nullptr) return decoded[p - s - 1];
        const uint64_t at = p - starts[s] - 1;
        const uint8_t *bytes = static_cast<const uint8_t *>(source->data[s]);
        if (source->kind == SFA_SA_BYTES) return bytes[at];
        uint32_t v;
        std::memcpy(&v, bytes + 4 * at, 4);
        return v;
    }
};

inline int thread_count(const SaOptions *options) {
    int t = options ? options->threads : 1;
    if (t < 1) t = 1;
    if (t > kMaxThreads) t = kMaxThreads;
    return t;
}

// Splits [0, total) into up to `threads` contiguous ranges (one unless total
// reaches parallel_min() items).  A unit of [0, total) stands for `unit`
// items.  body(range, begin, end) is called for consecutive sub-ranges of
// at most poll_interval() items of each range, in order; range 0 runs on the calling thread, which polls after each of its
// sub-ranges and, once done, while it waits for the others.  Returns false
// when the poll asked to stop (the workers then stop at their next
// sub-range and are joined before the return).  A thread that cannot be
// started has its range run on the caller.  Body must not allocate or
// throw.
bool run_ranges(uint64_t total, uint64_t unit, int threads, const Poller &poll, int phase,
                void (*body)(void *context, int range, uint64_t begin, uint64_t end),
                void *context);

template <typename F>
bool for_ranges(uint64_t total, int threads, const Poller &poll, int phase, F &f,
                uint64_t unit = 1) {
    auto thunk = [](void *c, int range, uint64_t begin, uint64_t end) {
        (*static_cast<F *>(c))(range, begin, end);
    };
    return run_ranges(total, unit, threads, poll, phase, thunk, &f);
}

// Nucleotide letters, from strands.cpp: the classes of every byte (0 for
// a byte that is no IUPAC code, else 1, | 2 for T, | 4 for U, either
// case), ASCII folded to lower case, and the complements (0: none) of
// SFA_DNA or SFA_RNA.
const uint8_t *nucleotide_classes();
const uint8_t *nucleotide_fold();
const uint8_t *nucleotide_complements(int alphabet);

// What the LCP phases compare items through: the joined text (text
// non-null: n items of `width` bytes, big-endian ranks with 0 for the
// separator, followed by 8 zero bytes), or else the caller's strings
// themselves, bytes (ids false: bytes, or UTF-8 that is all ASCII) or ids,
// placed by the string starts and separators.  Equal items are equal
// values either way, and that is all a common prefix asks.
struct LcpInput {
    const uint8_t *text;
    int width;
    const SaSource *source;
    bool ids;
    const uint64_t *starts;
    const RankBlock *separators;
    uint64_t strings;
};

// The LCP phases: a sampled Phi (phase), the PLCP of the samples in text
// order (phase + 1), then one pass in array order (phase + 2) that works
// out every PLCP value from its sample's, into ix->lcp8, ix->chunk_max,
// ix->max_lcp and the PLCP bits with their directory.  Blocks it allocates
// land in ix as soon as they are made.  SFA_SA_OK, SFA_SA_INTERRUPTED or
// SFA_SA_NOMEM.
template <typename Idx>
int build_lcp(const LcpInput &in, const Idx *sa, uint64_t m, uint64_t n, Index *ix,
              int threads, const Poller &poll, int phase);
// Bytes the LCP phases hold beside the array, the separators and the
// text or strings they read, at their peak: the samples, the one-byte
// copy, the chunk maxima and the bits.
uint64_t lcp_phase_bytes(uint64_t m, uint64_t n, uint64_t index_size);
// Bytes of the LCP part of a finished index: lcp8, chunk maxima, bits
// and directory.
uint64_t lcp_index_bytes(uint64_t m, uint64_t n, uint64_t index_size);

// The bottom-up walk over the LCP intervals that passages, shared passages
// and coverage are visitors of, walk_intervals(), is a template over its
// visitor: it lives in intervals.hpp.
// The threaded suffix sort (sort.cpp): the suffixes of text (n items of
// `width` bytes, big-endian ranks with 0 for the separator, followed by 8
// zero bytes) into sa in divsufsort's order over the items, with rank (n
// entries) as its scratch.  At most kMaxSortThreads workers.  Returns
// SFA_SA_OK, SFA_SA_INTERRUPTED or SFA_SA_NOMEM.
constexpr int kMaxSortThreads = 16;
template <typename Idx>
int sort_parallel(const uint8_t *text, int width, uint64_t n, Idx *sa, Idx *rank, int threads,
                  const Poller &poll);
// Bytes it takes beside the text, sa and rank, at most.
uint64_t parallel_sort_scratch(uint64_t n, uint64_t index_size);

// Phases of the build as the poll function sees them.
enum BuildPhase {
    kPhaseRank = 0,
    kPhaseJoin = 1,
    kPhaseSort = 2,
    kPhasePhi = 3,
    kPhasePlcp = 4,
    kPhaseLcp = 5
};

}  // namespace sfa_sa

struct SuffixArray {
    sfa_sa::Index index;
};

#endif
