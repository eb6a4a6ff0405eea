// Longest repeated and common substrings: worked examples with bounds, the
// candidate rule and path strings, random sets against brute force and
// against the search as literally written, more than 32 strings, exhausted
// memory, and a million-item run.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "analysis_internal.h"
#include "brute_force.h"
#include "distinct.hpp"
#include "fixtures.h"
#include "reference_walks.h"
#include "tree_checker.h"
#include "strings_internal.h"
#include "tree_internal.h"

using namespace sfa_test;

namespace {

constexpr int kRepeated = 0;
constexpr int kCommon = 1;

// Runs one search and turns its set into a comparable Answer. The default bounds of 0 set no
// limits.
Answer search(const TextTree &t, int mode, uint32_t min_len = 0, int max_len = 0) {
    return take_answer(sfa_longest_substrings(t.get(), min_len, max_len, mode));
}

// is_null is cleared even for an empty list, so set_of({}) means "an answer with no members" and
// differs from kNull, which means "no answer".
Answer set_of(std::vector<std::string> texts) {
    Answer a;
    a.is_null = false;
    a.texts = std::move(texts);
    return a;
}
// Relies on a default Answer having is_null set.
const Answer kNull;

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Lengths run from 0 to max_length inclusive, so empty strings turn up too. Texts may also repeat.
std::vector<std::string> random_texts(std::mt19937 &rng, size_t count, int alphabet,
                                      size_t max_length) {
    std::vector<std::string> texts(count);
    for (std::string &s : texts) {
        s.resize(rng() % (max_length + 1));
        for (char &c : s) c = static_cast<char>('a' + rng() % alphabet);
    }
    return texts;
}

}  // namespace

TEST(SearchTest, WorkedExamples) {
    // min_len is unsigned, so -1 arrives as 4294967295, longer than any path here, and the search
    // answers null.
    const uint32_t kMinusOne = static_cast<uint32_t>(-1);
    // A positive max_len cuts longer answers and lets shorter paths tie once they reach it:
    // "abcab" repeated with 1 gives "a", cut from "ab", and "b". A negative one keeps each
    // repeated path uncut, giving "ab" and "b". When min_len is above the best length the answer
    // is null, as with 3 against "ab".
    struct Case {
        std::vector<std::string> texts;
        int mode;
        uint32_t min_len;
        int max_len;
        Answer expected;
    } cases[] = {
        {{}, kRepeated, 0, 0, kNull},
        {{}, kCommon, 0, 0, set_of({})},
        {{}, kCommon, 1, 0, kNull},
        {{"abcab"}, kRepeated, 0, 0, set_of({"ab"})},
        {{"abc"}, kCommon, 0, 0, set_of({"abc"})},
        {{"xabc", "yabd"}, kCommon, 0, 0, set_of({"ab"})},
        {{"xabc", "yabd"}, kCommon, 0, 2, set_of({"ab"})},
        {{"abzcdyabwcd"}, kRepeated, 0, 0, set_of({"ab", "cd"})},
        {{"abcab"}, kRepeated, 3, 0, kNull},
        {{"abcab"}, kRepeated, kMinusOne, 0, kNull},
        {{"abcab"}, kRepeated, 0, 1, set_of({"a", "b"})},
        {{"abcab"}, kRepeated, 0, 2, set_of({"ab"})},
        {{"abcab"}, kRepeated, 0, -1, set_of({"ab", "b"})},
        {{"abcab"}, kRepeated, 2, -1, set_of({"ab"})},
        // Only the root counts: its path is no string, so the set is empty.
        {{"abc"}, kRepeated, 0, 0, set_of({})},
        {{"ab", "cd"}, kCommon, 0, 0, set_of({})},
        // One string of no items: its leaf's path is the empty string.
        {{""}, kCommon, 0, 0, set_of({""})},
    };
    for (const Case &c : cases) {
        TextTree t(c.texts);
        Answer got = search(t, c.mode, c.min_len, c.max_len);
        EXPECT_EQ(got, c.expected) << (c.texts.empty() ? "(no strings)" : c.texts[0])
                                   << " mode " << c.mode << " min " << c.min_len << " max "
                                   << c.max_len;
        // The literal search is held to the same table, since later tests use it as their
        // yardstick.
        EXPECT_EQ(got, reference_longest_substrings(t.get(), c.min_len, c.max_len, c.mode));
    }
    TextTree abcab({"abcab"});
    EXPECT_EQ(take_answer(sfa_longest_repeated_substring(abcab.get(), 0, 0)), set_of({"ab"}));
    EXPECT_EQ(take_answer(sfa_longest_common_substring(abcab.get(), 0, 0)), set_of({"abcab"}));
    EXPECT_EQ(take_answer(sfa_longest_substrings(nullptr, 0, 0, kCommon)), kNull);
}

