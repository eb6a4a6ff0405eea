/*
 * tree_edges.cpp: the edges of a suffix tree as R vectors, for pictures and
 * for looking at a tree's shape.
 *
 * Nodes are numbered 1, 2, ... in depth-first preorder from the root (1),
 * each node's children in the order of its edge list: newest branch first,
 * where a split edge keeps the place of the edge it split.  The searches'
 * depth-first layout takes the same lists the other way round.
 * The walk follows up_edge and sibling links instead of keeping a stack of
 * nodes, so it needs no memory of its own and no recursion, whatever the
 * tree's depth; the only scratch is the chain of node numbers on the current
 * path, held in an R vector.
 */
#include "binding.h"
#include "tree.h"

namespace {

// The next node of the preorder after `node`, or null when the walk is over.
// `step` receives the change of depth: +1 down to a first child, 0 across to
// a sibling, -k across to a sibling of the k-th ancestor.
TreeNode *preorder_next(TreeNode *node, R_xlen_t *step)
{
    *step = 1;
    if (node->edges != nullptr) return node->edges->dst;
    *step = 0;
    while (node->up_edge != nullptr) {
        TreeEdge *edge = node->up_edge;
        if (edge->sibling_next != nullptr) return edge->sibling_next->dst;
        node = edge->src;
        --*step;
    }
    return nullptr;
}

// Items of the label without the end marker.
int32_t label_items(TreeEdge *edge)
{
    int32_t last = *edge->label.end;
    int32_t marker = static_cast<int32_t>(edge->label.string->item_count) - 1;
    if (last >= marker) last = marker - 1;
    return last - edge->label.start + 1;
}

// The first `most` items of the label (end marker left out), through the
// string's own printer; "" for a label that is the end marker alone.
SEXP label_text(TreeEdge *edge, int32_t most)
{
    ItemString *string = edge->label.string;
    int32_t items = label_items(edge);
    if (items > most) items = most;
    if (items <= 0) return Rf_mkChar("");
    int32_t last = edge->label.start + items - 1;
    StringSpan span;
    sfa_span_init(&span);
    span.string = string;
    span.start = edge->label.start;
    span.own_end = last;
    const char *text = string->ops->print_span(&span);
    // NA would pass for a label; R_streeEdges holds no C++ object to skip.
    if (text == nullptr) Rf_error("not enough memory for the text of a string");
    return Rf_mkCharCE(text, string->item_size == 1 ? CE_NATIVE : CE_UTF8);
}

}  // namespace

/* A list of six columns, one row per edge in preorder of the child: parent
 * and child node numbers, the label text (end marker left out) cut to its
 * first `max_items` items, for a leaf the 1-based start of its suffix and the
 * 1-based insertion number of its string (NA for inner nodes), and the
 * label's whole length in items.  The labels of a tree add up to the square
 * of its text's length, hence the cut.  A tree reference whose address is
 * null (one restored from a file) gives zero rows. */
ZZR_EXPORT SEXP R_streeEdges(SEXP tree_ref, SEXP max_items)
{
    SuffixTree *tree = static_cast<SuffixTree *>(getRefAddress(tree_ref, Rf_install(ZZR_SUFFIX_TREE_TAG)));
    if (TYPEOF(max_items) != INTSXP || Rf_length(max_items) != 1 || INTEGER(max_items)[0] < 0)
        Rf_error("the label bound must be one integer of at least 0");
    int32_t most = INTEGER(max_items)[0];
    R_xlen_t nodes = 0;
    if (tree != nullptr && tree->root != nullptr) {
        R_xlen_t step;
        for (TreeNode *node = tree->root; node != nullptr; node = preorder_next(node, &step))
            ++nodes;
    }
    R_xlen_t rows = nodes > 0 ? nodes - 1 : 0;

    SEXP result = Rf_protect(Rf_allocVector(VECSXP, 6));
    SEXP parent = Rf_allocVector(INTSXP, rows);
    SET_VECTOR_ELT(result, 0, parent);
    SEXP child = Rf_allocVector(INTSXP, rows);
    SET_VECTOR_ELT(result, 1, child);
    SEXP label = Rf_allocVector(STRSXP, rows);
    SET_VECTOR_ELT(result, 2, label);
    SEXP start = Rf_allocVector(INTSXP, rows);
    SET_VECTOR_ELT(result, 3, start);
    SEXP string = Rf_allocVector(INTSXP, rows);
    SET_VECTOR_ELT(result, 4, string);
    SEXP length = Rf_allocVector(INTSXP, rows);
    SET_VECTOR_ELT(result, 5, length);
    // path[d] is the number of the node at depth d (in edges) on the path
    // from the root to the current node.
    SEXP path = Rf_protect(Rf_allocVector(INTSXP, nodes > 0 ? nodes : 1));
    int *up = INTEGER(path);

    if (nodes > 1) {
        R_xlen_t row = 0;
        int number = 1;
        up[0] = 1;
        R_xlen_t step;
        TreeNode *node = preorder_next(tree->root, &step);
        R_xlen_t depth = step;
        while (node != nullptr) {
            TreeEdge *edge = node->up_edge;
            ++number;
            INTEGER(parent)[row] = up[depth - 1];
            INTEGER(child)[row] = number;
            SET_STRING_ELT(label, row, label_text(edge, most));
            INTEGER(length)[row] = label_items(edge);
            if (node->edges == nullptr) {
                INTEGER(start)[row] = node->index + 1;
                int32_t index = sfa_tree_string_index(tree, edge->label.string);
                INTEGER(string)[row] = index >= 0 ? index + 1 : NA_INTEGER;
            } else {
                INTEGER(start)[row] = NA_INTEGER;
                INTEGER(string)[row] = NA_INTEGER;
            }
            up[depth] = number;
            ++row;
            node = preorder_next(node, &step);
            depth += step;
        }
    }
    Rf_unprotect(2);
    return result;
}
