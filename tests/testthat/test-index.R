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

# ignore_case: the folded text, searched by brute force, gives the counts and
# places; rows show the patterns as given, at positions in the text as given.
fold_like_index <- function(x, unit) {
  switch(unit, char = tolower(x), byte = chartr(paste(LETTERS, collapse = ""),
                                                paste(letters, collapse = ""), x),
         token = lapply(x, tolower))
}

case_cases <- list(
  list(name = "ASCII characters", unit = "char",
       x = c(a = "Emma EMMA emma", b = "", c = "mEmMa"),
       patterns = c("emma", "EM", "Ma", "a", "zz")),
  list(name = "UTF-8 characters", unit = "char",
       x = c("\u00c9mile \u00c9MILE", "\u00e9mile", "x\u00c9\u00e9"),
       patterns = c("\u00e9mile", "\u00c9M", "\u00e9", "MILE", "\u00e9\u00c9")),
  list(name = "bytes fold ASCII letters only", unit = "byte",
       x = c("\u00c9mile EMILE", "\u00e9mile", "Zz"),
       patterns = c("mile", "\u00c9MILE", "\u00e9mile", "z", "E")),
  list(name = "tokens fold whole", unit = "token",
       x = list(c("To", "be", "OR", "not", "to", "BE"), character(), c("\u00c9mile", "\u00e9mile")),
       patterns = list(c("to", "be"), "or", "\u00c9MILE", "never"))
)

test_that("ignore_case finds patterns whatever their case, at their places in the text", {
  skip_if(tolower("\u00c9") != "\u00e9", "the locale does not fold accented letters")
  for (case in case_cases) {
    u <- case$unit
    p <- case$patterns
    folded <- fold_like_index(case$x, u)
    want <- lapply(fold_like_index(p, u), brute_locate, strings = folded, unit = u)
    lengths <- if (u == "token") lengths(p) else nchar(p, if (u == "byte") "bytes" else "chars")
    shown <- if (u == "token") vapply(p, paste, "", collapse = " ") else p
    index <- suffix_array(case$x, unit = u)
    path <- tempfile(fileext = ".rds")
    saveRDS(index, path)
    forms <- list(vector = case$x, index = index, restored = readRDS(path))
    unlink(path)
    for (form in names(forms)) {
      info <- paste(case$name, form)
      y <- forms[[form]]
      expect_equal(unname(count_occurrences(y, p, unit = u, ignore_case = TRUE)),
                   vapply(want, nrow, 0), info = info)
      got <- locate_patterns(y, p, unit = u, ignore_case = TRUE)
      expect_identical(got[, c("string", "start")], as_rows(do.call(rbind, want)), info = info)
      expect_identical(got$end - got$start + 1L, rep(as.integer(lengths), vapply(want, nrow, 0L)),
                       info = info)
      expect_identical(got$pattern, rep(unname(shown), vapply(want, nrow, 0L)), info = info)
      # Without it, nothing changes: the patterns match as written.
      exact <- lapply(p, brute_locate, strings = case$x, unit = u)
      expect_equal(unname(count_occurrences(y, p, unit = u, ignore_case = FALSE)),
                   vapply(exact, nrow, 0), info = info)
      expect_identical(locate_patterns(y, p, unit = u, ignore_case = FALSE),
                       locate_patterns(y, p, unit = u), info = info)
    }
  }
})

test_that("ignore_case keeps its folded index out of saved files and checks its argument", {
  set.seed(25)
  text <- paste(sample(c(LETTERS[1:3], letters[1:3]), 4000, replace = TRUE), collapse = "")
  index <- suffix_array(text)
  plain <- tempfile(fileext = ".rds")
  used <- tempfile(fileext = ".rds")
  on.exit(unlink(c(plain, used)))
  saveRDS(index, plain, compress = FALSE)
  expect_equal(count_occurrences(index, "abc", ignore_case = TRUE),
               nrow(brute_locate(tolower(text), "abc", "char")))
  saveRDS(index, used, compress = FALSE)
  # The folded order would be 4 bytes a character more; the index is saved
  # with its own order, and a restored one folds again.
  expect_lt(file.size(used) - file.size(plain), 2 * nchar(text))
  restored <- readRDS(used)
  expect_identical(restored$order, index$order)
  expect_identical(locate_patterns(restored, "aBc", ignore_case = TRUE),
                   locate_patterns(index, "aBc", ignore_case = TRUE))
  expect_identical(locate_patterns(restored, "aBc"), locate_patterns(index, "aBc"))

  for (value in list(NA, "yes", c(TRUE, TRUE), 1, NULL, logical())) {
    for (f in list(count_occurrences, locate_patterns)) {
      expect_error(f(index, "a", ignore_case = value), "^`ignore_case` must be TRUE or FALSE$",
                   info = deparse(value))
    }
  }
  # Text the engine refuses is refused as without ignore_case.
  bad <- "a\xff"
  refusal <- function(...) tryCatch(count_occurrences(index, bad, ...), error = conditionMessage)
  expect_match(refusal(ignore_case = TRUE), "not valid UTF-8")
  expect_identical(refusal(ignore_case = TRUE), refusal())
  broken <- readRDS(plain)
  broken$order <- rev(broken$order)
  expect_error(count_occurrences(broken, "a", ignore_case = TRUE), "does not match its strings")
  # Should folding ever change a string's length, the look-up stops rather
  # than give places that are off.
  ns <- asNamespace("Zazirezo")
  fold <- get("fold_case", ns)
  unlockBinding("fold_case", ns)
  assign("fold_case", function(x) sub("\u00df", "ss", x), ns)
  on.exit({ assign("fold_case", fold, ns); lockBinding("fold_case", ns) }, add = TRUE)
  expect_error(count_occurrences(c("abc", "Stra\u00dfe"), "a", ignore_case = TRUE),
               "cannot fold string 2")
  expect_error(count_occurrences("abc", c("a", "\u00df"), ignore_case = TRUE),
               "cannot fold pattern 2")
})
