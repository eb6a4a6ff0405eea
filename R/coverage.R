# The cells of a shared coverage, made from the matches of its strings with
# one another, and the heat map that shows them.

# The non-zero cells of the coverage of the items' strings by passages of
# at least min_length items: list of, with, shared, ordered by of and then
# with.  `shape` is what the cells will be made into ("dense" or "sparse"),
# for the memory the native call counts.  A cell is the number of items of
# `of` that lie in a passage it shares with `with`; the native call makes
# the cells from the intervals of the index, without listing the matches.
coverage_cells <- function(items, min_length, shape) {
  cells <- .Call(C_R_zzrCoverage, items, min_length, shape, session_cache)
  if (is.null(cells)) raise_interrupt()
  # The call orders by its own strings; a subset of strings may number them
  # otherwise among the inputs.
  if (!is.null(items$origin) && length(cells$of) > 1L) {
    o <- order(cells$of, cells$with, method = "radix")
    cells <- list(of = cells$of[o], with = cells$with[o], shared = cells$shared[o])
  }
  cells
}

# The length in items of each string given, empty ones included: what a
# share is taken of.  Called after the search, which has read the text.
coverage_lengths <- function(items) {
  out <- integer(items$count)
  members <- if (is.null(items$origin)) seq_along(items$data) else items$origin
  out[members] <- item_lengths(items, members)
  out
}

#' Heat map of a shared coverage
#'
#' Draws, in base graphics, the shares of a [shared_coverage()] as a heat
#' map: one row and one column per document, the documents in the order of
#' a hierarchical clustering ([stats::hclust()], average linkage, on the
#' distances between the rows of the symmetrised shares), so that documents
#' that share passages with the same others stand together. Entry `[i, j]`
#' (row `i` from the top, column `j`) is drawn from white for nothing shared
#' to dark red for all of document `i` shared with `j`.
#'
#' Documents that share nothing with another are left out (their number is
#' said under the map), so that a sparse coverage of many documents draws the
#' few that share; `max_docs` bounds the documents drawn, since the map and
#' its clustering are dense.
#'
#' @param x What [shared_coverage()] gives: a dense matrix, a sparse `Matrix`
#'   one, or the data frame of `as = "pairs"` (whose `share` column is drawn).
#'   A matrix is drawn as it is: ask [shared_coverage()] for `value = "share"`
#'   to draw shares, counts are scaled to their largest cell.
#' @param order `"cluster"` (the default) for the order of the clustering,
#'   `"given"` for the order of the documents among the inputs.
#' @param max_docs Whole number: the most documents drawn; more stop with an
#'   error.
#' @param main,... The title and further arguments of [graphics::image()].
#' @return Invisibly, the square matrix of shares drawn, its rows and
#'   columns in the order drawn (named by the documents).
#' @seealso [plot_matches()] for a dot plot of matches.
#' @examples
#' x <- c(a = "the cat sat on the mat", b = "a cat sat on a hat", c = "nothing alike",
#'        d = "the cat sat on a hat")
#' plot_coverage(shared_coverage(x, 6, value = "share"))
#' plot(shared_coverage(x, 6, as = "pairs"))
#' @export
plot_coverage <- function(x, order = c("cluster", "given"), max_docs = 2000,
                          main = "Shared coverage", ...) {
  order <- match.arg(order)
  cells <- coverage_as_cells(x)
  docs <- cells$docs
  off <- cells$of != cells$with & cells$value != 0
  keep <- sort(unique(c(cells$of[off], cells$with[off])))
  if (length(keep) > max_docs) {
    stop(sprintf(paste("%d documents share passages, more than `max_docs` (%d): draw fewer",
                       "of them (a subset of the coverage), or raise `max_docs`"),
                 length(keep), max_docs), call. = FALSE)
  }
  at <- match(cells$of, keep)
  bt <- match(cells$with, keep)
  inside <- !is.na(at) & !is.na(bt)
  k <- length(keep)
  shares <- matrix(0, k, k, dimnames = list(docs[keep], docs[keep]))
  shares[cbind(at[inside], bt[inside])] <- cells$value[inside]
  if (cells$scale && length(shares) > 0L && max(shares) > 0) shares <- shares / max(shares)
  if (order == "cluster" && k > 2L) {
    tree <- stats::hclust(stats::dist(pmax(shares, t(shares))), method = "average")
    shares <- shares[tree$order, tree$order, drop = FALSE]
  }
  left <- length(docs) - k
  sub <- if (left > 0L) sprintf("%d of %d documents shown; %d share nothing with another",
                                k, length(docs), left)
  if (k == 0L) {
    graphics::plot.new()
    graphics::title(main = main, sub = "no document shares a passage with another")
    return(invisible(shares))
  }
  # image() puts the first row at the bottom: turn it so the first document
  # heads the map, as a matrix prints.
  colours <- grDevices::colorRampPalette(c("white", "#fcbba1", "#ef3b2c", "#67000d"))(64)
  labels <- rownames(shares)
  if (is.null(labels)) labels <- as.character(seq_len(k))
  if (k <= 60L) {
    # Margins wide enough for the names, which the default ones cut.
    room <- max(graphics::strwidth(labels, units = "inches", cex = 0.7)) + 0.5
    old <- graphics::par(mai = pmax(graphics::par("mai"), c(room, room, 0, 0)))
    on.exit(graphics::par(old))
  }
  # Shares of reuse are small: the colours span the largest one shown.
  top <- max(shares, na.rm = TRUE)
  graphics::image(seq_len(k), seq_len(k), t(shares)[, rev(seq_len(k)), drop = FALSE],
                  zlim = c(0, if (top > 0) top else 1), col = colours, axes = FALSE,
                  xlab = "", ylab = "", main = main, sub = sub, ...)
  if (k <= 60L) {
    graphics::axis(1, at = seq_len(k), labels = labels, las = 2, cex.axis = 0.7, tick = FALSE)
    graphics::axis(2, at = rev(seq_len(k)), labels = labels, las = 1, cex.axis = 0.7,
                   tick = FALSE)
  }
  graphics::box()
  invisible(shares)
}

# A coverage in any of its three forms as its non-zero cells: of, with,
# value, the documents' names (positions when they have none) and whether
# the values are counts to scale.
coverage_as_cells <- function(x) {
  if (is.data.frame(x) && all(c("doc_a", "doc_b", "share") %in% names(x))) {
    a <- x[["doc_a"]]
    b <- x[["doc_b"]]
    docs <- if (is.character(a)) unique(c(a, b)) else as.character(sort(unique(c(a, b))))
    return(list(of = match(as.character(a), docs), with = match(as.character(b), docs),
                value = x[["share"]], docs = docs, scale = FALSE))
  }
  if (methods::is(x, "sparseMatrix")) {
    x <- methods::as(x, "TsparseMatrix")
    n <- nrow(x)
    names <- rownames(x)
    return(list(of = x@i + 1L, with = x@j + 1L, value = x@x,
                docs = if (is.null(names)) as.character(seq_len(n)) else names,
                scale = any(x@x > 1)))
  }
  if (is.matrix(x) && is.numeric(x) && nrow(x) == ncol(x)) {
    at <- which(x != 0, arr.ind = TRUE)
    names <- rownames(x)
    return(list(of = unname(at[, 1L]), with = unname(at[, 2L]), value = x[at],
                docs = if (is.null(names)) as.character(seq_len(nrow(x))) else names,
                scale = any(x > 1)))
  }
  stop("`x` must be what shared_coverage() gives: a square matrix, a sparse one, or its pairs",
       call. = FALSE)
}
