// The engine's contract as its callers see it: this file includes the three
// public headers and no private one, so a contract function or record that
// leaves them breaks the build here.  Each case runs the calls on a small
// set or tree and checks what their contracts promise.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "analysis.h"
#include "strings.h"
#include "tree.h"

namespace {

ItemString *str(const char *text) {
    return sfa_string_new(text, 1, static_cast<uint32_t>(std::strlen(text)));
}

std::string text_of(const ItemString *s) {
    return std::string(reinterpret_cast<const char *>(s->items), sfa_string_length(s));
}

int fold_compare(const void *a, const void *b) {
    return std::tolower(*static_cast<const unsigned char *>(a)) -
           std::tolower(*static_cast<const unsigned char *>(b));
}

int count_visit(TreeNode *, void *data) {
    ++*static_cast<int *>(data);
    return 1;
}

TEST(PublicHeaders, StringsItemsOpsSpansAndSets) {
    ItemString *ab = str("ab");
    ItemString *upper = str("AB");
    EXPECT_EQ(*static_cast<char *>(sfa_string_item(ab, 1)), 'b');
    EXPECT_NE(sfa_string_item(ab, 2), nullptr);  // the end marker's address
    EXPECT_EQ(sfa_string_item(ab, 3), nullptr);

    char from = 'q', to = 0;
    sfa_default_copy(&from, &to);
    EXPECT_EQ(to, 'q');

    // A record of the caller's, attached and detached; then the shared one
    // rewritten, which reaches strings made before.
    ItemOps *fold = sfa_ops_new(fold_compare, nullptr, nullptr);
    ASSERT_NE(fold, nullptr);
    EXPECT_EQ(sfa_string_items_equal(ab, 0, upper, 0), 0);
    EXPECT_EQ(sfa_string_set_ops(ab, fold), sfa_default_ops());
    EXPECT_EQ(sfa_string_items_equal(ab, 0, upper, 0), 1);
    EXPECT_EQ(sfa_string_set_ops(ab, nullptr), fold);
    sfa_ops_set_defaults(fold_compare, nullptr, nullptr);
    EXPECT_EQ(sfa_string_items_equal(upper, 1, ab, 1), 1);
    sfa_ops_set_defaults(nullptr, nullptr, nullptr);
    EXPECT_EQ(sfa_string_items_equal(upper, 1, ab, 1), 0);
    sfa_ops_free(fold);

    // A copied span keeps the end value of the moment.
    int32_t end = 1;
    StringSpan span;
    sfa_span_init(&span);
    span.string = ab;
    span.end = &end;
    StringSpan copy;
    sfa_span_init(&copy);
    sfa_span_copy(&span, &copy);
    end = 0;
    EXPECT_EQ(copy.string, ab);
    EXPECT_EQ(*copy.end, 1);
    char *hex = sfa_print_span_hex(&copy);
    ASSERT_NE(hex, nullptr);
    EXPECT_STREQ(hex, "61 62 ");
    sfa_mem_free(hex);

    // Removal finds the member by id and does not release it.
    StringSet *set = sfa_stringset_new();
    ASSERT_NE(set, nullptr);
    sfa_stringset_add(set, ab);
    sfa_stringset_add(set, upper);
    sfa_stringset_remove(set, ab);
    EXPECT_EQ(set->count, 1);
    EXPECT_EQ(set->first, upper);
    EXPECT_EQ(upper->set_next, nullptr);
    sfa_stringset_free(set);  // releases upper

    void *items = sfa_string_free_keep_items(ab);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(std::memcmp(items, "ab", 2), 0);
    sfa_mem_free(items);
}

TEST(PublicHeaders, TreePrimitivesAndPositions) {
    ItemString *xy = str("xy");
    SuffixTree record;
    ASSERT_EQ(sfa_tree_init(&record), 1);
    EXPECT_EQ(sfa_node_is_root(record.root), 1);
    EXPECT_EQ(sfa_node_is_leaf(record.root), 1);

    // root -x-> inner -y-> leaf, the leaf edge ending at a value of ours.
    int32_t leaf_end = 1;
    record.phase_end = &leaf_end;
    TreeNode *inner = sfa_node_new(-1);
    ASSERT_NE(inner, nullptr);
    TreeEdge *edge = sfa_edge_new(record.root, inner, xy, 0, 0);
    TreeNode *leaf = sfa_node_new(0);
    ASSERT_NE(leaf, nullptr);
    TreeEdge *leaf_edge = sfa_leaf_edge_new(&record, inner, leaf, xy, 1);
    ASSERT_NE(edge, nullptr);
    ASSERT_NE(leaf_edge, nullptr);
    EXPECT_EQ(sfa_node_parent(leaf), inner);
    EXPECT_EQ(sfa_node_is_leaf(inner), 0);
    EXPECT_EQ(sfa_node_is_root(inner), 0);
    EXPECT_EQ(record.leaves, leaf);
    EXPECT_EQ(sfa_node_find_edge(record.root, xy, 0), edge);
    EXPECT_EQ(sfa_node_find_edge(record.root, xy, 1), nullptr);

    TreePosition pos;
    sfa_position_at_node(&pos, record.root);
    sfa_position_advance(&pos, edge);
    EXPECT_EQ(pos.node, inner);
    sfa_position_on_edge(&pos, leaf_edge, 0);
    EXPECT_EQ(pos.node, nullptr);
    sfa_position_advance(&pos, nullptr);
    EXPECT_EQ(pos.node, leaf);

    // A detached subtree goes with its top node (the leak check sees it).
    TreeNode *top = sfa_node_new(-1);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(sfa_edge_new(top, sfa_node_new(0), xy, 0, 1), nullptr);
    sfa_node_free(top);

    sfa_tree_clear(&record);
    sfa_string_free(xy);
}

TEST(PublicHeaders, TreeInsertMatchAndRemove) {
    ItemString *abab = str("abab");
    ItemString *ab = str("ab");
    ItemString *abb = str("abb");
    SuffixTree *tree = sfa_tree_new(nullptr);
    ASSERT_NE(tree, nullptr);
    sfa_tree_allow_duplicates(tree, 0);
    EXPECT_EQ(sfa_tree_add_string(tree, abab), SFA_INSERT_DONE);
    EXPECT_EQ(sfa_tree_add_string(tree, ab), SFA_INSERT_SKIPPED);

    TreePosition pos;
    EXPECT_EQ(sfa_tree_match(tree, tree->root, abb, &pos), 2u);
    ASSERT_NE(pos.node, nullptr);
    EXPECT_EQ(sfa_node_depth(pos.node), 2u);
    EXPECT_EQ(sfa_tree_match(tree, tree->root, abab, &pos), 5u);  // its own end marker

    EXPECT_EQ(sfa_tree_add_string(tree, abb), SFA_INSERT_DONE);
    EXPECT_EQ(sfa_tree_string_index(tree, abb), 1);
    sfa_tree_remove_string(tree, abb);
    EXPECT_EQ(sfa_tree_string_index(tree, abb), -1);
    EXPECT_EQ(tree->string_count, 1);
    // Removal left nothing to merge: compacting again keeps the answer.
    EXPECT_EQ(sfa_node_compact(tree->leaves, nullptr), 1);
    StringSet *repeated = sfa_longest_repeated_substring(tree, 0, 0);
    ASSERT_NE(repeated, nullptr);
    ASSERT_EQ(repeated->count, 1);
    EXPECT_EQ(text_of(repeated->first), "ab");
    sfa_stringset_free(repeated);

    sfa_tree_free(tree);
    sfa_string_free(abab);
    sfa_string_free(ab);
    sfa_string_free(abb);
}

TEST(PublicHeaders, WalksMasksAndSearches) {
    StringSet *set = sfa_stringset_new();
    ASSERT_NE(set, nullptr);
    sfa_stringset_add(set, str("xabc"));
    sfa_stringset_add(set, str("yabd"));
    SuffixTree *tree = sfa_tree_new(set);
    ASSERT_NE(tree, nullptr);

    int breadth = 0, depth = 0, leaves = 0;
    sfa_walk_breadth_first(tree, count_visit, &breadth);
    sfa_walk_depth_first(tree, count_visit, &depth);
    sfa_tree_foreach_leaf(tree, count_visit, &leaves);
    EXPECT_EQ(breadth, depth);
    EXPECT_EQ(leaves, 10);  // five suffixes per string, end marker alone included
    tree->root->visits = 7;
    sfa_walk_breadth_first(tree, sfa_node_clear_visits, nullptr);
    EXPECT_EQ(tree->root->visits, 0u);

    // The update's two visitors, run by hand, give the update's masks.
    EXPECT_EQ(sfa_tree_update_masks(tree), 3u);
    sfa_walk_leaves_upward(tree, sfa_node_clear_mask, nullptr);
    EXPECT_EQ(tree->root->mask, 0u);
    MaskPass pass = {tree, 0};
    sfa_walk_leaves_upward(tree, sfa_node_mask_visit, &pass);
    EXPECT_EQ(pass.largest_mask, 3u);
    EXPECT_EQ(tree->root->mask, 3u);

    StringSet *common = sfa_longest_common_substring(tree, 0, 0);
    ASSERT_NE(common, nullptr);
    ASSERT_EQ(common->count, 1);
    EXPECT_EQ(text_of(common->first), "ab");
    sfa_stringset_free(common);
    EXPECT_EQ(sfa_longest_substrings(tree, 3, 0, 1), nullptr);  // min_len above the best

    // The node-by-node search: the depth-first walk with the candidate rule.
    SubstringSearch search;
    std::memset(&search, 0, sizeof search);
    search.tree = tree;
    search.mode = 1;
    search.full_mask = 3;
    search.max_len = INT_MAX;
    search.candidates_tail = &search.candidates;
    sfa_walk_depth_first(tree, sfa_candidate_visit, &search);
    EXPECT_EQ(search.out_of_memory, 0);
    ASSERT_EQ(search.best_count, 1);
    ASSERT_NE(search.candidates, nullptr);
    ItemString *path = sfa_node_path_string(search.candidates->node, 0);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(text_of(path), "ab");
    sfa_string_free(path);
    while (NodeQueueItem *item = search.candidates) {
        search.candidates = item->next;
        sfa_queue_item_free(item);
    }

    NodeQueueItem *item = sfa_queue_item_new(tree->root);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->node, tree->root);
    EXPECT_EQ(item->next, nullptr);
    EXPECT_EQ(item->prev_link, nullptr);
    sfa_queue_item_free(item);

    sfa_tree_free(tree);
    sfa_stringset_free(set);
}

}  // namespace
