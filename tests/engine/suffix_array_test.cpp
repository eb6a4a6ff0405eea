// The suffix-array engine against an oracle that knows nothing of suffix
// arrays: for a length t it lists every substring of exactly t items with
// its occurrences (a hash map over all windows), which gives the
// qualifying substrings of length t directly and L by bisection, since a
// qualifying substring's prefixes qualify too.  Random sources of every
// kind, with empty and duplicate strings, long periodic runs (LCPs past the
// one-byte copy) and wide ranks, go through every mode and bound on both
// index widths and on one and several threads; then allocation failures,
// interrupts at every poll, and malformed arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "sa_internal.hpp"
#include "sa_sources.h"
#include "strings.h"
#include "suffix_array.h"

namespace {

using namespace sfa_test;

struct Expected {
    uint64_t length = 0;
    std::vector<std::vector<Occ>> answers;  // occurrences of each answer, first occurrence first
};

// ---------------------------------------------------------------------------
// Oracle
// ---------------------------------------------------------------------------

// Every distinct substring of exactly t items that qualifies under q, with
// its occurrences in text order; the substrings in order of first
// occurrence.
std::vector<std::vector<Occ>> qualifying(const Strings &strings, const SaQuery &q, uint64_t t) {
    std::unordered_map<std::u32string, size_t> seen;
    std::vector<std::vector<Occ>> groups;
    for (size_t s = 0; s < strings.size(); ++s) {
        const Items &x = strings[s];
        for (size_t i = 0; i + t <= x.size(); ++i) {
            std::u32string key(x.begin() + static_cast<std::ptrdiff_t>(i),
                               x.begin() + static_cast<std::ptrdiff_t>(i + t));
            auto it = seen.emplace(key, groups.size());
            if (it.second) groups.emplace_back();
            groups[it.first->second].push_back(Occ{s, i});
        }
    }
    std::vector<std::vector<Occ>> out;
    for (auto &g : groups) {
        bool ok;
        if (q.mode == SFA_SA_REPEATED) {
            ok = g.size() >= 2;
        } else {
            uint64_t distinct = 0;
            for (size_t i = 0; i < g.size(); ++i)
                if (i == 0 || g[i].string != g[i - 1].string) ++distinct;
            ok = distinct >= q.min_strings;
        }
        if (ok) out.push_back(std::move(g));
    }
    return out;
}

Expected oracle(const Strings &strings, const SaQuery &q) {
    uint64_t longest = 0;
    for (const Items &x : strings) longest = std::max<uint64_t>(longest, x.size());
    // Largest t in [0, longest] with a qualifying substring (t = 0 always
    // "qualifies" as the empty base of the bisection).
    uint64_t lo = 0, hi = longest;
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo + 1) / 2;
        if (!qualifying(strings, q, mid).empty())
            lo = mid;
        else
            hi = mid - 1;
    }
    Expected e;
    const uint64_t t = q.max_length > 0 ? std::min(lo, q.max_length) : lo;
    if (t == 0 || t < q.min_length) return e;
    e.length = t;
    e.answers = qualifying(strings, q, t);
    return e;
}

// ---------------------------------------------------------------------------
// Sources
// ---------------------------------------------------------------------------

struct ResultHolder {
    SaResult r{};
    ~ResultHolder() { sfa_sa_result_free(&r); }
};

// The result against the oracle, as readable failures.
void expect_matches(const SaResult &got, const Expected &want, const SaQuery &q) {
    ASSERT_EQ(got.length, want.length);
    ASSERT_EQ(got.answer_count, want.answers.size());
    for (size_t a = 0; a < want.answers.size(); ++a) {
        EXPECT_EQ(got.answers[a].string, want.answers[a][0].string) << "answer " << a;
        EXPECT_EQ(got.answers[a].start, want.answers[a][0].start) << "answer " << a;
    }
    if (!q.locate) {
        EXPECT_EQ(got.occurrence_count, 0u);
        EXPECT_EQ(got.occurrences, nullptr);
        return;
    }
    size_t k = 0;
    for (size_t a = 0; a < want.answers.size(); ++a)
        for (const Occ &o : want.answers[a]) {
            ASSERT_LT(k, got.occurrence_count);
            EXPECT_EQ(got.occurrences[k].answer, a) << "occurrence " << k;
            EXPECT_EQ(got.occurrences[k].string, o.string) << "occurrence " << k;
            EXPECT_EQ(got.occurrences[k].start, o.start) << "occurrence " << k;
            ++k;
        }
    EXPECT_EQ(got.occurrence_count, k);
}

