# The interval walk through its visitors, on an index built beforehand:
# passages of several least lengths in 4 MB of DNA (the bench stream, whose
# long copies put most of the array in deep intervals) and in 4 MB of random
# bases (where long repeats are rare and the walk steps over most of the
# array), and shared passages among 3,000 overlapping pieces of the stream.
# Medians of the repeats; run it with another library to compare builds.
#
# Usage: Rscript bench/intervals.R <library with Zazirezo> <dna_4m.txt> [repeats]
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
repeats <- if (length(args) >= 3) as.integer(args[[3]]) else 3L
suppressPackageStartupMessages(library(Zazirezo, lib.loc = lib))
options(zazirezo.max_rows = 1e9)
dna <- readChar(args[[2]], 4e6, useBytes = TRUE)
set.seed(1)
random <- paste(sample(c("a", "c", "g", "t"), 4e6, TRUE), collapse = "")
docs <- vapply(1:3000, function(i) substr(dna, (i - 1) * 1300 + 1, (i - 1) * 1300 + 1500), "")
median_time <- function(f) {
  stats::median(replicate(repeats, system.time(f())[["elapsed"]]))
}
report <- function(what, f) {
  rows <- nrow(f())
  cat(sprintf("%-44s %8d rows  %7.3f s\n", what, rows, median_time(f)))
}
stream <- suffix_array(dna)
bases <- suffix_array(random)
pieces <- suffix_array(docs)
for (L in c(20, 50, 100)) report(sprintf("stream, passages >= %d", L), function() repeated_passages(stream, L))
for (L in c(12, 14, 16)) report(sprintf("random, passages >= %d", L), function() repeated_passages(bases, L))
for (k in c(2, 5)) {
  report(sprintf("3,000 pieces, shared >= 30 in %d", k),
         function() shared_passages(pieces, 30, min_strings = k))
}
