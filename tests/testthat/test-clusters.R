# reuse_clusters() against a brute force that knows nothing of sorting or
# union-find: spans by merging overlapping intervals pair by pair until
# none overlap, clusters by merging groups of spans along the matches until
# no match joins two groups.

brute_clusters <- function(rows, self = TRUE) {
  n <- nrow(rows)
  forward <- "strand" %in% names(rows)
  q_first <- if (forward) rows$query_forward_start else rows$query_start
  side <- if (self) c(rep(0, n), rep(0, n)) else c(rep(0, n), rep(1, n))
  string <- c(rows$query_string, rows$reference_string)
  first <- c(q_first, rows$reference_start)
  last <- first + c(rows$length, rows$length) - 1
  ids <- if ("query_id" %in% names(rows) || "reference_id" %in% names(rows)) {
    q <- if (is.null(rows$query_id)) rep(NA, n) else rows$query_id
    r <- if (is.null(rows$reference_id)) rep(NA, n) else rows$reference_id
    as.character(c(q, r))
  }
  spans <- lapply(seq_len(2 * n), function(k) {
    list(side = side[k], string = string[k], start = first[k], end = last[k], nodes = k)
  })
  repeat {
    merged <- FALSE
    for (i in seq_along(spans)) for (j in seq_along(spans)) {
      if (merged || i >= j) next
      a <- spans[[i]]
      b <- spans[[j]]
      if (a$side == b$side && a$string == b$string && a$start <= b$end && b$start <= a$end) {
        spans[[i]] <- list(side = a$side, string = a$string, start = min(a$start, b$start),
                           end = max(a$end, b$end), nodes = c(a$nodes, b$nodes))
        spans[[j]] <- NULL
        merged <- TRUE
      }
    }
    if (!merged) break
  }
  span_of <- integer(2 * n)
  for (s in seq_along(spans)) span_of[spans[[s]]$nodes] <- s
  group <- seq_along(spans)
  repeat {
    joined <- FALSE
    for (k in seq_len(n)) {
      g <- group[span_of[k]]
      h <- group[span_of[n + k]]
      if (g != h) {
        group[group == h] <- g
        joined <- TRUE
      }
    }
    if (!joined) break
  }
  frame <- data.frame(side = vapply(spans, `[[`, 0, "side"),
                      string = vapply(spans, function(s) as.integer(s$string), 0L),
                      start = vapply(spans, function(s) as.integer(s$start), 0L),
                      end = vapply(spans, function(s) as.integer(s$end), 0L),
                      group = group)
  if (!is.null(ids)) {
    frame$doc_id <- vapply(spans, function(s) ids[[s$nodes[[1]]]], "")
  }
  frame <- frame[order(frame$side, frame$string, frame$start), , drop = FALSE]
  frame$cluster <- match(frame$group, unique(frame$group))
  frame <- frame[order(frame$cluster, frame$side, frame$string, frame$start), , drop = FALSE]
  docs <- tapply(paste(frame$side, frame$string), frame$cluster, function(d) length(unique(d)))
  out <- list(cluster = frame$cluster)
  if (!self) out$side <- c("query", "reference")[frame$side + 1]
  out$string <- frame$string
  if (!is.null(ids)) out$doc_id <- frame$doc_id
  out$start <- frame$start
  out$end <- frame$end
  out$documents <- as.integer(docs[as.character(frame$cluster)])
  out$size <- as.integer(table(frame$cluster)[as.character(frame$cluster)])
  out <- data.frame(out, stringsAsFactors = FALSE)
  rownames(out) <- NULL
  out
}

# Rows of matches as a search gives them, or a database table holds them.
match_rows <- function(query_string, query_start, reference_string, reference_start, length,
                       ...) {
  data.frame(query_string = as.integer(query_string), query_start = as.integer(query_start),
             reference_string = as.integer(reference_string),
             reference_start = as.integer(reference_start), length = as.integer(length), ...,
             stringsAsFactors = FALSE)
}

random_rows <- function(n, docs, span, ids = FALSE, strand = FALSE) {
  len <- sample(1:6, n, TRUE)
  rows <- match_rows(sample(docs, n, TRUE), sample(span, n, TRUE), sample(docs, n, TRUE),
                     sample(span, n, TRUE), len)
  if (ids) {
    rows$query_id <- letters[rows$query_string]
    rows$reference_id <- letters[rows$reference_string]
  }
  if (strand) {
    rows$strand <- sample(c("+", "-"), n, TRUE)
    rows$query_forward_start <- sample(span, n, TRUE)
    rows$query_forward_end <- rows$query_forward_start + len - 1L
  }
  rows
}

