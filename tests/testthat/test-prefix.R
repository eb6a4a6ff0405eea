# Longest common prefixes: the raw .C entry point over bytes, and
# common_prefix_length() in characters, bytes or tokens.

test_that("the prefix is the number of leading bytes all strings share", {
  cases <- list(
    list(x = "hello", n = 5L),
    list(x = c("same", "same", "same"), n = 4L),
    list(x = c("ab", "abcd", "abxy"), n = 2L),
    list(x = c("abcd", "ab", "abxy"), n = 2L),
    list(x = c("abcd", "abxy", "ab"), n = 2L),
    list(x = c("", "abc"), n = 0L),
    list(x = c("abc", ""), n = 0L),
    list(x = c("xbc", "abc"), n = 0L),
    list(x = c("abcdef", "abcdxy", "abzz"), n = 2L),
    list(x = c("abcdef", "abcdef", "abcdef", "abcxef"), n = 3L),
    list(x = c("\u00e9a", "\u00e8a"), n = 1L)
  )
  for (case in cases) {
    expect_identical(raw_prefix(enc2utf8(case$x)), case$n, info = paste(case$x, collapse = "|"))
    expect_identical(common_prefix_length(enc2utf8(case$x), unit = "byte"), case$n)
  }
})

test_that("a count of 0 or 1 reads nothing beyond the first string", {
  expect_identical(raw_prefix(character()), 0L)
  expect_identical(raw_prefix(c("abc", "xyz"), count = 1L), 3L)
  expect_identical(raw_prefix(c("abc", "xyz"), count = 0L), 0L)
  expect_identical(common_prefix_length(character()), 0L)
})

# Brute force: the common prefix of a list of item vectors.
brute_prefix <- function(items) {
  if (length(items) == 0L) return(0L)
  n <- min(lengths(items))
  for (i in seq_len(n)) {
    if (length(unique(lapply(items, `[[`, i))) > 1L) return(i - 1L)
  }
  as.integer(n)
}

items_of <- function(x, unit) {
  switch(unit,
    char = lapply(x, function(s) strsplit(enc2utf8(s), "")[[1L]]),
    byte = lapply(x, function(s) as.integer(charToRaw(s))),
    token = x)
}

test_that("prefixes of all elements and of pairs agree with a brute force in every unit", {
  set.seed(20)
  # Letters that share their first bytes (e-acute and e-grave; the euro and
  # subscript two share two), so that byte and character answers part ways;
  # tokens that are prefixes of one another, which must not match.
  letters_of <- list(ascii = c("a", "b"),
                     multi = c("a", "\u00e9", "\u00e8", "\u20ac", "\u2082", "\U0001f600"))
  tokens <- c("a", "ab", "b", "\u00e9t\u00e9")
  random_text <- function(alphabet) {
    paste(sample(alphabet, sample(0:6, 1), replace = TRUE), collapse = "")
  }
  # Strings that often share a long start: a common stem, cut, and a random
  # tail.
  random_strings <- function(n, unit, alphabet) {
    if (unit == "token") {
      stem <- sample(tokens, sample(0:3, 1), replace = TRUE)
      return(lapply(seq_len(n), function(i) {
        c(utils::head(stem, sample(0:length(stem), 1)), sample(tokens, sample(0:3, 1), TRUE))
      }))
    }
    stem <- random_text(alphabet)
    vapply(seq_len(n), function(i) {
      paste0(substr(stem, 1, sample(0:nchar(stem), 1)), random_text(alphabet))
    }, "")
  }
  for (round in 1:150) {
    unit <- c("char", "byte", "token")[[round %% 3L + 1L]]
    alphabet <- letters_of[[round %% 2L + 1L]]
    xs <- random_strings(sample(0:5, 1), unit, alphabet)
    # Pairwise lengths that recycle: equal, one of them 1, or multiples.
    ny <- if (length(xs) == 0L) sample(0:2, 1) else
      sample(unique(c(1L, length(xs), 2L * length(xs))), 1)
    ys <- random_strings(ny, unit, alphabet)
    info <- paste(unit, paste(vapply(xs, paste, "", collapse = " "), collapse = "|"), "/",
                  paste(vapply(ys, paste, "", collapse = " "), collapse = "|"))
    expect_identical(common_prefix_length(xs, unit = unit), brute_prefix(items_of(xs, unit)),
                     info = info)
    n <- if (length(xs) == 0L || length(ys) == 0L) 0L else max(length(xs), length(ys))
    want <- vapply(seq_len(n), function(i) {
      brute_prefix(items_of(list(rep_len(xs, n)[[i]], rep_len(ys, n)[[i]]), unit))
    }, integer(1))
    expect_identical(common_prefix_length(xs, ys, unit = unit), want, info = info)
  }
})

