# Documents as they come: rows of a data frame that share an id make one
# document in every unit, token tables and grouped data frames are read as
# their documents and groups or refused with the fix, groups stay groups,
# and located rows name their id column as the call did.

# Two documents, each given over two rows in turn.
rows_frame <- function() {
  data.frame(id = c("a", "b", "a", "b"),
             text = c("the cat sat", "a dog", "on the mat", "sat on the cat"),
             shelf = c("x", "y", "x", "y"), stringsAsFactors = FALSE)
}

joined <- c(a = "the cat sat\non the mat", b = "a dog\nsat on the cat")

named_ids <- function(rows, name) {
  if (is.data.frame(rows)) names(rows)[names(rows) == "doc_id"] <- name
  rows
}

document_calls <- list(
  shared = function(x, ...) shared_passages(x, 3, locate = TRUE, ...),
  repeated = function(x, ...) repeated_passages(x, 3, locate = TRUE, ...),
  common = function(x, ...) longest_common_substrings(x, locate = TRUE, ...),
  matches = function(x, ...) matching_passages(x, min_length = 3, ...),
  coverage = function(x, ...) shared_coverage(x, 3, ...),
  index = function(x, ...) locate_patterns(suffix_array(x, ...), c("cat", "on the"))
)

test_that("rows with the same id make one document, in row order, in every unit", {
  frame <- rows_frame()
  for (unit in c("char", "byte")) {
    for (name in names(document_calls)) {
      call <- document_calls[[name]]
      want <- call(joined, unit = unit)
      if (!name %in% c("matches", "index")) want <- named_ids(want, "id")
      expect_identical(call(frame, doc_id = "id", unit = unit), want,
                       info = paste(unit, name))
    }
  }
  # Every shared passage lies in two documents, not in two rows of one.
  got <- shared_passages(frame, 3, doc_id = "id", locate = TRUE)
  expect_true(all(tapply(got$id, got$passage, function(v) length(unique(v))) == 2L))
  # Token vectors of one id are strung together, as rows of one token are.
  listed <- data.frame(id = c("a", "b", "a"))
  listed$text <- list(c("the", "cat"), c("the", "cat", "sat"), "sat")
  one_per_row <- data.frame(id = c("a", "a", "b", "b", "b", "a"),
                            text = c("the", "cat", "the", "cat", "sat", "sat"))
  tokens <- list(a = c("the", "cat", "sat"), b = c("the", "cat", "sat"))
  want <- named_ids(shared_passages(tokens, 2, unit = "token", locate = TRUE), "id")
  for (input in list(listed, one_per_row)) {
    expect_identical(shared_passages(input, 2, unit = "token", doc_id = "id", locate = TRUE),
                     want)
  }
  # `by` takes one value per document.
  expect_identical(repeated_passages(frame, 3, doc_id = "id", by = "shelf"),
                   repeated_passages(joined, 3, by = c("x", "y")))
  frame$shelf[3] <- "y"
  expect_error(repeated_passages(frame, 3, doc_id = "id", by = "shelf"),
               "one value along the rows of each document")
  # Bytes are joined as they are, whatever their encodings.
  mixed <- c("caf\xe9", "caf\xc3\xa9")
  Encoding(mixed) <- c("latin1", "UTF-8")
  bytes <- data.frame(doc_id = c("a", "a"), text = mixed, stringsAsFactors = FALSE)
  got <- longest_repeated_substrings(bytes, unit = "byte", locate = TRUE)
  expect_identical(got$start, c(1L, 6L))
  expect_identical(got$end, c(3L, 8L))
})

