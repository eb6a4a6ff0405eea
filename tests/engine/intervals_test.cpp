// The interval walk and the shared coverage written on it.
//
// The walk is checked against every run [lb, rb] of the array whose inner
// LCPs reach a depth its outer ones do not, found by trying them all, with
// the strings, left items and children of each worked out from the strings
// themselves; the walk must give exactly those, children before parents,
// at every min_depth, including the ones that make it step over chunks.
//
// The coverage is checked against its definition on the strings alone: an
// item of s is covered along t when a window of min_length items holding it
// occurs in t (for t = s, at another place).  Then the bound on the pieces
// held, allocation failures, interrupts and malformed arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "intervals.hpp"
#include "sa_internal.hpp"
#include "sa_sources.h"
#include "strings.h"
#include "suffix_array.h"

namespace {

using namespace sfa_test;

// One interval flattened into plain values, so that the walk's output and the oracle's can be
// compared field by field. first is the smallest text position among its suffixes, and boundaries
// are the array entries where a new child begins.
struct Seen {
    uint64_t depth, lb, rb, parent_depth, strings, first;
    bool diverse;
    std::vector<uint64_t> boundaries;
    bool operator==(const Seen &o) const {
        return depth == o.depth && lb == o.lb && rb == o.rb && parent_depth == o.parent_depth &&
               strings == o.strings &&
               first == o.first && diverse == o.diverse && boundaries == o.boundaries;
    }
};

// gtest calls this when a comparison of Seen values fails, so a mismatch shows up as readable
// bounds and depths instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Seen &s) {
    out << "[" << s.lb << ", " << s.rb << "] depth " << s.depth << " in one of depth "
        << s.parent_depth << " strings " << s.strings
        << " first " << s.first << (s.diverse ? " diverse" : " one left") << " children at";
    for (uint64_t b : s.boundaries) out << " " << b;
    return out;
}

// Text position p as (string, offset).
std::pair<uint64_t, uint64_t> place(const Strings &strings, uint64_t p) {
    // Each string takes its length plus one separator in the joined text. With strings "ab" and
    // "c", position 3 is past the first string's three places, so it becomes offset 0 of string 1.
    // p must lie inside the joined text, because the loop does not check s against the number of
    // strings.
    uint64_t s = 0;
    while (p >= strings[s].size() + 1) {
        p -= strings[s].size() + 1;
        ++s;
    }
    return {s, p};
}

// Tries every left bound and grows the run to the right, keeping the smallest inner LCP as the
// depth. A run is kept only when the LCPs just outside it are smaller, that is, when it cannot be
// widened without losing depth. The time is at least quadratic in the array's length for highly
// repetitive sources, which is why the sources stay small.
template <typename Idx>
std::vector<Seen> oracle_intervals(const sfa_sa::View<Idx> &v, const Strings &strings,
                                   uint64_t min_depth) {
    std::vector<Seen> out;
    const uint64_t m = v.m;
    for (uint64_t lb = 0; lb < m; ++lb) {
        // The largest value stands for no LCP seen yet, so the first std::min takes lcp(lb + 1) as
        // it is.
        uint64_t depth = UINT64_MAX;
        for (uint64_t rb = lb + 1; rb < m; ++rb) {
            depth = std::min(depth, v.lcp(rb));
            if (depth == 0) break;
            // The depth can only fall as rb grows, so once it is under min_depth no longer run
            // from this lb can qualify.
            if (depth < min_depth) break;
            // lcp(lb) compares entry lb with the one before it, so it lies outside the run. If it
            // reaches the depth, the entry to the left belongs to the same interval and this run
            // is only part of it.
            if (lb > 0 && v.lcp(lb) >= depth) continue;
            // The entry to the right still shares the whole depth, so this run is not maximal. The
            // loop has to go on, since a larger rb takes that entry in and may close the interval
            // properly.
            if (rb + 1 < m && v.lcp(rb + 1) >= depth) continue;
            // The parent's depth, or 0 for a parent that is not wanted.
            uint64_t parent = std::max(lb > 0 ? v.lcp(lb) : 0, rb + 1 < m ? v.lcp(rb + 1) : 0);
            // With outer LCPs 3 and 1 the parent's depth is 3. At min_depth 2 it stays 3, while at
            // min_depth 5 the walk would not report that parent and the depth becomes 0.
            if (parent < min_depth) parent = 0;
            Seen s{depth, lb, rb, parent, 0, UINT64_MAX, false, {}};
            std::vector<uint64_t> ids;
            std::vector<int64_t> lefts;
            for (uint64_t j = lb; j <= rb; ++j) {
                const uint64_t p = v.position(j);
                const auto at = place(strings, p);
                ids.push_back(at.first);
                // The start of a string has no left item and gets -1. Items are unsigned 32-bit
                // values widened to 64 bits, so none of them can be mistaken for it.
                lefts.push_back(at.second == 0 ? -1
                                               : static_cast<int64_t>(strings[at.first][at.second - 1]));
                s.first = std::min(s.first, p);
                // A child begins wherever an inner LCP falls to exactly the interval's depth. For
                // entries 4 to 7 with inner LCPs 2, 5, 2 the depth is 2 and the boundaries are 5
                // and 7. Entry lb is left out because its LCP looks outside the interval.
                if (j > lb && v.lcp(j) == depth) s.boundaries.push_back(j);
            }
            // std::unique drops only neighbouring duplicates, so the ids must be sorted before the
            // distinct strings are counted.
            std::sort(ids.begin(), ids.end());
            s.strings = static_cast<uint64_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
            // One suffix at the start of a string is enough to make the interval diverse, even if
            // all the others have the same left item. Otherwise some left item has to differ from
            // the first one.
            for (int64_t l : lefts) s.diverse = s.diverse || l < 0 || l != lefts[0];
            out.push_back(s);
        }
    }
    // The walk closes an interval at its right bound, deeper ones first.
    std::stable_sort(out.begin(), out.end(), [](const Seen &a, const Seen &b) {
        // Two intervals that end at the same entry are nested, and the inner one is deeper, so
        // this puts children before their parents. The loops above produce them by left bound
        // instead.
        return a.rb != b.rb ? a.rb < b.rb : a.depth > b.depth;
    });
    return out;
}

