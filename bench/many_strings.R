# Suffix trees over many strings, from R: the build of a set of strings next
# to the build of the same text as one string, the build's time per item as
# the number of strings grows, the searches on the built tree, and how fast a
# SIGINT stops such a build.  Each row has the suffix-array reference's whole
# run (bench/sa_run, repeats over the lines) on the same strings beside it.
#
# Usage: Rscript bench/many_strings.R <library with Zazirezo> <inputs dir> <out.json> [repeats]
# SFA_SA_RUN names the reference program (default build/bench/sa_run).
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
inputs <- args[[2]]
out <- args[[3]]
repeats <- if (length(args) >= 4) as.integer(args[[4]]) else 3L
sa_run <- Sys.getenv("SFA_SA_RUN", "build/bench/sa_run")
suppressPackageStartupMessages(library(Zazirezo, lib.loc = lib))

lines_of <- function(path) {
  bytes <- rawToChar(readBin(path, "raw", file.info(path)$size))
  strsplit(paste0(bytes, "\n"), "\n", fixed = TRUE)[[1]]
}
file_of <- function(name) file.path(inputs, paste0(name, ".txt"))
write_lines_file <- function(x, name) {
  writeBin(charToRaw(paste(x, collapse = "\n")), file_of(name))
  name
}

once <- function(f) {
  gc(FALSE)
  system.time(f())[["elapsed"]]
}

# Medians of fs, run in turn within each repeat, so that a passing load on
# the machine falls on all of them alike.
paired_medians <- function(fs) {
  times <- matrix(NA_real_, repeats, length(fs))
  for (r in seq_len(repeats)) for (k in seq_along(fs)) times[r, k] <- once(fs[[k]])
  apply(times, 2, median)
}

reference_seconds <- function(name) {
  wall <- tempfile("wall")
  on.exit(unlink(wall))
  median(vapply(seq_len(repeats), function(i) {
    command <- sprintf("TIMEFORMAT=%%3R; { time %s repeated_lines %s > /dev/null; } 2> %s",
                       shQuote(sa_run), shQuote(file_of(name)), shQuote(wall))
    if (system2("bash", c("-c", shQuote(command))) != 0) stop("the reference failed on ", name)
    as.numeric(tail(readLines(wall), 1))
  }, numeric(1)))
}

# 16,000 random strings of 25 letters, seeded.
set.seed(15)
random_16k <- vapply(seq_len(16000), function(i) paste(sample(letters, 25, TRUE), collapse = ""), "")
write_lines_file(random_16k, "random_16k")
reads <- lines_of(file_of("reads_100k"))

builds <- list()
for (name in c("random_16k", "lines_austen", "reads_100k")) {
  x <- lines_of(file_of(name))
  one <- paste(x, collapse = "")
  both <- paired_medians(list(function() suffix_tree(x), function() suffix_tree(one)))
  row <- list(input = name, strings = length(x), empty_strings = sum(!nzchar(x)),
              items = sum(nchar(x)), many_seconds = both[1], one_seconds = both[2],
              ref_seconds = reference_seconds(name))
  tree <- suffix_tree(x)
  searches <- paired_medians(list(function() longest_repeated_substrings(tree),
                                  function() longest_common_substrings(tree, min_strings = 2)))
  row$repeated_seconds <- searches[1]
  row$common_k2_seconds <- searches[2]
  rm(tree)
  cat(sprintf("many %-12s %6d strings: build %.3f s, as one string %.3f s (%.2f); reference %.3f s\n",
              name, row$strings, row$many_seconds, row$one_seconds,
              row$many_seconds / row$one_seconds, row$ref_seconds))
  builds[[length(builds) + 1]] <- row
}

