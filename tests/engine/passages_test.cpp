// Passages against an oracle that knows nothing of suffix arrays: it groups
// the windows of each length t into classes of equal substrings, refining
// the classes of t by the item after each window to get those of t + 1 (a
// class of one never grows), and checks every class of two or more against
// the definition: no single item follows every occurrence, none precedes
// every occurrence, with enough strings.  Random sources of every kind,
// with empty and duplicate strings, long periodic runs (LCPs past the
// one-byte copy) and mutated copies, go through several bounds on both
// index widths; then allocation failures, interrupts at every poll, and
// malformed arguments.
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

// One expected passage: its length, where each copy starts and in how many different strings. The
// sort in oracle and the checks in expect_passages read occurrences[0], so a Want needs at least
// one occurrence.
struct Want {
    uint64_t length;
    std::vector<Occ> occurrences;  // text order
    uint64_t strings;
};

// ---------------------------------------------------------------------------
// Oracle
// ---------------------------------------------------------------------------

// Whether one value is shared by all `total` occurrences (a missing item
// shares nothing).
bool one_value_for_all(const std::vector<uint32_t> &values, size_t total) {
    // An occurrence at a string edge has no neighbour and adds no value, so a short list means the
    // side is already maximal. For "xab" at the start of two strings the list before it is empty
    // and total is 2, which gives false.
    if (values.size() != total) return false;
    for (uint32_t x : values)
        if (x != values[0]) return false;
    return true;
}

// Works level by level: the classes for length t are judged, then split by the following item into
// those for t + 1. The two bounds only filter what is reported; they never cut the refinement
// short.
std::vector<Want> oracle(const Strings &strings, uint64_t min_length, uint64_t min_strings) {
    std::vector<Want> out;
    // Classes of the windows of the current length, each in text order.
    std::vector<std::vector<Occ>> classes;
    {
        // Scanning strings and positions in ascending order leaves each class in text order, which
        // the count of distinct strings and the use of occurrences[0] as the first occurrence both
        // depend on.
        std::map<uint32_t, size_t> id;
        for (size_t s = 0; s < strings.size(); ++s)
            for (size_t i = 0; i < strings[s].size(); ++i) {
                // The current size is the index a new class would get. When the item is already
                // known, emplace keeps the old index, so a class must be appended exactly when the
                // insertion took place.
                auto it = id.emplace(strings[s][i], classes.size());
                if (it.second) classes.emplace_back();
                classes[it.first->second].push_back(Occ{s, i});
            }
    }
    // Ends at the first length for which no window is left: classes of one are dropped, and
    // windows reaching the end of their string are not extended.
    for (uint64_t t = 1; !classes.empty(); ++t) {
        std::vector<std::vector<Occ>> next;
        for (const std::vector<Occ> &c : classes) {
            if (c.size() < 2) continue;
            std::vector<uint32_t> before, after;
            uint64_t distinct = 0;
            for (size_t k = 0; k < c.size(); ++k) {
                const Items &x = strings[c[k].string];
                if (c[k].start > 0) before.push_back(x[c[k].start - 1]);
                if (c[k].start + t < x.size()) after.push_back(x[c[k].start + t]);
                // Counts changes of string between neighbours, which works only because
                // occurrences of one string are adjacent in text order: strings 0, 0, 2 give 2.
                if (k == 0 || c[k].string != c[k - 1].string) ++distinct;
            }
            // In "banana" at t = 1, "a" is preceded by b, n, n and followed by n, n and a string
            // end, so it is maximal. "n" is preceded by a both times, so it is not.
            const bool maximal =
                !one_value_for_all(before, c.size()) && !one_value_for_all(after, c.size());
            // A class that fails here is still refined below, because a short or non-maximal
            // window can grow into a passage that qualifies.
            if (maximal && t >= min_length && distinct >= min_strings)
                out.push_back(Want{t, c, distinct});
            // A new map for every class keeps windows apart that share the next item but differ
            // earlier, such as "ab" and "cb".
            std::map<uint32_t, size_t> id;
            for (const Occ &o : c) {
                const Items &x = strings[o.string];
                // A window of t + 1 items would run past the string's end, so this occurrence
                // drops out. That is what keeps passages from crossing into the next string.
                if (o.start + t >= x.size()) continue;
                auto it = id.emplace(x[o.start + t], next.size());
                if (it.second) next.emplace_back();
                next[it.first->second].push_back(o);
            }
        }
        classes.swap(next);
    }
    // The order the search has to return: by first occurrence, then longer first. No two entries
    // tie on both, since equal start and equal length would be the same substring.
    std::stable_sort(out.begin(), out.end(), [](const Want &a, const Want &b) {
        if (!(a.occurrences[0] == b.occurrences[0])) return a.occurrences[0] < b.occurrences[0];
        return a.length > b.length;
    });
    return out;
}

