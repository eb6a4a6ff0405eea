# Running out of memory is an error, never a smaller or empty answer.  The
# engine's nth allocation is made to fail for n = 1, 2, ... until a call no
# longer reaches n: every call must then either give its whole answer or stop
# with "not enough memory", leaving what it was given as it was.

fail_allocation <- function(n) {
  .Call("R_testFailAllocation", as.numeric(n), PACKAGE = "Zazirezo")
}

oom_message <- "^not enough memory"

# Runs f() under each failing allocation in turn.  A run the failure reached
# must end in the error, and after it `unchanged()` must hold; the first run
# it did not reach must give `expected`.
expect_all_or_error <- function(f, expected, unchanged = function() TRUE, label = "") {
  on.exit(fail_allocation(0))
  for (n in seq_len(5000L)) {
    fail_allocation(n)
    outcome <- tryCatch(f(), error = function(e) e)
    fired <- fail_allocation(0)
    if (!fired) {
      expect_false(inherits(outcome, "error"), info = paste(label, "n =", n))
      expect_identical(outcome, expected, info = paste(label, "n =", n))
      return(invisible(n))
    }
    expect_true(inherits(outcome, "error") && grepl(oom_message, conditionMessage(outcome)),
                info = paste(label, "n =", n, "gave", paste(format(outcome), collapse = " ")))
    expect_true(unchanged(), info = paste(label, "n =", n, ": the input changed"))
  }
  fail(paste(label, ": the sweep did not end"))
}

test_that("a set is made whole or not at all, in every unit", {
  skip_without_test_hook("R_testFailAllocation")
  cases <- list(
    list(x = c("abab", "", "ba", "abab"), unit = "byte"),
    list(x = c("\u00e9t\u00e9", "t\u00e9", ""), unit = "char"),
    list(x = list(c("a", "b"), character(), c("b", "a", "b")), unit = "token")
  )
  for (case in cases) {
    want <- as.list(string_set(case$x, unit = case$unit))
    expect_all_or_error(function() as.list(string_set(case$x, unit = case$unit)), want,
                        label = case$unit)
  }
})

test_that("a failed add_strings() leaves the set and its positions as they were", {
  skip_without_test_hook("R_testFailAllocation")
  cases <- list(
    list(x = c("abcab", "cab"), more = c("", "bca", "abc"), unit = "byte"),
    list(x = c("abcab", "cab"), more = c("\u00e9ab", "", "cab\u00e9"), unit = "char"),
    list(x = list(c("a", "b")), more = list(c("b", "a"), c("a", "b", "a")), unit = "token")
  )
  for (case in cases) {
    whole <- string_set(case$x, unit = case$unit)
    add_strings(whole, case$more)
    want <- list(as.list(whole),
                 longest_repeated_substrings(whole, locate = TRUE))
    set <- string_set(case$x, unit = case$unit)
    before <- list(as.list(set), length(set),
                   longest_repeated_substrings(set, locate = TRUE))
    unchanged <- function() {
      identical(list(as.list(set), length(set),
                     longest_repeated_substrings(set, locate = TRUE)), before)
    }
    expect_all_or_error(function() {
      add_strings(set, case$more)
      NULL
    }, NULL, unchanged, label = case$unit)
    expect_identical(list(as.list(set), longest_repeated_substrings(set, locate = TRUE)), want,
                     info = case$unit)
  }
})

test_that("builds and searches on a tree give their whole answer or the error", {
  skip_without_test_hook("R_testFailAllocation")
  # Answers longer than a print slot (4096 bytes) need memory for their text.
  long <- strrep("abcdefghij", 450)
  x <- c(paste0("x", long, "y"), paste0("z", long), "qq")
  tree <- suffix_tree(x)
  searches <- list(
    build = function() as.data.frame(suffix_tree(x), max_label = Inf),
    repeated = function() longest_repeated_substrings(tree),
    common_located = function() longest_common_substrings(tree, min_strings = 2, locate = TRUE),
    texts = function() as.character(string_set(x)),
    edges = function() as.data.frame(tree, max_label = Inf)
  )
  for (name in names(searches)) {
    f <- searches[[name]]
    expect_all_or_error(f, f(), label = name)
  }
  expect_identical(longest_repeated_substrings(tree), long)
})

