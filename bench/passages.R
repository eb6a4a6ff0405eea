# The passage searches from R next to MUMmer, and the shared passages next to
# the longest common substrings:
#   - matching_passages(query, reference, 30) on a 1 Mb pair of the DNA
#     stream against `mummer -maxmatch -l 30 ref.fa query.fa`;
#   - matching_passages(x, min_length = 100) on dna_4m against
#     `repeat-match -n 100 -f`, with the peak memory of both;
#   - shared_passages(novels, 40) against longest_common_substrings(novels,
#     min_strings = 2) on the six Austen novels, one string each.
# MUMmer runs as a whole process (wall clock from bash's `time`, to the
# millisecond; peak resident set from /usr/bin/time where it is installed),
# on FASTA files written once, before any timing.  Its matches are read back
# and compared with ours as sets of rows.  Ours run on the default thread
# count and on one thread (MUMmer has one), in turn with the reference
# within each repeat; the times are medians of the repeats.
#
# Usage: Rscript bench/passages.R <library with Zazirezo> <inputs dir> <out.json> [repeats]
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
inputs <- args[[2]]
out <- args[[3]]
repeats <- if (length(args) >= 4) as.integer(args[[4]]) else 3L
suppressPackageStartupMessages(library(Zazirezo, lib.loc = lib))
# The 1 Mb pair and dna_4m have far fewer matches than this; the bound only
# keeps a larger trial input from stopping the run.
options(zazirezo.max_rows = 1e9)
for (tool in c("mummer", "repeat-match")) {
  if (!nzchar(Sys.which(tool))) stop(tool, " is missing: sh tools/deps.sh bench installs it")
}
gnu_time <- if (file.exists("/usr/bin/time")) "/usr/bin/time" else ""

work <- tempfile("passages")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

read_bytes <- function(name) {
  path <- file.path(inputs, paste0(name, ".txt"))
  rawToChar(readBin(path, "raw", file.info(path)$size))
}
write_fasta <- function(x, name) {
  path <- file.path(work, paste0(name, ".fa"))
  starts <- seq(1, nchar(x), 60)
  writeLines(c(paste0(">", name), substring(x, starts, starts + 59L)), path)
  path
}

# One whole-process run of a MUMmer program, its stdout into `output`.
tool_run <- function(program, tool_args, output) {
  wall <- tempfile("wall", work)
  peak <- tempfile("peak", work)
  timed <- paste(shQuote(c(program, tool_args)), collapse = " ")
  if (nzchar(gnu_time)) timed <- sprintf("%s -f %%M -o %s %s", gnu_time, shQuote(peak), timed)
  command <- sprintf("TIMEFORMAT=%%3R; { time %s > %s 2> /dev/null; } 2> %s", timed,
                     shQuote(output), shQuote(wall))
  if (system2("bash", c("-c", shQuote(command))) != 0) stop(program, " failed")
  seconds <- as.numeric(tail(readLines(wall), 1))
  peak_kb <- if (nzchar(gnu_time)) as.numeric(tail(readLines(peak), 1)) else NA_real_
  unlink(c(wall, peak))
  list(seconds = seconds, peak_bytes = 1024 * peak_kb)
}

once <- function(f) {
  gc(FALSE)
  system.time(f())[["elapsed"]]
}

# Runs the reference and ours on the default thread count and on one, in
# turn within each repeat so that a passing load falls on all three alike.
# The last output of the reference and our first answer are kept.
paired_runs <- function(reference, ours) {
  ref <- list()
  times <- matrix(NA_real_, repeats, 2, dimnames = list(NULL, c("default", "one")))
  answer <- NULL
  for (r in seq_len(repeats)) {
    ref[[r]] <- reference()
    for (k in 1:2) {
      options(zazirezo.threads = if (k == 1L) NULL else 1L)
      times[r, k] <- once(function() {
        v <- ours()
        if (is.null(answer)) answer <<- v
      })
    }
    options(zazirezo.threads = NULL)
  }
  list(ref_seconds = median(vapply(ref, `[[`, 0, "seconds")),
       ref_peak_bytes = median(vapply(ref, `[[`, 0, "peak_bytes")),
       seconds = median(times[, "default"]), one_thread_seconds = median(times[, "one"]),
       answer = answer)
}

# Rows of three whole numbers as a matrix sorted by its columns, so that two
# sets of rows compare with identical().
sorted_rows <- function(a, b, c) {
  m <- cbind(as.numeric(a), as.numeric(b), as.numeric(c))
  m[order(m[, 1], m[, 2], m[, 3], method = "radix"), , drop = FALSE]
}

