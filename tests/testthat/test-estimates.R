# The memory guard of the suffix-array searches counts, for each kind of
# search, what that search holds: a longest repeat of bytes holds neither
# decoded text nor the suffixes' left items, so a limit it fits in must not
# refuse it because matches of the same text would not fit.

# What the guard says a search on `x` would need, from its refusal under a
# limit of one byte, in bytes (the message rounds to a tenth of a unit).
need_of <- function(search) {
  old <- options(zazirezo.max_memory = 1)
  on.exit(options(old))
  message <- tryCatch({
    search()
    ""
  }, error = conditionMessage)
  got <- regmatches(message, regexec("would need up to ([0-9.]+) (bytes|KiB|MiB|GiB)", message))[[1]]
  if (length(got) == 0) stop("no estimate in: ", message)
  as.numeric(got[2]) * 1024^(match(got[3], c("bytes", "KiB", "MiB", "GiB")) - 1)
}

test_that("each search is guarded by what it holds, not by the largest search", {
  set.seed(26)
  dna <- paste(sample(c("a", "c", "g", "t"), 2e6, TRUE), collapse = "")
  greek <- paste(sample(c("\u03b1", "\u03b2", "\u03b3", "\u03b4"), 5e5, TRUE), collapse = "")
  needs <- function(x, unit) {
    c(index = need_of(function() suffix_array(x, unit = unit)),
      longest = need_of(function() longest_repeated_substrings(x, unit = unit)),
      passages = need_of(function() repeated_passages(x, 30, unit = unit)),
      matches = need_of(function() matching_passages(x, min_length = 30, unit = unit)))
  }
  bytes <- needs(dna, "byte")
  chars <- needs(greek, "char")
  items <- c(bytes = 2e6, chars = 5e5)
  # Matches gather a left item (4 bytes) per item beside the index; UTF-8
  # passages and matches decode the text (4 bytes an item) besides; an
  # index kept in R holds nothing beside the engine's (the order R shows
  # is the engine's own array), no more than the longest repeat.
  expect_gt(bytes[["matches"]] - bytes[["longest"]], 3 * items[["bytes"]])
  expect_lt(abs(bytes[["passages"]] - bytes[["longest"]]), items[["bytes"]])
  expect_lt(abs(bytes[["index"]] - bytes[["longest"]]), items[["bytes"]])
  expect_lt(abs(chars[["index"]] - chars[["longest"]]), items[["chars"]])
  expect_gt(chars[["passages"]] - chars[["longest"]], 3 * items[["chars"]])
  expect_gt(chars[["matches"]] - chars[["passages"]], 3 * items[["chars"]])

  # A limit between the two: the longest repeat runs, the matches are refused.
  limit <- (bytes[["longest"]] + bytes[["matches"]]) / 2
  old <- options(zazirezo.max_memory = limit)
  on.exit(options(old))
  expect_type(longest_repeated_substrings(dna, unit = "byte"), "character")
  expect_error(matching_passages(dna, min_length = 30, unit = "byte"),
               "would need up to .* more than the limit")
})

test_that("a look-up in characters counts the decoded text beside the index", {
  greek <- strrep("\u03b1\u03b2\u03b3", 1e5)
  index <- suffix_array(greek)
  bytes <- suffix_array(greek, unit = "byte")
  old <- options(zazirezo.max_memory = 1e6)
  on.exit(options(old))
  expect_error(count_occurrences(index, "\u03b1\u03b2"),
               "look-up, beside the index, would need up to 1.1 MiB")
  # Bytes are looked up in place.
  expect_equal(count_occurrences(bytes, "\u03b1\u03b2", unit = "byte"), 1e5)
})
