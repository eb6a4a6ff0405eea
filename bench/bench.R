# End-to-end timings from R, next to the suffix-array reference run as a
# whole process on the same inputs: for every case of bench/cases.R the
# reference (bench/sa_run under /usr/bin/time), the suffix-array path
# (character vector in, answer out) on one thread and on the default thread
# count, and the tree path (suffix_tree() and the search) where a tree fits.
# Each engine's answer on its first timed run is checked against the
# reference's (length and texts).  Then the peak memory of the suffix-array path,
# one Rscript process per input (bench/r_memory.R).
#
# Usage: Rscript bench/bench.R <library with Zazirezo> <inputs dir> <out.json> [repeats]
# SFA_SA_RUN names the reference program (default build/bench/sa_run);
# SFA_BIG_REPEATS the repeats on inputs of 16 MB and more (default: repeats).
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
inputs <- args[[2]]
out <- args[[3]]
repeats <- if (length(args) >= 4) as.integer(args[[4]]) else 3L
big_repeats <- as.integer(Sys.getenv("SFA_BIG_REPEATS", as.character(repeats)))
sa_run <- Sys.getenv("SFA_SA_RUN", "build/bench/sa_run")
script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(script_dir, "cases.R"))
suppressPackageStartupMessages(library(Zazirezo, lib.loc = lib))
only <- Sys.getenv("SFA_BENCH_ONLY", "")  # a regular expression over case names, for trials

# Runs f n times (at least once) and returns its first value with the median
# of the elapsed times: the first run's answer is checked, so the check
# costs no run of its own on inputs that take seconds.
timed_runs <- function(f, n) {
  value <- NULL
  times <- vapply(seq_len(max(1L, n)), function(i) {
    gc(FALSE)
    elapsed <- system.time(v <- f())[["elapsed"]]
    if (i == 1L) value <<- v
    elapsed
  }, numeric(1))
  list(value = value, seconds = median(times))
}

# Distinct answer texts in byte order, as the reference writes them.
canonical <- function(texts) sort(unique(texts), method = "radix")

read_reference_answers <- function(path) {
  bytes <- readBin(path, "raw", file.info(path)$size)
  if (length(bytes) == 0) return(character(0))
  ends <- which(bytes == as.raw(0))
  starts <- c(1L, head(ends, -1L) + 1L)
  vapply(seq_along(ends), function(i) {
    if (ends[i] == starts[i]) "" else rawToChar(bytes[starts[i]:(ends[i] - 1L)])
  }, "")
}

# One whole-process run of the reference: wall clock to the millisecond from
# bash's `time` (GNU time's own figure has centiseconds only), peak resident
# set from /usr/bin/time, and its answers.
reference_run <- function(case) {
  input <- file.path(inputs, paste0(case$file, ".txt"))
  answers <- tempfile("answers")
  peak <- tempfile("peak")
  wall <- tempfile("wall")
  what <- if (case$task == "repeated") c(if (case$lines) "repeated_lines" else "repeated", input)
          else c("shared", input, if (is.na(case$k)) "all" else as.character(case$k))
  command <- sprintf("TIMEFORMAT=%%3R; { time /usr/bin/time -f %%M -o %s %s > /dev/null; } 2> %s",
                     shQuote(peak), paste(shQuote(c(sa_run, what, answers)), collapse = " "),
                     shQuote(wall))
  status <- system2("bash", c("-c", shQuote(command)))
  if (status != 0) stop("the reference failed on ", case$name)
  seconds <- as.numeric(tail(readLines(wall), 1))
  peak_kb <- as.numeric(tail(readLines(peak), 1))
  texts <- read_reference_answers(answers)
  unlink(c(answers, peak, wall))
  list(seconds = seconds, peak_kb = peak_kb, texts = texts)
}

# Agreement of an engine's answer with the reference's: the length, then
# the distinct texts.
agreement <- function(answer, reference) {
  length_of <- function(texts) if (length(texts) == 0) 0 else nchar(texts[1], "bytes")
  if (length_of(answer) != length_of(reference)) {
    return(sprintf("length %d, reference %d", length_of(answer), length_of(reference)))
  }
  if (!identical(canonical(answer), canonical(reference))) return("same length, other texts")
  "agrees"
}

