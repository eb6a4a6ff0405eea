# Turns the outputs of bench/run.sh into a Markdown table and a plot.
# Usage: Rscript bench/report.R <out dir> <RESULTS.md> <plot.png>
args <- commandArgs(trailingOnly = TRUE)
out <- args[[1]]
md_path <- args[[2]]
png_path <- args[[3]]

engine <- jsonlite::fromJSON(file.path(out, "engine.json"))
bm <- engine$benchmarks
bm$key <- sub("/iterations:1(/repeats:[0-9]+)?$", "", bm$run_name)
single_runs <- bm[bm$run_type == "iteration", ]
bm <- bm[bm$run_type == "aggregate" & bm$aggregate_name == "median", ]
# Median of a benchmark's repetitions, or its single run when it has one.
ms <- function(key) {
  v <- bm$real_time[bm$key == key & !is.na(bm$real_time)]
  if (length(v) == 0) {
    v <- single_runs$real_time[single_runs$key == key & !is.na(single_runs$real_time)]
  }
  if (length(v) == 0) NA_real_ else v[[1]]
}
memory <- do.call(rbind, lapply(readLines(file.path(out, "memory.jsonl")),
                                function(l) as.data.frame(jsonlite::fromJSON(l))))
r <- jsonlite::fromJSON(file.path(out, "r.json"))
r_memory_path <- file.path(out, "r_memory.jsonl")
r_memory <- if (file.exists(r_memory_path)) {
  do.call(rbind, lapply(readLines(r_memory_path),
                        function(l) as.data.frame(jsonlite::fromJSON(l))))
} else NULL
# A field of the R row of an input, NA where the input has none.
r_of <- function(name, field) {
  v <- r[[field]][r$input == name]
  if (length(v) == 0 || is.null(v)) NA else v[[1]]
}

singles <- c("english_100k", "english_1m", "english_all", "dna_1m", "dna_4m",
             "a_1m", "ab_1m", "fib_1m")
docs <- c("docs_8", "docs_32", "docs_200")
bytes_of <- function(name) {
  v <- memory$bytes[memory$input == name]
  if (length(v) == 0) NA_real_ else v[[1]]
}
f1 <- function(x) formatC(x, format = "f", digits = 1)
f2 <- function(x) formatC(x, format = "f", digits = 2)

lines <- c(
  "# Benchmark results",
  "",
  sprintf("Machine: %s, %s cores; %s.",
          sub("^model name\\s*:\\s*", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1]),
          parallel::detectCores(), R.version.string),
  sprintf("Date: %s UTC. Medians of %d runs (engine) and of the R repeats; times in milliseconds.",
          format(Sys.time(), tz = "UTC", "%Y-%m-%d %H:%M"), engine$benchmarks$repetitions[1]),
  sprintf(paste("Inputs of 16 MB and more (dna_16m, dna_64m) take tens of seconds a run: %s runs of",
                "those, engine and R alike, to keep the whole run near 20 minutes."),
          paste(unique(r$repeats[r$bytes >= 16e6]), collapse = ", ")),
  "Reference: suffix array (libdivsufsort) + Kasai LCP; the multi-string reference slides a",
  "window over the LCP array of the documents joined by a separator at which common prefixes stop.",
  "Every search benchmark checks first that its engine and the reference give the same answers.",
  "",
  "The R searches run on the suffix-array engine when given a character vector, and on the tree",
  "when given `suffix_tree(x)`: the tables of the tree (\"from R\" there is the tree path,",
  "`suffix_tree()` and the search) come first, those of the suffix arrays after them.",
  "",
  "## One string: tree build and longest repeated substrings",
  "",
  "| input | bytes | build | search | build + search | ns/byte | suffix array | ratio | from R | R ratio |",
  "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
