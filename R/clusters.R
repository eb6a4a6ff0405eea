# Clusters of text reuse: the matches of a search read as a graph whose
# nodes are the matched intervals of the documents, intervals of one
# document that overlap being one node, and whose components are the
# passages that chain from document to document.

#' Clusters of passages reused across documents
#'
#' `reuse_clusters()` groups the matches of [matching_passages()] into
#' clusters of text reuse: a passage that one document shares with a second,
#' which shares it (or an overlapping passage) with a third, and so on, is
#' one cluster, with every place it occupies in every document.
#'
#' Each match is read as two intervals of items, one in the query document
#' (from `query_start` to `query_start + length - 1`) and one in the
#' reference document (from `reference_start` to
#' `reference_start + length - 1`), and as an edge between them. Intervals
#' of one document that overlap (share at least one item; intervals that
#' only touch do not) belong together: a chain of overlapping intervals
#' makes one span, from the first start to the last end. A cluster is a
#' connected component of the graph whose nodes are those spans and whose
#' edges are the matches. The spans of one document are disjoint, and each
#' lies in exactly one cluster; a document can hold several spans of one
#' cluster (a passage it repeats), and a match within one document links
#' two of its spans or, where the two places overlap, lies in one span.
#'
#' On rows with a `strand` column (`both_strands = TRUE`), the query
#' interval is read from `query_forward_start` and `query_forward_end`, the
#' bases as they lie on the query string given, whatever the strand.
#'
#' The rows may come from the search itself or from a database table it
#' wrote (any data frame with the same columns; other columns are ignored),
#' in any order: the clusters do not depend on the order of the rows. The
#' cost is that of sorting the intervals, and a few passes over them: a
#' million matches take about a second.
#'
#' @param rows A data frame with the columns of [matching_passages()]:
#'   `query_string`, `query_start`, `reference_string`, `reference_start`
#'   and `length` (whole numbers, starts and lengths at least 1), and
#'   optionally `query_id` and `reference_id`, and `strand` with
#'   `query_forward_start` and `query_forward_end`.
#' @param self `TRUE` when both sides of the rows number the same
#'   documents, as the rows of `matching_passages()` without a reference
#'   do: string 3 on either side is one document. `FALSE` for the rows of a
#'   query against a separate reference, whose query string 3 and reference
#'   string 3 are different documents. `NULL` (the default) reads it from
#'   the rows: `FALSE` when they have a `strand` column, when a row's query
#'   place (string, then start) is not before its reference place (a search
#'   within one set of documents gives each pair once, the earlier place
#'   first), or when one string number has different ids on the two sides;
#'   `TRUE` otherwise. Rows of a query against a reference can show none
#'   of these (a few rows without ids, each by chance earlier on the query
#'   side): give `self = FALSE` for them. With `self = TRUE`, rows that give
#'   one string number two different ids stop with an error that asks for
#'   `self = FALSE`.
#' @return A data frame with one row per span, ordered by cluster, then by
#'   document and start: `cluster` (clusters are numbered from 1 in the
#'   order of their first span), `side` (`"query"` or `"reference"`, only
#'   with `self = FALSE`), `string` (the document's position among the
#'   inputs), `doc_id` (its id, when the rows have ids), `start` and `end`
#'   (the span's first and last item), then the cluster's `documents` (the
#'   number of different documents it lies in) and `size` (its number of
#'   spans), the same on every row of a cluster. One row per span, with the
#'   cluster's summary beside it, keeps the answer one table that can be
#'   filtered (`documents >= 3`), joined to the documents, or written to a
#'   database; `unique(x[c("cluster", "documents", "size")])` gives one row
#'   per cluster. No rows give no spans.
#' @seealso [matching_passages()] for the matches.
#' @examples
#' docs <- c(a = "the rain in spain falls mainly on the plain",
#'           b = "as they say, the rain in spain falls",
#'           c = "mainly on the plain we walked",
#'           d = "to be or not to be, that is the question",
#'           e = "he asked: to be or not to be?")
#' rows <- matching_passages(docs, min_length = 10)
#' rows
#' # Two passages of a, each shared with one text, and a third passage
#' clusters <- reuse_clusters(rows)
#' clusters
#' unique(clusters[c("cluster", "documents", "size")])
#'
#' # A text that holds a's passages in one piece chains them into one cluster
#' docs[["f"]] <- "where rain in spain falls mainly on the plain"
#' reuse_clusters(matching_passages(docs, min_length = 10))
#'
#' # The same texts as a query against a separate reference
#' reuse_clusters(matching_passages(docs[c("a", "d")], docs[c("b", "c", "e")],
#'                                  min_length = 10), self = FALSE)
#' @export
reuse_clusters <- function(rows, self = NULL) {
  if (!is.null(self)) check_flag(self, "self")
  ends <- match_intervals(rows)
  if (is.null(self)) self <- rows_are_self(rows, ends)
  n <- length(ends$query_string)
  query_doc <- ends$query_string
  reference_doc <- ends$reference_string
  first_reference <- 0L
  if (!self) {
    first_reference <- if (n > 0L) max(query_doc) else 0L
    reference_doc <- reference_doc + first_reference
  }
  # Node k is the query interval of row k, node n + k its reference one.
  doc <- c(query_doc, reference_doc)
  start <- c(ends$query_first, ends$reference_first)
  end <- c(ends$query_last, ends$reference_last)
  span <- overlapping_spans(doc, start, end)
  root <- components(length(span$start), span$of[seq_len(n)], span$of[n + seq_len(n)])
  cluster <- match(root, unique(root))
  # The spans are in the order of their documents and starts, so that the
  # first span of every cluster numbers it, and the order within a cluster
  # is kept by a stable sort on the cluster alone.
  o <- order(cluster, method = "radix")
  cluster <- cluster[o]
  span_doc <- span$doc[o]
  count <- length(unique(cluster))
  new_doc <- c(TRUE, cluster[-1L] != cluster[-length(cluster)] |
                 span_doc[-1L] != span_doc[-length(span_doc)])[seq_along(cluster)]
  documents <- tabulate(cluster[new_doc], count)[cluster]
  size <- tabulate(cluster, count)[cluster]
  reference <- span_doc > first_reference & !self
  string <- span_doc - first_reference * reference
  out <- list(cluster = cluster)
  if (!self) out$side <- c("query", "reference")[reference + 1L]
  out$string <- string
  ids <- span_ids(ends, self, string, reference)
  if (!is.null(ids)) out$doc_id <- ids
  out$start <- span$start[o]
  out$end <- span$end[o]
  out$documents <- documents
  out$size <- size
  as_rows(out)
}

