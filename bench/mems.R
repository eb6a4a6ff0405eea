# Maximal exact matches of DNA pairs from R next to e-mem and MUMmer:
#   - a 1 Mb pair (dna_4m, its second megabase against its first) and a
#     10 Mb pair (dna_64m, its second 10 Mb against its first);
#   - min_length 20 and 30, forward and both strands (e-mem -b, mummer -b);
#   - ours from the text and from suffix_array(reference) built beforehand,
#     and, given a second library (an older build), that build's time too.
# The tools run as whole processes on FASTA files written once (wall clock
# from bash's `time`, peak resident set from /usr/bin/time); e-mem on
# THREADS threads as ours, MUMmer on its one.  Our rows are compared with
# MUMmer's as sets; e-mem's rows are counted.  Our peak is measured in an
# Rscript of its own as in bench/passages.R: the growth of the high-water
# mark during the search, above the session.  Times are medians of REPEATS.
#
# Usage: Rscript bench/mems.R <library> <inputs dir> [repeats] [threads] [older library]
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
inputs <- args[[2]]
repeats <- if (length(args) >= 3) as.integer(args[[3]]) else 3L
threads <- if (length(args) >= 4) as.integer(args[[4]]) else 7L
older <- if (length(args) >= 5) args[[5]] else ""
suppressPackageStartupMessages(library(Zazirezo, lib.loc = lib))
options(zazirezo.max_rows = 1e9, zazirezo.threads = threads)
for (tool in c("e-mem", "mummer")) {
  if (!nzchar(Sys.which(tool))) stop(tool, " is missing: sh tools/deps.sh bench installs it")
}
gnu_time <- if (file.exists("/usr/bin/time")) "/usr/bin/time" else ""
work <- tempfile("mems")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

read_bytes <- function(name, n) {
  path <- file.path(inputs, paste0(name, ".txt"))
  rawToChar(readBin(path, "raw", n))
}
write_fasta <- function(x, name) {
  path <- file.path(work, paste0(name, ".fa"))
  starts <- seq(1, nchar(x), 60)
  writeLines(c(paste0(">", name), substring(x, starts, starts + 59L)), path)
  path
}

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
  list(seconds = seconds, peak_bytes = 1024 * peak_kb)
}

# MUMmer's (and e-mem's) rows, "ref_start query_start length" under
# "> name" and "> name Reverse", as sorted keys with the strand.
tool_rows <- function(path) {
  lines <- readLines(path)
  header <- startsWith(lines, ">")
  strand <- ifelse(grepl("Reverse", lines[header]), "-", "+")[cumsum(header)][!header]
  v <- do.call(rbind, strsplit(trimws(lines[!header]), " +"))
  sort(paste(strand, v[, 2], v[, 1], v[, 3]))
}
our_keys <- function(a) {
  strand <- if (is.null(a$strand)) "+" else a$strand
  sort(paste(strand, a$query_start, a$reference_start, a$length))
}

median_time <- function(f) {
  median(vapply(seq_len(repeats), function(i) {
    gc(FALSE)
    system.time(f())[["elapsed"]]
  }, 0))
}

# Our peak above the session, in a process of its own.
our_memory <- function(setup, search, library = lib) {
  script <- tempfile("memory", work, fileext = ".R")
  writeLines(c(
    sprintf("suppressPackageStartupMessages(library(Zazirezo, lib.loc = %s))", deparse(library)),
    sprintf("options(zazirezo.max_rows = 1e9, zazirezo.threads = %d)", threads),
    "kb <- function(f) as.numeric(gsub('[^0-9]', '',",
    "  grep(paste0('^', f, ':'), readLines('/proc/self/status'), value = TRUE)))",
    setup,
    "invisible(matching_passages('acgtacgt', 'acgt', min_length = 2))",
    "invisible(gc(full = TRUE))",
    "reset <- tryCatch({ cat('5', file = '/proc/self/clear_refs'); TRUE },",
    "  error = function(e) FALSE, warning = function(w) FALSE)",
    "base <- kb('VmRSS'); mark <- kb('VmHWM')",
    sprintf("answer <- %s", search),
    "peak <- kb('VmHWM')",
    "cat(1024 * max(0, peak - if (reset) base else max(base, mark)), '\\n')"
  ), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                 stdout = TRUE)
  as.numeric(trimws(tail(out, 1)))
}