std::string describe(const SaQuery &q) {
    return std::string(q.mode == SFA_SA_REPEATED ? "repeated" : "shared k=" + std::to_string(q.min_strings)) +
           " min=" + std::to_string(q.min_length) + " max=" + std::to_string(q.max_length) +
           (q.locate ? " locate" : "");
}

std::vector<SaQuery> queries_for(uint64_t string_count, bool with_k1) {
    std::vector<SaQuery> out;
    const uint64_t bounds[][2] = {{0, 0}, {0, 1}, {0, 3}, {2, 0}, {4, 2}, {300, 0}, {0, 260}};
    std::vector<uint64_t> ks = {2, 3, string_count, string_count + 1};
    if (with_k1) ks.insert(ks.begin(), 1);
    for (int locate = 0; locate < 2; ++locate)
        for (const auto &b : bounds) {
            out.push_back(SaQuery{SFA_SA_REPEATED, 0, b[0], b[1], locate});
            for (uint64_t k : ks)
                if (k >= 1) out.push_back(SaQuery{SFA_SA_SHARED, k, b[0], b[1], locate});
        }
    return out;
}

// ---------------------------------------------------------------------------
// Random sources
// ---------------------------------------------------------------------------

// Up to 30 random strings; runs and copies reach past the one-byte LCPs in
// a few of them.
const Sizes kSizes{30, 30, 6, 200, 400, 3};

// Whether the oracle can take the filler along.  The fillers' items occur
// nowhere else and never twice, so beyond what the oracle sees in small
// fillers they change no answer but k = 1's.
bool oracle_sees_filler(Filler f) { return f == kNoFiller || f == kAllBytes || f == kIds300; }

std::vector<Row> rows() {
    return {
        {"bytes", SFA_SA_BYTES, {'a', 'b', 'c', 'd'}, kRandom, kNoFiller, 150},
        {"bytes with 0 and 255", SFA_SA_BYTES, {0, 255, 'a', 1}, kRandom, kNoFiller, 80},
        {"all 256 bytes: two-byte ranks", SFA_SA_BYTES, {0, 'a', 'b', 255}, kRandom, kAllBytes, 25},
        {"utf8 multi-byte", SFA_SA_UTF8, {'a', 0xE9, 0x20AC, 0x1F600, 0x10FFFF}, kRandom, kNoFiller, 120},
        {"ids", SFA_SA_IDS, {0, 7, 1000000, kBig}, kRandom, kNoFiller, 100},
        {"ids beyond 255: two-byte ranks", SFA_SA_IDS, {1, 300, 70000, kBig}, kRandom, kIds300, 40},
        {"ids: three-byte ranks", SFA_SA_IDS, {2, 0x3FFFFFFF, 5, kBig}, kRandom, kIds65536, 6},
        {"periodic bytes", SFA_SA_BYTES, {'a', 'b', 'c'}, kPeriodic, kNoFiller, 8},
        {"mutated copies, bytes", SFA_SA_BYTES, {'a', 'c', 'g', 't'}, kMutated, kNoFiller, 8},
        {"periodic ids, two-byte ranks", SFA_SA_IDS, {9, 500, 0x1000}, kPeriodic, kIds300, 6},
        {"mutated copies, utf8", SFA_SA_UTF8, {'x', 0x3B1, 0x4E2D}, kMutated, kNoFiller, 6},
    };
}

