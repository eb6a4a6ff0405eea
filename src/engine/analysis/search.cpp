/*
 * Longest repeated, common and shared substrings: the one search over the
 * depth-first layout (search.hpp), and its repeated and common wrappers.
 *
 * The search is one pass that applies the candidate rule to every node
 * passing the mode test, then a pass over the counted candidates that turns
 * them into path strings.  Climbing to the root for every node's depth would
 * be quadratic on repetitive input, so the pass runs over a depth-first
 * layout of the tree (the public walk's order) that carries each node's
 * depth.  Path strings cut to max_len are read from the shallowest ancestor
 * that is at least max_len deep, so their cost follows the answer's size, not
 * the node's depth.
 *
 * The common wrapper compares masks while every string index is below 32;
 * beyond that masks alias strings, and it counts them exactly, as the shared
 * search does.  The masks are brought up to date over the layout rather than
 * by a walk of their own, and stay up to date whatever happens, being a
 * cache the common search refreshes.
 */
#include "search.hpp"

#include <climits>
#include <cstddef>
#include <new>

#include "analysis_internal.h"

namespace {

// Path string of `node`, which lies `depth` items deep (item size and
// operations from its up edge's label string), cut to max_len items when
// 0 < max_len < depth.
ItemString *build_path_string(TreeNode *node, uint32_t depth, int max_len) {
    const ItemString *first = node->up_edge->label.string;
    bool cut = max_len > 0 && max_len < static_cast<int>(depth);
    uint32_t kept = cut ? static_cast<uint32_t>(max_len) : depth;
    ItemString *s = sfa_string_new(nullptr, first->item_size, kept);
    if (s == nullptr) return nullptr;
    s->ops = first->ops;
    uint32_t p = depth; // one past the position of the edge's last item
    for (TreeEdge *edge = node->up_edge; edge != nullptr && p > 0; edge = edge->src->up_edge) {
        uint32_t length = sfa_edge_length(edge);
        if (length > p) length = p;
        uint32_t low = p - length;
        if (low < kept) {
            const ItemString *label = edge->label.string;
            uint32_t marker = label->item_count - 1;
            for (uint32_t q = (p < kept ? p : kept); q-- > low;) {
                uint32_t k = static_cast<uint32_t>(edge->label.start) + (q - low);
                if (k == marker) {
                    if (!cut) s->item_count -= 1;
                } else {
                    sfa_string_copy_item(label, k, s, q);
                }
            }
        }
        p = low;
    }
    return s;
}

// The candidate rule over the layout; fills `counted` with the positions of
// the counted candidates in visit order.  Throws std::bad_alloc.
void run_rule(const sfa::FlatTree &flat, sfa::NodeTest test, const sfa::Vector<uint32_t> &values,
              uint32_t need, int max_len, sfa::Vector<uint32_t> &counted) {
    const int bound = max_len == 0 ? INT_MAX : max_len;
    int best_length = 0;
    size_t best_count = 0;
    sfa::Vector<uint32_t> candidates;
    for (size_t i = 0; i < flat.size();) {
        bool pass;
        if (test == sfa::NodeTest::kInner)
            pass = flat.has_edges[i] != 0;
        else if (test == sfa::NodeTest::kAtLeast)
            pass = values[i] >= need;
        else
            pass = values[i] == need;
        if (!pass) {
            i = flat.end[i];
            continue;
        }
        int depth = static_cast<int>(flat.depth[i]);
        sfa::RuleStep step = sfa::candidate_step(best_length, bound, depth);
        if (step.take) {
            candidates.push_back(static_cast<uint32_t>(i));
            if (step.deeper) {
                best_length = depth;
                best_count = 0;
            }
            ++best_count;
        }
        ++i;
    }
    counted.assign(candidates.end() - static_cast<std::ptrdiff_t>(best_count), candidates.end());
}

bool qualifies_by_mask(const SubstringSearch *search, const TreeNode *node) {
    if (search->mode != 0) return node->mask == search->full_mask;
    return node->edge_count != 0;
}

}  // namespace

