# Whole characters against bytes: what an item is, and what a set and a
# tree remember.

# Distinct longest substrings (in characters) common to all strings.
brute_common_chars <- function(x) {
  x <- x[nzchar(x)]
  if (length(x) == 0L) return(character())
  all_subs <- lapply(x, function(s) {
    n <- nchar(s)
    unique(substring(s, rep(seq_len(n), times = n:1), unlist(lapply(seq_len(n), function(a) a:n))))
  })
  common <- Reduce(intersect, all_subs)
  if (length(common) == 0L) return(character())
  sort(common[nchar(common) == max(nchar(common))])
}

test_that("answers in characters match the brute force on accented text", {
  set.seed(5)
  alphabet <- c("a", "\u00e9", "\u00e8", "\u20ac", "\U0001F600")
  for (round in 1:80) {
    x <- vapply(seq_len(sample(1:4, 1)), function(i) {
      paste(sample(alphabet, sample.int(7, 1), replace = TRUE), collapse = "")
    }, "")
    got <- longest_common_substrings(x)
    expect_true(all(validUTF8(got)))
    expect_identical(sort(got), brute_common_chars(x), info = paste(x, collapse = "|"))
  }
})

test_that("bytes may split a character where whole characters do not", {
  x <- c("x\u00e9", "y\u00e8")  # C3 A9 and C3 A8 share their first byte
  expect_identical(longest_common_substrings(x), character())
  got <- longest_common_substrings(x, unit = "byte")
  expect_identical(charToRaw(got), as.raw(0xC3))
  expect_false(validUTF8(got))
})

test_that("ASCII text gives the same answers in both units", {
  set.seed(11)
  for (round in 1:40) {
    x <- vapply(seq_len(sample(1:5, 1)), function(i) {
      paste(sample(c("a", "b", "c", " "), sample.int(9, 1), replace = TRUE), collapse = "")
    }, "")
    for (search in list(longest_repeated_substrings, longest_common_substrings)) {
      expect_identical(search(x), search(x, unit = "byte"))
      expect_identical(search(x, locate = TRUE), search(x, unit = "byte", locate = TRUE))
    }
  }
})

test_that("lengths and bounds count characters", {
  x <- c("\u00e9t\u00e9 \u00e0 Paris", "un \u00e9t\u00e9 froid")
  expect_identical(longest_common_substrings(x), "\u00e9t\u00e9 ")
  expect_identical(longest_common_substrings(x, min_length = 5), character())
  expect_identical(longest_common_substrings(x, min_length = 4), "\u00e9t\u00e9 ")
  cut <- longest_common_substrings(x, max_length = 2)
  expect_true(length(cut) > 0L && all(nchar(cut) == 2L) && all(validUTF8(cut)))
  expect_identical(Encoding(longest_common_substrings(x)), "UTF-8")
  expect_identical(longest_repeated_substrings("\u00e9\u00e9\u00e9"), "\u00e9\u00e9")
})

test_that("text in another encoding is converted, invalid UTF-8 refused", {
  latin <- "\xe9t\xe9"
  Encoding(latin) <- "latin1"
  set <- string_set(c(latin, "\u00e9t\u00e9s"))
  expect_identical(longest_common_substrings(set), "\u00e9t\u00e9")
  expect_identical(as.character(set), c("\u00e9t\u00e9", "\u00e9t\u00e9s"))

  bad <- "a\xff"
  Encoding(bad) <- "UTF-8"
  marked_bytes <- "a\xff"
  Encoding(marked_bytes) <- "bytes"
  for (x in list(c("ok", bad), marked_bytes)) {
    expect_error(string_set(x), "is not valid UTF-8 (element", fixed = TRUE)
    expect_error(longest_common_substrings(x), "is not valid UTF-8", fixed = TRUE)
  }
  # Refused text leaves the set as it was; bytes take anything.
  expect_error(add_strings(set, c("fine", bad)), "element 2", fixed = TRUE)
  expect_identical(length(set), 2L)
  expect_identical(length(string_set(bad, unit = "byte")), 1L)
})

test_that("a set remembers its unit and a tree its set's", {
  bytes <- string_set(c("\u00e9a", "\u00e8a"), unit = "byte")
  add_strings(bytes, "\u00e9b")
  expect_identical(charToRaw(longest_common_substrings(bytes, unit = "byte")), as.raw(0xC3))
  tree <- suffix_tree(bytes)
  expect_identical(longest_common_substrings(tree), longest_common_substrings(bytes))
  expect_identical(charToRaw(longest_repeated_substrings(tree)), charToRaw("\u00e9"))
  expect_error(longest_common_substrings(tree, unit = "char"),
               "`unit` is \"char\" but `x` holds \"byte\" items", fixed = TRUE)
  expect_error(suffix_tree(bytes, unit = "token"), "holds \"byte\" items", fixed = TRUE)
  expect_error(string_set("a", unit = "word"), "`unit` must be one of", fixed = TRUE)
  chars <- string_set(c("\u00e9a", "\u00e8a"))
  expect_identical(longest_common_substrings(suffix_tree(chars)), "a")
  expect_identical(string_set_apply(chars, Encoding), list("UTF-8", "UTF-8"))
  expect_identical(string_set_apply(chars, nchar), list(2L, 2L))
})
