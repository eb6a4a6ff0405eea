# Trees and string sets live in native memory, which saveRDS() does not
# keep: read back, they must refuse to work rather than answer as if empty.

test_that("a tree or a set read back from a file stops with an error", {
  round_trip <- function(x) unserialize(serialize(x, NULL))
  tree <- round_trip(suffix_tree(c("abcab", "xab")))
  set <- round_trip(string_set(c("ab", "cd")))
  tree_gone <- "this suffix tree was read back from a file or an earlier session"
  set_gone <- "this string set was read back from a file or an earlier session"
  cases <- list(
    list(function() longest_repeated_substrings(tree), tree_gone),
    list(function() longest_common_substrings(tree, locate = TRUE), tree_gone),
    list(function() length(tree), tree_gone),
    list(function() as.data.frame(tree), tree_gone),
    list(function() add_strings(set, "x"), set_gone),
    list(function() as.character(set), set_gone),
    list(function() length(set), set_gone),
    list(function() string_set_apply(set, nchar), set_gone),
    list(function() suffix_tree(set), set_gone),
    list(function() longest_repeated_substrings(set), set_gone),
    list(function() suffix_array(set), set_gone)
  )
  for (case in cases) expect_error(case[[1]](), case[[2]], fixed = TRUE)
  expect_error(plot(tree), tree_gone, fixed = TRUE)
  expect_match(format(tree), "read back from a file: build it again", fixed = TRUE)
  expect_match(format(set), "read back from a file: build it again", fixed = TRUE)
  expect_error(longest_repeated_substrings(tree), "suffix_array()", fixed = TRUE)

  # A live tree and set still work after their copies were restored.
  live <- suffix_tree(c("abcab", "xab"))
  expect_identical(longest_repeated_substrings(live), "ab")
  expect_identical(length(live), 2L)
})
