# Every passage, against brute forces over small random inputs that know
# nothing of suffix arrays: all substrings with their occurrences.

# Every substring of every string with its occurrences (string, start),
# keyed by its items pasted with "\r".
all_occurrences <- function(items) {
  occ <- new.env(hash = TRUE)
  for (s in seq_along(items)) {
    v <- items[[s]]
    n <- length(v)
    for (i in seq_len(n)) for (j in i:n) {
      key <- paste(v[i:j], collapse = "\r")
      occ[[key]] <- rbind(occ[[key]], c(s, i))
    }
  }
  occ
}

brute_passages <- function(items, min_length, min_strings = 1) {
  occ <- all_occurrences(items)
  count <- function(key) if (is.null(occ[[key]])) 0L else nrow(occ[[key]])
  rows <- list()
  for (key in ls(occ)) {
    o <- occ[[key]]
    len <- length(strsplit(key, "\r", fixed = TRUE)[[1]])
    if (nrow(o) < 2 || len < min_length || length(unique(o[, 1])) < min_strings) next
    # Maximal: no one-item extension keeps every occurrence.
    lefts <- mapply(function(s, i) if (i > 1) items[[s]][i - 1] else NA, o[, 1], o[, 2])
    rights <- mapply(function(s, i) {
      j <- i + len
      if (j <= length(items[[s]])) items[[s]][j] else NA
    }, o[, 1], o[, 2])
    left_ok <- anyNA(lefts) || length(unique(lefts)) > 1
    right_ok <- anyNA(rights) || length(unique(rights)) > 1
    if (!left_ok || !right_ok) next
    o <- o[order(o[, 1], o[, 2]), , drop = FALSE]
    rows[[length(rows) + 1]] <- data.frame(key = key, length = len, occurrences = nrow(o),
                                           strings = length(unique(o[, 1])), s = o[1, 1],
                                           i = o[1, 2], stringsAsFactors = FALSE)
  }
  if (length(rows) == 0) {
    return(data.frame(key = character(), length = integer(), occurrences = integer(),
                      strings = integer()))
  }
  out <- do.call(rbind, rows)
  out[order(out$s, out$i, -out$length), ]
}

random_strings <- function(n, alphabet, longest) {
  vapply(seq_len(n), function(i) {
    paste(sample(alphabet, sample(0:longest, 1), TRUE), collapse = "")
  }, "")
}

test_that("repeated and shared passages agree with a brute force", {
  set.seed(16)
  for (trial in 1:60) {
    x <- random_strings(sample(1:4, 1), c("a", "b", if (trial %% 2) "c"), 9)
    if (trial %% 10 == 0) x <- c(x, x[1])  # a duplicate string
    items <- strsplit(x, "")
    L <- sample(1:3, 1)
    k <- sample(seq_len(min(3, length(x))), 1)
    want <- brute_passages(items, L, k)
    got <- if (k == 1) repeated_passages(x, L) else shared_passages(x, L, min_strings = k)
    info <- paste(deparse(x), "L", L, "k", k)
    expect_identical(got$passage, gsub("\r", "", want$key, fixed = TRUE), info = info)
    expect_equal(got$length, want$length, info = info)
    expect_equal(got$occurrences, want$occurrences, info = info)
    expect_equal(got$strings, want$strings, info = info)
    # Located: every occurrence, by passage, then string and start.
    located <- if (k == 1) repeated_passages(x, L, locate = TRUE) else
      shared_passages(x, L, min_strings = k, locate = TRUE)
    expect_equal(nrow(located), sum(want$occurrences), info = info)
    expect_identical(substring(x[located$string], located$start, located$end), located$passage,
                     info = info)
    expect_identical(unique(located$passage), got$passage, info = info)
  }
})

test_that("passages count whole characters, bytes or tokens, and empty strings", {
  x <- c("\u00e9t\u00e9 \u00e9t\u00e9", "", "caf\u00e9 \u00e9t\u00e9")
  p <- repeated_passages(x, min_length = 3)
  expect_identical(p$passage, c("\u00e9t\u00e9", "\u00e9 \u00e9t\u00e9"))
  expect_equal(p$occurrences, c(3, 2))
  located <- repeated_passages(x, min_length = 4, locate = TRUE)
  expect_identical(located$string, c(1L, 3L))
  expect_identical(located$start, c(3L, 4L))
  # In bytes an accented letter is two items: "\u00e9t\u00e9" is five.
  expect_identical(repeated_passages(x, min_length = 6, unit = "byte")$passage,
                   "\u00e9 \u00e9t\u00e9")
  expect_identical(repeated_passages(x, min_length = 5, unit = "byte")$occurrences, c(3L, 2L))
  words <- list(c("to", "be", "or", "not", "to", "be"), character(), c("not", "to", "be"))
  tokens <- repeated_passages(words, min_length = 2, unit = "token", locate = TRUE)
  expect_identical(unique(tokens$passage), c("to be", "not to be"))
  expect_identical(tokens$string[tokens$passage == "not to be"], c(1L, 3L))
  # A string set keeps the positions of the strings as given.
  set <- string_set(c("xabcx", "", "yabcy"))
  expect_identical(shared_passages(set, 3, locate = TRUE)$string, c(1L, 3L))
})

