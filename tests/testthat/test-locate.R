# Where answers occur: locate = TRUE against a brute force.

# Every occurrence of each text in x (overlapping ones too), positions in
# characters (or bytes with type = "bytes"), string = index in x, ordered
# as the searches order them.
brute_locate <- function(x, texts, type = "chars") {
  texts <- unique(texts[nchar(texts, type) > 0L])
  piece <- if (type == "bytes") {
    function(s, a, n) rawToChar(charToRaw(s)[a:(a + n - 1L)])
  } else {
    function(s, a, n) substr(s, a, a + n - 1L)
  }
  rows <- list()
  for (t in texts) {
    n <- nchar(t, type)
    for (i in seq_along(x)) {
      len <- nchar(x[i], type)
      if (len < n) next
      for (a in seq_len(len - n + 1L)) {
        if (identical(piece(x[i], a, n), enc2native(t)) || identical(piece(x[i], a, n), t)) {
          rows[[length(rows) + 1L]] <- data.frame(substring = t, string = i, start = a,
                                                  end = a + n - 1L, stringsAsFactors = FALSE)
        }
      }
    }
  }
  out <- if (length(rows)) do.call(rbind, rows) else
    data.frame(substring = character(), string = integer(), start = integer(), end = integer(),
               stringsAsFactors = FALSE)
  out$string <- as.integer(out$string)
  out$start <- as.integer(out$start)
  out$end <- as.integer(out$end)
  # Answers in the order of their first occurrence, then string and start.
  in_text_order <- order(out$string, out$start)
  answer_rank <- match(out$substring, unique(out$substring[in_text_order]))
  out <- out[order(answer_rank, out$string, out$start, method = "radix"), , drop = FALSE]
  as_rows(out)
}

test_that("located answers of both searches match the brute force", {
  set.seed(99)
  for (round in 1:80) {
    x <- vapply(seq_len(sample(1:5, 1)), function(i) {
      paste(sample(c("a", "b", "c"), sample(0:8, 1), replace = TRUE), collapse = "")
    }, "")
    info <- paste(x, collapse = "|")
    tree <- suffix_tree(x)
    bounds <- list(list(0, Inf), list(sample(0:3, 1), sample(c(1:3, Inf), 1)))
    for (b in bounds) {
      for (search in list(
        function(...) longest_repeated_substrings(tree, b[[1]], b[[2]], ...),
        function(...) longest_common_substrings(tree, b[[1]], b[[2]], ...),
        function(...) longest_common_substrings(tree, b[[1]], b[[2]],
                                                min_strings = max(1L, length(tree) - 1L), ...)
      )) {
        if (length(tree) == 0L) next
        answers <- search()
        got <- search(locate = TRUE)
        expect_identical(got, brute_locate(x, answers), info = info)
        expect_setequal(unique(got$substring), unique(answers[nzchar(answers)]))
      }
    }
  }
})

test_that("string indexes follow the order given, over every call, empty strings counted", {
  set <- string_set(c("zzabq", "", "abyy"))
  add_strings(set, c("", "cab"))
  add_strings(set, "xxab")
  # The two empty strings count: nothing is common to all six.
  expect_identical(nrow(longest_common_substrings(set, locate = TRUE)), 0L)
  got <- longest_common_substrings(set, min_strings = 4, locate = TRUE)
  expect_identical(got, as_rows(data.frame(substring = "ab", string = c(1L, 3L, 5L, 6L),
                                           start = c(3L, 1L, 2L, 3L), end = c(4L, 2L, 3L, 4L),
                                           stringsAsFactors = FALSE)))
  # A tree keeps the indexes of the strings it was built from.
  tree <- suffix_tree(set)
  add_strings(set, "ab")
  expect_identical(longest_common_substrings(tree, min_strings = 4, locate = TRUE), got)
  expect_identical(nrow(longest_common_substrings(tree, locate = TRUE)), 0L)
})

test_that("a cut answer occurs wherever the cut text does", {
  # "abc" is common; cut to "ab", which occurs three times.
  got <- longest_common_substrings(c("abcab", "xabcx"), max_length = 2, locate = TRUE)
  expect_identical(got[got$substring == "ab", c("string", "start")],
                   as_rows(data.frame(string = c(1L, 1L, 2L), start = c(1L, 4L, 2L))))
  expect_false(anyDuplicated(got) > 0L)
})

