# The searches from R next to the tools people use for each job, side by
# side in one run, each answer checked against the peers' before it counts:
#   - maximal exact matches of a 1 Mb and a 10 Mb DNA pair (the second
#     stretch of the DNA stream against the first), L = 20 and 30, forward
#     and both strands: matching_passages() against e-mem (same threads) and
#     mummer -maxmatch (-b for both strands), rows compared as sets;
#   - maximal repeats of at least 50 and 100 bases in dna_4m:
#     repeated_passages() from the text against repeat-match -f, and on an
#     index built beforehand against vmatch on its stored index (mkvtree
#     -pl -allout beforehand) and genometools (gt suffixerator beforehand,
#     gt repfind); the distinct texts of the tools' pairs are our passages;
#   - 10,000 12-mers and 1,000 40-mers of dna_4m counted: count_occurrences()
#     from the text against Biostrings' PDict with its build, and on an index
#     against a PDict built beforehand;
#   - soft-masked DNA (the 1 Mb query with every other 500 bases in upper
#     case): matching_passages() against mummer -maxmatch -l 20, with
#     alphabet = "dna" where matching_passages() has it.
# Every tool and each of our match searches runs in a fresh process: wall
# clock from bash's `time` (to the millisecond), peak resident set from
# /usr/bin/time -v for the tools; ours from inside its Rscript, the time of
# the call alone and the growth of the kernel's high-water mark during it
# (the input read and collected first), next to its whole peak.  The
# repeats and counts, a tenth of a second or so, run in this process, in
# turn with the peers within each repeat.  Medians of the repeats (the 10 Mb
# pair: BIG_REPEATS, and one run of MUMmer).
#
# Usage: Rscript bench/peers.R <library with Zazirezo> <inputs dir> <out.json> [repeats]
# Environment: BENCH_THREADS (default 7) threads for ours and e-mem;
# BIG_REPEATS repeats of the 10 Mb pair (default 2).
args <- commandArgs(trailingOnly = TRUE)
lib <- args[[1]]
inputs <- args[[2]]
out <- args[[3]]
repeats <- if (length(args) >= 4) as.integer(args[[4]]) else 3L
big_repeats <- min(repeats, as.integer(Sys.getenv("BIG_REPEATS", "2")))
threads <- as.integer(Sys.getenv("BENCH_THREADS", "7"))
suppressPackageStartupMessages(library(Zazirezo, lib.loc = lib))
options(zazirezo.max_rows = 1e9, zazirezo.threads = threads)
for (tool in c("mummer", "repeat-match", "e-mem", "vmatch", "mkvtree", "gt")) {
  if (!nzchar(Sys.which(tool))) stop(tool, " is missing: sh tools/deps.sh bench installs it")
}
if (!file.exists("/usr/bin/time")) stop("/usr/bin/time is missing: sh tools/deps.sh bench installs it")
has_alphabet <- "alphabet" %in% names(formals(matching_passages))

work <- tempfile("peers")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

read_bytes <- function(name) {
  path <- file.path(inputs, paste0(name, ".txt"))
  rawToChar(readBin(path, "raw", file.info(path)$size))
}
write_text <- function(x, name) {
  path <- file.path(work, paste0(name, ".txt"))
  writeBin(charToRaw(x), path)
  path
}
write_fasta <- function(x, name) {
  path <- file.path(work, paste0(name, ".fa"))
  starts <- seq(1, nchar(x), 60)
  writeLines(c(paste0(">", name), substring(x, starts, starts + 59L)), path)
  path
}

# One whole-process run of a tool, its stdout into `output`: wall seconds
# and peak resident bytes.
tool_run <- function(program, tool_args, output = "/dev/null") {
  wall <- tempfile("wall", work)
  peak <- tempfile("peak", work)
  timed <- sprintf("/usr/bin/time -v -o %s %s", shQuote(peak),
                   paste(shQuote(c(program, tool_args)), collapse = " "))
  command <- sprintf("TIMEFORMAT=%%3R; { time %s > %s 2> /dev/null; } 2> %s", timed,
                     shQuote(output), shQuote(wall))
  if (system2("bash", c("-c", shQuote(command))) != 0) stop(program, " failed")
  seconds <- as.numeric(tail(readLines(wall), 1))
  rss <- grep("Maximum resident set size", readLines(peak), value = TRUE)
  unlink(c(wall, peak))
  list(seconds = seconds, peak_bytes = 1024 * as.numeric(sub(".*: *", "", rss)))
}