# mummer's rows with one reference and one query record: "ref_start
# query_start length" under a "> query name" line, positions from 1 as ours.
read_mummer <- function(path) {
  v <- scan(path, what = list(0, 0, 0), comment.char = ">", quiet = TRUE)
  sorted_rows(v[[2]], v[[1]], v[[3]])
}
# repeat-match's rows: "start1 start2 length" with start1 < start2, after
# two lines of headings.
read_repeat_match <- function(path) {
  v <- scan(path, what = list(0, 0, 0), skip = 2, quiet = TRUE)
  sorted_rows(v[[1]], v[[2]], v[[3]])
}

# Peak memory of one of our searches in an Rscript process of its own, as in
# bench/r_memory.R: after the input is read and collected, the kernel's
# high-water mark is reset to the resident set, and the growth of the mark
# during the search is measured, next to the whole process's peak (which
# MUMmer's figure is).
our_memory <- function(setup, search) {
  script <- tempfile("memory", work, fileext = ".R")
  writeLines(c(
    sprintf("suppressPackageStartupMessages(library(Zazirezo, lib.loc = %s))", deparse(lib)),
    "options(zazirezo.max_rows = 1e9)",
    "kb <- function(f) as.numeric(gsub('[^0-9]', '',",
    "  grep(paste0('^', f, ':'), readLines('/proc/self/status'), value = TRUE)))",
    setup,
    "invisible(matching_passages('acgtacgt', min_length = 2))",
    "invisible(gc(full = TRUE))",
    "reset <- tryCatch({ cat('5', file = '/proc/self/clear_refs'); TRUE },",
    "  error = function(e) FALSE, warning = function(w) FALSE)",
    "base <- kb('VmRSS'); mark <- kb('VmHWM')",
    sprintf("answer <- %s", search),
    "peak <- kb('VmHWM')",
    "cat(1024 * max(0, peak - if (reset) base else max(base, mark)), 1024 * peak, '\\n')"
  ), script)
  fields <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                    stdout = TRUE)
  v <- as.numeric(strsplit(trimws(tail(fields, 1)), " +")[[1]])
  list(growth_bytes = v[1], peak_bytes = v[2])
}

report <- function(row) {
  cat(sprintf(paste("%-9s %-42s ours %7.3f s (1 thread %7.3f s), %-24s %7.3f s, ratio %.2f;",
                    "%s rows, reference %s; same: %s\n"),
              row$case, row$ours, row$seconds, row$one_thread_seconds, row$reference,
              row$ref_seconds, row$seconds / row$ref_seconds,
              format(row$rows, big.mark = ","), format(row$ref_rows, big.mark = ","), row$same))
  if (!is.null(row$peak_bytes)) {
    cat(sprintf("          peak memory: ours %.0f MB (%.0f MB above the session), reference %.0f MB\n",
                row$peak_bytes / 2^20, row$growth_bytes / 2^20, row$ref_peak_bytes / 2^20))
  }
}

rows <- list()

# A 1 Mb pair of the DNA stream: its second megabase against its first.
dna <- read_bytes("dna_4m")
reference <- substr(dna, 1, 1e6)
query <- substr(dna, 1e6 + 1, 2e6)
ref_fa <- write_fasta(reference, "reference")
query_fa <- write_fasta(query, "query")
mummer_out <- file.path(work, "mummer.out")
run <- paired_runs(function() tool_run("mummer", c("-maxmatch", "-l", "30", ref_fa, query_fa),
                                       mummer_out),
                   function() matching_passages(query, reference, min_length = 30))
theirs <- read_mummer(mummer_out)
ours <- sorted_rows(run$answer$query_start, run$answer$reference_start, run$answer$length)
memory <- our_memory(c(sprintf("dna <- rawToChar(readBin(%s, 'raw', 4e6))",
                               deparse(file.path(inputs, "dna_4m.txt"))),
                       "reference <- substr(dna, 1, 1e6); query <- substr(dna, 1e6 + 1, 2e6)"),
                     "matching_passages(query, reference, min_length = 30)")
rows$pair <- c(list(case = "dna_pair", input = "dna_4m bytes 1e6+1..2e6 against 1..1e6", bytes = 2e6,
                    min_length = 30, ours = "matching_passages(query, reference, 30)",
                    reference = "mummer -maxmatch -l 30", rows = nrow(ours), ref_rows = nrow(theirs),
                    same = if (identical(ours, theirs)) "yes" else "no"),
               run[names(run) != "answer"], memory)
report(rows$pair)
rm(run, theirs, ours)

# Repeats of at least 100 bases in dna_4m: ours without a reference gives
# each pair of places once, the earlier first, as repeat-match does.
dna_fa <- write_fasta(dna, "dna_4m")
repeat_out <- file.path(work, "repeat-match.out")
run <- paired_runs(function() tool_run("repeat-match", c("-n", "100", "-f", dna_fa), repeat_out),
                   function() matching_passages(dna, min_length = 100))