test_that("reuse_clusters() gives the brute force's clusters on random rows", {
  set.seed(27)
  for (trial in 1:150) {
    self <- trial %% 3 != 0
    rows <- random_rows(sample(0:9, 1), seq_len(sample(1:4, 1)), seq_len(sample(c(6, 25), 1)),
                        ids = trial %% 2 == 0, strand = trial %% 5 == 0)
    info <- paste(c(paste("self", self), capture.output(print(rows))), collapse = "\n")
    got <- reuse_clusters(rows, self = self)
    expect_s3_class(got, "zazirezo_rows")
    expect_identical(as.data.frame(got), brute_clusters(rows, self), info = info)
    # The rows' order is not the clusters'.
    shuffled <- rows[sample(nrow(rows)), , drop = FALSE]
    expect_identical(reuse_clusters(shuffled, self = self), got, info = info)
  }
})

test_that("the clusters of real searches are the brute force's", {
  set.seed(7)
  for (trial in 1:25) {
    docs <- vapply(1:4, function(i) paste(sample(c("a", "b"), 14, TRUE), collapse = ""), "")
    if (trial %% 2 == 0) names(docs) <- c("w", "x", "y", "z")
    rows <- matching_passages(docs, min_length = 3)
    expect_identical(as.data.frame(reuse_clusters(rows)), brute_clusters(rows), info = docs)
    rows <- matching_passages(docs[1:2], docs[3:4], min_length = 3)
    expect_identical(as.data.frame(reuse_clusters(rows, self = FALSE)),
                     brute_clusters(rows, self = FALSE), info = docs)
  }
  dna <- c("ACGTTGCAACGTAGGT", "TTGCAACGTACCTACG")
  rows <- matching_passages(dna[1], dna[2], min_length = 4, both_strands = TRUE)
  expect_true(any(rows$strand == "-"))
  expect_identical(as.data.frame(reuse_clusters(rows, self = FALSE)),
                   brute_clusters(rows, self = FALSE))
})

test_that("spans chain through documents by overlap, not by touching", {
  cases <- list(
    list(name = "one match", rows = match_rows(1, 3, 2, 7, 4),
         cluster = c(1, 1), string = c(1, 2), start = c(3, 7), end = c(6, 10),
         documents = c(2, 2), size = c(2, 2)),
    list(name = "a chain through the second document",
         rows = match_rows(c(1, 2), c(1, 8), c(2, 3), c(5, 1), c(6, 4)),
         cluster = c(1, 1, 1), string = c(1, 2, 3), start = c(1, 5, 1), end = c(6, 11, 4),
         documents = c(3, 3, 3), size = c(3, 3, 3)),
    list(name = "intervals that only touch",
         rows = match_rows(c(1, 2), c(1, 11), c(2, 3), c(5, 1), c(6, 4)),
         cluster = c(1, 1, 2, 2), string = c(1, 2, 2, 3), start = c(1, 5, 11, 1),
         end = c(6, 10, 14, 4), documents = c(2, 2, 2, 2), size = c(2, 2, 2, 2)),
    list(name = "a repeat within one document",
         rows = match_rows(1, 2, 1, 20, 5),
         cluster = c(1, 1), string = c(1, 1), start = c(2, 20), end = c(6, 24),
         documents = c(1, 1), size = c(2, 2)),
    list(name = "a periodic repeat, its two places overlapping",
         rows = match_rows(1, 1, 1, 3, 6),
         cluster = 1, string = 1, start = 1, end = 8, documents = 1, size = 1),
    list(name = "clusters numbered by their first span, not by row",
         rows = match_rows(c(3, 1), c(1, 5), c(4, 2), c(1, 5), c(3, 3)),
         cluster = c(1, 1, 2, 2), string = c(1, 2, 3, 4), start = c(5, 5, 1, 1),
         end = c(7, 7, 3, 3), documents = c(2, 2, 2, 2), size = c(2, 2, 2, 2))
  )
  for (case in cases) {
    got <- reuse_clusters(case$rows)
    for (column in c("cluster", "string", "start", "end", "documents", "size")) {
      expect_identical(got[[column]], as.integer(case[[column]]),
                       info = paste(case$name, column))
    }
  }
})

test_that("the two sides are separate documents with self = FALSE, ids or not", {
  rows <- match_rows(c(1, 2), c(1, 10), c(2, 1), c(1, 3), c(5, 5))
  # Read as one collection, string 1's two intervals overlap and join the
  # two matches.
  expect_identical(reuse_clusters(rows, self = TRUE)$size, c(3L, 3L, 3L))
  got <- reuse_clusters(rows, self = FALSE)
  expect_identical(got$cluster, c(1L, 1L, 2L, 2L))
  expect_identical(got$side, c("query", "reference", "query", "reference"))
  expect_identical(got$string, c(1L, 2L, 2L, 1L))
  expect_null(got$doc_id)

  named <- cbind(rows, query_id = c("p", "q"), reference_id = c("s", "r"))
  got <- reuse_clusters(named, self = FALSE)
  expect_identical(names(got), c("cluster", "side", "string", "doc_id", "start", "end",
                                 "documents", "size"))
  expect_identical(got$doc_id, c("p", "s", "q", "r"))
  expect_error(reuse_clusters(named, self = TRUE), "self = FALSE")
  # Ids on one side only name the spans they can.
  one_side <- named[setdiff(names(named), "reference_id")]
  expect_identical(reuse_clusters(one_side, self = FALSE)$doc_id, c("p", NA, "q", NA))
})