# One of our searches in an Rscript of its own: `setup` reads the inputs,
# then the search is timed alone, with the growth of the high-water mark
# during it; the answer is saved to `answer` when given.
our_run <- function(setup, search, answer = NULL) {
  script <- tempfile("ours", work, fileext = ".R")
  result <- tempfile("result", work)
  writeLines(c(
    sprintf("suppressPackageStartupMessages(library(Zazirezo, lib.loc = %s))", deparse(lib)),
    sprintf("options(zazirezo.max_rows = 1e9, zazirezo.threads = %d)", threads),
    "kb <- function(f) as.numeric(gsub('[^0-9]', '',",
    "  grep(paste0('^', f, ':'), readLines('/proc/self/status'), value = TRUE)))",
    setup,
    "invisible(matching_passages('acgtacgt', min_length = 2))",
    "invisible(gc(full = TRUE))",
    "reset <- tryCatch({ cat('5', file = '/proc/self/clear_refs'); TRUE },",
    "  error = function(e) FALSE, warning = function(w) FALSE)",
    "base <- kb('VmRSS'); mark <- kb('VmHWM')",
    sprintf("seconds <- system.time(found <- %s)[['elapsed']]", search),
    "peak <- kb('VmHWM')",
    if (!is.null(answer)) sprintf("saveRDS(as.data.frame(found), %s, compress = FALSE)", deparse(answer)),
    sprintf("cat(seconds, 1024 * max(0, peak - if (reset) base else max(base, mark)), 1024 * peak, '\\n', file = %s)",
            deparse(result))
  ), script)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)))
  if (status != 0) stop("our search failed: ", search)
  v <- as.numeric(strsplit(trimws(readLines(result)), " +")[[1]])
  unlink(c(script, result))
  list(seconds = v[1], growth_bytes = v[2], peak_bytes = v[3])
}

median_of <- function(runs, field) median(vapply(runs, `[[`, 0, field))

# Match rows (strand, query start, reference start, length) sorted, so that
# two sets compare with identical().
match_rows <- function(strand, q, r, len) {
  d <- data.frame(strand = as.character(strand), q = as.numeric(q), r = as.numeric(r),
                  len = as.numeric(len), stringsAsFactors = FALSE)
  d <- d[order(d$strand, d$q, d$r, d$len, method = "radix"), , drop = FALSE]
  rownames(d) <- NULL
  d
}
# mummer's and e-mem's rows with one reference record: "ref_start
# query_start length" under "> query" or "> query Reverse", positions from 1
# and, reversed, on the reverse complement as ours.
read_mum <- function(path) {
  lines <- readLines(path)
  header <- startsWith(lines, ">")
  strand <- ifelse(grepl("Reverse", lines[header]), "-", "+")[cumsum(header)]
  keep <- !header & nzchar(trimws(lines))
  v <- do.call(rbind, strsplit(trimws(lines[keep]), " +"))
  if (is.null(v)) return(match_rows(character(), 0[0], 0[0], 0[0]))
  match_rows(strand[keep], v[, 2], v[, 1], v[, 3])
}
read_ours <- function(path) {
  d <- readRDS(path)
  strand <- if ("strand" %in% names(d)) d$strand else rep("+", nrow(d))
  match_rows(strand, d$query_start, d$reference_start, d$length)
}

rows <- list()
add_row <- function(row) {
  rows[[length(rows) + 1L]] <<- row
  cat(sprintf("%-10s %-40s %8.3f s %7.1f MB | %s\n", row$section, row$case, row$seconds,
              (if (is.null(row$peak_bytes)) NA else row$peak_bytes) / 2^20,
              paste(sprintf("%s %.3f s (%.2f)", names(row$peers), unlist(lapply(row$peers, `[[`, "seconds")),
                            row$seconds / unlist(lapply(row$peers, `[[`, "seconds"))),
                    collapse = ", ")))
  cat(sprintf("           answers: %s\n", row$check))
}