// The oracle's passages of every length and string count, cut to a query.
std::vector<Want> select(const std::vector<Want> &all, const SaPassageQuery &q) {
    // Being maximal does not depend on the query, so filtering one full list gives the same
    // passages as a fresh oracle run, and the filtered list keeps its order.
    std::vector<Want> out;
    for (const Want &w : all)
        if (w.length >= q.min_length && w.strings >= q.min_strings) out.push_back(w);
    return out;
}

// ---------------------------------------------------------------------------
// Sources
// ---------------------------------------------------------------------------

struct Holder {
    // Starts zeroed, so the destructor has a defined value to free even when a test stops before
    // any search has filled it.
    SaPassages r{};
    ~Holder() { sfa_sa_passages_free(&r); }
};

std::string describe(const SaPassageQuery &q) {
    return "min_length=" + std::to_string(q.min_length) +
           " min_strings=" + std::to_string(q.min_strings) + (q.locate ? " locate" : "");
}

// Compares a result with the expected list field by field. A wrong count is a fatal failure, while
// a wrong passage or occurrence is reported with ADD_FAILURE, which is not fatal; callers that
// want to stop on either must ask HasFailure.
void expect_passages(const SaPassages &got, const std::vector<Want> &want, bool locate) {
    // Must come first and must return on failure, since the loop below indexes got.passages up to
    // the expected count.
    ASSERT_EQ(got.count, want.size());
    // The first wrong passage or occurrence only: a fault in the order
    // would repeat through the whole list.
    uint64_t occurrences = 0;
    for (size_t a = 0; a < want.size(); ++a) {
        const SaPassage &p = got.passages[a];
        const Want &w = want[a];
        if (p.first.string != w.occurrences[0].string || p.first.start != w.occurrences[0].start ||
            p.length != w.length || p.occurrences != w.occurrences.size() ||
            p.strings != w.strings) {
            ADD_FAILURE() << "passage " << a << ": got (" << p.first.string << ", " << p.first.start
                          << ") length " << p.length << " occurrences " << p.occurrences
                          << " strings " << p.strings << "; want (" << w.occurrences[0].string
                          << ", " << w.occurrences[0].start << ") length " << w.length
                          << " occurrences " << w.occurrences.size() << " strings " << w.strings;
            return;
        }
        occurrences += w.occurrences.size();
    }
    // Without locate the passages still carry their counts, but the list of positions has to be
    // absent altogether: a zero count and a null pointer.
    if (!locate) {
        EXPECT_EQ(got.occurrence_count, 0u);
        EXPECT_EQ(got.occurrences, nullptr);
        return;
    }
    ASSERT_EQ(got.occurrence_count, occurrences);
    // The positions form one flat list, passage after passage, each entry naming its passage in
    // answer. For "banana" with bounds of 1, entries 0 and 1 belong to "ana" (answer 0) and
    // entries 2 to 4 to "a" (answer 1).
    size_t k = 0;
    for (size_t a = 0; a < want.size(); ++a)
        for (const Occ &o : want[a].occurrences) {
            const SaOccurrence &g = got.occurrences[k];
            if (g.answer != a || g.string != o.string || g.start != o.start) {
                ADD_FAILURE() << "occurrence " << k << ": got (" << g.answer << ", " << g.string
                              << ", " << g.start << "), want (" << a << ", " << o.string << ", "
                              << o.start << ")";
                return;
            }
            ++k;
        }
}

// ---------------------------------------------------------------------------
// Random sources
// ---------------------------------------------------------------------------

// Up to 30 random strings; runs and copies reach past the one-byte LCPs in
// a few of them.
const Sizes kSizes{30, 30, 5, 200, 400, 3};

