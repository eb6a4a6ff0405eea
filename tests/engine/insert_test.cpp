// String insertion: exact shapes of small trees, random trees against the
// checker, deep trees, strings of no items, and running out of memory at
// every allocation of an insertion.
#include <cstring>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "tree.h"
#include "tree_checker.h"
#include "strings_internal.h"
#include "tree_internal.h"

using sfa_test::check_tree;
using sfa_test::CheckOptions;
using sfa_test::dump_edges;
using sfa_test::dump_tree;
using sfa_test::EndNames;
using sfa_test::FailureGuard;
using sfa_test::leaf_indexes;
using sfa_test::make_string;
using sfa_test::node_at;
using sfa_test::StringPtr;
using sfa_test::text_of;
using sfa_test::TreePtr;

namespace {

// The TreePtr owns the tree, so an ASSERT that leaves a test early still releases it. Tests
// declare their strings before the tree, so that the tree, which points at the string records, is
// destroyed first.
TreePtr empty_tree() { return TreePtr(sfa_tree_new(nullptr)); }

// A string of no items: only its end marker.
struct EmptyString {
    // The record borrows this byte instead of copying it, so the struct must stay where it is for
    // as long as a tree holds the record: moving or copying it would leave the record pointing
    // into the old object.
    char storage[1] = {0};
    ItemString record;
    EmptyString() { sfa_string_init_borrowed(&record, storage, 1, 0); }
};

// Counts finished insertions through the list of LeafEnds. Inserting the same record again adds
// one although it adds no leaf, while a skipped insertion adds none.
int leaf_end_count(const SuffixTree *tree) {
    int n = 0;
    for (const LeafEnd *le = tree->leaf_ends; le != nullptr; le = le->next) n++;
    return n;
}

// ---------------------------------------------------------------------------
// Worked examples: exact edge lists (newest first), leaves and links.

TEST(TreeInsert, AbIntoAnEmptyTree) {
    // The string ab has three positions, 0 and 1 for its items and 2 for the end marker, and no
    // item repeats, so each suffix hangs directly from the root. Edges and leaves are both listed
    // newest first, hence 2, 1, 0.
    TreePtr tree = empty_tree();
    StringPtr x(make_string("ab"));
    EXPECT_EQ(sfa_tree_add_string_checked(tree.get(), x.get()), SFA_INSERT_DONE);
    EXPECT_EQ(dump_edges(tree->root), "[$] -> leaf 2, [b$] -> leaf 1, [ab$] -> leaf 0");
    EXPECT_EQ(leaf_indexes(tree.get()), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(tree->string_count, 1);
    EXPECT_EQ(tree->next_string_index, 1);
    EXPECT_EQ(tree->masks_stale, 1);
    ASSERT_NE(tree->leaf_ends, nullptr);
    // Label ends are inclusive, so the value 2 is the position of the end marker itself.
    EXPECT_EQ(tree->leaf_ends->value, 2);
    EXPECT_EQ(tree->phase_end, &tree->leaf_ends->value);
    EXPECT_EQ(tree->extension, 2);
    EXPECT_EQ(sfa_tree_string_index(tree.get(), x.get()), 0);
    // The leaf edges share one pointer to the end of their labels instead of holding a number
    // each. One write to the LeafEnd value therefore lengthens them all, which is why the pointers
    // are compared here and not the values.
    for (TreeEdge *e = tree->root->edges; e != nullptr; e = e->sibling_next)
        EXPECT_EQ(e->label.end, tree->phase_end);
    EXPECT_EQ(check_tree(tree.get(), {x.get()}), "");
}

// The second a is already on the path of the first, so nothing is added until the end marker
// arrives. The marker differs from the a that follows on the leaf edge, so that edge is split
// after one item: the upper part becomes [a], with leaf 0 and the new leaf 1 below it.
TEST(TreeInsert, AaSplitsTheFirstLeafEdge) {
    TreePtr tree = empty_tree();
    StringPtr x(make_string("aa"));
    sfa_tree_add_string(tree.get(), x.get());
    EXPECT_EQ(dump_edges(tree->root), "[$] -> leaf 2, [a] -> node");
    TreeNode *v = node_at(tree.get(), "a");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(dump_edges(v), "[$] -> leaf 1, [a$] -> leaf 0");
    EXPECT_EQ(v->suffix_link, tree->root);
    EXPECT_EQ(v->index, -1);
    // An inner edge ends at its own number. If it still pointed at the shared LeafEnd value, it
    // would grow along with the leaf edges.
    EXPECT_EQ(v->up_edge->label.end, &v->up_edge->label.own_end);
    EXPECT_EQ(leaf_indexes(tree.get()), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(check_tree(tree.get(), {x.get()}), "");
}

// Items 2 and 3 repeat ab and add nothing. The end marker then splits [abab$] for suffix 2 and
// [bab$] for suffix 3, and gives the root leaf 4. The two inner nodes spell ab and b, so the
// suffix links must run from ab to b and on to the root.
TEST(TreeInsert, AbabLinksItsInnerNodes) {
    TreePtr tree = empty_tree();
    StringPtr x(make_string("abab"));
    sfa_tree_add_string(tree.get(), x.get());
    EXPECT_EQ(dump_edges(tree->root), "[$] -> leaf 4, [b] -> node, [ab] -> node");
    TreeNode *n = node_at(tree.get(), "b");
    TreeNode *m = node_at(tree.get(), "ab");
    ASSERT_NE(n, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(dump_edges(n), "[$] -> leaf 3, [ab$] -> leaf 1");
    EXPECT_EQ(dump_edges(m), "[$] -> leaf 2, [ab$] -> leaf 0");
    EXPECT_EQ(m->suffix_link, n);
    EXPECT_EQ(n->suffix_link, tree->root);
    EXPECT_EQ(leaf_indexes(tree.get()), (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_EQ(check_tree(tree.get(), {x.get()}), "");
}

// The end marker of one record never equals that of another, even when all their items do. So y
// follows x's paths through ab and b and parts from them only at the marker, which turns both
// places into inner nodes with one leaf for each string. EndNames lets the dump tell the two
// markers apart.
TEST(TreeInsert, SecondRecordWithEqualItemsSplitsBothPaths) {
    TreePtr tree = empty_tree();
    StringPtr x(make_string("ab"));
    StringPtr y(make_string("ab"));
    sfa_tree_add_string(tree.get(), x.get());
    // Saved before the second insertion, because phase_end then moves on to y's LeafEnd while x's
    // edges must keep pointing here.
    int32_t *x_end = tree->phase_end;
    EXPECT_EQ(sfa_tree_add_string_checked(tree.get(), y.get()), SFA_INSERT_DONE);
    EndNames names{{x.get(), "x"}, {y.get(), "y"}};
    EXPECT_EQ(dump_edges(tree->root, names), "[$y] -> leaf 2, [$x] -> leaf 2, [b] -> node, [ab] -> node");
    TreeNode *m = node_at(tree.get(), "ab");
    TreeNode *n = node_at(tree.get(), "b");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(dump_edges(m, names), "[$y] -> leaf 0, [$x] -> leaf 0");
    EXPECT_EQ(dump_edges(n, names), "[$y] -> leaf 1, [$x] -> leaf 1");
    EXPECT_EQ(m->suffix_link, n);
    EXPECT_EQ(n->suffix_link, tree->root);
    // x's leaf edges still end at x's LeafEnd value, y's at y's.
    EXPECT_EQ(m->edges->sibling_next->label.end, x_end);
    EXPECT_EQ(n->edges->sibling_next->label.end, x_end);
    EXPECT_EQ(m->edges->label.end, tree->phase_end);
    EXPECT_NE(x_end, tree->phase_end);
    EXPECT_EQ(*x_end, 2);
    EXPECT_EQ(sfa_tree_string_index(tree.get(), y.get()), 1);
    EXPECT_EQ(leaf_indexes(tree.get()), (std::vector<int>{2, 1, 0, 2, 1, 0}));
    EXPECT_EQ(check_tree(tree.get(), {x.get(), y.get()}), "");
}

// The whole of y matches the b of x's leaf edge [b$x], and its own marker then forces a split. The
// new node takes the place of the old edge in the root's list, and [ab$x] stays whole because y
// has no suffix that begins with a.
TEST(TreeInsert, SuffixOfAnInsertedStringSplitsBelowTheRoot) {
    TreePtr tree = empty_tree();
    StringPtr x(make_string("ab"));
    StringPtr y(make_string("b"));
    sfa_tree_add_string(tree.get(), x.get());
    sfa_tree_add_string(tree.get(), y.get());
    EndNames names{{x.get(), "x"}, {y.get(), "y"}};
    EXPECT_EQ(dump_edges(tree->root, names),
              "[$y] -> leaf 1, [$x] -> leaf 2, [b] -> node, [ab$x] -> leaf 0");
    TreeNode *k = node_at(tree.get(), "b");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(dump_edges(k, names), "[$y] -> leaf 0, [$x] -> leaf 1");
    EXPECT_EQ(k->suffix_link, tree->root);
    EXPECT_EQ(check_tree(tree.get(), {x.get(), y.get()}), "");
}

// With duplicates off, a string whose items can all be read from the root, as a whole string or
// inside another, is turned away. The end marker is left out of that question; otherwise an equal
// string in a new record would never count as present.
TEST(TreeInsert, DuplicateSwitchSkipsStringsAlreadyOnAPath) {
    TreePtr tree = empty_tree();
    sfa_tree_allow_duplicates(tree.get(), 0);
    StringPtr ab(make_string("ab"));
    ASSERT_EQ(sfa_tree_add_string_checked(tree.get(), ab.get()), SFA_INSERT_DONE);
    const std::string before = dump_tree(tree.get());

    StringPtr ab2(make_string("ab")), b(make_string("b")), a(make_string("a"));
    EmptyString none;
    struct Row {
        ItemString *s;
        int32_t expected;
    };
    for (Row r : {Row{ab2.get(), SFA_INSERT_SKIPPED}, Row{b.get(), SFA_INSERT_SKIPPED},
                  Row{a.get(), SFA_INSERT_SKIPPED}, Row{&none.record, SFA_INSERT_SKIPPED},
                  // The very record again: its items lie on a path as well.
                  Row{ab.get(), SFA_INSERT_SKIPPED}}) {
        SCOPED_TRACE(text_of(r.s));
        EXPECT_EQ(sfa_tree_add_string_checked(tree.get(), r.s), r.expected);
        // The lookup goes by record and not by items: ab2 spells the same text as ab, yet it is
        // not in the tree and answers -1.
        EXPECT_EQ(sfa_tree_string_index(tree.get(), r.s), r.s == ab.get() ? 0 : -1);
        EXPECT_EQ(dump_tree(tree.get()), before);  // no entry, index, LeafEnd or count
    }
    // Neither text occurs in ab: ba needs an a after the b, where ab has only its end marker, and
    // abc runs one item past it. They get the indexes 1 and 2, which shows that the five skipped
    // strings used up none.
    StringPtr ba(make_string("ba")), abc(make_string("abc"));
    EXPECT_EQ(sfa_tree_add_string_checked(tree.get(), ba.get()), SFA_INSERT_DONE);
    EXPECT_EQ(sfa_tree_add_string_checked(tree.get(), abc.get()), SFA_INSERT_DONE);
    EXPECT_EQ(sfa_tree_string_index(tree.get(), ba.get()), 1);
    EXPECT_EQ(sfa_tree_string_index(tree.get(), abc.get()), 2);
    EXPECT_EQ(tree->string_count, 3);
    EXPECT_EQ(leaf_end_count(tree.get()), 3);
    EXPECT_EQ(check_tree(tree.get(), {ab.get(), ba.get(), abc.get()}), "");

    // The switch acts on insertions from now on. The string b, skipped above, is accepted now
    // although it still occurs in ab, ba and abc.
    sfa_tree_allow_duplicates(tree.get(), 1);
    EXPECT_EQ(sfa_tree_add_string_checked(tree.get(), b.get()), SFA_INSERT_DONE);
    EXPECT_EQ(check_tree(tree.get(), {ab.get(), ba.get(), abc.get(), b.get()}), "");
}

// A string of no items still has one position, its end marker, and so one suffix: a single leaf
// with index 0 right below the root.
TEST(TreeInsert, StringOfNoItemsGetsOneLeafAndIsFound) {
    {
        TreePtr tree = empty_tree();
        EmptyString e;
        EXPECT_EQ(sfa_tree_add_string_checked(tree.get(), &e.record), SFA_INSERT_DONE);
        EXPECT_EQ(dump_edges(tree->root), "[$] -> leaf 0");
        EXPECT_EQ(tree->leaf_ends->value, 0);
        EXPECT_EQ(sfa_tree_string_index(tree.get(), &e.record), 0);
        EXPECT_EQ(sfa_tree_positions(tree.get()), 1u);
        EXPECT_EQ(check_tree(tree.get(), {&e.record}), "");
        // The table's record of it has no buffer; taking it out releases
        // that record (the sanitizers see a bad release) and leaves the
        // empty tree.
        sfa_tree_remove_string(tree.get(), &e.record);
        EXPECT_EQ(sfa_tree_string_index(tree.get(), &e.record), -1);
        EXPECT_EQ(sfa_tree_positions(tree.get()), 0u);
        EXPECT_EQ(dump_edges(tree->root), "");
        EXPECT_EQ(check_tree(tree.get(), {}), "");
    }
    // Each empty string brings a marker of its own, so e and f get separate edges from the root.
    // Both leaves have index 0, since the marker is the first position there, while x's marker
    // stands at position 2.
    TreePtr tree = empty_tree();
    StringPtr x(make_string("ab"));
    EmptyString e, f;
    sfa_tree_add_string(tree.get(), x.get());
    sfa_tree_add_string(tree.get(), &e.record);
    sfa_tree_add_string(tree.get(), &f.record);
    EndNames names{{x.get(), "x"}, {&e.record, "e"}, {&f.record, "f"}};
    EXPECT_EQ(dump_edges(tree->root, names),
              "[$f] -> leaf 0, [$e] -> leaf 0, [$x] -> leaf 2, [b$x] -> leaf 1, [ab$x] -> leaf 0");
    EXPECT_EQ(sfa_tree_string_index(tree.get(), &e.record), 1);
    EXPECT_EQ(sfa_tree_string_index(tree.get(), &f.record), 2);
    EXPECT_EQ(check_tree(tree.get(), {x.get(), &e.record, &f.record}), "");
}

// A record's end marker does equal itself, so on the second insertion the whole string, marker
// included, is already on a path. No edge or leaf changes. What is added is the bookkeeping: a
// second table entry, the next index and another LeafEnd.
TEST(TreeInsert, SameRecordTwiceOnlyRegistersAgain) {
    TreePtr tree = empty_tree();
    StringPtr x(make_string("abab"));
    sfa_tree_add_string(tree.get(), x.get());
    const std::string root_edges = dump_edges(tree->root);
    const std::string m_edges = dump_edges(node_at(tree.get(), "ab"));
    const std::vector<int> leaves = leaf_indexes(tree.get());
    LeafEnd *first_end = tree->leaf_ends;

    EXPECT_EQ(sfa_tree_add_string_checked(tree.get(), x.get()), SFA_INSERT_DONE);
    EXPECT_EQ(dump_edges(tree->root), root_edges);
    EXPECT_EQ(dump_edges(node_at(tree.get(), "ab")), m_edges);
    EXPECT_EQ(leaf_indexes(tree.get()), leaves);
    EXPECT_EQ(tree->string_count, 2);
    EXPECT_EQ(tree->next_string_index, 2);
    EXPECT_EQ(sfa_tree_string_index(tree.get(), x.get()), 1);  // the newer entry
    EXPECT_EQ(leaf_end_count(tree.get()), 2);
    EXPECT_NE(tree->leaf_ends, first_end);
    EXPECT_EQ(tree->phase_end, &tree->leaf_ends->value);
    // The leaf edges were built with the first LeafEnd and still read their ends from it, so it
    // must keep the value 4 although phase_end has moved to the new one.
    EXPECT_EQ(first_end->value, 4);
    EXPECT_EQ(check_tree(tree.get(), {x.get(), x.get()}), "");
}

// A null tree or string is refused before anything is counted. The form without a result takes the
// same arguments and must simply do nothing, so the tree is checked for both afterwards.
TEST(TreeInsert, NullAndMalformedArgumentsAreRejected) {
    TreePtr tree = empty_tree();
    StringPtr x(make_string("ab"));
    EXPECT_EQ(sfa_tree_add_string_checked(nullptr, x.get()), SFA_INSERT_INVALID);
    EXPECT_EQ(sfa_tree_add_string_checked(tree.get(), nullptr), SFA_INSERT_INVALID);
    sfa_tree_add_string(nullptr, x.get());
    sfa_tree_add_string(tree.get(), nullptr);
    EXPECT_EQ(tree->string_count, 0);
    EXPECT_EQ(tree->next_string_index, 0);
}

TEST(TreeNew, InsertsTheSetInListOrder) {
    TreePtr none(sfa_tree_new(nullptr));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->string_count, 0);
    EXPECT_EQ(none->root->edges, nullptr);

    sfa_test::SetPtr empty(sfa_stringset_new());
    TreePtr from_empty(sfa_tree_new(empty.get()));
    ASSERT_TRUE(from_empty);
    EXPECT_EQ(from_empty->string_count, 0);

    // The set takes over both records, which is why they are plain pointers here. Adding a member
    // puts it at the head of the list: y, added last, is inserted first and gets index 0, and x
    // gets index 1.
    sfa_test::SetPtr set(sfa_stringset_new());
    ItemString *x = make_string("xabc");
    ItemString *y = make_string("yabd");
    sfa_stringset_add(set.get(), x);
    sfa_stringset_add(set.get(), y);
    for (auto build : {sfa_tree_new, sfa_tree_new_checked}) {
        TreePtr tree(build(set.get()));
        ASSERT_TRUE(tree);
        EXPECT_EQ(sfa_tree_string_index(tree.get(), y), 0);
        EXPECT_EQ(sfa_tree_string_index(tree.get(), x), 1);
        EXPECT_EQ(check_tree(tree.get(), {x, y}), "");
    }
}

// ---------------------------------------------------------------------------
// Random trees.

std::string random_text(std::mt19937 &rng, int alphabet, int max_length) {
    // Lengths run from 0 to max_length inclusive, so empty strings do come up. An alphabet of 1
    // gives only the letter a, the most repetitive text there is. A seed names the same text only
    // under one standard library, because the distributions are not fixed by the standard.
    std::uniform_int_distribution<int> length(0, max_length);
    std::uniform_int_distribution<int> letter(0, alphabet - 1);
    std::string s(static_cast<size_t>(length(rng)), 'a');
    for (char &c : s) c = static_cast<char>('a' + letter(rng));
    return s;
}

// Longest prefix of q that occurs in one of texts (brute force).
uint32_t longest_occurring_prefix(const std::string &q, const std::vector<std::string> &texts) {
    // Tries the longest prefix first, so the first hit is the answer. For q = abc and the single
    // text xab, abc is not found, ab is, and the result is 2. An empty q or an unknown first
    // letter gives 0.
    for (size_t len = q.size(); len > 0; len--)
        for (const std::string &t : texts)
            if (t.find(q.substr(0, len)) != std::string::npos) return static_cast<uint32_t>(len);
    return 0;
}

// Owns the random strings; a record may appear twice in `inserted`.
struct RandomRun {
    // Holds each record once and is the list the destructor frees. Declare a RandomRun before the
    // tree that uses it, so that the tree is gone before the records are.
    std::vector<ItemString *> records;
    std::vector<ItemString *> inserted;
    std::vector<std::string> texts;  // items of the inserted strings
    std::vector<char *> buffers;     // storage of borrowed empty strings
    ~RandomRun() {
        // Frees by `records` and not by `inserted`, where a record inserted twice would be freed
        // twice. Freeing a borrowed record leaves its items alone, so the buffers need a delete of
        // their own.
        for (ItemString *s : records) sfa_string_free(s);
        for (char *b : buffers) delete[] b;
    }
    // Makes a new record for any text, the empty one included. It allocates through the sfa_mem
    // layer, so call it before a failure is armed; otherwise the failure would hit this setup and
    // not the insertion under test.
    ItemString *make(const std::string &text) {
        ItemString *s;
        if (text.empty()) {
            char *storage = new char[1];
            buffers.push_back(storage);
            // An empty text needs a borrowed record, but it must still come from the allocation
            // layer, because the destructor passes every record to sfa_string_free.
            s = static_cast<ItemString *>(sfa_mem_alloc(sizeof(ItemString)));
            sfa_string_init_borrowed(s, storage, 1, 0);
        } else {
            s = make_string(text);
        }
        records.push_back(s);
        return s;
    }
};

// About one step in ten inserts a record again and one in ten a new record with equal items, the
// two cases in which the end marker decides the shape. The checker runs after each insertion, so a
// failure names the step that caused it and not a later one.
TEST(TreeInsertProperty, RandomTreesPassTheCheckerAfterEveryInsertion) {
    for (uint32_t seed = 1; seed <= 300; seed++) {
        std::mt19937 rng(seed);
        const int alphabet = 1 + static_cast<int>(seed % 4);
        const int strings = 1 + static_cast<int>(rng() % 8);
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomRun run;
        TreePtr tree = empty_tree();
        for (int k = 0; k < strings; k++) {
            ItemString *s;
            uint32_t pick = rng() % 10;
            if (pick == 0 && !run.inserted.empty()) {
                s = run.inserted[rng() % run.inserted.size()];  // the same record again
            } else if (pick == 1 && !run.texts.empty()) {
                s = run.make(run.texts[rng() % run.texts.size()]);  // equal items, new record
            } else {
                s = run.make(random_text(rng, alphabet, 40));
            }
            ASSERT_EQ(sfa_tree_add_string_checked(tree.get(), s), SFA_INSERT_DONE);
            run.inserted.push_back(s);
            run.texts.push_back(text_of(s));
            ASSERT_EQ(check_tree(tree.get(), run.inserted), "")
                << "after inserting '" << text_of(s) << "' as string " << k;
            // Each insertion takes the next index, repeated records included, and the lookup
            // answers with the newest, so the answer is always the step number k.
            ASSERT_EQ(sfa_tree_string_index(tree.get(), s), k);
        }
        // Matching agrees with a brute-force substring search.
        for (int q = 0; q < 20; q++) {
            std::string text = random_text(rng, alphabet, 12);
            ItemString *query = run.make(text);
            TreePosition pos;
            // The query is a record of its own that is never inserted, so its end marker matches
            // nothing in the tree. The match can therefore run no further than the query's items,
            // and the count equals the brute-force prefix length.
            EXPECT_EQ(sfa_tree_match(tree.get(), tree->root, query, &pos),
                      longest_occurring_prefix(text, run.texts))
                << "query '" << text << "'";
        }
        // For an inserted record the marker matches too. The match covers item_count, which
        // includes the marker, and must end at the leaf of suffix 0 on an edge labelled with this
        // very record.
        for (ItemString *s : run.inserted) {
            TreePosition pos;
            EXPECT_EQ(sfa_tree_match(tree.get(), tree->root, s, &pos), s->item_count);
            EXPECT_TRUE(pos.node != nullptr && pos.node->index == 0 &&
                        pos.node->up_edge->label.string == s);
        }
    }
}

// Keeps a plain list of the accepted texts as the model: a new text must be skipped exactly when
// it is empty or a substring of one of them. Skipped strings never enter the list, so a wrong skip
// or a wrong insertion also shows in the check of the tree.
TEST(TreeInsertProperty, DuplicateSwitchSkipsExactlyTheSubstrings) {
    for (uint32_t seed = 1; seed <= 200; seed++) {
        std::mt19937 rng(seed);
        const int alphabet = 1 + static_cast<int>(seed % 3);
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomRun run;
        TreePtr tree = empty_tree();
        sfa_tree_allow_duplicates(tree.get(), 0);
        for (int k = 0; k < 8; k++) {
            std::string text = random_text(rng, alphabet, 10);
            ItemString *s = run.make(text);
            // No items lie on a path trivially, even in an empty tree.
            bool occurs = text.empty();
            for (const std::string &t : run.texts) occurs = occurs || t.find(text) != std::string::npos;
            ASSERT_EQ(sfa_tree_add_string_checked(tree.get(), s),
                      occurs ? SFA_INSERT_SKIPPED : SFA_INSERT_DONE)
                << "'" << text << "'";
            if (!occurs) {
                run.inserted.push_back(s);
                run.texts.push_back(text);
            }
            ASSERT_EQ(check_tree(tree.get(), run.inserted), "");
        }
        // Equality here means that skipped strings left no gaps in the numbering.
        EXPECT_EQ(tree->next_string_index, static_cast<int32_t>(run.inserted.size()));
    }
}

// Items of two bytes compared by their second byte only: equal items may have
// different bytes, so the tree must compare through the item operations.
int second_byte(const void *a, const void *b) {
    // The bytes are read as unsigned and widened to int before the subtraction, so the difference
    // lies between -255 and 255 and cannot overflow.
    return static_cast<const unsigned char *>(a)[1] - static_cast<const unsigned char *>(b)[1];
}

TEST(TreeInsertProperty, WideItemsUseTheirOwnOperations) {
    // Released only after the loop. The strings and trees that use these operations live inside
    // the loop body and are gone by then.
    ItemOps *ops = sfa_ops_new(second_byte, nullptr, nullptr);
    for (uint32_t seed = 1; seed <= 50; seed++) {
        std::mt19937 rng(seed);
        TreePtr tree = empty_tree();
        std::vector<StringPtr> owned;
        std::vector<ItemString *> strings;
        for (int k = 0; k < 4; k++) {
            // Holds 0 to 19 items of two bytes. The even bytes are random noise that the
            // comparison ignores, and the odd ones are a or b, so the tree sees a two-letter
            // alphabet while a plain byte comparison would find hardly any repeats.
            std::vector<unsigned char> items(2 * (rng() % 20));
            for (size_t b = 0; b < items.size(); b++)
                items[b] = static_cast<unsigned char>(b % 2 == 0 ? rng() % 256 : 'a' + rng() % 2);
            ItemString *s = sfa_string_new(items.data(), 2, static_cast<uint32_t>(items.size() / 2));
            if (s == nullptr) continue;  // no items
            // Must come before the insertion, which already compares items.
            sfa_string_set_ops(s, ops);
            owned.emplace_back(s);
            strings.push_back(s);
            sfa_tree_add_string(tree.get(), s);
            ASSERT_EQ(check_tree(tree.get(), strings), "") << "seed " << seed;
        }
    }
    sfa_ops_free(ops);
}

// ---------------------------------------------------------------------------
// Deep trees.

TEST(TreeInsert, MillionFoldRepeatBuildsAndReleasesWithoutRecursion) {
    // A run of one letter gives the deepest tree for its length: a chain of n - 1 inner nodes.
    // Building, checking or releasing it with one stack frame per level would need about a million
    // frames.
    const uint32_t n = 1000000;
    std::string text(n, 'a');
    StringPtr x(make_string(text));
    TreePtr tree = empty_tree();
    ASSERT_EQ(sfa_tree_add_string_checked(tree.get(), x.get()), SFA_INSERT_DONE);
    // One inner node per proper prefix a^k, each linked to a^(k-1).
    uint64_t leaves = 0;
    for (TreeNode *l = tree->leaves; l != nullptr; l = l->leaf_next) leaves++;
    EXPECT_EQ(leaves, uint64_t{n} + 1);
    // Walks down the chain by following the edge for a from each node. The node for a^k links to
    // the node for a^(k-1), which is the one visited just before it, and the first one links to
    // the root. Each has two edges, one that goes on with a and one for the end marker.
    TreeNode *node = tree->root;
    uint32_t depth = 0;
    TreeNode *above = nullptr;
    while (true) {
        TreeEdge *e = sfa_node_find_edge(node, x.get(), 0);
        // The walk ends at a^(n-1), where the edge for a carries the last a and the marker and
        // leads to leaf 0, not to another inner node.
        if (e == nullptr || e->dst->edges == nullptr) break;
        ASSERT_EQ(sfa_edge_length(e), 1u);
        node = e->dst;
        depth++;
        ASSERT_EQ(node->suffix_link, above == nullptr ? tree->root : above);
        ASSERT_EQ(node->edge_count, 2u);
        above = node;
    }
    EXPECT_EQ(depth, n - 1);
    EXPECT_EQ(sfa_node_depth(node), n - 1);
    CheckOptions structure_only;
    // Spelling out every suffix would read about n * n / 2 items, some 5 * 10^11 here, so only the
    // structure is checked.
    structure_only.spell_suffixes = false;
    EXPECT_EQ(check_tree(tree.get(), {x.get()}, structure_only), "");
    tree.reset();  // LeakSanitizer reports anything the release missed
}

// ---------------------------------------------------------------------------
// Running out of memory.

struct SweepCase {
    std::vector<std::string> before;  // inserted first ("" is a string of no items)
    // Not used when same_record is set.
    std::string insert;
    bool same_record;                 // insert before[0]'s record again
};

// Fails allocation 1, then 2 and so on, each time on the same tree, until an insertion gets
// through without reaching the failing one. Each failed try must undo its splits, leaves, table
// entry and LeafEnd, because the next try starts from what it left behind.
TEST(TreeInsertMemory, FailureAtEveryAllocationLeavesTheTreeAsItWas) {
    FailureGuard guard;
    const std::vector<SweepCase> cases = {
        {{}, "aab", false},
        {{}, "", false},
        {{"abab", "ba"}, "abba", false},
        {{"ab"}, "ab", false},
        {{"ab"}, "", false},
        {{"abcabx"}, "", true},
        {{"mississippi"}, "sipissimiss", false},
    };
    for (const SweepCase &c : cases) {
        SCOPED_TRACE("insert '" + c.insert + "'");
        RandomRun run;
        TreePtr tree = empty_tree();
        for (const std::string &t : c.before) {
            ItemString *s = run.make(t);
            sfa_tree_add_string(tree.get(), s);
            run.inserted.push_back(s);
        }
        ItemString *s = c.same_record ? run.inserted[0] : run.make(c.insert);
        ASSERT_EQ(check_tree(tree.get(), run.inserted), "");
        const std::string before = dump_tree(tree.get());
        uint64_t n = 1;
        for (;; n++) {
            sfa_mem_fail_after(n);
            int32_t result = sfa_tree_add_string_checked(tree.get(), s);
            bool fired = sfa_mem_failure_fired();
            // Turned off before the dump and the check below, so that a failure still pending
            // cannot strike there.
            sfa_mem_fail_after(0);
            if (!fired) {
                EXPECT_EQ(result, SFA_INSERT_DONE);
                break;
            }
            ASSERT_EQ(result, SFA_INSERT_NOMEM) << "failure at allocation " << n;
            // The raw dumps are compared, node ids included. That works because this is one and
            // the same tree before and after, not two trees built apart.
            ASSERT_EQ(dump_tree(tree.get()), before) << "failure at allocation " << n;
            ASSERT_EQ(check_tree(tree.get(), run.inserted), "") << "failure at allocation " << n;
        }
        EXPECT_GT(n, 3u);  // the entry, the copy and the LeafEnd at least
        run.inserted.push_back(s);
        EXPECT_EQ(check_tree(tree.get(), run.inserted), "");
        // The index equals the number of strings inserted first, for example 2 for abba after abab
        // and ba. The failed tries used up no index.
        EXPECT_EQ(sfa_tree_string_index(tree.get(), s), static_cast<int32_t>(c.before.size()));
    }
}

// The two constructors differ in what they do about a failed member. The plain one leaves it out
// and goes on with the rest; the checked one releases everything and returns null. Both are run
// with a failure at each allocation in turn, until none is reached.
TEST(TreeInsertMemory, TreeNewLeavesOutOrGivesUpOnFailedMembers) {
    FailureGuard guard;
    sfa_test::SetPtr set(sfa_stringset_new());
    std::vector<ItemString *> members;
    for (const char *t : {"abab", "b", "cab"}) {
        ItemString *s = make_string(t);
        sfa_stringset_add(set.get(), s);
        members.push_back(s);
    }
    for (bool checked : {false, true}) {
        for (uint64_t n = 1;; n++) {
            sfa_mem_fail_after(n);
            TreePtr tree(checked ? sfa_tree_new_checked(set.get()) : sfa_tree_new(set.get()));
            bool fired = sfa_mem_failure_fired();
            sfa_mem_fail_after(0);
            SCOPED_TRACE((checked ? "checked, failure at " : "failure at ") + std::to_string(n));
            if (!fired) {
                ASSERT_TRUE(tree);
                EXPECT_EQ(check_tree(tree.get(), members), "");
                break;
            }
            if (checked) {
                EXPECT_FALSE(tree);  // LeakSanitizer checks nothing stayed allocated
                continue;
            }
            if (!tree) continue;  // the record, root or bucket array failed
            std::vector<ItemString *> held;
            for (ItemString *m : members)
                if (sfa_tree_string_index(tree.get(), m) >= 0) held.push_back(m);
            // One armed failure fails one allocation, so a tree that was built at all lacks
            // exactly one member.
            EXPECT_EQ(held.size(), members.size() - 1);
            EXPECT_EQ(check_tree(tree.get(), held), "");
        }
    }
}

// ---------------------------------------------------------------------------
// The tree's limit on positions.

// A record that claims `items` one-byte items but has storage for one: what
// an insertion must refuse before it reads an item, since nothing stands
// behind the claim.  From the allocation layer, so that a set may own it (a
// borrowed record's items are never released).
ItemString *claiming(uint64_t items) {
    // One static byte serves every such record. It is only borrowed, so it outlives them all and
    // is not freed with any of them.
    static char one[1] = {'a'};
    ItemString *record = static_cast<ItemString *>(sfa_mem_alloc(sizeof(ItemString)));
    if (record == nullptr) return nullptr;
    sfa_string_init_borrowed(record, one, 1, 1);
    // item_count includes the end marker, hence the added 1. The largest claim used, UINT32_MAX -
    // 1 items, gives UINT32_MAX, the highest count the field can hold.
    record->item_count = static_cast<uint32_t>(items + 1);
    return record;
}

TEST(TreeInsertLimits, PositionsPastTheLimitAreRefusedBeforeAnyWork) {
    FailureGuard guard;
    const uint64_t most = SFA_TREE_MAX_POSITIONS;
    StringPtr abc(make_string("abc"));
    StringPtr xy(make_string("xy"));
    struct Row {
        const char *name;
        bool filled;     // the tree holds abc and xy (7 positions) first
        uint64_t items;  // claimed by the refused record
    };
    // A string takes one position more than it has items. A claim of `most` items is thus one
    // position too many, and with 7 positions held (4 for abc, 3 for xy) so is a claim of most -
    // 7. The rows around 2^31 would turn negative or wrap if the sum were formed in a signed
    // 32-bit number.
    const Row rows[] = {
        {"one string one position past the limit", false, most},
        {"one string past 2^31 - 1 items", false, (uint64_t{1} << 31) + 5},
        {"the longest string a record holds", false, uint64_t{UINT32_MAX} - 1},
        {"all strings together one position past the limit", true, most - 7},
        {"all strings together past 2^31 - 1 items", true, (uint64_t{1} << 31) - 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TreePtr tree = empty_tree();
        if (row.filled) {
            ASSERT_EQ(sfa_tree_add_string_checked(tree.get(), abc.get()), SFA_INSERT_DONE);
            ASSERT_EQ(sfa_tree_add_string_checked(tree.get(), xy.get()), SFA_INSERT_DONE);
        }
        const uint64_t held = sfa_tree_positions(tree.get());
        EXPECT_EQ(held, row.filled ? 7u : 0u);
        const std::string before = dump_tree(tree.get());
        // Made before the failure is armed, since claiming() allocates the record itself.
        StringPtr big(claiming(row.items));
        ASSERT_TRUE(big);
        // Nothing may be allocated on the way to the refusal.
        sfa_mem_fail_after(1);
        EXPECT_EQ(sfa_tree_add_string_checked(tree.get(), big.get()), SFA_INSERT_TOO_LARGE);
        EXPECT_FALSE(sfa_mem_failure_fired());
        sfa_mem_fail_after(0);
        EXPECT_EQ(dump_tree(tree.get()), before);
        EXPECT_EQ(sfa_tree_positions(tree.get()), held);
        EXPECT_EQ(sfa_tree_string_index(tree.get(), big.get()), -1);
    }
}

// Follows the count through each kind of change: insertions add items plus one, a skipped string
// adds nothing, and a removal gives back what its string took.
TEST(TreeInsertLimits, PositionsFollowInsertionsAndRemovals) {
    TreePtr tree = empty_tree();
    EXPECT_EQ(sfa_tree_positions(tree.get()), 0u);
    EXPECT_EQ(sfa_tree_positions(nullptr), 0u);
    StringPtr abc(make_string("abc"));
    StringPtr xy(make_string("xy"));
    EmptyString none;
    sfa_tree_add_string(tree.get(), abc.get());
    sfa_tree_add_string(tree.get(), xy.get());
    sfa_tree_add_string(tree.get(), &none.record);
    // 4 for abc, 3 for xy and 1 for the empty string.
    EXPECT_EQ(sfa_tree_positions(tree.get()), 8u);
    sfa_tree_allow_duplicates(tree.get(), 0);
    StringPtr bc(make_string("bc"));
    EXPECT_EQ(sfa_tree_add_string_checked(tree.get(), bc.get()), SFA_INSERT_SKIPPED);
    EXPECT_EQ(sfa_tree_positions(tree.get()), 8u);
    sfa_tree_remove_string(tree.get(), abc.get());
    EXPECT_EQ(sfa_tree_positions(tree.get()), 4u);
    // The limit counts what the tree holds now: 4 positions leave room for
    // one position fewer than this record has.
    StringPtr big(claiming(SFA_TREE_MAX_POSITIONS - 4));
    // The record takes SFA_TREE_MAX_POSITIONS - 3 positions, and with the 4 held the sum is one
    // past the limit.
    EXPECT_EQ(sfa_tree_add_string_checked(tree.get(), big.get()), SFA_INSERT_TOO_LARGE);
    sfa_tree_remove_string(tree.get(), xy.get());
    sfa_tree_remove_string(tree.get(), &none.record);
    EXPECT_EQ(sfa_tree_positions(tree.get()), 0u);
    EXPECT_EQ(check_tree(tree.get(), {}), "");
}

TEST(TreeInsertLimits, TreeNewLeavesOutOrGivesUpOnAStringPastTheLimit) {
    sfa_test::SetPtr set(sfa_stringset_new());
    ItemString *ab = make_string("ab");
    // With its end marker this record is one position past the limit even in an empty tree, so it
    // is refused wherever it stands in the list.
    ItemString *big = claiming(SFA_TREE_MAX_POSITIONS);
    ItemString *cd = make_string("cd");
    for (ItemString *s : {ab, big, cd}) sfa_stringset_add(set.get(), s);
    EXPECT_FALSE(TreePtr(sfa_tree_new_checked(set.get())));  // LeakSanitizer: nothing kept
    TreePtr tree(sfa_tree_new(set.get()));
    ASSERT_TRUE(tree);
    // The refusal concerns that member alone: the other two are inserted around it and stay in the
    // tree.
    EXPECT_EQ(sfa_tree_string_index(tree.get(), big), -1);
    EXPECT_EQ(check_tree(tree.get(), {ab, cd}), "");
}

// ---------------------------------------------------------------------------
// Interruption by the progress hook.

// Counts the polls and asks to stop at poll number `stop_at` (0: never).
struct Interrupter {
    uint64_t polls = 0;
    // Polls are counted from 1, so 0 is never reached and means no stop.
    uint64_t stop_at = 0;
    uint64_t last_items_done = 0;
    // Has the shape the progress hook calls: a plain function and a data pointer, through which it
    // finds its Interrupter. That object must stay alive while the hook is set. A nonzero result
    // asks the insertion to stop.
    static int poll(uint64_t items_done, void *data) {
        Interrupter *self = static_cast<Interrupter *>(data);
        self->polls++;
        self->last_items_done = items_done;
        return self->polls == self->stop_at ? 1 : 0;
    }
};

// Turns the hook off however a test ends.
struct ProgressGuard {
    // The hook is shared by the whole process and points at a local object of the test. Left on
    // after a failed ASSERT, it would be called by later tests with a pointer to an object that is
    // gone.
    ~ProgressGuard() { sfa_set_progress(nullptr, nullptr, 0); }
};

// First counts the polls of a full insertion on a copy, then stops the real tree at each of them
// in turn. Each stop leaves a different amount of half-done work to undo: open splits, new leaves,
// missing suffix links.
TEST(TreeInsertInterrupt, StopAtEveryPollLeavesTheTreeAsItWas) {
    ProgressGuard off;
    for (uint32_t seed = 1; seed <= 120; seed++) {
        std::mt19937 rng(seed);
        const int alphabet = 1 + static_cast<int>(seed % 4);
        const uint32_t every = 1 + seed % 3;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", every " + std::to_string(every));
        RandomRun run;
        TreePtr tree = empty_tree();
        const int strings = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < strings; k++) {
            uint32_t pick = rng() % 8;
            ItemString *s = pick == 0 && !run.texts.empty()
                                ? run.make(run.texts[rng() % run.texts.size()])
                                : run.make(random_text(rng, alphabet, 30));
            const std::string before = dump_tree(tree.get());
            Interrupter counter;
            {
                // How many polls a whole insertion makes, on a copy of the tree.
                TreePtr copy = empty_tree();
                // The copy is filled while the hook is still off, so the counter sees only the
                // polls of the insertion under test.
                for (ItemString *t : run.inserted) sfa_tree_add_string(copy.get(), t);
                sfa_set_progress(Interrupter::poll, &counter, every);
                ASSERT_EQ(sfa_tree_add_string_checked(copy.get(), s), SFA_INSERT_DONE);
                sfa_set_progress(nullptr, nullptr, 0);
            }
            // A string shorter than `every` makes no poll, and the loop is then skipped. For the
            // others the test relies on sfa_set_progress starting the item count afresh, so that
            // each try polls at the same places as the copy did.
            for (uint64_t stop = 1; stop <= counter.polls; stop++) {
                Interrupter interrupter;
                interrupter.stop_at = stop;
                sfa_set_progress(Interrupter::poll, &interrupter, every);
                int32_t result = sfa_tree_add_string_checked(tree.get(), s);
                sfa_set_progress(nullptr, nullptr, 0);
                ASSERT_EQ(result, SFA_INSERT_INTERRUPTED) << "stop at poll " << stop;
                ASSERT_EQ(dump_tree(tree.get()), before) << "stop at poll " << stop;
                ASSERT_EQ(interrupter.last_items_done % every, 0u);
            }
            ASSERT_EQ(check_tree(tree.get(), run.inserted), "");
            // The same record goes in normally after all the stops and gets index k, so the
            // interrupted tries took no index either.
            ASSERT_EQ(sfa_tree_add_string_checked(tree.get(), s), SFA_INSERT_DONE);
            run.inserted.push_back(s);
            run.texts.push_back(text_of(s));
            ASSERT_EQ(check_tree(tree.get(), run.inserted), "");
            ASSERT_EQ(sfa_tree_string_index(tree.get(), s), k);
        }
    }
}

// Four-byte items: ids that agree in their low bytes (1, 257, 65537) or are
// large must still tell children apart, at wide nodes and narrow ones alike,
// across removals.
TEST(TreeInsertProperty, TokenStringsWithLookalikeIds) {
    // In hex, 257 is 0x101, 65537 is 0x10001 and 16777217 is 0x1000001: all three end in the byte
    // 01 like the id 1, and 258 ends in 02 like 2. A lookup that looked at the low byte alone
    // would confuse them.
    const std::vector<uint32_t> ids = {1,  257, 65537, 16777217, 2,  258, 3,  0x7fffffffu,
                                       4,  5,   6,     7,        8,  9,   10, 11};
    for (uint32_t seed = 1; seed <= 40; seed++) {
        std::mt19937 rng(seed);
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<ItemString *> records, held;
        TreePtr tree = empty_tree();
        for (int step = 0; step < 10; step++) {
            if (!held.empty() && rng() % 4 == 0) {
                size_t k = rng() % held.size();
                sfa_tree_remove_string(tree.get(), held[k]);
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                std::vector<uint32_t> text(1 + rng() % 50);
                // Gives 2 to 17, one more than there are ids, so the draw below is capped at the
                // size of the list. Small values make narrow nodes with long repeats, large ones
                // wide nodes.
                const size_t alphabet = 2 + rng() % ids.size();
                for (uint32_t &t : text) t = ids[rng() % std::min(alphabet, ids.size())];
                ItemString *s = sfa_string_from_ids(text.data(), static_cast<uint32_t>(text.size()));
                ASSERT_NE(s, nullptr);
                records.push_back(s);
                ASSERT_EQ(sfa_tree_add_string_checked(tree.get(), s), SFA_INSERT_DONE);
                held.push_back(s);
            }
            ASSERT_EQ(check_tree(tree.get(), held), "") << "after step " << step;
        }
        // The edges point at the records, so the tree goes first. `records` also holds the strings
        // removed on the way, which are still the test's to free.
        tree.reset();
        for (ItemString *s : records) sfa_string_free(s);
    }
}

// Insertions between removals over a wide alphabet, some of them
// interrupted: insertion must notice that the tree changed under its child
// index and still build exactly the tree of the strings held.
TEST(TreeInsertProperty, InsertionsAfterRemovalsOnWideNodes) {
    ProgressGuard off;
    for (uint32_t seed = 1; seed <= 60; seed++) {
        std::mt19937 rng(seed);
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomRun run;
        TreePtr tree = empty_tree();
        std::vector<ItemString *> held;
        for (int step = 0; step < 14; step++) {
            if (!held.empty() && rng() % 3 == 0) {
                size_t k = rng() % held.size();
                sfa_tree_remove_string(tree.get(), held[k]);
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ItemString *s = run.make(random_text(rng, 12, 60));
                if (rng() % 4 == 0) {
                    Interrupter interrupter;
                    // Stops at one of the first three polls, with a poll due every 7 items. A
                    // string too short to get that far is inserted whole, so both results are
                    // accepted below.
                    interrupter.stop_at = 1 + rng() % 3;
                    sfa_set_progress(Interrupter::poll, &interrupter, 7);
                    int32_t result = sfa_tree_add_string_checked(tree.get(), s);
                    sfa_set_progress(nullptr, nullptr, 0);
                    if (result == SFA_INSERT_INTERRUPTED) {
                        ASSERT_EQ(check_tree(tree.get(), held), "") << "after an interrupt";
                        // An interrupted string is not added to `held`. Its record stays with
                        // `run`, which frees it at the end.
                        continue;
                    }
                    ASSERT_EQ(result, SFA_INSERT_DONE);
                } else {
                    ASSERT_EQ(sfa_tree_add_string_checked(tree.get(), s), SFA_INSERT_DONE);
                }
                held.push_back(s);
            }
            ASSERT_EQ(check_tree(tree.get(), held), "") << "after step " << step;
        }
    }
}

// A large rollback: nine tenths of a million-item insertion must be undone. The string y already
// contains aa, so the insertion also splits y's edges, and these must come back exactly as they
// were.
TEST(TreeInsertInterrupt, MillionLetterInsertionIsTakenBackOut) {
    ProgressGuard off;
    const uint32_t n = 1000000;
    StringPtr x(make_string(std::string(n, 'a')));
    StringPtr y(make_string("abaab"));
    TreePtr tree = empty_tree();
    sfa_tree_add_string(tree.get(), y.get());
    const std::string before = dump_tree(tree.get());
    Interrupter interrupter;
    // The ninth poll at one per 100000 items comes at item 900000, as checked below.
    interrupter.stop_at = 9;
    sfa_set_progress(Interrupter::poll, &interrupter, 100000);
    EXPECT_EQ(sfa_tree_add_string_checked(tree.get(), x.get()), SFA_INSERT_INTERRUPTED);
    EXPECT_EQ(interrupter.last_items_done, 900000u);
    sfa_set_progress(nullptr, nullptr, 0);
    EXPECT_EQ(dump_tree(tree.get()), before);
    EXPECT_EQ(check_tree(tree.get(), {y.get()}), "");
}

TEST(TreeInsertInterrupt, HookOffAndTreeNewChecked) {
    ProgressGuard off;
    sfa_test::SetPtr set(sfa_stringset_new());
    std::vector<ItemString *> members;
    for (const char *t : {"abracadabra", "cadabra"}) {
        ItemString *s = make_string(t);
        sfa_stringset_add(set.get(), s);
        members.push_back(s);
    }
    // A hook that never stops changes nothing; one that stops makes the
    // checked constructor give up (LeakSanitizer checks the release).
    Interrupter never;
    sfa_set_progress(Interrupter::poll, &never, 1);
    TreePtr whole(sfa_tree_new_checked(set.get()));
    ASSERT_TRUE(whole);
    EXPECT_EQ(check_tree(whole.get(), members), "");
    // cadabra first (phases 1 to 7), then abracadabra from its matched abra
    // (phases 4 to 11).
    EXPECT_EQ(never.polls, 7u + 8u);
    Interrupter stop;
    // The last of the 15 polls, when cadabra is complete and abracadabra nearly so. The
    // constructor must still release all of it and return null.
    stop.stop_at = 15;
    sfa_set_progress(Interrupter::poll, &stop, 1);
    EXPECT_FALSE(TreePtr(sfa_tree_new_checked(set.get())));
    // every 0 or a null function turns the hook off.
    for (auto [fn, every] : {std::pair<SfaProgressFn, uint32_t>{Interrupter::poll, 0},
                             std::pair<SfaProgressFn, uint32_t>{nullptr, 1}}) {
        Interrupter off_hook;
        // Any poll at all would stop the build, so a finished tree together with a count of 0
        // shows that the hook was not called.
        off_hook.stop_at = 1;
        sfa_set_progress(fn, &off_hook, every);
        TreePtr tree(sfa_tree_new_checked(set.get()));
        ASSERT_TRUE(tree);
        EXPECT_EQ(off_hook.polls, 0u);
    }
}

// A dump with node ids numbered in order of appearance, so that trees built
// apart compare equal when their shapes do.
std::string without_ids(const std::string &dump) {
    // Maps each id to its place in the order of first appearance. For example, `#17 link 9 #17`
    // becomes `#0 link 1 #0`: 17 is seen first and 9 second, and the repeated 17 keeps its name.
    std::map<std::string, std::string> renamed;
    std::string out;
    for (size_t k = 0; k < dump.size();) {
        // An id is a run of digits after `#` or after `link `; other numbers in the dump, such as
        // positions, must be kept as they are.
        const bool id = dump[k] == '#' || dump.compare(k, 5, "link ") == 0;
        const size_t from = dump[k] == '#' ? k + 1 : k + 5;
        size_t to = from;
        while (id && to < dump.size() && std::isdigit(static_cast<unsigned char>(dump[to]))) to++;
        // Ordinary text, or a marker with no digits after it, is copied one character at a time.
        // When `id` is false, `from` and `to` mean nothing and may lie past the end, so `id` is
        // tested first.
        if (!id || to == from) {
            out += dump[k++];
            continue;
        }
        const std::string number = dump.substr(from, to - from);
        // The new name is formed before the entry is added, so the first id becomes 0. For an id
        // already seen, emplace changes nothing and returns the old entry.
        auto it = renamed.emplace(number, std::to_string(renamed.size())).first;
        out += dump.substr(k, from - k) + it->second;
        k = to;
    }
    return out;
}

// Many short strings, as a set of lines or reads brings them: every item
// counts towards the polls, whichever string it is in.
std::vector<std::string> short_texts(uint32_t seed, int count) {
    // Texts of 0 to 6 letters from an alphabet of three, so many are repeats or substrings of
    // earlier ones.
    std::mt19937 rng(seed);
    std::vector<std::string> texts;
    for (int k = 0; k < count; k++) texts.push_back(random_text(rng, 3, 6));
    return texts;
}

TEST(TreeInsertInterrupt, PollsCountItemsAcrossStrings) {
    ProgressGuard off;
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomRun run;
        const std::vector<std::string> texts = short_texts(seed, 3000);
        struct Recorder {
            std::vector<uint64_t> seen;
            static int poll(uint64_t items_done, void *data) {
                static_cast<Recorder *>(data)->seen.push_back(items_done);
                return 0;
            }
        } recorder;
        // The longest text has 6 items, so a poll falls due only after several strings. If the
        // count started again with each string, there would be no poll at all.
        const uint32_t every = 16;  // more than any string, so no poll is merged
        TreePtr tree = empty_tree();
        sfa_set_progress(Recorder::poll, &recorder, every);
        uint64_t total = 0;
        for (const std::string &t : texts) {
            ASSERT_EQ(sfa_tree_add_string_checked(tree.get(), run.make(t)), SFA_INSERT_DONE);
            // Counts items without the end marker, and counts them in full even when the whole
            // text already lies on a path.
            total += t.size();
        }
        sfa_set_progress(nullptr, nullptr, 0);
        // Exactly one poll for each multiple of every up to the items done.
        ASSERT_EQ(recorder.seen.size(), total / every);
        for (size_t k = 0; k < recorder.seen.size(); k++)
            ASSERT_EQ(recorder.seen[k], (k + 1) * every);
    }
}

TEST(TreeInsertInterrupt, StopAmongShortStringsKeepsTheStringsBefore) {
    ProgressGuard off;
    RandomRun run;
    std::vector<ItemString *> strings;
    for (const std::string &t : short_texts(7, 200)) strings.push_back(run.make(t));
    // Two records inserted again: they match through their own end marker.
    strings.insert(strings.begin() + 60, strings[3]);
    // The insertion at 60 has moved the later strings up by one, so strings[100] is the record
    // made as number 99. Both copies are placed after their originals (3 before 60, 100 before
    // 150), so each really is a second insertion.
    strings.insert(strings.begin() + 150, strings[100]);
    TreePtr whole = empty_tree();
    for (ItemString *s : strings) sfa_tree_add_string(whole.get(), s);
    const std::string whole_dump = without_ids(dump_tree(whole.get()));
    // There is no upper bound here: the loop ends once `stop` is beyond the last poll and all the
    // strings go in.
    for (uint64_t stop = 1;; stop++) {
        SCOPED_TRACE("stop at poll " + std::to_string(stop));
        Interrupter interrupter;
        interrupter.stop_at = stop;
        TreePtr tree = empty_tree();
        sfa_set_progress(Interrupter::poll, &interrupter, 5);
        // Ends up as the number of strings completely inserted, and so also as the position of the
        // interrupted one, where the build resumes further down.
        size_t done = 0;
        int32_t result = SFA_INSERT_DONE;
        while (done < strings.size() &&
               (result = sfa_tree_add_string_checked(tree.get(), strings[done])) == SFA_INSERT_DONE)
            done++;
        sfa_set_progress(nullptr, nullptr, 0);
        if (done == strings.size()) break;  // past the last poll
        ASSERT_EQ(result, SFA_INSERT_INTERRUPTED);
        const std::vector<ItemString *> before(strings.begin(),
                                               strings.begin() + static_cast<std::ptrdiff_t>(done));
        // Built from only the strings that were finished. The two trees have different histories
        // and so different node ids, which is why the dumps are compared through without_ids.
        TreePtr expected = empty_tree();
        for (ItemString *s : before) sfa_tree_add_string(expected.get(), s);
        ASSERT_EQ(without_ids(dump_tree(tree.get())), without_ids(dump_tree(expected.get())));
        ASSERT_EQ(check_tree(tree.get(), before), "");
        // The interrupted build can go on where it stopped.
        for (size_t k = done; k < strings.size(); k++)
            ASSERT_EQ(sfa_tree_add_string_checked(tree.get(), strings[k]), SFA_INSERT_DONE);
        ASSERT_EQ(without_ids(dump_tree(tree.get())), whole_dump);
    }
}

// The string index by id against a plain model, while strings come and go:
// more strings than buckets, records inserted twice, removals and
// interrupted insertions.  A record inserted twice answers with its newest
// index, and a removal takes out the newest insertion of the record.
TEST(TreeStringTable, IdLookupAgreesWithAModel) {
    ProgressGuard off;
    for (uint32_t seed = 1; seed <= 3; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        RandomRun run;
        TreePtr tree = empty_tree();
        std::vector<ItemString *> held;
        std::map<int64_t, std::vector<int32_t>> model;  // id -> indexes, oldest first
        // Records a successful insertion in the model. It must be called right after it, while
        // next_string_index - 1 is still the index that was just given out.
        auto inserted = [&](ItemString *s) {
            held.push_back(s);
            model[s->id].push_back(tree->next_string_index - 1);
        };
        for (int step = 0; step < 1500; step++) {
            const uint32_t op = rng() % 10;
            if (op == 0 && !held.empty()) {
                const size_t k = rng() % held.size();
                sfa_tree_remove_string(tree.get(), held[k]);
                // The newest index is at the back, and a removal takes out the newest insertion,
                // so the one before it becomes the answer again.
                model[held[k]->id].pop_back();
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
            } else if (op == 1 && !held.empty()) {
                ItemString *again = held[rng() % held.size()];
                ASSERT_EQ(sfa_tree_add_string_checked(tree.get(), again), SFA_INSERT_DONE);
                inserted(again);
            } else if (op == 2) {
                // Stops at the very first item. A text of no items makes no poll and is inserted
                // after all, so SFA_INSERT_DONE is possible here and has to enter the model too.
                Interrupter interrupter;
                interrupter.stop_at = 1;
                sfa_set_progress(Interrupter::poll, &interrupter, 1);
                const int32_t result =
                    sfa_tree_add_string_checked(tree.get(), run.make(random_text(rng, 4, 8)));
                sfa_set_progress(nullptr, nullptr, 0);
                ASSERT_NE(result, SFA_INSERT_NOMEM);
                if (result == SFA_INSERT_DONE) inserted(run.records.back());
            } else {
                ItemString *s = run.make(random_text(rng, 4, 8));
                ASSERT_EQ(sfa_tree_add_string_checked(tree.get(), s), SFA_INSERT_DONE);
                inserted(s);
            }
            // Looking up every record made so far gets slower as they add up, so it is done for
            // the first 20 steps and then at each step that ends in 99.
            if (step % 100 != 99 && step >= 20) continue;
            for (ItemString *s : run.records) {
                // For a record that was never inserted this creates an empty list, which stands
                // for the expected answer -1.
                const std::vector<int32_t> &indexes = model[s->id];
                ASSERT_EQ(sfa_tree_string_index(tree.get(), s), indexes.empty() ? -1 : indexes.back())
                    << "after step " << step;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The checker itself must see faults.

TEST(TreeChecker, ReportsCorruptedTrees) {
    // Each entry breaks one rule of a sound tree and returns a function that repairs it. The
    // repair is needed for the second check and so that the tree can be released normally at the
    // end.
    struct Corruption {
        const char *name;
        std::function<std::function<void()>(SuffixTree *)> apply;  // returns its undo
    };
    const std::vector<Corruption> corruptions = {
        {"wrong suffix link",
         [](SuffixTree *t) {
             // The node for ab should link to the node for b, since that is ab without its first
             // item.
             TreeNode *m = node_at(t, "ab");
             TreeNode *old = m->suffix_link;
             m->suffix_link = t->root;
             return [m, old] { m->suffix_link = old; };
         }},
        {"edge count", [](SuffixTree *t) {
             TreeNode *m = node_at(t, "ab");
             m->edge_count++;
             return [m] { m->edge_count--; };
         }},
        {"leaf index", [](SuffixTree *t) {
             TreeNode *l = t->leaves;
             int32_t old = l->index;
             l->index = old + 1;
             return [l, old] { l->index = old; };
         }},
        {"leaf missing from the leaf list", [](SuffixTree *t) {
             TreeNode *first = t->leaves;
             // Takes the first leaf out properly, back link included, so that the list itself is
             // in order and the checker has to notice that a leaf of the tree is not on it.
             t->leaves = first->leaf_next;
             t->leaves->leaf_prev_link = &t->leaves;
             return [t, first] {
                 // This has to come before the head is put back: t->leaves is still the second
                 // leaf here, and afterwards it would be `first`, which would get a back link to
                 // itself.
                 t->leaves->leaf_prev_link = &first->leaf_next;
                 t->leaves = first;
             };
         }},
        {"inner edge ends at a LeafEnd value", [](SuffixTree *t) {
             TreeEdge *e = node_at(t, "ab")->up_edge;
             int32_t *old = e->label.end;
             // The head of leaf_ends belongs to y, the newer string, so the next one is x's. An
             // inner edge must end at its own number, whatever value the other pointer leads to.
             e->label.end = &t->leaf_ends->next->value;
             return [e, old] { e->label.end = old; };
         }},
        {"inner edge shortened", [](SuffixTree *t) {
             TreeEdge *e = node_at(t, "ab")->up_edge;
             // The suffix a of y makes a node at a, so the edge into ab spells only b. Taking one
             // off its inclusive end leaves it no items.
             e->label.own_end--;
             return [e] { e->label.own_end++; };
         }},
        {"sibling prev link", [](SuffixTree *t) {
             TreeEdge *second = t->root->edges->sibling_next;
             TreeEdge **old = second->sibling_prev_link;
             // The back link should be the address of the first edge's sibling_next. Here it names
             // the head of the list, as if the second edge were the first.
             second->sibling_prev_link = &t->root->edges;
             return [second, old] { second->sibling_prev_link = old; };
         }},
    };
    for (const Corruption &c : corruptions) {
        SCOPED_TRACE(c.name);
        StringPtr x(make_string("abab"));
        StringPtr y(make_string("bba"));
        TreePtr tree = empty_tree();
        sfa_tree_add_string(tree.get(), x.get());
        sfa_tree_add_string(tree.get(), y.get());
        ASSERT_EQ(check_tree(tree.get(), {x.get(), y.get()}), "");
        // The order matters: the tree passes, fails with the one change, and passes again after
        // the undo. So the failure comes from that change alone.
        std::function<void()> undo = c.apply(tree.get());
        EXPECT_NE(check_tree(tree.get(), {x.get(), y.get()}), "");
        undo();
        EXPECT_EQ(check_tree(tree.get(), {x.get(), y.get()}), "");
    }
    // A string the tree does not hold, or one it holds left out.
    StringPtr x(make_string("abab"));
    // Has the same items as x but is another record. The checker must therefore report it as an
    // extra string, and also when it is named in place of x and the count is right.
    StringPtr other(make_string("abab"));
    TreePtr tree = empty_tree();
    sfa_tree_add_string(tree.get(), x.get());
    EXPECT_NE(check_tree(tree.get(), {x.get(), other.get()}), "");
    EXPECT_NE(check_tree(tree.get(), {other.get()}), "");
    EXPECT_NE(check_tree(tree.get(), {}), "");
}

}  // namespace