test_that("token tables and whole texts for tokens stop with the fix", {
  book_words <- data.frame(book = c(1, 1, 1, 2, 2, 2),
                           word = c("a", "rose", "is", "a", "rose", "was"))
  texts <- data.frame(doc_id = c("a", "b"), text = c("abc abc", "abc"))
  cases <- list(
    list(call = function() shared_passages(book_words, 2, text = "word", unit = "token"),
         error = paste0("no column \"doc_id\": name the column of its documents with ",
                        "`doc_id =` \\(its other columns: book\\)")),
    list(call = function() shared_passages(texts, 2, unit = "token"),
         error = "row 1 holds whitespace.*tidytext::unnest_tokens\\(\\) or strsplit\\(\\)"),
    list(call = function() shared_passages(c("abc abc", "abc"), 2, unit = "token"),
         error = "split it into tokens first, with strsplit\\(\\).*tidytext::unnest_tokens\\(\\)"),
    list(call = function() longest_common_substrings("a b", unit = "token"),
         error = "strsplit\\(x, \"\\\\\\\\s\\+\"\\)"),
    list(call = function() {
      tabs <- data.frame(doc_id = c("a", "b"), text = c("one", "two\tthree"))
      repeated_passages(tabs, 1, unit = "token")
    }, error = "row 2 holds whitespace")
  )
  for (case in cases) expect_error(case$call(), case$error, info = case$error)
  # Named, the documents are searched; with doc_id = NULL, all rows are one.
  expect_identical(longest_common_substrings(book_words, text = "word", doc_id = "book",
                                             unit = "token"), list(c("a", "rose")))
  expect_identical(longest_repeated_substrings(book_words, text = "word", doc_id = NULL,
                                               unit = "token"), list(c("a", "rose")))
  # A table of the tokens alone has nothing to name.
  expect_identical(longest_repeated_substrings(book_words["word"], text = "word",
                                               unit = "token"), list(c("a", "rose")))
})

test_that("a Biostrings set given to string_set() names the fix", {
  skip_if_not_installed("Biostrings")
  dna <- Biostrings::DNAStringSet(c(a = "ACGTAC", b = "GTACGG"))
  expect_error(string_set(dna),
               "DNAStringSet, which every search takes as it is.*give as.character\\(x\\)")
  expect_identical(unname(as.character(string_set(as.character(dna)))), c("ACGTAC", "GTACGG"))
  expect_identical(longest_common_substrings(dna), "GTAC")
})

test_that("a dplyr grouped data frame is searched by its groups, or refused with the fix", {
  skip_if_not_installed("dplyr")
  old <- options(zazirezo.future = FALSE)
  on.exit(options(old))
  frame <- data.frame(doc_id = c("a", "b", "c", "d", "a"),
                      text = c("xabc", "yabc", "pqr", "spq", "zz"),
                      shelf = factor(c("one", "one", "two", "two", "one"),
                                     levels = c("two", "one", "none")),
                      side = c("l", "r", "l", "l", "l"), stringsAsFactors = FALSE)
  grouped <- dplyr::group_by(frame, shelf)
  searches <- list(
    common = function(x, ...) longest_common_substrings(x, locate = TRUE, ...),
    answers = function(x, ...) longest_common_substrings(x, ...),
    repeated = function(x, ...) longest_repeated_substrings(x, ...),
    shared = function(x, ...) shared_passages(x, 2, locate = TRUE, ...),
    passages = function(x, ...) repeated_passages(x, 1, ...)
  )
  for (name in names(searches)) {
    search <- searches[[name]]
    expect_identical(search(grouped), search(frame, by = "shelf"), info = name)
  }
  got <- longest_common_substrings(grouped, locate = TRUE)
  # Document "a" is two rows of its group; groups come in the factor's order.
  expect_identical(got$group, factor(c("two", "two", "one", "one"),
                                     levels = levels(frame$shelf)))
  expect_identical(got$substring, c("pq", "pq", "abc", "abc"))
  expect_identical(got$doc_id, c("c", "d", "a", "b"))
  # Several grouping columns: one group per combination present.
  two <- dplyr::group_by(frame[-5, ], shelf, side)
  expect_identical(names(longest_repeated_substrings(two)), c("two/l", "one/l", "one/r"))
  # The searches without groups, and a grouping given twice, say how.
  refused <- list(
    matches = function() matching_passages(grouped, min_length = 2),
    coverage = function() shared_coverage(grouped, 2),
    index = function() suffix_array(grouped),
    tree = function() suffix_tree(grouped)
  )
  for (name in names(refused)) {
    expect_error(refused[[name]](), "grouped \\(dplyr::group_by\\(shelf\\)\\).*dplyr::ungroup",
                 info = name)
  }
  expect_error(longest_common_substrings(grouped, by = "side"), "give `by` or the grouping")
  expect_identical(longest_common_substrings(dplyr::ungroup(grouped)),
                   longest_common_substrings(frame))
})

