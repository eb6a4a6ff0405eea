# Shared coverage as a dense or sparse matrix or as its non-zero pairs,
# counts and shares, the memory it is counted against, and the pictures of
# coverage and of matches.

with_options <- function(opts, code) {
  old <- options(opts)
  on.exit(options(old))
  code
}

random_strings <- function(n, alphabet, longest) {
  vapply(seq_len(n), function(i) {
    paste(sample(alphabet, sample(0:longest, 1), TRUE), collapse = "")
  }, "")
}

# brute_coverage() (helper-zazirezo.R) is the oracle of every count.

test_that("shares are the items covered over each text's length, whatever form the texts come in", {
  texts <- c("the cat sat", "", "a cat sat on", "caté sat é", "xyz")
  chars <- strsplit(texts, "")
  bytes <- lapply(texts, function(s) as.integer(charToRaw(s)))
  words <- strsplit(c("the cat sat on the mat", "a cat sat on a hat", "on the mat a cat",
                      "nothing"), " ")
  marked <- texts
  Encoding(marked) <- "bytes"
  cases <- list(
    list(name = "character", x = texts, unit = "char", items = chars),
    list(name = "bytes-marked", x = marked, unit = "char", items = chars),
    list(name = "data frame", x = data.frame(doc_id = paste0("d", 1:5), text = texts),
         unit = "char", items = chars, ids = paste0("d", 1:5)),
    list(name = "bytes", x = texts, unit = "byte", items = bytes),
    list(name = "string set", x = string_set(texts), unit = "char", items = chars),
    list(name = "suffix array", x = suffix_array(texts), unit = "char", items = chars),
    list(name = "tokens", x = words, unit = "token", items = words),
    list(name = "token set", x = string_set(words, unit = "token"), unit = "token",
         items = words)
  )
  for (case in cases) {
    for (L in 2:3) {
      counts <- brute_coverage(case$items, L)
      lens <- lengths(case$items)
      want <- counts / pmax(lens, 1)
      got <- shared_coverage(case$x, L, unit = case$unit, value = "share")
      expect_equal(unname(got), want, info = paste(case$name, L))
      expect_equal(unname(shared_coverage(case$x, L, unit = case$unit)), counts,
                   info = paste(case$name, L))
      pairs <- shared_coverage(case$x, L, unit = case$unit, as = "pairs")
      at <- which(counts != 0, arr.ind = TRUE)
      at <- at[order(at[, 1], at[, 2]), , drop = FALSE]
      doc <- if (is.null(case$ids)) function(i) unname(i) else function(i) case$ids[i]
      expect_identical(pairs$doc_a, doc(at[, 1]), info = case$name)
      expect_identical(pairs$doc_b, doc(at[, 2]), info = case$name)
      expect_identical(pairs$shared, as.integer(counts[at]), info = case$name)
      expect_equal(pairs$share, want[at], info = case$name)
    }
  }
})

test_that("the sparse matrix and the pairs are the dense matrix's non-zero cells", {
  skip_if_not_installed("Matrix")
  set.seed(11)
  for (trial in 1:15) {
    n <- sample(1:12, 1)
    x <- random_strings(n, c("a", "b", "c"), 14)
    if (trial %% 2 == 0) names(x) <- paste0("doc", seq_len(n))
    L <- sample(2:5, 1)
    for (value in c("count", "share")) {
      dense <- shared_coverage(x, L, value = value)
      sparse <- shared_coverage(x, L, as = "sparse", value = value)
      expect_s4_class(sparse, "dgCMatrix")
      expect_identical(dimnames(sparse), if (is.null(names(x))) list(NULL, NULL) else dimnames(dense))
      expect_equal(unname(as.matrix(sparse)), unname(dense), info = paste(trial, value))
      # Only non-zero cells are stored.
      expect_true(all(sparse@x != 0))
    }
    dense <- shared_coverage(x, L)
    pairs <- shared_coverage(x, L, as = "pairs")
    expect_s3_class(pairs, "data.frame")
    expect_identical(names(pairs), c("doc_a", "doc_b", "shared", "share"))
    rebuilt <- matrix(0, n, n, dimnames = dimnames(dense))
    a <- if (is.null(names(x))) pairs$doc_a else match(pairs$doc_a, names(x))
    b <- if (is.null(names(x))) pairs$doc_b else match(pairs$doc_b, names(x))
    rebuilt[cbind(a, b)] <- pairs$shared
    expect_identical(rebuilt, dense, info = trial)
    expect_identical(nrow(pairs), sum(dense != 0))
    expect_false(is.unsorted(a + b / (n + 1)))
  }
  # No strings, and strings that share nothing.
  expect_identical(dim(shared_coverage(character(), 1, as = "sparse")), c(0L, 0L))
  expect_identical(nrow(shared_coverage(c("abc", "xyz"), 2, as = "pairs")), 0L)
  expect_identical(length(shared_coverage(c("abc", "xyz"), 2, as = "sparse")@x), 0L)
})

