// What the suffix-array engine tests share: sources in the caller's memory
// as the binding hands them over, the table of random sources every search
// is checked on, and the tuning settings that reach the wide positions, the
// threaded paths and the in-phase polls on small inputs.
#ifndef SFA_TEST_SA_SOURCES_H
#define SFA_TEST_SA_SOURCES_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "suffix_array.h"

namespace sfa_test {

using Items = std::vector<uint32_t>;
using Strings = std::vector<Items>;

constexpr uint32_t kBig = 0xFFFFFFFFu;

// An occurrence: string and start, ordered as the text is.
struct Occ {
    uint64_t string;
    uint64_t start;
    bool operator==(const Occ &o) const { return string == o.string && start == o.start; }
    bool operator<(const Occ &o) const {
        return string != o.string ? string < o.string : start < o.start;
    }
};

void put_utf8(uint32_t cp, std::string *out);

// One-byte items from each text.
Strings from_text(const std::vector<std::string> &texts);

// A source in the caller's memory; empty strings get null data, which the
// contract allows.
class Source {
public:
    // Items encoded as `kind` stores them.
    Source(int kind, const Strings &strings);
    // Raw byte strings, for sources that do not decode.
    Source(int kind, const std::vector<std::string> &raw);
    const SaSource *get() const { return &source_; }
    SaSource *mutable_source() { return &source_; }

private:
    void finish();
    int kind_;
    std::vector<std::string> bytes_;
    std::vector<size_t> lengths_;
    std::vector<const void *> data_;
    SaSource source_{};
};

struct IndexPtr {
    SuffixArray *p = nullptr;
    ~IndexPtr() { sfa_sa_free(p); }
};

// ---------------------------------------------------------------------------
// Random sources
// ---------------------------------------------------------------------------

enum Shape {
    kRandom,    // independent items
    kPeriodic,  // long runs of a short period, so LCPs pass 255
    kMutated    // copies of one long random base with a few changes
};

enum Filler {
    kNoFiller,
    kAllBytes,  // a string of all 256 byte values: two-byte ranks for bytes
    kIds300,    // 300 single-id strings: two-byte ranks
    kIds65536,  // one string of 65536 distinct ids: three-byte ranks
    kIds16M     // one string of 2^24 distinct ids: four-byte ranks
};

struct Row {
    const char *name;
    int kind;
    std::vector<uint32_t> pool;  // the alphabet is 1..4 values drawn from here
    Shape shape;
    Filler filler;
    int sources;  // random sources of the row
};

// How gtest prints a row in its messages.
void PrintTo(const Row &row, std::ostream *out);

// How large random_strings draws, which each test sets to what its oracle
// can afford.
struct Sizes {
    uint64_t strings;         // a kRandom source has 1 + rng() % strings strings
    uint64_t shaped_strings;  // the other shapes 1 + rng() % shaped_strings,
    uint64_t keep;            // of which they keep the first `keep` at most
    uint64_t base_extra;      // the kMutated base has 260 + rng() % base_extra items
    uint64_t run_extra;       // a kPeriodic run has 200 + rng() % run_extra items
    uint64_t changes;         // a kMutated copy takes rng() % changes changes
};

// Strings of row's shape over 1..4 values of its pool, some empty and some
// duplicates of earlier ones.
Strings random_strings(std::mt19937 &rng, const Row &row, const Sizes &sizes);

// Filler strings go after the random ones, so the random strings keep their
// indexes; their items occur nowhere else and never twice.
void add_filler(Filler f, Strings *strings);

// A parameter's name as gtest takes it: letters and digits kept, the rest '_'.
std::string test_name(const char *name);

// The name generator of INSTANTIATE_TEST_SUITE_P for parameters with a name.
struct ByName {
    template <typename Info>
    std::string operator()(const Info &info) const {
        return test_name(info.param.name);
    }
};

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

struct Setting {
    const char *name;
    uint64_t wide_threshold;  // 0: default
    int threads;
    uint64_t poll_interval;   // 0: default
    uint64_t parallel_min;    // 0: default
};

// Both index widths, on one thread and on several in short ranges.
extern const Setting kSettings[4];

void apply(const Setting &s);

// Puts the defaults back when a test ends, whatever happens in it.
struct TuningGuard {
    ~TuningGuard();
};

// A source that the failure sweeps and interrupt runs go through.
struct Lifecycle {
    const char *name;
    int kind;
    Strings strings;
    Setting setting;
};

// Checks that phases never go back, stay within [0, max_phase] and keep
// done within total; stops at call stop_at (0: never).
struct PollLog {
    uint64_t calls = 0;
    uint64_t stop_at = 0;
    int last_phase = -1;
    int max_phase = INT_MAX;
    bool ordered = true;
};

// The poll function over a PollLog.
int poll_log(int phase, uint64_t done, uint64_t total, void *data);

}  // namespace sfa_test

#endif
