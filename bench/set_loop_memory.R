# Builds and drops 100,000 string sets (and a tree and a search answer every
# hundredth round) and prints the process's resident memory at intervals.
# Every set is released with its member strings when collected, so the
# figure stays flat; a leak of members would add about 100 MB over the run.
#
#   R_LIBS=<library with Zazirezo> Rscript bench/set_loop_memory.R

suppressPackageStartupMessages(library(Zazirezo))

rss_kb <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", status, value = TRUE)))
}

rounds <- 100000L
report_every <- 10000L
members <- vapply(1:10, function(i) strrep(letters[i], 100L), "")

invisible(gc())
start_kb <- rss_kb()
cat(sprintf("%8s %12s %12s\n", "round", "VmRSS (kB)", "change (kB)"))
cat(sprintf("%8d %12.0f %12.0f\n", 0L, start_kb, 0))
for (round in seq_len(rounds)) {
  set <- string_set(members)
  add_strings(set, "extra")
  if (round %% 100L == 0L) {
    tree <- suffix_tree(set)
    answer <- longest_common_substrings(c("xabcq", "yabcr"))
  }
  if (round %% report_every == 0L) {
    invisible(gc())
    kb <- rss_kb()
    cat(sprintf("%8d %12.0f %12.0f\n", round, kb, kb - start_kb))
  }
}
