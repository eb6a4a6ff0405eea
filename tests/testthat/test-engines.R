# The two engines, suffix array (text in) and suffix tree (a tree in), give
# one meaning: checked against each other and against a brute force.

# Every substring of every string with its occurrences, then the answer of
# the search as the help page defines it.  `items` is a list of item vectors.
brute_search <- function(items, mode, k, min_length, max_length, locate, token) {
  seen <- new.env(hash = TRUE)
  keys <- character()
  for (s in seq_along(items)) {
    v <- items[[s]]
    n <- length(v)
    for (i in seq_len(n)) for (j in i:n) {
      key <- paste(v[i:j], collapse = "\r")
      if (is.null(seen[[key]])) {
        keys <- c(keys, key)
        seen[[key]] <- list(items = v[i:j], string = integer(), start = integer())
      }
      e <- seen[[key]]
      e$string <- c(e$string, s)
      e$start <- c(e$start, i)
      seen[[key]] <- e
    }
  }
  qualifies <- vapply(keys, function(key) {
    e <- seen[[key]]
    if (identical(mode, "repeated")) length(e$start) >= 2L else length(unique(e$string)) >= k
  }, logical(1))
  good <- keys[qualifies]
  lens <- vapply(good, function(key) length(seen[[key]]$items), integer(1))
  best <- if (length(good)) max(lens) else 0L
  size <- min(best, max_length)
  chosen <- if (size > 0 && size >= min_length) good[lens == size] else character()
  # Keys were met in text order, so their order is that of first occurrence.
  text_of <- function(key) {
    it <- seen[[key]]$items
    if (token) it else paste(it, collapse = "")
  }
  texts <- lapply(chosen, text_of)
  if (!token) texts <- as.character(unlist(texts))
  if (!locate) return(if (length(chosen)) texts else if (token) list() else character())
  rows <- lapply(seq_along(chosen), function(a) {
    e <- seen[[chosen[[a]]]]
    o <- order(e$string, e$start)
    shown <- if (token) paste(e$items, collapse = " ") else texts[[a]]
    data.frame(substring = rep(shown, length(o)), string = e$string[o], start = e$start[o],
               end = e$start[o] + as.integer(size) - 1L, stringsAsFactors = FALSE)
  })
  frame <- do.call(rbind, c(list(data.frame(substring = character(), string = integer(),
                                            start = integer(), end = integer(),
                                            stringsAsFactors = FALSE)), rows))
  as_rows(frame)
}

random_strings <- function(n, alphabet, max_len) {
  x <- vapply(seq_len(n), function(i) {
    paste(sample(alphabet, sample(0:max_len, 1), replace = TRUE), collapse = "")
  }, "")
  if (n > 1 && runif(1) < 0.4) x[sample(n, 1)] <- x[sample(n, 1)]
  x
}

alphabets <- list(c("a"), c("a", "b"), c("a", "b", "c"), c("a", "c", "g", "t"),
                  c("\u00e9", "a", "\u65e5"), c("\u00fc", "b"))

# One search of each kind, with its arguments drawn at random.
random_call <- function(n) {
  list(common = runif(1) < 0.6,
       min_strings = if (runif(1) < 0.3) NULL else sample(n, 1),
       min_length = sample(c(0, 0, 2, 3), 1),
       max_length = sample(c(Inf, Inf, 1, 2, 3, 5), 1),
       locate = runif(1) < 0.5)
}

run_call <- function(call, x, unit) {
  if (call$common) {
    longest_common_substrings(x, min_length = call$min_length, max_length = call$max_length,
                              min_strings = call$min_strings, unit = unit, locate = call$locate)
  } else {
    longest_repeated_substrings(x, min_length = call$min_length, max_length = call$max_length,
                                unit = unit, locate = call$locate)
  }
}