# The two intervals of every row of `rows`, checked: string numbers and
# the first and last item on either side, as integers.
match_intervals <- function(rows) {
  if (!is.data.frame(rows)) {
    stop("`rows` must be a data frame of matches, as matching_passages() gives them",
         call. = FALSE)
  }
  needed <- c("query_string", "query_start", "reference_string", "reference_start", "length")
  forward <- c("query_forward_start", "query_forward_end")
  missing <- setdiff(needed, names(rows))
  if (length(missing) > 0L) {
    stop(sprintf("`rows` has no column %s: give the rows of matching_passages()",
                 paste0("\"", missing, "\"", collapse = ", ")), call. = FALSE)
  }
  stranded <- "strand" %in% names(rows)
  if (stranded && !all(forward %in% names(rows))) {
    stop(paste0("`rows` has a column \"strand\" but not \"query_forward_start\" and ",
                "\"query_forward_end\", which place the \"-\" rows on the query"),
         call. = FALSE)
  }
  read <- function(name, lowest) {
    v <- .subset2(rows, name)
    ok <- is.numeric(v) && !anyNA(v) && all(v >= lowest & v <= .Machine$integer.max) &&
      all(v == trunc(v))
    if (!ok) {
      stop(sprintf("`rows$%s` must hold whole numbers of at least %d, without NA", name,
                   lowest), call. = FALSE)
    }
    as.integer(v)
  }
  v <- lapply(stats::setNames(nm = c(needed, if (stranded) forward)), read, lowest = 1L)
  query_first <- if (stranded) v$query_forward_start else v$query_start
  query_last <- query_first + (v$length - 1)
  if (stranded && any(query_last != v$query_forward_end)) {
    stop("`rows$query_forward_end` must be `query_forward_start + length - 1`", call. = FALSE)
  }
  reference_last <- v$reference_start + (v$length - 1)
  if (any(query_last > .Machine$integer.max) || any(reference_last > .Machine$integer.max)) {
    stop("`rows` has a match that ends past the largest whole number R holds", call. = FALSE)
  }
  ids <- function(name) {
    x <- .subset2(rows, name)
    if (is.null(x)) NULL else as.character(x)
  }
  list(query_string = v$query_string, query_first = query_first,
       query_last = as.integer(query_last), reference_string = v$reference_string,
       reference_first = v$reference_start, reference_last = as.integer(reference_last), query_id = ids("query_id"),
       reference_id = ids("reference_id"))
}