TEST(SearchTest, CandidateRuleOnTheDepthFirstWalk) {
    TextTree t({"abcab"});
    // The walk meets the root, then "ab", then "b", and new candidates go to the head. Unbounded,
    // "ab" beats the root and "b" is too short. With max_len 1, "ab" sets the best length to 2 and
    // "b" joins because it reaches the bound. Beaten candidates stay in the list, so only the
    // first best_count entries from the head are answers.
    struct Case {
        int max_len;
        int best_length;
        int best_count;
        std::vector<std::string> list; // candidate paths from the head
    } cases[] = {
        {INT32_MAX, 2, 1, {"ab", ""}},
        {1, 2, 2, {"b", "ab", ""}},
        {-1, 0, 3, {"b", "ab", ""}},
    };
    for (const Case &c : cases) {
        SubstringSearch s = {};
        s.tree = t.get();
        s.max_len = c.max_len;
        // The tail of an empty list is the address of the head pointer. Zeroing the struct does
        // not set this, so it has to be done before the walk.
        s.candidates_tail = &s.candidates;
        sfa_walk_depth_first(t.get(), sfa_candidate_visit, &s);
        EXPECT_EQ(s.best_length, c.best_length);
        EXPECT_EQ(s.best_count, c.best_count);
        std::vector<std::string> list;
        while (NodeQueueItem *item = s.candidates) {
            list.push_back(path_text(item->node));
            // On the last item, the tail must point at that item's own next field, or a later
            // append would go to the wrong place.
            if (item->next == nullptr) {
                EXPECT_EQ(s.candidates_tail, &item->next);
            }
            // The link is read before the item that holds it is freed.
            s.candidates = item->next;
            sfa_queue_item_free(item);
        }
        EXPECT_EQ(list, c.list) << "max_len " << c.max_len;
    }
    SubstringSearch s = {};
    EXPECT_EQ(sfa_candidate_visit(nullptr, &s), 0);
    EXPECT_EQ(sfa_candidate_visit(t.get()->root, nullptr), 0);
}

TEST(SearchTest, PathStrings) {
    TextTree t({"abcab"});
    EXPECT_EQ(sfa_node_path_string(nullptr, 0), nullptr);
    EXPECT_EQ(sfa_node_path_string(t.get()->root, 0), nullptr);
    TreeNode *ab = node_at(t.get(), "ab");
    // Index 0 marks the leaf of the suffix that starts at the first item, which is the whole
    // string. The leaf list is searched for it, without assuming where it stands.
    TreeNode *whole = t.get()->leaves;
    while (whole != nullptr && whole->index != 0) whole = whole->leaf_next;
    ASSERT_NE(ab, nullptr);
    ASSERT_NE(whole, nullptr);
    // Leaf paths lose their end marker; 0 < max_len < depth cuts.
    struct Case {
        // The whole string's leaf has depth 6, its marker included. A max_len of 5 cuts just the
        // marker; 6 cuts nothing, yet the marker is still dropped, so both give "abcab". A
        // negative bound does not cut.
        TreeNode *node;
        int max_len;
        std::string text;
    } cases[] = {
        {ab, 0, "ab"},         {ab, 1, "a"},          {ab, 2, "ab"},
        {ab, -3, "ab"},        {whole, 0, "abcab"},   {whole, 3, "abc"},
        {whole, 5, "abcab"},   {whole, 6, "abcab"},
    };
    for (const Case &c : cases) {
        // The returned string belongs to the caller, here to the StringPtr.
        StringPtr s(sfa_node_path_string(c.node, c.max_len));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(text_of(s.get()), c.text) << c.max_len;
        EXPECT_EQ(s->item_size, 1u);
        // The result holds its own items instead of pointing into the tree's string.
        EXPECT_EQ(s->borrowed, 0);
    }
}

