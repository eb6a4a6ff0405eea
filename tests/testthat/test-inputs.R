# Ways in besides a character vector: data frames (one string per row, or
# one token per row as tidytext leaves them) and Bioconductor sequences; and
# the ids they carry into every located result.

# Each search as a function of its input, for the tables below.
located_calls <- list(
  common = function(x, ...) longest_common_substrings(x, min_strings = 2, locate = TRUE, ...),
  repeated = function(x, ...) longest_repeated_substrings(x, locate = TRUE, ...),
  shared = function(x, ...) shared_passages(x, 2, locate = TRUE, ...),
  passages = function(x, ...) repeated_passages(x, 2, ...),
  coverage = function(x, ...) shared_coverage(x, 2, ...),
  answers = function(x, ...) longest_common_substrings(x, min_strings = 2, ...)
)

# Located rows of a data frame name their id column as the call named it.
ids_named <- function(rows, name) {
  if (is.data.frame(rows)) names(rows)[names(rows) == "doc_id"] <- name
  rows
}

test_that("a data frame is searched as its text column, named by its id column", {
  frame <- data.frame(doc_id = c("d1", "d2", "d3"), text = c("xabcab", "yabcd", "zzab"),
                      other = 1:3, stringsAsFactors = FALSE)
  named <- stats::setNames(frame$text, frame$doc_id)
  renamed <- data.frame(id = frame$doc_id, body = frame$text, stringsAsFactors = FALSE)
  for (name in names(located_calls)) {
    call <- located_calls[[name]]
    want <- call(named)
    expect_identical(call(frame), want, info = name)
    expect_identical(call(renamed, text = "body", doc_id = "id"), ids_named(want, "id"),
                     info = name)
    # Without an id column the strings have no ids.
    expect_identical(call(frame["text"]), call(unname(named)), info = name)
  }
  expect_identical(suffix_array(frame)$names, frame$doc_id)
  expect_error(longest_common_substrings(renamed), "no column \"text\" \\(its columns: id, body\\)")
  expect_error(longest_common_substrings(renamed, text = "body", doc_id = "name"),
               "no column \"name\"")
  expect_error(longest_common_substrings(data.frame(text = c("a", NA))), "element 2 is NA")
  expect_error(longest_common_substrings(data.frame(text = factor(c("ab", "b")))),
               "x\\$text` is a factor")
  expect_error(longest_common_substrings(data.frame(doc_id = c("a", NA), text = c("a", "b"))),
               "must not contain NA")
})

test_that("tokens come from a list column, or one token per row grouped by document", {
  skip_if_not_installed("tidytext")
  lines <- data.frame(book = c("emma", "emma", "persuasion"),
                      text = c("It was a truth", "Universally acknowledged, it was",
                               "It was a truth, and universally"), stringsAsFactors = FALSE)
  tidy <- tidytext::unnest_tokens(lines, word, text)
  words <- lapply(split(tidy$word, factor(tidy$book, levels = unique(tidy$book))), unname)
  for (name in names(located_calls)) {
    call <- located_calls[[name]]
    want <- call(words, unit = "token")
    expect_identical(call(tidy, text = "word", doc_id = "book", unit = "token"),
                     ids_named(want, "book"), info = name)
  }
  expect_identical(longest_common_substrings(tidy, text = "word", doc_id = "book",
                                             unit = "token"),
                   list(c("it", "was", "a", "truth")))
  # A list column holds one token vector per row.
  listed <- data.frame(doc_id = names(words))
  listed$text <- unname(words)
  expect_identical(longest_repeated_substrings(listed, unit = "token", locate = TRUE),
                   longest_repeated_substrings(words, unit = "token", locate = TRUE))
  # `by` names a column, the same along each document.
  tidy$shelf <- ifelse(tidy$book == "emma", "early", "late")
  expect_identical(repeated_passages(tidy, 2, text = "word", doc_id = "book", unit = "token",
                                     by = "shelf"),
                   repeated_passages(words, 2, unit = "token", by = c("early", "late")))
  tidy$shelf[1] <- "late"
  expect_error(repeated_passages(tidy, 2, text = "word", doc_id = "book", unit = "token",
                                 by = "shelf"), "one value along the rows of each document")
})

test_that("a data frame's `by` may name a column, and groups keep their ids", {
  frame <- data.frame(doc_id = c("a", "b", "c", "d"), text = c("xabc", "yabc", "pqr", "spq"),
                      shelf = c("one", "one", "two", "two"), stringsAsFactors = FALSE)
  old <- options(zazirezo.future = FALSE)
  on.exit(options(old))
  got <- longest_common_substrings(frame, by = "shelf", locate = TRUE)
  expect_identical(got$group, c("one", "one", "two", "two"))
  expect_identical(got$substring, c("abc", "abc", "pq", "pq"))
  expect_identical(got$doc_id, frame$doc_id[got$string])
  expect_identical(longest_common_substrings(frame, by = frame$shelf),
                   list(one = "abc", two = "pq"))
  expect_error(longest_common_substrings(frame, by = "nowhere"), "must name a column")
})