// Runs the real walk with every kind of tracking on and copies each interval it reports. Idx must
// be the width the index was built with, so callers choose it from ix.wide.
template <typename Idx>
std::vector<Seen> walked(const SuffixArray *index, const SaSource *source, uint64_t min_depth) {
    const sfa_sa::Index &ix = index->index;
    const sfa_sa::View<Idx> v(ix);
    // The extra element keeps the buffer non-empty even when the index holds no items.
    std::vector<uint32_t> decoded(ix.item_count + 1);
    const sfa_sa::Poller poll(nullptr);
    // Only UTF-8 needs its items decoded before left items can be looked up. The other kinds pass
    // a null pointer below and are read from the source.
    if (source->kind == SFA_SA_UTF8) {
        EXPECT_EQ(sfa_sa::decode_utf8(ix, source, decoded.data(), poll, 0, ix.item_count),
                  SFA_SA_OK);
    }
    const sfa_sa::LeftItems items{source, ix.string_starts,
                                  source->kind == SFA_SA_UTF8 ? decoded.data() : nullptr};
    std::vector<Seen> out;
    auto keep = [&](const sfa_sa::Interval<Idx> &iv) {
        // The boundaries arrive as a pointer and a count, so they are copied here and the saved
        // intervals do not depend on the walk's own memory.
        out.push_back(Seen{iv.depth, iv.lb, iv.rb, iv.parent_depth, iv.strings, iv.first,
                           iv.diverse,
                           std::vector<uint64_t>(iv.boundaries, iv.boundaries + iv.boundary_count)});
        return SFA_SA_OK;
    };
    using namespace sfa_sa;
    const int status =
        walk_intervals<Idx, kTrackStrings | kTrackLeft | kTrackChildren>(
            v, ix.string_count, &items, min_depth, poll, 0, 0, ix.item_count, keep);
    EXPECT_EQ(status, SFA_SA_OK);
    return out;
}

