# Ctrl-C latency: SIGINT to an Rscript running a 300 MB search, sent once the
# progress bar shows the phase aimed at (reading the items, the suffix sort,
# the LCP passes, the search), and the time from the signal to the caught
# interrupt, that is to the prompt.  The search is longest_common_substrings()
# of the two halves of 300 MB of the DNA stream (grown past dna_64m as
# bench/genomes.R grows it), whose search phase lasts seconds where that of
# the longest repeat lasts a few milliseconds.  The child also notes its
# resident set when the interrupt reached it and three seconds later, to
# show the memory given back.
#
# Usage: Rscript bench/interrupts.R <library with Zazirezo> <inputs dir> <out.json> [repeats]
# (default 1 run a phase: a signal into the sort waits for the sort today,
# some 30 s a run).
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
inputs <- args[[2]]
out <- args[[3]]
repeats <- if (length(args) >= 4) as.integer(args[[4]]) else 1L
bytes <- as.numeric(Sys.getenv("BENCH_INTERRUPT_BYTES", "3e8"))

work <- tempfile("interrupts")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

# The stream grown to `bytes` with a point mutation every 4 kb or so per copy.
path <- file.path(work, "dna.txt")
local({
  base <- readBin(file.path(inputs, "dna_64m.txt"), "raw", 64e6)
  con <- file(path, "wb")
  on.exit(close(con))
  left <- bytes
  set.seed(300)
  letters4 <- charToRaw("acgt")
  while (left > 0) {
    copy <- base[seq_len(min(left, length(base)))]
    if (left < bytes) {
      at <- seq(1, length(copy), by = 4000)
      at <- pmin(at + sample.int(4000L, length(at), replace = TRUE) - 1, length(copy))
      code <- match(as.integer(copy[at]), as.integer(letters4))
      known <- !is.na(code)
      code[known] <- (code[known] + sample.int(3L, sum(known), replace = TRUE) - 1L) %% 4L + 1L
      copy[at[known]] <- letters4[code[known]]
    }
    writeBin(copy, con)
    left <- left - length(copy)
  }
})

phases <- list(reading = c("ranking items", "joining strings"), sort = "sorting suffixes",
               LCP = "LCP", search = "searching")
all_stages <- unique(c(unlist(phases), "collecting answers"))

interrupt_run <- function(phase) {
  dir <- tempfile("run", work)
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  script <- file.path(dir, "child.R")
  ready <- file.path(dir, "ready")
  done <- file.path(dir, "done")
  writeLines(c(
    sprintf("suppressPackageStartupMessages(library(Zazirezo, lib.loc = %s))", deparse(lib)),
    "options(zazirezo.progress = TRUE, zazirezo.progress_after = 0)",
    "rss <- function() as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1',",
    "  grep('^VmRSS', readLines('/proc/self/status'), value = TRUE))) / 1024",
    sprintf("x <- rawToChar(readBin(%s, 'raw', %.0f))", deparse(path), bytes),
    "halves <- c(substr(x, 1, nchar(x) %/% 2), substr(x, nchar(x) %/% 2 + 1, nchar(x)))",
    "rm(x); invisible(gc()); before <- rss()",
    sprintf("file.create(%s)", deparse(ready)),
    "r <- tryCatch({ longest_common_substrings(halves); 'finished' }, interrupt = function(e) 'caught')",
    "at <- as.numeric(Sys.time()); caught_rss <- rss()",
    "Sys.sleep(3); invisible(gc())",
    sprintf("cat(r, sprintf('%%.3f', at), before, caught_rss, rss(), '\\n', file = %s)", deparse(done))
  ), script)
  bar <- file.path(dir, "bar")
  pid_file <- file.path(dir, "pid")
  system2("sh", c("-c", shQuote(sprintf("echo $$ > %s; exec %s --vanilla %s > /dev/null 2> %s", pid_file,
                                        file.path(R.home("bin"), "Rscript"), script, bar))),
          wait = FALSE)
  deadline <- Sys.time() + 300
  while (!file.exists(ready) && Sys.time() < deadline) Sys.sleep(0.02)
  last_stage <- function() {
    text <- if (file.exists(bar)) readChar(bar, file.info(bar)$size, useBytes = TRUE) else ""
    at <- vapply(all_stages, function(s) {
      m <- gregexpr(s, text, fixed = TRUE)[[1]]
      if (m[1] < 0) -1 else max(m)
    }, 0)
    if (all(at < 0)) "" else names(which.max(at))
  }
  seen <- ""
  while (!(seen %in% phases[[phase]]) && !file.exists(done) && Sys.time() < deadline) {
    Sys.sleep(0.01)
    seen <- last_stage()
  }
  sent <- as.numeric(Sys.time())
  tools::pskill(as.integer(readLines(pid_file)), tools::SIGINT)
  while (!file.exists(done) && Sys.time() < deadline) Sys.sleep(0.05)
  Sys.sleep(0.1)
  f <- strsplit(trimws(readLines(done)), " +")[[1]]
  list(phase = phase, stage_at_signal = seen, outcome = f[1], seconds = as.numeric(f[2]) - sent,
       rss_before_mb = as.numeric(f[3]), rss_caught_mb = as.numeric(f[4]),
       rss_after_mb = as.numeric(f[5]))
}

rows <- list()
for (phase in names(phases)) {
  for (r in seq_len(repeats)) {
    x <- interrupt_run(phase)
    rows[[length(rows) + 1L]] <- c(x, list(bytes = bytes))
    cat(sprintf("SIGINT into %-8s (bar at \"%s\"): %s after %.3f s; resident %.0f MB before, %.0f MB when caught, %.0f MB 3 s later\n",
                phase, x$stage_at_signal, x$outcome, x$seconds, x$rss_before_mb, x$rss_caught_mb,
                x$rss_after_mb))
  }
}
jsonlite::write_json(rows, out, auto_unbox = TRUE, pretty = TRUE, digits = NA)
