// Tree records and primitives: init/clear/free, nodes and edges, the leaf
// list, the string table.
#include <cstring>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "tree.h"
#include "tree_checker.h"
#include "strings_internal.h"
#include "tree_internal.h"

using sfa_test::check_tree;
using sfa_test::FailureGuard;
using sfa_test::leaf_indexes;
using sfa_test::make_string;
using sfa_test::StringPtr;
using sfa_test::text_of;
using sfa_test::TreePtr;

namespace {

// Takes an edge out of its parent's list and releases it (the caller's part
// of releasing a subtree below a living parent).
void detach(TreeEdge *e) {
    if (e->sibling_next != nullptr) e->sibling_next->sibling_prev_link = e->sibling_prev_link;
    *e->sibling_prev_link = e->sibling_next;
    e->src->edge_count--;
    sfa_mem_free(e);
}

TreePtr new_tree() {
    TreePtr tree(sfa_tree_new(nullptr));
    EXPECT_TRUE(tree);
    return tree;
}

TEST(TreeRecords, FreshTreeHoldsNothing) {
    SuffixTree tree;
    std::memset(&tree, 0x5a, sizeof tree);  // init must not rely on a zeroed record
    ASSERT_EQ(sfa_tree_init(&tree), 1);
    EXPECT_EQ(tree.string_count, 0);
    EXPECT_EQ(tree.allow_duplicates, 1);
    EXPECT_EQ(tree.next_string_index, 0);
    EXPECT_EQ(tree.masks_stale, 0);
    EXPECT_EQ(tree.full_mask, 0u);
    EXPECT_EQ(tree.phase_end, nullptr);
    EXPECT_EQ(tree.leaf_ends, nullptr);
    EXPECT_EQ(tree.leaves, nullptr);
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->index, -1);
    EXPECT_EQ(tree.root->edges, nullptr);
    EXPECT_EQ(tree.root->up_edge, nullptr);
    EXPECT_EQ(sfa_node_is_root(tree.root), 1);
    EXPECT_EQ(sfa_node_is_leaf(tree.root), 1);
    EXPECT_EQ(sfa_node_depth(tree.root), 0u);
    EXPECT_EQ(sfa_node_parent(tree.root), nullptr);
    ASSERT_NE(tree.string_table, nullptr);
    for (int b = 0; b < SFA_STRING_TABLE_SIZE; b++) EXPECT_EQ(tree.string_table[b], nullptr);
    StringPtr s(make_string("ab"));
    EXPECT_EQ(sfa_tree_string_index(&tree, s.get()), -1);
    EXPECT_EQ(check_tree(&tree, {}), "");

    sfa_tree_allow_duplicates(&tree, 0);
    EXPECT_EQ(tree.allow_duplicates, 0);
    sfa_tree_allow_duplicates(&tree, 7);
    EXPECT_NE(tree.allow_duplicates, 0);
    sfa_tree_allow_duplicates(nullptr, 0);
    sfa_tree_clear(&tree);
}

TEST(TreeRecords, NullArgumentsGiveNeutralResults) {
    EXPECT_EQ(sfa_tree_init(nullptr), 0);
    sfa_tree_free(nullptr);
    sfa_node_free(nullptr);
    EXPECT_EQ(sfa_node_is_leaf(nullptr), 0);
    EXPECT_EQ(sfa_node_is_root(nullptr), 0);
    EXPECT_EQ(sfa_edge_length(nullptr), 0u);
    EXPECT_EQ(sfa_node_depth(nullptr), 0u);
    TreePtr tree = new_tree();
    StringPtr s(make_string("a"));
    EXPECT_EQ(sfa_tree_string_index(nullptr, s.get()), -1);
    EXPECT_EQ(sfa_tree_string_index(tree.get(), nullptr), -1);
}