single_rows <- data.frame()
for (name in singles) {
  b <- bytes_of(name)
  build <- ms(paste0("build/", name))
  search <- ms(paste0("repeated/", name))
  sa <- ms(paste0("sa_repeated/", name))
  from_r <- 1000 * r_of(name, "tree_seconds")
  total <- build + search
  single_rows <- rbind(single_rows, data.frame(name = name, bytes = b, total = total, sa = sa,
                                               from_r = from_r))
  lines <- c(lines, sprintf("| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s |", name, b,
                            f1(build), f1(search), f1(total), f1(1e6 * total / b), f1(sa),
                            f2(total / sa), f1(from_r), f2(from_r / sa)))
}
lines <- c(lines, "",
  "## Documents: tree build, longest common substrings, masks, removal",
  "",
  "| input | bytes | build | common | build + common | suffix array | ratio | from R | R ratio | masks | remove first |",
  "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
doc_rows <- data.frame()
for (name in docs) {
  b <- bytes_of(name)
  build <- ms(paste0("build_many/", name))
  common <- ms(paste0("common/", name))
  sa <- ms(paste0("sa_common/", name))
  from_r <- 1000 * r_of(name, "tree_seconds")
  doc_rows <- rbind(doc_rows, data.frame(name = name, total = build + common, sa = sa, from_r = from_r))
  lines <- c(lines, sprintf("| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s |", name, b,
                            f1(build), f1(common), f1(build + common), f1(sa),
                            f2((build + common) / sa), f1(from_r), f2(from_r / sa),
                            f1(ms(paste0("masks/", name))), f1(ms(paste0("remove_first/", name)))))
}
memory$floor_ratio <- memory$peak_growth_bytes / memory$floor_bytes
lines <- c(lines, "",
  "## Peak memory of a tree build",
  "",
  "Growth of the peak resident set while the tree was built (one process per input), next to the",
  "floor of its records: nodes x sizeof(TreeNode) + edges x sizeof(TreeEdge) + the tree's string copies.",
  "A suffix array with its LCP and rank arrays needs 12 bytes per input byte.",
  "",
  "| input | bytes | nodes | edges | floor MB | peak MB | peak / floor | peak bytes per input byte |",
  "|---|---:|---:|---:|---:|---:|---:|---:|")
for (k in seq_len(nrow(memory))) {
  m <- memory[k, ]
  lines <- c(lines, sprintf("| %s | %d | %d | %d | %s | %s | %s | %s |", m$input, m$bytes, m$nodes,
                            m$edges, f1(m$floor_bytes / 2^20), f1(m$peak_growth_bytes / 2^20),
                            f2(m$floor_ratio), f1(m$peak_growth_bytes / m$bytes)))
}

latency_path <- file.path(out, "latency.jsonl")
if (file.exists(latency_path)) {
  latency <- do.call(rbind, lapply(readLines(latency_path),
                                   function(l) as.data.frame(jsonlite::fromJSON(l))))
  lines <- c(lines, "",
    "## Memory latency of this machine",
    "",
    "A chase of dependent random reads, one cache line per step, through working sets of growing size",
    "(bench/latency_probe.cpp). Building or walking a tree is such a chase over its records: the",
    "records of a 100 KB input (about 21 MB) still lie mostly in cache, those of 4 MB (about 880 MB)",
    "do not. A suffix array is built and scanned mostly in sequence.",
    "",
    "| working set | pages | ns per dependent read |",
    "|---:|---|---:|")
  for (k in seq_len(nrow(latency))) {
    l <- latency[k, ]
    lines <- c(lines, sprintf("| %s MB | %s | %s |", format(l$bytes / 2^20), l$pages, f1(l$ns_per_read)))
  }
}


# ---------------------------------------------------------------------------
# The suffix arrays: the engine's cases in engine_bench, then the whole
# searches from R next to the reference's whole-process runs.
# ---------------------------------------------------------------------------
fs <- function(seconds) if (is.na(seconds)) "-" else f1(1000 * seconds)
ratio <- function(a, b) if (is.na(a) || is.na(b) || b == 0) "-" else f2(a / b)
sa_keys <- unique(sub("^sa_longest/", "", c(bm$key, single_runs$key)[grepl("^sa_longest/", c(bm$key, single_runs$key))]))
if (length(sa_keys) > 0) {
  lines <- c(lines, "",
    "## Suffix-array engine, in process",
    "",
    "The engine's own build and search over one-byte items on one thread (engine_bench), next to the",
    "reference's search in the same process; ratio = (build + search) / reference. The reference",
    "builds its index in the search.",
    "",
    "| input | build | search | build + search | ns/byte | reference | ratio |",
    "|---|---:|---:|---:|---:|---:|---:|")
  for (key in sa_keys) {
    base <- sub("/k[0-9]+$", "", key)
    build_ms <- ms(paste0("sa_build/", base))
    search_ms <- ms(paste0("sa_longest/", key))
    ref_ms <- ms(paste0("sa_repeated/", key))
    if (is.na(ref_ms)) ref_ms <- ms(paste0("sa_common/", key))
    b <- c(bm$input_bytes[bm$key == paste0("sa_longest/", key)],
           single_runs$input_bytes[single_runs$key == paste0("sa_longest/", key)])[1]
    lines <- c(lines, sprintf("| %s | %s | %s | %s | %s | %s | %s |", key, f1(build_ms), f1(search_ms),
                              f1(build_ms + search_ms), f1(1e6 * (build_ms + search_ms) / b), f1(ref_ms),
                              ratio(build_ms + search_ms, ref_ms)))
  }
}

describe_task <- function(k) {
  sprintf("%s", ifelse(r$task == "repeated", "repeated",
                       ifelse(is.na(r$k), "common to all", paste0("in >= ", r$k, " strings"))))[k]
}
reps <- sort(unique(r$repeats))
lines <- c(lines, "",
  "## End to end from R: suffix-array path, tree path, reference",
  "",
  "Medians of the repeats; times in milliseconds. Reference: bench/sa_run, the",
  "suffix-array reference as a whole process (reading the input file included), timed from outside",
  "by bash's `time` (peak resident set of the whole process from /usr/bin/time). Suffix-array path:",
  "`longest_repeated_substrings(x)` or `longest_common_substrings(x, ...)` on a character vector,",
  "on one thread (`options(zazirezo.threads = 1)`) and on the default thread count. Tree path:",
  "the same search on `suffix_tree(x)`, build included. The answer of each first timed run is checked",
  "against the reference's (length and distinct texts); `check` shows the outcome. Within each",
  "repeat the reference and the two suffix-array runs come in turn, so that a passing load on the",
  "machine falls on all three alike.",
  sprintf("The default thread count on this machine: %s.", r$default_threads[1]),
  "",
  "| input | search | strings | bytes | answer length | answers | reference | ref peak MB | SA 1 thread | ratio | SA default | ratio | SA ns/byte | check | tree path | tree ratio | tree check |",
  "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---|")
for (k in seq_len(nrow(r))) {
  x <- r[k, ]
  check <- if (identical(x$sa1_check, x$sa_check)) x$sa1_check else paste(x$sa1_check, "/", x$sa_check)
  tree_time <- if (is.na(x$tree_seconds)) x$tree_status else fs(x$tree_seconds)
  lines <- c(lines, sprintf("| %s | %s | %d | %.0f | %d | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |",
                            x$input, describe_task(k), x$strings, x$bytes, x$answer_length, x$answer_count,
                            fs(x$ref_seconds), f1(x$ref_peak_bytes / 2^20), fs(x$sa1_seconds),
                            ratio(x$sa1_seconds, x$ref_seconds), fs(x$sa_seconds),
                            ratio(x$sa_seconds, x$ref_seconds), f1(1e9 * x$sa_seconds / x$bytes), check,
                            tree_time, ratio(x$tree_seconds, x$ref_seconds),
                            if (is.na(x$tree_check)) "-" else x$tree_check))
}
lines_row <- r[r$input == "lines_austen_k2", ]
reads_row <- r[r$input == "reads_100k_k2", ]
if (nrow(lines_row) == 1) {
  lines <- c(lines, "",
    sprintf(paste("The novels' lines (janeaustenr::austen_books()$text, non-ASCII turned into `?`) are %d",
                  "strings, %d of them empty and %d not; joined by newlines they are english_all."),
            lines_row$strings, lines_row$empty_strings, lines_row$strings - lines_row$empty_strings),
    sprintf(paste("The reads are %d strings of 36 bases from seeded random places of the DNA sample;",
                  "reads_joined is the same reads joined by newlines, as one string."), reads_row$strings),
    paste("The DNA stream (dna_1m to dna_64m are its prefixes) is Biostrings' dm3_upstream2000 sample",
          "(52.9 MB) followed by a copy of its start with a seeded point mutation every 4 kb or so."))
}

stream_rows <- r[grepl("^dna_[0-9]+m$", r$input), ]
stream_rows <- stream_rows[order(stream_rows$bytes), ]
if (nrow(stream_rows) > 1) {
  first <- stream_rows[1, ]
  lines <- c(lines, "",
    "## Time per byte along the DNA stream",
    "",
    "ns per input byte of the whole search, and in brackets its growth over the smallest size; the",
    "growth target compares the suffix-array path's growth to 64 MB with the reference's.",
    "",
    "| input | bytes | reference | SA 1 thread | SA default |",
    "|---|---:|---:|---:|---:|")
  cell <- function(row, field) {
    sprintf("%s (%s)", f1(1e9 * row[[field]] / row$bytes),
            f2((row[[field]] / row$bytes) / (first[[field]] / first$bytes)))
  }
  for (k in seq_len(nrow(stream_rows))) {
    x <- stream_rows[k, ]
    lines <- c(lines, sprintf("| %s | %.0f | %s | %s | %s |", x$input, x$bytes, cell(x, "ref_seconds"),
                              cell(x, "sa1_seconds"), cell(x, "sa_seconds")))
  }
}

many_path <- file.path(out, "many.json")
many <- if (file.exists(many_path)) jsonlite::fromJSON(many_path) else NULL
if (!is.null(many)) {
  b <- many$builds
  lines <- c(lines, "",
    "## Suffix trees over many strings, from R",
    "",
    "`suffix_tree(x)` over a set of strings next to `suffix_tree(paste(x, collapse = \"\"))`, the same",
    "items as one string; then the two searches on the built tree. random_16k: 16,000 seeded random",
    "strings of 25 letters; lines_austen: the novels' lines (empty ones included, which the tree does",
    "not store); reads_100k: 100,000 reads of 36 bases cut from the DNA stream. Reference: bench/sa_run",
    "`repeated_lines` on the same strings as a whole process. Seconds, medians of the repeats.",
    "",
    "| input | strings | non-empty | items | build | as one string | ratio | repeated | in >= 2 | reference |",
    "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
  for (k in seq_len(nrow(b))) {
    x <- b[k, ]
    lines <- c(lines, sprintf("| %s | %d | %d | %.0f | %s | %s | %s | %s | %s | %s |", x$input,
                              x$strings, x$strings - x$empty_strings, x$items, f2(x$many_seconds),
                              f2(x$one_seconds), f2(x$many_seconds / x$one_seconds),
                              f2(x$repeated_seconds), f2(x$common_k2_seconds), f2(x$ref_seconds)))
  }
  sc <- many$scaling
  per_item <- function(seconds) 1e9 * seconds / sc$items
  has_one <- !is.null(sc$one_seconds)
  lines <- c(lines, "",
    "The build's time per item as the strings grow in number (the first reads of reads_100k, all 36",
    "bases), and in brackets its growth over the fewest; the same reads joined as one string, which",
    "grows the same tree in one insertion, and the reference beside it.",
    "",
    "| strings | items | build s | ns per item | as one string s | ns per item | reference s | reference ns per item |",
    "|---:|---:|---:|---:|---:|---:|---:|---:|")
  cell <- function(seconds, k) sprintf("%s (%s)", f1(per_item(seconds)[k]),
                                       f2(per_item(seconds)[k] / per_item(seconds)[1]))
  for (k in seq_len(nrow(sc))) {
    lines <- c(lines, sprintf("| %d | %.0f | %s | %s | %s | %s | %s | %s |", sc$strings[k], sc$items[k],
                              f2(sc$seconds[k]), cell(sc$seconds, k),
                              if (has_one) f2(sc$one_seconds[k]) else "-",
                              if (has_one) cell(sc$one_seconds, k) else "-",
                              f2(sc$ref_seconds[k]), cell(sc$ref_seconds, k)))
  }
  it <- many$interrupts
  lines <- c(lines, "",
    "SIGINT two seconds into the build of 50,000 strings of 100 letters, in a child R process: the",
    "time from the signal to the interrupt condition caught in the child, and its resident set (MB)",
    "before the build, at the peak, and after the interrupt and a collection.",
    "",
    "| run | outcome | seconds | before | peak | after | session usable |",
    "|---:|---|---:|---:|---:|---:|---|")
  for (k in seq_len(nrow(it))) {
    lines <- c(lines, sprintf("| %d | %s | %s | %.0f | %.0f | %.0f | %s |", k, it$outcome[k],
                              formatC(it$seconds[k], format = "f", digits = 3), it$rss_before_mb[k],
                              it$peak_mb[k], it$rss_after_mb[k], it$usable[k]))
  }
}
if (!is.null(r_memory)) {
  lines <- c(lines, "",
    "## Peak memory of the suffix-array path from R",
    "",
    "One Rscript process per row: the input is read and collected, the high-water mark of the",
    "resident set is reset to the resident set (`5` into /proc/self/clear_refs), and the growth of",
    "the mark during the search is the figure here, in bytes per input byte. The R session, its",
    "copy of the input and the packages loaded are in the baseline. The reference's column is its",
    "whole process's peak (reading the file included) per input byte.",
    "",
    "| input | unit | threads | bytes | baseline MB | growth MB | bytes per input byte | reference, bytes per input byte |",
    "|---|---|---|---:|---:|---:|---:|---:|")
  for (k in seq_len(nrow(r_memory))) {
    m <- r_memory[k, ]
    lines <- c(lines, sprintf("| %s | %s | %s | %.0f | %s | %s | %s | %s |", m$input, m$unit, m$threads,
                              m$bytes, f1(m$baseline_bytes / 2^20), f1(m$growth_bytes / 2^20),
                              f2(m$bytes_per_input_byte), f2(r_of(m$input, "ref_peak_bytes") / m$bytes)))
  }
}

passages_path <- file.path(out, "passages.json")
passages <- if (file.exists(passages_path)) jsonlite::fromJSON(passages_path) else NULL
index_row <- NULL
if (!is.null(passages) && "index" %in% passages$case) {
  index_row <- passages[passages$case == "index", ]
  passages <- passages[passages$case != "index", ]
}
if (!is.null(passages)) {
  mb <- function(bytes) if (is.na(bytes)) "-" else f1(bytes / 2^20)
  lines <- c(lines, "",
    "## Passages from R next to MUMmer",
    "",
    "bench/passages.R. dna_pair: the DNA stream's second megabase as the query against its first as",
    "the reference; dna_4m: the repeats within its first 4 MB; novels: the six Austen novels, one",
    "string each (non-ASCII turned into `?`). MUMmer runs as a whole process on FASTA files written",
    "before the timing, its matches read back and compared with ours as sets of rows (same); on the",
    "novels, same means that the longest shared passages are the longest common substrings. Ours on",
    "the default thread count and on one (MUMmer has one). Seconds, medians of the repeats; ratio =",
    "ours (default threads) / reference.",
    "",
    "| case | ours | reference | rows | reference rows | same | ours s | one thread s | reference s | ratio |",
    "|---|---|---|---:|---:|---|---:|---:|---:|---:|")
  for (k in seq_len(nrow(passages))) {
    x <- passages[k, ]
    lines <- c(lines, sprintf("| %s | `%s` | `%s` | %d | %d | %s | %s | %s | %s | %s |", x$case, x$ours,
                              x$reference, x$rows, x$ref_rows, x$same, f2(x$seconds),
                              f2(x$one_thread_seconds), f2(x$ref_seconds),
                              f2(x$seconds / x$ref_seconds)))
  }
  dna_rows <- passages[!is.na(passages$peak_bytes), ]
  lines <- c(lines, "",
    "Peak memory: ours in an Rscript process of its own, the growth of the resident set's high-water",
    "mark during the search (reset after the input is read) and the whole process's peak, session",
    "included; MUMmer's whole process's peak from /usr/bin/time.",
    "",
    "| case | ours, growth MB | ours, process peak MB | reference peak MB |",
    "|---|---:|---:|---:|")
  for (k in seq_len(nrow(dna_rows))) {
    x <- dna_rows[k, ]
    lines <- c(lines, sprintf("| %s | %s | %s | %s |", x$case, mb(x$growth_bytes), mb(x$peak_bytes),
                              mb(x$ref_peak_bytes)))
  }
}
if (!is.null(index_row)) {
  x <- index_row
  lines <- c(lines, "",
    "## An index to keep",
    "",
    "bench/passages.R, on english_all (the novels as one string): suffix_array() built from R,",
    "saved with saveRDS(), and read back with readRDS() followed by its first look-up, which rebuilds",
    "the index from the saved order without the suffix sort; then count_occurrences() of 1,000",
    "12-character passages of the text in one call. Reference: bench/sa_run's whole build and",
    "longest-repeat search of the same file, as a process. Seconds, medians of the repeats.",
    "",
    "| input | MB | reference s | build s | saveRDS s | file MB | readRDS + look-up s | 1,000 look-ups s | all found |",
    "|---|---:|---:|---:|---:|---:|---:|---:|---|",
    sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |", x$input, f1(x$bytes / 2^20),
            f2(x$reference_seconds), f2(x$build_seconds), f2(x$save_seconds),
            f1(x$file_bytes / 2^20), f2(x$restore_seconds), f2(x$count_seconds),
            if (isTRUE(x$all_found)) "yes" else "no"))
}

# ---------------------------------------------------------------------------
# Targets
# ---------------------------------------------------------------------------
english <- single_rows[single_rows$name == "english_all", ]
per_byte <- function(name) {
  row <- single_rows[single_rows$name == name, ]
  row$total / row$bytes
}
growth <- per_byte("english_all") / per_byte("english_100k")
repetitive <- max(sapply(c("a_1m", "ab_1m", "fib_1m"), per_byte)) / per_byte("english_1m")
target <- function(what, value, limit) {
  status <- if (is.na(value)) "not measured" else if (value <= limit) "met" else "not met"
  # Three decimals where two would print a missed target as equal to it.
  shown <- if (is.na(value)) "-" else if (f2(value) == f2(limit) && value > limit) {
    formatC(value, format = "f", digits = 3)
  } else f2(value)
  sprintf("| %s | %s | %s | %s |", what, shown, f2(limit), status)
}
sa_ratio <- function(name, field) r_of(name, field) / r_of(name, "ref_seconds")
sa_per_byte <- function(name, field) r_of(name, field) / r_of(name, "bytes")
sa_growth <- function(field) {
  (sa_per_byte("dna_64m", field) / sa_per_byte("dna_1m", field)) /
    (sa_per_byte("dna_64m", "ref_seconds") / sa_per_byte("dna_1m", "ref_seconds"))
}
worst_memory <- function(unit) {
  if (is.null(r_memory)) return(NA_real_)
  v <- r_memory$bytes_per_input_byte[r_memory$unit == unit]
  if (length(v) == 0) NA_real_ else max(v)
}
ref_growth <- (sa_per_byte("dna_64m", "ref_seconds") / sa_per_byte("dna_1m", "ref_seconds"))
lines <- c(lines, "",
  "## Targets",
  "",
  "Suffix-array path from R against the reference's whole run (ratios of times), on the default",
  "thread count and on one thread:",
  "",
  "| measure | value | target | |",
  "|---|---:|---:|---|",
  target("~4 MB English (english_all), repeated from R / reference", sa_ratio("english_all", "sa_seconds"), 1),
  target("~4 MB English, one thread", sa_ratio("english_all", "sa1_seconds"), 1),
  target("4 MB DNA (dna_4m), repeated from R / reference", sa_ratio("dna_4m", "sa_seconds"), 1),
  target("4 MB DNA, one thread", sa_ratio("dna_4m", "sa1_seconds"), 1),
  target("200 documents, common to all from R / reference", sa_ratio("docs_200", "sa_seconds"), 1),
  target("200 documents, common to all, one thread", sa_ratio("docs_200", "sa1_seconds"), 1),
  target("200 documents, in >= 100 from R / reference", sa_ratio("docs_200_k100", "sa_seconds"), 1),
  target("200 documents, in >= 100, one thread", sa_ratio("docs_200_k100", "sa1_seconds"), 1),
  target("peak memory above baseline, bytes per input byte, unit = \"byte\" (worst input, both thread counts)",
         worst_memory("byte"), 10),
  target("peak memory above baseline, bytes per input byte, default unit on ASCII (worst input)",
         worst_memory("char"), 10),
  target(sprintf("time per byte DNA 64 MB / 1 MB, over the reference's own (%s)", f2(ref_growth)),
         sa_growth("sa_seconds"), 1),
  target("time per byte DNA 64 MB / 1 MB over the reference's, one thread", sa_growth("sa1_seconds"), 1),
  target("novels' lines, in >= 2 strings, per byte / english_all repeated per byte",
         sa_per_byte("lines_austen_k2", "sa_seconds") / sa_per_byte("english_all", "sa_seconds"), 1.5),
  target("novels' lines, one thread", sa_per_byte("lines_austen_k2", "sa1_seconds") /
           sa_per_byte("english_all", "sa1_seconds"), 1.5),
  target("100,000 reads, in >= 2 strings, per byte / reads joined repeated per byte",
         sa_per_byte("reads_100k_k2", "sa_seconds") / sa_per_byte("reads_joined", "sa_seconds"), 1.5),
  target("100,000 reads, one thread", sa_per_byte("reads_100k_k2", "sa1_seconds") /
           sa_per_byte("reads_joined", "sa1_seconds"), 1.5),
  "",
  "The tree's own figures (from R here is the tree path; suffix array the reference in process):",
  "",
  "| measure | value | target | |",
  "|---|---:|---:|---|",
  target("~4 MB English, build + repeated from R / suffix array", english$from_r / english$sa, 4),
  target("200 documents, common from R / suffix array",
         doc_rows$from_r[doc_rows$name == "docs_200"] / doc_rows$sa[doc_rows$name == "docs_200"], 4),
  target("peak memory / records' floor (worst input)", max(memory$floor_ratio), 1.1),
  target("time per byte, English 4 MB / 100 KB", growth, 1.5),
  target("time per byte, worst repetitive input / English 1 MB", repetitive, 2))
if (!is.null(many)) {
  many_ratio <- function(name) {
    x <- many$builds[many$builds$input == name, ]
    if (nrow(x) == 0) NA_real_ else x$many_seconds / x$one_seconds
  }
  sc <- many$scaling
  growth_of <- function(seconds) (seconds[nrow(sc)] / sc$items[nrow(sc)]) / (seconds[1] / sc$items[1])
  it <- many$interrupts
  lines <- c(lines, "",
    "Suffix trees over many strings, from R:",
    "",
    "| measure | value | target | |",
    "|---|---:|---:|---|",
    target("build of 16,000 random 25-letter strings / the same text as one string", many_ratio("random_16k"), 1.5),
    target("build of the novels' lines / the same text as one string", many_ratio("lines_austen"), 1.5),
    target(sprintf("build time per item, %s reads / %s (as one string: %s; the reference: %s)",
                   format(sc$strings[nrow(sc)], big.mark = ","), format(sc$strings[1], big.mark = ","),
                   if (is.null(sc$one_seconds)) "-" else f2(growth_of(sc$one_seconds)),
                   f2(growth_of(sc$ref_seconds))),
           growth_of(sc$seconds), 1.3),
    target("SIGINT into the build of 50,000 strings: seconds to the caught interrupt (slowest run)",
           if (all(it$outcome == "caught" & it$usable)) max(it$seconds) else NA_real_, 1))
}
if (!is.null(passages)) {
  # A ratio only counts where both answers were the same.
  passage_ratio <- function(case) {
    x <- passages[passages$case == case, ]
    if (nrow(x) == 0 || x$same != "yes") NA_real_ else x$seconds / x$ref_seconds
  }
  lines <- c(lines, "",
    "Passages from R against MUMmer and against the longest common substrings:",
    "",
    "| measure | value | target | |",
    "|---|---:|---:|---|",
    target("1 Mb DNA pair, matching_passages(min_length = 30) / mummer -maxmatch", passage_ratio("dna_pair"), 0.5),
    target("4 MB DNA, matching_passages(min_length = 100) / repeat-match -f", passage_ratio("dna_4m"), 0.25),
    target("six novels, shared_passages(min_length = 40) / longest_common_substrings(min_strings = 2)",
           passage_ratio("novels"), 2))
}
small_path <- file.path(out, "small.json")
small <- if (file.exists(small_path)) jsonlite::fromJSON(small_path) else NULL
if (!is.null(small)) {
  us <- function(seconds) if (is.na(seconds)) "-" else f1(1e6 * seconds)
  lines <- c(lines, "",
    "## Small calls from R",
    "",
    "bench/small_calls.R: the fixed cost of a search whose input is too small for the engine to",
    "matter, for this package and for the main line at the commit named (installed from `git",
    "archive` into a library of its own), each in an Rscript process of its own, in turn within",
    "each repeat. Microseconds per search, medians of the repeats. Groups run serially: through",
    "future.apply under the sequential plan, or through lapply (`zazirezo.future = FALSE`).",
    "Reference: bench/sa_run's shared_groups, the same searches one after another in one C++",
    "process timed as a whole (its start spread over the searches), its arrays built by divsufsort.",
    "",
    "| case | input | ours us | main us | ours / main | reference us | same as main | same as reference |",
    "|---|---|---:|---:|---:|---:|---|---|")
  for (k in seq_len(nrow(small))) {
    x <- small[k, ]
    lines <- c(lines, sprintf("| %s | %s | %s | %s (%s) | %s | %s | %s | %s |", x$case, x$input,
                              us(x$seconds_per_search), us(x$base_seconds_per_search), x$base_commit,
                              ratio(x$seconds_per_search, x$base_seconds_per_search),
                              us(x$ref_seconds_per_search), x$same_as_base, x$same_as_reference))
  }
  # A figure counts only where the answers were the same as the main line's.
  small_of <- function(case, field) {
    x <- small[small$case == case, ]
    if (nrow(x) == 0 || !isTRUE(x$same_as_base)) NA_real_ else x[[field]]
  }
  small_ratio <- function(case) small_of(case, "seconds_per_search") / small_of(case, "base_seconds_per_search")
  lines <- c(lines, "",
    "Small calls from R:",
    "",
    "| measure | value | target | |",
    "|---|---:|---:|---|",
    target("longest_common_substrings(c(\"xabc\", \"yabd\")), microseconds per call",
           1e6 * small_of("pair", "seconds_per_search"), 30),
    target("1,000 groups of random letters, future.apply sequential / main", small_ratio("random_future"), 1 / 3),
    target("1,000 groups of random letters, lapply / main", small_ratio("random_lapply"), 1 / 3),
    target("1,000 groups of the novels' text, future.apply sequential / main", small_ratio("text_future"), 1 / 3),
    target("1,000 groups of the novels' text, lapply / main", small_ratio("text_lapply"), 1 / 3))
}
versus_path <- file.path(out, "versus.json")
versus <- if (file.exists(versus_path)) jsonlite::fromJSON(versus_path) else NULL
if (!is.null(versus)) {
  shown <- function(seconds, unit) {
    if (is.na(seconds)) "-" else if (unit == "us") f2(1e6 * seconds) else f2(1000 * seconds)
  }
  lines <- c(lines, "",
    sprintf("## Every search next to the base commit %s", versus$base_commit[1]),
    "",
    "bench/versus_base.R: each search with this package and with the base commit (installed from",
    "`git archive` into a library of its own), each timing in an Rscript process of its own, the two",
    "in turn within each repeat; medians of the repeats, in milliseconds (us: microseconds per",
    "call). Both answers are compared with identical() before any timing. Searches of a few",
    "milliseconds run several times in the process and are timed per call.",
    "",
    "| case | figure | input | ours | base | ours / base | same answers | |",
    "|---|---|---|---:|---:|---:|---|---|")
  for (k in seq_len(nrow(versus))) {
    x <- versus[k, ]
    lines <- c(lines, sprintf("| %s | %s | %s | %s %s | %s %s | %s | %s | %s |", x$case, x$figure,
                              gsub("|", "\\|", x$input, fixed = TRUE),
                              shown(x$seconds, x$unit), x$unit, shown(x$base_seconds, x$unit), x$unit,
                              formatC(x$ratio, format = "f", digits = 3), x$same,
                              if (isTRUE(x$slower)) "slower by more than 5%" else ""))
  }
  # A ratio counts only where the answers were the same as the base's.
  counted <- versus[versus$same == "yes", ]
  worst <- if (nrow(counted)) counted[which.max(counted$ratio), ] else NULL
  tiny <- counted[counted$case == "tiny_pair", ]
  lines <- c(lines, "",
    sprintf("Against the base commit %s:", versus$base_commit[1]),
    "",
    "| measure | value | target | |",
    "|---|---:|---:|---|",
    target(sprintf("slowest search / the same on the base (%s)",
                   if (is.null(worst)) "-" else paste(worst$case, worst$figure)),
           if (is.null(worst) || nrow(counted) < nrow(versus)) NA_real_ else worst$ratio, 1.05),
    target("longest_common_substrings(c(\"xabc\", \"yabd\")), microseconds per call",
           if (nrow(tiny)) 1e6 * tiny$seconds else NA_real_, 10))
}

# ---------------------------------------------------------------------------
# Next to the tools of the field (bench/peers.R), long DNA and whole genomes
# (bench/genomes.R), Ctrl-C (bench/interrupts.R), the memory estimates
# (bench/estimates.R).
# ---------------------------------------------------------------------------
read_rows <- function(name) {
  path <- file.path(out, name)
  if (!file.exists(path)) return(NULL)
  jsonlite::fromJSON(path, simplifyVector = FALSE)
}
# JSON null and empty lists read as missing.
missing_value <- function(x) is.null(x) || length(x) == 0 || !is.numeric(x) || is.na(x)
mb <- function(bytes) if (missing_value(bytes)) "-" else f1(bytes / 2^20)
secs <- function(x) if (missing_value(x)) "-" else formatC(x, format = "f", digits = 3)
peers <- read_rows("peers.json")
if (!is.null(peers)) {
  lines <- c(lines, "",
    "## Next to the tools of the field",
    "",
    "bench/peers.R: each tool and each of our match searches in a fresh process, in turn within each",
    "repeat; seconds, medians of the repeats. Tools: wall clock of the whole process (reading the",
    "files included) and its peak resident set (/usr/bin/time -v). Ours: the call alone from inside",
    "its Rscript, the growth of the high-water mark during it (above the session and the input) and",
    "the process's whole peak. Matches run on the same threads as e-mem (`threads`); MUMmer has one.",
    "Repeats and counts run in one R process beside the tools' processes; vmatch and genometools read",
    "their indexes from disk, built beforehand (mkvtree -pl -allout; gt suffixerator), as ours is",
    "built beforehand by suffix_array(). A ratio is ours / the peer's; an answer that differs from the",
    "peers' shows in the last column and its ratios do not count.",
    "",
    "| job | ours s | ours MB above / peak | peer | peer s | peer peak MB | ratio | answers |",
    "|---|---:|---:|---|---:|---:|---:|---|")
  for (x in peers) {
    first <- TRUE
    for (p in names(x$peers)) {
      q <- x$peers[[p]]
      lines <- c(lines, sprintf("| %s | %s | %s | %s | %s | %s | %s | %s |",
                                if (first) x$case else "", if (first) secs(x$seconds) else "",
                                if (first && !is.null(x$growth_bytes))
                                  paste(mb(x$growth_bytes), "/", mb(x$peak_bytes)) else "",
                                p, secs(q$seconds), mb(q$peak_bytes), f2(x$seconds / q$seconds),
                                if (first) x$check else ""))
      first <- FALSE
    }
  }
  by_case <- function(pattern) Filter(function(x) grepl(pattern, x$case), peers)
  ratio_to <- function(x, peer) {
    if (isTRUE(x$same) && !is.null(x$peers[[peer]])) x$seconds / x$peers[[peer]]$seconds else NA_real_
  }
  worst <- function(xs, peer) {
    v <- vapply(xs, ratio_to, 0, peer)
    if (length(v) == 0 || anyNA(v)) NA_real_ else max(v)
  }
  match_rows <- Filter(function(x) x$section == "matches", peers)
  memory_ratio <- if (length(match_rows)) {
    max(vapply(match_rows, function(x) x$growth_bytes / x$peers[["e-mem"]]$peak_bytes, 0))
  } else NA_real_
  lines <- c(lines, "",
    "Next to the tools of the field:",
    "",
    "| measure | value | target | |",
    "|---|---:|---:|---|",
    target("maximal exact matches, slowest case / e-mem on the same threads", worst(match_rows, "e-mem"), 1),
    target("maximal exact matches, memory above the session / e-mem's peak (largest)", memory_ratio, 1),
    target("maximal repeats from the text / repeat-match (slowest)", worst(by_case("^dna_4m, .*from the text$"), "repeat-match"), 0.5),
    target("maximal repeats on an index / vmatch on its index (slowest)", worst(by_case(">= [0-9]+, on an index"), "vmatch"), 1),
    target("k-mers counted from the text / PDict with its build (slowest)",
           worst(by_case("-mers, from the text"), "PDict with its build"), 0.5),
    target("k-mers counted on an index / PDict built beforehand (slowest)",
           worst(by_case("-mers, on an index"), "PDict built beforehand"), 0.5),
    target("soft-masked query: rows other than mummer's (0: the same)",
           { m <- by_case("soft-masked"); if (length(m)) if (isTRUE(m[[1]]$same)) 0 else 1 else NA_real_ }, 0))
}
long <- read_rows("genomes.json")
if (!is.null(long)) {
  stream_rows <- Filter(function(x) x$section == "longest", long)
  if (length(stream_rows)) {
    first <- stream_rows[[1]]
    lines <- c(lines, "",
      "## Longest repeated substring along the DNA stream, from R",
      "",
      "bench/genomes.R: `longest_repeated_substrings(x)` in an Rscript of its own (the call alone; the",
      "input read and collected first) next to bench/sa_run, the suffix-array reference, as a whole",
      "process; 256 MB is the stream grown by copies with a point mutation every 4 kb or so. ns per",
      "byte, in brackets its growth over 1 MB; memory above the input per item.",
      "",
      "| input | ours s | ns/byte | reference s | ns/byte | ratio | bytes/item above the input | answers |",
      "|---|---:|---:|---:|---:|---:|---:|---|")
    for (x in stream_rows) {
      ns <- function(v) 1e9 * v / x$bytes
      grow <- function(v, v1) f2((v / x$bytes) / (v1 / first$bytes))
      lines <- c(lines, sprintf("| %s | %s | %s (%s) | %s | %s (%s) | %s | %s | %d of %d; %s |", x$case,
                                secs(x$seconds), f1(ns(x$seconds)), grow(x$seconds, first$seconds),
                                secs(x$ref_seconds), f1(ns(x$ref_seconds)), grow(x$ref_seconds, first$ref_seconds),
                                f2(x$seconds / x$ref_seconds), f2(x$growth_bytes / x$bytes), x$answers,
                                x$answer_length, if (isTRUE(x$same)) "same" else "differ"))
    }
    at <- function(case) Filter(function(x) x$case == case, stream_rows)
    lrs_ratio <- function(case) {
      x <- at(case)
      if (length(x) && isTRUE(x[[1]]$same)) x[[1]]$seconds / x[[1]]$ref_seconds else NA_real_
    }
    last <- stream_rows[[length(stream_rows)]]
    growth <- ((last$seconds / last$bytes) / (first$seconds / first$bytes)) /
      ((last$ref_seconds / last$bytes) / (first$ref_seconds / first$bytes))
    lines <- c(lines, "",
      "| measure | value | target | |",
      "|---|---:|---:|---|",
      target("longest repeated substring from R / reference, 64 MB", lrs_ratio("dna 64 MB"), 0.5),
      target("longest repeated substring from R / reference, 256 MB", lrs_ratio("dna 256 MB"), 0.5),
      target(sprintf("growth of ns/byte from 1 MB to %s, ours / the reference's", last$case), growth, 1))
  }
  genome_rows <- Filter(function(x) x$section == "genome", long)
  if (length(genome_rows)) {
    lines <- c(lines, "",
      "## Whole genomes (BENCH_GENOMES=1)",
      "",
      "The stream grown to 1 GB and 2 GB, under the default memory guard (half the machine's memory):",
      "the longest repeated substring from R; `suffix_array(x)` saved with saveRDS (uncompressed) and",
      "read back in a new process, with one look-up on it. Seconds; memory above the input per item.",
      "",
      "| input | longest repeat | s | bytes/item | index limit | index | build s | save s | file MB | bytes/item | read back + look-up | s | bytes/item |",
      "|---|---|---:|---:|---|---|---:|---:|---:|---:|---|---:|---:|")
    per <- function(b, x) if (missing_value(b)) "-" else f2(b / x$bytes)
    short <- function(outcome) sub(".*would need up to (.*) of memory, more than the limit of ([^;]*);.*",
                                   "refused: needs \\1, limit \\2", outcome)
    for (x in genome_rows) {
      lines <- c(lines, sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |", x$case,
                                short(x$search_outcome), secs(x$search_seconds), per(x$search_growth_bytes, x),
                                if (missing_value(x$index_limit)) "default"
                                else paste(f1(x$index_limit / 2^30), "GiB"),
                                short(x$index_outcome), secs(x$index_seconds), secs(x$save_seconds),
                                mb(x$file_bytes), per(x$index_growth_bytes, x), x$restore_outcome,
                                secs(x$restore_seconds), per(x$restore_growth_bytes, x)))
    }
  }
}
interrupts <- read_rows("interrupts.json")
if (!is.null(interrupts)) {
  lines <- c(lines, "",
    "## Ctrl-C into each phase of a 300 MB search",
    "",
    "bench/interrupts.R: SIGINT to an Rscript running `longest_common_substrings()` of the two halves",
    "of 300 MB of DNA, sent once its progress bar shows the phase; seconds from the signal to the",
    "caught interrupt, and the resident set before the call, when the interrupt was caught and 3 s later.",
    "",
    "| phase | bar at the signal | outcome | seconds | MB before | MB when caught | MB 3 s later |",
    "|---|---|---|---:|---:|---:|---:|")
  for (x in interrupts) {
    lines <- c(lines, sprintf("| %s | %s | %s | %s | %.0f | %.0f | %.0f |", x$phase, x$stage_at_signal,
                              x$outcome, secs(x$seconds), x$rss_before_mb, x$rss_caught_mb, x$rss_after_mb))
  }
  slowest <- max(vapply(interrupts, function(x) if (identical(x$outcome, "caught")) x$seconds else Inf, 0))
  lines <- c(lines, "",
    "| measure | value | target | |",
    "|---|---:|---:|---|",
    target("Ctrl-C, slowest phase: seconds to the prompt", if (is.finite(slowest)) slowest else NA_real_, 1))
}
estimates <- read_rows("estimates.json")
if (!is.null(estimates)) {
  lines <- c(lines, "",
    "## Memory estimates of the suffix-array searches",
    "",
    "bench/estimates.R: what the memory guard says each search would need (its refusal under a limit",
    "of one byte), next to the growth of the high-water mark of a fresh Rscript during the same",
    "search with no limit (the input read before). The estimate leaves out the input and the R",
    "vectors of the answer. Tokens: the growth holds R's conversion of the tokens to ids, before the",
    "engine.",
    "",
    "| input | unit | search | items | estimate MiB | peak growth MiB | estimate / peak | bytes/item |",
    "|---|---|---|---:|---:|---:|---:|---:|")
  for (x in estimates) {
    lines <- c(lines, sprintf("| %s | %s | %s | %.0f | %s | %s | %s | %s |", x$input, x$unit, x$search,
                              x$items, mb(x$estimate_bytes), mb(x$peak_growth_bytes),
                              formatC(x$estimate_bytes / x$peak_growth_bytes, format = "f", digits = 3),
                              f2(x$peak_growth_bytes / x$items)))
  }
  engine_side <- Filter(function(x) x$unit != "token", estimates)
  est_ratio <- vapply(engine_side, function(x) x$estimate_bytes / x$peak_growth_bytes, 0)
  lines <- c(lines, "",
    "| measure | value | target | |",
    "|---|---:|---:|---|",
    target("estimate / measured peak, largest (bytes, characters, many strings)", max(est_ratio), 1.1),
    target("measured peak / estimate, largest (1 or less: never under)", max(1 / est_ratio), 1))
}
writeLines(lines, md_path)

