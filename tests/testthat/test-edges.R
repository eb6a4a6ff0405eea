# The edges between R and the engine: both strands, string sets and indexes
# as either side of a match, the cost of an answer counted before it is
# made, elements named by their place in `x`, no strings at all, and the
# smallest memory limits.

with_options <- function(opts, code) {
  old <- options(opts)
  on.exit(options(old))
  code
}

test_that("both strands complement DNA and RNA by their letters, and refuse anything else", {
  rna <- matching_passages("gguaa", "uuacc", min_length = 2, both_strands = TRUE)
  minus <- rna[rna$strand == "-", ]
  expect_identical(c(minus$query_start, minus$reference_start, minus$length), c(1L, 1L, 5L))
  not_letter <- "which is not a DNA or RNA letter"
  expect_error(matching_passages("hello world", "ACGTTGCA", 5, both_strands = TRUE),
               "\"e\" (element 1, position 2)", fixed = TRUE)
  expect_error(matching_passages("ACGT", "dlrow olleh", 2, both_strands = TRUE), not_letter)
  expect_error(matching_passages(list(c("a", "b")), list("a"), 1, both_strands = TRUE,
                                 unit = "token"), "not tokens")
  skip_if_not_installed("Biostrings")
  # An RNA set is RNA by its class, U or not.
  got <- matching_passages(Biostrings::RNAStringSet("AAAAC"), Biostrings::RNAStringSet("GUUUU"),
                           min_length = 5, both_strands = TRUE)
  expect_identical(got$strand, "-")
  expect_error(matching_passages(Biostrings::AAStringSet("MKVLA"), Biostrings::AAStringSet("MKV"),
                                 2, both_strands = TRUE), "\"E\"|\"L\"|\"V\"|\"M\"|\"K\"")
})

test_that("both strands take every form of the query, and count their rows together", {
  q <- "AACCGGTTA"
  r <- "CCGGTTAAC"
  want <- matching_passages(q, r, min_length = 5, both_strands = TRUE)
  expect_identical(nrow(want), 2L)
  for (form in list(string_set(q), suffix_array(q), data.frame(text = q))) {
    expect_identical(unclass(matching_passages(form, r, min_length = 5, both_strands = TRUE)),
                     unclass(want), info = class(form)[[1L]])
  }
  with_options(list(zazirezo.max_rows = 1), {
    expect_error(matching_passages("c", "gc", min_length = 1, both_strands = TRUE),
                 "would have 2 rows", fixed = TRUE)
  })
})

test_that("a string set or an index is a reference like any text", {
  want <- matching_passages("abab", c("abab", "x"), 2)
  expect_identical(nrow(want), 3L)
  for (ref in list(string_set(c("abab", "x")), suffix_array(string_set(c("abab", "x"))),
                   suffix_array(c("abab", "x")))) {
    expect_identical(unclass(matching_passages("abab", ref, 2)), unclass(want))
  }
  # A set's empty strings keep their place.
  got <- matching_passages("abab", string_set(c("", "x", "abab")), 2)
  expect_identical(unique(got$reference_string), 3L)
})

test_that("what an answer costs is counted before it is made, and the error names the fix", {
  cases <- list(
    list(call = quote(repeated_passages(strrep("a", 2000), 1)),
         opts = list(zazirezo.max_memory = 1e6), error = "passages' answer would need"),
    list(call = quote(repeated_passages(strrep("a", 2000), 1, locate = TRUE)),
         opts = list(zazirezo.max_rows = 1e4), error = "a larger `min_length` gives fewer"),
    list(call = quote(matching_passages(strrep("a", 300), strrep("ab", 300), 1)),
         opts = list(zazirezo.max_rows = 1e12, zazirezo.max_memory = 1e6),
         error = "matches would need"),
    list(call = quote(shared_coverage(as.character(1:2000), 10)),
         opts = list(zazirezo.max_memory = 1e6), error = "coverage matrix would need"),
    list(call = quote(longest_repeated_substrings(strrep("a", 3000), max_length = 1000,
                                                  locate = TRUE)),
         opts = list(zazirezo.max_rows = 100), error = "The located answers would have"),
    list(call = quote(locate_patterns(suffix_array(strrep("a", 500)), "a")),
         opts = list(zazirezo.max_rows = 10), error = "fewer or longer patterns")
  )
  for (case in cases) {
    with_options(case$opts, {
      expect_error(eval(case$call), case$error, fixed = TRUE, info = deparse(case$call))
    })
  }
  # The same calls within the limits answer.
  expect_identical(nrow(repeated_passages(strrep("a", 200), 1)), 199L)
})

test_that("a grouped call names an element by its place in `x`", {
  expect_error(repeated_passages(c(letters[1:6], NA), by = c(1, 1, 1, 2, 2, 2, 2),
                                 min_length = 1), "element 7 is NA", fixed = TRUE)
  bad <- c(letters[1:5], "a\xff")
  Encoding(bad) <- "UTF-8"
  expect_error(longest_common_substrings(string_set(c("", "ab", "a\xff"), unit = "byte"),
                                         unit = "byte"), NA)
  expect_error(longest_repeated_substrings(bad), "element 6", fixed = TRUE)
})

test_that("no strings give no answer, alone or as one group of several", {
  none <- character()
  expect_identical(nrow(repeated_passages(none, 1)), 0L)
  expect_identical(nrow(shared_passages(none, 1)), 0L)
  expect_identical(nrow(matching_passages(none, "abc", 1)), 0L)
  expect_identical(nrow(matching_passages("abc", none, 1)), 0L)
  expect_identical(dim(shared_coverage(none, 1)), c(0L, 0L))
  expect_identical(longest_common_substrings(none), character())
  got <- repeated_passages(as_groups(list(none, "abab")), 1)
  expect_identical(unique(got$group), 2L)
  expect_identical(got$passage, "ab")
})

test_that("the smallest memory limits refuse only what they must", {
  with_options(list(zazirezo.max_memory = 2e4), {
    expect_identical(nrow(repeated_passages("aaaaaa", 1)), 5L)
    expect_identical(longest_common_substrings(c("xabc", "yabd")), "ab")
  })
  with_options(list(zazirezo.max_memory = 100), {
    expect_error(repeated_passages("aaaaaa", 1), "more than the limit of 100 bytes",
                 fixed = TRUE)
  })
})

test_that("every search leaves R's protection stack as it found it", {
  # R checks the stack after each builtin call it evaluates and writes a
  # warning when a routine left a PROTECT behind.
  index <- suffix_array(c("banana", "bandana"))
  calls <- alist(
    longest_common_substrings(index, locate = TRUE), longest_repeated_substrings("abcab"),
    repeated_passages(index, 2, locate = TRUE), shared_passages(c("abab", "ab"), 1),
    matching_passages(index, "ban", 2), matching_passages("ACGT", "ACGT", 2, both_strands = TRUE),
    shared_coverage(index, 2), count_occurrences(index, "ana"), locate_patterns(index, "ana"),
    suffix_array(c("caf\u00e9", "abc")), longest_common_substrings(suffix_tree(c("ab", "b"))),
    try(repeated_passages("a\xff", 1), silent = TRUE))
  for (call in calls) {
    said <- capture.output(eval(bquote(invisible(list(.(call))))), type = "message")
    expect_false(any(grepl("imbalance", said)), info = deparse(call))
  }
})
