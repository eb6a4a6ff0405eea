// The process-wide counters start at their load-time values.  This program
// must make no string or node before these tests, so it holds nothing else.
#include <cstring>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "strings.h"
#include "tree.h"
#include "tree_internal.h"

namespace {

// One test, so that no ordering or filtering can run something before it.
TEST(LoadState, FirstStringIdIsOneAndFirstNodeIdIsZero) {
    sfa_test::FailureGuard guard;
    sfa_test::StringPtr first(sfa_test::make_string("a"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, 1);

    sfa_test::StringPtr second(sfa_test::make_string("b"));
    EXPECT_EQ(second->id, 2);

    char items[1] = {'c'};
    ItemString borrowed;
    sfa_string_init_borrowed(&borrowed, items, 1, 1);
    EXPECT_EQ(borrowed.id, 3);

    sfa_mem_fail_after(2);  // item buffer fails after the id was drawn
    EXPECT_EQ(sfa_test::make_string("d"), nullptr);
    EXPECT_TRUE(sfa_mem_failure_fired());
    sfa_mem_fail_after(0);

    sfa_test::StringPtr fifth(sfa_test::make_string("e"));
    EXPECT_EQ(fifth->id, 5);

    TreeNode *node = sfa_node_new(-1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->id, 0);
    sfa_node_free(node);
}

}  // namespace
