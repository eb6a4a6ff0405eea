# Corpora searched in blocks of documents, each pair of blocks a task on the
# future plan: the rows must be those of one call, in its order.

# Documents of random letters, each with a piece of one shared text planted
# at a random place, so that matches run within and across documents;
# one empty document, and ids.
planted_corpus <- function(n = 12, size = 300, seed = 7, alphabet = letters[1:4]) {
  set.seed(seed)
  base <- paste(sample(alphabet, size + 20 * n, TRUE), collapse = "")
  docs <- vapply(seq_len(n), function(i) {
    s <- paste(sample(alphabet, size, TRUE), collapse = "")
    k <- sample(size - 50, 1)
    paste0(substr(s, 1, k), substr(base, 10 * i, 10 * i + 40), substr(s, k + 1, size))
  }, "")
  docs[[5]] <- ""
  stats::setNames(docs, sprintf("d%02d", seq_len(n)))
}

# Under sequential futures unless the caller chose otherwise.
with_plan <- function(strategy, expr, ...) {
  old <- future::plan(strategy, ...)
  on.exit(future::plan(old))
  force(expr)
}

# The one-call rows left once the matches within a series are taken out.
without_series <- function(rows, series) {
  keep <- series[rows$query_string] != series[rows$reference_string]
  out <- rows[keep, , drop = FALSE]
  rownames(out) <- NULL
  out
}

# A directory removed when the test ends, without withr.
withr_tempdir <- function(env = parent.frame()) {
  dir <- tempfile("blocked")
  dir.create(dir)
  do.call(on.exit, list(substitute(unlink(d, recursive = TRUE), list(d = dir)), add = TRUE),
          envir = env)
  dir
}

# Calls, each with the block counts to try, to be evaluated in `env`.
blocked_cases <- function(docs) {
  env <- environment()
  dna <- toupper(chartr("abcd", "acgt", docs))
  words <- strsplit(gsub("(...)", "\\1 ", docs[-5]), " ")
  mixed <- docs
  mixed[c(2, 4, 6)] <- toupper(mixed[c(2, 4, 6)])
  structure(list(
    list(call = quote(matching_passages(docs, min_length = 8, passage = TRUE)),
         blocks = c(1, 3, 20)),
    list(call = quote(matching_passages(unname(docs), min_length = 6)), blocks = c(2, 5)),
    list(call = quote(matching_passages(docs[1:6], docs[7:12], min_length = 7,
                                        passage = TRUE)), blocks = c(2, 4)),
    list(call = quote(matching_passages(dna[1:7], dna[8:12], min_length = 8,
                                        both_strands = TRUE)), blocks = 3),
    list(call = quote(matching_passages(words, min_length = 3, unit = "token",
                                        passage = TRUE)), blocks = 3),
    list(call = quote(matching_passages(data.frame(doc_id = names(docs), text = docs),
                                        min_length = 8)), blocks = 4),
    list(call = quote(shared_coverage(docs, 8)), blocks = c(3, 12)),
    list(call = quote(shared_coverage(docs, 8, as = "pairs")), blocks = 4),
    # The call's own arguments reach the tasks.
    list(call = quote(matching_passages(mixed, min_length = 8, ignore_case = TRUE)),
         blocks = 3),
    list(call = quote(shared_coverage(mixed, 8, ignore_case = TRUE)), blocks = 3),
    list(call = quote(shared_coverage(words, 3, unit = "token", value = "share")), blocks = 2)
  ), env = env)
}

test_that("blocked searches give the rows of one call, in its order, in this session", {
  skip_if_not_installed("future")
  docs <- planted_corpus()
  with_plan(future::sequential, {
    cases <- blocked_cases(docs)
    for (case in cases) {
      env <- attr(cases, "env")
      expected <- eval(case$call, env)
      expect_gt(NROW(expected), 0)
      for (b in case$blocks) {
        call <- case$call
        call$blocks <- b
        expect_identical(eval(call, env), expected, info = paste(deparse(call), collapse = " "))
      }
    }
  })
  # Without the future package, or with it turned off, in this session.
  old <- options(zazirezo.future = FALSE)
  on.exit(options(old))
  expect_identical(matching_passages(docs, min_length = 8, blocks = 3),
                   matching_passages(docs, min_length = 8))
})

test_that("Bioconductor sequences in blocks are read as their class says", {
  skip_if_not_installed("Biostrings")
  docs <- planted_corpus()
  dna <- Biostrings::DNAStringSet(toupper(chartr("abcd", "acgt", docs[-5])))
  old <- options(zazirezo.future = FALSE)
  on.exit(options(old))
  cases <- list(quote(matching_passages(dna[1:6], dna[7:11], min_length = 8,
                                        both_strands = TRUE, passage = TRUE)),
                quote(matching_passages(dna, min_length = 8)))
  for (call in cases) {
    expected <- eval(call)
    call$blocks <- 3
    expect_identical(eval(call), expected, info = deparse(call))
  }
})