# 10,000 short random texts, with two passages planted in a few of them.
# The passages are digits and the texts small letters, and each copy lies
# between capitals of its own, so that no copy can be extended by chance.
planted_corpus <- function(n = 10000) {
  set.seed(25)
  x <- vapply(seq_len(n), function(i) paste(sample(letters, 24, TRUE), collapse = ""), "")
  one <- "0123456789012345678"
  two <- "98765432109876543210"
  plant <- function(s, p) {
    k <- seq_along(s) + if (p == one) 0 else 3
    paste0(substr(s, 1, 12), LETTERS[k], p, LETTERS[k + 13], substr(s, 13, 24))
  }
  x[c(1, 5000, 10000)] <- plant(x[c(1, 5000, 10000)], one)
  x[c(2, 3)] <- plant(x[c(2, 3)], two)
  list(x = x, groups = list(c(1, 5000, 10000), c(2, 3)), lengths = c(nchar(one), nchar(two)))
}

test_that("a sparse coverage of 10,000 documents fits a memory limit that the dense matrix does not", {
  skip_if_not_installed("Matrix")
  corpus <- planted_corpus()
  x <- corpus$x
  want <- NULL
  for (g in seq_along(corpus$groups)) {
    docs <- corpus$groups[[g]]
    cells <- expand.grid(b = docs, a = docs)
    cells <- cells[cells$a != cells$b, ]
    want <- rbind(want, data.frame(a = cells$a, b = cells$b, shared = corpus$lengths[g]))
  }
  want <- want[order(want$a, want$b), ]
  with_options(list(zazirezo.max_memory = 50e6), {
    # The dense matrix would take 800 MB; it is refused before the search,
    # and the error names the way out.
    expect_error(shared_coverage(x, 15), "coverage matrix would need up to 762.9 MiB", fixed = TRUE)
    expect_error(shared_coverage(x, 15), 'as = "sparse"', fixed = TRUE)
    sparse <- shared_coverage(x, 15, as = "sparse", value = "share")
    pairs <- shared_coverage(x, 15, as = "pairs")
  })
  expect_identical(dim(sparse), c(10000L, 10000L))
  t <- methods::as(sparse, "TsparseMatrix")
  got <- data.frame(a = t@i + 1, b = t@j + 1, share = t@x)
  got <- got[order(got$a, got$b), ]
  expect_equal(got$a, want$a)
  expect_equal(got$b, want$b)
  expect_equal(got$share, want$shared / nchar(x[want$a]))
  expect_identical(pairs$doc_a, as.integer(want$a))
  expect_identical(pairs$doc_b, as.integer(want$b))
  expect_identical(pairs$shared, as.integer(want$shared))
})

test_that("the non-zero cells of a sparse coverage are counted before they are made", {
  # Many passages in few strings: the matches fit a limit that the cells
  # they make do not.
  x <- c(strrep("ab", 300), strrep("ab", 280))
  rows <- nrow(matching_passages(x, min_length = 2))
  with_options(list(zazirezo.max_memory = rows * 130), {
    expect_error(shared_coverage(x, 2, as = "pairs"), "coverage's non-zero cells would need",
                 fixed = TRUE)
  })
  with_options(list(zazirezo.max_memory = rows * 200 + 1e6), {
    expect_identical(shared_coverage(x, 2, as = "pairs")$shared, c(600L, 600L, 560L, 560L))
  })
  # The row limit bounds the cells, whatever the matches they are made of.
  with_options(list(zazirezo.max_rows = 3), {
    expect_error(shared_coverage(x, 2, as = "pairs"),
                 "The coverage's non-zero cells would have 4 rows", fixed = TRUE)
  })
  with_options(list(zazirezo.max_rows = 4), {
    expect_identical(nrow(shared_coverage(x, 2, as = "pairs")), 4L)
    expect_identical(dim(shared_coverage(x, 2)), c(2L, 2L))
  })
})