test_that("by default the rows say whether their two sides are one set of documents", {
  docs <- c("the rain in spain", "in spain the rain", "and again the rain in spain")
  named <- stats::setNames(docs, c("a", "b", "c"))
  # Each search, and whether its rows are of one set of documents.
  cases <- list(
    list(name = "within one set", rows = matching_passages(docs, min_length = 4),
         self = TRUE),
    list(name = "within one set, with ids", rows = matching_passages(named, min_length = 4),
         self = TRUE),
    list(name = "a query after its reference", rows = matching_passages(docs[3], docs[1:2], 4),
         self = FALSE),
    list(name = "a reference, ids naming one string twice",
         rows = matching_passages(named[1], named[2:3], 4), self = FALSE),
    list(name = "both strands",
         rows = matching_passages("ACGTTGCA", "AACGTTGCAA", 4, both_strands = TRUE),
         self = FALSE),
    list(name = "rows of a query after its reference, no ids",
         rows = match_rows(c(1, 2), c(5, 1), c(1, 1), c(5, 9), c(4, 4)), self = FALSE)
  )
  for (case in cases) {
    expect_gt(nrow(case$rows), 0L)
    expect_identical(reuse_clusters(case$rows), reuse_clusters(case$rows, self = case$self),
                     info = case$name)
  }
  # Read as one set, the reference's string 1 would be the query's.
  rows <- matching_passages(docs[3], docs[1:2], 4)
  expect_false(identical(reuse_clusters(rows, self = TRUE), reuse_clusters(rows, self = FALSE)))
})

test_that("no rows give no spans, with the columns of any other answer", {
  rows <- matching_passages(c(a = "abcdef", b = "uvwxyz"), min_length = 3)
  expect_identical(nrow(rows), 0L)
  got <- reuse_clusters(rows)
  expect_identical(nrow(got), 0L)
  expect_identical(names(got), c("cluster", "string", "doc_id", "start", "end", "documents",
                                 "size"))
  expect_type(got$doc_id, "character")
  expect_identical(names(reuse_clusters(match_rows(integer(), integer(), integer(), integer(),
                                                   integer()), self = FALSE)),
                   c("cluster", "side", "string", "start", "end", "documents", "size"))
  expect_output(print(got), "0 rows")
})

test_that("rows read back from a database give the same clusters", {
  skip_if_not_installed("DBI")
  skip_if_not_installed("RSQLite")
  docs <- c(a = "the rain in spain falls mainly on the plain",
            b = "as they say, the rain in spain falls", c = "mainly on the plain we walked")
  rows <- matching_passages(docs, min_length = 8, passage = TRUE)
  con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
  on.exit(DBI::dbDisconnect(con))
  DBI::dbWriteTable(con, "matches", as.data.frame(rows))
  back <- DBI::dbReadTable(con, "matches")
  expect_identical(reuse_clusters(back), reuse_clusters(rows))
  # Numbers come back as doubles from some databases.
  back[] <- lapply(back, function(v) if (is.integer(v)) as.numeric(v) else v)
  expect_identical(reuse_clusters(back), reuse_clusters(rows))
})

test_that("rows that are not matches are refused with what is wrong", {
  rows <- match_rows(1, 1, 2, 1, 4)
  stranded <- cbind(rows, strand = "-")
  cases <- list(
    list(rows = "abc", error = "must be a data frame"),
    list(rows = rows[-5], error = "no column \"length\""),
    list(rows = stranded, error = "query_forward_start"),
    list(rows = cbind(stranded, query_forward_start = 2L, query_forward_end = 9L),
         error = "query_forward_start \\+ length - 1"),
    list(rows = transform(rows, length = 0L), error = "rows\\$length. must hold whole"),
    list(rows = transform(rows, query_start = NA), error = "rows\\$query_start"),
    list(rows = transform(rows, reference_start = 1.5), error = "rows\\$reference_start"),
    list(rows = transform(rows, reference_string = "2"), error = "rows\\$reference_string"),
    list(rows = transform(rows, query_start = .Machine$integer.max), error = "past the largest"),
    list(rows = cbind(match_rows(c(1, 1), 1, 2, 1, 4), query_id = c("a", "b")),
         error = "two different ids")
  )
  for (case in cases) {
    expect_error(reuse_clusters(case$rows), case$error, info = case$error)
  }
  expect_error(reuse_clusters(rows, self = NA), "`self` must be TRUE or FALSE")
})