// Builds the index of `strings` and checks every query against the oracle
// (computed on `oracle_strings`).
void check_source(int kind, const Strings &strings, const Strings &oracle_strings,
                  const std::vector<SaQuery> &queries, const Setting &setting) {
    apply(setting);
    Source source(kind, strings);
    SaOptions options{setting.threads, nullptr, nullptr};
    IndexPtr index;
    ASSERT_EQ(sfa_sa_build(source.get(), &options, &index.p), SFA_SA_OK);
    uint64_t items = 0;
    for (const Items &x : strings) items += x.size();
    EXPECT_EQ(sfa_sa_item_count(index.p), items);
    EXPECT_EQ(sfa_sa_string_count(index.p), strings.size());
    EXPECT_GT(sfa_sa_memory_used(index.p), 0u);
    EXPECT_GE(sfa_sa_memory_estimate(source.get()), sfa_sa_memory_used(index.p));
    EXPECT_GE(sfa_sa_memory_bound(source.get()), sfa_sa_memory_estimate(source.get()));
    for (const SaQuery &q : queries) {
        SCOPED_TRACE(describe(q));
        ResultHolder got;
        ASSERT_EQ(sfa_sa_longest(index.p, &q, &options, &got.r), SFA_SA_OK);
        expect_matches(got.r, oracle(oracle_strings, q), q);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

class RandomSources : public ::testing::TestWithParam<Row> {};

TEST_P(RandomSources, MatchOracleInEverySetting) {
    TuningGuard guard;
    const Row &row = GetParam();
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>()(row.name)));
    for (int i = 0; i < row.sources; ++i) {
        Strings strings = random_strings(rng, row, kSizes);
        Strings oracle_strings = strings;
        add_filler(row.filler, &strings);
        if (oracle_sees_filler(row.filler)) oracle_strings = strings;
        const Setting &setting = kSettings[static_cast<size_t>(i) % 4];
        SCOPED_TRACE(std::string(setting.name) + ", source " + std::to_string(i));
        check_source(row.kind, strings, oracle_strings,
                     queries_for(strings.size(), oracle_sees_filler(row.filler)), setting);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RandomSources, ::testing::ValuesIn(rows()), ByName());

// Four-byte ranks take 2^24 distinct ids; one source is enough to check the
// widest groups sort and compare item by item.
TEST(SuffixArrayWide, FourByteRanks) {
    TuningGuard guard;
    Strings strings = {{5, kBig, 5, kBig, 5}, {}, {kBig, 5, kBig}, {7, 5, kBig, 5}};
    const Strings oracle_strings = strings;
    add_filler(kIds16M, &strings);
    const std::vector<SaQuery> queries = {{SFA_SA_REPEATED, 0, 0, 0, 1},
                                          {SFA_SA_REPEATED, 0, 0, 1, 1},
                                          {SFA_SA_SHARED, 2, 0, 0, 1},
                                          {SFA_SA_SHARED, 3, 0, 0, 1}};
    check_source(SFA_SA_IDS, strings, oracle_strings, queries, kSettings[0]);
}

// ---------------------------------------------------------------------------
// The suffix sort: small joined texts sort by induction, the rest and every
// text under a lowered parallel_min by divsufsort
// ---------------------------------------------------------------------------

std::vector<uint64_t> order_of(const IndexPtr &index) {
    std::vector<uint64_t> order(sfa_sa_item_count(index.p));
    EXPECT_EQ(sfa_sa_order(index.p, 0, order.size(), order.data()), SFA_SA_OK);
    return order;
}

// Item positions of the joined text (strings one after another, each ended
// by a separator below every item) in the order of their suffixes, by
// comparing the suffixes item by item.
std::vector<uint64_t> sorted_directly(const Strings &strings) {
    std::vector<int64_t> joined;  // -1: a separator
    std::vector<uint64_t> positions;
    for (const Items &x : strings) {
        for (uint32_t v : x) {
            positions.push_back(joined.size());
            joined.push_back(v);
        }
        joined.push_back(-1);
    }
    std::sort(positions.begin(), positions.end(), [&](uint64_t a, uint64_t b) {
        return std::lexicographical_compare(joined.begin() + static_cast<std::ptrdiff_t>(a), joined.end(),
                                            joined.begin() + static_cast<std::ptrdiff_t>(b), joined.end());
    });
    return positions;
}

// Sizes on both sides of the switch between the sorts (4096 bytes of joined
// text, half as many items for two-byte ranks), in shapes that induced
// sorting treats apart: random, one letter repeated (every LMS substring
// equal), a short period, and copies with a few changes.
TEST(SuffixArraySort, SmallTextsSortAsDivsufsortDoes) {
    TuningGuard guard;
    std::mt19937 rng(2024);
    const uint64_t sizes[] = {65, 66, 300, 2047, 2048, 2049, 4000, 4095, 4096, 4097, 6000};
    const Setting by_divsufsort{"parallel_min 2", 0, 1, 0, 2};
    for (uint64_t items : sizes) {
        for (int shape = 0; shape < 5; ++shape) {
            Strings strings;
            uint64_t left = items;
            while (left > 0) {
                const uint64_t length = std::min<uint64_t>(left, 1 + rng() % 900);
                Items x(length);
                for (uint64_t i = 0; i < length; ++i) {
                    switch (shape) {
                    case 0: x[i] = 'a' + rng() % 4; break;
                    case 1: x[i] = 'a'; break;
                    case 2: x[i] = "abc"[i % 3]; break;
                    case 3: x[i] = i % 97 == 0 ? 'a' + rng() % 26 : "acgtta"[i % 6]; break;
                    default: x[i] = rng() % 256; break;  // all bytes: two-byte ranks
                    }
                }
                strings.push_back(std::move(x));
                if (rng() % 4 == 0) strings.push_back(Items{});
                left -= length;
            }
            SCOPED_TRACE("items " + std::to_string(items) + ", shape " + std::to_string(shape));
            Source source(SFA_SA_BYTES, strings);
            IndexPtr small, divsufsort_built;
            apply(kSettings[0]);
            ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &small.p), SFA_SA_OK);
            apply(by_divsufsort);
            ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &divsufsort_built.p), SFA_SA_OK);
            const std::vector<uint64_t> order = order_of(small);
            ASSERT_EQ(order, order_of(divsufsort_built));
            if (shape == 0 || shape == 4) {
                ASSERT_EQ(order, sorted_directly(strings));
            }
        }
    }
}

