# Dot plots of matches, as mummerplot draws them, and the plot() of row
# results, which draws what their columns hold.

#' Dot plot of matches
#'
#' Draws, in base graphics, each match of [matching_passages()] as a short
#' line from its first to its last item: the position on the reference
#' across, the position on the query up, as mummerplot draws MUMmer's
#' matches. Matches of the `"+"` strand run up to the right in red; those of
#' the `"-"` strand (with `both_strands = TRUE`) run down to the right in
#' blue, in forward coordinates on the query when the rows have them
#' (`query_forward_start` and `query_forward_end`), otherwise along the
#' reverse complement as given. With several query or reference strings, the
#' strings are laid end to end along their axis, in the order of their
#' position among the inputs, each as long as its furthest match, with grey
#' lines between them.
#'
#' The located rows of [repeated_passages()] and [shared_passages()]
#' (`locate = TRUE`) are drawn as a dot plot of the strings against
#' themselves: every two occurrences of one passage make a match, both ways
#' round.
#'
#' @param x Rows from [matching_passages()], or located rows from
#'   [repeated_passages()] or [shared_passages()]. A grouped answer is drawn
#'   one group at a time: give the rows of one group.
#' @param max_points Whole number: the most matches drawn; more stop with an
#'   error (the occurrences of a frequent passage make many).
#' @param col Two colours: for the `"+"` and for the `"-"` strand.
#' @param xlab,ylab,main,... Axis labels, title and further arguments of
#'   [graphics::plot()].
#' @return Invisibly, a data frame of the lines drawn, one per match, in the
#'   coordinates of the plot: `x0`, `y0` (its first item), `x1`, `y1` (its
#'   last) and `strand`. With one query and one reference string they are the
#'   positions in those strings.
#' @seealso [plot_coverage()] for a heat map of a shared coverage.
#' @examples
#' m <- matching_passages("ACGTTGCAACGTAGGCT", "TTACGTAGGCTAACGTTG", min_length = 4,
#'                        both_strands = TRUE)
#' plot_matches(m)
#' plot(repeated_passages("abcabcxabcab", 3, locate = TRUE))
#' @export
plot_matches <- function(x, max_points = 1e6, col = c("#d7301f", "#2b8cbe"),
                         xlab = NULL, ylab = NULL, main = NULL, ...) {
  if (!is.data.frame(x)) stop("`x` must be the rows of a search", call. = FALSE)
  if ("group" %in% names(x) && length(unique(x[["group"]])) > 1L) {
    stop("`x` holds several groups, whose positions would overlap: draw one group at a time, ",
         "as x[x$group == g, ]", call. = FALSE)
  }
  located <- all(c("passage", "string", "start", "end") %in% names(x))
  lines <- if (all(c("query_start", "reference_start", "length") %in% names(x))) {
    match_lines(x)
  } else if (located) {
    occurrence_lines(x, max_points)
  } else {
    stop("`x` must be rows of matching_passages(), or located rows (locate = TRUE) of ",
         "repeated_passages() or shared_passages()", call. = FALSE)
  }
  if (nrow(lines$segments) > max_points) {
    stop(sprintf("%s matches to draw, more than `max_points` (%s): a larger `min_length` gives fewer",
                 format(nrow(lines$segments), big.mark = ","), format(max_points, big.mark = ",")),
         call. = FALSE)
  }
  seg <- lines$segments
  if (is.null(xlab)) xlab <- if (located) "position" else "reference position"
  if (is.null(ylab)) ylab <- if (located) "position" else "query position"
  if (is.null(main)) main <- if (located) "Repeats" else "Matches"
  xmax <- max(c(1, lines$x_bounds))
  ymax <- max(c(1, lines$y_bounds))
  graphics::plot(NA, xlim = c(1, xmax), ylim = c(1, ymax), xlab = xlab, ylab = ylab,
                 main = main, ...)
  graphics::abline(v = lines$x_bounds[-length(lines$x_bounds)] + 0.5,
                   h = lines$y_bounds[-length(lines$y_bounds)] + 0.5, col = "grey80")
  colour <- ifelse(seg$strand == "-", col[2L], col[1L])
  if (nrow(seg) > 0L) {
    graphics::segments(seg$x0, seg$y0, seg$x1, seg$y1, col = colour, lwd = 2)
    # A match of one item, or one too short for the scale, still shows.
    graphics::points(seg$x0, seg$y0, col = colour, pch = 20, cex = 0.5)
  }
  if (any(seg$strand == "-")) {
    graphics::legend("topleft", legend = c("+", "-"), col = col, lwd = 2, bty = "n",
                     title = "strand")
  }
  invisible(seg)
}