TEST(TreeRecords, InitFailureLeavesNothingAllocated) {
    FailureGuard guard;
    for (uint64_t n = 1;; n++) {
        SuffixTree tree;
        sfa_mem_fail_after(n);
        int32_t ok = sfa_tree_init(&tree);
        bool fired = sfa_mem_failure_fired();
        sfa_mem_fail_after(0);
        if (!fired) {
            EXPECT_EQ(ok, 1);
            sfa_tree_clear(&tree);
            break;
        }
        EXPECT_EQ(ok, 0) << "failure at allocation " << n;
        // LeakSanitizer reports anything left behind.
    }
    sfa_mem_fail_after(1);
    EXPECT_EQ(sfa_tree_new(nullptr), nullptr);
    sfa_mem_fail_after(2);
    EXPECT_EQ(sfa_tree_new(nullptr), nullptr);
}

TEST(TreeRecords, NodeIdsFormOneSequenceAcrossTrees) {
    FailureGuard guard;
    TreeNode *a = sfa_node_new(5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->index, 5);
    EXPECT_EQ(a->mask, 0u);
    EXPECT_EQ(a->visits, 0u);
    EXPECT_EQ(a->suffix_link, nullptr);
    EXPECT_EQ(a->leaf_prev_link, nullptr);
    sfa_mem_fail_after(1);
    EXPECT_EQ(sfa_node_new(0), nullptr);  // a failed node does not use up an id
    sfa_mem_fail_after(0);
    TreePtr tree = new_tree();
    EXPECT_EQ(tree->root->id, a->id + 1);
    TreeNode *b = sfa_node_new(-1);
    EXPECT_EQ(b->id, a->id + 2);
    sfa_node_free(a);
    sfa_node_free(b);
}

TEST(TreeRecords, EdgeNewLinksAtTheHeadOfTheParent) {
    FailureGuard guard;
    StringPtr s(make_string("abcdefgh"));
    TreeNode *parent = sfa_node_new(-1);
    TreeNode *c1 = sfa_node_new(0);
    TreeNode *c2 = sfa_node_new(1);

    TreeEdge *e1 = sfa_edge_new(parent, c1, s.get(), 3, 5);
    ASSERT_NE(e1, nullptr);
    EXPECT_EQ(parent->edges, e1);
    EXPECT_EQ(parent->edge_count, 1u);
    EXPECT_EQ(e1->sibling_prev_link, &parent->edges);
    EXPECT_EQ(c1->up_edge, e1);
    EXPECT_EQ(e1->src, parent);
    EXPECT_EQ(e1->dst, c1);
    EXPECT_EQ(e1->label.string, s.get());
    EXPECT_EQ(e1->label.end, &e1->label.own_end);
    EXPECT_EQ(e1->label.extra, 0);
    EXPECT_EQ(sfa_edge_length(e1), 3u);
    EXPECT_EQ(sfa_node_parent(c1), parent);
    EXPECT_EQ(sfa_node_depth(c1), 3u);
    EXPECT_EQ(sfa_node_is_root(c1), 0);
    EXPECT_EQ(sfa_node_is_leaf(c1), 1);
    EXPECT_EQ(sfa_node_is_leaf(parent), 0);

    TreeEdge *e2 = sfa_edge_new(parent, c2, s.get(), 0, 0);
    EXPECT_EQ(parent->edges, e2);
    EXPECT_EQ(e2->sibling_next, e1);
    EXPECT_EQ(e1->sibling_prev_link, &e2->sibling_next);
    EXPECT_EQ(parent->edge_count, 2u);
    EXPECT_EQ(sfa_edge_length(e2), 1u);

    sfa_mem_fail_after(1);
    TreeNode *c3 = sfa_node_new(2);
    EXPECT_EQ(c3, nullptr);
    sfa_mem_fail_after(0);
    c3 = sfa_node_new(2);
    sfa_mem_fail_after(1);
    EXPECT_EQ(sfa_edge_new(parent, c3, s.get(), 1, 1), nullptr);
    EXPECT_EQ(parent->edge_count, 2u);
    EXPECT_EQ(parent->edges, e2);
    EXPECT_EQ(c3->up_edge, nullptr);
    sfa_mem_fail_after(0);
    sfa_node_free(c3);
    sfa_node_free(parent);  // releases c1, c2 and both edges
}