// Shared searches on either side of the size where the window's minima move
// from a fixed array to a deque, with a common block past the one-byte LCPs
// in some strings so that the exact pass reuses the array.
TEST(SuffixArrayShared, WindowsAroundTheSmallArrayMatchOracle) {
    TuningGuard guard;
    std::mt19937 rng(77);
    for (uint64_t items : {4090, 4094, 4096, 4097, 4102}) {
        for (int shape = 0; shape < 2; ++shape) {
            Items block(shape == 0 ? 12 : 300);
            for (uint32_t &v : block) v = 'a' + rng() % 4;
            Strings strings;
            uint64_t left = items;
            for (int s = 0; left > 0; ++s) {
                const uint64_t length = std::min<uint64_t>(left, 600 + rng() % 300);
                Items x(length);
                for (uint32_t &v : x) v = 'a' + rng() % 4;
                if (s % 2 == 0 && length > block.size() + 1) {
                    const uint64_t at = 1 + rng() % (length - block.size());
                    std::copy(block.begin(), block.end(), x.begin() + static_cast<std::ptrdiff_t>(at));
                }
                strings.push_back(std::move(x));
                left -= length;
            }
            SCOPED_TRACE("items " + std::to_string(items) + ", block " + std::to_string(block.size()));
            const uint64_t n = strings.size();
            const std::vector<SaQuery> queries = {{SFA_SA_SHARED, 2, 0, 0, 0},
                                                  {SFA_SA_SHARED, 3, 0, 0, 1},
                                                  {SFA_SA_SHARED, n, 0, 0, 0},
                                                  {SFA_SA_SHARED, 2, 0, 260, 0}};
            check_source(SFA_SA_BYTES, strings, strings, queries, kSettings[0]);
            if (HasFatalFailure()) return;
        }
    }
}

