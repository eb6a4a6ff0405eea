/*
 * Depth-first layout and distinct-string counts.
 *
 * Counting uses the classic identity: take the leaves in depth-first order,
 * add 1 at every leaf and subtract 1 at the lowest common ancestor of every
 * two consecutive leaves of the same string; the sum over a subtree is then
 * the number of strings with a leaf in it.  The ancestors come from an
 * offline union-find over the layout (a node's set joins its parent's when
 * the walk leaves its subtree), so nothing recurses.
 */
#include "distinct.hpp"

#include <algorithm>
#include <functional>

namespace sfa {

void flatten_tree(SuffixTree *tree, FlatTree &flat) {
    struct Pending {
        TreeNode *node;
        int32_t parent;
        uint32_t depth;
    };
    Vector<Pending> stack;
    stack.push_back(Pending{tree->root, -1, 0});
    while (!stack.empty()) {
        Pending top = stack.back();
        stack.pop_back();
        int32_t position = static_cast<int32_t>(flat.node.size());
        flat.node.push_back(top.node);
        flat.depth.push_back(top.depth);
        flat.parent.push_back(top.parent);
        // Pushed newest edge first, so the oldest comes off the stack first.
        for (TreeEdge *edge = top.node->edges; edge != nullptr; edge = edge->sibling_next)
            stack.push_back(Pending{edge->dst, position, top.depth + sfa_edge_length(edge)});
    }
    size_t n = flat.node.size();
    flat.end.resize(n);
    for (size_t i = n; i-- > 0;) {
        if (flat.end[i] < i + 1) flat.end[i] = static_cast<uint32_t>(i + 1);
        int32_t p = flat.parent[i];
        if (p >= 0 && flat.end[p] < flat.end[i]) flat.end[p] = flat.end[i];
    }
}

void count_distinct_strings(const FlatTree &flat, Vector<uint32_t> &counts) {
    size_t n = flat.size();
    auto is_leaf = [&flat](size_t i) { return i > 0 && flat.node[i]->edges == nullptr; };
    auto string_of = [&flat](size_t i) { return flat.node[i]->up_edge->label.string; };

    Vector<ItemString *> strings;
    for (size_t i = 0; i < n; ++i)
        if (is_leaf(i)) strings.push_back(string_of(i));
    std::sort(strings.begin(), strings.end(), std::less<ItemString *>());
    strings.erase(std::unique(strings.begin(), strings.end()), strings.end());

    Vector<int32_t> last_leaf(strings.size(), -1);
    Vector<int32_t> sets(n);
    Vector<int64_t> sums(n, 0);
    for (size_t i = 0; i < n; ++i) sets[i] = static_cast<int32_t>(i);

    auto find = [&sets](int32_t x) {
        int32_t top = x;
        while (sets[top] != top) top = sets[top];
        while (sets[x] != top) {
            int32_t next = sets[x];
            sets[x] = top;
            x = next;
        }
        return top;
    };

    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            // Leaving the subtrees that end here: each joins its parent's set.
            for (int32_t t = static_cast<int32_t>(i - 1); t != flat.parent[i]; t = flat.parent[t])
                sets[t] = flat.parent[t];
        }
        if (!is_leaf(i)) continue;
        sums[i] += 1;
        size_t key = static_cast<size_t>(
            std::lower_bound(strings.begin(), strings.end(), string_of(i), std::less<ItemString *>()) -
            strings.begin());
        if (last_leaf[key] >= 0) sums[find(last_leaf[key])] -= 1;
        last_leaf[key] = static_cast<int32_t>(i);
    }

    for (size_t i = n; i-- > 1;) sums[flat.parent[i]] += sums[i];
    counts.assign(n, 0);
    for (size_t i = 0; i < n; ++i) counts[i] = static_cast<uint32_t>(sums[i]);
}

bool tree_has_aliased_strings(const SuffixTree *tree) {
    if (tree->string_table == nullptr) return false;
    for (int b = 0; b < SFA_STRING_TABLE_SIZE; ++b)
        for (const TreeStringEntry *entry = tree->string_table[b]; entry != nullptr;
             entry = entry->next)
            if (entry->index >= 32) return true;
    return false;
}

void cut_points(const FlatTree &flat, uint32_t bound, Vector<int32_t> &cut_from) {
    cut_from.assign(flat.size(), -1);
    // Parents precede their children in the layout.
    for (size_t i = 0; i < flat.size(); ++i) {
        if (flat.depth[i] < bound) continue;
        int32_t p = flat.parent[i];
        cut_from[i] = (p >= 0 && cut_from[p] >= 0) ? cut_from[p] : static_cast<int32_t>(i);
    }
}

}  // namespace sfa
