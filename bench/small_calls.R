# Small calls from R: the fixed cost of one search, where the input is too
# small for the engine's time to matter.
#   - longest_common_substrings(c("xabc", "yabd")), 20,000 calls in a loop:
#     microseconds per call;
#   - 1,000 groups of 5 strings of 400 letters, longest_common_substrings(
#     as_groups(groups), min_strings = 2), run serially: through future.apply
#     under the sequential plan (the default when future.apply is installed)
#     and through lapply (options(zazirezo.future = FALSE)); once on random
#     letters of "acgt", once on 400-letter slices of the novels (english_all).
# Each figure is timed for this package and for the main line at commit
# SFA_SMALL_BASE (default e3530b2, the commit before this work), installed
# from `git archive` into a library of its own, each in an Rscript process of
# its own, in turn within each repeat so that a passing load on the machine
# falls on both alike; times are medians of the repeats.  Both give the same
# answers, which is checked.
#
# The reference is bench/sa_run's shared_groups mode: the same searches one
# after another in one C++ process (the two strings repeated 20,000 times as
# 20,000 groups of two lines), timed from outside as a whole process.  Its
# start and the reading of the file are in its time, which spread over
# 20,000 searches is a fraction of a microsecond each.  It is the search
# without R around it: what a small call from R would cost if R cost nothing.
# Its searches build their arrays with divsufsort, whose setup costs more
# than sorting a few thousand bytes; ours sort such inputs by induction.
#
# Usage: Rscript bench/small_calls.R <library with Zazirezo> <inputs dir> <out.json> [repeats]
# SFA_SA_RUN names the reference program (default build/bench/sa_run).
args <- commandArgs(trailingOnly = TRUE)

# A timing in a process of its own: small_calls.R --worker <lib> <what> <inputs.rds> <answers.rds>
if (identical(args[[1]], "--worker")) {
  suppressPackageStartupMessages(library(Zazirezo, lib.loc = args[[2]]))
  what <- args[[3]]
  inputs <- readRDS(args[[4]])
  if (what == "pair") {
    x <- inputs$pair
    n <- inputs$calls
    loop <- function(n) for (i in seq_len(n)) longest_common_substrings(x)
    loop(1000)
    seconds <- system.time(loop(n))[["elapsed"]]
    answer <- longest_common_substrings(x)
    per <- seconds / n
  } else {
    groups <- as_groups(inputs[[sub("_.*", "", what)]])
    if (endsWith(what, "_lapply")) {
      options(zazirezo.future = FALSE)
    } else {
      if (!requireNamespace("future.apply", quietly = TRUE)) stop("future.apply is missing")
      future::plan(future::sequential)
    }
    invisible(longest_common_substrings(as_groups(unclass(groups)[1:20]), min_strings = 2))
    gc(FALSE)
    seconds <- system.time(answer <- longest_common_substrings(groups, min_strings = 2))[["elapsed"]]
    per <- seconds / length(groups)
  }
  saveRDS(answer, args[[5]])
  cat(sprintf("%.9f %.9f\n", seconds, per))
  quit(save = "no")
}

lib <- args[[1]]
inputs_dir <- args[[2]]
out <- args[[3]]
repeats <- if (length(args) >= 4) as.integer(args[[4]]) else 3L
sa_run <- Sys.getenv("SFA_SA_RUN", "build/bench/sa_run")
base_commit <- Sys.getenv("SFA_SMALL_BASE", "e3530b2")
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
work <- tempfile("small")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

# The main line before this work, in a library of its own.
base_lib <- file.path(work, "base_lib")
base_src <- file.path(work, "base_src")
dir.create(base_lib)
dir.create(base_src)
installed <- system2("bash", c("-c", shQuote(sprintf(
  "git archive %s | tar -x -C %s && R CMD INSTALL --no-test-load -l %s %s > %s 2>&1",
  shQuote(base_commit), shQuote(base_src), shQuote(base_lib), shQuote(base_src),
  shQuote(file.path(work, "base_install.log")))))) == 0
if (!installed) message("could not install ", base_commit, ": the main line is not measured")

english <- local({
  path <- file.path(inputs_dir, "english_all.txt")
  rawToChar(readBin(path, "raw", file.info(path)$size))
})
set.seed(5)
random_groups <- lapply(1:1000, function(g) {
  vapply(1:5, function(s) paste(sample(c("a", "c", "g", "t"), 400, TRUE), collapse = ""), "")
})
starts <- sample.int(nchar(english) - 400L, 5000L)
# Newlines would cut a slice into two lines of the reference's input.
slices <- gsub("\n", " ", substring(english, starts, starts + 399L), fixed = TRUE)
text_groups <- split(slices, rep(1:1000, each = 5))
names(text_groups) <- NULL
inputs <- list(pair = c("xabc", "yabd"), calls = 20000L, random = random_groups,
               text = text_groups)