set_threads <- function(threads) options(zazirezo.threads = threads)
# The thread count the package picks when the option is unset, for the report.
default_threads <- tryCatch(get("sa_threads", asNamespace("Zazirezo"))(), error = function(e) NA_integer_)

rows <- list()
for (case in bench_cases()) {
  if (nzchar(only) && !grepl(only, case$name)) next
  x <- read_input(inputs, case)
  bytes <- sum(as.numeric(nchar(x, "bytes")))
  n <- if (bytes >= 16e6) big_repeats else repeats
  row <- list(task = case$task, input = case$name, k = case$k, bytes = bytes, strings = length(x),
              empty_strings = sum(!nzchar(x)), repeats = n, default_threads = default_threads)

  # The reference as a whole process, then the suffix-array path (a
  # character vector in, the answer out) on one thread and on the default
  # count, taken in turn within each repeat so that a passing load on the
  # machine falls on all three alike.
  ref_runs <- list()
  sa_times <- list(sa1 = numeric(0), sa = numeric(0))
  sa_first <- list()
  for (i in seq_len(n)) {
    ref_runs[[i]] <- reference_run(case)
    for (threads in list(list(key = "sa1", value = 1L), list(key = "sa", value = NULL))) {
      set_threads(threads$value)
      one <- timed_runs(function() run_case(case, x), 1L)
      sa_times[[threads$key]] <- c(sa_times[[threads$key]], one$seconds)
      if (i == 1L) sa_first[[threads$key]] <- one$value
    }
    set_threads(NULL)
  }
  reference <- canonical(ref_runs[[1]]$texts)
  row$ref_seconds <- median(vapply(ref_runs, `[[`, numeric(1), "seconds"))
  row$ref_peak_bytes <- 1024 * median(vapply(ref_runs, `[[`, numeric(1), "peak_kb"))
  row$answer_length <- if (length(reference) == 0) 0 else nchar(reference[1], "bytes")
  row$answer_count <- length(reference)
  for (key in c("sa1", "sa")) {
    row[[paste0(key, "_check")]] <- agreement(sa_first[[key]], reference)
    row[[paste0(key, "_seconds")]] <- median(sa_times[[key]])
  }

  # The tree path: the tree, then the search on it.
  if (is.na(case$tree)) {
    runs <- timed_runs(function() run_case(case, suffix_tree(x)), n)
    row$tree_check <- agreement(runs$value, reference)
    row$tree_seconds <- runs$seconds
    row$tree_status <- "run"
  } else {
    row$tree_check <- NA_character_
    row$tree_seconds <- NA_real_
    row$tree_status <- paste("skipped:", case$tree)
  }
  rows[[length(rows) + 1]] <- row
  cat(sprintf("R %-8s %-16s ref %8.3f s | sa 1 thread %8.3f s (%s) | sa %8.3f s (%s) | tree %s\n",
              case$task, case$name, row$ref_seconds, row$sa1_seconds, row$sa1_check,
              row$sa_seconds, row$sa_check,
              if (is.na(row$tree_seconds)) "skipped"
              else sprintf("%8.3f s (%s)", row$tree_seconds, row$tree_check)))
  rm(x)
}
jsonlite::write_json(rows, out, auto_unbox = TRUE, pretty = TRUE, digits = NA, na = "null")

# Peak memory of the suffix-array path, one process per input, unit and
# thread count: the R session's own memory and the input are in the
# baseline.
memory_out <- sub("\\.json$", "_memory.jsonl", out)
memory_cases <- c("english_1m", "english_all", "dna_1m", "dna_4m", "dna_16m", "dna_64m",
                  "a_1m", "fib_1m", "docs_200", "lines_austen_k2", "reads_100k_k2")
if (nzchar(only)) memory_cases <- grep(only, memory_cases, value = TRUE)
lines <- character(0)
for (name in memory_cases) {
  for (unit in c("byte", "char")) {
    for (threads in c("1", "default")) {
      line <- system2("Rscript", c(file.path(script_dir, "r_memory.R"), lib, inputs, name, unit,
                                   threads), stdout = TRUE)
      line <- tail(line, 1)
      cat(line, "\n")
      lines <- c(lines, line)
    }
  }
}
writeLines(lines, memory_out)
