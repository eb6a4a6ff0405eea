// Tree walks: visit orders and pruning on hand-built trees, the leaves-upward
// walk against its literal queue-with-rotation form, visitors that re-hang
// nodes, broken trees and exhausted memory.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "analysis_internal.h"
#include "fixtures.h"
#include "reference_walks.h"
#include "tree_checker.h"
#include "tree_internal.h"

using namespace sfa_test;

namespace {

// A tree assembled from primitives.  Labels are one item long and never
// read; leaf edges end at a value owned here.
struct HandTree {
    SuffixTree tree;
    int32_t leaf_end = 0;
    StringPtr text{make_string("x")};
    std::vector<TreeNode *> nodes; // creation order; nodes[0] is the root

    HandTree() {
        sfa_tree_init(&tree);
        tree.phase_end = &leaf_end;
        nodes.push_back(tree.root);
    }
    ~HandTree() { sfa_tree_clear(&tree); }

    TreeNode *inner(TreeNode *parent) {
        TreeNode *node = sfa_node_new(-1);
        sfa_edge_new(parent, node, text.get(), 0, 0);
        nodes.push_back(node);
        return node;
    }
    TreeNode *leaf(TreeNode *parent) {
        TreeNode *node = sfa_node_new(0);
        sfa_leaf_edge_new(&tree, parent, node, text.get(), 0);
        nodes.push_back(node);
        return node;
    }
    // Creation numbers of the given nodes.
    std::vector<int> numbers(const std::vector<TreeNode *> &seen) const {
        std::vector<int> out;
        for (TreeNode *node : seen) {
            int k = 0;
            while (k < static_cast<int>(nodes.size()) && nodes[k] != node) ++k;
            out.push_back(k);
        }
        return out;
    }
};

const Walk kAllWalks[] = {sfa_walk_breadth_first, sfa_walk_depth_first, sfa_walk_leaves_upward,
                          sfa_tree_foreach_leaf};

}  // namespace

TEST(WalkTest, NullTreeOrVisitorCallsNothing) {
    HandTree h;
    h.leaf(h.tree.root);
    for (Walk walk : kAllWalks) {
        EXPECT_TRUE(visit_order(walk, nullptr).empty());
        walk(&h.tree, nullptr, nullptr); // must not crash
    }
}

TEST(WalkTest, TreeWithoutStrings) {
    TextTree t({});
    TreeNode *root = t.get()->root;
    EXPECT_EQ(visit_order(sfa_walk_breadth_first, t.get()), std::vector<TreeNode *>{root});
    EXPECT_EQ(visit_order(sfa_walk_depth_first, t.get()), std::vector<TreeNode *>{root});
    EXPECT_TRUE(visit_order(sfa_walk_leaves_upward, t.get()).empty());
    EXPECT_TRUE(visit_order(sfa_tree_foreach_leaf, t.get()).empty());
}

