// String-membership masks: every node's mask against the strings that
// contain its path, the cached full mask, recomputation after insertion, bit
// aliasing from index 32, and an update that allocates nothing.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "analysis_internal.h"
#include "brute_force.h"
#include "fixtures.h"
#include "reference_walks.h"
#include "tree_checker.h"
#include "strings_internal.h"
#include "tree_internal.h"

using namespace sfa_test;

namespace {

std::vector<TreeNode *> all_nodes(SuffixTree *tree) {
    return visit_order(sfa_walk_breadth_first, tree);
}

// "" when every node's mask is what the texts say: a leaf holds its own
// string's bit, any other node the bits of the strings containing its path.
std::string mask_mismatch(const TextTree &t, const std::vector<std::string> &texts) {
    for (TreeNode *node : all_nodes(t.get())) {
        uint32_t expected;
        if (node->up_edge != nullptr && node->edge_count == 0) {
            size_t i = 0;
            while (t.strings[i].get() != node->up_edge->label.string) ++i;
            expected = 1u << (i % 32);
        } else {
            expected = brute_mask(texts, path_text(node));
        }
        if (node->mask != expected)
            return "path \"" + path_text(node) + "\"" + (node->edge_count ? "" : " (leaf)") +
                   ": mask " + std::to_string(node->mask) + ", expected " +
                   std::to_string(expected);
    }
    return "";
}

uint32_t union_of_bits(size_t strings) {
    uint32_t mask = 0;
    for (size_t i = 0; i < strings; ++i) mask |= 1u << (i % 32);
    return mask;
}

}  // namespace

TEST(MasksTest, NullAndEmptyTrees) {
    EXPECT_EQ(sfa_tree_update_masks(nullptr), 0u);
    TextTree t({});
    t.get()->root->mask = 7; // a walk would clear it
    EXPECT_EQ(sfa_tree_update_masks(t.get()), 0u);
    EXPECT_EQ(t.get()->masks_stale, 0);
    EXPECT_EQ(t.get()->root->mask, 7u);
}

TEST(MasksTest, MasksMatchTheStringsHoldingEachPath) {
    struct Case {
        std::vector<std::string> texts;
        uint32_t full_mask;
    } cases[] = {
        {{"abcab"}, 1},
        {{"ab", "b"}, 3},
        {{"xabc", "yabd", "zab"}, 7},
        {{"aaaa", "aa", ""}, 7},
    };
    for (const Case &c : cases) {
        TextTree t(c.texts);
        EXPECT_EQ(t.get()->masks_stale, 1);
        EXPECT_EQ(sfa_tree_update_masks(t.get()), c.full_mask);
        EXPECT_EQ(t.get()->masks_stale, 0);
        EXPECT_EQ(t.get()->full_mask, c.full_mask);
        EXPECT_EQ(t.get()->root->mask, c.full_mask);
        EXPECT_EQ(mask_mismatch(t, c.texts), "") << c.texts[0];
    }
    TextTree ab_b({"ab", "b"});
    sfa_tree_update_masks(ab_b.get());
    ASSERT_NE(node_at(ab_b.get(), "b"), nullptr);
    EXPECT_EQ(node_at(ab_b.get(), "b")->mask, 3u);
}

TEST(MasksTest, CachedFullMaskIsReturnedWithoutAWalk) {
    TextTree t({"abab", "ba"});
    ASSERT_EQ(sfa_tree_update_masks(t.get()), 3u);
    TreeNode *leaf = t.get()->leaves;
    t.get()->root->mask = 0;
    leaf->mask = 0xF0;
    t.get()->full_mask = 0x55;
    EXPECT_EQ(sfa_tree_update_masks(t.get()), 0x55u);
    EXPECT_EQ(t.get()->root->mask, 0u);
    EXPECT_EQ(leaf->mask, 0xF0u);
}

TEST(MasksTest, InsertionMakesTheNextUpdateRecomputeEverything) {
    std::vector<std::string> texts{"abcabc", "cab"};
    TextTree t(texts);
    sfa_tree_update_masks(t.get());
    for (TreeNode *node : all_nodes(t.get())) node->mask = 0xFFFFFFFF;
    texts.push_back("bcx");
    t.strings.emplace_back(make_text_string(texts.back()));
    sfa_tree_add_string(t.get(), t.strings.back().get());
    EXPECT_EQ(sfa_tree_update_masks(t.get()), 7u);
    EXPECT_EQ(mask_mismatch(t, texts), "");
}