// Sources long enough to hold whole chunks of the array that a deep
// min_depth steps over, and runs that reach past the one-byte LCPs.
Strings walk_source(std::mt19937 &rng, int kind, int shape) {
    // Shape 0 is random text over four letters, shape 1 adds near copies of the first string, and
    // shape 2 gives almost uniform runs. One change at offset 290 of such a run leaves suffixes 0
    // and 1 with an LCP of 289, past the one-byte values.
    Strings out;
    const uint32_t pool[3][4] = {{'a', 'b', 'c', 'd'}, {0xE9, 'a', 0x1F600, 'b'},
                                 {7, 300, 1000000, kBig}};
    const auto &alphabet = pool[kind == SFA_SA_BYTES ? 0 : kind == SFA_SA_UTF8 ? 1 : 2];
    const uint64_t count = 1 + rng() % 6;
    for (uint64_t s = 0; s < count; ++s) {
        // Lengths go from 0 to 499, so empty strings turn up among the others in shapes 0 and 1.
        Items x(rng() % 500);
        for (auto &c : x) c = alphabet[rng() % (shape == 0 ? 4 : 2)];
        // The first string has nothing to copy and stays random. An empty first string is skipped
        // as well, because the changes below take a remainder by x.size() and would divide by
        // zero.
        if (shape == 1 && !out.empty() && !out[0].empty()) {
            // A copy of an earlier string with a few changes: long LCPs.
            x = out[0];
            for (int k = 0; k < 3; ++k) x[rng() % x.size()] = alphabet[rng() % 4];
        }
        if (shape == 2) {
            x.assign(300 + rng() % 100, alphabet[0]);
            x[rng() % x.size()] = alphabet[1];
        }
        out.push_back(x);
    }
    return out;
}

// The seed is fixed and one generator runs through all the loops, so changing the order or number
// of the cases changes every source after that point.
TEST(IntervalWalk, GivesEveryIntervalWithItsStringsLeftItemsAndChildren) {
    TuningGuard guard;
    std::mt19937 rng(26);
    for (int kind : {SFA_SA_BYTES, SFA_SA_UTF8, SFA_SA_IDS})
        for (int shape = 0; shape < 3; ++shape)
            for (int i = 0; i < 4; ++i) {
                // Four rounds per kind and shape, so each combination meets each of the first four
                // settings once.
                const Setting &setting = kSettings[static_cast<size_t>(i) % 4];
                apply(setting);
                const Strings strings = walk_source(rng, kind, shape);
                Source source(kind, strings);
                IndexPtr index;
                ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
                const sfa_sa::Index &ix = index.p->index;
                // 1 keeps every interval, and 260 keeps only those whose depth no longer fits in a
                // byte. The same index serves all five depths, so the walk must leave it as it
                // was.
                for (uint64_t min_depth : {1, 2, 5, 12, 260}) {
                    SCOPED_TRACE("kind " + std::to_string(kind) + " shape " +
                                 std::to_string(shape) + " " + setting.name + " min_depth " +
                                 std::to_string(min_depth));
                    const auto want =
                        ix.wide ? oracle_intervals(sfa_sa::View<int64_t>(ix), strings, min_depth)
                                : oracle_intervals(sfa_sa::View<int32_t>(ix), strings, min_depth);
                    const auto got = ix.wide ? walked<int64_t>(index.p, source.get(), min_depth)
                                             : walked<int32_t>(index.p, source.get(), min_depth);
                    // Sizes are compared first and fatally, since the loop below reads want[k] for
                    // every interval that the walk gave.
                    ASSERT_EQ(got.size(), want.size());
                    for (size_t k = 0; k < got.size(); ++k)
                        ASSERT_EQ(got[k], want[k]) << "interval " << k;
                }
            }
}

// Long random strings with a few short copies among them: most chunks of
// the array hold no deep LCP, and the deep intervals of the copies fall on
// every side of the chunk bounds, so that what steps over a chunk must
// stop just short of its last entry.
TEST(IntervalWalk, SteppingOverChunksKeepsEveryDeepInterval) {
    TuningGuard guard;
    std::mt19937 rng(2627);
    for (int trial = 0; trial < 40; ++trial) {
        apply(kSettings[trial % 2]);
        Strings strings(6);
        for (Items &x : strings) {
            x.resize(3000);
            // There are about 18000 starts and 4^7 is 16384, so chance matches are typically
            // around seven items long. Depths of 14 and 30 therefore come almost only from the
            // planted copies.
            for (auto &c : x) c = "acgt"[rng() % 4];
        }
        for (int k = 0; k < 3; ++k) {
            // The remainder is by 6, not by strings.size(), so that sources of copies are always
            // the 3000-item strings. Picking a 40-item copy would make from.size() - 40 zero, and
            // the next line would divide by it.
            const Items &from = strings[rng() % 6];
            const size_t at = rng() % (from.size() - 40);
            strings.emplace_back(from.begin() + static_cast<long>(at),
                                 from.begin() + static_cast<long>(at) + 40);
        }
        Source source(SFA_SA_BYTES, strings);
        IndexPtr index;
        ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
        const sfa_sa::Index &ix = index.p->index;
        // A copy of 40 items shares at least 40 - k items with its original from offset k on. At
        // min_depth 30 that gives the 11 offsets 0 to 10, and at 14 the 27 offsets 0 to 26.
        for (uint64_t min_depth : {14, 30}) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " min_depth " +
                         std::to_string(min_depth));
            const auto want =
                ix.wide ? oracle_intervals(sfa_sa::View<int64_t>(ix), strings, min_depth)
                        : oracle_intervals(sfa_sa::View<int32_t>(ix), strings, min_depth);
            const auto got = ix.wide ? walked<int64_t>(index.p, source.get(), min_depth)
                                     : walked<int32_t>(index.p, source.get(), min_depth);
            ASSERT_EQ(got, want);
        }
    }
}