# Whether rows come from a search within one set of documents, as far as
# the rows tell: such a search gives no strands, names each pair once with
# its earlier place (string, then start) on the query side, and names a
# string by one id on both sides.  Rows of a query against a reference
# that show none of these read as one set, which is all they can be taken
# for without their ids.
rows_are_self <- function(rows, ends) {
  if ("strand" %in% names(rows)) return(FALSE)
  later <- ends$query_string > ends$reference_string |
    (ends$query_string == ends$reference_string & ends$query_first >= ends$reference_first)
  if (any(later)) return(FALSE)
  qid <- ends$query_id
  rid <- ends$reference_id
  if (is.null(qid) || is.null(rid)) return(TRUE)
  strings <- c(ends$query_string, ends$reference_string)
  ids <- c(qid, rid)
  named <- !is.na(ids)
  pairs <- unique(data.frame(string = strings[named], id = ids[named]))
  !anyDuplicated(pairs$string)
}

# The spans of intervals given by document, start and end: the unions of
# chains of overlapping intervals of one document.  Returns each span's
# document, start and end, in the order of document and start, and `of`,
# the span of each interval.
overlapping_spans <- function(doc, start, end) {
  o <- order(doc, start, method = "radix")
  doc <- doc[o]
  start <- start[o]
  end <- end[o]
  m <- length(doc)
  if (m == 0L) {
    return(list(doc = integer(), start = integer(), end = integer(), of = integer()))
  }
  # The largest end so far within each document, by one cumulative
  # maximum over ends lifted by the document's rank: exact in doubles
  # while ranks times ends stay below 2^53, as they do but for millions of
  # documents of billions of items, which take one maximum per document.
  rank <- cumsum(c(TRUE, doc[-1L] != doc[-m]))
  step <- max(end) + 1
  if (rank[[m]] * step < 2^53) {
    lift <- (rank - 1) * step
    reach <- cummax(lift + end) - lift
  } else {
    reach <- stats::ave(as.numeric(end), rank, FUN = cummax)
  }
  opens <- c(TRUE, doc[-1L] != doc[-m] | start[-1L] > reach[-m])
  id <- cumsum(opens)
  firsts <- which(opens)
  lasts <- c(firsts[-1L] - 1L, m)
  of <- integer(m)
  of[o] <- id
  list(doc = doc[firsts], start = start[firsts], end = as.integer(reach[lasts]), of = of)
}

# The connected components of the graph on nodes 1..n with edges (a, b):
# for each node the least node of its component.  Each round hooks every
# root that has an edge to a smaller root onto the least such root, then
# flattens the trees; the number of roots falls every round, and in a few
# rounds for chains and stars alike.
components <- function(n, a, b) {
  p <- seq_len(n)
  repeat {
    pa <- p[a]
    pb <- p[b]
    differ <- pa != pb
    if (!any(differ)) return(p)
    high <- pmax(pa[differ], pb[differ])
    low <- pmin(pa[differ], pb[differ])
    # The last of several writes to one root is the one kept: the least.
    o <- order(low, decreasing = TRUE, method = "radix")
    p[high[o]] <- low[o]
    repeat {
      q <- p[p]
      if (identical(q, p)) break
      p <- q
    }
  }
}

# The id of each span's document, from the rows' id columns: NULL when the
# rows have none.  With one numbering for both sides, a string number that
# the rows name by two ids is refused.
span_ids <- function(ends, self, string, reference) {
  qid <- ends$query_id
  rid <- ends$reference_id
  if (is.null(qid) && is.null(rid)) return(NULL)
  side_ids <- function(numbers, ids, size) {
    named <- rep(NA_character_, size)
    if (is.null(ids)) return(named)
    named[numbers] <- ids
    if (!identical(named[numbers], ids)) {
      stop("`rows` gives one string number two different ids", call. = FALSE)
    }
    named
  }
  size <- max(c(0L, ends$query_string, ends$reference_string))
  query <- side_ids(ends$query_string, qid, size)
  other <- side_ids(ends$reference_string, rid, size)
  if (!self) return(as.character(ifelse(reference, other[string], query[string])))
  if (any(!is.na(query) & !is.na(other) & query != other)) {
    stop(paste0("`rows` gives one string number different ids on its query and reference ",
                "sides: for a query against a separate reference, give `self = FALSE`"),
         call. = FALSE)
  }
  as.character(ifelse(is.na(query), other, query)[string])
}