TEST(TreeRecords, LeafEdgesShareTheirLeafEndValue) {
    FailureGuard guard;
    TreePtr tree = new_tree();
    StringPtr s(make_string("abcdefghij"));
    int32_t value = 7;
    tree->phase_end = &value;
    TreeNode *inner = sfa_node_new(-1);
    sfa_edge_new(tree->root, inner, s.get(), 0, 1);
    TreeNode *l1 = sfa_node_new(0);
    TreeNode *l2 = sfa_node_new(1);
    TreeEdge *e1 = sfa_leaf_edge_new(tree.get(), inner, l1, s.get(), 4);
    TreeEdge *e2 = sfa_leaf_edge_new(tree.get(), inner, l2, s.get(), 6);
    ASSERT_NE(e1, nullptr);
    EXPECT_EQ(e1->label.end, &value);
    EXPECT_EQ(sfa_edge_length(e1), 4u);
    EXPECT_EQ(sfa_edge_length(e2), 2u);
    EXPECT_EQ(sfa_node_depth(l1), 6u);
    value = 8;
    EXPECT_EQ(sfa_edge_length(e1), 5u);
    EXPECT_EQ(sfa_edge_length(e2), 3u);
    EXPECT_EQ(sfa_node_depth(l1), 7u);
    EXPECT_EQ(sfa_node_depth(l2), 5u);

    // Newest leaf first.  Moving a registered leaf below another node, as a
    // split does, keeps its one place in the list.
    EXPECT_EQ(leaf_indexes(tree.get()), (std::vector<int>{1, 0}));
    TreeNode *other = sfa_node_new(-1);
    sfa_edge_new(tree->root, other, s.get(), 9, 9);
    detach(e1);
    sfa_leaf_edge_new(tree.get(), other, l1, s.get(), 9);
    EXPECT_EQ(leaf_indexes(tree.get()), (std::vector<int>{1, 0}));
    EXPECT_EQ(l1->leaf_prev_link, &l2->leaf_next);
    EXPECT_EQ(l2->leaf_prev_link, &tree->leaves);

    // A failed leaf edge registers nothing.
    TreeNode *l3 = sfa_node_new(2);
    sfa_mem_fail_after(1);
    EXPECT_EQ(sfa_leaf_edge_new(tree.get(), other, l3, s.get(), 2), nullptr);
    sfa_mem_fail_after(0);
    EXPECT_EQ(l3->leaf_prev_link, nullptr);
    EXPECT_EQ(leaf_indexes(tree.get()), (std::vector<int>{1, 0}));
    sfa_node_free(l3);
    tree->phase_end = nullptr;
}

TEST(TreeRecords, NodeFreeUnlinksEveryReleasedLeaf) {
    TreePtr tree = new_tree();
    StringPtr s(make_string("abcdef"));
    int32_t value = 5;
    tree->phase_end = &value;
    // root -> inner(ab) -> {leaf 0, inner2 -> {leaf 1, leaf 2}}; root -> leaf 3
    TreeNode *inner = sfa_node_new(-1);
    TreeEdge *up = sfa_edge_new(tree->root, inner, s.get(), 0, 1);
    sfa_leaf_edge_new(tree.get(), inner, sfa_node_new(0), s.get(), 2);
    TreeNode *inner2 = sfa_node_new(-1);
    sfa_edge_new(inner, inner2, s.get(), 3, 3);
    sfa_leaf_edge_new(tree.get(), inner2, sfa_node_new(1), s.get(), 4);
    sfa_leaf_edge_new(tree.get(), inner2, sfa_node_new(2), s.get(), 5);
    sfa_leaf_edge_new(tree.get(), tree->root, sfa_node_new(3), s.get(), 1);
    EXPECT_EQ(leaf_indexes(tree.get()), (std::vector<int>{3, 2, 1, 0}));

    // A single leaf leaves the list.
    TreeNode *leaf2 = inner2->edges->dst;
    TreeEdge *leaf2_up = leaf2->up_edge;
    detach(leaf2_up);
    sfa_node_free(leaf2);
    EXPECT_EQ(leaf_indexes(tree.get()), (std::vector<int>{3, 1, 0}));

    // A subtree takes all its leaves with it; the up edge is the caller's.
    detach(up);
    sfa_node_free(inner);
    EXPECT_EQ(leaf_indexes(tree.get()), (std::vector<int>{3}));
    EXPECT_EQ(tree->leaves->leaf_prev_link, &tree->leaves);
    tree->phase_end = nullptr;
}