# Where each string of one axis starts: strings laid end to end in the order
# of their positions, each as long as its furthest item `last` reaches.
# Returns the offset of every row and the end of every string on the axis.
axis_layout <- function(string, last) {
  strings <- sort(unique(string))
  extent <- vapply(split(last, factor(string, levels = strings)), max, 0)
  ends <- cumsum(extent)
  offset <- c(0, ends[-length(ends)])
  list(offset = unname(offset[match(string, strings)]), bounds = unname(ends))
}

match_lines <- function(x) {
  strand <- if ("strand" %in% names(x)) as.character(x[["strand"]]) else rep("+", nrow(x))
  len <- x[["length"]]
  x0 <- x[["reference_start"]]
  x1 <- x0 + len - 1L
  y0 <- x[["query_start"]]
  y1 <- y0 + len - 1L
  minus <- strand == "-"
  if (all(c("query_forward_start", "query_forward_end") %in% names(x))) {
    # Along the forward query, a "-" match runs down as the reference runs up.
    y0[minus] <- x[["query_forward_end"]][minus]
    y1[minus] <- x[["query_forward_start"]][minus]
  }
  q <- if ("query_string" %in% names(x)) x[["query_string"]] else rep(1L, nrow(x))
  r <- if ("reference_string" %in% names(x)) x[["reference_string"]] else rep(1L, nrow(x))
  xs <- axis_layout(r, pmax(x0, x1))
  ys <- axis_layout(q, pmax(y0, y1))
  list(segments = data.frame(x0 = x0 + xs$offset, y0 = y0 + ys$offset, x1 = x1 + xs$offset,
                             y1 = y1 + ys$offset, strand = strand, stringsAsFactors = FALSE),
       x_bounds = xs$bounds, y_bounds = ys$bounds)
}

# Every two occurrences of one passage, both ways round: the dot plot of the
# strings against themselves.
occurrence_lines <- function(x, max_points) {
  layout <- axis_layout(x[["string"]], x[["end"]])
  start <- x[["start"]] + layout$offset
  len <- x[["end"]] - x[["start"]]
  passage <- match(x[["passage"]], unique(x[["passage"]]))
  counts <- tabulate(passage)
  pairs <- sum(as.numeric(counts) * (counts - 1))
  if (pairs > max_points) {
    stop(sprintf("%s matches to draw, more than `max_points` (%s): a larger `min_length` gives fewer",
                 format(pairs, big.mark = ","), format(max_points, big.mark = ",")), call. = FALSE)
  }
  by_passage <- split(seq_along(passage), passage)
  both <- lapply(by_passage, function(rows) {
    g <- expand.grid(a = rows, b = rows)
    g[g$a != g$b, , drop = FALSE]
  })
  both <- do.call(rbind, c(list(data.frame(a = integer(), b = integer())), both))
  list(segments = data.frame(x0 = start[both$b], y0 = start[both$a],
                             x1 = start[both$b] + len[both$a], y1 = start[both$a] + len[both$a],
                             strand = rep("+", nrow(both)), stringsAsFactors = FALSE,
                             row.names = NULL),
       x_bounds = layout$bounds, y_bounds = layout$bounds)
}

#' Plot the rows of a search
#'
#' Draws what the columns of the rows hold: the pairs of
#' `shared_coverage(as = "pairs")` as a heat map ([plot_coverage()]), and the
#' matches of [matching_passages()] or the located rows of
#' [repeated_passages()] and [shared_passages()] as a dot plot
#' ([plot_matches()]).
#'
#' @param x Rows returned by a search.
#' @param y Unused.
#' @param ... Passed on to [plot_coverage()] or [plot_matches()].
#' @return Invisibly, what [plot_coverage()] or [plot_matches()] returns.
#' @export
plot.zazirezo_rows <- function(x, y, ...) {
  if (all(c("doc_a", "doc_b", "share") %in% names(x))) return(plot_coverage(x, ...))
  plot_matches(x, ...)
}