// A visitor's status other than OK ends the walk with it.
TEST(IntervalWalk, StopsWhenTheVisitorSaysSo) {
    Source source(SFA_SA_BYTES, std::vector<std::string>{"abcabcabc", "bcab"});
    IndexPtr index;
    ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
    const sfa_sa::Index &ix = index.p->index;
    const sfa_sa::View<int32_t> v(ix);
    const sfa_sa::Poller poll(nullptr);
    int seen = 0;
    auto stop_at_second = [&](const sfa_sa::Interval<int32_t> &) {
        // The counter goes up on each call, so the first interval is accepted and the second asks
        // for the stop.
        return ++seen == 2 ? SFA_SA_INTERRUPTED : SFA_SA_OK;
    };
    // No tracking flags are set, so null can be passed for the left items.
    EXPECT_EQ((sfa_sa::walk_intervals<int32_t, 0>(v, ix.string_count, nullptr, 1, poll, 0, 0,
                                                   ix.item_count, stop_at_second)),
              SFA_SA_INTERRUPTED);
    // Exactly two calls show that the walk did not visit anything more after the refusal.
    EXPECT_EQ(seen, 2);
}

// ---------------------------------------------------------------------------
// Coverage
// ---------------------------------------------------------------------------

using Cells = std::vector<std::tuple<uint64_t, uint64_t, uint64_t>>;

// Marks the items of s under each window that also occurs in t, then counts the marks, so
// overlapping windows count an item once. For "abcab" and "bca" with L = 2, the windows bc and ca
// cover items 1 to 3 and give (0, 1, 3). Within "abcab" the two ab windows cover four items and
// give (0, 0, 4).
Cells oracle_coverage(const Strings &strings, uint64_t L) {
    Cells out;
    const size_t n = strings.size();
    for (size_t s = 0; s < n; ++s)
        for (size_t t = 0; t < n; ++t) {
            const Items &a = strings[s], &b = strings[t];
            std::vector<bool> covered(a.size(), false);
            // Written as i + L <= size rather than i <= size - L, which would wrap round for
            // strings shorter than L, as with the 300 used below.
            for (size_t i = 0; i + L <= a.size(); ++i) {
                bool found = false;
                for (size_t j = 0; j + L <= b.size() && !found; ++j) {
                    // A window always matches itself, so that place does not count. Overlapping
                    // places do: in "aaa" with L = 2 the windows at 0 and 1 match and cover all
                    // three items.
                    if (s == t && i == j) continue;
                    found = std::equal(a.begin() + i, a.begin() + i + L, b.begin() + j);
                }
                if (found) std::fill(covered.begin() + i, covered.begin() + i + L, true);
            }
            const uint64_t c = static_cast<uint64_t>(std::count(covered.begin(), covered.end(), true));
            // Pairs that share nothing get no cell. The cells come out by s and then by t, and the
            // tests expect the engine's cells in the same order.
            if (c > 0) out.emplace_back(s, t, c);
        }
    return out;
}

// Owns the cells of one result and frees them at the end of its scope. It starts zeroed, so it can
// also be destroyed after a search that failed. Do not copy it, as both copies would free the same
// cells.
struct Held {
    SaCoverage r{};
    ~Held() { sfa_sa_coverage_free(&r); }
};

Cells cells_of(const SaCoverage &r) {
    Cells out;
    for (size_t i = 0; i < r.count; ++i)
        out.emplace_back(r.cells[i].of, r.cells[i].with, r.cells[i].shared);
    return out;
}

// The last number of each row is how many random sources it runs. Even the rows with 6 go through
// all four settings.
std::vector<Row> coverage_rows() {
    return {
        {"bytes", SFA_SA_BYTES, {'a', 'b', 'c', 'd'}, kRandom, kNoFiller, 60},
        {"utf8 multi-byte", SFA_SA_UTF8, {'a', 0xE9, 0x20AC, 0x1F600}, kRandom, kNoFiller, 40},
        {"ids", SFA_SA_IDS, {0, 7, 1000000, kBig}, kRandom, kNoFiller, 40},
        {"periodic bytes", SFA_SA_BYTES, {'a', 'b', 'c'}, kPeriodic, kNoFiller, 6},
        {"mutated copies, bytes", SFA_SA_BYTES, {'a', 'c', 'g', 't'}, kMutated, kNoFiller, 6},
    };
}