// Runs of saturated entries whose window minima pass the search's cap are
// settled by bisection instead: the answers must not change.  Each input
// has long common runs (LCPs well past the one-byte copy), on the small
// array (under 4096 items) and past it; the small one is held to the
// oracle, the large one to the uncapped search, cap by cap.
TEST(SuffixArrayShared, RunsPastTheWindowCapGiveTheSameAnswers) {
    TuningGuard guard;
    std::mt19937 rng(91);
    auto run = [](uint64_t n, uint32_t c) { return Items(n, c); };
    auto periodic = [](uint64_t n) {
        Items x(n);
        for (uint64_t i = 0; i < n; ++i) x[i] = 'a' + static_cast<uint32_t>(i % 2);
        return x;
    };
    auto random_items = [&rng](uint64_t n) {
        Items x(n);
        for (uint32_t &v : x) v = 'a' + rng() % 4;
        return x;
    };
    auto joined = [](std::initializer_list<Items> parts) {
        Items out;
        for (const Items &p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Items block = random_items(700);
    const std::vector<Strings> inputs = {
        {run(600, 'a'), joined({run(400, 'a'), run(1, 'b')}), random_items(50)},
        {periodic(700), periodic(520), joined({random_items(9), periodic(610)})},
        {joined({random_items(900), block, random_items(400)}), run(2500, 'a'),
         joined({random_items(300), block}), joined({run(1200, 'a'), block})},
        {run(3000, 'a'), joined({run(900, 'a'), run(3, 'c')}), periodic(1400)}};
    const std::vector<SaQuery> queries = {{SFA_SA_SHARED, 2, 0, 0, 1},
                                          {SFA_SA_SHARED, 3, 0, 0, 0},
                                          {SFA_SA_SHARED, 2, 300, 0, 0}};
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Strings &strings = inputs[i];
        uint64_t items = 0;
        for (const Items &x : strings) items += x.size();
        SCOPED_TRACE("input " + std::to_string(i) + ", " + std::to_string(items) + " items");
        std::vector<Expected> want;
        if (items < 4000) {
            for (const SaQuery &q : queries) want.push_back(oracle(strings, q));
        } else {
            Source source(SFA_SA_BYTES, strings);
            IndexPtr index;
            ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
            for (const SaQuery &q : queries) {
                ResultHolder got;
                ASSERT_EQ(sfa_sa_longest(index.p, &q, nullptr, &got.r), SFA_SA_OK);
                Expected e;
                e.length = got.r.length;
                for (size_t a = 0; a < got.r.answer_count; ++a)
                    e.answers.push_back({Occ{got.r.answers[a].string, got.r.answers[a].start}});
                if (q.locate) {
                    for (auto &answer : e.answers) answer.clear();
                    for (size_t o = 0; o < got.r.occurrence_count; ++o)
                        e.answers[got.r.occurrences[o].answer].push_back(
                            Occ{got.r.occurrences[o].string, got.r.occurrences[o].start});
                }
                if (q.min_strings == 2) {
                    EXPECT_GT(e.length, 255u) << describe(q);
                }
                want.push_back(e);
            }
        }
        for (uint64_t cap : {1, 2, 7}) {
            sfa_sa_set_window_cap(cap);
            SCOPED_TRACE("cap " + std::to_string(cap));
            Source source(SFA_SA_BYTES, strings);
            IndexPtr index;
            ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
            for (size_t q = 0; q < queries.size(); ++q) {
                SCOPED_TRACE(describe(queries[q]));
                ResultHolder got;
                ASSERT_EQ(sfa_sa_longest(index.p, &queries[q], nullptr, &got.r), SFA_SA_OK);
                expect_matches(got.r, want[q], queries[q]);
                if (HasFatalFailure()) return;
            }
        }
        sfa_sa_set_window_cap(0);
    }
}

// ---------------------------------------------------------------------------
// Fixed cases: what each rule means on an input where it shows
// ---------------------------------------------------------------------------

struct Fixed {
    const char *name;
    std::vector<std::string> strings;  // bytes
    SaQuery query;
    uint64_t length;
    std::vector<Occ> answers;
    std::vector<std::vector<Occ>> occurrences;  // per answer, with locate
};

void PrintTo(const Fixed &f, std::ostream *out) { *out << f.name; }

class FixedCases : public ::testing::TestWithParam<Fixed> {};

TEST_P(FixedCases, GiveTheStatedAnswers) {
    const Fixed &f = GetParam();
    Source source(SFA_SA_BYTES, from_text(f.strings));
    IndexPtr index;
    ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
    ResultHolder got;
    ASSERT_EQ(sfa_sa_longest(index.p, &f.query, nullptr, &got.r), SFA_SA_OK);
    Expected want;
    want.length = f.length;
    for (size_t a = 0; a < f.answers.size(); ++a)
        want.answers.push_back(f.query.locate ? f.occurrences[a] : std::vector<Occ>{f.answers[a]});
    expect_matches(got.r, want, f.query);
}

const SaQuery kRepeated{SFA_SA_REPEATED, 0, 0, 0, 1};
SaQuery shared(uint64_t k) { return SaQuery{SFA_SA_SHARED, k, 0, 0, 1}; }

INSTANTIATE_TEST_SUITE_P(
    Rules, FixedCases,
    ::testing::Values(
        Fixed{"overlapping occurrences count", {"banana"}, kRepeated, 3, {{0, 1}}, {{{0, 1}, {0, 3}}}},
        Fixed{"no match runs across a string end", {"xa", "bxa", "b"}, kRepeated, 2, {{0, 0}},
              {{{0, 0}, {1, 1}}}},
        Fixed{"empty strings keep their index", {"", "abc", "", "zabc"}, shared(2), 3, {{1, 0}},
              {{{1, 0}, {3, 1}}}},
        Fixed{"answers in order of first occurrence", {"cxc", "bab", "aca"}, kRepeated, 1,
              {{0, 0}, {1, 0}, {1, 1}},
              {{{0, 0}, {0, 2}, {2, 1}}, {{1, 0}, {1, 2}}, {{1, 1}, {2, 0}, {2, 2}}}},
        Fixed{"one string: itself for k = 1", {"ab", "abc", "b"}, shared(1), 3, {{1, 0}}, {{{1, 0}}}},
        Fixed{"k above the string count: none", {"ab", "ab"}, shared(3), 0, {}, {}},
        Fixed{"max_length cuts every longer match to its T-prefix",
              {"abcd", "abce", "xbcd"}, SaQuery{SFA_SA_REPEATED, 0, 0, 2, 1}, 2,
              {{0, 0}, {0, 1}, {0, 2}},
              {{{0, 0}, {1, 0}}, {{0, 1}, {1, 1}, {2, 1}}, {{0, 2}, {2, 2}}}},
        Fixed{"min_length above T: none", {"abab"}, SaQuery{SFA_SA_REPEATED, 0, 3, 0, 1}, 0, {}, {}},
        Fixed{"a long run: LCPs past one byte", {std::string(700, 'a')}, kRepeated, 699, {{0, 0}},
              {{{0, 0}, {0, 1}}}}),
    ByName());

// ---------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------

TEST(SuffixArrayArguments, MalformedSourcesAreInvalidAndLeaveOutUntouched) {
    SuffixArray *const sentinel = reinterpret_cast<SuffixArray *>(uintptr_t{0x10});
    struct Case {
        const char *name;
        int kind;
        std::vector<std::string> raw;
    };
    const Case cases[] = {
        {"unknown kind", 3, {"ab"}},
        {"overlong slash", SFA_SA_UTF8, {"a", "\xC0\xAF"}},
        {"surrogate", SFA_SA_UTF8, {"\xED\xA0\x80"}},
        {"above U+10FFFF", SFA_SA_UTF8, {"\xF4\x90\x80\x80"}},
        {"truncated", SFA_SA_UTF8, {"ab\xE2\x82"}},
        {"stray continuation", SFA_SA_UTF8, {"\x80"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Source source(c.kind, c.raw);
        SuffixArray *out = sentinel;
        EXPECT_EQ(sfa_sa_build(source.get(), nullptr, &out), SFA_SA_INVALID);
        EXPECT_EQ(out, sentinel);
        EXPECT_EQ(sfa_sa_memory_estimate(source.get()), 0u);
    }
    Source good(SFA_SA_BYTES, std::vector<std::string>{"ab", "cd"});
    SuffixArray *out = sentinel;
    EXPECT_EQ(sfa_sa_build(nullptr, nullptr, &out), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_build(good.get(), nullptr, nullptr), SFA_SA_INVALID);
    SaSource no_data = *good.get();
    no_data.data = nullptr;
    EXPECT_EQ(sfa_sa_build(&no_data, nullptr, &out), SFA_SA_INVALID);
    const void *holes[] = {nullptr, "cd"};
    SaSource null_string = *good.get();
    null_string.data = holes;
    EXPECT_EQ(sfa_sa_build(&null_string, nullptr, &out), SFA_SA_INVALID);
    EXPECT_EQ(out, sentinel);
    EXPECT_EQ(sfa_sa_memory_estimate(nullptr), 0u);
    EXPECT_EQ(sfa_sa_memory_bound(nullptr), 0u);
    EXPECT_EQ(sfa_sa_memory_bound(&no_data), 0u);
    EXPECT_EQ(sfa_sa_item_count(nullptr), 0u);
    EXPECT_EQ(sfa_sa_string_count(nullptr), 0u);
    EXPECT_EQ(sfa_sa_memory_used(nullptr), 0u);
    sfa_sa_free(nullptr);
    sfa_sa_result_free(nullptr);
}

TEST(SuffixArrayArguments, MalformedQueriesAreInvalidAndLeaveTheResult) {
    Source source(SFA_SA_BYTES, std::vector<std::string>{"abab", "ab"});
    IndexPtr index;
    ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
    const SaQuery bad[] = {
        {1, 0, 0, 0, 0},             // unknown mode
        {SFA_SA_SHARED, 0, 0, 0, 0}  // shared with no string count
    };
    for (const SaQuery &q : bad) {
        ResultHolder got;
        EXPECT_EQ(sfa_sa_longest(index.p, &q, nullptr, &got.r), SFA_SA_INVALID);
        EXPECT_EQ(got.r.answers, nullptr);
        EXPECT_EQ(got.r.length, 0u);
    }
    ResultHolder got;
    EXPECT_EQ(sfa_sa_longest(nullptr, &kRepeated, nullptr, &got.r), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_longest(index.p, nullptr, nullptr, &got.r), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_longest(index.p, &kRepeated, nullptr, nullptr), SFA_SA_INVALID);
}

TEST(SuffixArrayArguments, SourcesWithoutItemsGiveEmptyIndexes) {
    for (size_t count : {size_t{0}, size_t{3}}) {
        Source source(SFA_SA_UTF8, Strings(count));
        IndexPtr index;
        ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
        EXPECT_EQ(sfa_sa_item_count(index.p), 0u);
        EXPECT_EQ(sfa_sa_string_count(index.p), count);
        for (const SaQuery &q : {kRepeated, shared(1)}) {
            ResultHolder got;
            ASSERT_EQ(sfa_sa_longest(index.p, &q, nullptr, &got.r), SFA_SA_OK);
            EXPECT_EQ(got.r.length, 0u);
            EXPECT_EQ(got.r.answer_count, 0u);
        }
    }
}

// A result handed in again is released and replaced, not leaked.
TEST(SuffixArrayArguments, ReusedResultsAreReplaced) {
    Source source(SFA_SA_BYTES, std::vector<std::string>{"abcab", "bca"});
    IndexPtr index;
    ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
    ResultHolder got;
    ASSERT_EQ(sfa_sa_longest(index.p, &kRepeated, nullptr, &got.r), SFA_SA_OK);
    EXPECT_EQ(got.r.length, 3u);
    const SaQuery none{SFA_SA_REPEATED, 0, 9, 0, 1};
    ASSERT_EQ(sfa_sa_longest(index.p, &none, nullptr, &got.r), SFA_SA_OK);
    EXPECT_EQ(got.r.length, 0u);
    EXPECT_EQ(got.r.answers, nullptr);
    EXPECT_EQ(got.r.occurrences, nullptr);
}

// ---------------------------------------------------------------------------
// Failures: memory, interrupts
// ---------------------------------------------------------------------------

std::vector<Lifecycle> lifecycles() {
    Strings ids = {{1, 300, 1, 300, 1}, {}, {300, 1, 70000}};
    for (uint32_t i = 0; i < 300; ++i) ids.push_back(Items{0x50000000u + i});
    Strings sparse = {{kBig, 3, kBig, 3}, {3, kBig}};
    Strings text = {Items{'a', 'b', 'a', 'b', 'a'}, {}, Items{'b', 'a', 'b'}, Items(300, 'c')};
    Strings utf8 = {{0xE9, 'a', 0xE9, 'a'}, {'a', 0xE9}};
    return {
        {"bytes, 32-bit", SFA_SA_BYTES, text, kSettings[0]},
        {"bytes, 64-bit, threads", SFA_SA_BYTES, text, kSettings[3]},
        {"utf8, threads", SFA_SA_UTF8, utf8, kSettings[2]},
        {"dense ids, two-byte ranks", SFA_SA_IDS, ids, kSettings[0]},
        {"sparse ids, 64-bit", SFA_SA_IDS, sparse, kSettings[1]},
    };
}

const SaQuery kLifecycleQueries[] = {
    {SFA_SA_REPEATED, 0, 0, 0, 1},
    {SFA_SA_SHARED, 2, 0, 0, 1},
    {SFA_SA_SHARED, 1, 0, 2, 0},
};

// Runs build and searches with allocation n failing (0: none).  Each step
// either succeeds with the oracle's answer or reports NOMEM with its output
// untouched.  Returns whether the failure fired.
bool run_with_failure(const Lifecycle &life, uint64_t n) {
    Source source(life.kind, life.strings);
    SaOptions options{life.setting.threads, nullptr, nullptr};
    sfa_mem_fail_after(n);
    SuffixArray *index = nullptr;
    const int built = sfa_sa_build(source.get(), &options, &index);
    if (built != SFA_SA_OK) {
        EXPECT_EQ(built, SFA_SA_NOMEM);
        EXPECT_EQ(index, nullptr);
    } else {
        for (const SaQuery &q : kLifecycleQueries) {
            ResultHolder got;
            const int status = sfa_sa_longest(index, &q, &options, &got.r);
            if (status == SFA_SA_OK) {
                expect_matches(got.r, oracle(life.strings, q), q);
            } else {
                EXPECT_EQ(status, SFA_SA_NOMEM);
                EXPECT_EQ(got.r.answers, nullptr);
                EXPECT_EQ(got.r.occurrences, nullptr);
                EXPECT_EQ(got.r.length, 0u);
            }
        }
        sfa_sa_free(index);
    }
    const bool fired = sfa_mem_failure_fired() != 0;
    sfa_mem_fail_after(0);
    return fired;
}

TEST(SuffixArrayFailures, EveryAllocationFailureIsNomemWithoutLeaks) {
    TuningGuard guard;
    for (const Lifecycle &life : lifecycles()) {
        SCOPED_TRACE(life.name);
        apply(life.setting);
        uint64_t n = 1;
        while (run_with_failure(life, n)) {
            ASSERT_FALSE(HasFailure()) << "failing allocation " << n;
            ++n;
        }
        EXPECT_GT(n, 5u);  // the sweep reached the build's and the searches' allocations
    }
}

// Stopping at each poll in turn: build and searches return INTERRUPTED with
// nothing allocated and outputs untouched, until the poll to stop at is
// past the last one.
TEST(SuffixArrayFailures, InterruptAtEveryPoll) {
    TuningGuard guard;
    for (const Lifecycle &life : lifecycles()) {
        SCOPED_TRACE(life.name);
        apply(life.setting);
        Source source(life.kind, life.strings);
        for (uint64_t stop_at = 1;; ++stop_at) {
            PollLog log;
            log.stop_at = stop_at;
            SaOptions options{life.setting.threads, poll_log, &log};
            SuffixArray *index = nullptr;
            const int built = sfa_sa_build(source.get(), &options, &index);
            EXPECT_TRUE(log.ordered) << "poll " << stop_at;
            if (built == SFA_SA_INTERRUPTED) {
                EXPECT_EQ(index, nullptr);
                EXPECT_EQ(log.calls, stop_at);
                continue;
            }
            ASSERT_EQ(built, SFA_SA_OK);
            bool interrupted = false;
            for (const SaQuery &q : kLifecycleQueries) {
                log.last_phase = -1;
                ResultHolder got;
                const int status = sfa_sa_longest(index, &q, &options, &got.r);
                if (status == SFA_SA_INTERRUPTED) {
                    interrupted = true;
                    EXPECT_EQ(got.r.answers, nullptr);
                    EXPECT_EQ(got.r.length, 0u);
                    break;
                }
                ASSERT_EQ(status, SFA_SA_OK);
                expect_matches(got.r, oracle(life.strings, q), q);
            }
            sfa_sa_free(index);
            if (!interrupted) {
                EXPECT_LT(log.calls, stop_at);
                EXPECT_GT(stop_at, 8u);  // polls came within the phases too
                break;
            }
        }
    }
}

}  // namespace