test_that("both engines give the brute force's answers on small sets", {
  set.seed(20261221)
  for (round in 1:60) {
    n <- sample(1:7, 1)
    alphabet <- alphabets[[sample(length(alphabets), 1)]]
    x <- random_strings(n, alphabet, 9)
    token <- runif(1) < 0.25
    unit <- if (token) "token" else "char"
    input <- if (token) strsplit(x, "") else x
    items <- if (token) input else strsplit(x, "")
    for (i in 1:4) {
      call <- random_call(n)
      mode <- if (call$common) "shared" else "repeated"
      k <- if (is.null(call$min_strings)) n else call$min_strings
      want <- brute_search(items, mode, k, call$min_length, call$max_length, call$locate, token)
      info <- paste(deparse(list(x = x, unit = unit, call = call)), collapse = "")
      expect_identical(run_call(call, input, unit), want, info = info)
      expect_identical(run_call(call, suffix_tree(input, unit = unit), unit), want, info = info)
    }
  }
})

test_that("the engines agree on larger sets, bytes and string sets included", {
  set.seed(4242)
  for (round in 1:25) {
    n <- sample(c(1:10, 50, 150, 300), 1)
    alphabet <- alphabets[[sample(length(alphabets), 1)]]
    x <- random_strings(n, alphabet, sample(c(5, 30), 1))
    unit <- sample(c("char", "byte", "token"), 1)
    input <- if (unit == "token") strsplit(x, "") else x
    set <- string_set(input, unit = unit)
    tree <- suffix_tree(input, unit = unit)
    for (i in 1:4) {
      call <- random_call(n)
      info <- paste(deparse(list(n = n, unit = unit, call = call)), collapse = "")
      want <- run_call(call, tree, unit)
      expect_identical(run_call(call, input, unit), want, info = info)
      expect_identical(run_call(call, set, unit), want, info = info)
    }
  }
})

test_that("answers are distinct, in order of first occurrence, and every string counts", {
  cases <- list(
    list(f = longest_common_substrings, x = c("abc", ""), args = list(), out = character()),
    list(f = longest_common_substrings, x = c("abc", ""), args = list(min_strings = 2),
         out = character()),
    list(f = longest_common_substrings, x = c("abc", "", "xbc"), args = list(min_strings = 2),
         out = "bc"),
    list(f = longest_common_substrings, x = "abc", args = list(max_length = 2),
         out = c("ab", "bc")),
    list(f = longest_common_substrings, x = "abc", args = list(max_length = 3), out = "abc"),
    list(f = longest_common_substrings, x = c("a", "a"), args = list(min_strings = 1),
         out = "a"),
    list(f = longest_common_substrings, x = c("xcd", "ab", "cdab"), args = list(min_strings = 2),
         out = c("cd", "ab")),
    list(f = longest_repeated_substrings, x = "aaaa", args = list(), out = "aaa"),
    list(f = longest_repeated_substrings, x = c("ba", "ab", "ba", "ab"), args = list(),
         out = c("ba", "ab")),
    list(f = longest_repeated_substrings, x = "abcab", args = list(min_length = 3),
         out = character()),
    list(f = longest_repeated_substrings, x = character(), args = list(), out = character()),
    list(f = longest_common_substrings, x = character(), args = list(), out = character())
  )
  for (case in cases) {
    info <- paste(deparse(case[c("x", "args")]), collapse = "")
    expect_identical(do.call(case$f, c(list(case$x), case$args)), case$out, info = info)
    expect_identical(do.call(case$f, c(list(suffix_tree(case$x)), case$args)), case$out,
                     info = info)
  }
})

test_that("a bound on a long run gives each text once, with every occurrence", {
  x <- strrep("a", 1e5)
  expect_identical(longest_repeated_substrings(x, max_length = 10), strrep("a", 10))
  where <- longest_repeated_substrings(x, max_length = 10, locate = TRUE)
  expect_identical(nrow(where), 99991L)
  expect_identical(where$start, seq_len(1e5 - 9))
  expect_identical(where, longest_repeated_substrings(suffix_tree(x), max_length = 10,
                                                      locate = TRUE))
})

test_that("the thread option is checked and does not change answers", {
  x <- c("the cat sat on the mat", "a cat sat on a mat", "that mat")
  want <- longest_common_substrings(x, min_strings = 2, locate = TRUE)
  for (threads in c(1, 2, 7)) {
    old <- options(zazirezo.threads = threads)
    expect_identical(longest_common_substrings(x, min_strings = 2, locate = TRUE), want)
    options(old)
  }
  for (bad in list(0, 1.5, "2", NA_real_, c(1, 2))) {
    old <- options(zazirezo.threads = bad)
    expect_error(longest_repeated_substrings("abab"), "zazirezo.threads", info = deparse(bad))
    options(old)
  }
})

