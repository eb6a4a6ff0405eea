# Long DNA from R, next to the suffix-array reference (bench/sa_run) run as a
# whole process on the same file:
#   - longest_repeated_substrings(x) at 1, 16, 64 and 256 MB of the DNA
#     stream: seconds, ns per byte and its growth over 1 MB for both, the
#     peak of ours above the input, and the answers compared (length and
#     distinct texts);
#   - with BENCH_GENOMES=1, whole genomes: 1 GB and 2 GB of the stream
#     repeated with a point mutation every 4 kb or so, searched from R
#     (longest repeated substring), then suffix_array(x) saved with saveRDS
#     and read back (a look-up on the restored index), under the default
#     memory guard: time and peak memory above the input per item, or the
#     guard's refusal.
# Each of our runs is an Rscript of its own that reads the input from a file
# and collects before the call; the call alone is timed, and the kernel's
# high-water mark is reset before it, so that its growth is the call's.
#
# Usage: Rscript bench/genomes.R <library with Zazirezo> <inputs dir> <out.json> [repeats]
# Environment: SFA_SA_RUN (default build/bench/sa_run); BIG_REPEATS repeats
# at 64 MB and more (default 2); BENCH_GENOMES=1 adds the whole genomes
# (about 4 minutes and 7 GB of memory at 1 GB); BENCH_GENOME_GB the sizes
# (default 1,2); BENCH_GENOME_LIMIT a memory limit in bytes for the
# index's build and restore in place of the default; BENCH_STREAM=0 leaves
# out the stream.
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
inputs <- args[[2]]
out <- args[[3]]
repeats <- if (length(args) >= 4) as.integer(args[[4]]) else 3L
big_repeats <- min(repeats, as.integer(Sys.getenv("BIG_REPEATS", "2")))
genomes <- identical(Sys.getenv("BENCH_GENOMES"), "1")
sa_run <- Sys.getenv("SFA_SA_RUN", "build/bench/sa_run")
if (!file.exists(sa_run)) stop(sa_run, " is missing: bench/run.sh builds it")

work <- tempfile("genomes")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

# The DNA stream grown to `bytes`: dna_64m, then copies of it each with a
# seeded point mutation every 4 kb or so, as extract.R makes the stream's
# own second half, so that repeats stay a few kb long.
stream_file <- function(bytes) {
  path <- file.path(work, sprintf("dna_%.0fm.txt", bytes / 1e6))
  base <- readBin(file.path(inputs, "dna_64m.txt"), "raw", 64e6)
  if (bytes <= length(base)) {
    writeBin(base[seq_len(bytes)], path)
    return(path)
  }
  con <- file(path, "wb")
  on.exit(close(con))
  writeBin(base, con)
  left <- bytes - length(base)
  set.seed(bytes %/% 1e6)
  letters4 <- charToRaw("acgt")
  while (left > 0) {
    copy <- base[seq_len(min(left, length(base)))]
    at <- seq(1, length(copy), by = 4000)
    at <- pmin(at + sample.int(4000L, length(at), replace = TRUE) - 1, length(copy))
    code <- match(as.integer(copy[at]), as.integer(letters4))
    known <- !is.na(code)
    code[known] <- (code[known] + sample.int(3L, sum(known), replace = TRUE) - 1L) %% 4L + 1L
    copy[at[known]] <- letters4[code[known]]
    writeBin(copy, con)
    left <- left - length(copy)
  }
  path
}

# A whole process of the reference: seconds, peak bytes, answer length and
# its distinct texts (NUL-separated in a file).
reference_run <- function(path) {
  wall <- tempfile("wall", work)
  peak <- tempfile("peak", work)
  json <- tempfile("json", work)
  answers <- tempfile("answers", work)
  command <- sprintf("TIMEFORMAT=%%3R; { time /usr/bin/time -f %%M -o %s %s repeated %s %s > %s; } 2> %s",
                     shQuote(peak), shQuote(sa_run), shQuote(path), shQuote(answers), shQuote(json),
                     shQuote(wall))
  if (system2("bash", c("-c", shQuote(command))) != 0) stop("the reference failed")
  seconds <- as.numeric(tail(readLines(wall), 1))
  bytes <- readBin(answers, "raw", file.info(answers)$size)
  texts <- if (length(bytes)) {
    ends <- which(bytes == as.raw(0))
    vapply(seq_along(ends), function(i) rawToChar(bytes[(if (i == 1) 1 else ends[i - 1] + 1):(ends[i] - 1)]), "")
  } else character()
  unlink(c(wall, peak, json, answers))
  list(seconds = seconds, texts = texts)
}