png(png_path, width = 1500, height = 480)
par(mfrow = c(1, 3), mar = c(5, 5, 3, 1))
eng <- single_rows[grepl("^english", single_rows$name), ]
dna <- single_rows[grepl("^dna", single_rows$name), ]
rep_rows <- single_rows[single_rows$name %in% c("a_1m", "ab_1m", "fib_1m"), ]
ylim <- range(c(1e6 * single_rows$total / single_rows$bytes, 1e6 * single_rows$sa / single_rows$bytes))
plot(eng$bytes, 1e6 * eng$total / eng$bytes, log = "xy", type = "b", pch = 19, ylim = ylim,
     xlab = "input bytes", ylab = "ns per input byte", main = "Tree: build + longest repeated substrings")
lines(eng$bytes, 1e6 * eng$sa / eng$bytes, type = "b", pch = 1, lty = 2)
lines(dna$bytes, 1e6 * dna$total / dna$bytes, type = "b", pch = 17, col = "darkgreen")
points(rep_rows$bytes, 1e6 * rep_rows$total / rep_rows$bytes, pch = 15, col = "firebrick")
legend("topleft", c("tree, English", "suffix array, English", "tree, DNA", "tree, repetitive"),
       pch = c(19, 1, 17, 15), lty = c(1, 2, 1, NA), col = c("black", "black", "darkgreen", "firebrick"),
       bty = "n")