// Root with N1, N2, N3 added in that order; N1 has A then B, N2 has C, N3
// has D then E.  Edge lists read newest first.
TEST(WalkTest, BreadthAndDepthFirstOrdersAndPruning) {
    HandTree h;
    TreeNode *root = h.tree.root;
    TreeNode *n1 = h.inner(root); // 1
    TreeNode *n2 = h.inner(root); // 2
    TreeNode *n3 = h.inner(root); // 3
    h.leaf(n1);                   // 4 = A
    h.leaf(n1);                   // 5 = B
    h.leaf(n2);                   // 6 = C
    h.leaf(n3);                   // 7 = D
    h.leaf(n3);                   // 8 = E

    struct Case {
        Walk walk;
        std::vector<TreeNode *> prune;
        std::vector<int> expected;
    } cases[] = {
        {sfa_walk_breadth_first, {}, {0, 3, 2, 1, 8, 7, 6, 5, 4}},
        {sfa_walk_depth_first, {}, {0, 1, 4, 5, 2, 6, 3, 7, 8}},
        {sfa_walk_breadth_first, {root}, {0}},
        {sfa_walk_depth_first, {root}, {0}},
        {sfa_walk_breadth_first, {n2}, {0, 3, 2, 1, 8, 7, 5, 4}},
        {sfa_walk_depth_first, {n2}, {0, 1, 4, 5, 2, 3, 7, 8}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(h.numbers(visit_order(c.walk, &h.tree, c.prune)), c.expected);
    }
}

TEST(WalkTest, LeafLoopFollowsLeafListAndStopsAtZero) {
    HandTree h;
    TreeNode *a = h.leaf(h.tree.root); // 1
    TreeNode *x = h.inner(h.tree.root);
    TreeNode *b = h.leaf(x); // 3
    h.leaf(x);               // 4
    EXPECT_EQ(h.numbers(visit_order(sfa_tree_foreach_leaf, &h.tree)), (std::vector<int>{4, 3, 1}));
    EXPECT_EQ(h.numbers(visit_order(sfa_tree_foreach_leaf, &h.tree, {b})),
              (std::vector<int>{4, 3}));
    (void)a;
}

TEST(WalkTest, LeavesUpwardSmallShapes) {
    {   // Two leaves, then the root.
        HandTree h;
        h.leaf(h.tree.root);
        h.leaf(h.tree.root);
        EXPECT_EQ(h.numbers(visit_order(sfa_walk_leaves_upward, &h.tree)),
                  (std::vector<int>{2, 1, 0}));
        EXPECT_EQ(h.tree.root->visits, 2u);
    }
    {   // root -> X -> (L1, L2) with L1 first in the leaf list.
        HandTree h;
        TreeNode *x = h.inner(h.tree.root);
        h.leaf(x); // 2 = L2
        h.leaf(x); // 3 = L1
        EXPECT_EQ(h.numbers(visit_order(sfa_walk_leaves_upward, &h.tree)),
                  (std::vector<int>{3, 2, 1, 0}));
    }
    {   // A waits at the front while B is visited; B's visit completes A, but
        // the queue goes on to D before it comes round to A again.
        HandTree h;
        TreeNode *root = h.tree.root;
        TreeNode *d = h.inner(root); // 1
        TreeNode *a = h.inner(root); // 2
        TreeNode *b = h.inner(a);    // 3
        h.leaf(d);                   // 4 = L5
        h.leaf(b);                   // 5 = L3
        h.leaf(d);                   // 6 = L4
        h.leaf(b);                   // 7 = L2
        h.leaf(a);                   // 8 = L1
        // Leaf list: L1 (A), L2 (B), L4 (D), L3 (B), L5 (D); queue A, B, D.
        EXPECT_EQ(h.numbers(visit_order(sfa_walk_leaves_upward, &h.tree)),
                  (std::vector<int>{8, 7, 6, 5, 4, 3, 1, 2, 0}));
        EXPECT_EQ(h.numbers(visit_order(reference_walk_leaves_upward, &h.tree)),
                  (std::vector<int>{8, 7, 6, 5, 4, 3, 1, 2, 0}));
    }
}

TEST(WalkTest, LeavesUpwardIgnoresTheVisitorsResult) {
    TextTree t({"abcab", "bca"});
    std::vector<TreeNode *> all = visit_order(sfa_walk_breadth_first, t.get());
    EXPECT_EQ(visit_order(sfa_walk_leaves_upward, t.get(), all),
              visit_order(sfa_walk_leaves_upward, t.get()));
}

namespace {

// Every node once, children oldest edge first, without recursion.
std::vector<TreeNode *> expected_preorder(SuffixTree *tree) {
    std::vector<TreeNode *> out, stack{tree->root};
    while (!stack.empty()) {
        TreeNode *node = stack.back();
        stack.pop_back();
        out.push_back(node);
        for (TreeEdge *e = node->edges; e != nullptr; e = e->sibling_next) stack.push_back(e->dst);
    }
    return out;
}

void expect_walks_match_oracles(SuffixTree *tree, const std::string &what) {
    EXPECT_EQ(visit_order(sfa_walk_leaves_upward, tree),
              visit_order(reference_walk_leaves_upward, tree))
        << what;
    EXPECT_EQ(visit_order(sfa_walk_depth_first, tree), expected_preorder(tree)) << what;
}

}  // namespace

TEST(WalkTest, LeavesUpwardMatchesLiteralWalkOnBuiltTrees) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 300; ++round) {
        int alphabet = 1 + round % 4;
        std::vector<std::string> texts(1 + rng() % 8);
        for (std::string &s : texts) {
            s.resize(rng() % 41);
            for (char &c : s) c = static_cast<char>('a' + rng() % alphabet);
        }
        TextTree t(texts);
        expect_walks_match_oracles(t.get(), "round " + std::to_string(round));
    }
    TextTree chain({std::string(3000, 'a')});
    expect_walks_match_oracles(chain.get(), "a^3000");
    TextTree periodic({std::string(1500, 'a') + "b" + std::string(1500, 'a'), "abababababab"});
    expect_walks_match_oracles(periodic.get(), "periodic");
}

