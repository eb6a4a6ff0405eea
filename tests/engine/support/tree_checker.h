// Tree checker: verifies a suffix tree against the strings it should hold,
// and renders trees as text for exact-shape tests.  Nothing here recurses, so
// it can be pointed at trees of any depth.
#ifndef SFA_TEST_TREE_CHECKER_H
#define SFA_TEST_TREE_CHECKER_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tree.h"

namespace sfa_test {

struct TreeDeleter {
    void operator()(SuffixTree *t) const { sfa_tree_free(t); }
};
using TreePtr = std::unique_ptr<SuffixTree, TreeDeleter>;

struct CheckOptions {
    // Every inner node other than the root links to the node whose path is
    // its own path without the first item.
    bool suffix_links = true;
    // Every suffix of every string is spelled from the root, comparing every
    // item (cost: the total length of all suffixes, quadratic in the string
    // length).  Without it only the structure is checked, and suffix links
    // only for presence.
    bool spell_suffixes = true;
};

// "" when the tree is a valid generalized suffix tree of exactly `strings`
// (each suffix, end marker included, ends at a leaf of that string whose
// index is the suffix start; a record listed twice counts once), else a
// description of the first violation found.  Also checks: inner nodes have
// at least two children, sibling edges begin with different items,
// src/dst/up_edge agree, edge_count matches, the leaf list holds exactly the
// childless non-root nodes once each with consistent prev_links, leaf edges
// end at a LeafEnd value of the tree which is their string's end marker,
// inner edges end at their own_end, and the string table and LeafEnd list
// are consistent with string_count and phase_end.
std::string check_tree(SuffixTree *tree, const std::vector<ItemString *> &strings,
                       bool check_suffix_links = true);
std::string check_tree(SuffixTree *tree, const std::vector<ItemString *> &strings,
                       const CheckOptions &options);

// Names for end markers in dumps: the end marker of a listed string prints as
// "$" followed by its name; of any other string as a bare "$".
using EndNames = std::map<const ItemString *, std::string>;

// A node's edge list in list order, e.g. "[$] -> leaf 2, [ab$] -> leaf 0,
// [b] -> node".  One-byte items print as characters, wider ones as <hex>.
std::string dump_edges(const TreeNode *node, const EndNames &names = {});

// Everything observable about a tree (nodes by id with their edges, labels
// and links, the leaf list, LeafEnd values, the string table and the counters)
// as one text: equal texts mean the same tree, record for record.
std::string dump_tree(const SuffixTree *tree);

// The node whose path from the root spells `path` (one-byte items, no end
// marker), or null when the path ends inside an edge or is not in the tree.
TreeNode *node_at(SuffixTree *tree, const std::string &path);

// Leaf indexes in leaf-list order.
std::vector<int> leaf_indexes(const SuffixTree *tree);

}  // namespace sfa_test

#endif
