# shared_coverage() on corpora of a few thousand documents with passages
# reused among them, made natively from the intervals of the index, next to
# the way it was made before: every self match of the strings listed into R
# and the union of the intervals each covers taken there (old_cells below, a
# copy of that code).  Both are checked to give the same cells; the times
# are medians of the repeats, on one thread.
#
# Usage: Rscript bench/coverage.R <library with Zazirezo> [repeats]
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1) args[[1]] else ".rlib"
repeats <- if (length(args) >= 2) as.integer(args[[2]]) else 3L
suppressPackageStartupMessages(library(Zazirezo, lib.loc = lib))
ns <- asNamespace("Zazirezo")
options(zazirezo.max_rows = 1e9, zazirezo.threads = 1)

old_cells <- function(items, min_length, shape) {
  m <- .Call(ns$C_R_zzrMatches, items, NULL, min_length, FALSE, NULL, ns$session_cache)
  k <- 2 * length(m$length)
  if (k == 0) return(list(of = integer(), with = integer(), shared = integer()))
  o <- order(c(m$query_string, m$reference_string), c(m$reference_string, m$query_string),
             c(m$query_start, m$reference_start), method = "radix")
  of <- c(m$query_string, m$reference_string)[o]
  with <- c(m$reference_string, m$query_string)[o]
  start <- c(m$query_start, m$reference_start)[o]
  end <- start + c(m$length, m$length)[o] - 1L
  rm(m, o)
  first <- c(TRUE, of[-1L] != of[-k] | with[-1L] != with[-k])
  pair <- cumsum(first)
  top <- max(end) + 1
  furthest <- cummax((pair - 1) * top + end) - (pair - 1) * top
  opens <- c(TRUE, start[-1L] > furthest[-k]) | first
  size <- furthest[c(opens[-1L], TRUE)] - start[opens] + 1
  shared <- rowsum(size, pair[opens], reorder = FALSE)[, 1L]
  list(of = of[first], with = with[first], shared = as.integer(shared))
}

# n documents of `words` random words each; `reused` of them take passages
# of 20 to 200 words copied from `sources` others.
corpus <- function(n, words, reused, seed) {
  set.seed(seed)
  vocabulary <- replicate(3000, paste(sample(letters, sample(2:9, 1), TRUE), collapse = ""))
  docs <- lapply(seq_len(n), function(i) sample(vocabulary, words, TRUE))
  for (i in sample(n, reused)) {
    for (from in sample(n, 3)) {
      len <- sample(20:200, 1)
      at <- sample(words - len, 1)
      docs[[i]][at:(at + len - 1)] <- docs[[from]][sample(words - len, 1) + 0:(len - 1)]
    }
  }
  vapply(docs, paste, "", collapse = " ")
}

time_of <- function(f) {
  times <- numeric(repeats)
  for (r in seq_len(repeats)) {
    gc()
    times[r] <- system.time(value <- f())[["elapsed"]]
  }
  list(value = value, time = stats::median(times))
}

cases <- list(
  list(name = "2,000 docs of 300 words, 400 reusing, L = 30", n = 2000, words = 300,
       reused = 400, L = 30),
  list(name = "5,000 docs of 300 words, 1,000 reusing, L = 30", n = 5000, words = 300,
       reused = 1000, L = 30),
  list(name = "5,000 docs of 300 words, 1,000 reusing, L = 12", n = 5000, words = 300,
       reused = 1000, L = 12)
)
for (case in cases) {
  x <- corpus(case$n, case$words, case$reused, 7)
  items <- ns$as_items(x, "char", NULL, "text", "doc_id")
  indexed <- ns$as_items(suffix_array(x), "char", NULL, "text", "doc_id")
  for (form in c("text", "index")) {
    given <- if (form == "text") items else indexed
    old <- time_of(function() old_cells(given, case$L, "sparse"))
    new <- time_of(function() ns$coverage_cells(given, case$L, "sparse"))
    same <- identical(old$value, new$value)
    cat(sprintf("%-48s %-5s cells %7d  old %7.3f s  new %7.3f s  ratio %.2f  same %s\n",
                case$name, form, length(new$value$of), old$time, new$time,
                new$time / old$time, same))
  }
}

# Runs of one item: every interval holds almost every suffix of the run, and
# almost none of them match.
for (x in list(strrep("a", 50000), c(strrep("ab", 20000), strrep("ab", 15000)))) {
  items <- ns$as_items(x, "char", NULL, "text", "doc_id")
  old <- time_of(function() old_cells(items, 3, "sparse"))
  new <- time_of(function() ns$coverage_cells(items, 3, "sparse"))
  cat(sprintf("%-54s cells %7d  old %7.3f s  new %7.3f s  ratio %.2f  same %s\n",
              sprintf("%d string(s), a run of %d", length(x), nchar(x[1])), length(new$value$of),
              old$time, new$time, new$time / old$time, identical(old$value, new$value)))
}