# One of our calls in an Rscript of its own on the text of `path`; `body`
# is R code that sets `found` (and may set `extra`, a list of more figures).
our_run <- function(path, body) {
  script <- tempfile("ours", work, fileext = ".R")
  result <- tempfile("result", work, fileext = ".rds")
  writeLines(c(
    sprintf("suppressPackageStartupMessages(library(Zazirezo, lib.loc = %s))", deparse(lib)),
    "kb <- function(f) as.numeric(gsub('[^0-9]', '',",
    "  grep(paste0('^', f, ':'), readLines('/proc/self/status'), value = TRUE)))",
    sprintf("path <- %s", deparse(path)),
    "x <- rawToChar(readBin(path, 'raw', file.info(path)$size))",
    "invisible(longest_repeated_substrings('acgtacgt'))",
    "invisible(gc(full = TRUE))",
    "reset <- tryCatch({ cat('5', file = '/proc/self/clear_refs'); TRUE },",
    "  error = function(e) FALSE, warning = function(w) FALSE)",
    "base <- kb('VmRSS'); mark <- kb('VmHWM')",
    "# The peak of one step of the body above the input: the high-water mark",
    "# is reset where the step begins (where the kernel lets it be).",
    "step_from <- function() { if (reset) cat('5', file = '/proc/self/clear_refs'); invisible() }",
    "step_peak <- function() 1024 * max(0, kb('VmHWM') - if (reset) base else max(base, mark))",
    "extra <- list()",
    "t0 <- proc.time()[['elapsed']]",
    "outcome <- tryCatch({", body, "; 'done' }, error = function(e) conditionMessage(e))",
    "seconds <- proc.time()[['elapsed']] - t0",
    "peak <- kb('VmHWM')",
    "saveRDS(list(outcome = outcome, seconds = seconds, items = nchar(x, 'bytes'),",
    "  growth_bytes = 1024 * max(0, peak - if (reset) base else max(base, mark)),",
    "  peak_bytes = 1024 * peak, found = if (exists('found')) found, extra = extra), ",
    sprintf("  %s)", deparse(result))
  ), script)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)))
  if (status != 0 || !file.exists(result)) stop("our run failed: ", paste(body, collapse = " "))
  v <- readRDS(result)
  unlink(c(script, result))
  v
}

rows <- list()
or_na <- function(v) if (is.null(v)) NA_real_ else v

# ---------------------------------------------------------------------------
# Longest repeated substrings along the stream
# ---------------------------------------------------------------------------
for (mb in if (identical(Sys.getenv("BENCH_STREAM"), "0")) numeric() else c(1, 16, 64, 256)) {
  path <- if (mb <= 64) file.path(inputs, sprintf("dna_%dm.txt", mb)) else stream_file(mb * 1e6)
  n <- if (mb >= 64) big_repeats else repeats
  ref <- list()
  ours <- list()
  for (r in seq_len(n)) {
    ref[[r]] <- reference_run(path)
    ours[[r]] <- our_run(path, "found <- longest_repeated_substrings(x)")
  }
  mine <- sort(unique(ours[[1]]$found))
  same <- identical(mine, sort(ref[[1]]$texts))
  row <- list(section = "longest", case = sprintf("dna %d MB", mb), bytes = mb * 1e6, repeats = n,
              seconds = median(vapply(ours, `[[`, 0, "seconds")),
              growth_bytes = median(vapply(ours, `[[`, 0, "growth_bytes")),
              ref_seconds = median(vapply(ref, `[[`, 0, "seconds")),
              answer_length = if (length(mine)) nchar(mine[1]) else 0, answers = length(mine),
              same = same)
  rows[[length(rows) + 1L]] <- row
  cat(sprintf("longest  %4d MB: ours %8.3f s (%5.1f ns/byte, %.2f bytes/item above the input), reference %8.3f s (%5.1f ns/byte), ratio %.2f; %d answers of %d; same: %s\n",
              mb, row$seconds, 1e9 * row$seconds / row$bytes, row$growth_bytes / row$bytes,
              row$ref_seconds, 1e9 * row$ref_seconds / row$bytes, row$seconds / row$ref_seconds,
              row$answers, row$answer_length, if (same) "yes" else "no"))
  if (mb > 64) unlink(path)
}

