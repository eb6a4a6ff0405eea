/*
 * match.cpp: points in a tree and following a string down from a node.
 *
 * Nothing here allocates or changes the tree; only the position handed in is
 * written.  Every item comparison goes through the label string's item
 * operations (it is the first operand), so a child lookup agrees with the
 * order in which insertion compared the same items.
 */
#include "tree.h"
#include "tree_internal.h"

extern "C" {

void sfa_position_on_edge(TreePosition *pos, TreeEdge *edge, uint32_t offset) {
    if (pos == nullptr) return;
    pos->node = nullptr;
    pos->edge = edge;
    pos->offset = offset;
}

void sfa_position_at_node(TreePosition *pos, TreeNode *node) {
    if (pos == nullptr) return;
    pos->edge = nullptr;
    pos->offset = 0;
    pos->node = node;
}

void sfa_position_advance(TreePosition *pos, TreeEdge *edge) {
    if (pos == nullptr) return;
    if (pos->node != nullptr) {
        if (edge == nullptr) return;
        if (sfa_edge_length(edge) == 1)
            sfa_position_at_node(pos, edge->dst);
        else
            sfa_position_on_edge(pos, edge, 1);
        return;
    }
    if (pos->edge == nullptr) return;
    pos->offset++;
    if (pos->offset == sfa_edge_length(pos->edge)) sfa_position_at_node(pos, pos->edge->dst);
}

TreeEdge *sfa_node_find_edge(TreeNode *node, ItemString *string, uint32_t index) {
    if (node == nullptr || string == nullptr || index >= string->item_count) return nullptr;
    const bool end_marker = index + 1 == string->item_count;
    for (TreeEdge *e = node->edges; e != nullptr; e = e->sibling_next) {
        const ItemString *label = e->label.string;
        const uint32_t start = static_cast<uint32_t>(e->label.start);
        /* A label whose items compare by value is compared in place (its
         * comparison reads the same size from both strings); anything else
         * through the item operations. */
        if (!end_marker && label != nullptr && start + 1 < label->item_count) {
            const uint32_t size = sfa::value_item_size(label);
            if (size != 0 && size == string->item_size) {
                if (sfa::item_value(label, start, size) == sfa::item_value(string, index, size))
                    return e;
                continue;
            }
        }
        if (sfa_string_items_equal(label, start, string, index)) return e;
    }
    return nullptr;
}

uint32_t sfa_tree_match(SuffixTree *tree, TreeNode *node, ItemString *string, TreePosition *pos) {
    if (tree == nullptr || node == nullptr || string == nullptr || pos == nullptr) {
        if (pos != nullptr) {
            pos->node = nullptr;
            pos->edge = nullptr;
            pos->offset = 0;
        }
        return 0;
    }
    return sfa::match_down(node, string, pos, sfa_node_find_edge);
}

}  // extern "C"