inputs_rds <- file.path(work, "inputs.rds")
saveRDS(inputs, inputs_rds)

worker <- function(which_lib, what) {
  answers <- tempfile("answers", work, fileext = ".rds")
  line <- system2(file.path(R.home("bin"), "Rscript"),
                  c("--vanilla", shQuote(script), "--worker", shQuote(which_lib), what,
                    shQuote(inputs_rds), shQuote(answers)), stdout = TRUE)
  v <- as.numeric(strsplit(trimws(tail(line, 1)), " +")[[1]])
  list(seconds = v[1], per = v[2], answer = readRDS(answers))
}

# The reference's whole run over a file of groups of `size` lines each.
reference <- function(lines, k, size) {
  path <- file.path(work, "groups.txt")
  writeBin(charToRaw(paste(lines, collapse = "\n")), path)
  wall <- tempfile("wall", work)
  result <- tempfile("result", work)
  command <- sprintf("TIMEFORMAT=%%3R; { time %s shared_groups %s %d %d > %s; } 2> %s",
                     shQuote(sa_run), shQuote(path), k, size, shQuote(result), shQuote(wall))
  if (system2("bash", c("-c", shQuote(command))) != 0) stop("the reference failed")
  c(list(seconds = as.numeric(tail(readLines(wall), 1))), jsonlite::fromJSON(result))
}

cases <- list(
  list(case = "pair", what = "pair", groups = 1L, lines = rep(inputs$pair, inputs$calls), k = 2L,
       size = 2L, input = "longest_common_substrings(c(\"xabc\", \"yabd\")), 20,000 calls"),
  list(case = "random_future", what = "random_future", lines = unlist(random_groups), k = 2L,
       size = 5L, input = "1,000 groups of 5 x 400 random acgt, future.apply, sequential plan"),
  list(case = "random_lapply", what = "random_lapply", lines = unlist(random_groups), k = 2L,
       size = 5L, input = "1,000 groups of 5 x 400 random acgt, zazirezo.future = FALSE"),
  list(case = "text_future", what = "text_future", lines = unlist(text_groups), k = 2L,
       size = 5L, input = "1,000 groups of 5 x 400 letters of the novels, future.apply, sequential plan"),
  list(case = "text_lapply", what = "text_lapply", lines = unlist(text_groups), k = 2L,
       size = 5L, input = "1,000 groups of 5 x 400 letters of the novels, zazirezo.future = FALSE"))

# What the reference counts of an answer: its distinct answers and their
# lengths, summed over the groups.
counts_of <- function(answer) {
  groups <- if (is.list(answer)) answer else list(answer)
  c(answers = sum(lengths(groups)),
    lengths = sum(vapply(groups, function(a) if (length(a)) nchar(a[[1]]) else 0L, 0L)))
}

rows <- list()
for (cs in cases) {
  if (!requireNamespace("future.apply", quietly = TRUE) && endsWith(cs$what, "_future")) next
  times <- matrix(NA_real_, repeats, 3, dimnames = list(NULL, c("ours", "base", "reference")))
  ours_answer <- base_answer <- NULL
  ref <- NULL
  for (r in seq_len(repeats)) {
    ours <- worker(lib, cs$what)
    times[r, "ours"] <- ours$per
    ours_answer <- ours$answer
    if (installed) {
      base <- worker(base_lib, cs$what)
      times[r, "base"] <- base$per
      base_answer <- base$answer
    }
    ref <- reference(cs$lines, cs$k, cs$size)
    times[r, "reference"] <- ref$seconds / ref$groups
  }
  medians <- apply(times, 2, median)
  # The reference's pair run is 20,000 searches of one answer each.
  mine <- counts_of(ours_answer) * if (cs$case == "pair") inputs$calls else 1L
  row <- list(case = cs$case, input = cs$input,
              seconds_per_search = medians[["ours"]],
              base_seconds_per_search = if (installed) medians[["base"]] else NA_real_,
              ref_seconds_per_search = medians[["reference"]], base_commit = base_commit,
              same_as_base = if (installed) identical(ours_answer, base_answer) else NA,
              same_as_reference = mine[["answers"]] == ref$answers && mine[["lengths"]] == ref$lengths,
              repeats = repeats)
  rows[[cs$case]] <- row
  cat(sprintf("%-14s ours %8.1f us, %s %8.1f us (ratio %.2f), reference %8.1f us; same answers: %s / %s\n",
              cs$case, 1e6 * row$seconds_per_search, base_commit, 1e6 * row$base_seconds_per_search,
              row$seconds_per_search / row$base_seconds_per_search, 1e6 * row$ref_seconds_per_search,
              row$same_as_base, row$same_as_reference))
}
jsonlite::write_json(unname(rows), out, auto_unbox = TRUE, pretty = TRUE, digits = NA)
