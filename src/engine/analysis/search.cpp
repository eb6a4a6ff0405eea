/*
 * Longest repeated and common substrings.
 *
 * The search is one depth-first walk that applies the candidate rule to every
 * node passing the mode test, then a pass over the candidate list that turns
 * the counted candidates into path strings.  Climbing to the root for every
 * node's depth would be quadratic on repetitive input, so the walk runs over
 * a depth-first layout of the tree (the public walk's order) that carries
 * each node's depth.  Path strings cut to max_len are read from the shallowest
 * ancestor that is at least max_len deep, so their cost follows the answer's
 * size, not the node's depth.
 *
 * Common mode compares masks while every string index is below 32; beyond
 * that masks alias strings, and a node qualifies when it has leaves of as many
 * different strings as the whole tree.  The masks are brought up to date over
 * the layout rather than by a walk of their own, and the walk reads them and
 * the repeated-mode test from the layout, not from the scattered nodes.
 */
#include "analysis.h"

#include <climits>
#include <new>

#include "distinct.hpp"

namespace {

enum RuleResult { kSkipped, kRecorded, kNoMemory };

// The depth test of the candidate rule; records the node when it passes.
RuleResult apply_depth_rule(SubstringSearch *search, TreeNode *node, int depth) {
    bool take;
    bool deeper = false;
    if (search->best_length > search->max_len) {
        take = depth >= search->max_len;
    } else {
        take = depth >= search->best_length;
        deeper = depth > search->best_length;
    }
    if (!take) return kSkipped;
    NodeQueueItem *item = sfa_queue_item_new(node);
    if (item == nullptr) return kNoMemory;
    if (deeper) {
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
    return kRecorded;
}

NodeQueueItem *take_candidate(SubstringSearch *search) {
    NodeQueueItem *item = search->candidates;
    if (item->next != nullptr)
        item->next->prev_link = item->prev_link;
    else
        search->candidates_tail = item->prev_link;
    *item->prev_link = item->next;
    return item;
}

void release_candidates(SubstringSearch *search) {
    while (search->candidates != nullptr) sfa_queue_item_free(take_candidate(search));
}

// Path string of `node` (item size and operations from its up edge's label
// string), whose first items are those of `top`, an ancestor of node or node
// itself that lies top_depth items deep; at least max_len deep when the
// string is cut.  depth is node's depth.
ItemString *build_path_string(TreeNode *node, uint32_t depth, TreeNode *top, uint32_t top_depth,
                              int max_len) {
    const ItemString *first = node->up_edge->label.string;
    bool cut = max_len > 0 && max_len < static_cast<int>(depth);
    uint32_t kept = cut ? static_cast<uint32_t>(max_len) : depth;
    ItemString *s = sfa_string_new(nullptr, first->item_size, kept);
    if (s == nullptr) return nullptr;
    s->ops = first->ops;
    uint32_t p = top_depth; // one past the position of the edge's last item
    for (TreeEdge *edge = top->up_edge; edge != nullptr && p > 0; edge = edge->src->up_edge) {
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

bool qualifies_by_mask(const SubstringSearch *search, const TreeNode *node) {
    if (search->mode != 0) return node->mask == search->full_mask;
    return node->edge_count != 0;
}

// Runs the walk and the answer pass over the layout into *answers (null when
// nothing qualifies); false when memory runs out, for scratch or for an
// answer, with every candidate item and answer released.
bool search_layout(SubstringSearch *search, uint32_t min_len, int max_len, StringSet **answers) {
    *answers = nullptr;
    sfa::FlatTree flat;
    sfa::Vector<uint32_t> strings_below;
    sfa::Vector<int32_t> cut_from;    // shallowest ancestor at least max_len deep
    sfa::Vector<uint32_t> candidates; // layout positions, oldest candidate first
    sfa::Vector<uint32_t> masks;      // common mode: every node's mask
    try {
        sfa::flatten_tree(search->tree, flat);
        if (search->mode != 0) search->full_mask = sfa::update_masks(search->tree, flat, masks);
        bool exact = search->mode != 0 && sfa::tree_has_aliased_strings(search->tree);
        if (exact) sfa::count_distinct_strings(flat, strings_below);
        if (max_len > 0) sfa::cut_points(flat, static_cast<uint32_t>(max_len), cut_from);
        for (size_t i = 0; i < flat.size();) {
            bool pass;
            if (exact)
                pass = strings_below[i] == strings_below[0];
            else if (search->mode != 0)
                pass = masks[i] == search->full_mask;
            else
                pass = flat.has_edges[i] != 0;
            if (!pass) {
                i = flat.end[i];
                continue;
            }
            TreeNode *node = flat.node[i];
            RuleResult r = apply_depth_rule(search, node, static_cast<int>(flat.depth[i]));
            if (r == kNoMemory) {
                release_candidates(search);
                return false;
            }
            if (r == kRecorded) candidates.push_back(static_cast<uint32_t>(i));
            ++i;
        }
    } catch (const std::bad_alloc &) {
        // The masks are brought up to date whatever happens, as a search
        // that computed them before its layout would have left them.
        if (search->mode != 0) sfa_tree_update_masks(search->tree);
        release_candidates(search);
        return false;
    }

    // The root qualifies with an empty path, which is no string: an answer
    // of the root alone is an empty set.
    StringSet *answer = nullptr;
    while (search->candidates != nullptr) {
        NodeQueueItem *item = take_candidate(search);
        uint32_t i = candidates.back();
        candidates.pop_back();
        search->best_count -= 1;
        bool made = true;
        if (search->best_count >= 0 && flat.depth[i] >= min_len) {
            if (answer == nullptr) answer = sfa_stringset_new();
            made = answer != nullptr;
            if (made && i != 0) {
                size_t top = cut_from.empty() || cut_from[i] < 0 ? i : cut_from[i];
                ItemString *s = build_path_string(item->node, flat.depth[i], flat.node[top],
                                                  flat.depth[top], max_len);
                made = s != nullptr;
                sfa_stringset_add(answer, s);
            }
        }
        sfa_queue_item_free(item);
        if (!made) {
            // A missing answer would pass for a smaller answer.
            release_candidates(search);
            sfa_stringset_free(answer);
            return false;
        }
    }
    *answers = answer;
    return true;
}

}  // namespace

extern "C" int sfa_candidate_visit(TreeNode *node, void *data) {
    SubstringSearch *search = static_cast<SubstringSearch *>(data);
    if (node == nullptr || search == nullptr) return 0;
    int depth = static_cast<int>(sfa_node_depth(node));
    if (!qualifies_by_mask(search, node)) return 0;
    if (apply_depth_rule(search, node, depth) == kNoMemory) {
        search->out_of_memory = 1;
        return 0;
    }
    return 1;
}

extern "C" ItemString *sfa_node_path_string(TreeNode *node, int max_len) {
    if (node == nullptr || node->up_edge == nullptr) return nullptr;
    uint32_t depth = sfa_node_depth(node);
    return build_path_string(node, depth, node, depth, max_len);
}

extern "C" int32_t sfa_longest_substrings_checked(SuffixTree *tree, uint32_t min_len, int max_len,
                                                  int mode, StringSet **answers) {
    if (answers == nullptr) return 0;
    *answers = nullptr;
    if (tree == nullptr || tree->root == nullptr) return 0;
    SubstringSearch search = {};
    search.tree = tree;
    search.mode = mode;
    search.max_len = max_len == 0 ? INT_MAX : max_len;
    search.candidates = nullptr;
    search.candidates_tail = &search.candidates;
    return search_layout(&search, min_len, max_len, answers) ? 1 : 0;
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
