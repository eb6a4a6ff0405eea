/*
 * Longest substrings shared by at least k strings, the occurrences of the
 * answers of every search, and the substrings of one length that qualify in
 * any mode (the searches' meaning that depends on the texts alone).
 *
 * The longest substrings are the one search of search.hpp; here, in shared
 * and common mode, a node passes when its subtree holds leaves of enough
 * different strings, counted exactly (distinct.hpp), so any number of
 * strings is told apart.
 *
 * An answer's occurrences are the leaves below the locus of its text, the
 * shallowest node on its path at least as deep as the text: a leaf's index is
 * where its suffix starts, and its up edge's label string is the string it
 * belongs to.  So an answer cut to max_len occurs wherever the cut text does,
 * and the text of a leaf (its path without the end marker) wherever that
 * text does.  An empty answer has no occurrences.
 */
#include "search.hpp"

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

#include "analysis_internal.h"
#include "distinct.hpp"

namespace {

using sfa::Located;

// Map from string id to the tree's string index (the newest entry of an id).
struct StringIndexes {
    sfa::Vector<std::pair<int64_t, int32_t>> by_id;

    void build(const SuffixTree *tree) {
        for (int b = 0; b < SFA_STRING_TABLE_SIZE; ++b)
            for (const TreeStringEntry *e = tree->string_table[b]; e != nullptr; e = e->next)
                by_id.push_back({e->string->id, e->index});
        std::sort(by_id.begin(), by_id.end());
    }
    int32_t of(const ItemString *s) const {
        auto it = std::upper_bound(by_id.begin(), by_id.end(),
                                   std::pair<int64_t, int32_t>{s->id, INT32_MAX});
        if (it == by_id.begin() || (it - 1)->first != s->id) return -1;
        return (it - 1)->second;
    }
};

// The search of `mode` over the layout, the strings below each node counted
// exactly: common mode is shared mode with every string below the root.
// Throws std::bad_alloc.
bool collect(const sfa::FlatTree &flat, int mode, uint32_t min_len, int max_len,
             uint32_t min_strings, Located &out) {
    if (mode == SFA_SEARCH_REPEATED)
        return sfa::longest_substrings(flat, sfa::NodeTest::kInner, {}, 0, min_len, max_len, out);
    sfa::Vector<uint32_t> strings_below;
    sfa::count_distinct_strings(flat, strings_below);
    uint32_t need = mode == SFA_SEARCH_COMMON ? strings_below[0] : min_strings;
    return sfa::longest_substrings(flat, sfa::NodeTest::kAtLeast, strings_below, need, min_len,
                                   max_len, out);
}

bool valid_mode(int mode) {
    return mode == SFA_SEARCH_REPEATED || mode == SFA_SEARCH_COMMON || mode == SFA_SEARCH_SHARED;
}

}  // namespace

