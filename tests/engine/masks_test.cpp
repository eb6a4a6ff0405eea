// String-membership masks: every node's mask against the strings that
// contain its path, the cached full mask, recomputation after insertion, bit
// aliasing from index 32, and an update that allocates nothing.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "brute_force.h"
#include "fixtures.h"
#include "reference_walks.h"
#include "tree_checker.h"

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
