# The edges of a suffix tree as a data frame, and a picture of a small tree.

#' The edges of a suffix tree
#'
#' Returns one row per edge of a suffix tree. Nodes are numbered from 1 (the
#' root) in depth-first order, and the rows follow the same order, by their
#' child.
#'
#' A node's children come in the order the tree keeps them, newest branch
#' first: a child's branch begins with the parent's path followed by the
#' first item of the edge's label, and the child whose branch first occurs
#' latest comes first. Occurrences count string by string in the order the
#' strings were inserted, the last given first (see [suffix_tree()]), and a
#' string's end marker occurs once, at its end. In `"abba"` the root's
#' children are the end marker (at 5), `"b"` (first at 2), then `"a"` (at 1).
#' An edge split in two keeps its place, so this is not the order in which
#' the edges were made: in `"abba"` the edge to `"a"` was split last. The
#' searches take the children the other way round, oldest branch first, and
#' order their answers themselves (see [longest_repeated_substrings()]).
#'
#' Every string ends in an end marker of its own, which belongs to no text:
#' the labels leave it out, so the edge to a leaf whose suffix is the end
#' marker alone has the label `""`. Each leaf edge ends with the marker,
#' which [plot()][plot.zazirezo_suffix_tree] shows as `$` (and a `$` of the
#' text as `\$`).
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
#' as.data.frame(suffix_tree("abba"))
#' @export
as.data.frame.zazirezo_suffix_tree <- function(x, row.names = NULL, optional = FALSE, ...,
                                               max_label = 100) {
  check_whole(max_label, "max_label", 0L, allow_inf = TRUE)
  most <- if (is.infinite(max_label)) .Machine$integer.max else as.integer(max_label)
  cols <- .Call(C_R_streeEdges, tree_ref(x), most)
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
#' labelled with its text, and every leaf marked with its string and the
#' start of its suffix as `string:start` (see
#' [as.data.frame.zazirezo_suffix_tree()]). Only small trees make a readable
#' picture: a tree of more than `max_nodes` nodes is refused; look at its
#' edges with [as.data.frame()] instead.
#'
#' A leaf edge ends with its string's end marker, shown as `$`. So that the
#' marker is never confused with the text, a `$` of the text itself is shown
#' as `\$`, and a backslash as `\\`. For tokens the marker follows the last
#' token after a space.
#'
#' The texts are sized to the device: they are drawn at `cex` when there is
#' room, and smaller when neighbouring labels, or the levels of a deep tree,
#' would overlap. Long labels are cut to their first 12 items and end with
#' `...` (the marker left out); while the texts would still have to shrink
#' below a readable size, labels are cut shorter, down to 3 items. A tree too
#' crowded even then is drawn with a warning that suggests a larger device.
#'
#' @param x A suffix tree made by [suffix_tree()].
#' @param max_nodes The largest number of nodes drawn.
#' @param main A title.
#' @param cex The largest size of the edge and leaf texts.
#' @param ... Further graphical parameters for [plot.default()].
#' @return `x`, invisibly.
#' @examples
#' plot(suffix_tree(c("abab", "bab")))
#'
#' # The text's own "$" is shown escaped, unlike the end marker
#' plot(suffix_tree("a$a"))
#' @export
plot.zazirezo_suffix_tree <- function(x, max_nodes = 300, main = NULL, cex = 0.8, ...) {
  if (!is.numeric(max_nodes) || length(max_nodes) != 1L || is.na(max_nodes) || max_nodes < 1) {
    stop("`max_nodes` must be a number of at least 1", call. = FALSE)
  }
  if (!is.numeric(cex) || length(cex) != 1L || !is.finite(cex) || cex <= 0) {
    stop("`cex` must be a positive number", call. = FALSE)
  }
  nodes <- nrow(as.data.frame(x, max_label = 0)) + 1L
  if (nodes > max_nodes) {
    stop(sprintf(paste0("the tree has %d nodes, too many to draw (at most %d); ",
                        "see its edges with as.data.frame()"), nodes, max_nodes),
         call. = FALSE)
  }
  old <- graphics::par(mar = c(0.5, 0.5, if (is.null(main)) 0.5 else 2.5, 0.5))
  on.exit(graphics::par(old))
  picture <- tree_picture(x, graphics::par("pin"), cex)
  if (!picture$readable) {
    warning(paste0("the tree is too crowded for readable labels at this size; ",
                   "draw it on a larger device, or see its edges with as.data.frame()"),
            call. = FALSE)
  }
  nodes <- picture$nodes
  graphics::plot.default(nodes$x, nodes$y, type = "n", axes = FALSE, ann = FALSE,
                         xlim = picture$xlim, ylim = picture$ylim, xaxs = "i", yaxs = "i", ...)
  if (!is.null(main)) graphics::title(main = main)
  edges <- picture$edges
  graphics::segments(nodes$x[edges$parent], nodes$y[edges$parent], nodes$x[edges$child],
                     nodes$y[edges$child], col = "grey40")
  texts <- picture$texts
  plate <- texts[texts$plate, ]
  graphics::rect(plate$left, plate$bottom, plate$right, plate$top, col = "white", border = NA)
  for (vadj in unique(texts$vadj)) {
    t <- texts[texts$vadj == vadj, ]
    graphics::text(t$x, t$y, t$text, cex = t$cex, font = t$font, col = t$col,
                   adj = c(0.5, vadj))
  }
  graphics::points(nodes$x, nodes$y, pch = ifelse(nodes$leaf, 15, 19),
                   col = ifelse(nodes$leaf, "darkred", "grey20"), cex = picture$node_cex)
  invisible(x)
}

# Edge labels as a picture shows them, from the edges of `tree` cut to
# `most` items: a label cut short ends in "...", a leaf edge's in the end
# marker "$", and a "$" or "\" of the text itself reads "\$" or "\\".
picture_labels <- function(tree, most) {
  edges <- as.data.frame(tree, max_label = most)
  token <- identical(tree_unit(tree), "token")
  labels <- gsub("$", "\\$", gsub("\\", "\\\\", printable(edges$label), fixed = TRUE),
                 fixed = TRUE)
  leaf <- !is.na(edges$start)
  cut <- edges$length > most
  gap <- ifelse(token & nzchar(labels), " ", "")
  labels[leaf & !cut] <- paste0(labels[leaf & !cut], gap[leaf & !cut], "$")
  labels[cut] <- paste0(labels[cut], gap[cut], "...")
  edges$label <- labels
  edges
}

# Everything a picture of `tree` draws on a plot region of `region` inches
# (width, height), in user units: `xlim` and `ylim` (drawn without axis
# padding), the nodes, the edges with their labels as shown, `node_cex`, and
# `texts`: one row per edge label, then per leaf name, with its place (`x`,
# `y`, `vadj`: 0.5 centres the text on y, 1 hangs it below), size, font and,
# for labels, the white plate drawn behind it (`plate`, `left`, `right`,
# `bottom`, `top`).  A label sits on its edge, 0.7 of the way down where
# siblings have spread apart; a leaf name hangs below its leaf.
#
# One size s, at most `cex`, serves every text: the largest at which no two
# texts of a row overlap, none reaches a node or the next row, and none
# leaves the region.  Each of these distances is linear in s, so each pair of
# neighbours bounds s by one division.  While s would fall below `readable`
# the labels are cut shorter (`cuts`, in items); `readable` in the result
# says whether the last cut tried was enough.  Needs an open device for the
# text metrics.
tree_picture <- function(tree, region, cex, readable = min(cex, 0.5),
                         cuts = c(12L, 8L, 5L, 3L)) {
  inch <- function(text, font = 1) graphics::strwidth(text, units = "inches", cex = 1, font = font)
  em <- inch("M")
  # One line of text, descenders included, per unit of size.
  line <- 1.2 * graphics::strheight("M", units = "inches", cex = 1)
  # Half the side of a node marker (drawn at 1.375 s) per unit of size.
  marker <- 1.375 * 0.375 * graphics::par("cin")[[2L]] / 1.2 * graphics::par("cex")
  pad <- 0.15 * em     # of a plate, on each side of its label
  gap <- 0.6 * em      # between neighbouring texts
  drop <- 0.15 * em    # from a leaf's marker to its name
  leaf_size <- 0.9     # of leaf names, relative to labels
  down <- 0.7          # of a label, along its edge

  for (most in cuts) {
    edges <- picture_labels(tree, most)
    leaf <- !is.na(edges$start)
    label_half <- inch(edges$label, font = 2) / 2 + pad
    names <- sprintf("%d:%d", edges$string[leaf], edges$start[leaf])
    name_half <- leaf_size * inch(names) / 2
    # Neighbouring leaves stand as far apart as their own texts need, the
    # labels of their edges `down` of the way from a shared parent: narrow
    # labels ("$") pack close, and the room goes to the long ones.
    k <- sum(leaf)
    need <- pmax(name_half[-1L] + name_half[-k] + gap,
                 (label_half[leaf][-1L] + label_half[leaf][-k] + gap) / down)
    layout <- tree_layout(edges, if (k > 1L) need / min(need))
    xlim <- range(layout$x) + c(-0.6, 0.6)
    ylim <- c(min(layout$y) - 0.5, 0.25)
    kx <- region[[1L]] / diff(xlim)
    ky <- region[[2L]] / diff(ylim)
    from <- edges$parent
    to <- edges$child
    label_x <- (1 - down) * layout$x[from] + down * layout$x[to]
    leaf_x <- layout$x[to[leaf]]
    size <- min(
      cex,
      # Down one level: a node's marker, a leaf name, the labels' row
      # centred `down` below, and the next level's markers.  The root's
      # marker has 0.25 above it, the deepest names 0.5 below them.
      down * ky / (marker + drop + leaf_size * line + line / 2 + gap),
      (1 - down) * ky / (line / 2 + marker + gap),
      0.25 * ky / marker,
      0.5 * ky / (marker + drop + leaf_size * line),
      0.6 * kx / marker,
      row_bound((label_x - xlim[[1L]]) * kx, label_half, layout$y[from], gap, region[[1L]]),
      row_bound((leaf_x - xlim[[1L]]) * kx, name_half, layout$y[to[leaf]], gap, region[[1L]])
    )
    if (size >= readable) break
  }

  n <- nrow(edges)
  label_y <- layout$y[from] - down
  texts <- data.frame(
    x = c(label_x, leaf_x),
    y = c(label_y, layout$y[to[leaf]] - size * (marker + drop) / ky),
    text = c(edges$label, names),
    vadj = c(rep(0.5, n), rep(1, length(names))),
    cex = c(rep(size, n), rep(leaf_size * size, length(names))),
    font = c(rep(2L, n), rep(1L, length(names))),
    col = c(rep("navy", n), rep("darkred", length(names))),
    plate = c(rep(TRUE, n), rep(FALSE, length(names))),
    left = c(label_x - size * label_half / kx, leaf_x),
    right = c(label_x + size * label_half / kx, leaf_x),
    bottom = c(label_y - size * line / 2 / ky, layout$y[to[leaf]]),
    top = c(label_y + size * line / 2 / ky, layout$y[to[leaf]]),
    stringsAsFactors = FALSE)
  is_leaf <- rep(FALSE, n + 1L)
  is_leaf[to[leaf]] <- TRUE
  list(xlim = xlim, ylim = ylim, edges = edges,
       nodes = data.frame(x = layout$x, y = layout$y, leaf = is_leaf),
       texts = texts, node_cex = 1.375 * size, readable = size >= readable, cut = most)
}

# The largest size s at which the texts of each row (`row`), text i covering
# [at_i - s half_i, at_i + s half_i], keep `gap * s` apart and stay inside
# [0, width].  In a row taken in order of `at`, neighbours bound s by the
# room between their centres over the room they need.
row_bound <- function(at, half, row, gap, width) {
  if (length(at) == 0L) return(Inf)
  o <- order(row, at)
  at <- at[o]
  half <- half[o]
  row <- row[o]
  n <- length(at)
  same <- row[-1L] == row[-n]
  first <- c(TRUE, !same)
  last <- c(!same, TRUE)
  min(((at[-1L] - at[-n]) / (half[-1L] + half[-n] + gap))[same],
      at[first] / half[first], (width - at[last]) / half[last])
}

# Positions of the nodes of an edge table in preorder: leaves from left to
# right, one unit apart or `gaps[i]` units between the i-th and the next,
# each inner node above the middle of its children, and one level per edge
# downwards.  Preorder puts every child after its parent, so one pass
# forwards gives the depths and one pass backwards the positions.
tree_layout <- function(edges, gaps = NULL) {
  nodes <- nrow(edges) + 1L
  parent <- integer(nodes)
  parent[edges$child] <- edges$parent
  depth <- integer(nodes)
  for (node in seq_len(nodes)[-1L]) depth[node] <- depth[parent[node]] + 1L
  has_child <- tabulate(edges$parent, nodes) > 0L
  x <- numeric(nodes)
  leaves <- sum(!has_child)
  if (is.null(gaps)) gaps <- rep(1, max(leaves - 1L, 0L))
  x[!has_child] <- c(0, cumsum(gaps))[seq_len(leaves)]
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