namespace sfa {

bool longest_substrings(const FlatTree &flat, NodeTest test, const Vector<uint32_t> &values,
                        uint32_t need, uint32_t min_len, int max_len, Located &out) {
    Vector<uint32_t> counted;
    run_rule(flat, test, values, need, max_len, counted);

    Vector<int32_t> cut_from;  // shallowest ancestor at least max_len deep
    if (max_len > 0) cut_points(flat, static_cast<uint32_t>(max_len), cut_from);
    // Reserved, so that no answer string is made and then dropped.
    out.strings.reserve(counted.size());
    out.tops.reserve(counted.size());
    bool any = false;
    for (uint32_t i : counted) {
        if (flat.depth[i] < min_len) continue;
        any = true;
        if (i == 0) continue;  // the root's path is no string
        uint32_t top = cut_from.empty() || cut_from[i] < 0 ? i : static_cast<uint32_t>(cut_from[i]);
        // The ancestor's path cut to max_len is the node's path cut to it,
        // and reading it leaves the deep node's record alone.
        ItemString *s = build_path_string(flat.node[top], flat.depth[top], max_len);
        if (s == nullptr) throw std::bad_alloc();
        out.strings.push_back(s);
        // The text's locus: the shallowest node at least as deep as the text
        // (a leaf's text lacks its end marker, so its parent may be it).
        uint32_t length = sfa_string_length(s);
        while (flat.parent[top] > 0 && flat.depth[flat.parent[top]] >= length)
            top = static_cast<uint32_t>(flat.parent[top]);
        out.tops.push_back(length == 0 ? 0 : top);
    }
    return any;
}

StringSet *answer_set(Located &found) {
    StringSet *set = sfa_stringset_new();
    if (set == nullptr) return nullptr;
    for (size_t k = found.strings.size(); k-- > 0;) {
        sfa_stringset_add(set, found.strings[k]);
        found.strings[k] = nullptr;
    }
    found.strings.clear();
    return set;
}

}  // namespace sfa

extern "C" int sfa_candidate_visit(TreeNode *node, void *data) {
    SubstringSearch *search = static_cast<SubstringSearch *>(data);
    if (node == nullptr || search == nullptr) return 0;
    int depth = static_cast<int>(sfa_node_depth(node));
    if (!qualifies_by_mask(search, node)) return 0;
    sfa::RuleStep step = sfa::candidate_step(search->best_length, search->max_len, depth);
    if (!step.take) return 1;
    NodeQueueItem *item = sfa_queue_item_new(node);
    if (item == nullptr) {
        search->out_of_memory = 1;
        return 0;
    }
    if (step.deeper) {
        search->best_length = depth;
        search->best_count = 0;
    }
    item->next = search->candidates;
    item->prev_link = &search->candidates;
    if (search->candidates != nullptr)
        search->candidates->prev_link = &item->next;
    else
        search->candidates_tail = &item->next;
    search->candidates = item;
    search->best_count += 1;
    return 1;
}

extern "C" ItemString *sfa_node_path_string(TreeNode *node, int max_len) {
    if (node == nullptr || node->up_edge == nullptr) return nullptr;
    uint32_t depth = sfa_node_depth(node);
    return build_path_string(node, depth, max_len);
}

extern "C" int32_t sfa_longest_substrings_checked(SuffixTree *tree, uint32_t min_len, int max_len,
                                                  int mode, StringSet **answers) {
    if (answers == nullptr) return 0;
    *answers = nullptr;
    if (tree == nullptr || tree->root == nullptr) return 0;
    const bool common = mode != 0;
    try {
        sfa::FlatTree flat;
        sfa::flatten_tree(tree, flat);
        sfa::NodeTest test = sfa::NodeTest::kInner;
        sfa::Vector<uint32_t> values;
        uint32_t need = 0;
        if (common) {
            test = sfa::NodeTest::kEqual;
            need = sfa::update_masks(tree, flat, values);
            if (sfa_tree_masks_alias(tree)) {
                test = sfa::NodeTest::kAtLeast;
                sfa::count_distinct_strings(flat, values);
                need = values[0];
            }
        }
        sfa::Located found;
        if (!sfa::longest_substrings(flat, test, values, need, min_len, max_len, found)) return 1;
        StringSet *set = sfa::answer_set(found);
        if (set == nullptr) throw std::bad_alloc();
        *answers = set;
        return 1;
    } catch (const std::bad_alloc &) {
        // The masks are brought up to date whatever happens, as a search
        // that computed them before its layout would have left them.
        if (common) sfa_tree_update_masks(tree);
        return 0;
    }
}

extern "C" StringSet *sfa_longest_substrings(SuffixTree *tree, uint32_t min_len, int max_len,
                                             int mode) {
    StringSet *answers = nullptr;
    sfa_longest_substrings_checked(tree, min_len, max_len, mode, &answers);
    return answers;
}

extern "C" StringSet *sfa_longest_repeated_substring(SuffixTree *tree, uint32_t min_len,
                                                     int max_len) {
    return sfa_longest_substrings(tree, min_len, max_len, 0);
}

extern "C" StringSet *sfa_longest_common_substring(SuffixTree *tree, uint32_t min_len,
                                                   int max_len) {
    return sfa_longest_substrings(tree, min_len, max_len, 1);
}