test_that("every located result names its strings by the ids of the input", {
  x <- c(first = "xabcab", second = "yabcdab", third = "ab")
  inputs <- list(vector = function() x, tree = function() suffix_tree(x),
                 index = function() suffix_array(x))
  for (kind in names(inputs)) {
    input <- inputs[[kind]]()
    for (name in c("common", "repeated", if (kind != "tree") "shared")) {
      got <- located_calls[[name]](input)
      expect_identical(got$doc_id, names(x)[got$string], info = paste(kind, name))
      expect_identical(names(got)[2:3], c("string", "doc_id"), info = paste(kind, name))
    }
  }
  # The tree gives the answers the suffix array gives, ids included.
  expect_identical(longest_common_substrings(suffix_tree(x), locate = TRUE),
                   longest_common_substrings(x, locate = TRUE))
  index <- suffix_array(x)
  found <- locate_patterns(index, c("ab", "cd"))
  expect_identical(found$doc_id, names(x)[found$string])
  matches <- matching_passages(x[1:2], c(ref = "zzabcaz"), 2)
  expect_identical(matches$query_id, names(x)[matches$query_string])
  expect_identical(unique(matches$reference_id), "ref")
  self <- matching_passages(x, min_length = 2)
  expect_identical(self$reference_id, names(x)[self$reference_string])
  # Without names no id column appears.
  expect_false("doc_id" %in% names(longest_common_substrings(unname(x), locate = TRUE)))
})

test_that("Bioconductor sequences are searched as their letters, named by their names", {
  skip_if_not_installed("Biostrings")
  dna <- c(s1 = "ACGTACGTTGCA", s2 = "TTACGTACGAAC", s3 = "GGTACGTA")
  sets <- list(
    DNAStringSet = function(x) Biostrings::DNAStringSet(x),
    RNAStringSet = function(x) Biostrings::RNAStringSet(chartr("T", "U", x)),
    AAStringSet = function(x) Biostrings::AAStringSet(x),
    BStringSet = function(x) Biostrings::BStringSet(x)
  )
  for (kind in names(sets)) {
    bio <- sets[[kind]](dna)
    plain <- stats::setNames(as.character(bio), names(dna))
    for (name in names(located_calls)) {
      expect_identical(located_calls[[name]](bio), located_calls[[name]](plain),
                       info = paste(kind, name))
    }
  }
  one <- Biostrings::DNAString("ACGTACGTAC")
  expect_identical(longest_repeated_substrings(one), longest_repeated_substrings("ACGTACGTAC"))
  index <- suffix_array(Biostrings::DNAStringSet(dna))
  expect_identical(length(index), 3L)
  patterns <- Biostrings::DNAStringSet(c(p = "ACGT", q = "GGTA"))
  expect_identical(count_occurrences(index, patterns),
                   count_occurrences(dna, c(p = "ACGT", q = "GGTA")))
  expect_identical(locate_patterns(index, patterns), locate_patterns(dna, c("ACGT", "GGTA")))
  expect_identical(longest_common_substrings(suffix_tree(Biostrings::DNAStringSet(dna))),
                   longest_common_substrings(dna))
  expect_identical(common_prefix_length(Biostrings::DNAStringSet(dna),
                                        Biostrings::DNAString("ACGTTT")),
                   common_prefix_length(dna, "ACGTTT"))
  # Both strands of DNA, named as the sequences.
  query <- Biostrings::DNAStringSet(c(q = "ACGTTGCAAT"))
  reference <- Biostrings::DNAStringSet(c(r = "TTGCAACGTA"))
  expect_identical(matching_passages(query, reference, 4, both_strands = TRUE),
                   matching_passages(c(q = "ACGTTGCAAT"), c(r = "TTGCAACGTA"), 4,
                                     both_strands = TRUE))
  expect_true("-" %in% matching_passages(query, reference, 4, both_strands = TRUE)$strand)
})

test_that("a group with fewer strings than min_strings has no answer", {
  old <- options(zazirezo.future = FALSE)
  on.exit(options(old))
  x <- c("xab", "yab", "zab", "qq", "qqq")
  by <- c("big", "big", "big", "small", "small")
  expect_identical(longest_common_substrings(x, by = by, min_strings = 3),
                   list(big = "ab", small = character()))
  located <- longest_common_substrings(x, by = by, min_strings = 3, locate = TRUE)
  expect_identical(located$group, rep("big", 3))
  expect_identical(unique(shared_passages(x, 1, min_strings = 3, by = by)$group), "big")
  groups <- as_groups(list(c("ab", "ab", "ab"), "ab"))
  expect_identical(longest_common_substrings(groups, min_strings = 3), list("ab", character()))
  # Given directly, the impossible request stays an error.
  expect_error(longest_common_substrings(c("qq", "qqq"), min_strings = 3), "at most the number")
  expect_error(longest_common_substrings(x, by = by, min_strings = 0), "at least 1")
})

test_that("rows print long texts shortened and keep them whole", {
  long <- strrep("abcdefghij", 8)
  got <- longest_repeated_substrings(paste(long, long), locate = TRUE)
  expect_identical(got$substring[[1]], long)
  printed <- capture.output(print(got))
  expect_true(all(nchar(printed) < 80))
  expect_match(printed[[length(printed)]], "shortened in print")
  old <- options(zazirezo.print_width = 200)
  on.exit(options(old))
  expect_false(any(grepl("shortened", capture.output(print(got)))))
  expect_s3_class(got, "data.frame")
})
