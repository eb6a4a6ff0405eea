/*
 * tree.cpp: the records of a suffix tree and their primitives.
 *
 * Keeps the tree's structural invariants for the operations built on top:
 * a child's up_edge is the edge that links it, a node's edge_count is the
 * length of its edge list, and a node is in the leaf list from the moment a
 * leaf edge first leads to it until it is released.  Releasing a subtree walks
 * the tree itself instead of recursing, so trees of any depth can be freed.
 */
#include "tree.h"
#include "tree_internal.h"

namespace {

/* Process-wide; the first node ever made gets 0.  Never reset. */
int32_t node_id_counter = 0;

template <typename T>
void unlink(T *element, T *T::*next, T **T::*prev_link) {
    T **prev = element->*prev_link;
    if (prev == nullptr) return;
    T *succ = element->*next;
    if (succ != nullptr) succ->*prev_link = prev;
    *prev = succ;
    element->*next = nullptr;
    element->*prev_link = nullptr;
}

template <typename T>
void link_at_head(T **head, T *element, T *T::*next, T **T::*prev_link) {
    element->*next = *head;
    if (*head != nullptr) (*head)->*prev_link = &(element->*next);
    *head = element;
    element->*prev_link = head;
}

void unlink_leaf(TreeNode *node) { unlink(node, &TreeNode::leaf_next, &TreeNode::leaf_prev_link); }

}  // namespace

namespace sfa {

TreeNode *node_setup(void *block, int32_t index) {
    TreeNode *node = static_cast<TreeNode *>(block);
    node->index = index;
    node->id = node_id_counter;
    node_id_counter = static_cast<int32_t>(static_cast<uint32_t>(node_id_counter) + 1u);
    return node;
}

TreeEdge *edge_setup(void *block, TreeNode *src, TreeNode *dst, ItemString *string, int32_t start,
                     int32_t end) {
    TreeEdge *edge = static_cast<TreeEdge *>(block);
    edge->src = src;
    edge->dst = dst;
    edge->label.string = string;
    edge->label.start = start;
    edge->label.own_end = end;
    edge->label.end = &edge->label.own_end;
    edge->label.extra = 0;
    if (dst != nullptr) dst->up_edge = edge;
    if (src != nullptr) {
        link_at_head(&src->edges, edge, &TreeEdge::sibling_next, &TreeEdge::sibling_prev_link);
        src->edge_count++;
    }
    return edge;
}

TreeEdge *leaf_edge_setup(void *block, SuffixTree *tree, TreeNode *src, TreeNode *dst,
                          ItemString *string, int32_t start) {
    TreeEdge *edge = edge_setup(block, src, dst, string, start, 0);
    if (tree != nullptr) {
        edge->label.end = tree->phase_end;
        if (dst != nullptr && dst->leaf_prev_link == nullptr)
            link_at_head(&tree->leaves, dst, &TreeNode::leaf_next, &TreeNode::leaf_prev_link);
    }
    return edge;
}

}  // namespace sfa

