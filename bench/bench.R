# End-to-end timings from R: character vectors in, character answers out.
# Usage: Rscript bench/bench.R <library with Zazirezo> <inputs dir> <out.json> [repeats]
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
inputs <- args[[2]]
out <- args[[3]]
repeats <- if (length(args) >= 4) as.integer(args[[4]]) else 3L
suppressPackageStartupMessages(library(Zazirezo, lib.loc = lib))

read_bytes <- function(name) {
  path <- file.path(inputs, paste0(name, ".txt"))
  rawToChar(readBin(path, "raw", file.info(path)$size))
}
fibonacci_word <- function(n) {
  a <- "a"; b <- "ab"
  while (nchar(b) < n) { nb <- paste0(b, a); a <- b; b <- nb }
  substr(b, 1, n)
}
single <- list(
  english_100k = function() read_bytes("english_100k"),
  english_1m = function() read_bytes("english_1m"),
  english_all = function() read_bytes("english_all"),
  dna_1m = function() read_bytes("dna_1m"),
  dna_4m = function() read_bytes("dna_4m"),
  a_1m = function() strrep("a", 1e6),
  ab_1m = function() strrep("ab", 5e5),
  fib_1m = function() fibonacci_word(1e6)
)
documents <- c("docs_8", "docs_32", "docs_200")

median_seconds <- function(f) {
  times <- vapply(seq_len(repeats), function(i) {
    gc(FALSE)
    system.time(f())[["elapsed"]]
  }, numeric(1))
  median(times)
}

rows <- list()
for (name in names(single)) {
  text <- single[[name]]()
  answer <- NULL
  seconds <- median_seconds(function() {
    answer <<- longest_repeated_substrings(suffix_tree(text))
  })
  rows[[length(rows) + 1]] <- list(task = "repeated", input = name, bytes = nchar(text, "bytes"),
                                    seconds = seconds, answer_length = nchar(answer[1], "bytes"))
  cat(sprintf("R repeated %-14s %8.3f s\n", name, seconds))
}
for (name in documents) {
  docs <- strsplit(read_bytes(name), "\n", fixed = TRUE)[[1]]
  answer <- NULL
  seconds <- median_seconds(function() {
    answer <<- longest_common_substrings(suffix_tree(docs))
  })
  rows[[length(rows) + 1]] <- list(task = "common", input = name, bytes = sum(nchar(docs, "bytes")),
                                    seconds = seconds, answer_length = nchar(answer[1], "bytes"))
  cat(sprintf("R common   %-14s %8.3f s\n", name, seconds))
}
jsonlite::write_json(rows, out, auto_unbox = TRUE, pretty = TRUE)