theirs <- read_repeat_match(repeat_out)
ours <- sorted_rows(run$answer$query_start, run$answer$reference_start, run$answer$length)
memory <- our_memory(sprintf("dna <- rawToChar(readBin(%s, 'raw', 4e6))",
                             deparse(file.path(inputs, "dna_4m.txt"))),
                     "matching_passages(dna, min_length = 100)")
rows$repeats <- c(list(case = "dna_4m", input = "dna_4m", bytes = nchar(dna), min_length = 100,
                       ours = "matching_passages(x, min_length = 100)",
                       reference = "repeat-match -n 100 -f", rows = nrow(ours),
                       ref_rows = nrow(theirs), same = if (identical(ours, theirs)) "yes" else "no"),
                  run[names(run) != "answer"], memory)
report(rows$repeats)
rm(run, theirs, ours, dna)

# The six novels, one string each, made ASCII as bench/extract.R makes
# english_all.
books <- janeaustenr::austen_books()
novels <- vapply(split(books$text, books$book), paste, "", collapse = "\n")
novels <- iconv(novels, "UTF-8", "ASCII", sub = "?")
lcs <- NULL
run <- paired_runs(function() {
  seconds <- once(function() lcs <<- longest_common_substrings(novels, min_strings = 2))
  list(seconds = seconds, peak_bytes = NA_real_)
}, function() shared_passages(novels, min_length = 40))
longest <- max(run$answer$length)
rows$novels <- c(list(case = "novels", input = "the six Austen novels, one string each",
                      bytes = sum(nchar(novels, "bytes")), min_length = 40,
                      ours = "shared_passages(novels, 40)",
                      reference = "longest_common_substrings(novels, min_strings = 2)",
                      rows = nrow(run$answer), ref_rows = length(lcs),
                      # The longest shared passages are the longest common
                      # substrings, so both answers must agree on those.
                      same = if (identical(sort(run$answer$passage[run$answer$length == longest]),
                                           sort(lcs))) "yes" else "no",
                      longest = longest),
                 run[names(run) != "answer"])
report(rows$novels)

# An index to keep, on the novels as one string (english_all): its build,
# saving it, and reading it back, which rebuilds it from the saved order
# without the suffix sort; then 1,000 look-ups of 12-character passages in
# one call.  The reference is bench/sa_run's whole build and search of the
# same file.
sa_run <- Sys.getenv("SFA_SA_RUN", "build/bench/sa_run")
english_file <- file.path(inputs, "english_all.txt")
english <- read_bytes("english_all")
rds <- file.path(work, "index.rds")
set.seed(16)
starts <- sample.int(nchar(english) - 12L, 1000L)
patterns <- substring(english, starts, starts + 11L)
index_times <- matrix(NA_real_, repeats, 5,
                      dimnames = list(NULL, c("reference", "build", "save", "restore", "count")))
for (r in seq_len(repeats)) {
  wall <- tempfile("wall", work)
  command <- sprintf("TIMEFORMAT=%%3R; { time %s repeated %s > /dev/null; } 2> %s",
                     shQuote(sa_run), shQuote(english_file), shQuote(wall))
  if (system2("bash", c("-c", shQuote(command))) != 0) stop("the reference failed")
  index_times[r, "reference"] <- as.numeric(tail(readLines(wall), 1))
  index_times[r, "build"] <- once(function() index <<- suffix_array(english))
  index_times[r, "save"] <- once(function() saveRDS(index, rds))
  index_times[r, "restore"] <- once(function() {
    restored <- readRDS(rds)
    count_occurrences(restored, "the")
  })
  index_times[r, "count"] <- once(function() counts <<- count_occurrences(index, patterns))
}
medians <- apply(index_times, 2, median)
rows$index <- list(case = "index", input = "english_all", bytes = nchar(english),
                   reference_seconds = medians[["reference"]], build_seconds = medians[["build"]],
                   save_seconds = medians[["save"]], restore_seconds = medians[["restore"]],
                   count_seconds = medians[["count"]], patterns = length(patterns),
                   file_bytes = file.size(rds), all_found = all(counts >= 1))
cat(sprintf(paste0("index     english_all: build %.3f s, saveRDS %.3f s (%.1f MB), readRDS + ",
                   "first look-up %.3f s, 1,000 look-ups %.3f s; reference build and search %.3f s\n"),
            medians[["build"]], medians[["save"]], file.size(rds) / 2^20, medians[["restore"]],
            medians[["count"]], medians[["reference"]]))

jsonlite::write_json(unname(rows), out, auto_unbox = TRUE, pretty = TRUE, digits = NA)
