// Substrings shared by at least k strings and the occurrences of answers:
// random sets (past 32 strings too) against a brute force, k = all strings
// against the common search, located answers against the plain searches,
// a suffix-array reference on 200 documents, and exhausted memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "analysis.h"
#include "analysis_internal.h"
#include "fixtures.h"
#include "reference_walks.h"

using namespace sfa_test;

namespace {

using Occurrence = std::tuple<std::string, int32_t, int32_t>;  // text, string index, start

// Distinct longest substrings occurring in at least k of the strings, sorted.
std::vector<std::string> brute_shared(const std::vector<std::string> &strings, size_t k) {
    // A set of indexes, so a substring that repeats inside one string still counts that string
    // once: "a" in {"aa", "b"} has one holder, not two.
    std::map<std::string, std::set<size_t>> holders;
    for (size_t i = 0; i < strings.size(); ++i)
        for (size_t a = 0; a < strings[i].size(); ++a)
            for (size_t n = 1; a + n <= strings[i].size(); ++n) holders[strings[i].substr(a, n)].insert(i);
    // Keys have at least one character, so best stays 0 exactly when no substring reaches k
    // holders, for instance when k exceeds the number of strings.
    size_t best = 0;
    for (const auto &h : holders)
        if (h.second.size() >= k) best = std::max(best, h.first.size());
    std::vector<std::string> out;
    if (best == 0) return out;
    for (const auto &h : holders)
        if (h.second.size() >= k && h.first.size() == best) out.push_back(h.first);
    return out;
}

// Tries every start of every string, so overlapping occurrences count: "aa" in "aaa" is found at 0
// and 1. The texts go through a set first, because a search may return the same text several times
// and each occurrence must be listed once. The bound is written a + t.size() <= size rather than
// as a subtraction, which would wrap for a text longer than the string.
std::vector<Occurrence> brute_occurrences(const std::vector<std::string> &strings,
                                          const std::vector<std::string> &texts) {
    std::vector<Occurrence> out;
    for (const std::string &t : std::set<std::string>(texts.begin(), texts.end()))
        for (size_t i = 0; !t.empty() && i < strings.size(); ++i)
            for (size_t a = 0; a + t.size() <= strings[i].size(); ++a)
                if (strings[i].compare(a, t.size(), t) == 0)
                    out.emplace_back(t, static_cast<int32_t>(i), static_cast<int32_t>(a));
    std::sort(out.begin(), out.end());
    return out;
}

// Sorting comes first because std::unique drops only adjacent duplicates. The list is taken by
// value, so the caller's answer keeps its order and its copies.
std::vector<std::string> distinct_sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// What one located search gave. raw keeps the library's array as it came, for tests that count its
// entries; occurrences is the normalized form that can be compared with brute_occurrences.
struct LocatedAnswer {
    int32_t ok = 0;
    Answer answer;
    std::vector<Occurrence> occurrences;  // deduplicated, sorted
    std::vector<SubstringOccurrence> raw;
};

// Runs one located search and turns the answer index of each occurrence into its text, so that
// results compare equal whatever order the answers come in. Callers pass k 0 for the repeated and
// common modes.
LocatedAnswer locate(SuffixTree *tree, int mode, uint32_t k, uint32_t min_len = 0, int max_len = 0) {
    LocatedAnswer out;
    StringSet *set = nullptr;
    SubstringOccurrence *occ = nullptr;
    size_t count = 0;
    out.ok = sfa_longest_substrings_located(tree, min_len, max_len, mode, k, &set, &occ, &count);
    // The texts must be taken before the loop below, which looks them up by answer index.
    out.answer = take_answer(set);
    // When nothing was found occ is null and count 0, which is an empty range for assign.
    out.raw.assign(occ, occ + count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_GE(occ[i].answer, 0);
        EXPECT_LT(static_cast<size_t>(occ[i].answer), out.answer.texts.size());
        // An EXPECT records a failure but does not leave the function, so this check is what keeps
        // a bad index from reading outside texts.
        if (occ[i].answer < 0 || static_cast<size_t>(occ[i].answer) >= out.answer.texts.size()) break;
        out.occurrences.emplace_back(out.answer.texts[occ[i].answer], occ[i].string_index, occ[i].start);
    }
    sfa_mem_free(occ);
    // Equal texts under different answer indexes would give equal triples. Sorting and removing
    // duplicates makes the list independent of how the library assigns them; tests that care about
    // that look at raw.
    std::sort(out.occurrences.begin(), out.occurrences.end());
    out.occurrences.erase(std::unique(out.occurrences.begin(), out.occurrences.end()),
                          out.occurrences.end());
    return out;
}

// Lengths run from 1 to longest, so no string is empty. Both longest and the alphabet's size are
// divisors and must not be 0. The order of draws is part of the test data: with a fixed seed, an
// extra rng() call changes every later string.
std::vector<std::string> random_strings(std::mt19937 &rng, size_t count, size_t longest,
                                        const std::string &alphabet) {
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) {
        size_t n = 1 + rng() % longest;
        std::string s;
        for (size_t j = 0; j < n; ++j) s += alphabet[rng() % alphabet.size()];
        out.push_back(s);
    }
    return out;
}