# ---------------------------------------------------------------------------
# Maximal exact matches
# ---------------------------------------------------------------------------
stream <- read_bytes("dna_64m")
for (size in c(1e6, 1e7)) {
  reference <- substr(stream, 1, size)
  query <- substr(stream, size + 1, 2 * size)
  tag <- if (size == 1e6) "1mb" else "10mb"
  ref_fa <- write_fasta(reference, paste0("ref_", tag))
  query_fa <- write_fasta(query, paste0("query_", tag))
  ref_txt <- write_text(reference, paste0("ref_", tag))
  query_txt <- write_text(query, paste0("query_", tag))
  setup <- c(sprintf("reference <- rawToChar(readBin(%s, 'raw', %.0f))", deparse(ref_txt), size),
             sprintf("query <- rawToChar(readBin(%s, 'raw', %.0f))", deparse(query_txt), size))
  n <- if (size >= 1e7) big_repeats else repeats
  for (L in c(20, 30)) for (both in c(FALSE, TRUE)) {
    answer <- file.path(work, "ours.rds")
    mummer_out <- file.path(work, "mummer.out")
    emem_out <- file.path(work, "emem.out")
    search <- sprintf("matching_passages(query, reference, min_length = %d%s)", L,
                      if (both) ", both_strands = TRUE" else "")
    ours <- list(); emem <- list(); mum <- list()
    for (r in seq_len(n)) {
      ours[[r]] <- our_run(setup, search, if (r == 1) answer)
      emem[[r]] <- tool_run("e-mem", c("-l", L, if (both) "-b", "-t", threads, ref_fa, query_fa),
                            emem_out)
      # MUMmer takes 6 to 11 s on the 10 Mb pair, and is not the peer to
      # beat there: one run.
      if (r == 1 || size < 1e7)
        mum[[r]] <- tool_run("mummer", c("-maxmatch", "-l", L, if (both) "-b", ref_fa, query_fa),
                             mummer_out)
    }
    theirs <- read_mum(mummer_out)
    by_emem <- read_mum(emem_out)
    mine <- read_ours(answer)
    check <- sprintf("%s rows; mummer %s, e-mem %s; same as mummer: %s, e-mem same as mummer: %s",
                     format(nrow(mine), big.mark = ","), format(nrow(theirs), big.mark = ","),
                     format(nrow(by_emem), big.mark = ","),
                     if (identical(mine, theirs)) "yes" else "no",
                     if (identical(by_emem, theirs)) "yes" else "no")
    add_row(list(section = "matches", case = sprintf("%s pair, L = %d, %s", tag, L,
                                                      if (both) "both strands" else "forward"),
                 size = size, min_length = L, both_strands = both, threads = threads, repeats = n,
                 seconds = median_of(ours, "seconds"), growth_bytes = median_of(ours, "growth_bytes"),
                 peak_bytes = median_of(ours, "peak_bytes"),
                 peers = list(`e-mem` = list(seconds = median_of(emem, "seconds"),
                                             peak_bytes = median_of(emem, "peak_bytes")),
                              mummer = list(seconds = median_of(mum, "seconds"),
                                            peak_bytes = median_of(mum, "peak_bytes"))),
                 rows = nrow(mine), same = identical(mine, theirs),
                 peer_same = identical(by_emem, theirs), check = check))
    unlink(c(answer, mummer_out, emem_out))
  }
}

# Soft-masked DNA: the 1 Mb query with every other 500 bases in upper case,
# as genome files mark repeats by case; mummer reads it without case.
reference <- substr(stream, 1, 1e6)
query <- substr(stream, 1e6 + 1, 2e6)
starts <- seq(1, 1e6, 1000)
pieces <- substring(query, rep(starts, each = 2) + c(0, 500), rep(starts, each = 2) + c(499, 999))
pieces[c(FALSE, TRUE)] <- toupper(pieces[c(FALSE, TRUE)])
masked <- paste(pieces, collapse = "")
stopifnot(nchar(masked) == 1e6, tolower(masked) == query)
masked_txt <- write_text(masked, "masked")
masked_fa <- write_fasta(masked, "masked")
ref_fa <- file.path(work, "ref_1mb.fa")
ref_txt <- file.path(work, "ref_1mb.txt")
setup <- c(sprintf("reference <- rawToChar(readBin(%s, 'raw', 1e6))", deparse(ref_txt)),
           sprintf("query <- rawToChar(readBin(%s, 'raw', 1e6))", deparse(masked_txt)))
