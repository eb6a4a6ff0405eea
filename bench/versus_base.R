# Every search next to the same search on a base commit (SFA_VERSUS_BASE,
# default 5b55b1e, the line before the argument layer was rewritten), both
# installed: this package from the library given, the base from `git
# archive` into a library of its own under <inputs dir>/base/<commit hash>,
# built once and kept for later runs.  Each timing runs in an Rscript process
# of its own; within each repeat the two come in turn, so that a passing load
# on the machine falls on both alike; times are medians of the repeats.
# Before any timing, one round runs every case on both and compares their
# answers with identical(); its times are thrown away.
#
# The cases (inputs from bench/extract.R, or generated with fixed seeds):
#   - longest_repeated_substrings on dna_4m and on english_1m;
#   - longest_common_substrings of docs_8 (the novels in 8 pieces), without
#     and with locate = TRUE;
#   - repeated_passages(dna_4m, min_length = 50);
#   - shared_passages of the six novels' openings (inst/extdata), 30;
#   - matching_passages of the 1 Mb DNA pair (dna_4m's second megabase
#     against its first), min_length = 30, forward and both strands;
#   - shared_coverage of 200 slices of 1,000 letters of the novels, 30;
#   - suffix_array(dna_4m), then count_occurrences of 10,000 12-mers cut from
#     it and locate_patterns of the first 100 of them;
#   - the tree path: suffix_tree(english_1m), then
#     longest_repeated_substrings on it;
#   - a tiny search, longest_common_substrings(c("xabc", "yabd")), per call
#     over 20,000 calls;
#   - 1,000 tiny groups through as_groups: longest_common_substrings of 1,000
#     groups of 3 random strings of 12 letters, through future.apply under
#     the sequential plan and through lapply (zazirezo.future = FALSE).
# Searches that take a few milliseconds are run several times in the process
# and timed per call; the builds of the suffix array and the tree take the
# median of three in the process.  Both run on the default thread count.
#
# Usage: Rscript bench/versus_base.R <library with Zazirezo> <inputs dir> <out.json> [repeats]
args <- commandArgs(trailingOnly = TRUE)
repo <- normalizePath(".")

read_bytes <- function(dir, name) {
  path <- file.path(dir, paste0(name, ".txt"))
  rawToChar(readBin(path, "raw", file.info(path)$size))
}
read_lines <- function(dir, name) strsplit(read_bytes(dir, name), "\n", fixed = TRUE)[[1]]

# Seconds per call of f, over `times` calls after a gc (one call in the
# round that only checks the answers); the last answer kept.  Sys.time()
# keeps microseconds, where system.time() rounds to milliseconds.
check_only <- FALSE
per_call <- function(f, times = 1L) {
  if (check_only) times <- 1L
  gc(FALSE)
  answer <- NULL
  started <- Sys.time()
  for (i in seq_len(times)) answer <- f()
  seconds <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  list(seconds = seconds / times, answer = answer)
}
# The median of `times` calls of f, each timed alone after a gc: for builds
# of hundreds of MB, whose first touch of fresh pages now and then costs the
# kernel a multiple of the build, and whose answers must be collected before
# the next call rather than pile up.
median_call <- function(f, times = 3L) {
  if (check_only) times <- 1L
  seconds <- numeric(times)
  for (i in seq_len(times)) {
    answer <- NULL
    gc(FALSE)
    started <- Sys.time()
    answer <- f()
    seconds[i] <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  }
  list(seconds = median(seconds), answer = answer)
}

