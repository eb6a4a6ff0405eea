# The searches that bench/bench.R and bench/r_memory.R run from R, on the
# files of bench/extract.R.  task: "repeated" takes a file as one string;
# "common" takes it as one string per line (empty lines included) and asks
# for substrings in every string, or in at least k of them when k is set.
# tree: NA where the tree runs too, otherwise why it does not.
# lines: a "repeated" case that takes its file as one string per line.
bench_cases <- function() {
  tree_too_big <- "above 8 MB: about 240 bytes of tree records per input byte (4 GB and more)"
  single <- function(name, file = name, tree = NA_character_, lines = FALSE) {
    list(name = name, file = file, task = "repeated", k = NA_integer_, tree = tree, lines = lines)
  }
  common <- function(name, file = name, k = NA_integer_, tree = NA_character_) {
    list(name = name, file = file, task = "common", k = k, tree = tree, lines = TRUE)
  }
  list(
    single("english_100k"), single("english_1m"), single("english_all"),
    single("dna_1m"), single("dna_4m"),
    single("dna_16m", tree = tree_too_big), single("dna_64m", tree = tree_too_big),
    single("a_1m"), single("ab_1m"), single("fib_1m"),
    single("reads_joined", file = "reads_100k"),
    common("docs_8"), common("docs_32"), common("docs_200"),
    common("docs_200_k100", file = "docs_200", k = 100L),
    single("lines_austen_repeated", file = "lines_austen", lines = TRUE),
    common("lines_austen_k2", file = "lines_austen", k = 2L),
    single("reads_100k_repeated", file = "reads_100k", lines = TRUE),
    common("reads_100k_k2", file = "reads_100k", k = 2L)
  )
}

bench_case <- function(name) {
  for (case in bench_cases()) if (identical(case$name, name)) return(case)
  stop("no bench case ", name)
}

read_input <- function(inputs, case) {
  path <- file.path(inputs, paste0(case$file, ".txt"))
  bytes <- rawToChar(readBin(path, "raw", file.info(path)$size))
  if (!case$lines) return(bytes)
  # strsplit drops one trailing empty piece: a newline appended keeps an
  # empty last line, so n newlines give n + 1 strings.
  strsplit(paste0(bytes, "\n"), "\n", fixed = TRUE)[[1]]
}

# The search on x: a character vector (the suffix-array engine) or a suffix
# tree of it (the tree engine).
# unit: NULL for the function's default (and a tree's own unit).
run_case <- function(case, x, unit = NULL) {
  args <- list(x)
  if (!is.null(unit)) args$unit <- unit
  if (case$task == "common" && !is.na(case$k)) args$min_strings <- case$k
  fn <- if (case$task == "repeated") longest_repeated_substrings else longest_common_substrings
  do.call(fn, args)
}
