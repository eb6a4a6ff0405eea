# Many groups at once: what counts as groups, how they are split and named,
# and that running them in worker processes gives the answers of a serial run.

is_group_input <- Zazirezo:::is_group_input
run_groups <- Zazirezo:::run_groups

# A group function that shows what it was called with.
echo <- function(x, k = 0, by = "unset") list(x = x, k = k, by = by)

test_that("group inputs are told from single inputs", {
  cases <- list(
    list(x = c("ab", "cd"), by = NULL, unit = "char", groups = FALSE),
    list(x = as_groups(list("ab", "cd")), by = NULL, unit = "char", groups = TRUE),
    list(x = as_groups(list()), by = NULL, unit = "char", groups = TRUE),
    list(x = as_groups(list("ab")), by = NULL, unit = c("char", "byte", "token"), groups = TRUE),
    list(x = string_set("ab"), by = NULL, unit = "char", groups = FALSE),
    list(x = suffix_tree("ab"), by = NULL, unit = "char", groups = FALSE),
    list(x = c("ab", "cd"), by = c(1, 2), unit = "byte", groups = TRUE),
    # One token input is a list of token vectors; groups of them are a list
    # of such lists.
    list(x = list(c("a", "b"), "c"), by = NULL, unit = "token", groups = FALSE),
    list(x = list(list(c("a", "b")), list("c")), by = NULL, unit = "token", groups = TRUE),
    list(x = list(c("a", "b"), "c"), by = c("u", "v"), unit = "token", groups = TRUE)
  )
  for (case in cases) {
    expect_identical(is_group_input(case$x, case$by, case$unit), case$groups,
                     info = deparse(case[c("x", "by", "unit")]))
  }
  # A plain list is not guessed at: word vectors searched as groups of single
  # words would give the longest words, which look like an answer.
  words <- list(c("to", "be", "or"), c("not", "to", "be"))
  both_ways <- "give unit = \"token\" if its elements are token vectors, or as_groups(x)"
  for (x in list(words, list("ab", "cd"), list())) {
    expect_error(is_group_input(x, NULL, "char"), both_ways, fixed = TRUE)
  }
  expect_error(longest_common_substrings(words, min_strings = 2), both_ways, fixed = TRUE)
  expect_error(shared_passages(words, 2), both_ways, fixed = TRUE)
  expect_identical(longest_common_substrings(words, unit = "token"), list(c("to", "be")))
  expect_error(as_groups("ab"), "must be a list", fixed = TRUE)
})

test_that("a grouping is checked against its input", {
  cases <- list(
    list(x = c("a", "b", "c"), by = c(1, 2), error = "one value per element"),
    list(x = c("a", "b"), by = c(1, NA), error = "must not contain NA"),
    list(x = c("a", "b"), by = list(1, 2), error = "one value per element"),
    list(x = list("a", "b"), by = c(1, 2), error = "character vector when `by`"),
    list(x = string_set(c("a", "b")), by = c(1, 2), error = "character vector when `by`")
  )
  for (case in cases) {
    expect_error(is_group_input(case$x, case$by, "char"), case$error,
                 info = deparse(case$by))
  }
})

test_that("groups are split, named and passed their arguments", {
  old <- options(zazirezo.future = FALSE)
  on.exit(options(old))
  # A list keeps its names (or their absence) and its order.
  got <- run_groups(echo, list(b = "x", a = c("y", "z")), NULL, list(k = 3))
  expect_named(got, c("b", "a"))
  expect_identical(got$a, list(x = c("y", "z"), k = 3, by = NULL))
  expect_null(names(run_groups(echo, list("x", "y"), NULL, list())))
  # `by` groups as split() does: sorted values, factor levels, unused levels
  # dropped, order within a group kept; the groups themselves get by = NULL.
  got <- run_groups(echo, c("p", "q", "r", "s"), c(2, 1, 2, 1), list(k = 1, by = c(2, 1, 2, 1)))
  expect_named(got, c("1", "2"))
  expect_identical(got[["1"]], list(x = c("q", "s"), k = 1, by = NULL))
  expect_identical(got[["2"]]$x, c("p", "r"))
  by <- factor(c("late", "early", "late"), levels = c("late", "unused", "early"))
  expect_named(run_groups(echo, c("p", "q", "r"), by, list()), c("late", "early"))
  expect_identical(run_groups(echo, list(), NULL, list()), list())
})