search <- sprintf("matching_passages(query, reference, min_length = 20%s)",
                  if (has_alphabet) ", alphabet = \"dna\"" else "")
answer <- file.path(work, "ours.rds")
mummer_out <- file.path(work, "mummer.out")
ours <- list(); mum <- list()
for (r in seq_len(repeats)) {
  ours[[r]] <- our_run(setup, search, if (r == 1) answer)
  mum[[r]] <- tool_run("mummer", c("-maxmatch", "-l", "20", ref_fa, masked_fa), mummer_out)
}
theirs <- read_mum(mummer_out)
mine <- read_ours(answer)
add_row(list(section = "masked", case = "1 Mb pair, query soft-masked, L = 20", size = 1e6,
             min_length = 20, alphabet = has_alphabet, repeats = repeats,
             seconds = median_of(ours, "seconds"), growth_bytes = median_of(ours, "growth_bytes"),
             peak_bytes = median_of(ours, "peak_bytes"),
             peers = list(mummer = list(seconds = median_of(mum, "seconds"),
                                        peak_bytes = median_of(mum, "peak_bytes"))),
             rows = nrow(mine), longest = if (nrow(mine)) max(mine$len) else 0,
             peer_rows = nrow(theirs), peer_longest = if (nrow(theirs)) max(theirs$len) else 0,
             same = identical(mine, theirs),
             check = sprintf("%s rows (longest %s), mummer %s (longest %s); same: %s%s",
                             format(nrow(mine), big.mark = ","), max(mine$len),
                             format(nrow(theirs), big.mark = ","), max(theirs$len),
                             if (identical(mine, theirs)) "yes" else "no",
                             if (has_alphabet) "" else "; matching_passages() has no alphabet argument yet")))
rm(stream, reference, query, masked, pieces)
invisible(gc())

# ---------------------------------------------------------------------------
# Maximal repeats in dna_4m
# ---------------------------------------------------------------------------
once <- function(f) {
  gc(FALSE)
  system.time(f())[["elapsed"]]
}
dna <- read_bytes("dna_4m")
dna_fa <- write_fasta(dna, "dna_4m")
vmatch_index <- file.path(work, "vmatch_4m")
gt_index <- file.path(work, "gt_4m")
# The stored indexes of the peers, built once before any timing, as ours is.
if (system2("mkvtree", c("-db", dna_fa, "-dna", "-pl", "-allout", "-indexname", vmatch_index),
            stdout = FALSE, stderr = FALSE) != 0) stop("mkvtree failed")
if (system2("gt", c("suffixerator", "-db", dna_fa, "-indexname", gt_index, "-dna", "-suf", "-lcp",
                    "-tis", "-des", "-ssp", "-sds"), stdout = FALSE, stderr = FALSE) != 0)
  stop("gt suffixerator failed")