extern "C" int32_t sfa_longest_shared_substring_checked(SuffixTree *tree, uint32_t min_len,
                                                       int max_len, uint32_t min_strings,
                                                       StringSet **answers) {
    if (answers == nullptr) return 0;
    *answers = nullptr;
    if (tree == nullptr || tree->root == nullptr) return 0;
    if (min_strings == 0) return 1;
    try {
        sfa::FlatTree flat;
        sfa::flatten_tree(tree, flat);
        Located found;
        if (!collect(flat, SFA_SEARCH_SHARED, min_len, max_len, min_strings, found)) return 1;
        StringSet *set = sfa::answer_set(found);
        if (set == nullptr) return 0;
        *answers = set;
        return 1;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

extern "C" StringSet *sfa_longest_shared_substring(SuffixTree *tree, uint32_t min_len, int max_len,
                                                   uint32_t min_strings) {
    StringSet *answers = nullptr;
    sfa_longest_shared_substring_checked(tree, min_len, max_len, min_strings, &answers);
    return answers;
}

namespace {

// The occurrences of the answers whose loci are `tops` (0: an answer left
// unlocated) are the leaves below each locus.  How many there are, so that
// they take one block of their own.
size_t count_occurrences(const sfa::FlatTree &flat, const sfa::Vector<uint32_t> &tops) {
    size_t total = 0;
    for (uint32_t top : tops)
        for (uint32_t p = top; top != 0 && p < flat.end[top]; ++p)
            if (flat.is_leaf(p)) ++total;
    return total;
}

// Writes them into `block`, answer by answer in layout order.
void fill_occurrences(const sfa::FlatTree &flat, const sfa::Vector<uint32_t> &tops,
                      const StringIndexes &indexes, SubstringOccurrence *block) {
    size_t at = 0;
    for (size_t k = 0; k < tops.size(); ++k) {
        uint32_t top = tops[k];
        for (uint32_t p = top; top != 0 && p < flat.end[top]; ++p) {
            if (!flat.is_leaf(p)) continue;
            TreeNode *leaf = flat.node[p];
            block[at].answer = static_cast<int32_t>(k);
            block[at].string_index = indexes.of(leaf->up_edge->label.string);
            block[at].start = leaf->index;
            ++at;
        }
    }
}

void sort_occurrences(SubstringOccurrence *block, size_t total) {
    std::sort(block, block + total, [](const SubstringOccurrence &a, const SubstringOccurrence &b) {
        if (a.answer != b.answer) return a.answer < b.answer;
        if (a.string_index != b.string_index) return a.string_index < b.string_index;
        return a.start < b.start;
    });
}

// The occurrences as a block sorted by answer, string index and start, null
// when there are none.  Throws std::bad_alloc with nothing left allocated.
SubstringOccurrence *gather_occurrences(const SuffixTree *tree, const sfa::FlatTree &flat,
                                        const sfa::Vector<uint32_t> &tops, size_t *count) {
    *count = 0;
    size_t total = count_occurrences(flat, tops);
    if (total == 0) return nullptr;
    StringIndexes indexes;
    indexes.build(tree);
    if (total > static_cast<size_t>(-1) / sizeof(SubstringOccurrence)) throw std::bad_alloc();
    SubstringOccurrence *block =
        static_cast<SubstringOccurrence *>(sfa_mem_alloc(total * sizeof(SubstringOccurrence)));
    if (block == nullptr) throw std::bad_alloc();
    fill_occurrences(flat, tops, indexes, block);
    sort_occurrences(block, total);
    *count = total;
    return block;
}

// Copies of one text (cut answers) share a locus; only the first copy is
// located, the others' loci set to 0, so the output stays linear in the
// tree's size.  Throws std::bad_alloc.
void locate_first_copies(const sfa::FlatTree &flat, sfa::Vector<uint32_t> &tops) {
    sfa::Vector<unsigned char> located(flat.size(), 0);
    for (uint32_t &top : tops) {
        if (located[top]) {
            top = 0;
            continue;
        }
        located[top] = 1;
    }
}

}  // namespace

extern "C" int32_t sfa_longest_substrings_located(SuffixTree *tree, uint32_t min_len, int max_len,
                                                  int mode, uint32_t min_strings,
                                                  StringSet **answers,
                                                  SubstringOccurrence **occurrences,
                                                  size_t *occurrence_count) {
    if (tree == nullptr || tree->root == nullptr || answers == nullptr ||
        occurrences == nullptr || occurrence_count == nullptr || !valid_mode(mode))
        return 0;
    *answers = nullptr;
    *occurrences = nullptr;
    *occurrence_count = 0;
    if (mode == SFA_SEARCH_SHARED && min_strings == 0) return 1;
    SubstringOccurrence *block = nullptr;
    size_t total = 0;
    try {
        sfa::FlatTree flat;
        sfa::flatten_tree(tree, flat);
        Located found;
        if (!collect(flat, mode, min_len, max_len, min_strings, found)) return 1;
        locate_first_copies(flat, found.tops);
        block = gather_occurrences(tree, flat, found.tops, &total);
        StringSet *set = sfa::answer_set(found);
        if (set == nullptr) throw std::bad_alloc();
        *answers = set;
    } catch (const std::bad_alloc &) {
        sfa_mem_free(block);
        return 0;
    }
    *occurrences = block;
    *occurrence_count = total;
    return 1;
}

// Substrings at one length.  A substring's occurrences are the leaves below
// its locus, so whether it qualifies is read from the child of the edge its
// last item lies on, and the qualifying substrings of exactly T items are the
// edges crossing depth T into a qualifying child.  Those edges lie on
// different root paths, so their subtrees are disjoint: every leaf gives at
// most one occurrence and the records stay O(n).  Their texts differ too,
// since the point T items down is a stored item (never an end marker) on each.
namespace {

struct AtLength {
    Located found;  // answer texts, and in tops the layout position of each one's locus
    uint32_t length = 0;
};

// Items of a node's path without its end marker: a leaf's depth counts it.
inline uint32_t text_depth(const sfa::FlatTree &flat, size_t i) {
    return flat.is_leaf(i) ? flat.depth[i] - 1 : flat.depth[i];
}

// Fills `out` with the loci of the answers and their texts.  Throws
// std::bad_alloc.
void find_at_length(const sfa::FlatTree &flat, int mode, uint32_t min_strings, uint32_t max_len,
                    AtLength &out) {
    size_t n = flat.size();
    // below[i]: leaves below (repeated) or different strings below (shared,
    // common) node i; the threshold it has to reach to qualify.
    sfa::Vector<uint32_t> below;
    uint32_t need;
    if (mode == SFA_SEARCH_REPEATED) {
        below.assign(n, 0);
        for (size_t i = n; i-- > 1;) {
            if (flat.is_leaf(i)) below[i] += 1;
            below[static_cast<size_t>(flat.parent[i])] += below[i];
        }
        need = 2;
    } else {
        sfa::count_distinct_strings(flat, below);
        need = mode == SFA_SEARCH_COMMON ? below[0] : min_strings;
    }
    if (need == 0) return;  // no stored strings, or shared by none: no answer

    uint32_t longest = 0;
    for (size_t i = 1; i < n; ++i)
        if (below[i] >= need) longest = std::max(longest, text_depth(flat, i));
    uint32_t target = max_len == 0 ? longest : std::min(longest, max_len);
    if (target == 0) return;

    for (size_t i = 1; i < n; ++i) {
        if (below[i] < need) continue;
        if (flat.depth[static_cast<size_t>(flat.parent[i])] >= target) continue;
        if (text_depth(flat, i) < target) continue;
        out.found.tops.push_back(static_cast<uint32_t>(i));
    }
    out.found.strings.reserve(out.found.tops.size());
    for (uint32_t i : out.found.tops) {
        // The child's parent lies above depth `target`, so this climbs fewer
        // than `target` edges: the cost follows the answer's size.
        ItemString *s = sfa_node_path_string(flat.node[i], static_cast<int>(target));
        if (s == nullptr) throw std::bad_alloc();
        out.found.strings.push_back(s);  // reserved: cannot throw
    }
    out.length = target;
}

}  // namespace

extern "C" int32_t sfa_substrings_at_length(SuffixTree *tree, int mode, uint32_t min_strings,
                                            uint32_t max_len, uint32_t *length,
                                            StringSet **answers,
                                            SubstringOccurrence **occurrences,
                                            size_t *occurrence_count) {
    if (length == nullptr || answers == nullptr || occurrences == nullptr ||
        occurrence_count == nullptr)
        return 0;
    *length = 0;
    *answers = nullptr;
    *occurrences = nullptr;
    *occurrence_count = 0;
    if (tree == nullptr || tree->root == nullptr || !valid_mode(mode)) return 0;
    // Paths are read through int counts; no stored string is that long.
    if (max_len > static_cast<uint32_t>(INT32_MAX)) max_len = static_cast<uint32_t>(INT32_MAX);
    SubstringOccurrence *block = nullptr;
    size_t total = 0;
    uint32_t target = 0;
    StringSet *set = nullptr;
    try {
        sfa::FlatTree flat;
        sfa::flatten_tree(tree, flat);
        AtLength at;
        find_at_length(flat, mode, min_strings, max_len, at);
        if (at.found.tops.empty()) return 1;
        block = gather_occurrences(tree, flat, at.found.tops, &total);
        set = sfa::answer_set(at.found);
        if (set == nullptr) throw std::bad_alloc();
        target = at.length;
    } catch (const std::bad_alloc &) {
        sfa_mem_free(block);
        return 0;
    }
    *length = target;
    *answers = set;
    *occurrences = block;
    *occurrence_count = total;
    return 1;
}
