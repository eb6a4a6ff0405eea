# The progress bar of a call on the suffix array: named stages, one overall
# percent that never goes back, drawn after zazirezo.progress_after seconds;
# and the groups' steps through progressr from future's workers.

# The lines a call draws on standard error, as (label, stage, percent).
bar_lines <- function(expr) {
  withr_options <- options(zazirezo.progress = TRUE, zazirezo.progress_after = 0)
  on.exit(options(withr_options))
  drawn <- capture.output(invisible(force(expr)), type = "message")
  lines <- unlist(strsplit(paste(drawn, collapse = "\n"), "[\r\n]"))
  lines <- lines[nzchar(trimws(lines))]
  m <- regmatches(lines, regexec("^(.+?): (.+?) +\\[[= ]+\\] +([0-9]+)%$", lines))
  m <- m[lengths(m) == 4L]
  data.frame(label = vapply(m, `[`, "", 2L), stage = vapply(m, `[`, "", 3L),
             percent = as.integer(vapply(m, `[`, "", 4L)))
}

test_that("each call draws one bar of named stages whose percent never goes back", {
  set.seed(25)
  dna <- vapply(1:40, function(i) paste(sample(c("A", "C", "G", "T"), 2000, TRUE),
                                        collapse = ""), "")
  index <- suffix_array(dna)
  build <- c("ranking items", "joining strings", "sorting suffixes", "LCP")
  cases <- list(
    list(call = quote(suffix_array(dna)), label = "Suffix array", stages = build),
    list(call = quote(longest_repeated_substrings(dna)), label = "Longest repeats",
         stages = c(build, "searching", "collecting answers")),
    list(call = quote(longest_common_substrings(dna, locate = TRUE)), label = "Longest common",
         stages = c(build, "searching", "collecting answers", "locating")),
    list(call = quote(repeated_passages(dna, 12, locate = TRUE)), label = "Passages",
         stages = c(build, "finding passages", "ordering passages", "finding passages",
                    "ordering passages", "locating")),
    # Matches against a reference build no index, and read both strands in
    # one pass; those within the query build one.
    list(call = quote(matching_passages(dna[1:20], dna[21:40], min_length = 12)),
         label = "Matches", stages = c("reading text", "matching", "writing matches")),
    list(call = quote(matching_passages(dna[1:20], dna[21:40], min_length = 12,
                                        both_strands = TRUE)),
         label = "Matches", stages = c("reading text", "matching", "writing matches")),
    list(call = quote(matching_passages(dna[1:40], min_length = 12)),
         label = "Matches", stages = c(build, "reading text", "matching", "writing matches")),
    list(call = quote(longest_repeated_substrings(index)), label = "Longest repeats",
         stages = c("searching", "collecting answers")),
    list(call = quote(longest_common_substrings(index)), label = "Longest common",
         stages = c("searching", "collecting answers"))
  )
  for (case in cases) {
    drawn <- bar_lines(eval(case$call))
    what <- deparse(case$call)
    expect_true(nrow(drawn) > 0, info = what)
    expect_equal(unique(drawn$label), case$label, info = what)
    # Stages in the order the call runs them, each entered once per operation.
    expect_equal(rle(drawn$stage)$values, case$stages, info = what)
    expect_false(is.unsorted(drawn$percent), info = what)
    expect_equal(drawn$percent[[nrow(drawn)]], 100L, info = what)
  }
})

test_that("the bar waits zazirezo.progress_after seconds, and the option is checked", {
  x <- c("abcabcabc", "bcabca")
  old <- options(zazirezo.progress = TRUE, zazirezo.progress_after = 60)
  on.exit(options(old))
  expect_identical(capture.output(invisible(longest_repeated_substrings(x)), type = "message"),
                   character())
  for (bad in list(-1, "1", NA_real_, c(1, 2))) {
    options(zazirezo.progress_after = bad)
    expect_error(longest_repeated_substrings(x), "zazirezo.progress_after` must be a number",
                 info = deparse(bad))
  }
})

test_that("each group reaches a progressr handler, from two multisession workers too", {
  skip_if_not_installed("progressr")
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  # progressr signals nothing in a non-interactive session unless asked to.
  old_options <- options(progressr.enable = TRUE)
  on.exit(options(old_options))
  groups <- as_groups(list(a = c("abcab", "cab"), b = c("xyzxy", "zz"), c = "mnmn",
                           d = c("qrq", "rqr"), e = "stst"))
  count_steps <- function(expr) {
    seen <- 0L
    withCallingHandlers(force(expr), progression = function(p) {
      if (identical(p$type, "update")) seen <<- seen + as.integer(p$amount)
    })
    seen
  }
  expected <- longest_repeated_substrings(groups)
  expect_equal(count_steps(longest_repeated_substrings(groups)), 5L)

  old_plan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old_plan), add = TRUE)
  answers <- NULL
  steps <- count_steps(answers <- longest_repeated_substrings(groups))
  expect_equal(steps, 5L)
  expect_identical(answers, expected)
})