index <- suffix_array(dna)
# The distinct texts of a tool's maximal pairs (start of the first copy from
# `base`), which are the maximal repeats: our passages.
pair_texts <- function(path, skip, first, len, base) {
  lines <- readLines(path)
  lines <- lines[!startsWith(lines, "#")]
  if (skip > 0) lines <- lines[-seq_len(skip)]
  lines <- trimws(lines[nzchar(trimws(lines))])
  v <- do.call(rbind, strsplit(lines, " +"))
  starts <- as.numeric(v[, first]) + (1 - base)
  sort(unique(substring(dna, starts, starts + as.numeric(v[, len]) - 1)))
}
for (L in c(50, 100)) {
  rm_out <- file.path(work, "repeat-match.out")
  vm_out <- file.path(work, "vmatch.out")
  gt_out <- file.path(work, "gt.out")
  times <- matrix(NA_real_, repeats, 2, dimnames = list(NULL, c("text", "index")))
  peers <- list(rm = list(), vm = list(), gt = list())
  from_text <- NULL
  on_index <- NULL
  for (r in seq_len(repeats)) {
    peers$rm[[r]] <- tool_run("repeat-match", c("-n", L, "-f", dna_fa), rm_out)
    times[r, "text"] <- once(function() from_text <<- repeated_passages(dna, L))
    peers$vm[[r]] <- tool_run("vmatch", c("-l", L, vmatch_index), vm_out)
    peers$gt[[r]] <- tool_run("gt", c("repfind", "-l", L, "-ii", gt_index), gt_out)
    times[r, "index"] <- once(function() on_index <<- repeated_passages(index, L))
  }
  ours <- sort(from_text$passage)
  by_rm <- pair_texts(rm_out, 2, 1, 3, 1)
  by_vm <- pair_texts(vm_out, 0, 3, 1, 0)
  by_gt <- pair_texts(gt_out, 0, 3, 1, 0)
  same <- identical(ours, by_rm) && identical(ours, by_vm) && identical(ours, by_gt) &&
    identical(ours, sort(on_index$passage))
  check <- sprintf("%d passages; distinct texts of the pairs: repeat-match %d, vmatch %d, gt %d; same: %s",
                   length(ours), length(by_rm), length(by_vm), length(by_gt), if (same) "yes" else "no")
  add_row(list(section = "repeats", case = sprintf("dna_4m, >= %d, from the text", L), min_length = L,
               repeats = repeats, seconds = median(times[, "text"]),
               peers = list(`repeat-match` = list(seconds = median_of(peers$rm, "seconds"),
                                                  peak_bytes = median_of(peers$rm, "peak_bytes"))),
               rows = length(ours), same = same, check = check))
  add_row(list(section = "repeats", case = sprintf("dna_4m, >= %d, on an index", L), min_length = L,
               repeats = repeats, seconds = median(times[, "index"]),
               peers = list(vmatch = list(seconds = median_of(peers$vm, "seconds"),
                                          peak_bytes = median_of(peers$vm, "peak_bytes")),
                            gt = list(seconds = median_of(peers$gt, "seconds"),
                                      peak_bytes = median_of(peers$gt, "peak_bytes"))),
               rows = length(ours), same = same, check = check))
}

# ---------------------------------------------------------------------------
# Patterns counted in dna_4m
# ---------------------------------------------------------------------------
suppressPackageStartupMessages(library(Biostrings))
subject <- DNAString(dna)
set.seed(26)
for (k in c(12L, 40L)) {
  count <- if (k == 12L) 10000L else 1000L
  starts <- sample.int(nchar(dna) - k + 1L, count)
  patterns <- toupper(substring(dna, starts, starts + k - 1L))
  lower <- tolower(patterns)
  prebuilt <- PDict(DNAStringSet(patterns))
  times <- matrix(NA_real_, repeats, 4, dimnames = list(NULL, c("text", "pdict", "index", "prebuilt")))
  got <- list()
  for (r in seq_len(repeats)) {
    times[r, "text"] <- once(function() got$text <<- count_occurrences(dna, lower))
    times[r, "pdict"] <- once(function() got$pdict <<- countPDict(PDict(DNAStringSet(patterns)), subject))
    times[r, "index"] <- once(function() got$index <<- count_occurrences(index, lower))
    times[r, "prebuilt"] <- once(function() got$prebuilt <<- countPDict(prebuilt, subject))
  }
  same <- identical(as.numeric(got$text), as.numeric(got$pdict)) &&
    identical(as.numeric(got$index), as.numeric(got$prebuilt)) &&
    identical(as.numeric(got$text), as.numeric(got$index))
  check <- sprintf("%s occurrences in all; same as PDict's: %s", format(sum(got$pdict), big.mark = ","),
                   if (same) "yes" else "no")
  add_row(list(section = "counts", case = sprintf("%s %d-mers, from the text", format(count, big.mark = ","), k),
               repeats = repeats, seconds = median(times[, "text"]),
               peers = list(`PDict with its build` = list(seconds = median(times[, "pdict"]))),
               same = same, check = check))
  add_row(list(section = "counts", case = sprintf("%s %d-mers, on an index", format(count, big.mark = ","), k),
               repeats = repeats, seconds = median(times[, "index"]),
               peers = list(`PDict built beforehand` = list(seconds = median(times[, "prebuilt"]))),
               same = same, check = check))
}

jsonlite::write_json(rows, out, auto_unbox = TRUE, pretty = TRUE, digits = NA)
