// Plain, literal versions of the leaves-upward walk and of the substring
// search, kept as oracles for the engine's faster ones, plus helpers to
// record visit orders and read answers back as texts.
#ifndef SFA_TEST_REFERENCE_WALKS_H
#define SFA_TEST_REFERENCE_WALKS_H

#include <cstdint>
#include <string>
#include <vector>

#include "analysis.h"
#include "analysis_internal.h"
#include "fixtures.h"
#include "tree_checker.h"

namespace sfa_test {

// A one-byte-item string of text; unlike make_string, "" gives a string of
// length 0 (borrowing a static byte, its record still released by
// sfa_string_free).
ItemString *make_text_string(const std::string &text);

// texts inserted one by one into a new tree, texts[i] with string index i.
// The strings outlive the tree.
struct TextTree {
    std::vector<StringPtr> strings;
    TreePtr tree;
    explicit TextTree(const std::vector<std::string> &texts);
    SuffixTree *get() const { return tree.get(); }
};

// The leaves-upward walk exactly as its queue-with-rotation description
// goes: a FIFO of NodeQueueItems, waiting items sent back to the tail one at
// a time (quadratic on deep chains).  Stops, releasing its items, when a whole
// round of the queue makes no progress.
void reference_walk_leaves_upward(SuffixTree *tree, NodeVisitor fn, void *data);

using Walk = void (*)(SuffixTree *, NodeVisitor, void *);

// The nodes a walk hands to its visitor, in order; the visitor returns 1,
// or 0 for the nodes listed in `prune`.
std::vector<TreeNode *> visit_order(Walk walk, SuffixTree *tree,
                                    const std::vector<TreeNode *> &prune = {});

// The stored items of a node's path (one-byte items), end marker left out,
// read by climbing the up edges.
std::string path_text(const TreeNode *node);

// A search result: null, or the members' texts from the set's head.
struct Answer {
    bool is_null = true;
    std::vector<std::string> texts;
    bool operator==(const Answer &other) const {
        return is_null == other.is_null && texts == other.texts;
    }
};
Answer answer_of(StringSet *set);   // the set is left alone
Answer take_answer(StringSet *set); // the set is released
std::ostream &operator<<(std::ostream &out, const Answer &answer);

// The substring search as written: masks from sfa_tree_update_masks in
// common mode, sfa_walk_depth_first with a candidate rule that climbs to the
// root for every depth, and the counted candidates' paths climbed again.
Answer reference_longest_substrings(SuffixTree *tree, uint32_t min_len, int max_len, int mode);

}  // namespace sfa_test

#endif