TEST(MasksTest, StringIndex32SharesBitZero) {
    std::vector<std::string> texts;
    for (int i = 0; i < 33; ++i) texts.push_back("s" + std::string(1, static_cast<char>('A' + i)));
    TextTree t(texts);
    EXPECT_EQ(sfa_tree_update_masks(t.get()), 0xFFFFFFFFu);
    int leaves_of_last = 0;
    for (TreeNode *leaf = t.get()->leaves; leaf != nullptr; leaf = leaf->leaf_next) {
        if (leaf->up_edge->label.string != t.strings[32].get()) continue;
        EXPECT_EQ(leaf->mask, 1u);
        ++leaves_of_last;
    }
    EXPECT_EQ(leaves_of_last, 3);
    EXPECT_EQ(node_at(t.get(), "s")->mask, 0xFFFFFFFFu);
    EXPECT_EQ(mask_mismatch(t, texts), "");
}

// Masks alias strings exactly while some string in the table has an index
// of 32 or more: indexes are never reused, so removal can end the aliasing
// (the last index goes) or keep it (an early one goes), and an insertion
// after removals still draws a fresh index.
TEST(MasksTest, MasksAliasWhileAnIndexIs32OrMore) {
    EXPECT_EQ(sfa_tree_masks_alias(nullptr), 0);
    struct Case {
        size_t strings;
        std::vector<size_t> removed;  // string positions, in removal order
        size_t added;                 // strings inserted after the removals
        int32_t alias;
    } cases[] = {
        {0, {}, 0, 0},        {1, {}, 0, 0},      {32, {}, 0, 0},     {33, {}, 0, 1},
        {33, {32}, 0, 0},     {33, {0}, 0, 1},    {32, {0}, 1, 1},    {33, {32}, 1, 1},
        {40, {39, 38, 37, 36, 35, 34, 33}, 0, 1}, {40, {39, 38, 37, 36, 35, 34, 33, 32}, 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> texts;
        for (size_t i = 0; i < c.strings + c.added; ++i) texts.push_back("s" + std::to_string(i));
        TextTree t(std::vector<std::string>(texts.begin(), texts.begin() + c.strings));
        for (size_t k : c.removed) sfa_tree_remove_string(t.get(), t.strings[k].get());
        for (size_t i = c.strings; i < texts.size(); ++i) {
            t.strings.emplace_back(make_string(texts[i]));
            ASSERT_EQ(sfa_tree_add_string(t.get(), t.strings.back().get()), SFA_INSERT_DONE);
        }
        EXPECT_EQ(sfa_tree_masks_alias(t.get()), c.alias)
            << c.strings << " strings, " << c.removed.size() << " removed, " << c.added << " added";
    }
}

TEST(MasksTest, RandomSetsAgainstBruteForce) {
    std::mt19937 rng(99);
    for (int round = 0; round < 200; ++round) {
        int alphabet = 1 + round % 4;
        std::vector<std::string> texts(1 + rng() % (round % 10 == 0 ? 40 : 8));
        for (std::string &s : texts) {
            s.resize(rng() % 25);
            for (char &c : s) c = static_cast<char>('a' + rng() % alphabet);
        }
        TextTree t(texts);
        EXPECT_EQ(sfa_tree_update_masks(t.get()), union_of_bits(texts.size()));
        ASSERT_EQ(mask_mismatch(t, texts), "") << "round " << round;

        // The public visitors under the leaves-upward walk compute the same.
        for (TreeNode *node : all_nodes(t.get())) node->mask = 0xA5A5A5A5;
        MaskPass pass = {t.get(), 0};
        sfa_walk_leaves_upward(t.get(), sfa_node_clear_mask, nullptr);
        sfa_walk_leaves_upward(t.get(), sfa_node_mask_visit, &pass);
        EXPECT_EQ(pass.largest_mask, union_of_bits(texts.size()));
        ASSERT_EQ(mask_mismatch(t, texts), "") << "round " << round << " (visitors)";
    }
}

TEST(MasksTest, UpdateAllocatesNothing) {
    FailureGuard guard;
    std::vector<std::string> texts{std::string(2000, 'a'), "abba"};
    TextTree t(texts);
    uint64_t before = sfa_mem_alloc_count();
    sfa_mem_fail_after(1);
    EXPECT_EQ(sfa_tree_update_masks(t.get()), 3u);
    EXPECT_FALSE(sfa_mem_failure_fired());
    sfa_mem_fail_after(0);
    EXPECT_EQ(sfa_mem_alloc_count(), before);
    EXPECT_EQ(t.get()->masks_stale, 0);
}

namespace {

// Trees whose shapes stress the passes that read masks: many strings (bits
// aliased past 32), a root with more children than the passes look ahead,
// a chain deeper than that, and random small sets.
std::vector<std::vector<std::string>> mask_shapes() {
    std::vector<std::vector<std::string>> shapes = {
        {"abcab", "bcx", "cab"},
        {std::string(3000, 'a') + "b", "aab"},
    };
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(std::string(1, static_cast<char>('a' + i % 7)) + "ab" +
                       std::string(1, static_cast<char>('a' + i % 5)));
    shapes.push_back(many);
    std::mt19937 rng(4242);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> texts(1 + rng() % (round % 5 == 0 ? 40 : 6));
        for (std::string &s : texts) {
            s.resize(rng() % 30);
            for (char &c : s) c = static_cast<char>('a' + rng() % (1 + round % 3));
        }
        shapes.push_back(texts);
    }
    return shapes;
}

void scramble_masks(SuffixTree *tree) {
    uint32_t x = 0x9E3779B9u;
    for (TreeNode *node : all_nodes(tree)) {
        x = x * 1664525u + 1013904223u;
        node->mask = x;
    }
    tree->masks_stale = 1;
    tree->full_mask = 0x5A5A5A5Au;
}

// "" when two trees built alike hold the same masks node for node, and the
// same cached state.
std::string masks_differ(SuffixTree *a, SuffixTree *b) {
    std::vector<TreeNode *> x = all_nodes(a), y = all_nodes(b);
    if (x.size() != y.size()) return "node counts differ";
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i]->mask != y[i]->mask)
            return "path \"" + path_text(x[i]) + "\": mask " + std::to_string(x[i]->mask) +
                   ", update gives " + std::to_string(y[i]->mask);
    if (a->full_mask != b->full_mask) return "full masks differ";
    if (a->masks_stale != b->masks_stale) return "stale flags differ";
    return "";
}

}  // namespace