test_that("whole characters are the default, and no answer ends inside one", {
  cases <- list(
    list(x = c("\u00e9", "\u00e8"), char = 0L, byte = 1L),
    list(x = c("caf\u00e9", "caf\u00e9s"), char = 4L, byte = 5L),
    list(x = c("\u20ac1", "\u20823"), char = 0L, byte = 2L),
    list(x = c("\U0001f600a", "\U0001f600b"), char = 1L, byte = 4L),
    list(x = "\u00e9t\u00e9", char = 3L, byte = 5L)
  )
  for (case in cases) {
    info <- paste(case$x, collapse = "|")
    expect_identical(common_prefix_length(case$x), case$char, info = info)
    expect_identical(common_prefix_length(case$x, unit = "byte"), case$byte, info = info)
  }
  # Latin-1 text is converted, not compared by its own bytes.
  latin1 <- iconv("caf\u00e9", "UTF-8", "latin1")
  expect_identical(common_prefix_length(c(latin1, "caf\u00e9")), 4L)
  expect_identical(common_prefix_length(c(latin1, "caf\u00e9"), unit = "byte"), 3L)
})

test_that("the answer does not depend on the locale", {
  # In the C locale, translating these letters for .C gave "<U+00E9>" and
  # "<U+00E8>", six bytes alike.
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
               "suppressPackageStartupMessages(library(Zazirezo))",
               'x <- c("\\u00e9", "\\u00e8")',
               'cat(common_prefix_length(x), common_prefix_length(x, unit = "byte"),',
               '    common_prefix_length(x, c("\\u00e9t\\u00e9", "\\u00e8")), "\\n")'),
             script)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                 stdout = TRUE, stderr = TRUE, env = "LC_ALL=C")
  expect_identical(trimws(out), "0 1 1 1")
})

test_that("strings marked as bytes are compared by their bytes", {
  x <- c("\u00e9a", "\u00e9b", "\u00e9")
  Encoding(x) <- "bytes"
  expect_identical(common_prefix_length(x, unit = "byte"), 2L)
  expect_identical(common_prefix_length(x, "\u00e9a", unit = "byte"), c(3L, 2L, 2L))
  bad <- rawToChar(as.raw(c(0x61, 0xff, 0x62)))
  expect_identical(common_prefix_length(c(bad, "a\xffc"), unit = "byte"), 2L)
  # Characters read bytes-marked text as the UTF-8 it holds; bytes that are
  # not UTF-8 are refused, with the fix.
  expect_identical(common_prefix_length(x), 1L)
  expect_identical(common_prefix_length(x, "\u00e9a"), c(2L, 1L, 1L))
  expect_error(common_prefix_length(bad), "not valid UTF-8.*unit = \"byte\"")
  expect_error(common_prefix_length("a", bad), "`y` holds text that is not valid UTF-8")
})

test_that("pairs recycle as R's arithmetic does and keep the names of x", {
  expect_identical(common_prefix_length(c(e = "Elizabeth", n = "Elinor", m = "Emma"), "Eliza"),
                   c(e = 5L, n = 3L, m = 1L))
  expect_identical(common_prefix_length("abc", c("abd", "a", "xbc", "")), c(2L, 1L, 0L, 0L))
  expect_identical(common_prefix_length(c(a = "ab"), c("ab", "a")), c(2L, 1L))
  for (empty in list(list(character(), "a"), list("a", character()),
                     list(character(), character()))) {
    expect_identical(common_prefix_length(empty[[1]], empty[[2]]), integer())
  }
  expect_identical(common_prefix_length(list(), list(c("a", "b")), unit = "token"), integer())
  expect_error(common_prefix_length(c("a", "b", "c"), c("a", "b")),
               "`x` has 3 elements and `y` 2: the longer length must be a multiple",
               fixed = TRUE)
})

