# Ctrl-C into the suffix sort from R: a child R process searches a random
# text of the given size, receives SIGINT once its sort has begun, and
# reports how long it took to get back to the prompt, and its resident
# memory before, at the peak and after (MB).  One JSON line per run.
#
#   Rscript bench/sort_interrupt.R RLIB SIZE_MB THREADS [DELAY_S]
args <- commandArgs(TRUE)
rlib <- args[1]
size <- as.numeric(args[2]) * 1e6
threads <- as.integer(args[3])
delay <- if (length(args) > 3) as.numeric(args[4]) else NA_real_

dir <- tempfile("sortint")
dir.create(dir)
script <- file.path(dir, "child.R")
ready <- file.path(dir, "ready")
writeLines(c(
  sprintf(".libPaths(c(%s, .libPaths()))", deparse(rlib)),
  "suppressPackageStartupMessages(library(Zazirezo))",
  sprintf("options(zazirezo.threads = %d)", threads),
  "set.seed(7)",
  sprintf("x <- rawToChar(as.raw(sample(97:122, %.0f, TRUE)))", size),
  "rss <- function(field = 'VmRSS') {",
  "  s <- readLines('/proc/self/status')",
  "  as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1', grep(paste0('^', field), s, value = TRUE))) / 1024",
  "}",
  "invisible(gc())",
  "before <- rss()",
  sprintf("invisible(file.create(%s))", deparse(ready)),
  "r <- tryCatch({ longest_repeated_substrings(x, unit = 'byte'); 'finished' },",
  "              interrupt = function(e) 'caught')",
  "at <- as.numeric(Sys.time())",
  "invisible(gc())",
  "after <- rss()",
  "Sys.sleep(0.5)",
  "cat(sprintf('%s %.3f %.0f %.0f %.0f %.0f\\n', r, at, before, rss('VmHWM'), after, rss()))"
), script)
out <- file.path(dir, "out")
pid_file <- file.path(dir, "pid")
system2("sh", c("-c", shQuote(sprintf("echo $$ > %s; exec %s --vanilla %s > %s 2>&1",
                                      pid_file, file.path(R.home("bin"), "Rscript"), script, out))),
        wait = FALSE)
while (!file.exists(ready)) Sys.sleep(0.05)
pid <- as.integer(readLines(pid_file))
# The sort begins once the joined text is made: by default, the signal
# goes when the child has grown by the text and the array (5 bytes an item
# over the input it holds), plus a second.
resident <- function() {
  s <- tryCatch(readLines(sprintf("/proc/%d/status", pid)), error = function(e) character(0))
  v <- sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmRSS", s, value = TRUE))
  if (length(v) == 1) as.numeric(v) / 1024 else NA_real_
}
start <- resident()
started <- Sys.time()
if (is.na(delay)) {
  while (isTRUE(resident() < start + 2 * size / 1e6)) Sys.sleep(0.02)
  Sys.sleep(1)
} else {
  Sys.sleep(delay)
}
sent <- as.numeric(Sys.time())
tools::pskill(pid, tools::SIGINT)
while (!any(grepl("^(caught|finished) ", readLines(out, warn = FALSE)))) Sys.sleep(0.05)
f <- strsplit(grep("^(caught|finished) ", readLines(out), value = TRUE), " ")[[1]]
cat(sprintf(paste0('{"mb":%.0f,"threads":%d,"result":"%s","seconds_to_prompt":%.3f,',
                   '"rss_before":%s,"rss_peak":%s,"rss_after":%s,"rss_after_0.5s":%s,',
                   '"signal_after_s":%.1f}\n'),
            size / 1e6, threads, f[1], as.numeric(f[2]) - sent, f[3], f[4], f[5], f[6],
            sent - as.numeric(started)))
unlink(dir, recursive = TRUE)
