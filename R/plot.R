# The edges of a suffix tree as a data frame, and a picture of a small tree.

#' The edges of a suffix tree
#'
#' Returns one row per edge of a suffix tree. Nodes are numbered from 1 (the
#' root) in depth-first order, each node's children in the order the tree
#' keeps them (the edge made last comes first); the rows follow the same
#' order, by their child.
#'
#' Every string ends in an end marker of its own, which belongs to no text:
#' the labels leave it out, so the edge to a leaf whose suffix is the end
#' marker alone has the label `""`. Each leaf edge ends with the marker,
#' which [plot()][plot.zazirezo_suffix_tree] shows as `"$"`.
#'
#' The labels of a tree over a text of n items add up to about n^2 / 2 items,
#' so each label is cut to its first `max_label` items; the column `length`
#' holds its whole length.
#'
#' @param x A suffix tree made by [suffix_tree()].
#' @param row.names,optional,... Not used.
#' @param max_label Whole number, at least 0, or `Inf`: the most items of a
#'   label given in `label`.
#' @return A data frame with the columns `parent` and `child` (node numbers),
#'   `label` (the edge's text), and, for an edge to a leaf, `start` (the
#'   position, from 1, in its string at which the leaf's suffix starts) and
#'   `string` (the position of the leaf's string among all the strings given
#'   to its set, empty strings included, as in [longest_common_substrings()]
#'   with `locate = TRUE`). `start` and `string` are `NA` for an edge to an
#'   inner node. Positions and labels are in the tree's unit; for tokens a
#'   label is its tokens pasted with a space. Last comes `length`, the number
#'   of items of the whole label (end marker left out).
#' @seealso [plot.zazirezo_suffix_tree()]
#' @examples
#' as.data.frame(suffix_tree("abab"))
#' @export
as.data.frame.zazirezo_suffix_tree <- function(x, row.names = NULL, optional = FALSE, ...,
                                               max_label = 100) {
  check_whole(max_label, "max_label", 0L, allow_inf = TRUE)
  most <- if (is.infinite(max_label)) .Machine$integer.max else as.integer(max_label)
  cols <- .Call("R_streeEdges", tree_ref(x), most, PACKAGE = "Zazirezo")
  info <- tree_info(x)
  label <- cols[[3L]]
  if (identical(info$unit, "token")) {
    # Token ids, separated by spaces, back to the tokens themselves.
    label <- vapply(decode_texts(label, "token", info$tokens), paste, "", collapse = " ")
  } else if (identical(info$unit, "char")) {
    label <- enc_utf8(label)
  }
  # The engine numbers strings from 1 in insertion order: the set's order.
  string <- as.integer(tree_string_origin(x, cols[[5L]] - 1L))
  data.frame(parent = cols[[1L]], child = cols[[2L]], label = label,
             start = cols[[4L]], string = string, length = cols[[6L]],
             stringsAsFactors = FALSE)
}