// The first 80 rounds use at most 8 short strings, the rest up to 45 longer ones. One tree serves
// all values of k in a round, so a search that altered the tree would spoil the ones after it.
TEST(SharedSearch, RandomSetsMatchBruteForceForEveryK) {
    std::mt19937 rng(41);
    const std::vector<std::string> alphabets = {"ab", "abc", "abcd"};
    for (int round = 0; round < 120; ++round) {
        size_t count = 1 + rng() % (round < 80 ? 8 : 45);  // past 32 strings too
        std::vector<std::string> strings =
            random_strings(rng, count, round < 80 ? 9 : 14, alphabets[round % 3]);
        TextTree t(strings);
        // Up to 10 strings each k is tried; above that k moves in steps. With 45 strings the step
        // is 1 + 45 / 6 = 8, giving k = 1, 9, 17, 25, 33 and 41.
        for (size_t k = 1; k <= count; k += (count > 10 ? 1 + count / 6 : 1)) {
            std::vector<std::string> want = brute_shared(strings, k);
            Answer got = take_answer(sfa_longest_shared_substring(t.get(), 0, 0, static_cast<uint32_t>(k)));
            SCOPED_TRACE("round " + std::to_string(round) + " k " + std::to_string(k));
            if (want.empty()) {
                // Only the root holds k strings: the empty set of the common
                // search's corner case.
                EXPECT_TRUE(got.texts.empty());
                // Only the texts were looked at, so a null result and an empty set both pass here.
                // The remaining checks need a real answer.
                continue;
            }
            ASSERT_FALSE(got.is_null);
            // The search may return a text more than once and in another order than the brute
            // force, hence the normalization.
            EXPECT_EQ(distinct_sorted(got.texts), want);
            LocatedAnswer located = locate(t.get(), SFA_SEARCH_SHARED, static_cast<uint32_t>(k));
            EXPECT_EQ(located.ok, 1);
            EXPECT_EQ(located.answer, got);
            EXPECT_EQ(located.occurrences, brute_occurrences(strings, want));
        }
    }
}