test_that("positions count whole characters, or bytes with unit = \"byte\"", {
  x <- c("\u00e9t\u00e9 caf\u00e9", "caf\u00e9 cr\u00e8me")
  chars <- longest_common_substrings(x, locate = TRUE)
  expect_identical(chars, brute_locate(x, longest_common_substrings(x)))
  expect_identical(chars$start, c(5L, 1L))
  expect_identical(Encoding(chars$substring), c("UTF-8", "UTF-8"))
  bytes <- longest_common_substrings(x, unit = "byte", locate = TRUE)
  expect_identical(bytes$start, c(7L, 1L))
  expect_identical(bytes$end - bytes$start + 1L, c(5L, 5L))
})

test_that("nothing found gives an empty data frame", {
  empty <- longest_common_substrings(c("ab", "cd"), locate = TRUE)
  expect_identical(nrow(empty), 0L)
  expect_identical(names(empty), c("substring", "string", "start", "end"))
  expect_identical(nrow(longest_repeated_substrings("abc", locate = TRUE)), 0L)
  expect_identical(nrow(longest_common_substrings(character(), locate = TRUE)), 0L)
  for (bad in list(NA, "yes", c(TRUE, FALSE), 1)) {
    expect_error(longest_common_substrings("ab", locate = bad), "`locate` must be TRUE or FALSE",
                 fixed = TRUE)
  }
})

test_that("the new entry points keep their objects protected", {
  call <- function(name, ...) .Call(name, ..., PACKAGE = "Zazirezo")
  gctorture(TRUE)
  on.exit(gctorture(FALSE))
  chars <- call("R_newItemStringSet", c("xab\u00e9", "yab\u00e9"), "char")
  count <- call("R_stringSetAddItems", chars, c("", "zab\u00e9q"), "char")
  tokens <- call("R_newItemStringSet", list(1:3, integer(), c(2L, 3L)), "token")
  tree <- call("R_newSuffixTree", chars)
  located <- call("R_streeLongestSubstringOccurrences", tree, c(0L, 0L), 1L, 0L)
  shared <- call("R_streeLongestSharedSubstring", tree, c(0L, 0L), 2L)
  sizes <- call("R_stringSetItemLengths", located$answers)
  token_tree <- call("R_newSuffixTree", tokens)
  token_located <- call("R_streeLongestSubstringOccurrences", token_tree, c(0L, 0L), 2L, 2L)
  gctorture(FALSE)
  expect_identical(count, 3L)
  expect_identical(sizes, 3L)
  expect_identical(located$string, 0:2)
  expect_identical(located$start, c(1L, 1L, 1L))
  expect_identical(call("R_stringGetLength", shared), 1L)
  expect_identical(token_located$start, c(0L, 1L))
})

test_that("the new entry points refuse what they cannot read", {
  call <- function(name, ...) .Call(name, ..., PACKAGE = "Zazirezo")
  tree <- call("R_newSuffixTree", call("R_newStringSet", "abab"))
  cases <- list(
    list(quote(call("R_newItemStringSet", "a", "word")), "the unit must be"),
    list(quote(call("R_newItemStringSet", 1:2, "char")), "need a character vector"),
    list(quote(call("R_newItemStringSet", NA_character_, "char")), "element 1 is NA"),
    list(quote(call("R_newItemStringSet", list("a"), "token")), "not an integer vector"),
    list(quote(call("R_newItemStringSet", list(c(1L, 0L)), "token")), "1 or more"),
    list(quote(call("R_newItemStringSet", list(NA_integer_), "token")), "1 or more"),
    list(quote(call("R_streeLongestSubstringOccurrences", tree, 0L, 0L, 0L)), "two integers"),
    list(quote(call("R_streeLongestSubstringOccurrences", tree, c(0L, 0L), 3L, 0L)), "0, 1 or 2"),
    list(quote(call("R_streeLongestSubstringOccurrences", tree, c(0L, 0L), 0L, NA_integer_)),
         "at least 0"),
    list(quote(call("R_streeLongestSharedSubstring", "tree", c(0L, 0L), 1L)),
         "SuffixTree reference must be an external pointer"),
    list(quote(call("R_stringSetItemLengths", tree)), "wrong internal type/tag")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  bad <- "\xff"
  Encoding(bad) <- "bytes"
  expect_error(call("R_newItemStringSet", c("ok", bad), "char"), "element 2 is not valid UTF-8",
               fixed = TRUE)
})
