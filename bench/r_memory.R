# Peak memory of one search on the suffix-array path, in a process of its
# own: the input is read and collected first, the kernel's high-water mark
# is reset to the resident set ("5" into /proc/self/clear_refs), and the
# growth of the mark over that baseline during the search is printed as one
# JSON object.
#
# Usage: Rscript bench/r_memory.R <library with Zazirezo> <inputs dir> <case> <unit> <threads|default>
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
inputs <- args[[2]]
name <- args[[3]]
unit <- args[[4]]
threads <- args[[5]]
script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(script_dir, "cases.R"))
suppressPackageStartupMessages(library(Zazirezo, lib.loc = lib))
if (threads != "default") options(zazirezo.threads = as.integer(threads))

status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line))
}

case <- bench_case(name)
x <- read_input(inputs, case)
bytes <- sum(as.numeric(nchar(x, "bytes")))
# A first search on a tiny input loads whatever the engine loads once.
invisible(run_case(case, if (case$task == "repeated") "abab" else c("ab", "ab", "abc"), unit = unit))
invisible(gc(full = TRUE))
reset <- tryCatch({
  cat("5", file = "/proc/self/clear_refs")
  TRUE
}, error = function(e) FALSE, warning = function(w) FALSE)
baseline_kb <- status_kb("VmRSS")
start_hwm_kb <- status_kb("VmHWM")
answer <- run_case(case, x, unit = unit)
peak_kb <- status_kb("VmHWM")
# Without the reset the mark may already stand above the resident set; the
# growth is then measured from the old mark and may read low.
growth_kb <- max(0, peak_kb - if (reset) baseline_kb else max(baseline_kb, start_hwm_kb))
cat(jsonlite::toJSON(list(input = name, unit = unit, threads = threads, bytes = bytes,
                          strings = length(x), baseline_bytes = 1024 * baseline_kb,
                          peak_bytes = 1024 * peak_kb, growth_bytes = 1024 * growth_kb,
                          bytes_per_input_byte = 1024 * growth_kb / bytes, hwm_reset = reset,
                          answer_length = if (length(answer)) nchar(answer[1], "bytes") else 0),
                     auto_unbox = TRUE, digits = NA), "\n")
