# Substrings found in at least k of the strings, against a brute force.

# Distinct longest substrings (in characters) found in at least k strings.
brute_shared <- function(x, k) {
  x <- x[nzchar(x)]
  subs <- character()
  owner <- integer()
  for (i in seq_along(x)) {
    n <- nchar(x[i])
    starts <- rep(seq_len(n), times = n:1)
    stops <- unlist(lapply(seq_len(n), function(a) a:n))
    s <- unique(substring(x[i], starts, stops))
    subs <- c(subs, s)
    owner <- c(owner, rep(i, length(s)))
  }
  holders <- table(subs)
  found <- names(holders)[holders >= k]
  if (length(found) == 0L) return(character())
  sort(found[nchar(found) == max(nchar(found))])
}

# The substrings of exactly `len` characters found in at least k strings,
# from every window of every string.
shared_of_length <- function(x, k, len) {
  keys <- character()
  owner <- integer()
  for (i in seq_along(x)) {
    n <- nchar(x[i])
    if (n < len) next
    s <- unique(substring(x[i], 1:(n - len + 1L), len:n))
    keys <- c(keys, s)
    owner <- c(owner, rep(i, length(s)))
  }
  holders <- table(keys)
  sort(names(holders)[holders >= k])
}

random_texts <- function(count, longest, alphabet) {
  vapply(seq_len(count), function(i) {
    paste(sample(alphabet, sample.int(longest, 1), replace = TRUE), collapse = "")
  }, "")
}

test_that("answers for every k match the brute force on random sets", {
  set.seed(314)
  for (round in 1:60) {
    count <- if (round <= 40) sample(1:6, 1) else sample(c(33, 120, 300), 1)
    x <- random_texts(count, if (count > 30) 6L else 9L,
                      list(c("a", "b"), c("a", "b", "c"), letters[1:5])[[1L + round %% 3L]])
    tree <- suffix_tree(x)
    ks <- unique(c(1L, sample.int(count, min(count, 4L)), count))
    for (k in ks) {
      info <- sprintf("round %d, k = %d of %d", round, k, count)
      expect_identical(sort(unique(longest_common_substrings(tree, min_strings = k))),
                       brute_shared(x, k), info = info)
    }
  }
})

test_that("all strings as k gives the common search, bounds included", {
  set.seed(2718)
  for (round in 1:60) {
    x <- random_texts(sample(1:40, 1), 8L, c("a", "b", "c"))
    tree <- suffix_tree(x)
    min_length <- sample(0:3, 1)
    max_length <- sample(c(1:4, Inf), 1)
    expect_identical(
      longest_common_substrings(tree, min_length, max_length, min_strings = length(tree)),
      longest_common_substrings(tree, min_length, max_length),
      info = paste(x, collapse = "|"))
  }
})

test_that("two hundred documents of real text match a window count", {
  austen <- readLines(system.file("extdata", "emma.txt", package = "Zazirezo"))
  words <- unlist(strsplit(paste(austen, collapse = " "), "\\s+"))
  words <- words[nzchar(words)]
  # 200 documents of about 12 words each from the opening of Emma.
  groups <- cut(seq_along(words), 200, labels = FALSE)
  docs <- vapply(split(words, groups), paste, "", collapse = " ")
  tree <- suffix_tree(docs)
  for (k in c(2L, 5L, 20L, 100L)) {
    got <- sort(unique(longest_common_substrings(tree, min_strings = k)))
    len <- nchar(got[[1L]])
    expect_true(all(nchar(got) == len))
    expect_identical(got, shared_of_length(docs, k, len), info = paste("k =", k))
    expect_identical(shared_of_length(docs, k, len + 1L), character(), info = paste("k =", k))
  }
})

test_that("min_strings is checked against the number of strings", {
  tree <- suffix_tree(c("ab", "bc", "cd"))
  for (bad in list(0, -1, 1.5, NA, "2", c(1, 2), Inf)) {
    expect_error(longest_common_substrings(tree, min_strings = bad),
                 "`min_strings` must be a whole number of at least 1", fixed = TRUE)
  }
  expect_error(longest_common_substrings(tree, min_strings = 4),
               "`min_strings` must be at most the number of strings (3)", fixed = TRUE)
  expect_identical(sort(longest_common_substrings(tree, min_strings = 2)), c("b", "c"))
  expect_identical(longest_common_substrings(tree, min_strings = 1, min_length = 3), character())
})