namespace {

// The copy callback gets only source and destination, so it reports its use through this variable.
char shouted = 0;
// Works for 'a' to 'z' only. Upper case in an answer proves that the items went through this
// callback and not through a plain byte copy.
void copy_upper(const void *src, void *dst) {
    char c = *static_cast<const char *>(src);
    *static_cast<char *>(dst) = static_cast<char>(c - 'a' + 'A');
    shouted = 1;
}

}  // namespace

TEST(SearchTest, AnswersAreNewStringsWithTheLabelsOperations) {
    ItemOps *ops = sfa_ops_new(nullptr, copy_upper, nullptr);
    ASSERT_NE(ops, nullptr);
    {
        // The inner block destroys the tree and its strings, which refer to ops, before ops is
        // freed at the end.
        TextTree t({});
        std::vector<std::string> texts{"xabcab", "yabcd"};
        for (const std::string &text : texts) {
            t.strings.emplace_back(make_string(text));
            // Set before the string enters the tree, so the labels the answer is copied from
            // already lead to these operations.
            sfa_string_set_ops(t.strings.back().get(), ops);
            sfa_tree_add_string(t.get(), t.strings.back().get());
        }
        StringSet *answer = sfa_longest_common_substring(t.get(), 0, 0);
        ASSERT_NE(answer, nullptr);
        ASSERT_EQ(answer->count, 1);
        ItemString *member = answer->first;
        // The longest common substring is "abc"; the copy callback turns it into "ABC".
        EXPECT_EQ(text_of(member), "ABC");
        EXPECT_EQ(member->ops, ops);
        EXPECT_TRUE(shouted);
        // Record, id and item buffer must all differ from the sources, so freeing the answer
        // cannot take anything from the tree.
        for (const StringPtr &s : t.strings) {
            EXPECT_NE(member, s.get());
            EXPECT_NE(member->id, s->id);
            EXPECT_NE(member->items, s->items);
        }
        sfa_stringset_free(answer);
        std::vector<ItemString *> records;
        for (const StringPtr &s : t.strings) records.push_back(s.get());
        EXPECT_EQ(check_tree(t.get(), records), "");
        // The sources keep their lower case, and the second search below starts from them again,
        // not from the first answer.
        EXPECT_EQ(text_of(t.strings[0].get()), "xabcab");
        EXPECT_EQ(search(t, kCommon), set_of({"ABC"}));
    }
    sfa_ops_free(ops);
}

TEST(SearchTest, RandomSetsAgainstBruteForce) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> texts = random_texts(rng, 1 + rng() % 8, 1 + round % 4, 40);
        TextTree t(texts);
        Answer repeated = search(t, kRepeated);
        Answer common = search(t, kCommon);
        // Without bounds a tree with strings has an answer, at worst an empty set, so null here
        // would be a failed search.
        ASSERT_FALSE(repeated.is_null);
        ASSERT_FALSE(common.is_null);
        // Sorted because brute force gives its texts in order, while the search gives them as its
        // candidates come.
        EXPECT_EQ(sorted(repeated.texts), brute_longest_repeated(texts)) << "round " << round;
        EXPECT_EQ(sorted(common.texts), brute_longest_common(texts)) << "round " << round;
    }
}

TEST(SearchTest, BoundsAgainstTheLiteralSearch) {
    std::mt19937 rng(1717);
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> texts = random_texts(rng, 1 + rng() % 6, 1 + round % 4, 30);
        TextTree t(texts);
        uint32_t min_len = rng() % 6;
        // Gives -2 to 6, so negative, zero and positive bounds all occur. min_len can exceed
        // max_len as well.
        int max_len = static_cast<int>(rng() % 9) - 2;
        for (int mode : {kRepeated, kCommon})
            EXPECT_EQ(search(t, mode, min_len, max_len),
                      reference_longest_substrings(t.get(), min_len, max_len, mode))
                << "round " << round << " mode " << mode << " min " << min_len << " max "
                << max_len;
    }
}

