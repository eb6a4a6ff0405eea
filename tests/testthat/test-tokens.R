# Token sequences: each token one item, answers as token vectors.

# Distinct longest runs of tokens found in at least k of the sequences (k =
# all by default), or repeated (twice anywhere) with repeated = TRUE.
brute_tokens <- function(x, k = length(x), repeated = FALSE) {
  runs <- list()
  owner <- integer()
  for (i in seq_along(x)) {
    n <- length(x[[i]])
    for (a in seq_len(n)) for (b in a:n) {
      runs[[length(runs) + 1L]] <- x[[i]][a:b]
      owner <- c(owner, i)
    }
  }
  if (length(runs) == 0L) return(list())
  keys <- vapply(runs, paste, "", collapse = "\r")
  ok <- if (repeated) {
    keys %in% keys[duplicated(keys)]
  } else {
    holders <- tapply(owner, keys, function(o) length(unique(o)))
    keys %in% names(holders)[holders >= k]
  }
  if (!any(ok)) return(list())
  n <- lengths(runs)
  best <- ok & n == max(n[ok])
  unique(runs[best])[order(unique(keys[best]), method = "radix")]
}

sorted_runs <- function(runs) {
  runs <- unique(runs)
  runs[order(vapply(runs, paste, "", collapse = "\r"), method = "radix")]
}

test_that("token answers of every search match the brute force", {
  set.seed(77)
  vocabulary <- c("the", "cat", "sat", "on", "a", "mat", "\u00e9t\u00e9", "")
  for (round in 1:60) {
    x <- lapply(seq_len(sample(1:5, 1)), function(i) {
      sample(vocabulary[1:sample(3:8, 1)], sample(1:7, 1), replace = TRUE)
    })
    info <- paste(vapply(x, paste, "", collapse = "_"), collapse = " | ")
    tree <- suffix_tree(x, unit = "token")
    expect_identical(sorted_runs(longest_common_substrings(tree)), brute_tokens(x), info = info)
    expect_identical(sorted_runs(longest_repeated_substrings(tree)),
                     brute_tokens(x, repeated = TRUE), info = info)
    k <- sample.int(length(x), 1)
    expect_identical(sorted_runs(longest_common_substrings(tree, min_strings = k)),
                     brute_tokens(x, k), info = info)
  }
})

test_that("located tokens count positions in tokens", {
  x <- list(c("it", "is", "a", "truth"), c("a", "truth", "universally"), c("is", "a", "truth"))
  got <- longest_common_substrings(x, unit = "token", locate = TRUE)
  expect_identical(got, as_rows(data.frame(substring = "a truth", string = 1:3,
                                           start = c(3L, 1L, 2L), end = c(4L, 2L, 3L),
                                           stringsAsFactors = FALSE)))
  got <- longest_common_substrings(x, unit = "token", min_strings = 2, locate = TRUE)
  expect_identical(got$substring, c("is a truth", "is a truth"))
  expect_identical(got$string, c(1L, 3L))
})

test_that("tokens added later reuse the ids of known tokens", {
  set <- string_set(list(c("pride", "and", "prejudice")), unit = "token")
  add_strings(set, list(character(), c("sense", "and", "sensibility")))
  add_strings(set, list(c("and", "prejudice", "again")))
  expect_identical(length(set), 3L)
  expect_identical(as.list(set), list(c("pride", "and", "prejudice"),
                                      c("sense", "and", "sensibility"),
                                      c("and", "prejudice", "again")))
  expect_identical(as.character(set)[1], "pride and prejudice")
  expect_identical(longest_repeated_substrings(set), list(c("and", "prejudice")))
  located <- longest_repeated_substrings(set, locate = TRUE)
  # The empty token vector was the second element given.
  expect_identical(located$string, c(1L, 4L))
  expect_identical(string_set_apply(set, length), list(3L, 3L, 3L))
})

test_that("tokens may hold spaces or be empty strings", {
  x <- list(c("a b", "", "c"), c("x", "a b", ""), c("a b", ""))
  expect_identical(longest_common_substrings(x, unit = "token"), list(c("a b", "")))
})

test_that("token input is checked", {
  message <- "`x` must be a list of character vectors of tokens, without NA"
  for (bad in list(list("a", NA_character_), list(1:3), list(list("a")))) {
    expect_error(string_set(bad, unit = "token"), message, fixed = TRUE)
  }
  expect_error(string_set("a b", unit = "token"), message, fixed = TRUE)
  expect_error(suffix_tree("a b", unit = "token"), "a list of token vectors", fixed = TRUE)
  set <- string_set(list("a"), unit = "token")
  expect_error(add_strings(set, "b"), message, fixed = TRUE)
  expect_identical(length(set), 1L)
  expect_identical(longest_common_substrings(list(), unit = "token"), list())
})