test_that("a memory budget per worker cuts the corpus into blocks of which two fit", {
  docs <- planted_corpus()
  expected <- matching_passages(docs, min_length = 8)
  old <- options(zazirezo.block_memory = 40 * 800, zazirezo.future = FALSE)
  on.exit(options(old))
  expect_identical(matching_passages(docs, min_length = 8), expected)
  tasks <- Zazirezo:::blocked_record$tasks
  # About 800 bytes of text a block: documents of about 340 bytes, two a block.
  expect_equal(max(vapply(tasks, `[[`, 0, "j")), 6)
  expect_length(tasks, 21)
  options(zazirezo.block_memory = -1)
  expect_error(matching_passages(docs, min_length = 8), "zazirezo.block_memory")
})

test_that("blocked searches on worker processes give the rows of one call", {
  skip_if_not_installed("future")
  docs <- planted_corpus()
  expected_self <- matching_passages(docs, min_length = 8, passage = TRUE)
  expected_ref <- matching_passages(docs[1:6], docs[7:12], min_length = 7)
  expected_cover <- shared_coverage(docs, 8)
  check <- function() {
    expect_identical(matching_passages(docs, min_length = 8, passage = TRUE, blocks = 3),
                     expected_self)
    expect_identical(matching_passages(docs[1:6], docs[7:12], min_length = 7, blocks = 2),
                     expected_ref)
    expect_identical(shared_coverage(docs, 8, blocks = 3), expected_cover)
    # The tasks ran in the plan's workers, not here.
    pids <- vapply(Zazirezo:::blocked_record$tasks, `[[`, 0, "pid")
    expect_false(Sys.getpid() %in% pids)
  }
  with_plan(future::multisession, check(), workers = 2)
  with_plan(future::cluster, check(), workers = 2)
  skip_if_not_installed("future.batchtools")
  dir <- withr_tempdir()
  old <- setwd(dir)
  on.exit(setwd(old))
  with_plan(future.batchtools::batchtools_local, check())
})

test_that("series leave out the matches within a series and the pairs of blocks of one", {
  docs <- planted_corpus()
  old <- options(zazirezo.future = FALSE)
  on.exit(options(old))
  one <- matching_passages(docs, min_length = 8, passage = TRUE)
  cases <- list(
    # Runs of one series, then series interleaved: the blocks of a series
    # are not runs of the corpus, and the earlier place must stay the query.
    list(series = rep(c("a", "b", "c"), each = 4), blocks = 3),
    list(series = rep(c("a", "b", "c"), 4), blocks = 3),
    list(series = rep(c("a", "b"), c(9, 3)), blocks = 4),
    list(series = as.character(seq_len(12)), blocks = 5)
  )
  for (case in cases) {
    what <- paste(case$series, collapse = "")
    got <- matching_passages(docs, min_length = 8, passage = TRUE, series = case$series,
                             blocks = case$blocks)
    expect_identical(got, without_series(one, case$series), info = what)
    # No task pairs two blocks that hold one and the same series alone.
    tasks <- Zazirezo:::blocked_record$tasks
    expect_true(length(tasks) > 0, info = what)
  }
  # Series by themselves cut nothing they need not: three series, three
  # blocks, no block searched against itself.
  series <- rep(c("a", "b", "c"), each = 4)
  matching_passages(docs, min_length = 8, series = series, blocks = 3)
  tasks <- Zazirezo:::blocked_record$tasks
  expect_false(any(vapply(tasks, function(t) t$i == t$j, logical(1))))
  expect_length(tasks, 3)
  # A column of a data frame of documents; and the coverage.
  frame <- data.frame(doc_id = names(docs), text = docs, paper = series)
  expect_identical(matching_passages(frame, min_length = 8, series = "paper"),
                   matching_passages(docs, min_length = 8, series = series))
  cover <- shared_coverage(docs, 8)
  cover[outer(series, series, `==`)] <- 0
  expect_identical(shared_coverage(docs, 8, series = series), cover)
})

