# A corpus searched in blocks on local workers: all the matches of at least
# 50 letters among `docs` documents of DNA with planted reuse, on 1, 2, 4
# and 8 multisession workers, against the ideal split (the time on one
# worker over the number of workers), with each worker's peak memory next
# to the budget per worker that cut the blocks.
#
# The documents are random A/C/G/T with passages of 300 letters taken from a
# pool and planted in several documents each, so that the matches are the
# reuse, not chance.  Every worker count searches the same blocks: the
# budget `zazirezo.block_memory` is set so that the corpus makes `blocks`
# blocks (blocks * (blocks + 1) / 2 tasks).  Workers are started before the
# timing; times are medians of the repeats.  The rows of every run are
# checked equal to those of the first, and, once, to those of the same
# blocks through future.batchtools' local backend.
#
# Not part of `make bench`: at its default size it takes minutes.
#
# One run (15 cores shared with other jobs, one engine thread a task), 2,000
# documents, 12 blocks (78 tasks), min_length 50:
#   102 MB, budget 339 MB: 1 worker 120.7 s; 2 65.5 s (0.92 of the ideal
#     split); 4 33.2 s (0.91); 8 17.9 s (0.84); a worker's peak 362 MB, of
#     which 78 MB before its first task.
#   22 MB (3 repeats, budget 58 MB before the estimate was raised to 20
#     bytes a byte): 1 worker 20.2 s; 2 14.2 s (0.71); 4 7.7 s (0.65); 8
#     4.8 s (0.53), each future's own cost (about 0.1 s) against tasks of
#     0.3 s; batchtools_local 96 s; one call 2.3 s; every run the rows of one
#     call.
#
# Usage: Rscript bench/corpus.R <library with Zazirezo> <out.json> [megabytes]
#          [docs] [blocks] [repeats] [workers, comma-separated] [batch | nobatch]
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
out <- args[[2]]
megabytes <- if (length(args) >= 3) as.numeric(args[[3]]) else 20
docs_n <- if (length(args) >= 4) as.integer(args[[4]]) else 2000L
blocks <- if (length(args) >= 5) as.integer(args[[5]]) else 12L
repeats <- if (length(args) >= 6) as.integer(args[[6]]) else 3L
workers <- if (length(args) >= 7) as.integer(strsplit(args[[7]], ",")[[1]]) else c(1L, 2L, 4L, 8L)
batch_too <- length(args) < 8 || args[[8]] != "nobatch"
suppressPackageStartupMessages(library(Zazirezo, lib.loc = lib))
.libPaths(c(lib, .libPaths()))
# One engine thread a task everywhere, the one call too: the workers are the
# only parallelism, and 8 of them are the most this machine's share allows.
options(zazirezo.max_rows = 1e9, zazirezo.threads = 1L)

set.seed(2027)
doc_size <- round(megabytes * 1e6 / docs_n)
letters4 <- as.raw(c(65L, 67L, 71L, 84L))
random_dna <- function(n) rawToChar(letters4[sample.int(4L, n, TRUE)])
pool <- vapply(seq_len(docs_n %/% 4L), function(i) random_dna(300L), "")
docs <- vapply(seq_len(docs_n), function(i) {
  text <- random_dna(doc_size)
  # Three planted passages a document, each from the pool.
  at <- sort(sample.int(max(doc_size - 300L, 1L), 3L))
  planted <- sample(pool, 3L)
  pieces <- character()
  from <- 1L
  for (k in seq_along(at)) {
    pieces <- c(pieces, substr(text, from, at[[k]]), planted[[k]])
    from <- at[[k]] + 1L
  }
  paste(c(pieces, substr(text, from, doc_size)), collapse = "")
}, "")
names(docs) <- sprintf("rec%04d", seq_len(docs_n))
bytes <- sum(nchar(docs, type = "bytes"))
budget <- 2 * Zazirezo:::task_bytes_per_byte * bytes / blocks
options(zazirezo.block_memory = budget)
cat(sprintf("corpus: %d documents, %.1f MB; %d blocks (%d tasks), budget %.0f MB a worker\n",
            docs_n, bytes / 1e6, blocks, blocks * (blocks + 1L) / 2L, budget / 1e6))

# What the workers hold before any task: their peak at start.
worker_baseline <- function(w) {
  fs <- lapply(seq_len(w), function(i) future::future({
    Sys.sleep(0.5)
    status <- readLines("/proc/self/status")
    c(pid = Sys.getpid(),
      peak = as.numeric(gsub("[^0-9]", "", grep("^VmHWM:", status, value = TRUE))) * 1024)
  }, seed = FALSE))
  do.call(rbind, lapply(fs, future::value))
}

