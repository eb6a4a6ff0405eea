# reuse_clusters() on a million matches, in the shapes that make its work
# differ: matches scattered over ten thousand documents of 100,000 items,
# so that many intervals overlap others; a chain through a million
# documents numbered at random, one cluster whose components take the most
# rounds to find; matches too sparse to overlap, a million small clusters;
# and the matches of a real search, between the paragraphs of the novels
# and their altered copies.  Times are medians of the repeats; the peak is
# R's largest use of memory during the call beyond what it held before
# (the rows), from gc() after a reset.  Not part of bench/run.sh; it takes
# about ten seconds.
#
# Usage: Rscript bench/clusters.R [library with Zazirezo] [repeats]
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1) args[[1]] else ".rlib"
repeats <- if (length(args) >= 2) as.integer(args[[2]]) else 3L
suppressPackageStartupMessages(library(Zazirezo, lib.loc = lib))

rows_of <- function(query_string, query_start, reference_string, reference_start, length) {
  data.frame(query_string = as.integer(query_string), query_start = as.integer(query_start),
             reference_string = as.integer(reference_string),
             reference_start = as.integer(reference_start), length = as.integer(length))
}

set.seed(27)
n <- 1e6
perm <- sample(n + 1)
shapes <- list(
  dense = rows_of(sample(1e4, n, TRUE), sample(1e5, n, TRUE), sample(1e4, n, TRUE),
                  sample(1e5, n, TRUE), sample(50:200, n, TRUE)),
  chain = rows_of(perm[1:n], 1, perm[2:(n + 1)], 1, 50),
  sparse = rows_of(sample(2000, n, TRUE), sample(1e8, n, TRUE), sample(2000, n, TRUE),
                   sample(1e8, n, TRUE), sample(50:200, n, TRUE))
)

# The novels' paragraphs, each copied 20 times with a few letters changed,
# matched in all pairs: reuse as a corpus search finds it.
files <- list.files(system.file("extdata", package = "Zazirezo"), pattern = "[.]txt$",
                    full.names = TRUE)
paragraphs <- unlist(lapply(files, function(f) {
  text <- paste(readLines(f), collapse = "\n")
  p <- trimws(gsub("\\s+", " ", strsplit(text, "\n\\s*\n")[[1]]))
  p[nchar(p) > 0]
}))
copies <- unlist(lapply(1:20, function(k) {
  vapply(paragraphs, function(p) {
    at <- sample(nchar(p), max(1, nchar(p) %/% 60))
    chars <- strsplit(p, "")[[1]]
    chars[at] <- "#"
    paste(chars, collapse = "")
  }, "", USE.NAMES = FALSE)
}))
options(zazirezo.max_rows = 1e8)
shapes$novels <- as.data.frame(matching_passages(c(paragraphs, copies), min_length = 20))

cat(sprintf("%-7s %9s %9s %9s %8s %9s\n", "shape", "rows", "clusters", "spans", "seconds",
            "peak MB"))
for (name in names(shapes)) {
  rows <- shapes[[name]]
  times <- numeric(repeats)
  peak <- 0
  for (r in seq_len(repeats)) {
    invisible(gc(reset = TRUE))
    before <- sum(gc()[, 2])
    times[[r]] <- system.time(clusters <- reuse_clusters(rows))[["elapsed"]]
    peak <- max(peak, sum(gc()[, 6]) - before)
  }
  cat(sprintf("%-7s %9d %9d %9d %8.2f %9.0f\n", name, nrow(rows), max(clusters$cluster),
              nrow(clusters), stats::median(times), peak))
}