# Each case: `input` describes it, `setup(dir)` makes its data (not timed),
# `run(d)` returns a list of figures, each list(seconds, answer) from
# per_call(); a figure's answer is what is compared with the base's.
cases <- list(
  lrs_dna_4m = list(
    input = "longest_repeated_substrings(dna_4m)",
    setup = function(dir) read_bytes(dir, "dna_4m"),
    run = function(d) list(search = per_call(function() longest_repeated_substrings(d), 3L))),
  lrs_english_1m = list(
    input = "longest_repeated_substrings(english_1m)",
    setup = function(dir) read_bytes(dir, "english_1m"),
    run = function(d) list(search = per_call(function() longest_repeated_substrings(d), 10L))),
  lcs_docs_8 = list(
    input = "longest_common_substrings(docs_8), 8 strings of 540 KB",
    setup = function(dir) read_lines(dir, "docs_8"),
    run = function(d) list(search = per_call(function() longest_common_substrings(d), 3L))),
  lcs_docs_8_locate = list(
    input = "longest_common_substrings(docs_8, locate = TRUE)",
    setup = function(dir) read_lines(dir, "docs_8"),
    run = function(d) list(search = per_call(function() longest_common_substrings(d, locate = TRUE), 3L))),
  repeated_passages_dna_4m = list(
    input = "repeated_passages(dna_4m, min_length = 50)",
    setup = function(dir) read_bytes(dir, "dna_4m"),
    run = function(d) list(search = per_call(function() repeated_passages(d, min_length = 50), 3L))),
  shared_passages_openings = list(
    input = "shared_passages(six openings, 270 KB, min_length = 30), per call over 30",
    setup = function(dir) {
      files <- sort(list.files(file.path(repo, "inst", "extdata"), "[.]txt$", full.names = TRUE))
      vapply(files, function(f) paste(readLines(f), collapse = "\n"), "", USE.NAMES = FALSE)
    },
    run = function(d) list(search = per_call(function() shared_passages(d, min_length = 30), 30L))),
  matching_dna_pair = list(
    input = "matching_passages(1 Mb query, 1 Mb reference, min_length = 30)",
    setup = function(dir) {
      dna <- read_bytes(dir, "dna_4m")
      list(reference = substr(dna, 1, 1e6), query = substr(dna, 1e6 + 1, 2e6))
    },
    run = function(d) list(search = per_call(function() matching_passages(d$query, d$reference, 30), 3L))),
  matching_dna_pair_both = list(
    input = "matching_passages(1 Mb pair, min_length = 30, both_strands = TRUE)",
    setup = function(dir) {
      dna <- read_bytes(dir, "dna_4m")
      list(reference = substr(dna, 1, 1e6), query = substr(dna, 1e6 + 1, 2e6))
    },
    run = function(d) {
      list(search = per_call(function() {
        matching_passages(d$query, d$reference, 30, both_strands = TRUE)
      }, 2L))
    }),
  shared_coverage_200 = list(
    input = "shared_coverage(200 x 1,000 letters of english_1m, min_length = 30), per call over 30",
    setup = function(dir) {
      english <- read_bytes(dir, "english_1m")
      set.seed(200)
      # Slices of one 300 KB stretch, so that many of them overlap.
      starts <- sample.int(3e5, 200L)
      substring(english, starts, starts + 999L)
    },
    run = function(d) list(search = per_call(function() shared_coverage(d, min_length = 30), 30L))),
  index_dna_4m = list(
    input = "suffix_array(dna_4m); count_occurrences(10,000 12-mers); locate_patterns(100)",
    setup = function(dir) {
      dna <- read_bytes(dir, "dna_4m")
      set.seed(12)
      starts <- sample.int(nchar(dna) - 11L, 10000L)
      list(dna = dna, kmers = substring(dna, starts, starts + 11L))
    },
    run = function(d) {
      build <- median_call(function() suffix_array(d$dna))
      index <- build$answer
      build$answer <- length(index)
      count <- per_call(function() count_occurrences(index, d$kmers), 30L)
      locate <- per_call(function() locate_patterns(index, d$kmers[1:100]), 300L)
      list(build = build, count = count, locate = locate)
    }),
  tree_english_1m = list(
    input = "suffix_tree(english_1m); longest_repeated_substrings on it",
    setup = function(dir) read_bytes(dir, "english_1m"),
    run = function(d) {
      build <- median_call(function() suffix_tree(d))
      tree <- build$answer
      build$answer <- length(tree)
      list(build = build, search = per_call(function() longest_repeated_substrings(tree), 3L))
    }),
  tiny_pair = list(
    input = "longest_common_substrings(c(\"xabc\", \"yabd\")), per call over 20,000 calls",
    setup = function(dir) c("xabc", "yabd"),
    run = function(d) {
      for (i in 1:1000) longest_common_substrings(d)
      list(search = per_call(function() longest_common_substrings(d), 20000L))
    }),
  tiny_groups = list(
    input = "longest_common_substrings(as_groups(1,000 groups of 3 x 12 random acgt))",
    setup = function(dir) {
      set.seed(1000)
      lapply(1:1000, function(g) {
        vapply(1:3, function(s) paste(sample(c("a", "c", "g", "t"), 12, TRUE), collapse = ""), "")
      })
    },
    run = function(d) {
      if (!requireNamespace("future.apply", quietly = TRUE)) stop("future.apply is missing")
      future::plan(future::sequential)
      warm <- longest_common_substrings(as_groups(d[1:20]))
      lapply_run <- function() {
        options(zazirezo.future = FALSE)
        on.exit(options(zazirezo.future = NULL))
        longest_common_substrings(as_groups(d))
      }
      list(future = per_call(function() longest_common_substrings(as_groups(d)), 10L),
           lapply = per_call(lapply_run, 10L))
    }))