// Records of an inserted tree come from the tree's own slabs; records of
// sfa_node_new / sfa_edge_new do not.  Both kinds may meet in one tree and
// are released by the same calls (AddressSanitizer and LeakSanitizer check
// that each is released once and the right way).
TEST(TreeRecords, PooledAndStandaloneRecordsMix) {
    StringPtr s(make_string("abcabxabcd"));
    for (bool release_subtree_first : {false, true}) {
        TreePtr tree = new_tree();
        sfa_tree_add_string(tree.get(), s.get());
        TreeNode *inner = sfa_test::node_at(tree.get(), "abc");
        ASSERT_NE(inner, nullptr);
        // A standalone chain below a pooled inner node, and a pooled leaf
        // moved below a standalone node.
        TreeNode *extra = sfa_node_new(-1);
        ASSERT_NE(sfa_edge_new(inner, extra, s.get(), 9, 9), nullptr);
        ASSERT_NE(sfa_edge_new(extra, sfa_node_new(-1), s.get(), 9, 9), nullptr);
        TreeNode *moved = tree->leaves;
        TreeEdge *moved_up = moved->up_edge;
        if (moved_up->sibling_next != nullptr)
            moved_up->sibling_next->sibling_prev_link = moved_up->sibling_prev_link;
        *moved_up->sibling_prev_link = moved_up->sibling_next;
        moved_up->src->edge_count--;
        sfa_leaf_edge_new(tree.get(), extra, moved, s.get(), 9);
        if (release_subtree_first) {
            TreeEdge *up = inner->up_edge;
            if (up->sibling_next != nullptr) up->sibling_next->sibling_prev_link = up->sibling_prev_link;
            *up->sibling_prev_link = up->sibling_next;
            up->src->edge_count--;
            sfa_node_free(inner);
            for (const TreeNode *l = tree->leaves; l != nullptr; l = l->leaf_next)
                EXPECT_NE(l, moved);
            // Released pooled records are handed out again, zero-filled.
            StringPtr t(make_string("abcabz"));
            sfa_tree_add_string(tree.get(), t.get());
            EXPECT_EQ(sfa_tree_string_index(tree.get(), t.get()), 1);
        }
        tree.reset();
    }
}

TEST(TreeRecords, StringIndexFindsInsertedRecordsOnly) {
    TreePtr tree = new_tree();
    StringPtr x(make_string("ab"));
    // Throwaway strings until one lands in x's bucket.
    std::vector<StringPtr> filler;
    while (filler.size() < SFA_STRING_TABLE_SIZE - 1) filler.emplace_back(make_string("q"));
    StringPtr y(make_string("ba"));
    ASSERT_EQ(y->id, x->id + SFA_STRING_TABLE_SIZE);
    StringPtr same_items_as_x(make_string("ab"));

    sfa_tree_add_string(tree.get(), x.get());
    sfa_tree_add_string(tree.get(), y.get());
    EXPECT_EQ(sfa_tree_string_index(tree.get(), x.get()), 0);
    EXPECT_EQ(sfa_tree_string_index(tree.get(), y.get()), 1);
    EXPECT_EQ(sfa_tree_string_index(tree.get(), same_items_as_x.get()), -1);
    EXPECT_EQ(sfa_tree_string_index(tree.get(), filler[0].get()), -1);
    EXPECT_EQ(tree->next_string_index, 2);
    EXPECT_EQ(check_tree(tree.get(), {x.get(), y.get()}), "");
    // x and y share a bucket of the table: taking either out leaves the
    // other found, and the table then takes a string of the same bucket
    // again.
    sfa_tree_remove_string(tree.get(), x.get());
    EXPECT_EQ(sfa_tree_string_index(tree.get(), x.get()), -1);
    EXPECT_EQ(sfa_tree_string_index(tree.get(), y.get()), 1);
    EXPECT_EQ(check_tree(tree.get(), {y.get()}), "");
    sfa_tree_add_string(tree.get(), x.get());
    EXPECT_EQ(sfa_tree_string_index(tree.get(), x.get()), 2);
    sfa_tree_remove_string(tree.get(), y.get());
    EXPECT_EQ(sfa_tree_string_index(tree.get(), y.get()), -1);
    EXPECT_EQ(sfa_tree_string_index(tree.get(), x.get()), 2);
    EXPECT_EQ(sfa_tree_positions(tree.get()), 3u);
    EXPECT_EQ(check_tree(tree.get(), {x.get()}), "");
}