# ---------------------------------------------------------------------------
# Whole genomes, behind BENCH_GENOMES=1
# ---------------------------------------------------------------------------
if (genomes) {
  sizes <- as.numeric(strsplit(Sys.getenv("BENCH_GENOME_GB", "1,2"), ",")[[1]])
  # A limit given here lets the index's build and restore run past the
  # default guard, to measure them.  Each step's peak is taken apart:
  # the build, the save (the index held), the file read back and the first
  # look-up, which restores the index from the order read.
  limit <- Sys.getenv("BENCH_GENOME_LIMIT")
  raise <- if (nzchar(limit)) sprintf("options(zazirezo.max_memory = %s)", limit) else character()
  for (gb in sizes) {
    path <- stream_file(gb * 1e9)
    rds <- file.path(work, "index.rds")
    search <- our_run(path, "found <- longest_repeated_substrings(x)")
    saved <- our_run(path, c(raise,
      "index <- suffix_array(x)",
      "extra$build_seconds <- proc.time()[['elapsed']] - t0",
      "extra$build_growth_bytes <- step_peak(); step_from()",
      sprintf("t1 <- proc.time()[['elapsed']]; saveRDS(index, %s, compress = FALSE)", deparse(rds)),
      "extra$save_seconds <- proc.time()[['elapsed']] - t1",
      "extra$save_growth_bytes <- step_peak()",
      "found <- NULL"))
    restored <- if (identical(saved$outcome, "done")) {
      our_run(path, c(raise, sprintf("index <- readRDS(%s)", deparse(rds)),
                      "extra$read_seconds <- proc.time()[['elapsed']] - t0",
                      "extra$read_growth_bytes <- step_peak(); step_from()",
                      "t1 <- proc.time()[['elapsed']]",
                      "found <- count_occurrences(index, 'acgtacgtacgt')",
                      "extra$lookup_seconds <- proc.time()[['elapsed']] - t1",
                      "extra$lookup_growth_bytes <- step_peak()"))
    } else list(outcome = "not saved", seconds = NA_real_, growth_bytes = NA_real_)
    file_bytes <- if (file.exists(rds)) file.size(rds) else NA_real_
    unlink(c(path, rds))
    row <- list(section = "genome", case = sprintf("dna %s GB", format(gb)), bytes = gb * 1e9,
                index_limit = if (nzchar(limit)) as.numeric(limit) else NA_real_,
                search_outcome = search$outcome, search_seconds = search$seconds,
                search_growth_bytes = search$growth_bytes,
                answer_length = if (length(search$found)) nchar(search$found[1]) else 0,
                index_outcome = saved$outcome, index_seconds = or_na(saved$extra$build_seconds),
                save_seconds = or_na(saved$extra$save_seconds), index_growth_bytes = saved$growth_bytes,
                build_growth_bytes = or_na(saved$extra$build_growth_bytes),
                save_growth_bytes = or_na(saved$extra$save_growth_bytes),
                file_bytes = file_bytes, restore_outcome = restored$outcome,
                restore_seconds = restored$seconds, restore_growth_bytes = restored$growth_bytes,
                read_seconds = or_na(restored$extra$read_seconds),
                read_growth_bytes = or_na(restored$extra$read_growth_bytes),
                lookup_seconds = or_na(restored$extra$lookup_seconds),
                lookup_growth_bytes = or_na(restored$extra$lookup_growth_bytes))
    rows[[length(rows) + 1L]] <- row
    per_item <- function(b) if (is.na(b)) NA_real_ else b / row$bytes
    cat(sprintf("genome   %s GB: longest repeat %s in %.1f s, %.2f bytes/item above the input (answer %d long)\n",
                format(gb), search$outcome, search$seconds, per_item(search$growth_bytes), row$answer_length))
    cat(sprintf("               index %s: built in %s s (%.2f bytes/item), saved in %s s (%.0f MB, %.2f bytes/item)\n",
                saved$outcome, format(row$index_seconds), per_item(row$build_growth_bytes),
                format(row$save_seconds), file_bytes / 2^20, per_item(row$save_growth_bytes)))
    cat(sprintf("               read back %s: readRDS in %s s (%.2f bytes/item), first look-up in %s s (%.2f bytes/item)\n",
                restored$outcome, format(row$read_seconds), per_item(row$read_growth_bytes),
                format(row$lookup_seconds), per_item(row$lookup_growth_bytes)))
  }
}

jsonlite::write_json(rows, out, auto_unbox = TRUE, pretty = TRUE, digits = NA)
