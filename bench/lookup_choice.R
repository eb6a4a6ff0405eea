# The choice of count_occurrences() on text without an index: for prose of
# 10 KB to 1 MB and 1,000 to 200,000 patterns of 8 and 30 characters cut
# from it, the time of the scan, of the index built for the call, and of
# the way the cost model takes (medians of 3), with the answers of the two
# ways compared.  The constants of the model (scan_is_cheaper in
# src/binding/sa_index.cpp) come from runs of this and of bench/lookups.R.
#
# Usage: Rscript bench/lookup_choice.R <library with Zazirezo>
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(args[[1]], .libPaths()))
library(Zazirezo)
find <- get("find_patterns", asNamespace("Zazirezo"))
units <- c("char", "byte", "token")

# The median of three calls of f, with its last answer.
timed <- function(f) {
  answer <- NULL
  times <- replicate(3, system.time(answer <<- f())[["elapsed"]])
  list(seconds = stats::median(times), answer = answer)
}

# Prose of random words, so that patterns cut from it share prefixes as
# words do.
set.seed(2)
words <- vapply(1:5000, function(i) paste(sample(letters, sample(2:9, 1), TRUE), collapse = ""), "")
prose <- substr(paste(sample(words, 5e5, TRUE), collapse = " "), 1, 2e6)
for (count in c(1000, 20000, 200000)) for (k in c(8, 30)) for (n in c(1e4, 1e5, 1e6)) {
  text <- substr(prose, 1, n)
  starts <- sample.int(nchar(prose) - k, count, TRUE)
  patterns <- substring(prose, starts, starts + k - 1)
  way <- function(w) timed(function() find(text, patterns, units, FALSE, FALSE, w))
  scan <- way("scan")
  index <- way("index")
  auto <- way("auto")$seconds
  stopifnot(identical(scan$answer$answer, index$answer$answer))
  cat(sprintf("%6d patterns of %2d in %7d: scan %.3f s, index %.3f s, chosen %.3f s (%s)\n",
              count, k, n, scan$seconds, index$seconds, auto,
              if (abs(auto - scan$seconds) < abs(auto - index$seconds)) "the scan" else "the index"))
}