test_that("passage arguments are checked and huge answers stop before they are made", {
  expect_error(repeated_passages("abab", min_length = 0), "`min_length` must be a whole number")
  expect_error(shared_passages(c("ab", "ab"), 1, min_strings = 0), "`min_strings`")
  expect_error(shared_passages(c("ab", "ab"), 1, min_strings = 3),
               "`min_strings` must be at most the number of strings \\(2\\)")
  expect_error(repeated_passages(NA_character_, 1), "without NA")
  expect_error(repeated_passages(suffix_tree("abab"), 1), "suffix tree")
  expect_identical(nrow(repeated_passages("abc", 1)), 0L)
  old <- options(zazirezo.max_rows = 1000)
  on.exit(options(old))
  a <- strrep("a", 100)
  expect_identical(nrow(repeated_passages(a, 1)), 99L)  # a^1 .. a^99, not located
  expect_error(repeated_passages(a, 1, locate = TRUE),
               "would have 5,049 rows, more than `zazirezo.max_rows` \\(1,000\\).*larger `min_length`")
  # 100 copies of one string: every pair of copies is a match.
  expect_error(matching_passages(rep("abc", 100), min_length = 1), "would have 4,950 rows")
})

test_that("passages run one search per group", {
  x <- c("abcab", "xyzxyz", "abab")
  got <- repeated_passages(x, 2, by = c("g", "h", "g"))
  expect_identical(unique(got$group), c("g", "h"))
  expect_identical(got$passage[got$group == "h"], "xyz")
  g <- got[got$group == "g", -1]
  rownames(g) <- NULL
  expect_identical(g, repeated_passages(x[c(1, 3)], 2))
})

brute_matches <- function(q, r, min_length, self = FALSE) {
  rows <- list()
  ends <- function(v, i) i < 1 || i > length(v)
  for (a in seq_along(q)) for (b in seq_along(r)) {
    x <- q[[a]]
    y <- r[[b]]
    for (i in seq_along(x)) for (j in seq_along(y)) {
      if (self && (b < a || (a == b && j <= i))) next
      # Left-maximal, then as long as it goes.
      if (!ends(x, i - 1) && !ends(y, j - 1) && x[i - 1] == y[j - 1]) next
      len <- 0
      while (!ends(x, i + len) && !ends(y, j + len) && x[i + len] == y[j + len]) len <- len + 1
      if (len >= min_length) rows[[length(rows) + 1]] <- c(a, i, b, j, len)
    }
  }
  if (length(rows) == 0) return(matrix(integer(), 0, 5))
  m <- do.call(rbind, rows)
  m[order(m[, 1], m[, 2], m[, 3], m[, 4]), , drop = FALSE]
}

test_that("maximal exact matches agree with a brute force", {
  set.seed(61)
  for (trial in 1:60) {
    q <- random_strings(sample(1:3, 1), c("a", "c", "g", "t")[seq_len(2 + trial %% 3)], 10)
    r <- random_strings(sample(1:3, 1), c("a", "c", "g", "t")[seq_len(2 + trial %% 3)], 10)
    L <- sample(1:3, 1)
    self <- trial %% 4 == 0
    got <- if (self) matching_passages(q, min_length = L) else matching_passages(q, r, min_length = L)
    want <- brute_matches(strsplit(q, ""), strsplit(if (self) q else r, ""), L, self)
    info <- paste(deparse(q), deparse(r), L, self)
    expect_equal(nrow(got), nrow(want), info = info)
    expect_equal(unname(as.matrix(got)) + 0, unname(want) + 0, info = info)
  }
})

test_that("unique matches and both strands", {
  m <- matching_passages("xabcyabcz", "qabcr", min_length = 3)
  expect_identical(nrow(m), 2L)
  expect_identical(nrow(matching_passages("xabcyabcz", "qabcr", min_length = 3, unique = TRUE)), 0L)
  expect_identical(matching_passages("xabcy", "qabcr", min_length = 3, unique = TRUE)$query_start, 2L)
  both <- matching_passages("AACCGGTTA", "CCGGTTAAC", min_length = 5, both_strands = TRUE)
  expect_identical(both$strand, c("+", "-"))
  rc <- brute_reverse_complement("AACCGGTTA")
  minus <- both[both$strand == "-", ]
  expect_identical(substr(rc, minus$query_start, minus$query_start + minus$length - 1),
                   substr("CCGGTTAAC", minus$reference_start,
                          minus$reference_start + minus$length - 1))
  expect_error(matching_passages("ACGT", min_length = 2, both_strands = TRUE), "needs a reference")
})

test_that("shared coverage counts the items each pair shares", {
  x <- c(a = "the cat sat", b = "a cat sat on", c = "xyz", d = "")
  cover <- shared_coverage(x, min_length = 4)
  expect_identical(dimnames(cover), list(names(x), names(x)))
  # " cat sat" (8 characters) in a and in b.
  expect_equal(cover["a", "b"], 8)
  expect_equal(cover["b", "a"], 8)
  expect_equal(sum(cover[c("c", "d"), ]), 0)
  # Against a brute force: items of s inside some common substring of at
  # least L items with t (elsewhere, when t is s).
  set.seed(3)
  for (trial in 1:20) {
    y <- random_strings(3, c("a", "b"), 8)
    items <- strsplit(y, "")
    L <- sample(2:3, 1)
    want <- brute_coverage(items, L)
    expect_equal(unname(shared_coverage(y, L)), want, info = paste(deparse(y), L))
  }
})
