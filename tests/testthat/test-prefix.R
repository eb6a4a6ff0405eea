# Longest common prefix of byte strings.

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
    expect_identical(common_prefix_length(enc2utf8(case$x)), case$n)
  }
})

test_that("a count of 0 or 1 reads nothing beyond the first string", {
  expect_identical(raw_prefix(character()), 0L)
  expect_identical(raw_prefix(c("abc", "xyz"), count = 1L), 3L)
  expect_identical(raw_prefix(c("abc", "xyz"), count = 0L), 0L)
  expect_identical(common_prefix_length(character()), 0L)
})

test_that("common_prefix_length() accepts only character vectors without NA", {
  message <- "`x` must be a character vector without NA"
  for (x in list(NA_character_, c("a", NA), 1:2, NULL, list("a", "b"))) {
    expect_error(common_prefix_length(x), message, fixed = TRUE)
  }
})