# A plain character vector with arguments the checks take as they are is
# answered in one native call that checks them itself; anything else goes
# the general way.  Both must give the tree's answers and the same errors.
test_that("plain calls answer as the tree, in every argument form and encoding", {
  latin1 <- iconv(c("caf\u00e9 au lait", "un caf\u00e9", "th\u00e9"), "UTF-8", "latin1")
  inputs <- list(ascii = c("xabcab", "yabd", "zabcq", "abcab"),
                 utf8 = c("\u00e9t\u00e9 \u65e5", "l'\u00e9t\u00e9", "\u65e5\u00e9t"),
                 latin1 = latin1,
                 named = c(a = "banana", b = "bandana", c = "cabana"),
                 empty = c("", "abab", "ab"))
  calls <- list(list(), list(min_strings = 2), list(min_strings = 2L), list(min_strings = 3),
                list(min_length = 2L), list(min_length = 4), list(min_length = 100),
                list(max_length = 1), list(max_length = 2L), list(unit = "char"),
                list(unit = "byte"), list(min_strings = 2, unit = "byte", max_length = 3),
                list(locate = TRUE), list(min_strings = 2, locate = TRUE))
  for (name in names(inputs)) {
    x <- inputs[[name]]
    for (args in calls) {
      tree <- suffix_tree(x, unit = if (is.null(args$unit)) "char" else args$unit)
      for (common in c(TRUE, FALSE)) {
        if (!common && !is.null(args$min_strings)) next
        f <- if (common) longest_common_substrings else longest_repeated_substrings
        info <- paste(name, common, deparse(args))
        got <- do.call(f, c(list(x), args))
        expect_identical(got, do.call(f, c(list(tree), args)), info = info)
        if (!isTRUE(args$locate) && length(got)) {
          expect_identical(Encoding(got) != "unknown", name %in% c("utf8", "latin1") &
                             !identical(args$unit, "byte") & grepl("[^ -~]", got), info = info)
        }
      }
    }
  }
  bad <- "ab\xff"
  Encoding(bad) <- "UTF-8"
  expect_error(longest_common_substrings(c("abc", bad)), "not valid UTF-8 (element 2)",
               fixed = TRUE)
  marked <- "abc"
  Encoding(marked) <- "bytes"
  expect_identical(longest_common_substrings(c("xabc", marked), unit = "byte"), "abc")
})

test_that("plain calls read the options and the grouping as the general way", {
  x <- c("the cat sat on the mat", "a cat sat on a mat")
  want <- longest_common_substrings(string_set(x))
  for (opts in list(list(zazirezo.max_memory = Inf), list(zazirezo.max_memory = 1e9),
                    list(zazirezo.max_memory = 1e9L), list(zazirezo.threads = 2L),
                    list(zazirezo.progress = FALSE))) {
    old <- options(opts)
    expect_identical(longest_common_substrings(x), want, info = deparse(opts))
    options(old)
  }
  old <- options(zazirezo.max_memory = 100)
  expect_error(longest_common_substrings(x), "more than the limit of 100 bytes", fixed = TRUE)
  options(old)
  # A progress option that is not TRUE or FALSE is named, not read as FALSE.
  for (bad in list("yes", NA, c(TRUE, FALSE), 1)) {
    old <- options(zazirezo.progress = bad)
    expect_error(longest_common_substrings(x), "`zazirezo.progress` must be TRUE or FALSE",
                 fixed = TRUE, info = deparse(bad))
    options(old)
  }
  for (bad in list(-1, "1e9", NA_real_, c(1e9, 2e9))) {
    old <- options(zazirezo.max_memory = bad)
    expect_error(longest_common_substrings(x), "must be a positive number of bytes",
                 info = deparse(bad))
    options(old)
  }
  expect_identical(longest_common_substrings(x, by = c(1, 1)), list(`1` = want))
  expect_error(longest_common_substrings(x, min_strings = 3),
               "`min_strings` must be at most the number of strings (2)", fixed = TRUE)
  expect_identical(longest_common_substrings(as_groups(list(x)), min_strings = 3),
                   list(character()))
})
