# Look-ups of many short patterns in text without an index: count_occurrences()
# and locate_patterns() on dna_4m (bench/extract.R) with 10,000 12-mers and
# 1,000 40-mers cut from it, next to Biostrings' PDict (its build, and
# countPDict on the built dictionary), and next to indexing the text for the
# call, the way every such look-up went before the scan.  Answers are
# compared before anything is timed; times are medians of `repeats` calls,
# each after a gc, on the session's thread count and on one thread.
#
# Usage: Rscript bench/lookups.R <library with Zazirezo> <inputs dir> [repeats]
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(args[[1]], .libPaths()))
suppressPackageStartupMessages({
  library(Zazirezo)
  library(Biostrings)
})
dir <- args[[2]]
repeats <- if (length(args) >= 3) as.integer(args[[3]]) else 3L

path <- file.path(dir, "dna_4m.txt")
dna <- rawToChar(readBin(path, "raw", file.info(path)$size))
find <- get("find_patterns", asNamespace("Zazirezo"))
units <- c("char", "byte", "token")

median_of <- function(f) {
  times <- vapply(seq_len(repeats), function(i) {
    gc(FALSE)
    started <- Sys.time()
    f()
    as.numeric(difftime(Sys.time(), started, units = "secs"))
  }, 0)
  stats::median(times)
}

cases <- list(
  "10,000 12-mers" = { set.seed(12); s <- sample.int(nchar(dna) - 11L, 10000L); substring(dna, s, s + 11L) },
  "1,000 40-mers" = { set.seed(40); s <- sample.int(nchar(dna) - 39L, 1000L); substring(dna, s, s + 39L) }
)
subject <- DNAString(dna)
subject_set <- DNAStringSet(subject)
threads <- getOption("zazirezo.threads", Zazirezo:::session_cache$threads)
rows <- list()
for (name in names(cases)) {
  kmers <- cases[[name]]
  counts <- count_occurrences(dna, kmers)
  stopifnot(identical(counts, find(dna, kmers, units, FALSE, FALSE, "index")$answer),
            identical(unname(counts), as.numeric(countPDict(PDict(kmers), subject))),
            identical(locate_patterns(dna, kmers[1:500]),
                      locate_patterns(suffix_array(dna), kmers[1:500])))
  pdict <- PDict(kmers)
  time <- c(
    scan = median_of(function() count_occurrences(dna, kmers)),
    scan_1_thread = {
      old <- options(zazirezo.threads = 1)
      t <- median_of(function() count_occurrences(dna, kmers))
      options(old)
      t
    },
    index_for_the_call = median_of(function() find(dna, kmers, units, FALSE, FALSE, "index")),
    suffix_array_then_count = median_of(function() count_occurrences(suffix_array(dna), kmers)),
    locate_scan = median_of(function() locate_patterns(dna, kmers)),
    locate_index_for_the_call = median_of(function() find(dna, kmers, units, FALSE, TRUE, "index")),
    pdict_build_and_count = median_of(function() countPDict(PDict(kmers), subject)),
    pdict_build = median_of(function() PDict(kmers)),
    pdict_count_built = median_of(function() countPDict(pdict, subject)),
    pdict_vcount_built = median_of(function() vcountPDict(pdict, subject_set)),
    dnastring_of_the_text = median_of(function() DNAString(dna))
  )
  rows[[name]] <- time
}
cat(sprintf("dna_4m (%s bytes), %d thread(s), medians of %d\n",
            format(nchar(dna), big.mark = ","), threads, repeats))
out <- do.call(cbind, rows)
print(round(out, 4))
ratio <- out["scan", ] / out["pdict_build_and_count", ]
cat("\nscan / (PDict build + count):", paste(names(ratio), sprintf("%.3f", ratio), collapse = "; "), "\n")
