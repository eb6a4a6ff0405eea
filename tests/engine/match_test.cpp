// Matching and tree positions.
#include <cstring>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "fixtures.h"
#include "tree.h"
#include "tree_checker.h"
#include "strings_internal.h"
#include "tree_internal.h"

using sfa_test::make_string;
using sfa_test::node_at;
using sfa_test::StringPtr;
using sfa_test::TreePtr;

namespace {

std::string label_text(const TreeEdge *e) {
    std::string out;
    // The end is read through a pointer and is inclusive, so a one-item label has start equal to
    // *end.
    for (int32_t k = e->label.start; k <= *e->label.end; k++) {
        const ItemString *s = e->label.string;
        // The last counted item is the end marker, so it is printed as '$' and items[k] is not
        // read for it. For "ab", item_count is 3 and k = 2 gives '$'.
        out += static_cast<uint32_t>(k) + 1 == s->item_count ? '$' : static_cast<char>(s->items[k]);
    }
    return out;
}

std::string path_of(const TreeNode *node) {
    std::string path;
    // Climbs from the node to the root, putting each label in front of what is already collected.
    // The root has no up_edge, so its path is "".
    for (; node->up_edge != nullptr; node = node->up_edge->src) path = label_text(node->up_edge) + path;
    return path;
}

// "at node 'ab'", "at leaf 0" or "in [ab$] at 2".
std::string describe(const TreePosition &pos) {
    if (pos.node != nullptr) {
        // A root without edges also has no children, so the up_edge test keeps it from being
        // reported as a leaf.
        if (pos.node->edges == nullptr && pos.node->up_edge != nullptr)
            return "at leaf " + std::to_string(pos.node->index);
        return "at node '" + path_of(pos.node) + "'";
    }
    // Node is tested first, so "cleared" needs both pointers null.
    if (pos.edge == nullptr) return "cleared";
    return "in [" + label_text(pos.edge) + "] at " + std::to_string(pos.offset);
}

struct MatchCase {
    std::string tree_text;  // the one string the tree holds
    std::string from;       // path of the node the match starts at
    std::string query;      // a new record with these items ...
    bool inserted_record;   // ... or the inserted record itself
    uint32_t matched;
    // Expected end position, in the wording that describe() produces.
    std::string point;
};

TEST(TreeMatch, FollowsTheStringAsFarAsTheLabelsAgree) {
    // Inserting "abab" gives a root with edges [ab], [b] and [$], and the nodes 'ab' and 'b' each
    // continue with [ab$] and [$]. So "abb" uses up [ab], finds no edge starting with b, and stops
    // at node 'ab' with 2 items matched. The inserted record itself also matches its end marker,
    // which is why its counts are one higher, 3 for "ab", and it ends at a leaf.
    const std::vector<MatchCase> cases = {
        {"ab", "", "ab", false, 2, "in [ab$] at 2"},
        {"ab", "", "", true, 3, "at leaf 0"},
        {"ab", "", "c", false, 0, "at node ''"},
        {"ab", "", "", false, 0, "at node ''"},  // no items: only an end marker
        {"ab", "", "ba", false, 1, "in [b$] at 1"},
        {"abab", "", "abb", false, 2, "at node 'ab'"},
        // The first run (b, a) goes past the one-item edge [b].
        {"abab", "", "ba", false, 2, "in [ab$] at 1"},
        {"abab", "", "abab", false, 4, "in [ab$] at 2"},
        {"abab", "", "", true, 5, "at leaf 0"},
        {"abab", "ab", "ab", false, 2, "in [ab$] at 2"},
        {"abab", "b", "a", false, 1, "in [ab$] at 1"},
        {"abab", "b", "b", false, 0, "at node 'b'"},
    };
    for (const MatchCase &c : cases) {
        SCOPED_TRACE(c.tree_text + " from '" + c.from + "' query '" + c.query + "'");
        TreePtr tree(sfa_tree_new(nullptr));
        StringPtr x(make_string(c.tree_text));
        sfa_tree_add_string(tree.get(), x.get());
        TreeNode *from = node_at(tree.get(), c.from);
        ASSERT_NE(from, nullptr);

        char items[64];
        // The copy has no bound of its own, so a query added to the table must fit in the 64 bytes
        // of items.
        std::memcpy(items, c.query.data(), c.query.size());
        ItemString query;
        sfa_string_init_borrowed(&query, items, 1, static_cast<uint32_t>(c.query.size()));
        ItemString *s = c.inserted_record ? x.get() : &query;

        TreePosition pos;
        // Filling the position with junk first makes a field that the match leaves unwritten show
        // up in describe(), instead of passing as a lucky zero.
        std::memset(&pos, 0x5a, sizeof pos);
        EXPECT_EQ(sfa_tree_match(tree.get(), from, s, &pos), c.matched);
        EXPECT_EQ(describe(pos), c.point);
    }
}

TEST(TreeMatch, NullArgumentsClearThePosition) {
    TreePtr tree(sfa_tree_new(nullptr));
    StringPtr x(make_string("ab"));
    sfa_tree_add_string(tree.get(), x.get());
    struct Row {
        SuffixTree *tree;
        TreeNode *node;
        ItemString *string;
    };
    // Each row has exactly one null argument, so each null check is tested alone.
    for (Row r : {Row{nullptr, tree->root, x.get()}, Row{tree.get(), nullptr, x.get()},
                  Row{tree.get(), tree->root, nullptr}}) {
        TreePosition pos;
        std::memset(&pos, 0x5a, sizeof pos);
        EXPECT_EQ(sfa_tree_match(r.tree, r.node, r.string, &pos), 0u);
        EXPECT_EQ(pos.node, nullptr);
        EXPECT_EQ(pos.edge, nullptr);
        EXPECT_EQ(pos.offset, 0u);
    }
    // With a position to fill, these arguments would match all 3 items; a null position gives 0
    // instead.
    EXPECT_EQ(sfa_tree_match(tree.get(), tree->root, x.get(), nullptr), 0u);
}

TEST(TreeMatch, FindEdgeChoosesByFirstItem) {
    TreePtr tree(sfa_tree_new(nullptr));
    StringPtr x(make_string("ab"));
    StringPtr other(make_string("ab"));
    sfa_tree_add_string(tree.get(), x.get());
    TreeNode *root = tree->root;

    // other is a separate record with the same text, so finding the edge shows that ordinary items
    // are compared by value, not by record.
    TreeEdge *a = sfa_node_find_edge(root, other.get(), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->label.start, 0);
    EXPECT_EQ(sfa_node_find_edge(root, other.get(), 1)->label.start, 1);
    // End markers: only the inserted record's own one is on an edge.
    TreeEdge *end = sfa_node_find_edge(root, x.get(), 2);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->label.start, 2);
    EXPECT_EQ(sfa_node_find_edge(root, other.get(), 2), nullptr);
    // Beyond the end marker, and nulls.
    EXPECT_EQ(sfa_node_find_edge(root, x.get(), 3), nullptr);
    // The largest index catches a bounds check that adds one in 32 bits, since the sum would wrap
    // to 0 and seem in range.
    EXPECT_EQ(sfa_node_find_edge(root, x.get(), UINT32_MAX), nullptr);
    EXPECT_EQ(sfa_node_find_edge(nullptr, x.get(), 0), nullptr);
    EXPECT_EQ(sfa_node_find_edge(root, nullptr, 0), nullptr);
    StringPtr c(make_string("c"));
    EXPECT_EQ(sfa_node_find_edge(root, c.get(), 0), nullptr);
}