test_that("the coverage heat map draws the shares of every form, clustered", {
  skip_if_not_installed("Matrix")
  # Two families that share within themselves, and a loner.
  stem1 <- "the quick brown fox jumps"
  stem2 <- "over the lazy dog and runs"
  x <- c(a = paste("1", stem1), p = paste("2", stem2), b = paste("3", stem1, "x"),
         q = paste(stem2, "4"), c = paste(stem1, "5 y"), z = "nothing at all here")
  shares <- shared_coverage(x, 10, value = "share")
  pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  drawn <- list(
    dense = plot_coverage(shares),
    sparse = plot_coverage(shared_coverage(x, 10, as = "sparse", value = "share")),
    pairs = plot(shared_coverage(x, 10, as = "pairs"))
  )
  for (name in names(drawn)) {
    got <- drawn[[name]]
    # The loner is left out; the rest are the shares, in one order on both axes.
    expect_setequal(rownames(got), c("a", "b", "c", "p", "q"))
    expect_identical(rownames(got), colnames(got))
    expect_equal(got, shares[rownames(got), rownames(got)], info = name)
    # A family stands together.
    at <- match(c("a", "b", "c"), rownames(got))
    expect_identical(diff(range(at)), 2L, info = name)
  }
  given <- plot_coverage(shares, order = "given")
  expect_identical(rownames(given), c("a", "p", "b", "q", "c"))
  # A count matrix is scaled to its largest cell.
  counts <- plot_coverage(shared_coverage(x, 10), order = "given")
  expect_equal(max(counts), 1)
  expect_silent(plot_coverage(shared_coverage(c("abc", "xyz"), 2)))
  expect_error(plot_coverage(shares, max_docs = 3), "5 documents share passages")
  expect_error(plot_coverage(letters), "what shared_coverage() gives", fixed = TRUE)
})

test_that("the dot plot draws each match from its first to its last item", {
  q <- "ACGTTGCAACGTAGGCTTTACCG"
  r <- "TTACGTAGGCTAACGTTGCAGG"
  m <- matching_passages(q, r, min_length = 4, both_strands = TRUE)
  pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  drawn <- plot(m)
  expect_identical(drawn, plot_matches(m))
  expect_identical(nrow(drawn), nrow(m))
  expect_identical(drawn$strand, m$strand)
  expect_equal(drawn$x0, m$reference_start)
  expect_equal(drawn$x1, m$reference_start + m$length - 1)
  plus <- m$strand == "+"
  expect_equal(drawn$y0[plus], m$query_start[plus])
  expect_equal(drawn$y1[plus], m$query_start[plus] + m$length[plus] - 1)
  expect_true(any(!plus))
  if (!is.null(m$query_forward_start)) {
    # The "-" matches run down, in forward coordinates on the query.
    expect_equal(drawn$y0[!plus], m$query_forward_end[!plus])
    expect_equal(drawn$y1[!plus], m$query_forward_start[!plus])
  }
  # Several strings on an axis lie end to end, each as long as its
  # furthest match.
  several <- matching_passages(c("xxabcdyy", "zzabcd"), c("abcdqq", "qqqqabcd"), 4)
  drawn <- plot_matches(several)
  q_end <- max(with(several, (query_start + length - 1)[query_string == 1]))
  r_end <- max(with(several, (reference_start + length - 1)[reference_string == 1]))
  expect_equal(drawn$x0, several$reference_start + ifelse(several$reference_string == 2, r_end, 0))
  expect_equal(drawn$y0, several$query_start + ifelse(several$query_string == 2, q_end, 0))
  # Located repeats: every two occurrences of a passage, both ways round.
  rows <- repeated_passages("abcabcxabcab", 3, locate = TRUE)
  drawn <- plot(rows)
  k <- table(rows$passage)
  expect_identical(nrow(drawn), as.integer(sum(k * (k - 1))))
  starts <- split(rows$start, rows$passage)
  for (p in names(starts)) {
    pairs <- expand.grid(a = starts[[p]], b = starts[[p]])
    pairs <- pairs[pairs$a != pairs$b, ]
    len <- nchar(p) - 1
    want <- paste(pairs$b, pairs$a, pairs$b + len, pairs$a + len)
    expect_true(all(want %in% paste(drawn$x0, drawn$y0, drawn$x1, drawn$y1)), info = p)
  }
  expect_identical(nrow(plot_matches(matching_passages("abc", "xyz", 2))), 0L)
  expect_error(plot_matches(repeated_passages(strrep("a", 50), 1, locate = TRUE), max_points = 100),
               "more than `max_points`")
  expect_error(plot(repeated_passages(c("abab", "cdcd"), 2, locate = TRUE, by = c(1, 2))),
               "one group at a time")
  expect_error(plot(repeated_passages("abab", 2)), "located rows")
})