// The name of a row is also the seed of its random strings in MatchOracleOnBothWidths, so renaming
// a row changes the inputs it tests.
std::vector<Row> rows() {
    return {
        {"bytes", SFA_SA_BYTES, {'a', 'b', 'c', 'd'}, kRandom, kNoFiller, 150},
        {"bytes with 0 and 255", SFA_SA_BYTES, {0, 255, 'a', 1}, kRandom, kNoFiller, 60},
        {"all 256 bytes: two-byte ranks", SFA_SA_BYTES, {0, 'a', 'b', 255}, kRandom, kAllBytes, 20},
        {"utf8 multi-byte",
         SFA_SA_UTF8,
         {'a', 0xE9, 0x20AC, 0x1F600, 0x10FFFF},
         kRandom,
         kNoFiller,
         120},
        {"ids", SFA_SA_IDS, {0, 7, 1000000, kBig}, kRandom, kNoFiller, 100},
        {"ids beyond 255: two-byte ranks", SFA_SA_IDS, {1, 300, 70000, kBig}, kRandom, kIds300, 30},
        {"periodic bytes", SFA_SA_BYTES, {'a', 'b', 'c'}, kPeriodic, kNoFiller, 8},
        {"periodic utf8", SFA_SA_UTF8, {'a', 0x3B1, 0x1F600}, kPeriodic, kNoFiller, 6},
        {"mutated copies, bytes", SFA_SA_BYTES, {'a', 'c', 'g', 't'}, kMutated, kNoFiller, 8},
        {"periodic ids, two-byte ranks", SFA_SA_IDS, {9, 500, 0x1000}, kPeriodic, kIds300, 4},
    };
}

// Four lengths by five string counts give 20 queries, doubled to 40 by flipping locate. Asking for
// string_count + 1 strings must find nothing. string_count has to be at least 1, because a
// min_strings of 0 is refused as invalid.
std::vector<SaPassageQuery> queries_for(uint64_t string_count) {
    std::vector<SaPassageQuery> out;
    for (uint64_t min_length : {1, 2, 4, 256})
        for (uint64_t k : {uint64_t{1}, uint64_t{2}, uint64_t{3}, string_count, string_count + 1})
            out.push_back(SaPassageQuery{min_length, k, static_cast<int>(out.size() % 2)});
    // Every setting sees every query both with and without locate.
    const size_t n = out.size();
    // The bound n is taken before the loop because out grows inside it; testing against out.size()
    // would never end.
    for (size_t i = 0; i < n; ++i) {
        SaPassageQuery q = out[i];
        q.locate = !q.locate;
        out.push_back(q);
    }
    return out;
}

// Adds nothing to the gtest base; it only gives the parameterised test a name to hang the rows on.
class RandomSources : public ::testing::TestWithParam<Row> {};