// Label items are compared with the label string's operations.
int caseless(const void *a, const void *b) {
    // tolower is defined only for EOF and values that fit an unsigned char, hence the cast before
    // the read.
    int x = std::tolower(*static_cast<const unsigned char *>(a));
    int y = std::tolower(*static_cast<const unsigned char *>(b));
    return x - y;
}

TEST(TreeMatch, ComparesWithTheLabelStringsOperations) {
    ItemOps *ops = sfa_ops_new(caseless, nullptr, nullptr);
    TreePtr tree(sfa_tree_new(nullptr));
    StringPtr x(make_string("ab"));
    // Set before the insertion, so the tree is built and searched with the same comparison.
    sfa_string_set_ops(x.get(), ops);
    sfa_tree_add_string(tree.get(), x.get());
    StringPtr upper(make_string("AB"));
    TreePosition pos;
    // upper keeps the operations make_string gave it, so a match of 2 can only come from those of
    // the label's string. Its end marker does not match, as it belongs to another record.
    EXPECT_EQ(sfa_tree_match(tree.get(), tree->root, upper.get(), &pos), 2u);
    EXPECT_NE(sfa_node_find_edge(tree->root, upper.get(), 1), nullptr);
    tree.reset();
    sfa_ops_free(ops);
}

TEST(TreePosition, AdvanceMovesOneItemDown) {
    StringPtr s(make_string("abcdef"));
    TreeNode *top = sfa_node_new(-1);
    TreeNode *one = sfa_node_new(-1);
    TreeNode *three = sfa_node_new(-1);
    // The nodes are linked by hand, without a tree: this label is the single item "a", the next
    // one the three items "bcd".
    TreeEdge *short_edge = sfa_edge_new(top, one, s.get(), 0, 0);
    TreeEdge *long_edge = sfa_edge_new(top, three, s.get(), 1, 3);

    TreePosition pos;
    sfa_position_at_node(&pos, top);
    // One step uses up a one-item label, so the position goes straight to the child and never
    // rests on the edge.
    sfa_position_advance(&pos, short_edge);
    EXPECT_EQ(pos.node, one);
    EXPECT_EQ(pos.edge, nullptr);
    EXPECT_EQ(pos.offset, 0u);

    sfa_position_at_node(&pos, top);
    sfa_position_advance(&pos, long_edge);
    EXPECT_EQ(pos.node, nullptr);
    EXPECT_EQ(pos.edge, long_edge);
    EXPECT_EQ(pos.offset, 1u);
    sfa_position_advance(&pos, short_edge);  // inside an edge the argument is not read
    EXPECT_EQ(pos.edge, long_edge);
    EXPECT_EQ(pos.offset, 2u);
    // The third step reaches the end of "bcd". A position there is held as the child node with a
    // null edge and offset 0, not as offset 3 on the edge.
    sfa_position_advance(&pos, nullptr);
    EXPECT_EQ(pos.node, three);
    EXPECT_EQ(pos.edge, nullptr);
    EXPECT_EQ(pos.offset, 0u);

    sfa_position_on_edge(&pos, long_edge, 2);
    EXPECT_EQ(pos.node, nullptr);
    EXPECT_EQ(pos.offset, 2u);
    // A null position must be tolerated; the test passes here simply by not crashing.
    sfa_position_advance(nullptr, long_edge);
    // The only release of the nodes and edges built above, made while the string their labels
    // point to is still alive.
    sfa_node_free(top);
}

}  // namespace