test_that("tokens are compared whole, in one dictionary for x and y", {
  words <- strsplit(c("it is a truth", "it is a puzzle", "it isn't"), " ")
  expect_identical(common_prefix_length(words, unit = "token"), 1L)
  expect_identical(common_prefix_length(words[1:2], unit = "token"), 3L)
  expect_identical(common_prefix_length(words, list(c("it", "is")), unit = "token"),
                   c(2L, 2L, 1L))
  latin1 <- iconv("\u00e9t\u00e9", "UTF-8", "latin1")
  expect_identical(common_prefix_length(list(c(latin1, "a")), list(c("\u00e9t\u00e9", "b")),
                                        unit = "token"), 1L)
})

test_that("inputs of the wrong kind stop with an error naming the argument", {
  cases <- list(
    list(quote(common_prefix_length(NA_character_)), "`x` must be a character vector without NA"),
    list(quote(common_prefix_length(c("a", NA))), "element 2 is NA"),
    list(quote(common_prefix_length(1:2)), "`x` is of type integer"),
    list(quote(common_prefix_length(NULL)), "`x` must be a character vector without NA"),
    list(quote(common_prefix_length(factor("a"))), "`x` is a factor"),
    list(quote(common_prefix_length(list("a", "b"))), "give unit = \"token\""),
    list(quote(common_prefix_length("a", 1)), "`y` must be a character vector without NA"),
    list(quote(common_prefix_length("a", NA_character_)), "`y` must be a character vector"),
    list(quote(common_prefix_length("a", list("a"))), "`y` must be a character vector"),
    list(quote(common_prefix_length(c("a", "b"), unit = "token")),
         "`x` must be a list of character vectors of tokens"),
    list(quote(common_prefix_length(list("a", 1), unit = "token")),
         "`x` must be a list of character vectors of tokens"),
    list(quote(common_prefix_length(list("a"), "a", unit = "token")),
         "`y` must be a list of character vectors of tokens"),
    list(quote(common_prefix_length("a", unit = "word")), "`unit` must be one of"),
    list(quote(common_prefix_length("a", unit = c("char", "byte"))), "`unit` must be one of")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
})

test_that("the native entry point checks what it reads", {
  call_prefix <- function(x, y, unit) {
    .Call("R_commonPrefixLength", x, y, unit, PACKAGE = "Zazirezo")
  }
  cases <- list(
    list(1:3, NULL, "byte", "`x` must be a character vector"),
    list("a", 1:3, "char", "`y` must be a character vector"),
    list(c("a", NA), NULL, "byte", "element 2 of `x` is NA"),
    list(list("a"), NULL, "token", "element 1 of `x` is not an integer vector"),
    list(list(1L), list(1L, 2), "token", "element 2 of `y` is not an integer vector"),
    list("a", NULL, "bytes", "the unit must be"),
    list("a", NULL, NA_character_, "the unit must be"),
    list("a", NULL, 1L, "the unit must be")
  )
  for (case in cases) {
    expect_error(call_prefix(case[[1]], case[[2]], case[[3]]), case[[4]], fixed = TRUE,
                 info = case[[4]])
  }
  expect_identical(call_prefix(list(1:3, c(1L, 2L, 4L)), NULL, "token"), 2L)
})

test_that("the prefix entry point keeps its objects protected", {
  x <- c("caf\u00e9", "caf\u00e8", "ca")
  words <- list(c("a", "b"), c("a", "c"))
  gctorture(TRUE)
  on.exit(gctorture(FALSE))
  all_chars <- common_prefix_length(x)
  pairs <- common_prefix_length(x, c("caf\u00e9", "c", "cab"))
  tokens <- common_prefix_length(words, words[1], unit = "token")
  gctorture(FALSE)
  expect_identical(all_chars, 2L)
  expect_identical(pairs, c(4L, 1L, 2L))
  expect_identical(tokens, c(2L, 1L))
})
