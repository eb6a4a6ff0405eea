// The memory estimates against what the build and each search really draw
// through the allocation layer (its high-water mark of held bytes): every
// kind of search is estimated at no less than its peak, and at not much more,
// so that the guard neither lets a search run out of memory nor refuses one
// that fits.  Inputs are large enough for the proportional terms to rule and
// the answers small, as the estimates leave the answers to the caller.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sa_sources.h"
#include "strings.h"
#include "strings_internal.h"
#include "suffix_array.h"

namespace {

using namespace sfa_test;

struct Input {
    const char *name;
    int kind;
    Strings strings;
    const Setting *setting;
    bool long_answers = false;  // passages and matches would list more than the index
};

// Random items over `alphabet` (offset by `low`) in `count` strings of
// `length` items.
Strings random_items(uint32_t seed, size_t count, size_t length, uint32_t alphabet, uint32_t low) {
    std::mt19937 rng(seed);
    Strings out(count, Items(length));
    for (Items &x : out)
        for (uint32_t &item : x) item = low + static_cast<uint32_t>(rng() % alphabet);
    return out;
}

std::vector<Input> inputs() {
    return {
        {"bytes, one string", SFA_SA_BYTES, random_items(1, 1, 400000, 4, 'a'), &kSettings[0]},
        {"bytes, 64-bit positions", SFA_SA_BYTES, random_items(2, 1, 300000, 4, 'a'), &kSettings[1]},
        {"bytes, 4,000 strings", SFA_SA_BYTES, random_items(3, 4000, 80, 20, 'a'), &kSettings[0]},
        // Two long runs of one letter: LCPs far past the one-byte copy, which
        // the longest searches pass again with exact values.
        {"bytes, two runs", SFA_SA_BYTES, random_items(9, 2, 150000, 1, 'a'), &kSettings[0], true},
        // A long run and a short one: past the short run's length the long
        // one's suffixes follow each other with LCPs rising one by one, in
        // the window of a shared search that still holds the short run's
        // last suffix, so its minima hold a position per item of the run.
        {"bytes, a long run and a short one", SFA_SA_BYTES, {Items(300000, 'a'), Items(300, 'a')},
         &kSettings[0], true},
        // Code points of two and three bytes: the decoded text is four
        // bytes an item wherever a search needs it.
        {"UTF-8", SFA_SA_UTF8, random_items(4, 30, 10000, 30, 0x3B1), &kSettings[0]},
        {"UTF-8, wide ranks", SFA_SA_UTF8, random_items(5, 1, 200000, 3000, 0x4E00), &kSettings[0]},
        {"ids", SFA_SA_IDS, random_items(6, 50, 5000, 700, 1), &kSettings[0]},
        {"ids, several threads", SFA_SA_IDS, random_items(7, 2, 150000, 100000, 1), &kSettings[2]},
    };
}

struct Search {
    const char *name;
    int kind;
};

const Search kSearches[] = {
    {"index", SFA_SA_HOLDS_INDEX},       {"longest repeated", SFA_SA_HOLDS_LONGEST},
    {"longest shared", SFA_SA_HOLDS_SHARED}, {"passages", SFA_SA_HOLDS_PASSAGES},
    {"matches", SFA_SA_HOLDS_MATCHES},   {"patterns", SFA_SA_HOLDS_PATTERNS},
};

// Builds the index and runs the search, returning the bytes held at most
// above those held before.
uint64_t measured_peak(const Input &in, const Source &source, int search) {
    const SaOptions options{in.setting->threads, nullptr, nullptr};
    sfa_mem_peak_reset();
    const uint64_t before = sfa_mem_peak_bytes();
    IndexPtr index;
    EXPECT_EQ(sfa_sa_build(source.get(), &options, &index.p), SFA_SA_OK);
    if (index.p == nullptr) return 0;
    int status = SFA_SA_OK;
    switch (search) {
    case SFA_SA_HOLDS_LONGEST:
    case SFA_SA_HOLDS_SHARED: {
        SaQuery q{search == SFA_SA_HOLDS_SHARED ? SFA_SA_SHARED : SFA_SA_REPEATED,
                  search == SFA_SA_HOLDS_SHARED ? 2u : 1u, 0, 0, 0};
        SaResult r{};
        status = sfa_sa_longest(index.p, &q, &options, &r);
        sfa_sa_result_free(&r);
        break;
    }
    case SFA_SA_HOLDS_PASSAGES: {
        // Long enough that random items repeat it nowhere: the scratch of
        // the walk, not the answer, is what is measured.
        SaPassageQuery q{40, 1, 0};
        SaPassages r{};
        status = sfa_sa_passages(index.p, source.get(), &q, &options, &r);
        sfa_sa_passages_free(&r);
        break;
    }
    case SFA_SA_HOLDS_MATCHES: {
        // Short enough that the search runs through every block.
        SaMatchQuery q{3, 1, SFA_SA_ALL_MATCHES, 1, 0};
        SaMatches r{};
        status = sfa_sa_matches(index.p, source.get(), &q, &options, &r);
        sfa_sa_matches_free(&r);
        break;
    }
    case SFA_SA_HOLDS_PATTERNS: {
        const SaSource *s = source.get();
        // Six bytes are whole characters of two or three bytes, and
        // whole items of every kind but ids, of which they take one.
        const void *data[] = {s->data[0]};
        const size_t lengths[] = {in.kind == SFA_SA_IDS ? 1u : 6u};
        SaSource patterns{s->kind, 1, data, lengths};
        SaRange range{};
        status = sfa_sa_find(index.p, s, &patterns, &options, &range);
        break;
    }
    default:
        break;
    }
    EXPECT_EQ(status, SFA_SA_OK);
    return sfa_mem_peak_bytes() - before;
}

TEST(MemoryEstimate, EachSearchWithinItsPeakAndTenPercentAbove) {
    sfa_mem_peak_reset();
    void *probe = sfa_mem_alloc(64);
    const uint64_t told = sfa_mem_peak_bytes();
    sfa_mem_free(probe);
    if (told == 0) GTEST_SKIP() << "the allocator does not tell block sizes";
    TuningGuard guard;
    for (const Input &in : inputs()) {
        SCOPED_TRACE(in.name);
        apply(*in.setting);
        const Source source(in.kind, in.strings);
        const uint64_t worst = sfa_sa_memory_estimate(source.get());
        for (const Search &s : kSearches) {
            SCOPED_TRACE(s.name);
            if (in.long_answers &&
                (s.kind == SFA_SA_HOLDS_PASSAGES || s.kind == SFA_SA_HOLDS_MATCHES))
                continue;
            const uint64_t estimate = sfa_sa_search_estimate(source.get(), s.kind);
            const uint64_t peak = measured_peak(in, source, s.kind);
            ASSERT_GT(peak, 0u);
            EXPECT_GE(estimate, peak);
            // divsufsort's buckets (256 + 65536 positions) come from malloc
            // directly and are in the estimate but not in the measured peak.
            const uint64_t buckets = (256 + 256 * 256) * 8;
            EXPECT_LE(estimate, peak + peak / 10 + buckets)
                << "estimate " << estimate << ", peak " << peak;
            EXPECT_LE(estimate, worst);
            EXPECT_GE(sfa_sa_search_bound(source.get(), s.kind), estimate);
        }
    }
}

// Only what a search draws counts: the longest repeat of plain bytes holds
// no decoded text nor left items, which matches and UTF-8 passages do.
TEST(MemoryEstimate, SearchesThatDecodeCountTheirText) {
    // Large enough that the index, not divsufsort's buckets during the
    // sort, is the longest search's peak; ASCII, so that the build's own
    // peak (which keeps the joined text of wider code points until the
    // LCP is done) stays below the index with its marks, and the searches
    // still decode all of it.
    const Source bytes(SFA_SA_BYTES, random_items(8, 1, 1000000, 4, 'a'));
    const Source utf8(SFA_SA_UTF8, random_items(8, 1, 1000000, 4, 'a'));
    const auto at = [](const Source &s, int kind) { return sfa_sa_search_estimate(s.get(), kind); };
    // The marks of a longest search (a quarter of a byte an item) are the
    // most that the others may leave out of their four bytes an item.
    const uint64_t decoded = 4 * 1000000, marks = 1000000 / 4;
    EXPECT_GE(at(bytes, SFA_SA_HOLDS_MATCHES), at(bytes, SFA_SA_HOLDS_LONGEST) + decoded - marks);
    EXPECT_EQ(at(bytes, SFA_SA_HOLDS_PATTERNS), at(bytes, SFA_SA_HOLDS_INDEX));
    EXPECT_GE(at(utf8, SFA_SA_HOLDS_PASSAGES), at(utf8, SFA_SA_HOLDS_LONGEST) + decoded - marks);
    EXPECT_GE(at(utf8, SFA_SA_HOLDS_PATTERNS), at(utf8, SFA_SA_HOLDS_INDEX) + decoded - marks);
}

TEST(MemoryEstimate, RefusesUnknownSearchesAndMalformedSources) {
    const Source good(SFA_SA_BYTES, std::vector<std::string>{"ab", "cd"});
    const Source bad(SFA_SA_UTF8, std::vector<std::string>{"ab\xE2\x82"});
    for (int kind : {-1, SFA_SA_HOLDS_PATTERNS + 1}) {
        EXPECT_EQ(sfa_sa_search_estimate(good.get(), kind), 0u);
        EXPECT_EQ(sfa_sa_search_bound(good.get(), kind), 0u);
    }
    for (const Search &s : kSearches) {
        EXPECT_EQ(sfa_sa_search_estimate(nullptr, s.kind), 0u);
        EXPECT_EQ(sfa_sa_search_bound(nullptr, s.kind), 0u);
        EXPECT_EQ(sfa_sa_search_estimate(bad.get(), s.kind), 0u);
        EXPECT_GT(sfa_sa_search_estimate(good.get(), s.kind), 0u);
    }
}

}  // namespace