test_that("groups stay groups when taken apart, reversed or put together", {
  old <- options(zazirezo.future = FALSE)
  on.exit(options(old))
  g <- as_groups(list(a = c("xabc", "yabc"), b = c("pq", "pqr"), c = c("zz", "zzz")))
  plain <- unclass(g)
  cases <- list(
    subset = list(got = g[2:3], want = plain[2:3]),
    by_name = list(got = g["a"], want = plain["a"]),
    reversed = list(got = rev(g), want = rev(plain)),
    combined = list(got = c(g[1], g[3]), want = c(plain[1], plain[3])),
    with_list = list(got = c(g[1], list(d = c("mno", "no"))), want = c(plain[1],
                                                                       list(d = c("mno", "no"))))
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    expect_s3_class(case$got, "zazirezo_groups")
    expect_identical(longest_common_substrings(case$got),
                     lapply(case$want, longest_common_substrings), info = name)
    expect_identical(shared_passages(case$got, 1, locate = TRUE)$group,
                     rep(names(case$want), vapply(case$want, function(w) {
                       nrow(shared_passages(w, 1, locate = TRUE))
                     }, integer(1))), info = name)
  }
  expect_identical(g[[2]], c("pq", "pqr"))
})

test_that("the id column keeps the name the call gave, and a factor `by` stays a factor", {
  old <- options(zazirezo.future = FALSE)
  on.exit(options(old))
  frame <- data.frame(id = c("d1", "d2", "d3"), text = c("xabcab", "yabcd", "zzab"),
                      shelf = factor(c("p", "p", "q"), levels = c("q", "p")),
                      stringsAsFactors = FALSE)
  calls <- list(
    common = function(...) longest_common_substrings(frame, locate = TRUE, ...),
    repeated = function(...) longest_repeated_substrings(frame, locate = TRUE, ...),
    shared = function(...) shared_passages(frame, 2, locate = TRUE, ...),
    passages = function(...) repeated_passages(frame, 2, locate = TRUE, ...),
    located = function(...) locate_patterns(suffix_array(frame, ...), "ab"),
    grouped = function(...) shared_passages(frame, 1, locate = TRUE, by = "shelf", ...),
    empty = function(...) longest_common_substrings(frame, min_length = 9, locate = TRUE, ...)
  )
  for (name in names(calls)) {
    got <- calls[[name]](doc_id = "id")
    if (name == "located") {
      # A suffix array keeps the ids, and names their column doc_id.
      expect_identical(got$doc_id, frame$id[got$string], info = name)
      next
    }
    expect_true("id" %in% names(got) && !"doc_id" %in% names(got), info = name)
    expect_identical(got$id, frame$id[got$string], info = name)
    expect_identical(match("id", names(got)), match("string", names(got)) + 1L, info = name)
  }
  # A name the rows use themselves stays doc_id.
  clash <- data.frame(start = c("d1", "d2"), text = c("xab", "yab"))
  got <- longest_common_substrings(clash, doc_id = "start", locate = TRUE)
  expect_identical(names(got), c("substring", "string", "doc_id", "start", "end"))
  # The group column keeps a factor `by` as a factor, with its levels.
  got <- shared_passages(frame, 1, locate = TRUE, by = frame$shelf)
  expect_gt(nrow(got), 0L)
  expect_identical(got$group, factor(rep("p", nrow(got)), levels = c("q", "p")))
  expect_identical(shared_passages(frame$text, 1, locate = TRUE, by = c("p", "p", "q"))$group,
                   rep("p", nrow(got)))
})

test_that("tidytext's own tables name `book` as their documents", {
  skip_if_not_installed("janeaustenr")
  skip_if_not_installed("tidytext")
  books <- janeaustenr::austen_books()
  books <- books[books$book %in% c("Emma", "Persuasion"), ]
  books <- do.call(rbind, lapply(split(books, droplevels(books$book)), utils::head, 1500))
  tidy <- tidytext::unnest_tokens(books, word, text)
  expect_error(shared_passages(tidy, 4, text = "word", unit = "token"),
               "`doc_id =` \\(its other columns: book\\)")
  words <- shared_passages(tidy, 6, text = "word", doc_id = "book", unit = "token",
                           locate = TRUE)
  lines <- shared_passages(books, 25, doc_id = "book", locate = TRUE)
  for (got in list(words, lines)) {
    expect_gt(nrow(got), 0L)
    # Each shared passage lies in both books.
    expect_true(all(tapply(as.character(got$book), got$passage,
                           function(v) length(unique(v))) == 2L))
  }
})
