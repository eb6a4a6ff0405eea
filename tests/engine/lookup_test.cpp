// Saving and restoring an index, and pattern look-ups.
//
// A restored index must be the built one: the same order and the same
// answers to every search, on both index widths.  A damaged order must be
// refused, since the LCP pass trusts a sorted order to stay inside the
// text; the table of damages below covers each clause of the check.  Look-ups
// are checked against a scan of every start of every string.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sa_internal.hpp"
#include "strings.h"
#include "support/sa_sources.h"

namespace {

using namespace sfa_test;

// Reads the whole order as 64-bit positions, whatever width the index holds inside. The check is
// EXPECT because the fatal ASSERT form cannot be used in a function that returns a value.
std::vector<uint64_t> order_of(const SuffixArray *index) {
    std::vector<uint64_t> order(sfa_sa_item_count(index));
    EXPECT_EQ(sfa_sa_order(index, 0, order.size(), order.data()), SFA_SA_OK);
    return order;
}

// Hands the order to the engine as 32-bit or 64-bit positions. The last field of SaOrder is the
// borrowed flag, and it must be 0 here because narrow is destroyed on return and an index that
// borrowed it would point at freed memory.
int restore(const Source &source, const std::vector<uint64_t> &order, int width,
            IndexPtr *out, const SaOptions *options = nullptr) {
    std::vector<uint32_t> narrow(order.begin(), order.end());
    SaOrder saved{width, order.size(),
                  width == 4 ? static_cast<const void *>(narrow.data())
                             : static_cast<const void *>(order.data()),
                  0};
    return sfa_sa_restore(source.get(), &saved, options, &out->p);
}

// Every passage of two items or more, located: a search that reads the
// whole array and its LCPs.
std::vector<uint64_t> passage_digest(const SuffixArray *index, const Source &source) {
    SaPassages got{};
    const SaPassageQuery q{1, 1, 1};
    EXPECT_EQ(sfa_sa_passages(index, source.get(), &q, nullptr, &got), SFA_SA_OK);
    std::vector<uint64_t> out;
    // Every field goes into one flat list in the order the search gave it, so two digests are
    // equal only if the answers also come in the same order.
    for (size_t i = 0; i < got.count; ++i) {
        const SaPassage &p = got.passages[i];
        out.insert(out.end(), {p.first.string, p.first.start, p.length, p.occurrences, p.strings});
    }
    for (size_t i = 0; i < got.occurrence_count; ++i) {
        const SaOccurrence &o = got.occurrences[i];
        out.insert(out.end(), {o.answer, o.string, o.start});
    }
    // The numbers have been copied out, so the search's own arrays can be freed here.
    sfa_sa_passages_free(&got);
    SaResult longest{};
    const SaQuery lq{SFA_SA_SHARED, 2, 0, 0, 1};
    EXPECT_EQ(sfa_sa_longest(index, &lq, nullptr, &longest), SFA_SA_OK);
    out.push_back(longest.length);
    for (size_t i = 0; i < longest.occurrence_count; ++i)
        out.insert(out.end(), {longest.occurrences[i].string, longest.occurrences[i].start});
    sfa_sa_result_free(&longest);
    return out;
}

const Sizes kSizes{20, 20, 5, 200, 400, 3};

// Used by both the round trips and the look-ups. The last number is how many random sources a row
// runs, and even the smallest, 4, meets each setting once.
std::vector<Row> rows() {
    return {
        {"bytes", SFA_SA_BYTES, {'a', 'b', 'c', 'd'}, kRandom, kNoFiller, 60},
        {"all 256 bytes: two-byte ranks", SFA_SA_BYTES, {0, 'a', 'b', 255}, kRandom, kAllBytes, 12},
        {"utf8 multi-byte", SFA_SA_UTF8, {'a', 0xE9, 0x20AC, 0x1F600, 0x10FFFF}, kRandom, kNoFiller, 50},
        {"ids", SFA_SA_IDS, {0, 7, 1000000, kBig}, kRandom, kNoFiller, 40},
        {"periodic bytes", SFA_SA_BYTES, {'a', 'b', 'c'}, kPeriodic, kNoFiller, 6},
        {"periodic ids, two-byte ranks", SFA_SA_IDS, {9, 500, 0x1000}, kPeriodic, kIds300, 4},
    };
}

class RoundTrip : public ::testing::TestWithParam<Row> {};

// Runs check(strings, setting) on each random source of the row, under
// each setting in turn.
void each_source(const Row &row, uint32_t salt,
                 const std::function<void(const Strings &, const Setting &)> &check) {
    TuningGuard guard;
    // The salt gives the round trips and the look-ups different sources from the same row, while
    // each stays repeatable.
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>()(row.name)) + salt);
    for (int i = 0; i < row.sources; ++i) {
        Strings strings = random_strings(rng, row, kSizes);
        add_filler(row.filler, &strings);
        const Setting &setting = kSettings[static_cast<size_t>(i) % 4];
        SCOPED_TRACE(std::string(setting.name) + ", source " + std::to_string(i));
        apply(setting);
        check(strings, setting);
        // A failed ASSERT inside check returns only from check itself. Without this test the loop
        // would carry on with the next source after a fatal failure.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST_P(RoundTrip, RestoredIndexIsTheBuiltOne) {
    const Row &row = GetParam();
    each_source(row, 0, [&](const Strings &strings, const Setting &setting) {
        Source source(row.kind, strings);
        // The same thread count is used to build and to restore, so the restore's checks run split
        // over threads as well.
        SaOptions options{setting.threads, nullptr, nullptr};
        IndexPtr built;
        ASSERT_EQ(sfa_sa_build(source.get(), &options, &built.p), SFA_SA_OK);
        const std::vector<uint64_t> order = order_of(built.p);
        const std::vector<uint64_t> want = passage_digest(built.p, source);
        // Each index is restored from both saved widths, so the width of the saved array need not
        // match the width the index uses.
        for (int width : {4, 8}) {
            IndexPtr restored;
            ASSERT_EQ(restore(source, order, width, &restored, &options), SFA_SA_OK) << width;
            EXPECT_EQ(order_of(restored.p), order);
            EXPECT_EQ(passage_digest(restored.p, source), want);
            // Equal memory shows that the restored index keeps nothing extra, such as a second
            // copy of the order.
            EXPECT_EQ(sfa_sa_memory_used(restored.p), sfa_sa_memory_used(built.p));
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Rows, RoundTrip, ::testing::ValuesIn(rows()), ByName());

// Entries of the order whose suffix starts with `text` in string s.
size_t entry_of(const std::vector<uint64_t> &order, uint64_t position) {
    // Gives the entry that holds exactly this text position, by a linear search. A position that
    // is not in the order gives order.size(), which must not be used as an index.
    return static_cast<size_t>(std::find(order.begin(), order.end(), position) - order.begin());
}

// One way to alter a saved order: apply changes it in place and may change its length, width is
// how it is handed over, and want is the status the restore must give.
struct Damage {
    const char *name;
    std::vector<std::string> strings;
    std::function<void(std::vector<uint64_t> &)> apply;
    int width;
    int want;
};

TEST(RestoreChecks, DamagedOrdersAreRefusedAndTiesAccepted) {
    const std::string kLong = "abracadabra abracadabra abracadabra";
    // "abab": joined text "abab|", array ab(2) abab(0) b(3) bab(1).
    // {"ab", "ab"}: text "ab|ab|", array ab(0) ab(3) b(1) b(4), where the
    // two "ab" and the two "b" are equal up to their strings' ends.
    const std::vector<Damage> cases = {
        {"as saved", {"abab"}, [](std::vector<uint64_t> &) {}, 4, SFA_SA_OK},
        {"first items out of order", {"abab"}, [](std::vector<uint64_t> &o) { std::swap(o[1], o[2]); }, 4, SFA_SA_INVALID},
        {"same first item, later items out of order", {"abab"}, [](std::vector<uint64_t> &o) { std::swap(o[0], o[1]); }, 4, SFA_SA_INVALID},
        {"a position twice", {"abab"}, [](std::vector<uint64_t> &o) { o[1] = o[0]; }, 8, SFA_SA_INVALID},
        {"past the text", {"abab"}, [](std::vector<uint64_t> &o) { o[3] = 5; }, 8, SFA_SA_INVALID},
        {"far past the text", {"abab"}, [](std::vector<uint64_t> &o) { o[3] = uint64_t{1} << 40; }, 8, SFA_SA_INVALID},
        {"a separator", {"abab"}, [](std::vector<uint64_t> &o) { o[3] = 4; }, 4, SFA_SA_INVALID},
        {"one entry short", {"abab"}, [](std::vector<uint64_t> &o) { o.pop_back(); }, 4, SFA_SA_INVALID},
        {"one entry more", {"abab"}, [](std::vector<uint64_t> &o) { o.push_back(1); }, 4, SFA_SA_INVALID},
        {"width 2", {"abab"}, [](std::vector<uint64_t> &) {}, 2, SFA_SA_INVALID},
        {"a shorter suffix after a longer one", {"ab", "a"},
         [](std::vector<uint64_t> &o) { std::swap(o[0], o[1]); }, 4, SFA_SA_INVALID},
        {"ties swapped throughout", {"ab", "ab"},
         [](std::vector<uint64_t> &o) {
             // The entries are looked up by position, so nothing is assumed about which tie the
             // build put first. From 0 3 1 4 this and the next line make 3 0 4 1, where both ties
             // put the second string first and so agree. The case after this one swaps only the
             // first pair, giving 3 0 1 4, where the ties contradict each other.
             std::swap(o[entry_of(o, 0)], o[entry_of(o, 3)]);
             std::swap(o[entry_of(o, 1)], o[entry_of(o, 4)]);
         }, 4, SFA_SA_OK},
        {"ties swapped at the start only", {"ab", "ab"},
         [](std::vector<uint64_t> &o) { std::swap(o[entry_of(o, 0)], o[entry_of(o, 3)]); }, 4,
         SFA_SA_INVALID},
        // Long enough for the threads' ranges to split it.
        {"long: as saved", {kLong, "cadabra"}, [](std::vector<uint64_t> &) {}, 4, SFA_SA_OK},
        {"long: first and last entries the same", {kLong, "cadabra"},
         [](std::vector<uint64_t> &o) { o.front() = o.back(); }, 4, SFA_SA_INVALID},
        {"long: two middle entries swapped", {kLong, "cadabra"},
         [](std::vector<uint64_t> &o) { std::swap(o[o.size() / 2], o[o.size() / 2 + 1]); }, 8,
         SFA_SA_INVALID},
        {"nothing to order", {"", ""}, [](std::vector<uint64_t> &) {}, 4, SFA_SA_OK},
        {"an order for an empty source", {"", ""}, [](std::vector<uint64_t> &o) { o.push_back(0); }, 4,
         SFA_SA_INVALID},
    };
    TuningGuard guard;
    // One thread, and three in ranges short enough to split these strings.
    for (const Setting &setting : {kSettings[0], kSettings[2]})
    for (const Damage &c : cases) {
        SCOPED_TRACE(std::string(setting.name) + ": " + c.name);
        apply(setting);
        const SaOptions options{setting.threads, nullptr, nullptr};
        Source source(SFA_SA_BYTES, from_text(c.strings));
        IndexPtr built;
        // Built without options, so the setting's thread count matters only to the restore being
        // checked.
        ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &built.p), SFA_SA_OK);
        std::vector<uint64_t> order = order_of(built.p);
        // The damage goes into a copy of the order. The built index stays intact and can still
        // supply the expected answers.
        c.apply(order);
        IndexPtr restored;
        // Made for every case but used only at width 4. The order holding 2^40 has to be given at
        // width 8, since cut to 32 bits that position would become 0 and the case would test a
        // duplicate instead.
        std::vector<uint32_t> narrow(order.begin(), order.end());
        // The count is taken after the damage, so an order with an entry removed or added is
        // presented with its new length.
        SaOrder saved{c.width, order.size(),
                      c.width == 4 ? static_cast<const void *>(narrow.data()) : order.data(), 0};
        ASSERT_EQ(sfa_sa_restore(source.get(), &saved, &options, &restored.p), c.want);
        if (c.want == SFA_SA_OK) {
            // Swapped ties leave the restored order different from the built one while the answers
            // must be the same, so the answers are compared and not the orders.
            EXPECT_EQ(passage_digest(restored.p, source), passage_digest(built.p, source));
        } else {
            // A refused restore must hand back no index, so there is nothing for the caller to use
            // or free.
            EXPECT_EQ(restored.p, nullptr);
        }
    }
    Source source(SFA_SA_BYTES, from_text({"ab"}));
    IndexPtr out;
    // A missing order and a missing index are refused with a status like any other bad argument.
    EXPECT_EQ(sfa_sa_restore(source.get(), nullptr, nullptr, &out.p), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_order(nullptr, 0, 0, nullptr), SFA_SA_INVALID);
}

// An order counts the items of its strings as the kind it was built for
// reads them: the same bytes read as UTF-8 and as bytes are different
// strings, and an order of one must not restore the other.  "caf\u00e9 caf\u00e9"
// is 9 code points in 11 bytes.
TEST(RestoreChecks, AnOrderIsCheckedInTheKindOfItsSource) {
    // Each é is one code point but two bytes, which is where the two counts come from.
    const std::string kCafe = "caf\xC3\xA9 caf\xC3\xA9";
    const Strings code_points = {{'c', 'a', 'f', 0xE9, ' ', 'c', 'a', 'f', 0xE9}};
    // The sources are made by functions, so each case builds its own pair only when it runs.
    struct Case {
        const char *name;
        std::function<Source()> built, restored;
        int want;
    };
    // The refused cases all differ in count, 11 entries against 9 or the other way round. The
    // accepted ones have the same items in both kinds, so every position means the same thing in
    // each.
    const std::vector<Case> cases = {
        {"code points restored as their bytes",
         [&] { return Source(SFA_SA_UTF8, std::vector<std::string>{kCafe}); },
         [&] { return Source(SFA_SA_BYTES, std::vector<std::string>{kCafe}); }, SFA_SA_INVALID},
        {"bytes restored as code points",
         [&] { return Source(SFA_SA_BYTES, std::vector<std::string>{kCafe}); },
         [&] { return Source(SFA_SA_UTF8, std::vector<std::string>{kCafe}); }, SFA_SA_INVALID},
        {"bytes restored as ids of the same length",
         [&] { return Source(SFA_SA_BYTES, std::vector<std::string>{kCafe}); },
         [&] { return Source(SFA_SA_IDS, code_points); }, SFA_SA_INVALID},
        // The same items in another kind are the same strings.
        {"code points restored as ids", [&] { return Source(SFA_SA_UTF8, code_points); },
         [&] { return Source(SFA_SA_IDS, code_points); }, SFA_SA_OK},
        {"ASCII code points restored as bytes",
         [&] { return Source(SFA_SA_UTF8, std::vector<std::string>{"abcab"}); },
         [&] { return Source(SFA_SA_BYTES, std::vector<std::string>{"abcab"}); }, SFA_SA_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both sources live to the end of the loop body, because the digests below read the
        // strings again through them.
        const Source built_from = c.built(), restored_on = c.restored();
        IndexPtr built;
        ASSERT_EQ(sfa_sa_build(built_from.get(), nullptr, &built.p), SFA_SA_OK);
        const std::vector<uint64_t> order = order_of(built.p);
        for (int width : {4, 8}) {
            IndexPtr restored;
            ASSERT_EQ(restore(restored_on, order, width, &restored), c.want) << width;
            if (c.want == SFA_SA_OK) {
                // Each index is searched with its own source. The digests can be equal across
                // kinds because starts and lengths are counted in items, not in bytes.
                EXPECT_EQ(passage_digest(restored.p, restored_on),
                          passage_digest(built.p, built_from));
            } else {
                EXPECT_EQ(restored.p, nullptr);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Look-ups
// ---------------------------------------------------------------------------

std::vector<Occ> brute_occurrences(const Strings &strings, const Items &pattern) {
    // Compares the pattern at every start of every string. For "ab" in "abab" it gives (0, 0) and
    // (0, 2). The empty pattern matches at each item's start but not at a string's end, so an
    // empty string adds nothing for it.
    std::vector<Occ> out;
    for (uint64_t s = 0; s < strings.size(); ++s) {
        const Items &t = strings[s];
        for (uint64_t i = 0; i < t.size(); ++i)
            if (t.size() - i >= pattern.size() &&
                std::equal(pattern.begin(), pattern.end(), t.begin() + static_cast<long>(i)))
                out.push_back(Occ{s, i});
    }
    return out;
}

class Lookups : public ::testing::TestWithParam<Row> {};

TEST_P(Lookups, FindEveryOccurrence) {
    const Row &row = GetParam();
    // The patterns have a generator of their own, so drawing more or fewer of them does not change
    // the sources. It is captured by reference and runs on from one source to the next.
    std::mt19937 rng(7);
    each_source(row, 1, [&](const Strings &strings, const Setting &) {
        Source source(row.kind, strings);
        IndexPtr index;
        ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
        // Substrings of the strings, some run on past their string's end,
        // random items, items that occur nowhere, and the empty pattern.
        Strings patterns{{}};
        for (int k = 0; k < 40; ++k) {
            const Items &t = strings[rng() % strings.size()];
            // An empty string has no start to pick, and the remainder on the next line would
            // divide by zero.
            if (t.empty()) continue;
            const size_t from = rng() % t.size();
            // The length may be one more than what is left of the string, and the copy below cuts
            // it back to the end. In a string of 5 from offset 3, lengths 1 to 3 are drawn, and
            // both 2 and 3 give the last two items.
            const size_t length = 1 + rng() % std::min<size_t>(t.size() - from + 1, 12);
            Items p(t.begin() + static_cast<long>(from),
                    t.begin() + static_cast<long>(std::min(t.size(), from + length)));
            // Every fifth pattern gets one more random item. It may continue the match, break it,
            // or reach past the string's end, where a match must not run on into the next string.
            if (k % 5 == 0) p.push_back(row.pool[rng() % row.pool.size()]);
            patterns.push_back(p);
        }
        for (int k = 0; k < 10; ++k) {
            Items p(1 + rng() % 3);
            for (uint32_t &x : p) x = row.pool[rng() % row.pool.size()];
            patterns.push_back(p);
        }
        // This item is not in the byte or UTF-8 pools. The expected count still comes from the
        // scan, so the test holds even where a filler brings the item in.
        patterns.push_back({row.kind == SFA_SA_BYTES ? 'z' : 0x10FFFEu});
        // Patterns are passed as a source of the same kind as the text, one string for each
        // pattern, and ranges gets one entry for each.
        Source queries(row.kind, patterns);
        std::vector<SaRange> ranges(patterns.size());
        ASSERT_EQ(sfa_sa_find(index.p, source.get(), queries.get(), nullptr, ranges.data()),
                  SFA_SA_OK);
        // Split over threads in runs of a few patterns, the ranges are the
        // same.
        {
            TuningGuard tuning;
            sfa_sa_set_tuning(3, 1);
            for (int threads : {2, 5}) {
                const SaOptions options{threads, nullptr, nullptr};
                std::vector<SaRange> split(patterns.size());
                ASSERT_EQ(sfa_sa_find(index.p, source.get(), queries.get(), &options, split.data()),
                          SFA_SA_OK);
                // The ranges themselves must agree, not just their counts, so the result cannot
                // depend on how the patterns were shared out.
                for (size_t k = 0; k < patterns.size(); ++k) {
                    EXPECT_EQ(split[k].first, ranges[k].first) << threads << " threads";
                    EXPECT_EQ(split[k].count, ranges[k].count) << threads << " threads";
                }
            }
        }
        for (size_t k = 0; k < patterns.size(); ++k) {
            SCOPED_TRACE("pattern " + std::to_string(k));
            const std::vector<Occ> want = brute_occurrences(strings, patterns[k]);
            // Fatal, because got below has room for want.size() positions while the call writes
            // ranges[k].count of them. A larger count would write past its end.
            ASSERT_EQ(ranges[k].count, want.size());
            std::vector<SaPosition> got(want.size());
            ASSERT_EQ(sfa_sa_positions(index.p, ranges[k].first, ranges[k].count, got.data()),
                      SFA_SA_OK);
            // The positions must come in the scan's order, by string and then by start, which is
            // not the array's order. In "abab" the array holds the two matches of "ab" as 2 and 0,
            // and the look-up must give 0 and 2.
            for (size_t j = 0; j < want.size(); ++j) {
                EXPECT_EQ(got[j].string, want[j].string);
                EXPECT_EQ(got[j].start, want[j].start);
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Rows, Lookups, ::testing::ValuesIn(rows()), ByName());

TEST(LookupArguments, MismatchesAreInvalid) {
    Source source(SFA_SA_BYTES, from_text({"abc", "bcd"}));
    IndexPtr index;
    ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
    Source ids(SFA_SA_IDS, Strings{{1, 2}});
    Source other(SFA_SA_BYTES, from_text({"abc"}));
    Source ok(SFA_SA_BYTES, from_text({"bc"}));
    // The sevens are a marker that no refused call may overwrite, as checked after the three calls
    // below.
    SaRange range{7, 7};
    EXPECT_EQ(sfa_sa_find(index.p, source.get(), ids.get(), nullptr, &range), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_find(index.p, other.get(), ok.get(), nullptr, &range), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_find(nullptr, source.get(), ok.get(), nullptr, &range), SFA_SA_INVALID);
    EXPECT_EQ(range.first, 7u);
    ASSERT_EQ(sfa_sa_find(index.p, source.get(), ok.get(), nullptr, &range), SFA_SA_OK);
    // "bc" occurs at offset 1 of "abc" and at offset 0 of "bcd".
    EXPECT_EQ(range.count, 2u);
    SaPosition at[2];
    // The two strings hold six items, so seven entries cannot fit in the array from any start. The
    // call must refuse before writing, as there is room for only two positions.
    EXPECT_EQ(sfa_sa_positions(index.p, range.first, 7, at), SFA_SA_INVALID);

    Source text(SFA_SA_UTF8, std::vector<std::string>{"h\xC3\xA9llo"});
    IndexPtr utf8;
    ASSERT_EQ(sfa_sa_build(text.get(), nullptr, &utf8.p), SFA_SA_OK);
    // A lead byte with its continuation byte missing. The text and the index are well formed here,
    // so the refusal has to come from reading the pattern.
    Source malformed(SFA_SA_UTF8, std::vector<std::string>{"\xC3"});
    EXPECT_EQ(sfa_sa_find(utf8.p, text.get(), malformed.get(), nullptr, &range), SFA_SA_INVALID);
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

TEST(LookupFailures, EveryAllocationFailureIsNomemWithoutLeaks) {
    TuningGuard guard;
    const Strings utf8{{'a', 0xE9, 'a', 0xE9, 0x1F600}, {}, {0xE9, 'a', 0xE9}};
    for (const Setting &setting : {kSettings[0], kSettings[1]}) {
        SCOPED_TRACE(setting.name);
        apply(setting);
        Source source(SFA_SA_UTF8, utf8);
        IndexPtr built;
        ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &built.p), SFA_SA_OK);
        // The order and the expected digest are taken before any failure is armed, so the counted
        // allocations are those of the restore.
        const std::vector<uint64_t> order = order_of(built.p);
        const std::vector<uint64_t> want = passage_digest(built.p, source);
        uint64_t n = 1;
        // Each round fails a later allocation, and the loop ends at the first n that the restore
        // does not reach.
        for (;; ++n) {
            IndexPtr restored;
            sfa_mem_fail_after(n);
            const int status = restore(source, order, 4, &restored);
            const bool fired = sfa_mem_failure_fired() != 0;
            // The digest in the success branch runs searches of its own, which must not meet a
            // failure that is still armed.
            sfa_mem_fail_after(0);
            if (!fired) {
                ASSERT_EQ(status, SFA_SA_OK);
                EXPECT_EQ(passage_digest(restored.p, source), want);
                break;
            }
            ASSERT_EQ(status, SFA_SA_NOMEM) << "failing allocation " << n;
            EXPECT_EQ(restored.p, nullptr);
        }
        // Shows that the loop really did see at least four failed allocations and did not finish
        // at once.
        EXPECT_GT(n, 4u);
        Source patterns(SFA_SA_UTF8, Strings{{'a', 0xE9}});
        SaRange range{7, 7};
        // A look-up of one UTF-8 pattern must allocate at least once, and failing the first
        // allocation has to leave the caller's range as it was.
        sfa_mem_fail_after(1);
        EXPECT_EQ(sfa_sa_find(built.p, source.get(), patterns.get(), nullptr, &range), SFA_SA_NOMEM);
        sfa_mem_fail_after(0);
        EXPECT_EQ(range.first, 7u);
    }
}

TEST(LookupFailures, RestoreStopsAtEveryPoll) {
    TuningGuard guard;
    Source source(SFA_SA_BYTES, from_text({"abracadabra", "", "cadabra", "abra"}));
    IndexPtr built;
    ASSERT_EQ(sfa_sa_build(source.get(), nullptr, &built.p), SFA_SA_OK);
    const std::vector<uint64_t> order = order_of(built.p);
    // Changed only after the build, so it affects the restores below and not the order they start
    // from.
    sfa_sa_set_tuning(3, 0);
    uint64_t stop_at = 1;
    // Stops at the first poll, then the second and so on, until a restore finishes without
    // reaching stop_at. That last run must still give the full order, which shows that the earlier
    // stops left nothing behind.
    for (;; ++stop_at) {
        PollLog log;
        log.stop_at = stop_at;
        // A single thread keeps all the work on the calling thread.
        SaOptions options{1, poll_log, &log};
        IndexPtr restored;
        const int status = restore(source, order, 4, &restored, &options);
        EXPECT_TRUE(log.ordered) << "poll " << stop_at;
        if (status != SFA_SA_INTERRUPTED) {
            ASSERT_EQ(status, SFA_SA_OK);
            EXPECT_EQ(order_of(restored.p), order);
            break;
        }
        EXPECT_EQ(restored.p, nullptr);
    }
    // At least six different polls must have stopped the restore, so the loop cannot pass by
    // polling only once or twice.
    EXPECT_GT(stop_at, 6u);
}

}  // namespace