test_that("a string set in a group travels as text, a tree is refused", {
  old <- options(zazirezo.future = FALSE)
  on.exit(options(old))
  s <- string_set(c("first", "second"))
  add_strings(s, "third")
  bytes <- string_set(c("\u00e9t\u00e9", "x"), unit = "byte")
  words <- string_set(list(c("a", "rose"), c("is", "a", "rose")), unit = "token")
  # The worker gets an equal set of its own: same members, order and unit.
  same <- function(x, by = NULL) {
    list(set = Zazirezo:::is_string_set(x), members = as.list(x), unit = Zazirezo:::set_unit(x))
  }
  got <- run_groups(same, list(s, bytes, words), NULL, list())
  for (i in 1:3) {
    original <- list(s, bytes, words)[[i]]
    expect_identical(got[[i]], list(set = TRUE, members = as.list(original),
                                    unit = Zazirezo:::set_unit(original)))
  }
  expect_error(run_groups(echo, list(ok = "ab", bad = suffix_tree("ab")), NULL, list()),
               "group \"bad\" is a suffix tree")
  expect_error(run_groups(echo, list("ab", suffix_tree("ab")), NULL, list()),
               "group 2 is a suffix tree")
})

test_that("an error in one group stops the run", {
  old <- options(zazirezo.future = FALSE)
  on.exit(options(old))
  failing <- function(x, by = NULL) if (identical(x, "bad")) stop("group failed") else x
  expect_error(run_groups(failing, list("ok", "bad"), NULL, list()), "group failed")
})

# Random groups of strings over a small alphabet, with repeats in them.
random_groups <- function(groups, seed) {
  set.seed(seed)
  lapply(seq_len(groups), function(g) {
    vapply(seq_len(sample(1:4, 1)), function(i) {
      paste(sample(c("a", "b", "c"), sample(1:12, 1), replace = TRUE), collapse = "")
    }, "")
  })
}

searches <- function(x, min_length = 0, by = NULL) {
  list(repeated = longest_repeated_substrings(x, min_length = min_length),
       common = longest_common_substrings(x, min_length = min_length))
}

test_that("groups answer as the searches do one group at a time", {
  old <- options(zazirezo.future = FALSE)
  on.exit(options(old))
  x <- random_groups(30, 11)
  names(x) <- sprintf("g%02d", seq_along(x))
  got <- run_groups(searches, x, NULL, list(min_length = 2))
  expect_identical(got, lapply(x, searches, min_length = 2))
})

test_that("serial groups leave the caller's random numbers alone and keep its options", {
  # Both serial paths: future.apply under the sequential plan, and lapply.
  for (through_future in c(TRUE, FALSE)) {
    old <- options(zazirezo.future = through_future)
    on.exit(options(old), add = TRUE)
    set.seed(3)
    expected <- runif(2)
    set.seed(3)
    answers <- longest_common_substrings(as_groups(list(c("xabc", "yabd"), c("ab", "b"))))
    expect_identical(answers, list("ab", "b"))
    expect_identical(runif(2), expected)
    options(zazirezo.max_memory = 1000)
    expect_error(longest_repeated_substrings(as_groups(list("ab", strrep("ab", 50)))),
                 "more than the limit")
    options(zazirezo.max_memory = NULL)
  }
})

test_that("worker processes give the answers of a serial run", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  old_plan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old_plan), add = TRUE)
  x <- random_groups(40, 12)
  names(x) <- sprintf("g%02d", seq_along(x))
  x$set <- string_set(c("abcab", "cabca"))
  parallel <- run_groups(searches, x, NULL, list(min_length = 1))
  # The package's own functions travel by name rather than as copies.
  located <- longest_common_substrings(as_groups(x), min_strings = 1, locate = TRUE)
  old <- options(zazirezo.future = FALSE)
  on.exit(options(old), add = TRUE)
  serial <- run_groups(searches, x, NULL, list(min_length = 1))
  expect_identical(parallel, serial)
  expect_identical(located, longest_common_substrings(as_groups(x), min_strings = 1, locate = TRUE))
  options(zazirezo.future = TRUE)
  # The groups did run elsewhere: in processes other than this one.
  pids <- unlist(run_groups(function(x, by = NULL) Sys.getpid(), as.list(1:4), NULL, list()))
  expect_false(any(pids == Sys.getpid()))
  # A failing group's error reaches the caller from a worker too.
  failing <- function(x, by = NULL) if (identical(x, "bad")) stop("group failed") else x
  expect_error(run_groups(failing, list("ok", "bad"), NULL, list()), "group failed")
  # The memory limit set here holds in the workers.
  options(zazirezo.max_memory = 1000)
  expect_error(longest_repeated_substrings(as_groups(list("ab", strrep("ab", 50)))),
               "more than the limit")
  options(zazirezo.max_memory = NULL)
  expect_identical(longest_repeated_substrings(as_groups(list("ab", "abab"))),
                   list(character(), "ab"))
})