TEST(SearchTest, CommonSubstringsBeyond32Strings) {
    std::mt19937 rng(3232);
    // Records whether some input made the exact count and the 32-bit masks disagree. Without such
    // an input the test would pass even if the search used masks.
    bool aliased_answer_differs = false;
    // 33 is the smallest count at which two strings have to share a mask bit.
    for (size_t count : {33, 64, 200}) {
        for (int round = 0; round < 4; ++round) {
            std::vector<std::string> texts = random_texts(rng, count, 2, 30);
            for (std::string &s : texts) s += "ab"; // keep a common substring
            TextTree t(texts);
            Answer common = search(t, kCommon);
            ASSERT_FALSE(common.is_null);
            EXPECT_EQ(sorted(common.texts), brute_longest_common(texts)) << count;
            // With shared bits the literal search can take a substring for common although some
            // string lacks it. A difference is therefore expected here and is noted, not reported
            // as a failure.
            if (!(common == reference_longest_substrings(t.get(), 0, 0, kCommon)))
                aliased_answer_differs = true;
            // Repeated mode does not read masks and stays as written.
            EXPECT_EQ(search(t, kRepeated, 0, 3),
                      reference_longest_substrings(t.get(), 0, 3, kRepeated));
            EXPECT_EQ(sorted(search(t, kRepeated).texts), brute_longest_repeated(texts));
        }
    }
    EXPECT_TRUE(aliased_answer_differs) << "no case tells exact counting from 32-bit masks";
}

// The layout the searches walk is the public depth-first order with true
// depths and subtree ends, and its counts are the number of strings holding
// each path.
TEST(SearchTest, DepthFirstLayoutAndDistinctStringCounts) {
    std::mt19937 rng(555);
    for (int round = 0; round < 60; ++round) {
        // One round in three draws up to 100 strings over a single letter, the others up to 8 over
        // two or three letters. The large sets are thus runs of 'a' that mostly share their paths.
        std::vector<std::string> texts =
            random_texts(rng, 1 + rng() % (round % 3 ? 8 : 100), 1 + round % 3, 20);
        TextTree t(texts);
        sfa::FlatTree flat;
        sfa::Vector<uint32_t> counts;
        sfa::flatten_tree(t.get(), flat);
        // Counting works from the flattened layout, so flatten_tree has to fill it first.
        sfa::count_distinct_strings(flat, counts);
        std::vector<TreeNode *> order = visit_order(sfa_walk_depth_first, t.get());
        ASSERT_EQ(std::vector<TreeNode *>(flat.node.begin(), flat.node.end()), order);
        for (size_t i = 0; i < flat.size(); ++i) {
            TreeNode *node = flat.node[i];
            EXPECT_EQ(flat.depth[i], sfa_node_depth(node));
            // The subtree ends where the next node not below this one starts.
            size_t end = i + 1;
            // In depth-first order a subtree is one unbroken range. The expected end is found the
            // slow way, by climbing from each following node until the climb misses this one.
            while (end < flat.size()) {
                const TreeNode *up = flat.node[end];
                while (up != nullptr && up != node)
                    up = up->up_edge ? up->up_edge->src : nullptr;
                if (up == nullptr) break;
                ++end;
            }
            EXPECT_EQ(flat.end[i], end);
            size_t holding = 0;
            for (const std::string &text : texts)
                holding += text.find(path_text(node)) != std::string::npos;
            // A leaf's path ends in the marker of one string, so it counts 1 even if its visible
            // text occurs elsewhere. The root is exempt: its empty path is in each string, which
            // gives the number of texts.
            if (node->up_edge != nullptr && node->edge_count == 0) holding = 1;
            ASSERT_EQ(counts[i], holding) << "round " << round << " path " << path_text(node);
        }
    }
}