# The same search with the older library, in a process of its own.
older_time <- function(setup, search) {
  if (!nzchar(older)) return(NA_real_)
  script <- tempfile("older", work, fileext = ".R")
  writeLines(c(
    sprintf("suppressPackageStartupMessages(library(Zazirezo, lib.loc = %s))", deparse(older)),
    sprintf("options(zazirezo.max_rows = 1e9, zazirezo.threads = %d)", threads),
    setup,
    sprintf("t <- replicate(%d, system.time(%s)[['elapsed']])", repeats, search),
    "cat(median(t), '\\n')"
  ), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                 stdout = TRUE)
  as.numeric(trimws(tail(out, 1)))
}

cases <- list(
  list(name = "1 Mb", file = "dna_4m", size = 1e6),
  list(name = "10 Mb", file = "dna_64m", size = 1e7)
)
cat(sprintf("%-6s %3s %-7s %8s %8s %8s %8s %8s %8s %9s %9s %9s %s\n", "pair", "L", "strands",
            "ours", "from SA", "older", "e-mem", "mummer", "ours/em", "rows", "e-mem", "ours MB",
            "e-mem MB, same as mummer"))
for (case in cases) {
  dna <- read_bytes(case$file, 2 * case$size)
  reference <- substr(dna, 1, case$size)
  query <- substr(dna, case$size + 1, 2 * case$size)
  ref_fa <- write_fasta(reference, "reference")
  query_fa <- write_fasta(query, "query")
  index <- suffix_array(reference)
  setup <- c(sprintf("dna <- rawToChar(readBin(%s, 'raw', %.0f))",
                     deparse(file.path(inputs, paste0(case$file, ".txt"))), 2 * case$size),
             sprintf("reference <- substr(dna, 1, %.0f); query <- substr(dna, %.0f, %.0f)",
                     case$size, case$size + 1, 2 * case$size),
             "rm(dna)")
  for (l in c(20, 30)) for (both in c(FALSE, TRUE)) {
    flags <- c(if (both) "-b", "-l", l)
    em_out <- file.path(work, "e-mem.out")
    mu_out <- file.path(work, "mummer.out")
    em <- lapply(seq_len(repeats), function(i) {
      tool_run("e-mem", c("-t", threads, flags, ref_fa, query_fa), em_out)
    })
    mu <- lapply(seq_len(repeats), function(i) {
      tool_run("mummer", c("-maxmatch", flags, ref_fa, query_fa), mu_out)
    })
    answer <- matching_passages(query, reference, l, both_strands = both)
    ours <- median_time(function() matching_passages(query, reference, l, both_strands = both))
    from_index <- median_time(function() matching_passages(query, index, l, both_strands = both))
    search <- sprintf("matching_passages(query, reference, %d, both_strands = %s)", l, both)
    older_s <- older_time(setup, search)
    growth <- our_memory(setup, search)
    em_s <- median(vapply(em, `[[`, 0, "seconds"))
    mu_s <- median(vapply(mu, `[[`, 0, "seconds"))
    same <- identical(our_keys(answer), tool_rows(mu_out))
    cat(sprintf("%-6s %3d %-7s %8.3f %8.3f %8.3f %8.3f %8.3f %8.2f %9d %9d %9.0f %8.0f %s\n",
                case$name, l, if (both) "both" else "forward", ours, from_index, older_s, em_s,
                mu_s, ours / em_s, nrow(answer), length(tool_rows(em_out)), growth / 2^20,
                median(vapply(em, `[[`, 0, "peak_bytes")) / 2^20, if (same) "yes" else "NO"))
  }
}