// Each random source is indexed once, then searched with every query from queries_for, and each
// answer is compared with the matching cut of a single oracle list.
TEST_P(RandomSources, MatchOracleOnBothWidths) {
    TuningGuard guard;
    const Row &row = GetParam();
    // The same row draws the same strings on each run with one standard library. The value of
    // std::hash is implementation-defined, so another library may draw different ones.
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>()(row.name)));
    for (int i = 0; i < row.sources; ++i) {
        Strings strings = random_strings(rng, row, kSizes);
        add_filler(row.filler, &strings);
        // The settings take turns, so a row needs at least four sources to go through all of them.
        const Setting &setting = kSettings[static_cast<size_t>(i) % 4];
        SCOPED_TRACE(std::string(setting.name) + ", source " + std::to_string(i));
        apply(setting);
        Source source(row.kind, strings);
        SaOptions options{setting.threads, nullptr, nullptr};
        IndexPtr index;
        ASSERT_EQ(sfa_sa_build(source.get(), &options, &index.p), SFA_SA_OK);
        // Run once with the loosest bounds, as refining the classes is the slow part; select then
        // serves all 40 queries from this list.
        const std::vector<Want> all = oracle(strings, 1, 1);
        Holder got;  // reused: each search replaces the last one's arrays
        for (const SaPassageQuery &q : queries_for(strings.size())) {
            SCOPED_TRACE(describe(q));
            ASSERT_EQ(sfa_sa_passages(index.p, source.get(), &q, &options, &got.r), SFA_SA_OK);
            expect_passages(got.r, select(all, q), q.locate != 0);
            // Leaves only after a fatal failure, such as a wrong count. After a wrong passage the
            // remaining queries still run.
            if (HasFatalFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RandomSources, ::testing::ValuesIn(rows()), ByName());

// ---------------------------------------------------------------------------
// Threads: the array walked in ranges gives exactly the one-thread answer
// ---------------------------------------------------------------------------

// A DNA-like text with planted copies, a few mutated, so that most entries
// lie in deep intervals and the cuts between ranges fall between them.
Items planted_dna(std::mt19937 &rng, size_t length) {
    Items x(length);
    for (uint32_t &c : x) c = "acgt"[rng() % 4];
    for (int k = 0; k < 40; ++k) {
        const size_t size = 20 + rng() % 400;
        const size_t from = rng() % (length - size), to = rng() % (length - size);
        // Copies forwards in place, so where the target overlaps and follows the source, items
        // just written are read again. With from = 10 and to = 13 the result repeats with period
        // 3.
        for (size_t i = 0; i < size; ++i) x[to + i] = x[from + i];
        // About half the copies get one position redrawn, which may break a long repeat into two
        // shorter ones; the draw can also give back the same letter.
        if (rng() % 2 == 0) x[to + rng() % size] = "acgt"[rng() % 4];
    }
    return x;
}

// One text with the lengths to search it for; min_strings stays the same for all of them.
struct ThreadCase {
    const char *name;
    Strings strings;
    std::vector<uint64_t> min_lengths;
    uint64_t min_strings;
};

// All texts come from one generator in a fixed order, so adding or moving a draw changes every
// text drawn after it.
std::vector<ThreadCase> thread_cases() {
    std::mt19937 rng(2026);
    Strings several;
    for (int s = 0; s < 12; ++s) several.push_back(planted_dna(rng, 300 + rng() % 900));
    // A run in random text: its suffixes nest deeper than a worker's stack.
    Items run = planted_dna(rng, 4000);
    // Puts 1500 equal letters in the middle of the text, so that suffixes inside the run share
    // prefixes of up to 1499 items.
    std::fill(run.begin() + 1000, run.begin() + 2500, 'a');
    return {
        {"one planted text", {planted_dna(rng, 6000)}, {1, 2, 8, 20, 60, 300, 1000}, 1},
        {"strings with shared copies", several, {1, 3, 20, 100}, 2},
        {"a long run", {run}, {1, 2, 50, 600}, 1},
        // Every LCP is at least 1: one range, no cut at all.
        {"one letter only", {Items(3000, 'a')}, {1, 2, 700}, 1},
        {"a period of two", {Items(1500, 'a'), Items(1400, 'b')}, {1, 300}, 1},
    };
}

// The threaded walk against the one-thread walk on the same index, with
// ranges of a few entries and blocks of a few passages, so that cuts fall
// everywhere and workers give ranges up to the calling thread.
TEST(PassagesThreads, SameAnswersAsOneThread) {
    TuningGuard guard;
    for (const ThreadCase &c : thread_cases()) {
        SCOPED_TRACE(c.name);
        for (uint64_t wide : {uint64_t{0}, uint64_t{1}}) {
            // Chosen before the build so that the index itself gets the width; the trace below
            // labels 0 as 32-bit and 1 as 64-bit.
            sfa_sa_set_wide_threshold(wide);
            sfa_sa_set_tuning(0, 0);
            Source source(SFA_SA_BYTES, c.strings);
            IndexPtr index;
            ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
            for (uint64_t min_length : c.min_lengths) {
                for (int locate : {0, 1}) {
                    const SaPassageQuery q{min_length, c.min_strings, locate};
                    SCOPED_TRACE(describe(q) + (wide ? " 64-bit" : " 32-bit"));
                    // The threaded searches of the previous round left (0, 1) in place, so the
                    // one-thread reference has to reset the tuning each time.
                    sfa_sa_set_tuning(0, 0);
                    Holder one;
                    const SaOptions single{1, nullptr, nullptr};
                    ASSERT_EQ(sfa_sa_passages(index.p, source.get(), &q, &single, &one.r),
                              SFA_SA_OK);
                    // The one-thread answer is turned into a list of Want so that expect_passages
                    // can compare the threaded answers with it.
                    std::vector<Want> want;
                    for (size_t a = 0; a < one.r.count; ++a) {
                        const SaPassage &p = one.r.passages[a];
                        Want w{p.length, {}, p.strings};
                        // Every slot is first filled with the first occurrence. Without locate
                        // that is enough, because only the number of slots and slot 0 are then
                        // compared.
                        w.occurrences.assign(p.occurrences, Occ{p.first.string, p.first.start});
                        want.push_back(w);
                    }
                    if (locate) {
                        // Holds the next free slot of each passage, so that the flat list is dealt
                        // out to its passages with the order inside each one kept.
                        std::vector<size_t> seen(want.size());
                        for (size_t k = 0; k < one.r.occurrence_count; ++k) {
                            const SaOccurrence &o = one.r.occurrences[k];
                            want[o.answer].occurrences[seen[o.answer]++] = Occ{o.string, o.start};
                        }
                    }
                    sfa_sa_set_tuning(0, 1);
                    for (int threads : {2, 3, 8}) {
                        SCOPED_TRACE(std::to_string(threads) + " threads");
                        Holder got;
                        const SaOptions options{threads, nullptr, nullptr};
                        ASSERT_EQ(sfa_sa_passages(index.p, source.get(), &q, &options, &got.r),
                                  SFA_SA_OK);
                        expect_passages(got.r, want, locate != 0);
                        // Unlike HasFatalFailure, this also sees the non-fatal report of a wrong
                        // passage, so the first mismatch ends the test instead of repeating for
                        // other thread counts and queries.
                        if (HasFailure()) return;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Fixed cases: each rule on an input where it shows
// ---------------------------------------------------------------------------

struct Expect {
    // What a fixed case states about one passage. The other positions are not listed, since the
    // fixed queries run without locate.
    Occ first;
    uint64_t length;
    uint64_t occurrences;
    uint64_t strings;
};

struct Fixed {
    const char *name;
    std::vector<std::string> strings;  // bytes
    SaPassageQuery query;
    std::vector<Expect> passages;
};

// gtest finds this overload by argument-dependent lookup and prints the case's name in its
// messages; without it the parameter would be shown as raw bytes.
void PrintTo(const Fixed &f, std::ostream *out) {
    *out << f.name;
}

class FixedCases : public ::testing::TestWithParam<Fixed> {};

TEST_P(FixedCases, GiveTheStatedPassages) {
    const Fixed &f = GetParam();
    Source source(SFA_SA_BYTES, f.strings);
    IndexPtr index;
    ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
    Holder got;
    ASSERT_EQ(sfa_sa_passages(index.p, source.get(), &f.query, nullptr, &got.r), SFA_SA_OK);
    // Has to be fatal, because the loop reads got.r.passages for each expected entry.
    ASSERT_EQ(got.r.count, f.passages.size());
    for (size_t a = 0; a < f.passages.size(); ++a) {
        const SaPassage &p = got.r.passages[a];
        const Expect &e = f.passages[a];
        EXPECT_EQ(p.first.string, e.first.string) << "passage " << a;
        EXPECT_EQ(p.first.start, e.first.start) << "passage " << a;
        EXPECT_EQ(p.length, e.length) << "passage " << a;
        EXPECT_EQ(p.occurrences, e.occurrences) << "passage " << a;
        EXPECT_EQ(p.strings, e.strings) << "passage " << a;
    }
}

const SaPassageQuery kAll{1, 1, 0};

// Each expected passage reads as {{string, start}, length, occurrences, strings}. In the run of
// 600 letters a window of length t fits 601 - t times: 599 gives 2 occurrences and 598 gives 3,
// while 600 fits only once and is no passage.
INSTANTIATE_TEST_SUITE_P(
    Rules, FixedCases,
    ::testing::Values(
        // "ana" and "a" both first occur at 1; "an", "n" and "na" always
        // extend to a longer one.
        Fixed{"same first occurrence: the longer first",
              {"banana"},
              kAll,
              {{{0, 1}, 3, 2, 1}, {{0, 1}, 1, 3, 1}}},
        // Both copies of "xab" start their strings; "ab" always follows x.
        Fixed{"a string start is left-maximal", {"xab", "xab"}, kAll, {{{0, 0}, 3, 2, 2}}},
        // Joined without separators, "xab" would repeat.
        Fixed{"no passage runs across a string end",
              {"xa", "bxa", "b"},
              kAll,
              {{{0, 0}, 2, 2, 2}, {{1, 0}, 1, 2, 2}}},
        // "c" repeats in one string only.
        Fixed{"min_strings counts strings, not occurrences",
              {"abab", "cc", "ab"},
              SaPassageQuery{1, 2, 0},
              {{{0, 0}, 2, 3, 2}}},
        Fixed{"min_length drops the short ones",
              {"abcab", "cab"},
              SaPassageQuery{3, 1, 0},
              {{{0, 2}, 3, 2, 2}}},
        Fixed{"a long run: lengths past one byte",
              {std::string(600, 'a')},
              SaPassageQuery{598, 1, 0},
              {{{0, 0}, 599, 2, 1}, {{0, 0}, 598, 3, 1}}}),
    ByName());

// ---------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------

// A result that already holds passages, to see that failures leave it.
void fill_sentinel(const SuffixArray *index, const SaSource *source, SaPassages *r) {
    // Uses the loosest bounds with locate, so both arrays get filled. The input must contain a
    // repeat, or the count check below fails.
    const SaPassageQuery q{1, 1, 1};
    ASSERT_EQ(sfa_sa_passages(index, source, &q, nullptr, r), SFA_SA_OK);
    ASSERT_GT(r->count, 0u);
}

// Compares the pointers and not what they point at: a failed search must neither replace nor clear
// the arrays the caller already holds.
void expect_same(const SaPassages &a, const SaPassages &b) {
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.passages, b.passages);
    EXPECT_EQ(a.occurrence_count, b.occurrence_count);
    EXPECT_EQ(a.occurrences, b.occurrences);
}

TEST(PassagesArguments, InvalidArgumentsLeaveTheResult) {
    const Strings strings = {{'a', 0xE9, 'a', 0xE9}, {}, {0xE9, 'a'}};
    Source source(SFA_SA_UTF8, strings);
    IndexPtr index;
    ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
    Holder got;
    fill_sentinel(index.p, source.get(), &got.r);
    // A shallow copy that shares its arrays with got, which stays their owner; this one must not
    // be freed.
    const SaPassages before = got.r;

    const SaPassageQuery good{1, 1, 1};
    EXPECT_EQ(sfa_sa_passages(nullptr, source.get(), &good, nullptr, &got.r), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_passages(index.p, nullptr, &good, nullptr, &got.r), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_passages(index.p, source.get(), nullptr, nullptr, &got.r), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_passages(index.p, source.get(), &good, nullptr, nullptr), SFA_SA_INVALID);
    // A bound of zero is refused for either field, while 1 is the smallest valid value.
    for (const SaPassageQuery &q : {SaPassageQuery{0, 1, 1}, SaPassageQuery{1, 0, 0}})
        EXPECT_EQ(sfa_sa_passages(index.p, source.get(), &q, nullptr, &got.r), SFA_SA_INVALID);

    // Sources that are not the one the index was built from.
    const Strings shorter = {{'a', 0xE9, 'a'}, {}, {0xE9, 'a'}};
    const Strings longer = {{'a', 0xE9, 'a', 0xE9, 'a'}, {}, {0xE9, 'a'}};
    const Strings fewer = {{'a', 0xE9, 'a', 0xE9}, {}};
    Source as_bytes(SFA_SA_BYTES, strings);
    Source short_text(SFA_SA_UTF8, shorter);
    Source long_text(SFA_SA_UTF8, longer);
    Source fewer_strings(SFA_SA_UTF8, fewer);
    // The same byte counts, but a code point fewer, or two more.
    Source fewer_items(SFA_SA_UTF8, std::vector<std::string>{"a\xE2\x82\xAC\xC3\xA9", "",
                                                             "\xC3\xA9"
                                                             "a"});
    // All three sources measure 6, 0 and 3 bytes, so byte lengths cannot tell them apart. The
    // first string has 4 code points in the index, 3 in fewer_items and 6 here. The literals are
    // split before "a" because it is a hex digit and would be read as part of the escape.
    Source more_items(SFA_SA_UTF8, std::vector<std::string>{"aaaaaa", "",
                                                            "\xC3\xA9"
                                                            "a"});
    // The first string ends in the lead byte C3 with no continuation byte after it, which is not
    // valid UTF-8.
    Source malformed(SFA_SA_UTF8, std::vector<std::string>{"a\xC3\xA9"
                                                           "a\xC3",
                                                           "",
                                                           "\xC3\xA9"
                                                           "a"});
    // Copies the descriptor only, so the texts are still those of source, and a single field is
    // spoiled. null_string below does the same with its data pointers.
    SaSource no_lengths = *source.get();
    no_lengths.lengths = nullptr;
    const void *holes[] = {nullptr, nullptr, nullptr};
    SaSource null_string = *source.get();
    null_string.data = holes;
    const SaSource *wrong[] = {as_bytes.get(),      short_text.get(),  long_text.get(),
                               fewer_strings.get(), fewer_items.get(), more_items.get(),
                               malformed.get(),     &no_lengths,       &null_string};
    for (size_t i = 0; i < sizeof wrong / sizeof wrong[0]; ++i) {
        SCOPED_TRACE("wrong source " + std::to_string(i));
        for (int locate = 0; locate < 2; ++locate) {
            const SaPassageQuery q{1, 1, locate};
            EXPECT_EQ(sfa_sa_passages(index.p, wrong[i], &q, nullptr, &got.r), SFA_SA_INVALID);
        }
    }
    // One check after all the refused calls is enough, as they were handed the same result and
    // nothing in between refills it.
    expect_same(got.r, before);
    // Freeing a null pointer has to be accepted; the test only needs the call to return.
    sfa_sa_passages_free(nullptr);
}

TEST(PassagesArguments, IndexesWithoutItemsHaveNoPassages) {
    for (size_t count : {size_t{0}, size_t{3}}) {
        // Strings(count) makes count empty strings, so this covers both no strings at all and
        // three strings without items.
        Source source(SFA_SA_IDS, Strings(count));
        IndexPtr index;
        ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
        Holder got;
        const SaPassageQuery q{1, 1, 1};
        ASSERT_EQ(sfa_sa_passages(index.p, source.get(), &q, nullptr, &got.r), SFA_SA_OK);
        EXPECT_EQ(got.r.count, 0u);
        EXPECT_EQ(got.r.passages, nullptr);
        EXPECT_EQ(got.r.occurrence_count, 0u);
    }
}

// A search with no passage still releases what the result held.
TEST(PassagesArguments, ReusedResultsAreReplaced) {
    Source source(SFA_SA_BYTES, std::vector<std::string>{"abcab", "bca"});
    IndexPtr index;
    ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
    Holder got;
    fill_sentinel(index.p, source.get(), &got.r);
    // The longest string has 5 items, so a minimum length of 9 cannot match anything.
    const SaPassageQuery none{9, 1, 1};
    ASSERT_EQ(sfa_sa_passages(index.p, source.get(), &none, nullptr, &got.r), SFA_SA_OK);
    EXPECT_EQ(got.r.count, 0u);
    EXPECT_EQ(got.r.passages, nullptr);
    EXPECT_EQ(got.r.occurrence_count, 0u);
    EXPECT_EQ(got.r.occurrences, nullptr);
}

// ---------------------------------------------------------------------------
// Failures: memory, interrupts
// ---------------------------------------------------------------------------

std::vector<Lifecycle> lifecycles() {
    // The inputs are kept small because the tests below repeat a search once for every allocation
    // or poll it makes.
    Strings text = {Items{'a', 'b', 'a', 'b', 'a'}, {}, Items{'b', 'a', 'b'}, Items(40, 'c')};
    Strings utf8 = {{0xE9, 'a', 0xE9, 'a'}, {'a', 0xE9}, {0x1F600, 0xE9, 'a'}};
    Strings ids = {{1, 300, 1, 300, 1}, {}, {300, 1, 70000}, {kBig, 1, 300}};
    return {
        {"bytes, 32-bit", SFA_SA_BYTES, text, kSettings[0]},
        {"bytes, 64-bit", SFA_SA_BYTES, text, kSettings[3]},
        {"utf8, 32-bit", SFA_SA_UTF8, utf8, kSettings[2]},
        {"ids, 64-bit", SFA_SA_IDS, ids, kSettings[1]},
    };
}

const SaPassageQuery kLifecycleQueries[] = {{1, 1, 1}, {2, 2, 1}, {1, 1, 0}};

// Fails the first allocation, then the second and so on, until a search finishes before reaching
// the one chosen to fail; that last search must give the full answer.
TEST(PassagesFailures, EveryAllocationFailureIsNomemWithoutLeaks) {
    TuningGuard guard;
    for (const Lifecycle &life : lifecycles()) {
        SCOPED_TRACE(life.name);
        apply(life.setting);
        Source source(life.kind, life.strings);
        IndexPtr index;
        ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
        for (const SaPassageQuery &q : kLifecycleQueries) {
            SCOPED_TRACE(describe(q));
            const std::vector<Want> want = oracle(life.strings, q.min_length, q.min_strings);
            uint64_t n = 1;
            for (;; ++n) {
                Holder got;
                fill_sentinel(index.p, source.get(), &got.r);
                const SaPassages before = got.r;
                // Armed only after the sentinel search, so that n counts allocations of the search
                // under test alone.
                sfa_mem_fail_after(n);
                const int status = sfa_sa_passages(index.p, source.get(), &q, nullptr, &got.r);
                const bool fired = sfa_mem_failure_fired() != 0;
                sfa_mem_fail_after(0);
                if (!fired) {
                    ASSERT_EQ(status, SFA_SA_OK);
                    expect_passages(got.r, want, q.locate != 0);
                    break;
                }
                // Being fatal, this also stops the loop, which has no bound of its own, when a
                // status is wrong.
                ASSERT_EQ(status, SFA_SA_NOMEM) << "failing allocation " << n;
                expect_same(got.r, before);
            }
            // n ends one past the last allocation that was made to fail, so more than 4 means at
            // least four were tried.
            EXPECT_GT(n, 4u);  // the sweep reached the scratch and the result's arrays
        }
    }
}

// Stopping at each poll in turn gives INTERRUPTED with the result left as
// it was, until the poll to stop at is past the last one.
TEST(PassagesFailures, InterruptAtEveryPoll) {
    TuningGuard guard;
    for (const Lifecycle &life : lifecycles()) {
        SCOPED_TRACE(life.name);
        apply(life.setting);
        Source source(life.kind, life.strings);
        IndexPtr index;
        ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
        // Set once the index is built, so this build does not run under it but the searches below
        // do.
        sfa_sa_set_tuning(3, 0);
        for (const SaPassageQuery &q : kLifecycleQueries) {
            SCOPED_TRACE(describe(q));
            uint64_t stop_at = 1;
            for (;; ++stop_at) {
                Holder got;
                fill_sentinel(index.p, source.get(), &got.r);
                const SaPassages before = got.r;
                // A new log for each attempt, so that calls starts from zero and can be compared
                // with stop_at.
                PollLog log;
                log.stop_at = stop_at;
                SaOptions options{life.setting.threads, poll_log, &log};
                const int status = sfa_sa_passages(index.p, source.get(), &q, &options, &got.r);
                EXPECT_TRUE(log.ordered) << "poll " << stop_at;
                if (status != SFA_SA_INTERRUPTED) {
                    ASSERT_EQ(status, SFA_SA_OK);
                    // Fewer polls than stop_at shows that the search finished because the stop was
                    // never requested, and not because it was ignored.
                    EXPECT_LT(log.calls, stop_at);
                    expect_passages(got.r, oracle(life.strings, q.min_length, q.min_strings),
                                    q.locate != 0);
                    break;
                }
                // The search may not poll again after the callback has asked it to stop.
                EXPECT_EQ(log.calls, stop_at);
                expect_same(got.r, before);
            }
            // The loop ends at the first stop_at that is never reached, so more than 6 means that
            // stops at polls 1 to 6 were all honoured.
            EXPECT_GT(stop_at, 6u);  // polls came within the phases too
        }
    }
}

}  // namespace
