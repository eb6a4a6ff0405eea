# Ctrl-C during a long build: a child R process builds a tree (or searches
# on the suffix array) over a large random text or many short strings,
# receives SIGINT part-way, and must catch the interrupt at once, give the
# memory back, stay alive, and go on building and searching, with the
# collector finding nothing broken.  The same builds show whether the
# progress bar appears only when asked for.

# A few seconds of child processes: run by the project's own test runs, left
# out of R CMD check unless NOT_CRAN is set.
skip_in_check <- function() {
  if (nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_")) && !identical(Sys.getenv("NOT_CRAN"), "true")) {
    skip("long child-process test")
  }
}

random_text <- function(size) sprintf("x <- rawToChar(as.raw(sample(97:122, %.0f, TRUE)))", size)

# The child reports when it caught the interrupt, and its resident memory
# before the build, at its peak and after it (MB), so that the parent can
# tell how fast the build gave up and whether it let its memory go.
#
# The signal goes two seconds into the call, and with `grow_mb` not before
# the child has grown by that much: how far a build gets in two seconds
# depends on the machine and its load.
interrupt_child <- function(progress_option, call = "suffix_tree(x, unit = 'byte')",
                            input = random_text(2e7), grow_mb = 0) {
  dir <- tempfile("interrupt")
  dir.create(dir)
  script <- file.path(dir, "child.R")
  ready <- file.path(dir, "ready")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(.libPaths()[1])),
    "suppressPackageStartupMessages(library(Zazirezo))",
    progress_option,
    "set.seed(7)",
    input,
    "rss <- function(field = 'VmRSS') {",
    "  s <- tryCatch(readLines('/proc/self/status'), error = function(e) character(0))",
    "  v <- sub('[^0-9]*([0-9]+).*', '\\\\1', grep(paste0('^', field), s, value = TRUE))",
    "  if (length(v) == 1) as.numeric(v) / 1024 else NA_real_",
    "}",
    "invisible(gc())",
    "rss_before <- rss()",
    sprintf("file.create(%s)", deparse(ready)),
    sprintf("r <- tryCatch({ %s; 'finished' },", call),
    "              interrupt = function(e) 'caught')",
    "caught_at <- as.numeric(Sys.time())",
    "cat('build:', r, '\\n')",
    "invisible(gc())",
    "cat(sprintf('caught at: %.3f\\nrss: %.0f %.0f %.0f\\n', caught_at, rss_before,",
    "            rss('VmHWM'), rss()))",
    "cat('after:', longest_common_substrings(c('xabcq', 'yabcr')), '\\n')",
    "invisible(gc())",
    "cat('alive\\n')"
  ), script)
  out <- file.path(dir, "out")
  err <- file.path(dir, "err")
  # Without a shell in between, so that the signal reaches R itself.
  pid_file <- file.path(dir, "pid")
  system2("sh", c("-c", shQuote(sprintf("echo $$ > %s; exec %s --vanilla %s > %s 2> %s",
                                        pid_file, file.path(R.home("bin"), "Rscript"),
                                        script, out, err))), wait = FALSE)
  deadline <- Sys.time() + 60
  while (!file.exists(ready) && Sys.time() < deadline) Sys.sleep(0.1)
  pid <- as.integer(readLines(pid_file))
  resident <- function() {
    s <- tryCatch(readLines(sprintf("/proc/%d/status", pid)), error = function(e) character(0))
    v <- sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmRSS", s, value = TRUE))
    if (length(v) == 1) as.numeric(v) / 1024 else NA_real_
  }
  at_ready <- resident()
  started <- Sys.time()
  # Well into the build, past the one second before a bar shows.
  while (Sys.time() < started + 2 ||
         (grow_mb > 0 && isTRUE(resident() < at_ready + grow_mb) && Sys.time() < deadline)) {
    Sys.sleep(0.1)
  }
  sent_at <- as.numeric(Sys.time())
  tools::pskill(pid, tools::SIGINT)
  while (!any(grepl("alive", readLines(out, warn = FALSE))) && Sys.time() < deadline) {
    Sys.sleep(0.2)
  }
  Sys.sleep(0.3)
  result <- list(out = readLines(out, warn = FALSE), err = readLines(err, warn = FALSE))
  unlink(dir, recursive = TRUE)
  figure <- function(prefix) {
    line <- grep(prefix, result$out, fixed = TRUE, value = TRUE)
    if (length(line) != 1) return(NA_real_)
    as.numeric(strsplit(sub(prefix, "", line, fixed = TRUE), " ")[[1]])
  }
  result$seconds <- figure("caught at: ") - sent_at
  result$rss <- figure("rss: ")
  result
}

test_that("Ctrl-C stops a long build and leaves R usable", {
  skip_on_os("windows")
  skip_in_check()
  child <- interrupt_child("options(zazirezo.progress = TRUE)")
  expect_true("build: caught " %in% child$out, label = paste(child$out, collapse = " | "))
  expect_true("after: abc " %in% child$out)
  expect_true("alive" %in% child$out)
  # The bar was asked for, and the build ran past a second.
  expect_true(any(grepl("Building suffix tree [", child$err, fixed = TRUE)))
})

