# Longest repeated and common substrings, against a brute force.

# Every substring of every string, with the number of strings holding it and
# the number of its occurrences (overlapping ones included).
substring_table <- function(x) {
  subs <- character()
  owner <- integer()
  for (k in seq_along(x)) {
    n <- nchar(x[k])
    if (n == 0L) next
    starts <- rep(seq_len(n), times = n:1)
    stops <- unlist(lapply(seq_len(n), function(i) i:n))
    subs <- c(subs, substring(x[k], starts, stops))
    owner <- c(owner, rep(k, length(starts)))
  }
  data.frame(
    text = unique(subs),
    occurrences = as.integer(table(subs)[unique(subs)]),
    holders = vapply(unique(subs), function(s) length(unique(owner[subs == s])), 1L),
    stringsAsFactors = FALSE
  )
}

brute_longest <- function(x, repeated) {
  tab <- substring_table(x[nzchar(x)])
  strings <- sum(nzchar(x))
  keep <- if (repeated) tab$occurrences >= 2L else tab$holders == strings
  found <- tab$text[keep]
  if (length(found) == 0L) return(character())
  longest <- max(nchar(found))
  sort(found[nchar(found) == longest])
}

test_that("answers match the brute force on small random inputs", {
  set.seed(20240611)
  alphabets <- list(c("a", "b"), c("a", "b", "c"), c("x", "y", "z", "w"))
  for (round in 1:150) {
    letters_used <- alphabets[[1L + round %% 3L]]
    x <- vapply(seq_len(sample(1:4, 1)), function(i) {
      paste(sample(letters_used, sample(1:9, 1), replace = TRUE), collapse = "")
    }, "")
    info <- paste(x, collapse = "|")
    tree <- suffix_tree(x)
    expect_identical(sort(longest_repeated_substrings(tree)), brute_longest(x, TRUE), info = info)
    expect_identical(sort(longest_common_substrings(tree)), brute_longest(x, FALSE), info = info)
  }
})

test_that("periodic and single-letter inputs match the brute force", {
  inputs <- list("aaaaaaaa", c("aaaa", "aa"), "abababab", c("abab", "baba"),
                 c("abcabc", "bcabca", "cabcab"), c("a", "a", "a"))
  for (x in inputs) {
    info <- paste(x, collapse = "|")
    expect_identical(sort(longest_repeated_substrings(x)), brute_longest(x, TRUE), info = info)
    expect_identical(sort(longest_common_substrings(x)), brute_longest(x, FALSE), info = info)
  }
})

test_that("the searches give the engine's answers in walk order", {
  cases <- list(
    list(x = c("xabc", "yabd"), repeated = FALSE, min = 0, max = Inf, out = "ab"),
    list(x = "abcab", repeated = TRUE, min = 0, max = Inf, out = "ab"),
    list(x = "abc", repeated = FALSE, min = 0, max = Inf, out = "abc"),
    list(x = "abc", repeated = TRUE, min = 0, max = Inf, out = character()),
    list(x = "abcab", repeated = TRUE, min = 0, max = 1, out = c("a", "b")),
    list(x = "abcab", repeated = TRUE, min = 0, max = 2, out = "ab"),
    list(x = "abcab", repeated = TRUE, min = 2, max = Inf, out = "ab"),
    list(x = "abcab", repeated = TRUE, min = 3, max = Inf, out = character()),
    list(x = "abc", repeated = FALSE, min = 3, max = Inf, out = "abc"),
    list(x = "abc", repeated = FALSE, min = 4, max = Inf, out = character()),
    list(x = c("xabc", "yabd"), repeated = FALSE, min = 0, max = 1, out = c("a", "b")),
    list(x = character(), repeated = FALSE, min = 0, max = Inf, out = character()),
    list(x = character(), repeated = TRUE, min = 0, max = Inf, out = character())
  )
  for (case in cases) {
    search <- if (case$repeated) longest_repeated_substrings else longest_common_substrings
    expect_identical(search(case$x, min_length = case$min, max_length = case$max), case$out,
                     info = paste(c(case$x, case$repeated, case$min, case$max), collapse = " "))
  }
})