// What the layout records about each node, which the passes after it read
// instead of the node, on shapes wider and deeper than the layout looks
// ahead: a root with hundreds of children, a long chain, removals.
TEST(SearchTest, LayoutRecordsParentsLeavesAndEdgeCounts) {
    std::vector<std::string> many;
    // 7919 and 1000 share no factor, so the 300 numbers differ: 0, 919, 838 and so on. Each string
    // also has its own end marker below the root, which makes the root at least 300 children wide.
    for (int i = 0; i < 300; ++i) many.push_back("q" + std::to_string(i * 7919 % 1000));
    std::mt19937 rng(77);
    struct Case {
        std::vector<std::string> texts;
        size_t removed;  // strings taken out again, from the last
    } cases[] = {
        {many, 0},
        {many, 150},
        {{std::string(2500, 'a') + "b", "ab" + std::string(40, 'a')}, 0},
        {{""}, 0},
        {random_texts(rng, 12, 2, 40), 5},
    };
    for (const Case &c : cases) {
        TextTree t(c.texts);
        for (size_t k = 0; k < c.removed; ++k) {
            // The string leaves the tree before pop_back frees its record; the other order would
            // leave labels pointing at freed memory.
            sfa_tree_remove_string(t.get(), t.strings.back().get());
            t.strings.pop_back();
        }
        sfa::FlatTree flat;
        sfa::flatten_tree(t.get(), flat);
        std::vector<TreeNode *> order = visit_order(sfa_walk_depth_first, t.get());
        ASSERT_EQ(std::vector<TreeNode *>(flat.node.begin(), flat.node.end()), order);
        std::vector<ItemString *> strings(flat.strings.begin(), flat.strings.end());
        // Sorting the addresses puts equal ones side by side, so a string listed twice would show
        // up as neighbours.
        std::sort(strings.begin(), strings.end());
        EXPECT_EQ(std::adjacent_find(strings.begin(), strings.end()), strings.end());
        for (size_t i = 0; i < flat.size(); ++i) {
            TreeNode *node = flat.node[i];
            SCOPED_TRACE("path \"" + path_text(node).substr(0, 20) + "\"");
            // A negative parent stands for the root's missing one and must be tested before it is
            // used as an index.
            ASSERT_EQ(flat.parent[i] < 0 ? nullptr : flat.node[flat.parent[i]],
                      node->up_edge ? node->up_edge->src : nullptr);
            EXPECT_EQ(flat.depth[i], flat.parent[i] < 0 ? 0u
                                     : flat.depth[flat.parent[i]] + sfa_edge_length(node->up_edge));
            EXPECT_EQ(flat.has_edges[i] != 0, node->edge_count != 0);
            // Position 0 is the root, which is not a leaf even when it has no edges.
            ASSERT_EQ(flat.is_leaf(i), i > 0 && node->edges == nullptr);
            if (flat.is_leaf(i)) {
                // Checked first, because the next line uses the value as an index.
                ASSERT_LT(flat.leaf_string[i], flat.strings.size());
                EXPECT_EQ(flat.strings[flat.leaf_string[i]], node->up_edge->label.string);
            }
        }
        // Read back from the records still in the tree, since c.texts also lists the removed ones.
        std::vector<std::string> texts;
        for (const StringPtr &s : t.strings) texts.push_back(text_of(s.get()));
        EXPECT_EQ(sorted(search(t, kCommon).texts), brute_longest_common(texts));
        EXPECT_EQ(sorted(search(t, kRepeated).texts), brute_longest_repeated(texts));
    }
}

TEST(SearchTest, CommonSubstringsAfterRemovalsAround32Strings) {
    std::mt19937 rng(808);
    std::vector<std::string> texts = random_texts(rng, 40, 3, 20);
    // The shared prefix guarantees a common substring of at least three letters, whatever the
    // random part holds.
    for (std::string &s : texts) s = "cab" + s;
    TextTree t(texts);
    // Drop indexes 32..39 in two steps: first some (indexes >= 32 remain),
    // then the rest (every remaining index is below 32 again).
    for (size_t cut : {36u, 32u}) {
        // Tree, records and texts shrink together, so brute force sees exactly what the tree still
        // holds.
        while (t.strings.size() > cut) {
            sfa_tree_remove_string(t.get(), t.strings.back().get());
            t.strings.pop_back();
            texts.pop_back();
        }
        EXPECT_EQ(sorted(search(t, kCommon).texts), brute_longest_common(texts)) << cut;
    }
}

