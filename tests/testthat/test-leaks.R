# A result whose native arrays are never released costs a few dozen bytes
# a row; over thousands of calls in a session that is megabytes, and no
# answer is wrong.  Resident memory is the one place it shows.

resident_bytes <- function() {
  line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) * 1024
}

# Twenty strings in which one 20-letter motif occurs ten times each, every
# occurrence between two characters found nowhere else: the motif is the
# longest repeat, the longest common substring and the one long passage, so
# every search has hundreds of rows (occurrences, or pairs of them) to leak.
leak_fixture <- function() {
  set.seed(24)
  motif <- paste(sample(LETTERS, 20, TRUE), collapse = "")
  fence <- 0L
  fenced <- function() {
    fence <<- fence + 2L
    paste0(intToUtf8(0x4E00 + fence), motif, intToUtf8(0x4E01 + fence))
  }
  x <- vapply(1:20, function(i) {
    paste0(vapply(1:10, function(j) {
      paste0(paste(sample(letters, sample(1:10, 1), TRUE), collapse = ""), fenced())
    }, ""), collapse = "")
  }, "")
  list(x = x, motif = motif)
}

test_that("resident memory stays flat over 2,000 calls of each search", {
  skip_if_not(file.exists("/proc/self/status"), "resident memory is read from /proc")
  # Thousands of calls whose measure depends on the machine: run by the
  # project's own test runs, left out of R CMD check unless NOT_CRAN is set.
  if (nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_")) && !identical(Sys.getenv("NOT_CRAN"), "true")) {
    skip("resident-memory test")
  }
  fixture <- leak_fixture()
  x <- fixture$x
  index <- suffix_array(x)
  tree <- suffix_tree(x[1:4])
  many <- rep("ab", 2000)
  searches <- list(
    "longest_repeated_substrings(locate = TRUE)" = function() {
      longest_repeated_substrings(x, locate = TRUE)
    },
    # Thousands of rows a call: a leak of its arrays shows within the calls.
    "longest_repeated_substrings() of many short strings" = function() {
      longest_repeated_substrings(many, locate = TRUE)
    },
    "longest_common_substrings(locate = TRUE)" = function() {
      longest_common_substrings(x, locate = TRUE)
    },
    "repeated_passages(locate = TRUE)" = function() repeated_passages(x, 20, locate = TRUE),
    "shared_passages(locate = TRUE)" = function() shared_passages(x, 20, locate = TRUE),
    "matching_passages()" = function() matching_passages(x[1], x[2], 20),
    "shared_coverage()" = function() shared_coverage(x[1:3], 20),
    "count_occurrences()" = function() count_occurrences(index, fixture$motif),
    "locate_patterns()" = function() locate_patterns(index, fixture$motif),
    "suffix_array()" = function() suffix_array(x),
    "string_set()" = function() string_set(x),
    "a suffix tree's longest_repeated_substrings()" = function() {
      longest_repeated_substrings(tree, locate = TRUE)
    }
  )
  # Native results are released by finalizers, which run only when R
  # collects, and R's own heap grows in steps between collections: a full
  # collection every hundred calls lets both settle within the warm-up, so
  # that what is left after the run is what was never released.
  calls <- function(f, n) {
    for (i in seq_len(n)) {
      f()
      if (i %% 100L == 0L) invisible(gc())
    }
    invisible(gc())
  }
  # Every search warms up before any is measured: the first ones would
  # otherwise count the growth of R's heap under all of them.
  for (name in names(searches)) {
    rows <- searches[[name]]()
    expect_gt(if (is.data.frame(rows)) nrow(rows) else length(rows), 0, label = name)
    calls(searches[[name]], 200L)
  }
  for (name in names(searches)) {
    before <- resident_bytes()
    calls(searches[[name]], 2000L)
    grown <- resident_bytes() - before
    expect_lt(grown, 2 * 1024^2, label = paste(name, "grew by", round(grown / 1024), "kB:"))
  }
})
