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
f <- Zazirezo:::find_patterns
u <- c("char","byte","token")
tm <- function(fn) { r <- NULL; t <- replicate(3, system.time(r <<- fn())[["elapsed"]]); list(t = median(t), r = r) }
set.seed(2)
words <- vapply(1:5000, function(i) paste(sample(letters, sample(2:9,1), TRUE), collapse=""), "")
mk <- function(n) substr(paste(sample(words, n/4, TRUE), collapse=" "), 1, n)
big <- mk(2e6)
for (np in c(1000, 20000, 200000)) for (k in c(8, 30)) for (n in c(1e4, 1e5, 1e6)) {
  text <- substr(big, 1, n)
  st <- sample.int(nchar(big) - k, np, TRUE)
  p <- substring(big, st, st + k - 1)
  auto_scan <- NA
  a <- tm(function() f(text, p, u, FALSE, FALSE, "scan")); ts <- a$t
  b <- tm(function() f(text, p, u, FALSE, FALSE, "index")); ti <- b$t
  ta <- tm(function() f(text, p, u, FALSE, FALSE, "auto"))$t
  stopifnot(identical(a$r$answer, b$r$answer))
  cat(sprintf("np=%6d k=%2d n=%7d scan=%.3f index=%.3f auto=%.3f -> %s\n", np, k, n, ts, ti, ta,
              if (abs(ta-ts) < abs(ta-ti)) "scan" else "index"))
}