# One call on one machine, where it fits: the rows every blocked run must give.
reference_rows <- NULL
one_call <- NULL
if (megabytes <= 50) {
  old <- options(zazirezo.block_memory = NULL)
  t <- system.time(reference_rows <- matching_passages(docs, min_length = 50))[["elapsed"]]
  options(old)
  one_call <- list(seconds = t, rows = nrow(reference_rows))
  cat(sprintf("one call: %.2f s, %d rows\n", t, nrow(reference_rows)))
}
runs <- list()
for (w in workers) {
  future::plan(future::multisession, workers = w)
  base <- worker_baseline(w)
  # Load the package in every worker before timing.
  invisible(matching_passages(docs[1:2], min_length = 50, blocks = 1))
  times <- numeric()
  peaks <- numeric()
  for (r in seq_len(repeats)) {
    gc()
    t <- system.time(rows <- matching_passages(docs, min_length = 50))[["elapsed"]]
    times <- c(times, t)
    tasks <- Zazirezo:::blocked_record$tasks
    peaks <- c(peaks, max(vapply(tasks, `[[`, 0, "peak")))
  }
  if (is.null(reference_rows)) reference_rows <- rows
  same <- identical(rows, reference_rows)
  task_seconds <- vapply(tasks, `[[`, 0, "seconds")
  runs[[length(runs) + 1L]] <- list(workers = w, seconds = times, median = stats::median(times),
                                    rows = nrow(rows), same_rows = same,
                                    worker_peak_max = max(peaks),
                                    worker_start_peak = max(base[, "peak"]),
                                    task_seconds_sum = sum(task_seconds),
                                    task_seconds_max = max(task_seconds))
  cat(sprintf(paste0("%d workers: median %.2f s (runs %s), %d rows, same rows %s, ",
                     "worker peak %.0f MB (at start %.0f MB), tasks %.1f s in all, ",
                     "longest %.2f s\n"),
              w, stats::median(times), paste(sprintf("%.2f", times), collapse = " "),
              nrow(rows), same, max(peaks) / 1e6, max(base[, "peak"]) / 1e6,
              sum(task_seconds), max(task_seconds)))
  future::plan(future::sequential)
}
one <- runs[[1L]]$median
for (k in seq_along(runs)) {
  w <- runs[[k]]$workers
  ideal <- one * runs[[1L]]$workers / w
  runs[[k]]$ideal <- ideal
  runs[[k]]$of_ideal <- ideal / runs[[k]]$median
  cat(sprintf("%d workers: %.2f s, ideal %.2f s, efficiency %.2f\n", w, runs[[k]]$median, ideal,
              ideal / runs[[k]]$median))
}

# The same blocks through the batchtools local backend, once.
batch <- NULL
if (batch_too && requireNamespace("future.batchtools", quietly = TRUE)) {
  dir <- tempfile("corpus_batch")
  dir.create(dir)
  old <- setwd(dir)
  future::plan(future.batchtools::batchtools_local)
  t <- system.time(rows <- matching_passages(docs, min_length = 50))[["elapsed"]]
  future::plan(future::sequential)
  setwd(old)
  unlink(dir, recursive = TRUE)
  batch <- list(seconds = t, same_rows = identical(rows, reference_rows))
  cat(sprintf("batchtools_local: %.2f s, same rows %s\n", t, batch$same_rows))
}

result <- list(documents = docs_n, megabytes = bytes / 1e6, blocks = blocks,
               tasks = blocks * (blocks + 1L) / 2L, budget_bytes = budget, min_length = 50,
               one_call = one_call, runs = runs, batchtools_local = batch)
json <- function(x) {
  if (is.list(x)) {
    if (!is.null(names(x))) {
      return(paste0("{", paste(sprintf("\"%s\": %s", names(x), vapply(x, json, "")),
                               collapse = ", "), "}"))
    }
    return(paste0("[", paste(vapply(x, json, ""), collapse = ", "), "]"))
  }
  if (is.null(x)) return("null")
  v <- if (is.logical(x)) tolower(as.character(x)) else if (is.numeric(x)) format(x, digits = 6)
       else sprintf("\"%s\"", x)
  if (length(v) == 1L) v else paste0("[", paste(v, collapse = ", "), "]")
}
writeLines(json(result), out)