// With k equal to the number of strings, "at least k" means "in all of them", so both searches
// must agree under any length bounds. They are compared with each other, which lets the bounds be
// odd, such as min_len 3 with max_len 1, without working out the expected answer.
TEST(SharedSearch, AllStringsGiveTheCommonSearchWithItsBounds) {
    std::mt19937 rng(7);
    for (int round = 0; round < 150; ++round) {
        size_t count = 1 + rng() % (round < 100 ? 5 : 40);
        std::vector<std::string> strings = random_strings(rng, count, 10, round % 2 ? "ab" : "abc");
        TextTree t(strings);
        uint32_t min_len = rng() % 4;
        // The cast comes before the subtraction: in unsigned arithmetic 0 - 1 would wrap instead
        // of giving -1.
        int max_len = static_cast<int>(rng() % 5) - 1;  // -1 .. 3, 0 = no bound
        SCOPED_TRACE("round " + std::to_string(round));
        Answer common = take_answer(sfa_longest_common_substring(t.get(), min_len, max_len));
        Answer shared = take_answer(
            sfa_longest_shared_substring(t.get(), min_len, max_len, static_cast<uint32_t>(count)));
        EXPECT_EQ(shared, common);
        for (int mode : {SFA_SEARCH_REPEATED, SFA_SEARCH_COMMON}) {
            Answer plain = take_answer(sfa_longest_substrings(t.get(), min_len, max_len, mode));
            LocatedAnswer located = locate(t.get(), mode, 0, min_len, max_len);
            EXPECT_EQ(located.ok, 1);
            EXPECT_EQ(located.answer, plain) << "mode " << mode;
            if (!plain.is_null) {
                // The expected occurrences are those of the returned texts. Under a max_len these
                // may be cut texts, which can occur in more places than the longer substrings they
                // were cut from.
                EXPECT_EQ(located.occurrences, brute_occurrences(strings, plain.texts)) << "mode " << mode;
            }
        }
    }
}

