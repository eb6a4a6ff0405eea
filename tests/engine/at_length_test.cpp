// Substrings at one length: random sets against a brute force over the
// texts in every mode, worked examples, trees that lost strings, exhausted
// memory at every allocation, and deep trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "analysis.h"
#include "fixtures.h"
#include "reference_walks.h"
#include "tree_internal.h"

using namespace sfa_test;

namespace {

using Place = std::pair<int32_t, int32_t>;                  // string index, start
using Found = std::map<std::string, std::vector<Place>>;  // answer text -> occurrences

struct AtLengthResult {
    int32_t ok = 0;
    uint32_t length = 0;
    Found found;
    size_t answers = 0;  // members of the answer set
    size_t records = 0;
};

// Runs the search and reads everything back, checking the shape of the
// output on the way: every answer T items long and distinct, records in
// range and sorted, and a null set or block exactly when there is nothing.
AtLengthResult at_length(SuffixTree *tree, int mode, uint32_t k, uint32_t max_len) {
    AtLengthResult out;
    uint32_t length = 77;
    StringSet *set = nullptr;
    SubstringOccurrence *occ = nullptr;
    size_t count = 99;
    out.ok = sfa_substrings_at_length(tree, mode, k, max_len, &length, &set, &occ, &count);
    out.length = length;
    std::vector<std::string> texts = take_answer(set).texts;
    out.answers = texts.size();
    out.records = count;
    EXPECT_EQ(set == nullptr, texts.empty());
    EXPECT_EQ(occ == nullptr, count == 0);
    if (texts.empty()) {
        EXPECT_EQ(length, 0u);
    }
    for (const std::string &t : texts) {
        EXPECT_EQ(t.size(), length);
        EXPECT_TRUE(out.found.emplace(t, std::vector<Place>()).second) << "answer twice: " << t;
    }
    for (size_t i = 0; i < count; ++i) {
        const SubstringOccurrence &o = occ[i];
        if (o.answer < 0 || static_cast<size_t>(o.answer) >= texts.size()) {
            ADD_FAILURE() << "answer " << o.answer << " out of range";
            break;
        }
        if (i > 0) {
            const SubstringOccurrence &p = occ[i - 1];
            EXPECT_TRUE(std::make_tuple(p.answer, p.string_index, p.start) <
                        std::make_tuple(o.answer, o.string_index, o.start))
                << "records out of order at " << i;
        }
        out.found[texts[o.answer]].emplace_back(o.string_index, o.start);
    }
    sfa_mem_free(occ);
    return out;
}

// The search straight from the texts: every substring with where it occurs,
// then the qualifying ones of the greatest length, cut to max_len.
class BruteAtLength {
  public:
    explicit BruteAtLength(const std::vector<std::pair<int32_t, std::string>> &indexed)
        : string_count_(indexed.size()) {
        for (const auto &[index, text] : indexed)
            for (size_t a = 0; a < text.size(); ++a)
                for (size_t n = 1; a + n <= text.size(); ++n)
                    places_[text.substr(a, n)].emplace_back(index, static_cast<int32_t>(a));
        for (auto &entry : places_) std::sort(entry.second.begin(), entry.second.end());
    }

    // Answers and their length T (0 when none).
    std::pair<Found, uint32_t> search(int mode, uint32_t k, uint32_t max_len) const {
        size_t longest = 0;
        for (const auto &entry : places_)
            if (qualifies(entry.second, mode, k)) longest = std::max(longest, entry.first.size());
        size_t target = max_len == 0 ? longest : std::min<size_t>(longest, max_len);
        Found out;
        if (target == 0) return {out, 0};
        for (const auto &entry : places_)
            if (entry.first.size() == target && qualifies(entry.second, mode, k)) out.insert(entry);
        return {out, static_cast<uint32_t>(target)};
    }

  private:
    bool qualifies(const std::vector<Place> &places, int mode, uint32_t k) const {
        if (mode == SFA_SEARCH_REPEATED) return places.size() >= 2;
        std::set<int32_t> holders;
        for (const Place &p : places) holders.insert(p.first);
        size_t need = mode == SFA_SEARCH_COMMON ? string_count_ : k;
        return need > 0 && holders.size() >= need;
    }