test_that("the flag chooses the search: TRUE and NA repeated, FALSE common", {
  tree <- raw_new_tree(raw_new_set(c("abab", "xy")))
  expect_identical(raw_texts(raw_search(tree, c(0L, 0L), TRUE)), "ab")
  expect_identical(raw_texts(raw_search(tree, c(0L, 0L), NA)), "ab")
  expect_identical(raw_texts(raw_search(tree, c(0L, 0L), FALSE)), character())
  expect_identical(raw_texts(raw_search(tree, c(0L, 0L), c(FALSE, TRUE))), character())
})

test_that("a search that finds nothing gives a reference with a null address", {
  tree <- raw_new_tree(raw_new_set("abcab"))
  for (bounds in list(c(3L, 0L), c(-1L, 0L))) {
    found <- raw_search(tree, bounds, TRUE)
    expect_identical(typeof(found), "externalptr")
    expect_identical(raw_length(found), 0L)
    expect_identical(raw_apply(found, function(el) stop("never called")), list())
    expect_identical(raw_add(found, "ab"), 0L)
  }
  restored <- null_address_copy(tree)
  expect_identical(raw_length(raw_search(restored, c(0L, 0L), FALSE)), 0L)
})

test_that("each search makes a set of its own", {
  tree <- raw_new_tree(raw_new_set(c("xabc", "yabd")))
  first <- raw_search(tree, c(0L, 0L), FALSE)
  second <- raw_search(tree, c(0L, 0L), FALSE)
  raw_add(first, "more")
  expect_identical(raw_texts(first), c("more", "ab"))
  expect_identical(raw_texts(second), "ab")
})

test_that("the search refuses bounds or a flag it cannot read", {
  tree <- raw_new_tree(raw_new_set("abcab"))
  bounds_msg <- "the length bounds must hold two integers: the minimum and the maximum"
  expect_error(raw_search(tree, 1L, TRUE), bounds_msg, fixed = TRUE)
  expect_error(raw_search(tree, integer(), TRUE), bounds_msg, fixed = TRUE)
  expect_error(raw_search(tree, c(0L, 0L), logical()),
               "the search flag must hold one logical value", fixed = TRUE)
  # The flag is read before the reference is checked.
  expect_error(raw_search("not a tree", c(0L, 0L), logical()), "search flag", fixed = TRUE)
  expect_error(raw_search("not a tree", 1L, TRUE), "external pointer", fixed = TRUE)
})

test_that("search functions check their arguments before building", {
  min_msg <- "`min_length` must be a whole number of at least 0"
  max_msg <- "`max_length` must be a whole number of at least 1 or Inf"
  bad_min <- list(-1, 1.5, NA, NA_integer_, "1", c(1, 2), Inf, numeric(), 2^31)
  bad_max <- list(0, -1, 2.5, NA, "3", c(2, 3), -Inf, NaN, 2^31)
  for (search in list(longest_repeated_substrings, longest_common_substrings)) {
    for (m in bad_min) expect_error(search("abcab", min_length = m), min_msg, fixed = TRUE)
    for (m in bad_max) expect_error(search("abcab", max_length = m), max_msg, fixed = TRUE)
    expect_error(search(c("a", NA)), "`x` must be a suffix tree, a string set or a character",
                 fixed = TRUE)
    expect_error(search(42), "`x` must be a suffix tree", fixed = TRUE)
  }
  expect_identical(longest_repeated_substrings("abcab", min_length = 2L, max_length = 5L), "ab")
})

test_that("common substrings stay exact beyond 32 strings", {
  # The last element is inserted first and shares its membership bit with the
  # element 32 places later; only an exact count notices that it lacks "common".
  many <- c(rep("xcommony", 39), "zcommz")
  expect_identical(longest_common_substrings(many), "comm")
  expect_identical(longest_common_substrings(many[1:39]), "xcommony")
  expect_identical(longest_repeated_substrings(many), "xcommony")
})