test_that("searches on the suffix array give their whole answer or the error", {
  skip_without_test_hook("R_testFailAllocation")
  x <- c("abracadabra", "cadabra", "", "abra")
  index <- suffix_array(x)
  searches <- list(
    repeated = function() longest_repeated_substrings(x, locate = TRUE),
    shared = function() longest_common_substrings(x, min_strings = 2),
    passages = function() repeated_passages(x, min_length = 2),
    matches = function() matching_passages(x[1:2], x[4], min_length = 2),
    index = function() locate_patterns(suffix_array(x), c("abra", "a")),
    lookup = function() count_occurrences(index, c("abra", "zz"))
  )
  for (name in names(searches)) {
    f <- searches[[name]]
    expect_all_or_error(f, f(), label = name)
  }
})

test_that("the raw searches tell no answer from no memory", {
  skip_without_test_hook("R_testFailAllocation")
  tree <- raw_new_tree(raw_new_set(c("abc", "xyz")))
  # Nothing is repeated: the answer is a set at a null address, as it is
  # for a restored tree; an empty set means the empty string qualifies.
  expect_all_or_error(function() raw_texts(raw_search(tree, c(0L, 0L), TRUE)), character())
  expect_all_or_error(function() raw_length(raw_search(tree, c(0L, 0L), FALSE)), 0L)
  ref <- raw_new_set(c("ab", "b"))
  expect_all_or_error(function() raw_add(ref, c("cd", "", "e")), 4L,
                      function() identical(raw_texts(ref), c("b", "ab")))
})

# A real shortage, not an injected one: a child R process runs under a
# 400 MB address-space limit, enough to start R and load the package (about
# 110 MB) but not for the set, the tree or the suffix array it is asked for.
# Each must stop with the error, and the process must go on working after.
test_that("under an address-space limit, builds and searches stop with the error", {
  skip_on_os("windows")
  # A child process: run by the project's own test runs, left out of R CMD
  # check unless NOT_CRAN is set.
  if (nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_")) && !identical(Sys.getenv("NOT_CRAN"), "true")) {
    skip("child-process test")
  }
  limit_kb <- 400L * 1024L
  if (system2("sh", c("-c", shQuote(sprintf("ulimit -v %d", limit_kb))),
              stdout = FALSE, stderr = FALSE) != 0L) {
    skip("ulimit -v is not available")
  }
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "suppressPackageStartupMessages(library(Zazirezo))",
    "cat('loaded\\n')",
    "options(zazirezo.max_memory = Inf)",
    "report <- function(what, expr) {",
    "  out <- tryCatch({ value <- expr; paste('gave', length(value)) },",
    "                  error = function(e) conditionMessage(e))",
    "  cat(what, ': ', out, '\\n', sep = '')",
    "}",
    "set.seed(1)",
    "x <- paste(sample(c('a', 'c', 'g', 't'), 3e6, TRUE), collapse = '')",
    # 200 members of 3 MB each, one string in R: the engine's copies alone
    # pass the limit.
    "report('set', string_set(rep(x, 200), unit = 'byte'))",
    # About 350 bytes a character: some 1 GB.
    "report('tree', suffix_tree(x, unit = 'byte'))",
    # About 9 bytes a character: some 540 MB.
    "report('array', longest_repeated_substrings(strrep(x, 20), unit = 'byte'))",
    "invisible(gc())",
    "cat('after: ', identical(longest_repeated_substrings(suffix_tree(c('abcab', 'xab'))), 'ab'),",
    "    '\\n', sep = '')"
  ), script)
  command <- sprintf("ulimit -v %d && exec %s --vanilla %s", limit_kb,
                     shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script))
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  out <- suppressWarnings(system2("sh", c("-c", shQuote(command)), stdout = TRUE, stderr = TRUE,
                                  env = paste0("R_LIBS=", shQuote(libs))))
  if (!("loaded" %in% out)) skip("R cannot start and load the package under the limit")
  expect_true("set: not enough memory for the string set" %in% out, info = paste(out, collapse = "\n"))
  expect_true("tree: not enough memory to build the suffix tree" %in% out,
              info = paste(out, collapse = "\n"))
  expect_true("array: not enough memory for the search" %in% out, info = paste(out, collapse = "\n"))
  expect_true("after: TRUE" %in% out, info = paste(out, collapse = "\n"))
})