# A timing in a process of its own:
#   versus_base.R --worker|--check <lib> <case> <inputs dir> <answers.rds>
if (length(args) >= 1 && args[[1]] %in% c("--worker", "--check")) {
  check_only <- args[[1]] == "--check"
  suppressPackageStartupMessages(library(Zazirezo, lib.loc = args[[2]]))
  options(zazirezo.max_rows = 1e9)
  cs <- cases[[args[[3]]]]
  d <- cs$setup(args[[4]])
  invisible(longest_repeated_substrings("abcabc"))
  figures <- cs$run(d)
  saveRDS(lapply(figures, `[[`, "answer"), args[[5]])
  cat(paste(names(figures), vapply(figures, function(f) sprintf("%.9f", f$seconds), "")), "\n")
  quit(save = "no")
}

lib <- args[[1]]
inputs_dir <- normalizePath(args[[2]])
out <- args[[3]]
repeats <- if (length(args) >= 4) as.integer(args[[4]]) else 3L
base_commit <- Sys.getenv("SFA_VERSUS_BASE", "5b55b1e")
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
work <- tempfile("versus")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

# The base commit's library, built once per commit.
base_hash <- system2("git", c("rev-parse", "--verify", shQuote(paste0(base_commit, "^{commit}"))),
                     stdout = TRUE)
base_home <- file.path(inputs_dir, "base", base_hash)
base_lib <- file.path(base_home, "lib")
if (!file.exists(file.path(base_lib, "Zazirezo", "DESCRIPTION"))) {
  unlink(base_home, recursive = TRUE)
  base_src <- file.path(work, "base_src")
  dir.create(base_lib, recursive = TRUE)
  dir.create(base_src)
  log <- file.path(base_home, "install.log")
  cat("installing", base_commit, "into", base_lib, "\n")
  installed <- system2("bash", c("-c", shQuote(sprintf(
    "git archive %s | tar -x -C %s && R CMD INSTALL --no-test-load -l %s %s > %s 2>&1",
    shQuote(base_hash), shQuote(base_src), shQuote(base_lib), shQuote(base_src),
    shQuote(log))))) == 0
  if (!installed) {
    unlink(file.path(base_lib, "Zazirezo"), recursive = TRUE)
    stop("could not install ", base_commit, ": see ", log)
  }
}

worker <- function(which_lib, case, mode = "--worker") {
  answers <- tempfile("answers", work, fileext = ".rds")
  line <- system2(file.path(R.home("bin"), "Rscript"),
                  c("--vanilla", shQuote(script), mode, shQuote(which_lib), case,
                    shQuote(inputs_dir), shQuote(answers)), stdout = TRUE)
  fields <- strsplit(trimws(tail(line, 1)), " +")[[1]]
  seconds <- as.numeric(fields[c(FALSE, TRUE)])
  names(seconds) <- fields[c(TRUE, FALSE)]
  answer <- readRDS(answers)
  unlink(answers)
  list(seconds = seconds, answer = answer)
}

# How two answers differ, in a few words, or "yes" when identical.
sameness <- function(a, b) {
  if (identical(a, b)) return("yes")
  why <- all.equal(a, b)
  if (isTRUE(why)) "no (equal values, not identical)" else paste("no:", paste(head(why, 2), collapse = "; "))
}

started <- Sys.time()
same <- list()
for (case in names(cases)) {
  ours <- worker(lib, case, "--check")$answer
  base <- worker(base_lib, case, "--check")$answer
  same[[case]] <- vapply(names(ours), function(f) sameness(ours[[f]], base[[f]]), "")
}
cat(sprintf("answers checked in %.0f s\n", as.numeric(difftime(Sys.time(), started, units = "secs"))))

rows <- list()
for (case in names(cases)) {
  times <- list(ours = list(), base = list())
  for (r in seq_len(repeats)) {
    times$ours[[r]] <- worker(lib, case)$seconds
    times$base[[r]] <- worker(base_lib, case)$seconds
  }
  ours <- apply(do.call(rbind, times$ours), 2, median)
  base <- apply(do.call(rbind, times$base), 2, median)
  for (figure in names(ours)) {
    tiny <- case == "tiny_pair"
    row <- list(case = case, figure = figure, input = cases[[case]]$input,
                seconds = ours[[figure]], base_seconds = base[[figure]],
                ratio = ours[[figure]] / base[[figure]], base_commit = base_commit,
                same = same[[case]][[figure]], repeats = repeats,
                unit = if (tiny) "us" else "ms")
    row$slower <- row$ratio > 1.05
    rows[[length(rows) + 1]] <- row
    scale <- if (tiny) 1e6 else 1e3
    cat(sprintf("%-26s %-7s ours %10.3f %s, %s %10.3f %s, ratio %.3f%s; same: %s\n", case, figure,
                scale * row$seconds, row$unit, base_commit, scale * row$base_seconds, row$unit,
                row$ratio, if (row$slower) " SLOWER" else "", row$same))
  }
}
cat(sprintf("whole part in %.0f s\n", as.numeric(difftime(Sys.time(), started, units = "secs"))))
jsonlite::write_json(rows, out, auto_unbox = TRUE, pretty = TRUE, digits = NA)
