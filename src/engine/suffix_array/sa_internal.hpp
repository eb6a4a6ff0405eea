/*
 * Private to the suffix-array engine: the index record, the shared helpers
 * of its phases (polling, the separator rank structure, parallel ranges) and
 * the tuning hooks the tests use to reach the in-phase polls and the
 * threaded paths on small inputs.
 *
 * Positions come in one of two index types, int32_t or int64_t (the types of
 * divsufsort and divsufsort64); every phase is a template over it.
 */
#ifndef SUFARBO_SA_INTERNAL_HPP
#define SUFARBO_SA_INTERNAL_HPP

#include <cstddef>
#include <cstdint>

#include "strings.h"
#include "suffix_array.h"

extern "C" {
/* Test hook: polls come every `poll_interval` items within a phase (0: the
 * default, 2^22), and work is split over threads from `parallel_min` items
 * on (0: the default, 2^20).  Not thread-safe: call it with nothing
 * running. */
void sfa_sa_set_tuning(uint64_t poll_interval, uint64_t parallel_min);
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
    void *plcp;               // n positions: common prefix of suffix p with its predecessor
    uint8_t *lcp8;            // m bytes: min(plcp[sa[j]], kLcpSaturated)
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

// The LCP phases: Phi into plcp, then PLCP in place over the text, then the
// one-byte SA-order copy.  text holds n items of `width` bytes, big-endian
// ranks with 0 for the separator, followed by 8 zero bytes.  Return
// SFA_SA_OK or SFA_SA_INTERRUPTED.
template <typename Idx>
int compute_plcp(const uint8_t *text, int width, const Idx *sa, uint64_t m, Idx *plcp,
                 uint64_t n, int threads, const Poller &poll, int phase);

// Fills lcp8, chunk_max and *max_lcp.
template <typename Idx>
int fill_lcp8(const Idx *sa, const Idx *plcp, uint64_t m, uint8_t *lcp8, Idx *chunk_max,
              uint64_t *max_lcp, int threads, const Poller &poll, int phase);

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