// Every allocation of the search fails in turn, its answer strings'
// included: the answer is then null (the checked form says it failed),
// never the answer with members missing.  The root-only answer (an empty
// set, of "abc" and "xyz" in common mode) must not pass for a failure.
TEST(SearchTest, OutOfMemoryGivesNullNeverPartOfTheAnswer) {
    FailureGuard guard;
    const std::vector<std::vector<std::string>> inputs = {{"abcabxabcy", "zabcabq", "abcab"},
                                                          {"abc", "xyz"}};
    for (const auto &texts : inputs) {
        TextTree t(texts);
        for (int mode : {kRepeated, kCommon}) {
            for (int max_len : {0, 2, -1}) {
                // Computed before a failure is armed, as the answer to expect once memory
                // suffices.
                const Answer expected = search(t, mode, 0, max_len);
                for (bool checked : {false, true}) {
                    // Each n makes a later allocation fail. The loop ends at the first n the
                    // search does not reach, where the full answer is due, so each allocation of
                    // the search has failed once by then.
                    for (uint64_t n = 1;; ++n) {
                        SCOPED_TRACE("mode " + std::to_string(mode) + " max_len " +
                                     std::to_string(max_len) + " n " + std::to_string(n));
                        StringSet *set = nullptr;
                        // Starts as 1 because the unchecked form reports no status; the success
                        // check below then holds for both forms.
                        int32_t ok = 1;
                        sfa_mem_fail_after(n);
                        if (checked)
                            ok = sfa_longest_substrings_checked(t.get(), 0, max_len, mode, &set);
                        else
                            set = sfa_longest_substrings(t.get(), 0, max_len, mode);
                        bool fired = sfa_mem_failure_fired();
                        // Disarmed before the answer is read and compared, but after the fired
                        // flag has been fetched.
                        sfa_mem_fail_after(0);
                        Answer got = take_answer(set);
                        if (!fired) {
                            EXPECT_EQ(ok, 1);
                            EXPECT_EQ(got, expected);
                            break;
                        }
                        EXPECT_TRUE(got.is_null) << got;
                        if (checked) {
                            EXPECT_EQ(ok, 0);
                        }
                    }
                }
            }
        }
    }
    // A non-null dummy that is never dereferenced: it shows that a failed call stores null and
    // does not leave the caller's variable as it was.
    StringSet *set = reinterpret_cast<StringSet *>(1);
    EXPECT_EQ(sfa_longest_substrings_checked(nullptr, 0, 0, kRepeated, &set), 0);
    EXPECT_EQ(set, nullptr);
}

TEST(SearchTest, MillionItemRun) {
    const size_t n = 1000000;
    // A run of one letter gives a chain of nodes nearly a million levels deep, so a walk that
    // recursed once per level could exhaust the call stack.
    TextTree t({std::string(n, 'a')});
    Answer repeated = search(t, kRepeated);
    ASSERT_EQ(repeated.texts.size(), 1u);
    // The two occurrences start at positions 0 and 1 and overlap, which the repeated search
    // permits.
    EXPECT_EQ(repeated.texts[0], std::string(n - 1, 'a'));
    Answer common = search(t, kCommon);
    ASSERT_EQ(common.texts.size(), 1u);
    EXPECT_EQ(common.texts[0], std::string(n, 'a'));
    // A bound keeps every deep node: the answer's size, not the tree's depth,
    // sets the cost of the path strings.
    Answer bounded = search(t, kRepeated, 0, 3);
    // Equal texts are not merged: 999996 nodes each give their own "aaa". The node at depth 3,
    // whose path is exactly "aaa", is not among them.
    EXPECT_EQ(bounded.texts.size(), n - 4); // depths 4 .. n - 1
    EXPECT_TRUE(std::all_of(bounded.texts.begin(), bounded.texts.end(),
                            [](const std::string &s) { return s == "aaa"; }));
}