#' A picture of a small suffix tree
#'
#' Draws a suffix tree with base graphics: the root at the top, every edge
#' labelled with its text (the end marker shown as `"$"`), and every leaf
#' marked with its string and the start of its suffix as `string:start` (see
#' [as.data.frame.zazirezo_suffix_tree()]). Only small trees make a readable
#' picture: a tree of more than `max_nodes` nodes is refused; look at its
#' edges with [as.data.frame()] instead.
#'
#' @param x A suffix tree made by [suffix_tree()].
#' @param max_nodes The largest number of nodes drawn.
#' @param main A title.
#' @param cex Size of the edge and leaf texts.
#' @param ... Further graphical parameters for [plot.default()].
#' @return `x`, invisibly.
#' @examples
#' plot(suffix_tree(c("abab", "bab")))
#' @export
plot.zazirezo_suffix_tree <- function(x, max_nodes = 300, main = NULL, cex = 0.8, ...) {
  if (!is.numeric(max_nodes) || length(max_nodes) != 1L || is.na(max_nodes) || max_nodes < 1) {
    stop("`max_nodes` must be a number of at least 1", call. = FALSE)
  }
  edges <- as.data.frame(x, max_label = 12)
  nodes <- nrow(edges) + 1L
  if (nodes > max_nodes) {
    stop(sprintf(paste0("the tree has %d nodes, too many to draw (at most %d); ",
                        "see its edges with as.data.frame()"), nodes, max_nodes),
         call. = FALSE)
  }
  layout <- tree_layout(edges)
  labels <- printable(edges$label)
  leaf <- !is.na(edges$start)
  cut <- edges$length > 12L
  labels[leaf & !cut] <- paste0(labels[leaf & !cut], "$")
  labels[cut] <- paste0(labels[cut], "...")

  old <- graphics::par(mar = c(0.5, 0.5, if (is.null(main)) 0.5 else 2.5, 0.5))
  on.exit(graphics::par(old))
  graphics::plot.default(layout$x, layout$y, type = "n", axes = FALSE, ann = FALSE,
                         xlim = range(layout$x) + c(-0.6, 0.6),
                         ylim = c(min(layout$y) - 0.35, 0.1), ...)
  if (!is.null(main)) graphics::title(main = main)
  if (nrow(edges) > 0L) {
    from <- edges$parent
    to <- edges$child
    graphics::segments(layout$x[from], layout$y[from], layout$x[to], layout$y[to],
                       col = "grey40")
    # Each label sits beside its edge nearer the child, where siblings have
    # spread apart, on the outer side so that it does not cross them.
    side <- ifelse(layout$x[to] < layout$x[from], 2L, 4L)
    graphics::text(0.3 * layout$x[from] + 0.7 * layout$x[to],
                   0.3 * layout$y[from] + 0.7 * layout$y[to],
                   labels, cex = cex, font = 2, col = "navy", pos = side, offset = 0.2)
    graphics::text(layout$x[to[leaf]], layout$y[to[leaf]],
                   sprintf("%d:%d", edges$string[leaf], edges$start[leaf]),
                   cex = cex * 0.9, pos = 1, col = "darkred")
  }
  inner <- rep(TRUE, nodes)
  inner[edges$child[leaf]] <- FALSE
  graphics::points(layout$x, layout$y, pch = ifelse(inner, 19, 15),
                   col = ifelse(inner, "grey20", "darkred"), cex = 1.1)
  invisible(x)
}

# Positions of the nodes of an edge table in preorder: leaves one unit apart
# from left to right, each inner node above the middle of its children, and
# one level per edge downwards.  Preorder puts every child after its parent,
# so one pass forwards gives the depths and one pass backwards the positions.
tree_layout <- function(edges) {
  nodes <- nrow(edges) + 1L
  parent <- integer(nodes)
  parent[edges$child] <- edges$parent
  depth <- integer(nodes)
  for (node in seq_len(nodes)[-1L]) depth[node] <- depth[parent[node]] + 1L
  has_child <- tabulate(edges$parent, nodes) > 0L
  x <- numeric(nodes)
  x[!has_child] <- seq_len(sum(!has_child)) - 1
  low <- rep(Inf, nodes)
  high <- rep(-Inf, nodes)
  for (node in rev(seq_len(nodes))) {
    if (has_child[node]) x[node] <- (low[node] + high[node]) / 2
    if (node > 1L) {
      p <- parent[node]
      low[p] <- min(low[p], x[node])
      high[p] <- max(high[p], x[node])
    }
  }
  list(x = x, y = -depth)
}

# Labels as drawable text: a label cut inside a multi-byte character is not
# valid text, so its stray bytes are shown as <xx>.
printable <- function(labels) {
  bad <- !is.na(labels) & !validUTF8(labels)
  labels[bad] <- iconv(labels[bad], "UTF-8", "UTF-8", sub = "byte")
  labels[is.na(labels)] <- "?"
  labels
}