test_that("Ctrl-C stops a build over many short strings at once and frees it", {
  skip_on_os("windows")
  skip_in_check()
  # 50,000 strings of 100 letters: each is too short for a poll of its own.
  input <- paste0("big <- rawToChar(as.raw(sample(97:122, 5e6, TRUE))); ",
                  "x <- substring(big, seq(1, 5e6, 100), seq(100, 5e6, 100))")
  child <- interrupt_child("options(zazirezo.progress = TRUE)", "suffix_tree(x)", input,
                           grow_mb = 250)
  expect_true("build: caught " %in% child$out, label = paste(child$out, collapse = " | "))
  expect_true("after: abc " %in% child$out)
  expect_true("alive" %in% child$out)
  # The interrupt reached the build itself, which had shown its bar.
  expect_true(any(grepl("Building suffix tree [", child$err, fixed = TRUE)))
  expect_lt(child$seconds, 1)
  # The build had taken 250 MB or more when the signal came: most goes back
  # at once (what stays is the allocator's, and stays after a finished build
  # too).
  if (!anyNA(child$rss)) {
    expect_gt(child$rss[2] - child$rss[1], 200)
    expect_lt(child$rss[3] - child$rss[1], 0.5 * (child$rss[2] - child$rss[1]))
  }
})

test_that("non-interactive builds draw no bar unless asked", {
  skip_on_os("windows")
  skip_in_check()
  for (option in c("", "options(zazirezo.progress = FALSE)")) {
    child <- interrupt_child(option)
    expect_true("build: caught " %in% child$out, label = paste(child$out, collapse = " | "))
    expect_true("alive" %in% child$out)
    expect_false(any(grepl("Building suffix tree", child$err, fixed = TRUE)))
  }
})

test_that("Ctrl-C stops a long suffix-array search and leaves R usable", {
  skip_on_os("windows")
  skip_in_check()
  child <- interrupt_child("options(zazirezo.progress = TRUE, zazirezo.threads = 2)",
                           "longest_repeated_substrings(x, unit = 'byte')", random_text(1.2e8))
  expect_true("build: caught " %in% child$out, label = paste(c(child$out, child$err), collapse = " | "))
  expect_true("after: abc " %in% child$out)
  expect_true("alive" %in% child$out)
})

test_that("Ctrl-C into the suffix sort is answered within a second on either sort", {
  skip_on_os("windows")
  skip_in_check()
  # 120 copies of a megabyte of random letters: the signal, two seconds in,
  # comes during the sort, which takes several seconds more on one thread
  # and on eight (random text sorts on eight threads in less than two).  On
  # one thread the library's sort cannot stop and is left to finish on its
  # own thread; on eight the threaded sort stops, and its memory goes back
  # at once.
  input <- "x <- strrep(rawToChar(as.raw(sample(97:122, 1e6, TRUE))), 120)"
  for (threads in c(1, 8)) {
    child <- interrupt_child(sprintf("options(zazirezo.threads = %d)", threads),
                             "longest_repeated_substrings(x, unit = 'byte')", input)
    label <- paste(c(threads, child$out, child$err), collapse = " | ")
    expect_true("build: caught " %in% child$out, label = label)
    expect_true("after: abc " %in% child$out, label = label)
    expect_true("alive" %in% child$out, label = label)
    expect_lt(child$seconds, 1, label = label)
    if (threads > 1 && !anyNA(child$rss)) {
      expect_lt(child$rss[3] - child$rss[1], 0.5 * (child$rss[2] - child$rss[1]), label = label)
    }
  }
})

test_that("a sort left running after Ctrl-C counts against the next call's memory limit", {
  skip_on_os("windows")
  skip_in_check()
  # One thread sorts with divsufsort, which goes on alone once stopped.
  # Right after the stop a tiny search is refused under a limit that its
  # held text and array pass; once the sort is done the same search runs.
  search <- paste0("tryCatch({ longest_common_substrings(c('xabcq', 'yabcr')); 'passed' }, ",
                   "error = function(e) conditionMessage(e))")
  call <- paste0(
    "tryCatch(suffix_array(x, unit = 'byte'), interrupt = function(e) NULL); ",
    "options(zazirezo.max_memory = 1e8); ",
    "cat('guard:', ", search, ", '\\n'); ",
    "t0 <- Sys.time(); ",
    "repeat { g <- ", search, "; ",
    "  if (identical(g, 'passed') || Sys.time() > t0 + 120) break; Sys.sleep(0.1) }; ",
    "cat('later:', g, '\\n')")
  child <- interrupt_child("options(zazirezo.threads = 1)", call, random_text(6e7))
  guard <- grep("^guard:", child$out, value = TRUE)
  expect_length(guard, 1L)
  expect_match(guard, "still held by an interrupted search finishing its sort",
               label = paste(child$out, collapse = " | "))
  expect_true("later: passed " %in% child$out, label = paste(child$out, collapse = " | "))
  expect_true("alive" %in% child$out)
})
