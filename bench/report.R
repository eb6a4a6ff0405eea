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

singles <- c("english_100k", "english_1m", "english_all", "dna_1m", "dna_4m",
             "a_1m", "ab_1m", "fib_1m")
docs <- c("docs_8", "docs_32", "docs_200")
bytes_of <- function(name) memory$bytes[memory$input == name]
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
  "Reference: suffix array (libdivsufsort) + Kasai LCP; the multi-string reference slides a",
  "window over the LCP array of the documents joined by a separator at which common prefixes stop.",
  "Every search benchmark checks first that tree and reference give the same answers.",
  "",
  "## One string: build and longest repeated substrings",
  "",
  "| input | bytes | build | search | build + search | ns/byte | suffix array | ratio | from R | R ratio |",
  "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
single_rows <- data.frame()
for (name in singles) {
  b <- bytes_of(name)
  build <- ms(paste0("build/", name))
  search <- ms(paste0("repeated/", name))
  sa <- ms(paste0("sa_repeated/", name))
  from_r <- 1000 * r$seconds[r$task == "repeated" & r$input == name]
  total <- build + search
  single_rows <- rbind(single_rows, data.frame(name = name, bytes = b, total = total, sa = sa,
                                               from_r = from_r))
  lines <- c(lines, sprintf("| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s |", name, b,
                            f1(build), f1(search), f1(total), f1(1e6 * total / b), f1(sa),
                            f2(total / sa), f1(from_r), f2(from_r / sa)))
}
lines <- c(lines, "",
  "## Documents: build, longest common substrings, masks, removal",
  "",
  "| input | bytes | build | common | build + common | suffix array | ratio | from R | R ratio | masks | remove first |",
  "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
doc_rows <- data.frame()
for (name in docs) {
  b <- bytes_of(name)
  build <- ms(paste0("build_many/", name))
  common <- ms(paste0("common/", name))
  sa <- ms(paste0("sa_common/", name))
  from_r <- 1000 * r$seconds[r$task == "common" & r$input == name]
  doc_rows <- rbind(doc_rows, data.frame(name = name, total = build + common, sa = sa, from_r = from_r))
  lines <- c(lines, sprintf("| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s |", name, b,
                            f1(build), f1(common), f1(build + common), f1(sa),
                            f2((build + common) / sa), f1(from_r), f2(from_r / sa),
                            f1(ms(paste0("masks/", name))), f1(ms(paste0("remove_first/", name)))))
}
memory$floor_ratio <- memory$peak_growth_bytes / memory$floor_bytes
lines <- c(lines, "",
  "## Peak memory of a build",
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

english <- single_rows[single_rows$name == "english_all", ]
per_byte <- function(name) {
  row <- single_rows[single_rows$name == name, ]
  row$total / row$bytes
}
growth <- per_byte("english_all") / per_byte("english_100k")
repetitive <- max(sapply(c("a_1m", "ab_1m", "fib_1m"), per_byte)) / per_byte("english_1m")
target <- function(what, value, limit) {
  sprintf("| %s | %s | %s | %s |", what, f2(value), f2(limit), if (value <= limit) "met" else "not met")
}
lines <- c(lines, "",
  "## Targets",
  "",
  "| measure | value | target | |",
  "|---|---:|---:|---|",
  target("~4 MB English, build + repeated from R / suffix array", english$from_r / english$sa, 4),
  target("200 documents, common from R / suffix array",
         doc_rows$from_r[doc_rows$name == "docs_200"] / doc_rows$sa[doc_rows$name == "docs_200"], 4),
  target("peak memory / records' floor (worst input)", max(memory$floor_ratio), 1.1),
  target("time per byte, English 4 MB / 100 KB", growth, 1.5),
  target("time per byte, worst repetitive input / English 1 MB", repetitive, 2))
writeLines(lines, md_path)

png(png_path, width = 1100, height = 480)
par(mfrow = c(1, 2), mar = c(5, 5, 3, 1))
eng <- single_rows[grepl("^english", single_rows$name), ]
dna <- single_rows[grepl("^dna", single_rows$name), ]
rep_rows <- single_rows[single_rows$name %in% c("a_1m", "ab_1m", "fib_1m"), ]
ylim <- range(c(1e6 * single_rows$total / single_rows$bytes, 1e6 * single_rows$sa / single_rows$bytes))
plot(eng$bytes, 1e6 * eng$total / eng$bytes, log = "xy", type = "b", pch = 19, ylim = ylim,
     xlab = "input bytes", ylab = "ns per input byte", main = "Build + longest repeated substrings")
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
     xlab = "input bytes", ylab = "bytes per input byte", main = "Peak memory of a build")
points(mem$bytes, mem$floor_bytes / mem$bytes, pch = 4,
       col = ifelse(grepl("^dna", mem$input), "darkgreen", "black"))
abline(h = 12, lty = 3)
legend("bottomright", c("peak growth", "records' floor", "suffix array + LCP + rank"),
       pch = c(19, 4, NA), lty = c(NA, NA, 3), bty = "n")
dev.off()