# The first 10,000, 30,000 and 100,000 reads: all 36 bases long.
# Each also as one string, which grows the same tree in one insertion: what
# the two share is the tree's size, not the number of strings.
sizes <- c(10000L, 30000L, 100000L)
subsets <- lapply(sizes, function(n) reads[seq_len(n)])
joined <- lapply(subsets, paste, collapse = "")
seconds <- paired_medians(c(lapply(subsets, function(x) function() suffix_tree(x)),
                            lapply(joined, function(x) function() suffix_tree(x))))
scaling <- list()
for (k in seq_along(sizes)) {
  x <- subsets[[k]]
  name <- write_lines_file(x, sprintf("reads_first_%d", sizes[k]))
  row <- list(strings = sizes[k], items = sum(nchar(x)), seconds = seconds[k],
              one_seconds = seconds[length(sizes) + k], ref_seconds = reference_seconds(name))
  cat(sprintf("scaling %6d reads: build %.3f s, %.0f ns per item; reference %.3f s\n", sizes[k],
              row$seconds, 1e9 * row$seconds / row$items, row$ref_seconds))
  scaling[[length(scaling) + 1]] <- row
}

# SIGINT two seconds into the build of 50,000 strings of 100 letters: the
# child notes when the interrupt reached it, and its resident set before the
# build, at the peak and after.
interrupt_run <- function() {
  dir <- tempfile("interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  ready <- file.path(dir, "ready")
  script <- file.path(dir, "child.R")
  writeLines(c(
    sprintf("suppressPackageStartupMessages(library(Zazirezo, lib.loc = %s))", deparse(lib)),
    "set.seed(7)",
    "big <- rawToChar(as.raw(sample(97:122, 5e6, TRUE)))",
    "x <- substring(big, seq(1, 5e6, 100), seq(100, 5e6, 100))",
    "status <- function(f) as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1',",
    "  grep(paste0('^', f), readLines('/proc/self/status'), value = TRUE))) / 1024",
    "invisible(gc()); before <- status('VmRSS')",
    sprintf("file.create(%s)", deparse(ready)),
    "r <- tryCatch({ suffix_tree(x); 'finished' }, interrupt = function(e) 'caught')",
    "at <- as.numeric(Sys.time()); invisible(gc())",
    "ok <- identical(longest_common_substrings(c('xabcq', 'yabcr')), 'abc')",
    "cat(r, sprintf('%.3f', at), before, status('VmHWM'), status('VmRSS'), ok, '\\n')"
  ), script)
  out <- file.path(dir, "out")
  pid_file <- file.path(dir, "pid")
  system2("sh", c("-c", shQuote(sprintf("echo $$ > %s; exec %s --vanilla %s > %s 2>&1", pid_file,
                                        file.path(R.home("bin"), "Rscript"), script, out))),
          wait = FALSE)
  deadline <- Sys.time() + 60
  while (!file.exists(ready) && Sys.time() < deadline) Sys.sleep(0.05)
  Sys.sleep(2)
  sent <- as.numeric(Sys.time())
  tools::pskill(as.integer(readLines(pid_file)), tools::SIGINT)
  while (length(readLines(out, warn = FALSE)) == 0 && Sys.time() < deadline) Sys.sleep(0.1)
  Sys.sleep(0.2)
  f <- strsplit(tail(readLines(out, warn = FALSE), 1), " ")[[1]]
  list(outcome = f[1], seconds = as.numeric(f[2]) - sent, rss_before_mb = as.numeric(f[3]),
       peak_mb = as.numeric(f[4]), rss_after_mb = as.numeric(f[5]), usable = f[6] == "TRUE")
}
interrupts <- lapply(seq_len(repeats), function(i) interrupt_run())
for (x in interrupts) {
  cat(sprintf("interrupt: %s after %.3f s; resident %.0f MB, peak %.0f MB, after %.0f MB; usable %s\n",
              x$outcome, x$seconds, x$rss_before_mb, x$peak_mb, x$rss_after_mb, x$usable))
}

jsonlite::write_json(list(builds = builds, scaling = scaling, interrupts = interrupts), out,
                     auto_unbox = TRUE, pretty = TRUE, digits = NA)