class CoverageSources : public ::testing::TestWithParam<Row> {};

TEST_P(CoverageSources, MatchTheDefinitionOnBothWidths) {
    TuningGuard guard;
    const Row &row = GetParam();
    // Hashing the row's name gives each row its own sequence, so adding or reordering rows leaves
    // the others' sources alone. The hash may differ between standard libraries, and the sources
    // with it.
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>()(row.name)));
    const Sizes sizes{12, 6, 4, 120, 120, 3};
    for (int i = 0; i < row.sources; ++i) {
        const Strings strings = random_strings(rng, row, sizes);
        const Setting &setting = kSettings[static_cast<size_t>(i) % 4];
        apply(setting);
        SCOPED_TRACE(std::string(setting.name) + ", source " + std::to_string(i));
        Source source(row.kind, strings);
        IndexPtr index;
        ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
        Held got;  // reused: each search replaces the last one's cells
        for (uint64_t L : {1, 2, 3, 6, 300}) {
            SCOPED_TRACE("min_length " + std::to_string(L));
            // The largest possible bound on pieces means that cells are made however many pieces
            // there are.
            const SaCoverageQuery q{L, UINT64_MAX};
            ASSERT_EQ(sfa_sa_coverage(index.p, source.get(), &q, nullptr, &got.r), SFA_SA_OK);
            ASSERT_EQ(cells_of(got.r), oracle_coverage(strings, L));
            EXPECT_GE(got.r.pieces, got.r.count);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CoverageSources, ::testing::ValuesIn(coverage_rows()), ByName());

// Past max_pieces the pieces are counted, the same count, and no cell is
// made; at the count itself the cells come.
TEST(Coverage, PiecesPastTheBoundAreOnlyCounted) {
    Source source(SFA_SA_BYTES,
                  std::vector<std::string>{"the cat sat on the mat", "a cat sat on a hat",
                                           "the mat", "nothing"});
    IndexPtr index;
    ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
    Held all;
    const SaCoverageQuery free_q{3, UINT64_MAX};
    ASSERT_EQ(sfa_sa_coverage(index.p, source.get(), &free_q, nullptr, &all.r), SFA_SA_OK);
    const uint64_t pieces = all.r.pieces;
    // The source has to share something, or the comparison would be between empty results. With no
    // pieces at all, pieces - 1 would also wrap round to the largest value.
    ASSERT_GT(all.r.count, 2u);
    // The last two bounds sit on either side of the limit: one short gives no cells, and the exact
    // count gives all of them.
    for (uint64_t bound : {uint64_t{0}, pieces / 2, pieces - 1, pieces}) {
        Held got;
        const SaCoverageQuery q{3, bound};
        ASSERT_EQ(sfa_sa_coverage(index.p, source.get(), &q, nullptr, &got.r), SFA_SA_OK);
        EXPECT_EQ(got.r.pieces, pieces) << bound;
        if (bound < pieces) {
            EXPECT_EQ(got.r.count, 0u) << bound;
            EXPECT_EQ(got.r.cells, nullptr) << bound;
        } else {
            EXPECT_EQ(cells_of(got.r), cells_of(all.r));
        }
    }
}

TEST(Coverage, InvalidArgumentsAndEmptyIndexes) {
    Source source(SFA_SA_BYTES, std::vector<std::string>{"abcab", "bca"});
    IndexPtr index;
    ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
    Held got;
    const SaCoverageQuery good{2, UINT64_MAX};
    ASSERT_EQ(sfa_sa_coverage(index.p, source.get(), &good, nullptr, &got.r), SFA_SA_OK);
    // A shallow copy, kept only to compare the pointer and count later. got still owns the cells.
    const SaCoverage before = got.r;
    EXPECT_EQ(sfa_sa_coverage(nullptr, source.get(), &good, nullptr, &got.r), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_coverage(index.p, nullptr, &good, nullptr, &got.r), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_coverage(index.p, source.get(), nullptr, nullptr, &got.r), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_coverage(index.p, source.get(), &good, nullptr, nullptr), SFA_SA_INVALID);
    const SaCoverageQuery zero{0, UINT64_MAX};
    EXPECT_EQ(sfa_sa_coverage(index.p, source.get(), &zero, nullptr, &got.r), SFA_SA_INVALID);
    // This source has three strings where the index was built from two, so it cannot be the one
    // the index describes.
    Source other(SFA_SA_BYTES, std::vector<std::string>{"abcab", "bcd", "x"});
    EXPECT_EQ(sfa_sa_coverage(index.p, other.get(), &good, nullptr, &got.r), SFA_SA_INVALID);
    // The refused calls must leave the earlier result in place, still valid and still to be freed
    // by its owner.
    EXPECT_EQ(got.r.cells, before.cells);
    EXPECT_EQ(got.r.count, before.count);

    // No strings at all, and three empty strings. Both have nothing to index, and the search must
    // succeed with no cells. got still holds the cells of the first search, so this also checks
    // that success replaces them.
    for (size_t count : {size_t{0}, size_t{3}}) {
        Source empty(SFA_SA_IDS, Strings(count));
        IndexPtr none;
        ASSERT_EQ(sfa_sa_build(empty.get(), nullptr, &none.p), SFA_SA_OK);
        ASSERT_EQ(sfa_sa_coverage(none.p, empty.get(), &good, nullptr, &got.r), SFA_SA_OK);
        EXPECT_EQ(got.r.count, 0u);
        EXPECT_EQ(got.r.cells, nullptr);
    }
    sfa_sa_coverage_free(nullptr);
}

std::vector<Lifecycle> coverage_lifecycles() {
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

TEST(CoverageFailures, EveryAllocationFailureIsNomemWithoutLeaks) {
    TuningGuard guard;
    for (const Lifecycle &life : coverage_lifecycles()) {
        SCOPED_TRACE(life.name);
        apply(life.setting);
        Source source(life.kind, life.strings);
        IndexPtr index;
        ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
        const SaCoverageQuery q{1, UINT64_MAX};
        // Fails the first allocation, then the second and so on, until n exceeds the number the
        // search makes. The index is built before the failure is armed, so only the search is
        // counted.
        uint64_t n = 1;
        for (;; ++n) {
            Held got;
            sfa_mem_fail_after(n);
            const int status = sfa_sa_coverage(index.p, source.get(), &q, nullptr, &got.r);
            const bool fired = sfa_mem_failure_fired() != 0;
            // Disarmed before anything is checked, so that a pending failure cannot hit later
            // work. Whether it fired has to be read before this.
            sfa_mem_fail_after(0);
            if (!fired) {
                ASSERT_EQ(status, SFA_SA_OK);
                EXPECT_EQ(cells_of(got.r), oracle_coverage(life.strings, 1));
                break;
            }
            ASSERT_EQ(status, SFA_SA_NOMEM) << "failing allocation " << n;
            EXPECT_EQ(got.r.cells, nullptr);
        }
        // The loop would also pass if the search allocated nothing, so at least four failures must
        // have been seen.
        EXPECT_GT(n, 4u);
    }
}

TEST(CoverageFailures, InterruptAtEveryPoll) {
    TuningGuard guard;
    for (const Lifecycle &life : coverage_lifecycles()) {
        SCOPED_TRACE(life.name);
        apply(life.setting);
        Source source(life.kind, life.strings);
        IndexPtr index;
        ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
        // Set after the build, so that it acts on the search and not on how the index was made.
        sfa_sa_set_tuning(3, 0);
        const SaCoverageQuery q{1, UINT64_MAX};
        uint64_t stop_at = 1;
        for (;; ++stop_at) {
            Held got;
            PollLog log;
            log.stop_at = stop_at;
            SaOptions options{life.setting.threads, poll_log, &log};
            const int status = sfa_sa_coverage(index.p, source.get(), &q, &options, &got.r);
            EXPECT_TRUE(log.ordered) << "poll " << stop_at;
            if (status != SFA_SA_INTERRUPTED) {
                ASSERT_EQ(status, SFA_SA_OK);
                // A search that finished must have polled fewer than stop_at times, otherwise the
                // log would have asked it to stop.
                EXPECT_LT(log.calls, stop_at);
                EXPECT_EQ(cells_of(got.r), oracle_coverage(life.strings, 1));
                break;
            }
            // No poll may follow the one that asked for the stop.
            EXPECT_EQ(log.calls, stop_at);
            EXPECT_EQ(got.r.cells, nullptr);
        }
        EXPECT_GT(stop_at, 4u);
    }
}

}  // namespace
