# suffix_array(): every search gives on the index what it gives on the
# strings, look-ups agree with a scan, and the index survives saveRDS().

brute_locate <- function(strings, pattern, unit) {
  split_items <- function(s) if (identical(unit, "token")) s else
    if (identical(unit, "byte")) as.character(charToRaw(s)) else strsplit(s, "")[[1]]
  items <- if (identical(unit, "token")) pattern else split_items(pattern)
  rows <- list()
  for (s in seq_along(strings)) {
    t <- split_items(strings[[s]])
    k <- length(items)
    for (i in seq_len(max(0L, length(t) - k + 1L))) {
      if (identical(t[i:(i + k - 1L)], items)) rows[[length(rows) + 1L]] <- c(s, i)
    }
  }
  m <- do.call(rbind, c(rows, list(matrix(integer(), 0, 2))))
  data.frame(string = as.integer(m[, 1]), start = as.integer(m[, 2]))
}

index_cases <- list(
  list(name = "text with empty strings and names",
       x = c(a = "abcabcx", b = "", c = "xabcab", d = "cab"), unit = "char"),
  list(name = "multi-byte characters",
       x = c("\u00e9t\u00e9 \u00e9t\u00e9", "t\u00e9t\u00e9", "\u00e9"), unit = "char"),
  list(name = "bytes of multi-byte text",
       x = c("\u00e9t\u00e9", "\u00e8t\u00e9"), unit = "byte"),
  list(name = "tokens",
       x = list(c("to", "be", "or", "not", "to", "be"), character(), c("be", "or", "to")),
       unit = "token")
)

test_that("every search on an index answers as on its strings", {
  for (case in index_cases) {
    x <- case$x
    u <- case$unit
    index <- suffix_array(x, unit = u)
    expect_identical(length(index), length(x), info = case$name)
    searches <- list(
      function(y) longest_repeated_substrings(y, unit = u, locate = TRUE),
      function(y) longest_common_substrings(y, min_strings = 2, unit = u),
      function(y) repeated_passages(y, 1, unit = u, locate = TRUE),
      function(y) shared_passages(y, 2, unit = u),
      function(y) matching_passages(y, min_length = 1, unit = u),
      function(y) shared_coverage(y, 2, unit = u)
    )
    for (f in searches) expect_identical(f(index), f(x), info = case$name)
    if (!identical(u, "token")) {
      expect_identical(matching_passages(index, x[1], min_length = 2, unit = u),
                       matching_passages(x, x[1], min_length = 2, unit = u), info = case$name)
    }
  }
  set <- string_set(c("ab", "", "ab"))
  expect_identical(repeated_passages(suffix_array(set), 2, locate = TRUE),
                   repeated_passages(set, 2, locate = TRUE))
})

test_that("look-ups find every occurrence, overlaps included", {
  set.seed(16)
  for (round in 1:15) {
    x <- vapply(1:(1 + round %% 4), function(i) {
      paste(sample(c("a", "b", "\u00e9"), sample(0:25, 1), replace = TRUE), collapse = "")
    }, "")
    unit <- if (round %% 3 == 0) "byte" else "char"
    index <- suffix_array(x, unit = unit)
    patterns <- c("a", "ab", "aa", "\u00e9a", "bab", "zz",
                  substr(x[1], 2, 4), substr(x[length(x)], 1, 3))
    patterns <- patterns[nzchar(patterns)]
    want <- lapply(patterns, brute_locate, strings = x, unit = unit)
    expect_equal(count_occurrences(index, patterns, unit = unit),
                 vapply(want, nrow, 0), info = paste(x, collapse = "|"))
    got <- locate_patterns(index, patterns)
    expect_identical(got[, c("string", "start")],
                     as_rows(do.call(rbind, want)), info = paste(x, collapse = "|"))
    lengths <- nchar(patterns, type = if (unit == "byte") "bytes" else "chars")
    expect_identical(got$end - got$start + 1L, rep(lengths, vapply(want, nrow, 0L)))
  }
  words <- suffix_array(list(c("to", "be", "or", "not", "to", "be")), unit = "token")
  expect_equal(count_occurrences(words, list(a = c("to", "be"), b = "or", c = "never")),
               c(a = 2, b = 1, c = 0))
  expect_identical(locate_patterns(words, list(c("to", "be")))$start, c(1L, 5L))
  # A plain vector is indexed for the call.
  expect_equal(count_occurrences(c("banana", "an"), "an"), 3)
})

test_that("an index survives saveRDS() and refuses a damaged order", {
  x <- c(emma = "abracadabra", b = "", c = "cadabra")
  index <- suffix_array(x)
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path))
  saveRDS(index, path)
  restored <- readRDS(path)
  expect_identical(locate_patterns(restored, c("abra", "a")), locate_patterns(index, c("abra", "a")))
  expect_identical(repeated_passages(restored, 2, locate = TRUE),
                   repeated_passages(index, 2, locate = TRUE))
  expect_identical(format(restored), format(index))

  # Positions saved as doubles, as an index past 2^31 positions keeps them.
  wide <- readRDS(path)
  wide$order <- as.numeric(wide$order)
  expect_identical(shared_passages(wide, 2), shared_passages(index, 2))

  damages <- list(
    swapped = function(o) replace(o, 1:2, o[2:1]),
    short = function(o) o[-1],
    negative = function(o) replace(o, 1, -1L),
    fractional = function(o) replace(as.numeric(o), 1, 0.5),
    text = function(o) as.character(o)
  )
  for (name in names(damages)) {
    broken <- readRDS(path)
    broken$order <- damages[[name]](broken$order)
    expect_error(count_occurrences(broken, "a"), "does not match its strings|numeric", info = name)
  }
})

test_that("look-ups check their arguments", {
  index <- suffix_array(c("banana", "bandana"))
  expect_error(count_occurrences(index, c("an", "")), "empty patterns")
  expect_error(count_occurrences(index, c("an", NA)), "without NA")
  expect_error(count_occurrences(index, factor("an")), "is a factor; use as.character")
  expect_error(count_occurrences(index, list("an")), "character vector")
  expect_error(count_occurrences(suffix_array(list("a"), unit = "token"), "a"), "list of token")
  expect_error(count_occurrences(index, "an", unit = "token"), "holds \"char\" items")
  expect_error(longest_repeated_substrings(index, by = 1:2), "`by` does not apply")
  expect_error(suffix_array(suffix_tree("ab")), "suffix tree")
  old <- options(zazirezo.max_rows = 5)
  on.exit(options(old))
  expect_error(locate_patterns(index, "a"), "would have 6 rows")
})
