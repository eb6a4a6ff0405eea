// Maximal exact matches against a brute force that knows nothing of suffix
// arrays: over the joined text (a distinct separator after every string) the
// common extension of every pair of positions comes from a dynamic program
// by rows, ext(i, k) = 1 + ext(i + 1, k + 1) when the items agree.  Every
// pair in the asked relation (query x reference, or two query positions)
// whose extension reaches min_length and whose left items differ is a match;
// its substring's occurrences are the k with ext(i, k) >= its length,
// counted over the whole query, over the match's own query string and over
// the reference for the two kinds of uniqueness.
// Random sources of every kind, with empty and duplicate strings and long
// periodic runs (LCPs past the one-byte copy), go through several bounds,
// splits and flags on both index widths; then long runs whose pairs are
// quadratic, allocation failures, interrupts at every poll, and malformed
// arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "sa_internal.hpp"
#include "sa_sources.h"
#include "strings.h"
#include "suffix_array.h"

namespace {

using namespace sfa_test;

struct Match {
    uint64_t query_string, query_start, ref_string, ref_start, length;
    bool operator==(const Match &o) const {
        return std::tie(query_string, query_start, ref_string, ref_start, length) ==
               std::tie(o.query_string, o.query_start, o.ref_string, o.ref_start, o.length);
    }
    bool operator<(const Match &o) const {
        return std::tie(query_string, query_start, ref_string, ref_start) <
               std::tie(o.query_string, o.query_start, o.ref_string, o.ref_start);
    }
};

std::ostream &operator<<(std::ostream &out, const Match &m) {
    return out << "(" << m.query_string << "," << m.query_start << " ~ " << m.ref_string << ","
               << m.ref_start << " len " << m.length << ")";
}

// ---------------------------------------------------------------------------
// Oracle
// ---------------------------------------------------------------------------

struct OracleMatch {
    Match match;
    bool unique;     // once in the query and once in the reference (or twice)
    bool per_query;  // once in its query string and once in the reference
};

// Every match of length 1 or more under the split, with whether its
// substring is unique; bounds and flags are applied by select().
std::vector<OracleMatch> all_matches(const Strings &strings, uint64_t query_strings) {
    std::vector<uint64_t> text;  // items, then 2^32 + s after string s
    std::vector<uint64_t> string_of, start_of;
    for (size_t s = 0; s < strings.size(); ++s) {
        for (size_t i = 0; i < strings[s].size(); ++i) {
            text.push_back(strings[s][i]);
            string_of.push_back(s);
            start_of.push_back(i);
        }
        text.push_back((uint64_t{1} << 32) + s);
        string_of.push_back(s);
        start_of.push_back(~uint64_t{0});
    }
    const size_t n = text.size();
    const bool with_ref = query_strings < strings.size();
    auto is_item = [&](size_t t) { return start_of[t] != ~uint64_t{0}; };
    auto in_query = [&](size_t t) { return string_of[t] < query_strings; };

    std::vector<uint32_t> row(n + 1, 0), below(n + 1, 0);  // ext(i, .), ext(i + 1, .)
    std::vector<OracleMatch> out;
    for (size_t i = n; i-- > 0;) {
        for (size_t k = 0; k < n; ++k) row[k] = text[i] == text[k] ? 1 + below[k + 1] : 0;
        row[n] = 0;
        if (is_item(i) && in_query(i)) {
            for (size_t k = 0; k < n; ++k) {
                const uint32_t e = row[k];
                if (e == 0 || !is_item(k)) continue;
                if (with_ref ? in_query(k) : k <= i) continue;
                const bool left_differs =
                    start_of[i] == 0 || start_of[k] == 0 || text[i - 1] != text[k - 1];
                if (!left_differs) continue;
                uint64_t in_q = 0, in_r = 0, in_own = 0;
                for (size_t t = 0; t < n; ++t) {
                    if (row[t] < e) continue;
                    ++(in_query(t) ? in_q : in_r);
                    if (string_of[t] == string_of[i]) ++in_own;
                }
                const bool unique = with_ref ? in_q == 1 && in_r == 1 : in_q == 2;
                const bool per_query = with_ref && in_own == 1 && in_r == 1;
                out.push_back(OracleMatch{
                    Match{string_of[i], start_of[i], string_of[k], start_of[k], e}, unique,
                    per_query});
            }
        }
        std::swap(row, below);
    }
    return out;
}

std::vector<Match> select(const std::vector<OracleMatch> &all, uint64_t min_length, int unique) {
    std::vector<Match> out;
    for (const OracleMatch &m : all) {
        const bool kept = unique == SFA_SA_UNIQUE            ? m.unique
                          : unique == SFA_SA_UNIQUE_PER_QUERY ? m.per_query
                                                              : true;
        if (m.match.length >= min_length && kept) out.push_back(m.match);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// ---------------------------------------------------------------------------
// Sources
// ---------------------------------------------------------------------------

struct MatchesHolder {
    SaMatches r{};
    ~MatchesHolder() { sfa_sa_matches_free(&r); }
};

std::vector<Match> listed(const SaMatches &r) {
    std::vector<Match> out;
    for (size_t i = 0; i < r.count; ++i) {
        const SaMatch &m = r.matches[i];
        out.push_back(Match{m.query_string, m.query_start, m.ref_string, m.ref_start, m.length});
    }
    return out;
}

// The result of `q` against the oracle's `want` (sorted, listed in full).
void expect_result(const SaMatches &got, const std::vector<Match> &want, const SaMatchQuery &q) {
    EXPECT_EQ(got.total, want.size());
    if (q.count_only || (q.max_listed > 0 && want.size() > q.max_listed)) {
        EXPECT_EQ(got.count, 0u);
        EXPECT_EQ(got.matches, nullptr);
        return;
    }
    ASSERT_EQ(got.count, want.size());
    EXPECT_EQ(got.matches == nullptr, want.empty());
    const std::vector<Match> have = listed(got);
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(have[i], want[i]) << "match " << i;
        if (!(have[i] == want[i])) return;
    }
}

std::string describe(const SaMatchQuery &q) {
    return "min=" + std::to_string(q.min_length) + " query_strings=" +
           std::to_string(q.query_strings) +
           (q.unique == SFA_SA_UNIQUE ? " unique" : q.unique ? " unique per query" : "") +
           (q.count_only ? " count_only" : "") +
           (q.max_listed ? " max_listed=" + std::to_string(q.max_listed) : "");
}

// Both widths, polling at the default interval and every few items, so
// that small inputs reach the polls within the phases.
const Setting kPollSettings[] = {
    {"32-bit", 0, 1, 0, 0},
    {"64-bit", 1, 1, 0, 0},
    {"32-bit, polls every 3", 0, 1, 3, 0},
    {"64-bit, polls every 2", 1, 1, 2, 0},
};

// The matches search polls phases 0 to 2 only; the log flags any other.
constexpr int kLastPhase = 2;

// Every flag combination of every bound and split against the oracle.
void check_source(int kind, const Strings &strings, const std::vector<uint64_t> &splits,
                  const std::vector<uint64_t> &bounds) {
    Source source(kind, strings);
    IndexPtr index;
    ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
    for (uint64_t split : splits) {
        const std::vector<OracleMatch> all = all_matches(strings, split);
        const int kinds = split < strings.size() ? 3 : 2;  // per query needs a reference
        for (uint64_t min_length : bounds)
            for (int unique = 0; unique < kinds; ++unique)
                // Modes: counted, listed, and listed within a bound of the
                // answer's size and of one less, which must list nothing.
                for (int mode = 0; mode < 4; ++mode) {
                    const uint64_t size = select(all, min_length, unique).size();
                    if (mode == 3 && size == 0) continue;
                    const uint64_t bound = mode == 2 ? std::max<uint64_t>(size, 1) : mode == 3 ? size - 1 : 0;
                    const SaMatchQuery q{min_length, split, unique, mode == 0, bound};
                    SCOPED_TRACE(describe(q));
                    PollLog log;
                    log.max_phase = kLastPhase;
                    // Three threads gather the left items where the setting
                    // splits short ranges.
                    const SaOptions options{3, poll_log, &log};
                    MatchesHolder got;
                    ASSERT_EQ(sfa_sa_matches(index.p, source.get(), &q, &options, &got.r),
                              SFA_SA_OK);
                    EXPECT_TRUE(log.ordered);
                    expect_result(got.r, select(all, min_length, unique), q);
                    if (::testing::Test::HasFailure()) return;
                }
    }
}

// ---------------------------------------------------------------------------
// Random sources
// ---------------------------------------------------------------------------

// Up to 24 random strings, or 5 of the other shapes, for the brute force's
// quadratic table.
const Sizes kSizes{24, 5, 5, 100, 200, 4};

std::vector<Row> rows() {
    return {
        {"bytes", SFA_SA_BYTES, {'a', 'b', 'c', 'd'}, kRandom, kNoFiller, 120},
        {"bytes with 0 and 255", SFA_SA_BYTES, {0, 255, 'a', 1}, kRandom, kNoFiller, 60},
        {"utf8 multi-byte",
         SFA_SA_UTF8,
         {'a', 0xE9, 0x20AC, 0x1F600, 0x10FFFF},
         kRandom,
         kNoFiller,
         80},
        {"ids", SFA_SA_IDS, {0, 7, 1000000, kBig}, kRandom, kNoFiller, 80},
        {"periodic bytes", SFA_SA_BYTES, {'a', 'b', 'c'}, kPeriodic, kNoFiller, 8},
        {"periodic ids", SFA_SA_IDS, {9, 500, kBig}, kPeriodic, kNoFiller, 4},
        {"mutated copies, bytes", SFA_SA_BYTES, {'a', 'c', 'g', 't'}, kMutated, kNoFiller, 6},
        {"mutated copies, utf8", SFA_SA_UTF8, {'x', 0x3B1, 0x4E2D}, kMutated, kNoFiller, 4},
    };
}

class RandomSources : public ::testing::TestWithParam<Row> {};

TEST_P(RandomSources, MatchTheBruteForceOnBothWidths) {
    TuningGuard guard;
    const Row &row = GetParam();
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>()(row.name)));
    for (int i = 0; i < row.sources; ++i) {
        const Strings strings = random_strings(rng, row, kSizes);
        const Setting &setting = kPollSettings[static_cast<size_t>(i) % 4];
        SCOPED_TRACE(std::string(setting.name) + ", source " + std::to_string(i));
        apply(setting);
        const uint64_t count = strings.size();
        std::vector<uint64_t> splits = {1, count};
        if (count > 2) splits.push_back(1 + rng() % (count - 1));
        std::vector<uint64_t> bounds = {1, 2, 3, 6};
        if (row.shape != kRandom) bounds = {1, 40, 255, 256, 300};
        check_source(row.kind, strings, splits, bounds);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RandomSources, ::testing::ValuesIn(rows()), ByName());

// ---------------------------------------------------------------------------
// Fixed cases: what each rule means where it shows
// ---------------------------------------------------------------------------

struct Fixed {
    const char *name;
    std::vector<std::string> strings;  // bytes
    SaMatchQuery query;
    std::vector<Match> want;
};

void PrintTo(const Fixed &f, std::ostream *out) { *out << f.name; }

class FixedCases : public ::testing::TestWithParam<Fixed> {};

TEST_P(FixedCases, GiveTheStatedMatches) {
    const Fixed &f = GetParam();
    Source source(SFA_SA_BYTES, f.strings);
    IndexPtr index;
    ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
    for (int count_only = 0; count_only < 2; ++count_only) {
        SaMatchQuery q = f.query;
        q.count_only = count_only;
        MatchesHolder got;
        ASSERT_EQ(sfa_sa_matches(index.p, source.get(), &q, nullptr, &got.r), SFA_SA_OK);
        expect_result(got.r, f.want, q);
    }
}

SaMatchQuery split(uint64_t query_strings, uint64_t min_length = 1, int unique = 0) {
    return SaMatchQuery{min_length, query_strings, unique, 0, 0};
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FixedCases,
    ::testing::Values(
        Fixed{"equal left items do not match", {"xab", "yab"}, split(1), {{0, 1, 1, 1, 2}}},
        Fixed{"a string start is unlike every item", {"ab", "ab", "cab"}, split(1),
              {{0, 0, 1, 0, 2}, {0, 0, 2, 1, 2}}},
        Fixed{"the length stops at a string end", {"aaa", "aa"}, split(1),
              {{0, 0, 1, 0, 2}, {0, 0, 1, 1, 1}, {0, 1, 1, 0, 2}, {0, 2, 1, 0, 1}}},
        Fixed{"min_length drops the shorter", {"aaa", "aa"}, split(1, 2),
              {{0, 0, 1, 0, 2}, {0, 1, 1, 0, 2}}},
        Fixed{"query pairs are not matches", {"ab", "ab", "ab"}, split(2),
              {{0, 0, 2, 0, 2}, {1, 0, 2, 0, 2}}},
        Fixed{"empty strings keep their index", {"", "ab", "", "ab"}, split(2),
              {{1, 0, 3, 0, 2}}},
        Fixed{"no reference: pairs within, earlier first", {"banana"}, split(1),
              {{0, 1, 0, 3, 3}, {0, 1, 0, 5, 1}}},
        Fixed{"no reference, unique: exactly twice", {"banana"}, split(1, 1, 1), {{0, 1, 0, 3, 3}}},
        Fixed{"unique: once on each side", {"abcd", "xbcdy"}, split(1, 1, 1), {{0, 1, 1, 1, 3}}},
        Fixed{"unique: twice in the reference is not", {"ab", "ab", "cab"}, split(1, 1, 1), {}},
        Fixed{"per query: once in each of two query strings, kept for both",
              {"xabc", "yabc", "zabcw"}, split(2, 1, 2), {{0, 1, 2, 1, 3}, {1, 1, 2, 1, 3}}},
        Fixed{"unique: once in each of two query strings is twice", {"xabc", "yabc", "zabcw"},
              split(2, 1, 1), {}},
        Fixed{"per query: twice in its own string is not", {"abxab", "zab"}, split(1, 1, 2), {}},
        Fixed{"per query: twice in the reference is not", {"ab", "ab", "cab"}, split(1, 1, 2),
              {}},
        Fixed{"per query: kept where a shorter match inside it repeats in the query",
              {"TTTTGACGTAGGCCCCCCAGACGTAGG", "CCCCAGACGTAGGAAAA"}, split(1, 5, 2),
              {{0, 14, 1, 0, 13}}},
        Fixed{"per query: the nearer reference on either side",
              {"cab", "xab", "ab"}, split(2, 1, 2), {{0, 1, 2, 0, 2}, {1, 1, 2, 0, 2}}},
        Fixed{"reference side first in the array", {"zab", "ab"}, split(1), {{0, 1, 1, 0, 2}}},
        Fixed{"nothing reaches min_length", {"abc", "abc"}, split(1, 4), {}},
        Fixed{"long matches: lengths past one byte",
              {"q" + std::string(300, 'a') + "y", "r" + std::string(300, 'a') + "x",
               "s" + std::string(300, 'a') + "z"},
              split(1, 300), {{0, 1, 1, 1, 300}, {0, 1, 2, 1, 300}}},
        Fixed{"unique: a long substring thrice is not",
              {"q" + std::string(300, 'a') + "y", "r" + std::string(300, 'a') + "x",
               "s" + std::string(300, 'a') + "z"},
              split(1, 300, 1), {}}),
    ByName());

// The scan skips chunks of the array that no LCP of min_length reaches: a
// block just before, inside or just after such a chunk.  Ids put the array
// in order: `lead` lone items, then the block (string 0 and string 1, both
// one item 500), then lone items past a chunk.
TEST(MatchesBlocks, BlocksAroundSkippedChunks) {
    TuningGuard guard;
    const uint64_t chunk = sfa_sa::kChunk;
    for (const Setting &setting : {kPollSettings[0], kPollSettings[1]}) {
        apply(setting);
        for (uint64_t lead : {chunk - 3, chunk - 2, chunk - 1, chunk, chunk + 1}) {
            SCOPED_TRACE(std::string(setting.name) + ", lead " + std::to_string(lead));
            Strings strings = {{500}, {500}};
            for (uint32_t i = 0; i < lead; ++i) strings.push_back(Items{10 + i});
            for (uint32_t i = 0; i < chunk + 10; ++i) strings.push_back(Items{1000 + i});
            check_source(SFA_SA_IDS, strings, {1, 2}, {1, 2});
            if (HasFailure()) return;
        }
    }
}

// Blocks whose suffixes follow hundreds of distinct items, some shared
// across the split, so the group tables grow while they hold groups.
TEST(MatchesBlocks, ManyDistinctLeftItems) {
    TuningGuard guard;
    for (const Setting &setting : {kPollSettings[0], kPollSettings[1]}) {
        SCOPED_TRACE(setting.name);
        apply(setting);
        Strings strings;
        for (uint32_t i = 0; i < 300; ++i) strings.push_back(Items{1000 + i % 170, 5, 6, 7 + i % 3});
        check_source(SFA_SA_IDS, strings, {1, 120, 300}, {1, 3});
        if (HasFailure()) return;
    }
}

// ---------------------------------------------------------------------------
// Long runs: quadratic pairs, linear matches
// ---------------------------------------------------------------------------

// In a run of a's only pairs with a string start are left-maximal, so the
// matches are few though the pairs of the single block are quadratic: a scan
// that touched every pair would not finish on the longer runs.
TEST(MatchesRuns, RunsOfOneItemGiveExactCountsAndLists) {
    TuningGuard guard;
    for (const Setting &setting : {kPollSettings[0], kPollSettings[1]}) {
        apply(setting);
        for (uint64_t n : {uint64_t{2000}, uint64_t{200000}}) {
            SCOPED_TRACE(std::string(setting.name) + ", run of " + std::to_string(n));
            const std::string run(n, 'a');
            for (uint64_t strings : {uint64_t{1}, uint64_t{2}}) {
                Source source(SFA_SA_BYTES, std::vector<std::string>(strings, run));
                IndexPtr index;
                ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
                std::vector<Match> want;
                if (strings == 2) {
                    for (uint64_t j = 0; j < n; ++j) want.push_back(Match{0, 0, 1, j, n - j});
                    for (uint64_t i = 1; i < n; ++i) want.push_back(Match{0, i, 1, 0, n - i});
                } else {
                    for (uint64_t j = 1; j < n; ++j) want.push_back(Match{0, 0, 0, j, n - j});
                }
                std::sort(want.begin(), want.end());
                for (int count_only = 0; count_only < 2; ++count_only) {
                    const SaMatchQuery q{1, 1, 0, count_only, 0};
                    MatchesHolder got;
                    ASSERT_EQ(sfa_sa_matches(index.p, source.get(), &q, nullptr, &got.r),
                              SFA_SA_OK);
                    expect_result(got.r, want, q);
                }
                // Unique: the whole runs, once per side; alone, the run less one item,
                // the only substring that occurs exactly twice.
                const SaMatchQuery u{1, 1, 1, 0, 0};
                MatchesHolder got;
                ASSERT_EQ(sfa_sa_matches(index.p, source.get(), &u, nullptr, &got.r), SFA_SA_OK);
                expect_result(got.r, strings == 2 ? std::vector<Match>{{0, 0, 1, 0, n}}
                                                  : std::vector<Match>{{0, 0, 0, 1, n - 1}},
                              u);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------

TEST(MatchesArguments, MalformedCallsAreInvalidAndLeaveTheResult) {
    Source source(SFA_SA_UTF8, Strings{{'a', 0xE9, 'b'}, {0xE9, 'b'}});
    IndexPtr index;
    ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
    const SaMatchQuery good{1, 1, 0, 0, 0};
    MatchesHolder got;
    ASSERT_EQ(sfa_sa_matches(index.p, source.get(), &good, nullptr, &got.r), SFA_SA_OK);
    const SaMatches before = got.r;
    ASSERT_GT(before.count, 0u);
    auto untouched = [&]() {
        EXPECT_EQ(got.r.matches, before.matches);
        EXPECT_EQ(got.r.count, before.count);
        EXPECT_EQ(got.r.total, before.total);
    };

    // Unique per query string asks for a reference; unique takes three values.
    const SaMatchQuery bad[] = {{0, 1, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 3, 0, 1, 0},
                                {1, 2, SFA_SA_UNIQUE_PER_QUERY, 0, 0}, {1, 1, 3, 0, 0},
                                {1, 1, -1, 0, 0}};
    for (const SaMatchQuery &q : bad) {
        SCOPED_TRACE(describe(q));
        EXPECT_EQ(sfa_sa_matches(index.p, source.get(), &q, nullptr, &got.r), SFA_SA_INVALID);
        untouched();
    }
    EXPECT_EQ(sfa_sa_matches(nullptr, source.get(), &good, nullptr, &got.r), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_matches(index.p, nullptr, &good, nullptr, &got.r), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_matches(index.p, source.get(), nullptr, nullptr, &got.r), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_matches(index.p, source.get(), &good, nullptr, nullptr), SFA_SA_INVALID);
    untouched();

    // Sources the index was not built from: they would be read out of bounds.
    struct Other {
        const char *name;
        int kind;
        std::vector<std::string> raw;
    };
    const Other others[] = {
        {"another kind", SFA_SA_BYTES, {"a\xC3\xA9" "b", "\xC3\xA9" "b"}},
        {"fewer strings", SFA_SA_UTF8, {"a\xC3\xA9" "b"}},
        {"more items, same bytes", SFA_SA_UTF8, {"axyb", "\xC3\xA9" "b"}},
        {"fewer items", SFA_SA_UTF8, {"a\xC3\xA9", "\xC3\xA9" "b"}},
        {"malformed", SFA_SA_UTF8, {"a\xC3\xC3" "b", "\xC3\xA9" "b"}},
    };
    for (const Other &o : others) {
        SCOPED_TRACE(o.name);
        Source other(o.kind, o.raw);
        EXPECT_EQ(sfa_sa_matches(index.p, other.get(), &good, nullptr, &got.r), SFA_SA_INVALID);
        untouched();
    }
    Source ids(SFA_SA_IDS, Strings{{1, 2}});
    IndexPtr id_index;
    ASSERT_EQ(sfa_sa_build(ids.get(), nullptr, &id_index.p), SFA_SA_OK);
    Source short_ids(SFA_SA_IDS, Strings{{1}});
    EXPECT_EQ(sfa_sa_matches(id_index.p, short_ids.get(), &good, nullptr, &got.r), SFA_SA_INVALID);
    untouched();
    sfa_sa_matches_free(nullptr);
}

TEST(MatchesArguments, IndexesWithoutItemsAndReusedResults) {
    Source empty(SFA_SA_BYTES, Strings(3));
    IndexPtr empty_index;
    ASSERT_EQ(sfa_sa_build(empty.get(), nullptr, &empty_index.p), SFA_SA_OK);
    Source source(SFA_SA_BYTES, from_text({"abab", "bab"}));
    IndexPtr index;
    ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);

    MatchesHolder got;
    const SaMatchQuery q{1, 1, 0, 0, 0};
    ASSERT_EQ(sfa_sa_matches(index.p, source.get(), &q, nullptr, &got.r), SFA_SA_OK);
    ASSERT_GT(got.r.count, 0u);
    // A result handed in again is released and replaced (the leak checker
    // sees the old arrays otherwise).
    for (uint64_t query_strings : {uint64_t{1}, uint64_t{3}}) {
        const SaMatchQuery e{1, query_strings, 0, 0, 0};
        ASSERT_EQ(sfa_sa_matches(empty_index.p, empty.get(), &e, nullptr, &got.r), SFA_SA_OK);
        EXPECT_EQ(got.r.total, 0u);
        EXPECT_EQ(got.r.count, 0u);
        EXPECT_EQ(got.r.matches, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Failures: memory, interrupts
// ---------------------------------------------------------------------------

std::vector<Lifecycle> lifecycles() {
    Strings text = from_text({"abcabxab", "", "cabxa", std::string(300, 'a'), "xabca"});
    text.push_back(Items(300, 'a'));
    const Strings utf8 = {{0xE9, 'a', 0xE9, 'a', 'b'}, {'a', 0xE9, 'a'}, {0x1F600, 0xE9, 'a'}};
    const Strings ids = {{kBig, 3, kBig, 3, 7}, {3, kBig, 3}, {7, 3, kBig}};
    return {
        {"bytes, 32-bit", SFA_SA_BYTES, text, kPollSettings[2]},
        {"bytes, 64-bit", SFA_SA_BYTES, text, kPollSettings[1]},
        {"utf8, 64-bit", SFA_SA_UTF8, utf8, kPollSettings[3]},
        {"ids, 32-bit", SFA_SA_IDS, ids, kPollSettings[0]},
    };
}

std::vector<SaMatchQuery> lifecycle_queries(uint64_t string_count) {
    return {{1, 2, 0, 0, 0}, {2, 1, 0, 1, 0}, {1, string_count, 0, 0, 0}, {1, 1, 1, 0, 0},
            {2, string_count, 1, 1, 0}, {1, 2, 0, 0, 1}, {1, string_count, 0, 0, 100000},
            {1, 2, 2, 0, 0}, {1, 1, 2, 1, 0}, {1, 1, 2, 0, 1}};
}

// With allocation n failing (n = 1, 2, ... until none fires) every search
// either gives the oracle's matches or NOMEM with the result it was handed
// unchanged; the leak checker sees anything left allocated.
TEST(MatchesFailures, EveryAllocationFailureIsNomemAndLeavesTheResult) {
    TuningGuard guard;
    for (const Lifecycle &life : lifecycles()) {
        SCOPED_TRACE(life.name);
        apply(life.setting);
        Source source(life.kind, life.strings);
        IndexPtr index;
        ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
        uint64_t deepest = 0;
        for (const SaMatchQuery &q : lifecycle_queries(life.strings.size())) {
            SCOPED_TRACE(describe(q));
            const std::vector<Match> want =
                select(all_matches(life.strings, q.query_strings), q.min_length, q.unique);
            uint64_t n = 1;
            for (;; ++n) {
                MatchesHolder got;
                const SaMatchQuery previous{1, 1, 0, 0, 0};
                ASSERT_EQ(sfa_sa_matches(index.p, source.get(), &previous, nullptr, &got.r),
                          SFA_SA_OK);
                const SaMatches before = got.r;
                sfa_mem_fail_after(n);
                const int status = sfa_sa_matches(index.p, source.get(), &q, nullptr, &got.r);
                const bool fired = sfa_mem_failure_fired() != 0;
                sfa_mem_fail_after(0);
                if (status == SFA_SA_OK) {
                    expect_result(got.r, want, q);
                } else {
                    EXPECT_EQ(status, SFA_SA_NOMEM);
                    EXPECT_EQ(got.r.matches, before.matches);
                    EXPECT_EQ(got.r.count, before.count);
                    EXPECT_EQ(got.r.total, before.total);
                }
                ASSERT_FALSE(HasFailure()) << "failing allocation " << n;
                if (!fired) break;
                EXPECT_EQ(status, SFA_SA_NOMEM) << "failing allocation " << n;
            }
            deepest = std::max(deepest, n);
        }
        EXPECT_GT(deepest, 5u);  // the sweep reached the searches' allocations
    }
}

// Stopping at each poll in turn: INTERRUPTED with the result unchanged,
// until the poll to stop at is past the last one.
TEST(MatchesFailures, InterruptAtEveryPoll) {
    TuningGuard guard;
    for (const Lifecycle &life : lifecycles()) {
        SCOPED_TRACE(life.name);
        apply(life.setting);
        Source source(life.kind, life.strings);
        IndexPtr index;
        ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
        for (const SaMatchQuery &q : lifecycle_queries(life.strings.size())) {
            SCOPED_TRACE(describe(q));
            const std::vector<Match> want =
                select(all_matches(life.strings, q.query_strings), q.min_length, q.unique);
            for (uint64_t stop_at = 1;; ++stop_at) {
                PollLog log;
                log.stop_at = stop_at;
                log.max_phase = kLastPhase;
                const SaOptions options{1, poll_log, &log};
                MatchesHolder got;
                const int status = sfa_sa_matches(index.p, source.get(), &q, &options, &got.r);
                EXPECT_TRUE(log.ordered) << "poll " << stop_at;
                if (status == SFA_SA_INTERRUPTED) {
                    EXPECT_EQ(log.calls, stop_at);
                    EXPECT_EQ(got.r.matches, nullptr);
                    EXPECT_EQ(got.r.total, 0u);
                    ASSERT_FALSE(HasFailure()) << "poll " << stop_at;
                    continue;
                }
                ASSERT_EQ(status, SFA_SA_OK);
                expect_result(got.r, want, q);
                EXPECT_LT(log.calls, stop_at);
                if (life.setting.poll_interval != 0) {
                    EXPECT_GT(stop_at, 5u);  // polls came within the phases too
                }
                break;
            }
        }
    }
}

}  // namespace