    size_t string_count_;
    std::map<std::string, std::vector<Place>> places_;
};

std::vector<std::pair<int32_t, std::string>> indexed(const std::vector<std::string> &texts) {
    std::vector<std::pair<int32_t, std::string>> out;
    for (size_t i = 0; i < texts.size(); ++i) out.emplace_back(static_cast<int32_t>(i), texts[i]);
    return out;
}

// Compares every query of a set with the brute force: each mode, every k
// from 1 to one past the number of strings, and max_len 0 to 12.
void expect_matches_brute_force(SuffixTree *tree,
                                const std::vector<std::pair<int32_t, std::string>> &texts) {
    BruteAtLength brute(texts);
    uint32_t count = static_cast<uint32_t>(texts.size());
    for (int mode : {SFA_SEARCH_REPEATED, SFA_SEARCH_COMMON, SFA_SEARCH_SHARED}) {
        uint32_t k_last = mode == SFA_SEARCH_SHARED ? count + 1 : 1;
        for (uint32_t k = 1; k <= k_last; ++k) {
            for (uint32_t max_len = 0; max_len <= 12; ++max_len) {
                SCOPED_TRACE("mode " + std::to_string(mode) + " k " + std::to_string(k) +
                             " max_len " + std::to_string(max_len));
                auto [want, want_length] = brute.search(mode, k, max_len);
                AtLengthResult got = at_length(tree, mode, k, max_len);
                ASSERT_EQ(got.ok, 1);
                EXPECT_EQ(got.length, want_length);
                ASSERT_EQ(got.found, want);
            }
        }
    }
}

std::string random_text(std::mt19937 &rng, size_t longest, size_t letters) {
    std::string s(rng() % (longest + 1), 'a');
    for (char &c : s) c = static_cast<char>('a' + rng() % letters);
    return s;
}

TEST(SubstringsAtLength, RandomSetsMatchBruteForceInEveryMode) {
    std::mt19937 rng(2027);
    for (int round = 0; round < 220; ++round) {
        size_t count = 1 + rng() % 8;
        size_t letters = 1 + rng() % 4;
        std::vector<std::string> texts;
        for (size_t i = 0; i < count; ++i) {
            // Copies of earlier strings now and then: equal stored strings
            // are different strings holding the same text.
            if (i > 0 && rng() % 5 == 0)
                texts.push_back(texts[rng() % i]);
            else
                texts.push_back(random_text(rng, round < 150 ? 12 : 30, letters));
        }
        SCOPED_TRACE("round " + std::to_string(round));
        TextTree t(texts);
        ASSERT_NO_FATAL_FAILURE(expect_matches_brute_force(t.get(), indexed(texts)));
    }
}

TEST(SubstringsAtLength, StringsPast32AreToldApartExactly) {
    // Masks alias string 0 and string 32; the counts must not.
    std::mt19937 rng(5);
    for (int round = 0; round < 6; ++round) {
        std::vector<std::string> texts;
        for (int i = 0; i < 40; ++i) texts.push_back(random_text(rng, 8, 2 + round % 2));
        TextTree t(texts);
        BruteAtLength brute(indexed(texts));
        for (uint32_t k : {1u, 20u, 33u, 39u, 40u, 41u}) {
            auto [want, want_length] = brute.search(SFA_SEARCH_SHARED, k, 0);
            AtLengthResult got = at_length(t.get(), SFA_SEARCH_SHARED, k, 0);
            EXPECT_EQ(got.length, want_length) << "k " << k;
            EXPECT_EQ(got.found, want) << "k " << k;
        }
        auto [want, want_length] = brute.search(SFA_SEARCH_COMMON, 0, 0);
        EXPECT_EQ(at_length(t.get(), SFA_SEARCH_COMMON, 0, 0).found, want);
    }
}

TEST(SubstringsAtLength, TreesThatLostStringsReportTheirIndexes) {
    std::vector<std::string> texts = {"abcab", "xabcq", "cabcab", "qqab", "abc"};
    for (size_t gone = 0; gone < texts.size(); ++gone) {
        TextTree t(texts);
        sfa_tree_remove_string(t.get(), t.strings[gone].get());
        std::vector<std::pair<int32_t, std::string>> left = indexed(texts);
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(gone));
        SCOPED_TRACE("removed " + std::to_string(gone));
        ASSERT_NO_FATAL_FAILURE(expect_matches_brute_force(t.get(), left));
    }
}