# Rows of each group's answer in one data frame, the group first: its name,
# or its place in an unnamed list.
stack_groups <- function(answers) {
  group <- if (is.null(names(answers))) seq_along(answers) else names(answers)
  parts <- lapply(seq_along(answers), function(i) {
    a <- as.data.frame(answers[[i]])
    cbind(data.frame(group = rep(group[[i]], nrow(a)), stringsAsFactors = FALSE), a)
  })
  as_rows(do.call(rbind, parts))
}

test_that("workers find the package where this session loaded it from", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  # A library no R process has on its path: only library(lib.loc =) names it.
  lib <- tempfile("lib")
  dir.create(lib)
  on.exit(unlink(lib, recursive = TRUE))
  file.copy(find.package("Zazirezo"), lib, recursive = TRUE)
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf("library(Zazirezo, lib.loc = %s)", deparse(lib)),
    "future::plan(future::multisession, workers = 2)",
    "x <- as_groups(list(c('xabc', 'yabd'), c('hello', 'yellow')))",
    "cat(unlist(longest_common_substrings(x)), sep = ' ')"), script)
  others <- setdiff(.libPaths(), dirname(find.package("Zazirezo")))
  env <- c(sprintf("R_LIBS=%s", paste(others, collapse = .Platform$path.sep)),
           "R_LIBS_USER=NULL", "R_LIBS_SITE=NULL")
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), script,
                                  stdout = TRUE, stderr = TRUE, env = env))
  expect_identical(out[length(out)], "ab ello", info = paste(out, collapse = "\n"))
})

test_that("the searches answer each group as they answer it alone", {
  old <- options(zazirezo.future = FALSE)
  on.exit(options(old))
  x <- c("abcab", "xabcx", "yzyz", "zyzy", "\u00e9t\u00e9t\u00e9")
  by <- c("p", "p", "q", "q", "r")
  words <- list(list(c("a", "rose", "is", "a", "rose")), list(c("to", "be"), c("or", "not", "to", "be")))
  cases <- list(
    # With `by`, located strings are counted in `x`: a group's own answer,
    # its strings mapped to their places in `x`.
    list(call = function(...) longest_repeated_substrings(x, by = by, ...),
         alone = function(g, ...) longest_repeated_substrings(g, ...), groups = split(x, by),
         places = split(seq_along(x), by)),
    list(call = function(...) longest_common_substrings(as_groups(as.list(x)), ...),
         alone = function(g, ...) longest_common_substrings(g, ...), groups = as.list(x)),
    list(call = function(...) longest_common_substrings(as_groups(split(x, by)), min_strings = 1,
                                                        ...),
         alone = function(g, ...) longest_common_substrings(g, min_strings = 1, ...),
         groups = split(x, by)),
    list(call = function(...) longest_common_substrings(words, unit = "token", ...),
         alone = function(g, ...) longest_common_substrings(g, unit = "token", ...),
         groups = words)
  )
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    for (locate in c(FALSE, TRUE)) {
      want <- lapply(case$groups, case$alone, locate = locate)
      if (locate && !is.null(case$places)) {
        for (g in names(want)) want[[g]]$string <- case$places[[g]][want[[g]]$string]
      }
      if (locate) want <- stack_groups(want)
      expect_identical(case$call(locate = locate), want, info = paste(i, locate))
    }
  }
  expect_error(longest_repeated_substrings(x, by = by[-1]), "one value per element")
})

test_that("located strings index the input, not the group", {
  old <- options(zazirezo.future = FALSE)
  on.exit(options(old))
  x <- c("xab", "q", "yab", "qq")
  by <- c("g", "h", "g", "h")
  located <- longest_common_substrings(x, by = by, locate = TRUE)
  expect_identical(located$group, c("g", "g", "h", "h", "h"))
  expect_identical(located$string, c(1L, 3L, 2L, 4L, 4L))
  passages <- repeated_passages(x, 1, by = by, locate = TRUE)
  expect_identical(passages$string[passages$group == "g"],
                   repeated_passages(x[c(1, 3)], 1, locate = TRUE)$string * 2L - 1L)
  # A set in a group keeps counting its empty strings, as it does alone.
  set <- string_set(c("ab", "", "ab"))
  expect_identical(longest_repeated_substrings(as_groups(list(set)), locate = TRUE)$string,
                   longest_repeated_substrings(set, locate = TRUE)$string)
  expect_identical(longest_repeated_substrings(set, locate = TRUE)$string, c(1L, 3L))
  words <- string_set(list(c("a", "b"), character(), c("a", "b")), unit = "token")
  expect_identical(longest_repeated_substrings(as_groups(list(words)), locate = TRUE)$string,
                   c(1L, 3L))
})
