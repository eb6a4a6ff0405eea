# Every entry point under gctorture: a collection at every allocation finds
# any R object left unprotected while something else allocates.

test_that("every entry point keeps its objects protected", {
  routine <- element_routine()
  gctorture(TRUE)
  on.exit(gctorture(FALSE))

  ref <- raw_new_set(c("xabc", "yabd"))
  count <- raw_add(ref, c("", "q"))
  length_now <- raw_length(ref)
  texts <- raw_apply(ref, routine, list("data"))
  closure_out <- raw_apply(ref, function(el, suffix) paste0(el, suffix), list("!"))
  tree <- raw_new_tree(ref)
  found <- raw_search(tree, c(0L, 0L), TRUE)
  found_texts <- raw_apply(found, routine)
  prefix <- raw_prefix(c("abcd", "abxy"))
  wrapped <- longest_repeated_substrings(c("abcab", "ab"))
  rm(ref, tree, found)
  gc()

  gctorture(FALSE)
  expect_identical(count, 3L)
  expect_identical(length_now, 3L)
  expect_identical(texts, list("q", "yabd", "xabc"))
  expect_identical(closure_out, list("q!", "yabd!", "xabc!"))
  expect_identical(found_texts, list("ab"))
  expect_identical(prefix, 2L)
  expect_identical(wrapped, "ab")
})

test_that("tree builds with the progress hook and the memory estimate keep their objects", {
  long <- strrep("abcab", 8000)  # more items than the hook polls after
  old <- options(zazirezo.progress = TRUE)
  on.exit(options(old))
  gctorture(TRUE)
  on.exit(gctorture(FALSE), add = TRUE)
  estimate <- .Call("R_streeMemoryEstimate", raw_new_set(long), PACKAGE = "Zazirezo")
  shown <- .Call("R_setBuildProgress", TRUE, PACKAGE = "Zazirezo")
  hidden <- .Call("R_setBuildProgress", FALSE, PACKAGE = "Zazirezo")
  tree <- suffix_tree(c(long, "xabcaby"), unit = "byte")
  found <- longest_common_substrings(tree, unit = "byte")
  gctorture(FALSE)
  expect_true(is.numeric(estimate) && all(estimate > 0))
  expect_identical(c(shown, hidden), c(FALSE, TRUE))
  expect_identical(found, "abcab")
})