TEST(SubstringsAtLength, WorkedExamples) {
    struct Case {
        std::vector<std::string> texts;
        int mode;
        uint32_t k;
        uint32_t max_len;
        uint32_t length;
        Found want;
    } cases[] = {
        // The longest-substring search gives "ab" "bc" "c" and "abc" "bc"
        // here: answers must all be T long and T must be the same for all.
        {{"abc"}, SFA_SEARCH_COMMON, 0, 2, 2, {{"ab", {{0, 0}}}, {"bc", {{0, 1}}}}},
        {{"abc"}, SFA_SEARCH_COMMON, 0, 3, 3, {{"abc", {{0, 0}}}}},
        {{"abc"}, SFA_SEARCH_COMMON, 0, 0, 3, {{"abc", {{0, 0}}}}},
        // Equal strings end in different markers but share one text.
        {{"a", "a"}, SFA_SEARCH_SHARED, 1, 0, 1, {{"a", {{0, 0}, {1, 0}}}}},
        {{"a", "a"}, SFA_SEARCH_COMMON, 0, 0, 1, {{"a", {{0, 0}, {1, 0}}}}},
        {{"a", "a"}, SFA_SEARCH_REPEATED, 0, 0, 1, {{"a", {{0, 0}, {1, 0}}}}},
        {{"abcab"}, SFA_SEARCH_REPEATED, 0, 0, 2, {{"ab", {{0, 0}, {0, 3}}}}},
        // Overlapping occurrences count.
        {{"aaaa"}, SFA_SEARCH_REPEATED, 0, 0, 3, {{"aaa", {{0, 0}, {0, 1}}}}},
        {{"aaaa"}, SFA_SEARCH_REPEATED, 0, 2, 2, {{"aa", {{0, 0}, {0, 1}, {0, 2}}}}},
        // A suffix ending inside the locus's edge is not an occurrence of a
        // text longer than itself: "ab" at 3 is a whole suffix, "abc" is not.
        {{"abcab", "xabcx"}, SFA_SEARCH_COMMON, 0, 2, 2,
         {{"ab", {{0, 0}, {0, 3}, {1, 1}}}, {"bc", {{0, 1}, {1, 2}}}}},
        {{"xabcy", "zabcw", "qbcr", "bcab"}, SFA_SEARCH_SHARED, 3, 0, 2,
         {{"ab", {{0, 1}, {1, 1}, {3, 2}}}, {"bc", {{0, 2}, {1, 2}, {2, 1}, {3, 0}}}}},
        // Nothing qualifies: no repeat, no common item, k of 0 or too large,
        // an empty stored string in common mode, no strings at all.
        {{"abc"}, SFA_SEARCH_REPEATED, 0, 0, 0, {}},
        {{"ab", "cd"}, SFA_SEARCH_COMMON, 0, 0, 0, {}},
        {{"ab", "ab"}, SFA_SEARCH_SHARED, 0, 0, 0, {}},
        {{"ab", "ab"}, SFA_SEARCH_SHARED, 3, 0, 0, {}},
        {{"ab", "", "ab"}, SFA_SEARCH_COMMON, 0, 0, 0, {}},
        {{}, SFA_SEARCH_COMMON, 0, 0, 0, {}},
        {{}, SFA_SEARCH_REPEATED, 0, 0, 0, {}},
    };
    for (const Case &c : cases) {
        TextTree t(c.texts);
        AtLengthResult got = at_length(t.get(), c.mode, c.k, c.max_len);
        SCOPED_TRACE("set of " + std::to_string(c.texts.size()) + (c.texts.empty() ? "" : ": " + c.texts[0]) +
                     ", mode " + std::to_string(c.mode) + ", k " + std::to_string(c.k) +
                     ", max_len " + std::to_string(c.max_len));
        EXPECT_EQ(got.ok, 1);
        EXPECT_EQ(got.length, c.length);
        EXPECT_EQ(got.found, c.want);
    }
}