// Trees, sets and the searches tell strings apart by id alone, and ids come
// from one process-wide counter.  A string made a whole 32-bit cycle of ids
// after another one that still lives must still be told apart from it.
TEST(TreeRecords, StringsAFullIdCycleApartStayApart) {
    const uint64_t cycle = uint64_t{1} << 32;
    StringPtr early(make_string("abab"));
    sfa_string_ids_skip(cycle - 1);
    StringPtr late(make_string("baba"));
    ASSERT_TRUE(early && late);
    EXPECT_NE(early->id, late->id);

    TreePtr tree = new_tree();
    sfa_tree_add_string(tree.get(), early.get());
    sfa_tree_add_string(tree.get(), late.get());
    EXPECT_EQ(sfa_tree_string_index(tree.get(), early.get()), 0);
    EXPECT_EQ(sfa_tree_string_index(tree.get(), late.get()), 1);
    EXPECT_EQ(check_tree(tree.get(), {early.get(), late.get()}), "");
    sfa_tree_remove_string(tree.get(), early.get());
    EXPECT_EQ(sfa_tree_string_index(tree.get(), early.get()), -1);
    EXPECT_EQ(sfa_tree_string_index(tree.get(), late.get()), 1);
    EXPECT_EQ(check_tree(tree.get(), {late.get()}), "");

    // A set unlinks the member with the id it is given.
    sfa_test::SetPtr set(sfa_stringset_new());
    ASSERT_TRUE(set);
    ItemString *kept = make_string("x");
    sfa_string_ids_skip(cycle - 1);
    ItemString *taken = make_string("y");
    sfa_stringset_add(set.get(), kept);
    sfa_stringset_add(set.get(), taken);
    sfa_stringset_remove(set.get(), taken);
    const std::vector<std::string> left = sfa_test::set_texts(set.get());
    EXPECT_EQ(left, std::vector<std::string>{"x"});
    sfa_string_free(left == std::vector<std::string>{"x"} ? taken : kept);
}

TEST(TreeRecords, TreeFreeLeavesInsertedStringsUsable) {
    StringPtr x(make_string("banana"));
    StringPtr y(make_string("ananas"));
    char items[3] = {'a', 'n', 'a'};
    ItemString borrowed;
    sfa_string_init_borrowed(&borrowed, items, 1, 3);
    {
        TreePtr tree = new_tree();
        sfa_tree_add_string(tree.get(), x.get());
        sfa_tree_add_string(tree.get(), y.get());
        sfa_tree_add_string(tree.get(), &borrowed);
        EXPECT_EQ(check_tree(tree.get(), {x.get(), y.get(), &borrowed}), "");
    }
    // ASan reports any release of, or access to, what the tree did not own.
    EXPECT_EQ(text_of(x.get()), "banana");
    EXPECT_EQ(text_of(y.get()), "ananas");
    EXPECT_EQ(text_of(&borrowed), "ana");
    TreePtr again = new_tree();
    sfa_tree_add_string(again.get(), x.get());
    EXPECT_EQ(check_tree(again.get(), {x.get()}), "");
}

TEST(TreeRecords, ClearedRecordCanBeInitialisedAgain) {
    StringPtr x(make_string("abcab"));
    SuffixTree tree;
    ASSERT_EQ(sfa_tree_init(&tree), 1);
    sfa_tree_add_string(&tree, x.get());
    sfa_tree_clear(&tree);
    ASSERT_EQ(sfa_tree_init(&tree), 1);
    EXPECT_EQ(tree.string_count, 0);
    EXPECT_EQ(tree.next_string_index, 0);
    sfa_tree_add_string(&tree, x.get());
    EXPECT_EQ(sfa_tree_string_index(&tree, x.get()), 0);
    EXPECT_EQ(check_tree(&tree, {x.get()}), "");
    sfa_tree_clear(&tree);
}

}  // namespace