TEST(WalkTest, LeavesUpwardMatchesLiteralWalkOnHandBuiltShapes) {
    {   // A single-child chain: every inner node completes at once.
        HandTree h;
        TreeNode *n = h.tree.root;
        for (int i = 0; i < 3000; ++i) n = h.inner(n);
        h.leaf(n);
        expect_walks_match_oracles(&h.tree, "single-child chain");
    }
    {   // A comb whose spine waits on its deepest node, with the leaves
        // listed deepest first and shallowest first in alternation.
        HandTree h;
        std::vector<TreeNode *> spine{h.tree.root};
        for (int i = 0; i < 2000; ++i) spine.push_back(h.inner(spine.back()));
        for (int i = 0; i <= 2000; ++i) {
            h.leaf(spine[i % 2 ? i : 2000 - i]);
            h.leaf(spine[i]);
        }
        expect_walks_match_oracles(&h.tree, "comb");
    }
    {   // Random shapes: each new node hangs below a random inner node.
        std::mt19937 rng(7);
        for (int round = 0; round < 50; ++round) {
            HandTree h;
            std::vector<TreeNode *> inner{h.tree.root};
            for (int i = 0; i < 300; ++i) {
                TreeNode *parent = inner[rng() % inner.size()];
                if (rng() % 3 == 0)
                    inner.push_back(h.inner(parent));
                else
                    h.leaf(parent);
            }
            for (TreeNode *n : inner)
                if (n->edge_count == 0) h.leaf(n);
            expect_walks_match_oracles(&h.tree, "random shape " + std::to_string(round));
        }
    }
}

namespace {

// Visitor allowed to change the tree: while the visited node is the only
// child of a non-root parent, it re-hangs the node under its grandparent and
// releases the parent (which was never counted or queued).
struct Rehang {
    HandTree *h;
    std::vector<int> seen;
};

int rehang_visit(TreeNode *node, void *data) {
    Rehang *r = static_cast<Rehang *>(data);
    r->seen.push_back(r->h->numbers({node})[0]);
    while (node->up_edge != nullptr) {
        TreeNode *parent = node->up_edge->src;
        if (parent->up_edge == nullptr || parent->edge_count != 1) break;
        TreeEdge *edge = node->up_edge;
        TreeEdge *above = parent->up_edge;
        TreeNode *grand = above->src;
        // Unlink `above` from the grandparent and `edge` from the parent.
        if (above->sibling_next) above->sibling_next->sibling_prev_link = above->sibling_prev_link;
        *above->sibling_prev_link = above->sibling_next;
        parent->edges = nullptr;
        parent->edge_count = 0;
        // Link `edge` first under the grandparent.
        edge->sibling_next = grand->edges;
        edge->sibling_prev_link = &grand->edges;
        if (grand->edges) grand->edges->sibling_prev_link = &edge->sibling_next;
        grand->edges = edge;
        edge->src = grand;
        for (TreeNode *&n : r->h->nodes)
            if (n == parent) n = nullptr;
        sfa_node_free(parent);
        sfa_mem_free(above);
    }
    return 1;
}

void build_rehang_shape(HandTree &h) {
    TreeNode *root = h.tree.root;
    TreeNode *x = h.inner(root);
    TreeNode *p1 = h.inner(x);
    TreeNode *p2 = h.inner(p1);
    TreeNode *y = h.inner(p2);
    h.leaf(y);
    h.leaf(y);
    TreeNode *q = h.inner(x);
    h.leaf(q);
    h.leaf(root);
    TreeNode *z = h.inner(root);
    TreeNode *z1 = h.inner(z);
    h.leaf(z1);
    h.leaf(z);
}

}  // namespace

TEST(WalkTest, LeavesUpwardToleratesVisitorsThatReHangNodes) {
    HandTree fast, literal;
    build_rehang_shape(fast);
    build_rehang_shape(literal);
    Rehang a{&fast, {}}, b{&literal, {}};
    sfa_walk_leaves_upward(&fast.tree, rehang_visit, &a);
    reference_walk_leaves_upward(&literal.tree, rehang_visit, &b);
    EXPECT_EQ(a.seen, b.seen);
    EXPECT_EQ(a.seen.size(), fast.nodes.size() - 4); // p1, p2, q and z1 merged away
    EXPECT_EQ(dump_edges(fast.tree.root), dump_edges(literal.tree.root));
}

TEST(WalkTest, LeavesUpwardStopsOnATreeThatCanNeverComplete) {
    HandTree h;
    TreeNode *x = h.inner(h.tree.root);
    TreeNode *y = h.inner(x);
    h.leaf(y); // 3
    h.leaf(x); // 4
    h.leaf(h.tree.root); // 5
    y->edge_count = 2; // claims a child that does not exist
    EXPECT_EQ(h.numbers(visit_order(sfa_walk_leaves_upward, &h.tree)),
              (std::vector<int>{5, 4, 3}));
    y->edge_count = 1;
}

TEST(WalkTest, LeavesUpwardOutOfMemoryVisitsNothing) {
    FailureGuard guard;
    TextTree t({"abracadabra", "cadabra"});
    const std::vector<TreeNode *> expected = visit_order(sfa_walk_leaves_upward, t.get());
    for (uint64_t n = 1;; ++n) {
        std::vector<TreeNode *> seen;
        sfa_mem_fail_after(n);
        seen = visit_order(sfa_walk_leaves_upward, t.get());
        bool fired = sfa_mem_failure_fired();
        sfa_mem_fail_after(0);
        if (!fired) {
            EXPECT_EQ(seen, expected);
            break;
        }
        EXPECT_TRUE(seen.empty()) << "n = " << n;
    }
}