extern "C" {

int32_t sfa_tree_init(SuffixTree *tree) {
    if (tree == nullptr) return 0;
    *tree = SuffixTree{};
    tree->allow_duplicates = 1;
    tree->root = sfa_node_new(-1);
    if (tree->root == nullptr) return 0;
    tree->string_table = static_cast<TreeStringEntry **>(
        sfa_mem_alloc(SFA_STRING_TABLE_SIZE * sizeof(TreeStringEntry *)));
    if (tree->string_table == nullptr) {
        sfa_node_free(tree->root);
        tree->root = nullptr;
        return 0;
    }
    return 1;
}

void sfa_tree_clear(SuffixTree *tree) {
    if (tree == nullptr) return;
    sfa_node_free(tree->root);
    while (tree->leaf_ends != nullptr) {
        LeafEnd *head = tree->leaf_ends;
        unlink(head, &LeafEnd::next, &LeafEnd::prev_link);
        sfa_mem_free(head);
    }
    if (tree->string_table != nullptr) {
        for (int b = 0; b < SFA_STRING_TABLE_SIZE; b++) {
            while (tree->string_table[b] != nullptr) {
                TreeStringEntry *head = tree->string_table[b];
                unlink(head, &TreeStringEntry::next, &TreeStringEntry::prev_link);
                sfa_string_free(head->string);
                sfa_mem_free(head);
            }
        }
        sfa_mem_free(tree->string_table);
    }
}

void sfa_tree_free(SuffixTree *tree) {
    if (tree == nullptr) return;
    sfa_tree_clear(tree);
    sfa_mem_free(tree);
}

void sfa_tree_allow_duplicates(SuffixTree *tree, int32_t flag) {
    if (tree == nullptr) return;
    tree->allow_duplicates = flag;
}

int32_t sfa_tree_string_index(SuffixTree *tree, ItemString *string) {
    if (tree == nullptr || string == nullptr || tree->string_table == nullptr) return -1;
    for (TreeStringEntry *e = tree->string_table[sfa::string_bucket(string->id)]; e != nullptr;
         e = e->next) {
        if (e->string != nullptr && e->string->id == string->id) return e->index;
    }
    return -1;
}

TreeNode *sfa_node_new(int32_t index) {
    void *block = sfa_mem_alloc(sizeof(TreeNode));
    if (block == nullptr) return nullptr;
    return sfa::node_setup(block, index);
}

/* Releases the subtree in the order of a depth-first recursion that takes
 * the newest edge's subtree first: a node leaves the leaf list when it is
 * entered and is released once its last edge is gone.  The way back up is
 * the child's up_edge, which is re-pointed at the edge taken on the way down,
 * so no stack is needed. */
void sfa_node_free(TreeNode *node) {
    if (node == nullptr) return;
    unlink_leaf(node);
    TreeNode *cur = node;
    for (;;) {
        if (cur->edges != nullptr) {
            TreeEdge *edge = cur->edges;
            TreeNode *child = edge->dst;
            if (child == nullptr) {
                unlink(edge, &TreeEdge::sibling_next, &TreeEdge::sibling_prev_link);
                sfa_mem_free(edge);
                continue;
            }
            child->up_edge = edge;
            unlink_leaf(child);
            cur = child;
            continue;
        }
        if (cur == node) break;
        TreeEdge *edge = cur->up_edge;
        TreeNode *parent = edge->src;
        sfa_mem_free(cur);
        unlink(edge, &TreeEdge::sibling_next, &TreeEdge::sibling_prev_link);
        parent->edge_count--;
        sfa_mem_free(edge);
        cur = parent;
    }
    sfa_mem_free(node);
}

TreeEdge *sfa_edge_new(TreeNode *src, TreeNode *dst, ItemString *string, int32_t start,
                       int32_t end) {
    void *block = sfa_mem_alloc(sizeof(TreeEdge));
    if (block == nullptr) return nullptr;
    return sfa::edge_setup(block, src, dst, string, start, end);
}

TreeEdge *sfa_leaf_edge_new(SuffixTree *tree, TreeNode *src, TreeNode *dst, ItemString *string,
                            int32_t start) {
    void *block = sfa_mem_alloc(sizeof(TreeEdge));
    if (block == nullptr) return nullptr;
    return sfa::leaf_edge_setup(block, tree, src, dst, string, start);
}

TreeNode *sfa_node_parent(TreeNode *node) {
    if (node == nullptr || node->up_edge == nullptr) return nullptr;
    return node->up_edge->src;
}

int32_t sfa_node_is_leaf(TreeNode *node) { return node != nullptr && node->edges == nullptr; }

int32_t sfa_node_is_root(TreeNode *node) { return node != nullptr && node->up_edge == nullptr; }

uint32_t sfa_edge_length(TreeEdge *edge) {
    if (edge == nullptr) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(*edge->label.end) - edge->label.start + 1);
}

uint32_t sfa_node_depth(TreeNode *node) {
    uint32_t depth = 0;
    for (TreeNode *cur = node; cur != nullptr && cur->up_edge != nullptr;
         cur = cur->up_edge->src) {
        depth += sfa_edge_length(cur->up_edge);
    }
    return depth;
}

}  // extern "C"
