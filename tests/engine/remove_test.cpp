// String removal: the worked shapes, the absent-string message, and property
// tests against trees freshly built from the strings that remain.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "analysis.h"
#include "analysis_internal.h"
#include "brute_force.h"
#include "fixtures.h"
#include "tree_checker.h"
#include "tree_internal.h"

using sfa_test::check_tree;
using sfa_test::dump_edges;
using sfa_test::make_string;
using sfa_test::set_texts;
using sfa_test::StringPtr;
using sfa_test::TreePtr;

namespace {

// Records of one test, kept in the order they were added. owned frees them, while all holds the
// same pointers for building trees and for comparing by address. Edge labels point at these
// records, so declare this before the trees: locals are destroyed in reverse order, and the trees
// then go first.
struct Strings {
    std::vector<StringPtr> owned;
    std::vector<ItemString *> all;
    ItemString *add(const std::string &text) {
        // Empty texts still need a record: give them a one-item buffer cut
        // back to length 0.
        ItemString *s = text.empty() ? make_string("#") : make_string(text);
        // item_count takes in the end marker as its last position, so 1 means the marker alone;
        // "ab" has 3.
        if (text.empty()) s->item_count = 1;
        owned.emplace_back(s);
        all.push_back(s);
        return s;
    }
};

// Strings go in by vector order, which also fixes their indexes in the tree: the first gets 0, the
// next 1. The records stay with the caller, so the same ones can go into a second tree for
// comparison.
TreePtr build(const std::vector<ItemString *> &strings) {
    TreePtr tree(sfa_tree_new(nullptr));
    for (ItemString *s : strings) sfa_tree_add_string(tree.get(), s);
    return tree;
}

// Every node's path, with each end marker written as "$<id>", sorted: two
// trees with equal signatures have the same shape and the same leaves.
std::vector<std::string> path_signatures(SuffixTree *tree) {
    std::vector<std::string> out;
    // Each stack entry carries the path down to its node, so a deep tree costs no call depth.
    // Nodes come off in no useful order, which the final sort makes harmless.
    std::vector<std::pair<TreeNode *, std::string>> stack{{tree->root, ""}};
    while (!stack.empty()) {
        auto [node, path] = stack.back();
        stack.pop_back();
        std::string label_path = path;
        // A leaf adds "#" and the start of its suffix. A root without edges is left out, so an
        // empty tree gives the single signature "". For "ab" with id 5 the result holds "",
        // "ab$5#0", "b$5#1" and "$5#2".
        if (node->edge_count == 0 && node != tree->root) label_path += "#" + std::to_string(node->index);
        out.push_back(label_path);
        for (TreeEdge *e = node->edges; e != nullptr; e = e->sibling_next) {
            std::string text = path;
            const StringSpan &l = e->label;
            for (int32_t k = l.start; k <= *l.end; ++k) {
                // Position item_count - 1 is the end marker, written by id instead of being read
                // from items. Ids belong to records, so signatures can be compared only between
                // trees holding the same records.
                if (static_cast<uint32_t>(k) + 1 == l.string->item_count) {
                    text += "$" + std::to_string(l.string->id);
                } else {
                    text += static_cast<char>(l.string->items[k]);
                }
            }
            stack.emplace_back(e->dst, text);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Compares addresses, not text, so an equal string in another record does not count. Removal has
// to move labels from the removed record to one that stays, or they would dangle once that record
// is freed.
bool any_label_refers_to(SuffixTree *tree, const ItemString *s) {
    std::vector<TreeNode *> stack{tree->root};
    while (!stack.empty()) {
        TreeNode *node = stack.back();
        stack.pop_back();
        for (TreeEdge *e = node->edges; e != nullptr; e = e->sibling_next) {
            if (e->label.string == s) return true;
            stack.push_back(e->dst);
        }
    }
    return false;
}

// Takes over the set: the texts are copied out before it is freed, and the caller must not use it
// again. Sorting makes the comparison independent of the order in which the search found its
// answers.
std::vector<std::string> answers(StringSet *set) {
    std::vector<std::string> out = set_texts(set);
    sfa_stringset_free(set);
    std::sort(out.begin(), out.end());
    return out;
}

// gtest allows one stdout capture at a time, so start and end enclose just the removal and nothing
// that might capture as well.
std::string removal_output(SuffixTree *tree, ItemString *s) {
    testing::internal::CaptureStdout();
    sfa_tree_remove_string(tree, s);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(RemoveString, TwoStringsEachWayRound) {
    Strings s;
    ItemString *ab = s.add("ab");
    ItemString *b = s.add("b");
    sfa_test::EndNames names{{ab, "ab"}, {b, "b"}};

    TreePtr without_ab = build({ab, b});
    EXPECT_EQ(removal_output(without_ab.get(), ab), "");
    EXPECT_EQ(check_tree(without_ab.get(), {b}), "");
    // b's inner node lost a child and merged into the edge above, which moved
    // to the head of the root's list.
    EXPECT_EQ(dump_edges(without_ab->root, names), "[b$b] -> leaf 0, [$b] -> leaf 1");
    EXPECT_EQ(without_ab->string_count, 1);
    EXPECT_EQ(sfa_tree_string_index(without_ab.get(), ab), -1);
    // b keeps index 1 although it is now the only string: removal does not renumber the others.
    EXPECT_EQ(sfa_tree_string_index(without_ab.get(), b), 1);

    TreePtr without_b = build({ab, b});
    sfa_tree_remove_string(without_b.get(), b);
    EXPECT_EQ(check_tree(without_b.get(), {ab}), "");
    // The suffixes "ab$ab", "b$ab" and "$ab" each hang directly below the root, since the node at
    // "b" no longer branches.
    EXPECT_EQ(without_b->root->edge_count, 3u);
    EXPECT_FALSE(any_label_refers_to(without_b.get(), b));
    EXPECT_EQ(without_b->masks_stale, 1);
}

TEST(RemoveString, SharedPrefixesKeepTheirBranches) {
    Strings s;
    ItemString *xabc = s.add("xabc");
    ItemString *yabd = s.add("yabd");
    ItemString *zab = s.add("zab");
    TreePtr tree = build({xabc, yabd, zab});
    // Before this call "ab" and "b" have three children each: towards c, towards d, and zab's end
    // marker. Two are left afterwards, so neither node may be merged away.
    sfa_tree_remove_string(tree.get(), zab);
    EXPECT_EQ(check_tree(tree.get(), {xabc, yabd}), "");
    for (const char *path : {"ab", "b"}) {
        TreeNode *node = sfa_test::node_at(tree.get(), path);
        ASSERT_NE(node, nullptr) << path;
        EXPECT_EQ(node->edge_count, 2u) << path;
    }
    EXPECT_EQ(answers(sfa_longest_common_substring(tree.get(), 0, 0)),
              std::vector<std::string>{"ab"});
}

TEST(RemoveString, OnlyStringLeavesAnEmptyTree) {
    Strings s;
    ItemString *abc = s.add("abcab");
    TreePtr tree = build({abc});
    TreeNode *old_root = tree->root;
    (void)old_root;
    sfa_tree_remove_string(tree.get(), abc);
    EXPECT_EQ(check_tree(tree.get(), {}), "");
    EXPECT_EQ(tree->string_count, 0);
    EXPECT_EQ(tree->leaves, nullptr);
    EXPECT_EQ(tree->root->edge_count, 0u);
    EXPECT_EQ(tree->root->index, -1);
    EXPECT_EQ(sfa_tree_string_index(tree.get(), abc), -1);
    // Without strings the repeated search answers null, not an empty set.
    EXPECT_EQ(sfa_longest_repeated_substring(tree.get(), 0, 0), nullptr);
    // The emptied tree takes strings again.
    sfa_tree_add_string(tree.get(), abc);
    EXPECT_EQ(check_tree(tree.get(), {abc}), "");
    // Index 0 went to the first stay in the tree and is not handed out again, even though the tree
    // was empty in between.
    EXPECT_EQ(sfa_tree_string_index(tree.get(), abc), 1);
}

TEST(RemoveString, AbsentStringPrintsAndChangesNothing) {
    Strings s;
    ItemString *ab = s.add("abab");
    ItemString *other = s.add("abab");  // same items, another record
    TreePtr tree = build({ab});
    sfa_tree_update_masks(tree.get());
    const std::string before = sfa_test::dump_tree(tree.get());
    // The second round shows that a refused removal leaves nothing behind that changes the next
    // one.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(removal_output(tree.get(), other), "String not in tree\n");
        EXPECT_EQ(sfa_test::dump_tree(tree.get()), before);
    }
    // A removed string is absent from then on.
    sfa_tree_remove_string(tree.get(), ab);
    EXPECT_EQ(removal_output(tree.get(), ab), "String not in tree\n");
    sfa_tree_remove_string(nullptr, ab);
    sfa_tree_remove_string(tree.get(), nullptr);
}

TEST(RemoveString, RemoveThenInsertAgainMatchesAFreshTree) {
    Strings s;
    ItemString *a = s.add("abcabx");
    ItemString *b = s.add("bcab");
    ItemString *c = s.add("cabca");
    TreePtr tree = build({a, b, c});
    sfa_tree_remove_string(tree.get(), b);
    sfa_tree_add_string(tree.get(), b);
    EXPECT_EQ(check_tree(tree.get(), {a, b, c}), "");
    // a, b and c took 0, 1 and 2, so b comes back as 3, not as its old 1.
    EXPECT_EQ(sfa_tree_string_index(tree.get(), b), 3);
    // Signatures hold record ids and suffix starts but no tree indexes, so b's different index in
    // the two trees does not disturb the comparison.
    TreePtr fresh = build({a, c, b});
    EXPECT_EQ(path_signatures(tree.get()), path_signatures(fresh.get()));
}

// Random sets: after removing a random string the tree is valid, no label
// refers to the removed string, the tree has the shape of a tree built from
// the remaining strings alone, and searches agree with brute force.
TEST(RemoveString, RandomSetsMatchFreshTrees) {
    std::mt19937 rng(20261221);
    for (int round = 0; round < 400; ++round) {
        // One to four letters. With a single letter each text is a run of 'a', so the shorter ones
        // are suffixes of the longer ones and share their nodes.
        const int alphabet = 1 + round % 4;
        const int count = 1 + static_cast<int>(rng() % 8);
        Strings s;
        std::vector<std::string> texts;
        for (int i = 0; i < count; ++i) {
            std::string t;
            const int len = static_cast<int>(rng() % 16);
            for (int k = 0; k < len; ++k) t += static_cast<char>('a' + rng() % alphabet);
            // About one text in five repeats an earlier one, in a record of its own: removing one
            // copy must leave the other whole.
            if (i > 0 && rng() % 5 == 0) t = texts[rng() % texts.size()];
            texts.push_back(t);
            s.add(t);
        }
        TreePtr tree = build(s.all);
        const size_t victim = rng() % s.all.size();
        ItemString *removed = s.all[victim];
        std::vector<ItemString *> rest = s.all;
        // The same position is erased from the records here and from the texts below, so the tree
        // and the brute force see the same strings.
        rest.erase(rest.begin() + static_cast<long>(victim));
        std::vector<std::string> rest_texts = texts;
        rest_texts.erase(rest_texts.begin() + static_cast<long>(victim));

        sfa_tree_remove_string(tree.get(), removed);
        SCOPED_TRACE("round " + std::to_string(round));
        // An invalid tree ends the test here, before the walks and searches below rely on its
        // links.
        ASSERT_EQ(check_tree(tree.get(), rest), "");
        EXPECT_FALSE(any_label_refers_to(tree.get(), removed));
        TreePtr fresh = build(rest);
        EXPECT_EQ(path_signatures(tree.get()), path_signatures(fresh.get()));
        if (!rest.empty()) {
            EXPECT_EQ(answers(sfa_longest_repeated_substring(tree.get(), 1, 0)),
                      sfa_test::brute_longest_repeated(rest_texts));
            EXPECT_EQ(answers(sfa_longest_common_substring(tree.get(), 1, 0)),
                      sfa_test::brute_longest_common(rest_texts));
        }
    }
}

// Beyond 32 strings, bits are shared; removal must still take away exactly
// one string's suffixes.
TEST(RemoveString, FortyStringsKeepEveryOtherStringWhole) {
    std::mt19937 rng(7);
    Strings s;
    for (int i = 0; i < 40; ++i) {
        std::string t;
        for (int k = 0; k < 6; ++k) t += static_cast<char>('a' + rng() % 2);
        s.add(t);
    }
    // Covers both ends of the list, one string among the first 32, and 32, the first index beyond
    // them. The tree is rebuilt each time, so each removal starts from the full forty.
    for (size_t victim : {size_t{0}, size_t{8}, size_t{32}, size_t{39}}) {
        TreePtr tree = build(s.all);
        std::vector<ItemString *> rest = s.all;
        rest.erase(rest.begin() + static_cast<long>(victim));
        sfa_tree_remove_string(tree.get(), s.all[victim]);
        EXPECT_EQ(check_tree(tree.get(), rest), "") << "victim " << victim;
        EXPECT_FALSE(any_label_refers_to(tree.get(), s.all[victim]));
        TreePtr fresh = build(rest);
        EXPECT_EQ(path_signatures(tree.get()), path_signatures(fresh.get()));
    }
}

// Removing strings one after another down to an empty tree.
TEST(RemoveString, DrainingATree) {
    Strings s;
    for (const char *t : {"banana", "bandana", "ananas", "nab", "a"}) s.add(t);
    TreePtr tree = build(s.all);
    std::vector<ItemString *> rest = s.all;
    while (!rest.empty()) {
        // Takes from the middle: ananas, nab, bandana, a, then banana. The pointer is read before
        // the erase shifts the list.
        ItemString *victim = rest[rest.size() / 2];
        rest.erase(rest.begin() + static_cast<long>(rest.size() / 2));
        sfa_tree_remove_string(tree.get(), victim);
        ASSERT_EQ(check_tree(tree.get(), rest), "");
    }
    EXPECT_EQ(tree->string_count, 0);
}

// Removal needs no memory: with any allocation failing, the string is gone
// and the tree is valid, the last string's removal included (which keeps the
// root rather than making a fresh one).
TEST(RemoveString, AllocationFailureAnywhereStillRemoves) {
    sfa_test::FailureGuard guard;
    Strings s;
    ItemString *a = s.add("abracadabra");
    ItemString *b = s.add("cadabra");
    for (bool only : {false, true}) {
        // Arms the failure at allocation 1, 2 and so on, and stops at the first n that the removal
        // does not reach. A removal that allocates nothing ends the loop at n = 1.
        for (uint64_t n = 1;; ++n) {
            std::vector<ItemString *> strings = only ? std::vector<ItemString *>{a}
                                                     : std::vector<ItemString *>{a, b};
            TreePtr tree = build(strings);
            sfa_tree_update_masks(tree.get());
            sfa_mem_fail_after(n);
            sfa_tree_remove_string(tree.get(), a);
            const bool fired = sfa_mem_failure_fired();
            // Disarmed before the checks, so that the insertion below has its memory. The fired
            // flag is read first, while it still speaks of the removal.
            sfa_mem_fail_after(0);
            EXPECT_LT(sfa_tree_string_index(tree.get(), a), 0) << "n = " << n;
            // a is first in both lists, so skipping one entry leaves either nothing or b.
            std::vector<ItemString *> expected(strings.begin() + 1, strings.end());
            ASSERT_EQ(check_tree(tree.get(), expected), "") << "n = " << n;
            // The emptied tree takes new strings as a fresh one does.
            ASSERT_EQ(sfa_tree_add_string(tree.get(), a), SFA_INSERT_DONE);
            expected.push_back(a);
            ASSERT_EQ(check_tree(tree.get(), expected), "") << "n = " << n;
            if (!fired) break;
        }
    }
}