mem <- memory[grepl("^english|^dna", memory$input), ]
plot(mem$bytes, mem$peak_growth_bytes / mem$bytes, log = "x", pch = 19,
     ylim = c(0, max(mem$peak_growth_bytes / mem$bytes) * 1.1),
     col = ifelse(grepl("^dna", mem$input), "darkgreen", "black"),
     xlab = "input bytes", ylab = "bytes per input byte", main = "Peak memory of a tree build")
points(mem$bytes, mem$floor_bytes / mem$bytes, pch = 4,
       col = ifelse(grepl("^dna", mem$input), "darkgreen", "black"))
abline(h = 12, lty = 3)
legend("bottomright", c("peak growth", "records' floor", "suffix array + LCP + rank"),
       pch = c(19, 4, NA), lty = c(NA, NA, 3), bty = "n")
stream <- r[grepl("^dna_", r$input), ]
stream <- stream[order(stream$bytes), ]
curves <- list(list(field = "ref_seconds", pch = 1, lty = 2, col = "black", label = "reference, whole run"),
               list(field = "sa1_seconds", pch = 19, lty = 1, col = "darkgreen", label = "SA path from R, 1 thread"),
               list(field = "sa_seconds", pch = 17, lty = 1, col = "steelblue", label = "SA path from R, default threads"))
values <- unlist(lapply(curves, function(cv) 1e9 * stream[[cv$field]] / stream$bytes))
values <- values[is.finite(values) & values > 0]
if (length(values) == 0) values <- c(1, 10)
plot(NA, xlim = range(c(stream$bytes, 1e6)), ylim = range(values), log = "xy",
     xlab = "input bytes", ylab = "ns per input byte", main = "Suffix arrays: longest repeated, DNA stream")
for (cv in curves) lines(stream$bytes, 1e9 * stream[[cv$field]] / stream$bytes, type = "b",
                         pch = cv$pch, lty = cv$lty, col = cv$col)
legend("topleft", vapply(curves, `[[`, "", "label"), pch = vapply(curves, `[[`, 0, "pch"),
       lty = vapply(curves, `[[`, 0, "lty"), col = vapply(curves, `[[`, "", "col"), bty = "n")
dev.off()