TEST(SubstringsAtLength, RefusedArgumentsLeaveNothing) {
    TextTree t({"abcab"});
    uint32_t length = 5;
    StringSet *set = nullptr;
    SubstringOccurrence *occ = nullptr;
    size_t count = 5;
    EXPECT_EQ(sfa_substrings_at_length(nullptr, 0, 0, 0, &length, &set, &occ, &count), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(count, 0u);
    length = 5;
    EXPECT_EQ(sfa_substrings_at_length(t.get(), 3, 0, 0, &length, &set, &occ, &count), 0);
    EXPECT_EQ(sfa_substrings_at_length(t.get(), -1, 0, 0, &length, &set, &occ, &count), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(sfa_substrings_at_length(t.get(), 0, 0, 0, nullptr, &set, &occ, &count), 0);
    EXPECT_EQ(sfa_substrings_at_length(t.get(), 0, 0, 0, &length, nullptr, &occ, &count), 0);
    EXPECT_EQ(sfa_substrings_at_length(t.get(), 0, 0, 0, &length, &set, nullptr, &count), 0);
    EXPECT_EQ(sfa_substrings_at_length(t.get(), 0, 0, 0, &length, &set, &occ, nullptr), 0);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(occ, nullptr);
}

TEST(SubstringsAtLength, ExhaustedMemoryReturnsZeroAndLeavesNothing) {
    FailureGuard guard;
    TextTree t({"abcabx", "zabcab", "cabq", "qabc", "abcab"});
    for (int mode : {SFA_SEARCH_REPEATED, SFA_SEARCH_COMMON, SFA_SEARCH_SHARED}) {
        AtLengthResult want = at_length(t.get(), mode, 3, 0);
        ASSERT_EQ(want.ok, 1);
        ASSERT_FALSE(want.found.empty()) << "mode " << mode;
        for (uint64_t n = 1;; ++n) {
            uint32_t length = 9;
            StringSet *set = nullptr;
            SubstringOccurrence *occ = nullptr;
            size_t count = 9;
            sfa_mem_fail_after(n);
            int32_t ok = sfa_substrings_at_length(t.get(), mode, 3, 0, &length, &set, &occ, &count);
            bool fired = sfa_mem_failure_fired();
            sfa_mem_fail_after(0);
            if (!fired) {
                EXPECT_EQ(ok, 1);
                sfa_stringset_free(set);
                sfa_mem_free(occ);
                EXPECT_EQ(at_length(t.get(), mode, 3, 0).found, want.found);
                break;
            }
            // Whatever was made before the failure is gone (the leak checker
            // sees the rest), and the outputs say nothing.
            EXPECT_EQ(ok, 0) << "mode " << mode << " allocation " << n;
            EXPECT_EQ(set, nullptr);
            EXPECT_EQ(occ, nullptr);
            EXPECT_EQ(length, 0u);
            EXPECT_EQ(count, 0u);
        }
    }
}

TEST(SubstringsAtLength, DeepTreesNeitherRecurseNorMultiplyAnswers) {
    // a^n: a chain of n - 1 inner nodes.  Every one of depth 10 or more
    // holds a repeat cut to "a"*10, but the text is one answer occurring at
    // every start with 10 items after it.
    const size_t n = 100000;
    TextTree t({std::string(n, 'a')});
    AtLengthResult got = at_length(t.get(), SFA_SEARCH_REPEATED, 0, 10);
    ASSERT_EQ(got.ok, 1);
    EXPECT_EQ(got.length, 10u);
    ASSERT_EQ(got.answers, 1u);
    const std::vector<Place> &places = got.found[std::string(10, 'a')];
    ASSERT_EQ(places.size(), n - 9);
    for (size_t i = 0; i < places.size(); ++i) EXPECT_EQ(places[i], Place(0, static_cast<int32_t>(i)));

    // Uncut: the longest repeat a^(n-1), at 0 and 1.
    got = at_length(t.get(), SFA_SEARCH_REPEATED, 0, 0);
    EXPECT_EQ(got.length, n - 1);
    EXPECT_EQ(got.found, (Found{{std::string(n - 1, 'a'), {{0, 0}, {0, 1}}}}));

    // Two deep strings: their common text is the shorter one, once.
    TextTree two({std::string(3000, 'a'), std::string(2999, 'a')});
    got = at_length(two.get(), SFA_SEARCH_COMMON, 0, 0);
    EXPECT_EQ(got.length, 2999u);
    EXPECT_EQ(got.found, (Found{{std::string(2999, 'a'), {{0, 0}, {0, 1}, {1, 0}}}}));
}

}  // namespace
