# Rows as Bioconductor ranges, for users who go on with GenomicRanges.

#' Rows as Bioconductor genomic ranges
#'
#' `as_granges()` makes a `GenomicRanges::GRanges` of rows that locate
#' passages: located answers (`locate = TRUE`), [locate_patterns()] rows,
#' located [repeated_passages()] and [shared_passages()], and either side of
#' [matching_passages()]. Each row becomes one range: its sequence is the
#' string's id (the id column that follows the string column, when the
#' strings had names or ids), else the string's number as text; the range
#' is its first to its last item.
#'
#' For matches, `side` says which side's places to take. The query side
#' takes `query_forward_start` and `query_forward_end` when the rows have
#' them (with `both_strands = TRUE`), so that a `"-"` row's range covers its
#' bases on the query as given rather than MUMmer's count along the reverse
#' complement; otherwise `query_start` for `length` items. The reference
#' side takes `reference_start` for `length` items. The strand is the
#' `strand` column of the matches on both sides (a `"-"` row pairs the
#' reference's bases with the reverse complement of the query's); `"*"`
#' for rows without one.
#'
#' The other columns are kept as the ranges' metadata columns, so that the
#' other side of a match, the passage text or the group stay with each
#' range. Grouped rows without ids number their strings within each group:
#' the `group` column tells them apart.
#'
#' GenomicRanges is a Bioconductor package, suggested but not needed
#' otherwise: `BiocManager::install("GenomicRanges")`, or Debian's
#' `r-bioc-genomicranges`.
#'
#' @param x Rows from a search: a data frame with the columns `string`,
#'   `start` and `end`, or the columns of [matching_passages()].
#' @param side For matches, `"query"` or `"reference"`: the side whose
#'   places the ranges are. Ignored for other rows.
#' @param seqnames `NULL` for the id column (else the string numbers), or
#'   the name of a column of `x` to name the sequences by.
#' @return A `GRanges` with one range per row of `x`, in the rows' order.
#' @examples
#' if (requireNamespace("GenomicRanges", quietly = TRUE)) {
#'   found <- locate_patterns(c(chr1 = "ACGTACGGACGT", chr2 = "TTACGT"), "ACGT")
#'   print(as_granges(found))
#'   m <- matching_passages(c(q1 = "ACGTTGCA"), c(r1 = "TTGCAACGT"), min_length = 4,
#'                          both_strands = TRUE)
#'   print(as_granges(m, side = "query"))
#'   print(as_granges(m, side = "reference"))
#' }
#' @export
as_granges <- function(x, side = c("query", "reference"), seqnames = NULL) {
  if (!requireNamespace("GenomicRanges", quietly = TRUE)) {
    stop("as_granges() needs the Bioconductor package GenomicRanges: install it with ",
         "BiocManager::install(\"GenomicRanges\")", call. = FALSE)
  }
  side <- match.arg(side)
  if (!is.data.frame(x)) stop("`x` must be rows from a search (a data frame)", call. = FALSE)
  x <- as.data.frame(unclass_frame(x), stringsAsFactors = FALSE)
  columns <- names(x)
  strand <- rep("*", nrow(x))
  if (all(c("query_string", "reference_string", "length") %in% columns)) {
    string <- paste0(side, "_string")
    first <- paste0(side, "_start")
    if (side == "query" && all(c("query_forward_start", "query_forward_end") %in% columns)) {
      used <- c("query_forward_start", "query_forward_end")
      start <- x$query_forward_start
      end <- x$query_forward_end
    } else {
      used <- first
      start <- x[[first]]
      end <- start + x$length - 1L
    }
    if ("strand" %in% columns) {
      strand <- x$strand
      used <- c(used, "strand")
    }
  } else if (all(c("string", "start", "end") %in% columns)) {
    string <- "string"
    used <- c("start", "end")
    start <- x$start
    end <- x$end
  } else {
    stop("`x` must be located rows, with the columns `string`, `start` and `end` ",
         "(`locate = TRUE`), or the rows of matching_passages()", call. = FALSE)
  }
  if (is.null(seqnames)) {
    # The searches put a string's id right after its number.
    after <- columns[match(string, columns) + 1L]
    seqnames <- if (!is.na(after) && is.character(x[[after]]) &&
                      !after %in% c(used, "passage", "pattern")) after else string
  } else if (!is.character(seqnames) || length(seqnames) != 1L || !seqnames %in% columns) {
    stop("`seqnames` must be the name of a column of `x`", call. = FALSE)
  }
  names <- as.character(x[[seqnames]])
  used <- c(used, if (seqnames == string) string else seqnames)
  extra <- x[setdiff(columns, used)]
  frame <- data.frame(seqnames = names, start = as.integer(start), end = as.integer(end),
                      strand = strand, stringsAsFactors = FALSE)
  ranges <- GenomicRanges::makeGRangesFromDataFrame(frame)
  if (ncol(extra) > 0L) GenomicRanges::mcols(ranges) <- extra
  ranges
}

# A data frame without the classes the searches add, whatever they are.
unclass_frame <- function(x) {
  class(x) <- "data.frame"
  x
}