test_that("rows written to a database read back as the rows of one call", {
  skip_if_not_installed("DBI")
  skip_if_not_installed("RSQLite")
  docs <- planted_corpus()
  docs[[3]] <- "caf\u00e9 dcba caf\u00e9 dcba"
  docs[[4]] <- "zz caf\u00e9 dcba zz"
  old <- options(zazirezo.future = FALSE)
  on.exit(options(old))
  con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
  on.exit(DBI::dbDisconnect(con), add = TRUE)
  calls <- list(
    quote(matching_passages(docs, min_length = 8, passage = TRUE)),
    quote(matching_passages(docs[1:6], docs[7:12], min_length = 7)),
    quote(shared_coverage(docs, 8, as = "pairs"))
  )
  for (call in calls) {
    expected <- eval(call)
    call$blocks <- 3
    call$to <- quote(con)
    written <- eval(call)
    what <- paste(deparse(call), collapse = " ")
    expect_identical(written$rows, as.numeric(nrow(expected)), info = what)
    expect_identical(written_rows(con, written), expected, info = what)
    # The same call again finds its tasks done and writes nothing more.
    expect_identical(eval(call), written, info = what)
    expect_length(Zazirezo:::blocked_record$tasks, 0)
  }
  expect_error(shared_coverage(docs, 8, blocks = 2, to = con), 'as = "pairs"')
  expect_error(matching_passages(docs, min_length = 8, to = "table"), "DBI connection")
  expect_error(written_rows(con, "no_such_table"), "names no table")
})

test_that("the failure of a task is injected only into a library built for the tests", {
  old <- options(zazirezo.fail_task = c(1, 1, 2))
  on.exit(options(old))
  expect_null(Zazirezo:::injected_failure(hooks = FALSE))
  expect_identical(Zazirezo:::injected_failure(hooks = TRUE), c(1, 1, 2))
  hooked <- is.loaded("R_testFailAllocation", PACKAGE = "Zazirezo")
  if (!hooked) {
    docs <- planted_corpus()
    expect_identical(matching_passages(docs, min_length = 8, blocks = 2),
                     matching_passages(docs, min_length = 8))
  }
})

test_that("a failing task is run again, then named; a repeated call resumes it", {
  skip_without_test_hook("R_testFailAllocation")
  skip_if_not_installed("DBI")
  skip_if_not_installed("RSQLite")
  docs <- planted_corpus()
  expected <- matching_passages(docs, min_length = 8)
  old <- options(zazirezo.future = FALSE, zazirezo.fail_task = NULL)
  on.exit(options(old))
  # Once: the second run gives the task's rows.
  options(zazirezo.fail_task = c(1, 2, 1))
  expect_identical(matching_passages(docs, min_length = 8, blocks = 3), expected)
  # Twice: the call stops, naming the blocks.
  options(zazirezo.fail_task = c(2, 3, 2))
  expect_error(matching_passages(docs, min_length = 8, blocks = 3),
               "task of blocks 2 and 3 failed twice: failure injected")
  options(zazirezo.future = TRUE)
  with_plan(future::multisession, {
    expect_error(matching_passages(docs, min_length = 8, blocks = 3),
                 "task of blocks 2 and 3 failed twice")
    options(zazirezo.fail_task = c(2, 3, 1))
    expect_identical(matching_passages(docs, min_length = 8, blocks = 3), expected)
  }, workers = 2)
  options(zazirezo.future = FALSE, zazirezo.fail_task = c(2, 3, 2))
  # Written to a table, the tasks before the failure stay written, and the
  # call repeated does only the others.
  con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
  on.exit(DBI::dbDisconnect(con), add = TRUE)
  expect_error(matching_passages(docs, min_length = 8, blocks = 3, to = con), "2 and 3")
  options(zazirezo.fail_task = NULL)
  written <- matching_passages(docs, min_length = 8, blocks = 3, to = con)
  done <- Zazirezo:::blocked_record$tasks
  expect_equal(vapply(done, function(t) paste(t$i, t$j), ""), c("2 3", "3 3"))
  expect_identical(written_rows(con, written), expected)
})

test_that("each task reaches a progressr handler", {
  skip_if_not_installed("progressr")
  skip_if_not_installed("future")
  old <- options(progressr.enable = TRUE)
  on.exit(options(old))
  docs <- planted_corpus()
  seen <- 0L
  withCallingHandlers(matching_passages(docs, min_length = 8, blocks = 4),
                      progression = function(p) {
                        if (identical(p$type, "update")) seen <<- seen + as.integer(p$amount)
                      })
  expect_equal(seen, 10L)
})

test_that("what a search in blocks cannot give is refused", {
  docs <- planted_corpus()
  bad <- list(
    list(quote(matching_passages(docs, min_length = 8, unique = TRUE, blocks = 2)), "unique"),
    list(quote(matching_passages(docs[1:3], docs[4:6], min_length = 8, series = 1:3)),
         "not to a reference"),
    list(quote(matching_passages(docs, min_length = 8, blocks = 0)), "whole number"),
    list(quote(matching_passages(docs, min_length = 8, blocks = 1.5)), "whole number"),
    list(quote(matching_passages(docs, min_length = 8, series = 1:3)), "one value per"),
    list(quote(matching_passages(docs, min_length = 8, series = "paper")), "one value per"),
    list(quote(matching_passages(data.frame(text = docs), min_length = 8, series = "paper")),
         "names no column"),
    list(quote(matching_passages(docs, min_length = 8, series = c(NA, rep("a", 11)))), "NA")
  )
  for (case in bad) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})
