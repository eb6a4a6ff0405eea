# The memory guard's estimate of each kind of suffix-array search next to
# the peak it really takes: for each case, an Rscript of its own reads the
# input, asks the guard (a limit of one byte makes it refuse and name what
# the search would need), then runs the search with no limit and measures
# the growth of the kernel's high-water mark during the call.  The estimate
# leaves out the input and the answer's R vectors, which the growth holds:
# the answers here are small next to the index.  Units: bytes, characters
# of two-byte UTF-8, tokens, and many strings.
#
# Usage: Rscript bench/estimates.R <library with Zazirezo> <inputs dir> <out.json>
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
inputs <- args[[2]]
out <- args[[3]]

work <- tempfile("estimates")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

dna_file <- function(mb) file.path(inputs, sprintf("dna_%dm.txt", mb))
read_dna <- function(mb) sprintf("rawToChar(readBin(%s, 'raw', %.0f))", deparse(dna_file(mb)), mb * 1e6)
# Inputs as R code: DNA as bytes; the same bases as Greek letters (two bytes
# of UTF-8 a character); tokens (the bases in threes as words); 40,000 reads
# of 100 bases; two halves.  The coverage is left out: its guard checks
# the matrix first, and the refusal names the matrix's need alone.
inputs_of <- list(
  bytes_4m = read_dna(4),
  bytes_16m = read_dna(16),
  chars_4m = sprintf("chartr('acgt', '\\u03b1\\u03b2\\u03b3\\u03b4', %s)", read_dna(4)),
  tokens_1m = sprintf("list(substring(d <- %s, seq(1, 3e6, 3), seq(3, 3e6, 3)))", read_dna(4)),
  reads_4m = sprintf("substring(d <- %s, seq(1, 4e6, 100), seq(100, 4e6, 100))", read_dna(4)),
  halves_4m = sprintf("c(substr(d <- %s, 1, 2e6), substr(d, 2e6 + 1, 4e6))", read_dna(4))
)
unit_of <- c(bytes_4m = "byte", bytes_16m = "byte", chars_4m = "char", tokens_1m = "token",
             reads_4m = "byte", halves_4m = "byte")
searches <- list(
  index = "suffix_array(x, unit = u)",
  longest = "longest_repeated_substrings(x, unit = u)",
  shared = "longest_common_substrings(x, min_strings = 2, unit = u)",
  passages = "repeated_passages(x, 100, unit = u)",
  matches = "matching_passages(x, min_length = 100, unit = u)"
)
cases <- list(
  c("bytes_4m", "index"), c("bytes_4m", "longest"), c("bytes_4m", "passages"), c("bytes_4m", "matches"),
  c("bytes_16m", "index"), c("bytes_16m", "longest"), c("bytes_16m", "passages"), c("bytes_16m", "matches"),
  c("chars_4m", "index"), c("chars_4m", "longest"), c("chars_4m", "passages"), c("chars_4m", "matches"),
  c("tokens_1m", "longest"), c("tokens_1m", "passages"), c("tokens_1m", "matches"),
  c("reads_4m", "longest"), c("reads_4m", "shared"), c("reads_4m", "passages"),
  c("reads_4m", "matches"),
  c("halves_4m", "shared")
)

probe <- function(input, search) {
  script <- tempfile("probe", work, fileext = ".R")
  result <- tempfile("result", work)
  writeLines(c(
    sprintf("suppressPackageStartupMessages(library(Zazirezo, lib.loc = %s))", deparse(lib)),
    "options(zazirezo.max_rows = 1e9)",
    "kb <- function(f) as.numeric(gsub('[^0-9]', '',",
    "  grep(paste0('^', f, ':'), readLines('/proc/self/status'), value = TRUE)))",
    sprintf("x <- %s; u <- %s", inputs_of[[input]], deparse(unit_of[[input]])),
    "if (exists('d')) rm(d)",
    "options(zazirezo.max_memory = 1)",
    sprintf("said <- tryCatch({ %s; '' }, error = conditionMessage)", searches[[search]]),
    "options(zazirezo.max_memory = Inf)",
    "got <- regmatches(said, regexec('would need up to ([0-9.]+) (bytes|KiB|MiB|GiB)', said))[[1]]",
    "need <- if (length(got)) as.numeric(got[2]) * 1024^(match(got[3], c('bytes', 'KiB', 'MiB', 'GiB')) - 1) else NA",
    "invisible(longest_repeated_substrings('acgtacgt'))",
    "invisible(gc(full = TRUE))",
    "reset <- tryCatch({ cat('5', file = '/proc/self/clear_refs'); TRUE },",
    "  error = function(e) FALSE, warning = function(w) FALSE)",
    "base <- kb('VmRSS'); mark <- kb('VmHWM')",
    sprintf("found <- %s", searches[[search]]),
    "peak <- kb('VmHWM')",
    "items <- if (u == 'token') sum(lengths(x)) else sum(nchar(x, if (u == 'char') 'chars' else 'bytes'))",
    sprintf("cat(need, 1024 * max(0, peak - if (reset) base else max(base, mark)), items, length(x), '\\n', file = %s)",
            deparse(result))
  ), script)
  if (system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script))) != 0)
    stop("the probe failed: ", input, " ", search)
  v <- as.numeric(strsplit(trimws(readLines(result)), " +")[[1]])
  list(input = input, unit = unit_of[[input]], search = search, estimate_bytes = v[1],
       peak_growth_bytes = v[2], items = v[3], strings = v[4])
}

rows <- lapply(cases, function(k) {
  x <- probe(k[1], k[2])
  cat(sprintf("%-10s %-6s %-9s %9.0f items: estimate %7.1f MiB, peak growth %7.1f MiB, estimate / peak %.3f, %.2f bytes/item\n",
              x$input, x$unit, x$search, x$items, x$estimate_bytes / 2^20, x$peak_growth_bytes / 2^20,
              x$estimate_bytes / x$peak_growth_bytes, x$peak_growth_bytes / x$items))
  x
})
jsonlite::write_json(rows, out, auto_unbox = TRUE, pretty = TRUE, digits = NA)