// The common search brings the masks up to date itself; what it leaves must
// be exactly what the update leaves on a twin tree, and it must read the
// stored masks as they are once they are up to date.
TEST(MasksTest, CommonSearchLeavesWhatTheUpdateLeaves) {
    for (const std::vector<std::string> &texts : mask_shapes()) {
        TextTree searched(texts), updated(texts);
        scramble_masks(searched.get());
        scramble_masks(updated.get());
        StringSet *found = sfa_longest_common_substring(searched.get(), 0, 0);
        sfa_stringset_free(found);
        sfa_tree_update_masks(updated.get());
        ASSERT_EQ(masks_differ(searched.get(), updated.get()), "") << texts.size() << " strings";

        // Masks that are not stale are taken as stored, whatever they hold
        // (while they tell strings apart; past that the search counts).
        if (texts.size() > 32) continue;
        std::vector<TreeNode *> nodes = all_nodes(searched.get());
        for (size_t i = 0; i < nodes.size(); i += 3) nodes[i]->mask = searched.get()->full_mask;
        for (size_t i = 1; i < nodes.size(); i += 5) nodes[i]->mask = 0;
        std::vector<uint32_t> stored;
        for (TreeNode *node : nodes) stored.push_back(node->mask);
        EXPECT_EQ(take_answer(sfa_longest_common_substring(searched.get(), 0, 0)),
                  reference_longest_substrings(searched.get(), 0, 0, 1));
        for (size_t i = 0; i < nodes.size(); ++i) ASSERT_EQ(nodes[i]->mask, stored[i]);
    }
}

// A tree with no leaf listed: the update only clears the stale flag and the
// full mask, and so does the search.
TEST(MasksTest, CommonSearchOnAnEmptyLeafList) {
    for (const std::vector<std::string> &texts :
         std::vector<std::vector<std::string>>{{}, {"abab", "ba"}}) {
        TextTree searched(texts), updated(texts);
        scramble_masks(searched.get());
        scramble_masks(updated.get());
        TreeNode *leaves[2] = {searched.get()->leaves, updated.get()->leaves};
        searched.get()->leaves = nullptr;
        updated.get()->leaves = nullptr;
        EXPECT_EQ(take_answer(sfa_longest_common_substring(searched.get(), 0, 0)),
                  reference_longest_substrings(updated.get(), 0, 0, 1));
        EXPECT_EQ(masks_differ(searched.get(), updated.get()), "");
        EXPECT_EQ(searched.get()->full_mask, 0u);
        searched.get()->leaves = leaves[0];
        updated.get()->leaves = leaves[1];
    }
}

// Whichever allocation of the search fails, the masks end up as the update
// leaves them, as when the search computed them before anything else.
TEST(MasksTest, FailedCommonSearchStillUpdatesTheMasks) {
    FailureGuard guard;
    std::vector<std::string> texts{"xabcabq", "zabcab", "cabca"};
    for (int strings : {3, 40}) {
        while (texts.size() < static_cast<size_t>(strings))
            texts.push_back("ab" + std::string(1, static_cast<char>('a' + texts.size() % 4)));
        TextTree updated(texts);
        scramble_masks(updated.get());
        sfa_tree_update_masks(updated.get());
        for (uint64_t n = 1;; ++n) {
            TextTree searched(texts);
            scramble_masks(searched.get());
            sfa_mem_fail_after(n);
            StringSet *found = sfa_longest_common_substring(searched.get(), 0, 2);
            const bool fired = sfa_mem_failure_fired();
            sfa_mem_fail_after(0);
            sfa_stringset_free(found);
            ASSERT_EQ(masks_differ(searched.get(), updated.get()), "") << "n = " << n;
            if (!fired) break;
        }
    }
}