// For k 1 the two strings of length 5 win. "abc" is in strings 0 and 1, "ab" in 0, 1 and 3, and
// "bc" in all four, so the best length falls from 3 to 2 as k goes from 2 to 3, and at k 4 "ab"
// drops out.
TEST(SharedSearch, WorkedExamplesAndDegenerateArguments) {
    TextTree t({"xabcy", "zabcw", "qbcr", "bcab"});
    struct Case {
        uint32_t k;
        std::vector<std::string> want;
    } cases[] = {{1, {"xabcy", "zabcw"}}, {2, {"abc"}}, {3, {"ab", "bc"}}, {4, {"bc"}}};
    for (const Case &c : cases)
        EXPECT_EQ(distinct_sorted(take_answer(sfa_longest_shared_substring(t.get(), 0, 0, c.k)).texts),
                  c.want)
            << "k " << c.k;
    // More strings than the tree holds, k of 0, a null tree: nothing.
    EXPECT_TRUE(take_answer(sfa_longest_shared_substring(t.get(), 0, 0, 5)).is_null);
    EXPECT_TRUE(take_answer(sfa_longest_shared_substring(t.get(), 0, 0, 0)).is_null);
    // Compared as a pointer: without a tree there is not even an empty set.
    EXPECT_EQ(sfa_longest_shared_substring(nullptr, 0, 0, 1), nullptr);
    // min_len filters by depth, as in the common search.
    EXPECT_TRUE(take_answer(sfa_longest_shared_substring(t.get(), 4, 0, 2)).is_null);

    // "abc" starts at 1 in "xabcy" and in "zabcw", so the occurrence list has one entry for each
    // of the two holders.
    LocatedAnswer located = locate(t.get(), SFA_SEARCH_SHARED, 2);
    std::vector<Occurrence> want = {{"abc", 0, 1}, {"abc", 1, 1}};
    EXPECT_EQ(located.occurrences, want);

    StringSet *set = nullptr;
    SubstringOccurrence *occ = nullptr;
    size_t count = 0;
    // A null tree, an unknown mode and a missing place for the set are refused with 0.
    EXPECT_EQ(sfa_longest_substrings_located(nullptr, 0, 0, 1, 0, &set, &occ, &count), 0);
    EXPECT_EQ(sfa_longest_substrings_located(t.get(), 0, 0, 7, 0, &set, &occ, &count), 0);
    EXPECT_EQ(sfa_longest_substrings_located(t.get(), 0, 0, 1, 0, nullptr, &occ, &count), 0);
    // min_len 9 is more than the longest string has, so nothing qualifies. That is a success: 1 is
    // returned, with null pointers and a count of 0.
    EXPECT_EQ(sfa_longest_substrings_located(t.get(), 9, 0, SFA_SEARCH_SHARED, 2, &set, &occ, &count), 1);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(occ, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(SharedSearch, CutAnswersOccurWhereTheCutTextDoes) {
    // "ab" is the cut of "abc" (in both strings) but occurs three times;
    // "bc", of depth 2 and met after "abc", counts as well.
    TextTree t({"abcab", "xabcx"});
    // max_len 2 cuts "abc" to "ab". The places of "abc" are 0 in the first string and 1 in the
    // second; listing just those would miss the "ab" at 3 in "abcab".
    LocatedAnswer located = locate(t.get(), SFA_SEARCH_COMMON, 0, 0, 2);
    ASSERT_EQ(located.ok, 1);
    EXPECT_EQ(distinct_sorted(located.answer.texts), (std::vector<std::string>{"ab", "bc"}));
    std::vector<Occurrence> want = {{"ab", 0, 0}, {"ab", 0, 3}, {"ab", 1, 1}, {"bc", 0, 1}, {"bc", 1, 2}};
    EXPECT_EQ(located.occurrences, want);
}

// Reference for many documents: suffix array of the documents joined with
// unique separators, LCP, and a sliding window over suffixes holding at least
// k documents (k >= 2).  Returns the length of the longest such substring and the set
// of those substrings.
std::pair<size_t, std::vector<std::string>> suffix_array_shared(const std::vector<std::string> &docs,
                                                                size_t k) {
    // Characters are 0 to 255 and separators negative, so the two never compare equal. Document 0
    // ends in -1, document 1 in -2, and so on, which gives each separator a value of its own.
    std::vector<int> text;   // characters as >= 0, separators as -1 - doc
    std::vector<int> owner;  // document of each position
    for (size_t d = 0; d < docs.size(); ++d) {
        for (unsigned char c : docs[d]) {
            text.push_back(c);
            owner.push_back(static_cast<int>(d));
        }
        text.push_back(-1 - static_cast<int>(d));
        owner.push_back(static_cast<int>(d));
    }
    size_t n = text.size();
    std::vector<int> sa(n);
    for (size_t i = 0; i < n; ++i) sa[i] = static_cast<int>(i);
    // Plain comparison of suffixes that stops at a separator. Two different suffixes cannot reach
    // the same separator together, so they always differ by then. Equal separators remain for an
    // element compared with itself, where a < b is false, as std::sort demands.
    std::sort(sa.begin(), sa.end(), [&](int a, int b) {
        size_t i = a, j = b;
        while (i < n && j < n && text[i] == text[j] && text[i] >= 0) ++i, ++j;
        if (i == n || j == n) return i == n && j != n;
        if (text[i] == text[j]) return a < b;  // equal separators cannot happen
        return text[i] < text[j];
    });
    // Separators do not count towards the length, so a common prefix never runs past the end of a
    // document.
    auto lcp_of = [&](size_t a, size_t b) {
        size_t l = 0;
        while (a + l < n && b + l < n && text[a + l] == text[b + l] && text[a + l] >= 0) ++l;
        return l;
    };
    std::vector<size_t> lcp(n, 0);  // lcp[i] = lcp(sa[i-1], sa[i])
    for (size_t i = 1; i < n; ++i) lcp[i] = lcp_of(sa[i - 1], sa[i]);
    // Every minimal window [lo, hi] of suffixes spanning >= k (>= 2)
    // documents: the smallest lcp in (lo, hi] is the length of a prefix that
    // all of them share.  The window's minimum comes from a monotone deque.
    size_t best = 0;
    // The same substring can come out of several windows; the set keeps it once and in sorted
    // order, ready to compare with distinct_sorted.
    std::set<std::string> found;
    std::vector<int> seen(docs.size(), 0);
    std::deque<size_t> minima;  // positions in (lo, hi], increasing lcp
    size_t distinct = 0, lo = 0;
    // For "ab" and "b" with k 2 the suffixes sort as positions 4, 2, 0, 3, 1. At hi 4 the window
    // shrinks to [3, 4], the suffixes "b" of both documents, whose lcp of 1 gives the answer "b".
    for (size_t hi = 0; hi < n; ++hi) {
        if (hi > 0) {
            while (!minima.empty() && lcp[minima.back()] >= lcp[hi]) minima.pop_back();
            minima.push_back(hi);
        }
        if (seen[owner[sa[hi]]]++ == 0) ++distinct;
        // Drops suffixes on the left while their document is still present further right or the
        // window spans more than k documents. A shorter window can only raise the smallest lcp, so
        // nothing longer is missed.
        while (lo < hi && (seen[owner[sa[lo]]] > 1 || distinct > k)) {
            if (--seen[owner[sa[lo]]] == 0) --distinct;
            ++lo;
        }
        while (!minima.empty() && minima.front() <= lo) minima.pop_front();
        // With a single suffix in the window there is no lcp to read and minima is empty, which is
        // why k must be at least 2. The front was trimmed first because lcp[lo] links lo to a
        // suffix outside the window.
        if (distinct < k || minima.empty()) continue;
        size_t m = lcp[minima.front()];
        if (m == 0) continue;
        // A longer match makes the collected ones obsolete; equal lengths are gathered side by
        // side.
        if (m > best) {
            best = m;
            found.clear();
        }
        if (m == best) {
            std::string s;
            // The first m positions hold characters, since lcp_of stops at separators, so the cast
            // back to char gives the document's own bytes.
            for (size_t i = 0; i < m; ++i) s += static_cast<char>(text[sa[hi] + i]);
            found.insert(s);
        }
    }
    return {best, std::vector<std::string>(found.begin(), found.end())};
}

TEST(SharedSearch, TwoHundredDocumentsMatchASuffixArray) {
    std::mt19937 rng(2024);
    const std::vector<std::string> words = {"the",  "of",    "and", "to",   "her",  "she",
                                            "was",  "not",   "be",  "that", "had",  "with",
                                            "emma", "anne",  "his", "for",  "very", "it"};
    std::vector<std::string> docs;
    for (int d = 0; d < 200; ++d) {
        std::string s;
        size_t n = 5 + rng() % 20;
        // A space follows each word, so each document contains one and even k 200 has a shared
        // substring of length 1 or more.
        for (size_t w = 0; w < n; ++w) s += words[rng() % words.size()] + " ";
        docs.push_back(s);
    }
    TextTree t(docs);
    // The values start at 2 because the reference needs k >= 2, and end at 200, where all
    // documents must hold the substring.
    for (size_t k : {2u, 3u, 10u, 40u, 120u, 200u}) {
        SCOPED_TRACE("k " + std::to_string(k));
        auto reference = suffix_array_shared(docs, k);
        Answer got = take_answer(sfa_longest_shared_substring(t.get(), 0, 0, static_cast<uint32_t>(k)));
        if (reference.first == 0) {
            EXPECT_TRUE(got.is_null);
            continue;
        }
        ASSERT_FALSE(got.is_null);
        EXPECT_EQ(distinct_sorted(got.texts), reference.second);
    }
}

TEST(SharedSearch, ExhaustedMemoryLeavesNothingBehind) {
    FailureGuard guard;
    TextTree t({"abcabx", "zabcab", "cabq", "qabc"});
    // The reference result is taken before any allocation is made to fail. At k 3 the answers are
    // "abc", held by strings 0, 1 and 3, and "cab", held by 0, 1 and 2; "abcab" is longer but is
    // in two strings only.
    LocatedAnswer want = locate(t.get(), SFA_SEARCH_SHARED, 3);
    ASSERT_EQ(want.ok, 1);
    Answer want_plain = take_answer(sfa_longest_shared_substring(t.get(), 0, 0, 3));
    // Fails the first allocation, then the second, and so on, until a search finishes without
    // reaching the failing one. That last run must give the full result again, which shows that
    // the earlier failures did not damage the tree.
    for (uint64_t n = 1;; ++n) {
        sfa_mem_fail_after(n);
        LocatedAnswer got = locate(t.get(), SFA_SEARCH_SHARED, 3);
        bool fired = sfa_mem_failure_fired();
        sfa_mem_fail_after(0);
        if (!fired) {
            EXPECT_EQ(got.ok, 1);
            EXPECT_EQ(got.occurrences, want.occurrences);
            break;
        }
        // A failure halfway must not leak a partial result: the return value is 0, and neither
        // answers nor occurrences come out.
        EXPECT_EQ(got.ok, 0) << "allocation " << n;
        EXPECT_TRUE(got.answer.is_null);
        EXPECT_TRUE(got.raw.empty());
    }
    // The plain form returns null both for exhausted memory and for no answer, while the checked
    // form tells them apart by its return value. ok starts at 1 so that the plain form passes the
    // shared check after the loop's last run.
    for (bool checked : {false, true}) {
        for (uint64_t n = 1;; ++n) {
            StringSet *set = nullptr;
            int32_t ok = 1;
            sfa_mem_fail_after(n);
            if (checked)
                ok = sfa_longest_shared_substring_checked(t.get(), 0, 0, 3, &set);
            else
                set = sfa_longest_shared_substring(t.get(), 0, 0, 3);
            bool fired = sfa_mem_failure_fired();
            sfa_mem_fail_after(0);
            Answer got = take_answer(set);
            if (!fired) {
                EXPECT_EQ(ok, 1);
                EXPECT_EQ(got, want_plain);
                break;
            }
            EXPECT_TRUE(got.is_null) << "allocation " << n;
            if (checked) {
                EXPECT_EQ(ok, 0) << "allocation " << n;
            }
        }
    }
    // Nothing qualifies, or no string is asked for: a success without answers.
    for (uint32_t k : {0u, 5u}) {
        // A pointer that is neither null nor usable: the test passes only if the call itself
        // writes null into it.
        StringSet *set = reinterpret_cast<StringSet *>(1);
        EXPECT_EQ(sfa_longest_shared_substring_checked(t.get(), 0, 0, k, &set), 1) << k;
        EXPECT_EQ(set, nullptr) << k;
    }
}

}  // namespace

namespace {

// The many equal answers share one list of occurrences, credited to answer 0. Repeating the list
// for each copy would multiply about 3000 answers by 2999 places.
TEST(SharedSearch, CopiesOfACutAnswerAreLocatedOnce) {
    // Repeated substrings of a^n cut to 2: every inner node a^j (j >= 2)
    // counts, each giving "aa", which occurs n - 1 times.
    const size_t n = 3000;
    TextTree t({std::string(n, 'a')});
    LocatedAnswer located = locate(t.get(), SFA_SEARCH_REPEATED, 0, 0, 2);
    ASSERT_EQ(located.ok, 1);
    EXPECT_GT(located.answer.texts.size(), n / 2);
    // "aa" starts at 0 to n - 2 in a^n, which makes n - 1 = 2999 places. raw is checked because
    // occurrences has its duplicates removed and would hide repeats.
    EXPECT_EQ(located.raw.size(), n - 1);
    for (const SubstringOccurrence &o : located.raw) EXPECT_EQ(o.answer, 0);
    EXPECT_EQ(located.occurrences.size(), n - 1);
}

// A walk that called itself once per level would need about 200000 nested calls here. Both the
// shared search and the located one have to get through such a chain.
TEST(SharedSearch, DeepTreesNeedNoDeepStack) {
    // a^n and b a^n: a chain of n inner nodes, each one level below the last.
    const size_t n = 200000;
    TextTree t({std::string(n, 'a'), "b" + std::string(n, 'a')});
    Answer shared = take_answer(sfa_longest_shared_substring(t.get(), 0, 0, 2));
    ASSERT_EQ(shared.texts.size(), 1u);
    EXPECT_EQ(shared.texts[0], std::string(n, 'a'));
    LocatedAnswer located = locate(t.get(), SFA_SEARCH_REPEATED, 0);
    ASSERT_EQ(located.ok, 1);
    ASSERT_EQ(located.answer.texts.size(), 1u);
    EXPECT_EQ(located.answer.texts[0], std::string(n, 'a'));
    // With one answer text the list is ordered by string index and start alone. a^n starts at 0 in
    // the first string and at 1, after the "b", in the second.
    std::vector<std::pair<int32_t, int32_t>> where;
    for (const Occurrence &o : located.occurrences) where.emplace_back(std::get<1>(o), std::get<2>(o));
    EXPECT_EQ(where, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 1}}));
}

}  // namespace
