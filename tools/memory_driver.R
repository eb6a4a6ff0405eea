# Calls every exported function and every native entry point of the installed
# package, each with a non-empty result and a few times over, then collects
# everything: run under valgrind (tools/check_memory.sh), any byte the
# package allocated and never released shows up as lost.  A call that gives
# nothing would prove nothing, so every result is checked for content.
#
#   R_LIBS=.rlib R --vanilla -f tools/memory_driver.R [--args ROUNDS]
#
# To cover a new entry point, add it to `raw_calls` with the arguments it
# takes; one that is only reached through an exported function goes in
# `through_exports`.  Entry points in neither list are named at the end as
# not called.

suppressPackageStartupMessages(library(Zazirezo))
args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) >= 1L) as.integer(args[[1L]]) else 3L

set.seed(11)
words <- c("the", "cat", "sat", "on", "mat", "and", "dog", "ran", "to", "a")
prose <- vapply(1:8, function(i) paste(sample(words, 30, TRUE), collapse = " "), "")
names(prose) <- paste0("doc", seq_along(prose))
dna <- vapply(1:4, function(i) paste(sample(c("A", "C", "G", "T"), 200, TRUE), collapse = ""), "")
dna[2] <- paste0(substr(dna[1], 20, 80), dna[2])
# The reverse complement of a stretch of the first, so the minus strand matches.
dna[3] <- paste0(dna[3], chartr("ACGT", "TGCA", paste(rev(strsplit(substr(dna[1], 100, 150), "")[[1]]),
                                                    collapse = "")))
accented <- c("caf\u00e9 cr\u00e8me br\u00fbl\u00e9e", "une cr\u00e8me br\u00fbl\u00e9e ici")
tokens <- strsplit(prose[1:4], " ")
frame <- data.frame(doc_id = names(prose), text = unname(prose), stringsAsFactors = FALSE)
groups <- rep(c("g1", "g2"), each = 4)
# Patterns taken from the texts, so that each occurs.
patterns <- c(substr(prose[1], 1, 7), substr(prose[2], 5, 12))
token_patterns <- list(tokens[[1]][1:2], tokens[[2]][3])

call_native <- function(name, ...) .Call(name, ..., PACKAGE = "Zazirezo")
set_length <- function(ref) call_native("R_stringGetLength", ref)
element_routine <- function() getNativeSymbolInfo("R_SFA_elementAsRString", "Zazirezo")$address

has_content <- function(x) {
  if (is.data.frame(x)) return(nrow(x) > 0L)
  if (is.list(x)) return(length(x) > 0L && all(vapply(x, has_content, TRUE)))
  if (is.numeric(x)) return(length(x) > 0L && any(x != 0))
  if (typeof(x) == "externalptr") return(call_native("R_referenceLoaded", x))
  length(x) > 0L
}

with_null_pdf <- function(f) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  f()
}

exported_calls <- list(
  longest_repeated = function() longest_repeated_substrings(prose),
  longest_repeated_located = function() longest_repeated_substrings(prose, locate = TRUE),
  longest_repeated_bytes = function() longest_repeated_substrings(accented, unit = "byte", locate = TRUE),
  longest_repeated_tokens = function() longest_repeated_substrings(tokens, unit = "token", locate = TRUE),
  longest_common = function() longest_common_substrings(prose, min_strings = 2),
  longest_common_all = function() longest_common_substrings(accented),
  longest_common_located = function() longest_common_substrings(prose, min_strings = 3, locate = TRUE),
  longest_common_frame = function() longest_common_substrings(frame, min_strings = 2, locate = TRUE),
  longest_common_by = function() longest_common_substrings(prose, min_strings = 2, by = groups),
  longest_repeated_groups = function() {
    longest_repeated_substrings(as_groups(list(prose[1:3], prose[4:6])), locate = TRUE)
  },
  repeated_passages = function() repeated_passages(prose, min_length = 8),
  repeated_passages_located = function() repeated_passages(prose, min_length = 8, locate = TRUE),
  repeated_passages_by = function() repeated_passages(prose, min_length = 8, by = groups),
  shared_passages = function() shared_passages(prose, min_length = 8),
  shared_passages_located = function() shared_passages(prose, min_length = 8, locate = TRUE),
  shared_passages_tokens = function() {
    shared_passages(tokens, min_length = 2, unit = "token", locate = TRUE)
  },
  shared_passages_groups = function() {
    shared_passages(as_groups(list(prose[1:4], prose[5:8])), min_length = 8, locate = TRUE)
  },
  matching_self = function() matching_passages(prose[1:3], min_length = 8),
  matching_reference = function() matching_passages(prose[1:2], prose[3:5], min_length = 8),
  matching_unique = function() matching_passages(prose[1], prose[2], min_length = 6, unique = TRUE),
  matching_both_strands = function() {
    matching_passages(dna[1], dna[2:3], min_length = 12, both_strands = TRUE)
  },
  shared_coverage = function() shared_coverage(prose, min_length = 8),
  suffix_array = function() {
    index <- suffix_array(prose)
    file <- tempfile(fileext = ".rds")
    on.exit(unlink(file))
    saveRDS(index, file)
    restored <- readRDS(file)
    list(count_occurrences(index, patterns),
         locate_patterns(index, patterns),
         count_occurrences(restored, patterns[2]),
         locate_patterns(restored, patterns[2]),
         longest_repeated_substrings(restored, locate = TRUE),
         shared_passages(index, min_length = 8, locate = TRUE),
         matching_passages(index, prose[1], min_length = 8),
         format(index), capture.output(print(index), summary(index)), length(index))
  },
  patterns_in_text = function() {
    list(count_occurrences(prose, patterns), locate_patterns(prose, patterns),
         locate_patterns(tokens, token_patterns, unit = "token"))
  },
  suffix_array_tokens = function() {
    index <- suffix_array(tokens, unit = "token")
    list(count_occurrences(index, token_patterns),
         locate_patterns(index, token_patterns))
  },
  suffix_tree = function() {
    tree <- suffix_tree(prose[1:4])
    list(longest_repeated_substrings(tree),
         longest_repeated_substrings(tree, locate = TRUE),
         longest_common_substrings(tree, min_strings = 2, locate = TRUE),
         as.data.frame(tree), as.data.frame(tree, max_label = 3),
         format(tree), capture.output(print(tree), summary(tree)), length(tree))
  },
  suffix_tree_tokens = function() {
    tree <- suffix_tree(tokens, unit = "token")
    list(longest_repeated_substrings(tree, locate = TRUE), as.data.frame(tree))
  },
  plot_tree = function() {
    with_null_pdf(function() plot(suffix_tree(c("abab", "babb"))))
    TRUE
  },
  string_set = function() {
    set <- string_set(prose)
    add_strings(set, c("more text", "and more"))
    chars <- string_set(accented)
    toks <- string_set(tokens, unit = "token")
    add_strings(toks, list(c("a", "b")))
    list(as.character(set), as.list(chars), as.list(toks), set[2:3], c(set, chars),
         format(set), capture.output(print(set), summary(set)), length(set),
         longest_common_substrings(set, min_strings = 2, locate = TRUE),
         longest_repeated_substrings(toks, unit = "token"))
  },
  string_set_apply = function() {
    set <- string_set(prose[1:3])
    list(string_set_apply(set, nchar), string_set_apply(set, function(s, k) substr(s, 1, k), 5))
  },
  common_prefix_length = function() {
    list(common_prefix_length(c("the cat", "the dog", "the cow")),
         common_prefix_length(accented, paste0(accented, "!")),
         common_prefix_length(list(tokens[[1]], tokens[[1]][1:3]), unit = "token"))
  }
)

raw_calls <- list(
  R_newStringSet = function() set_length(call_native("R_newStringSet", prose)),
  R_stringSetAdd = function() {
    ref <- call_native("R_newStringSet", prose[1:2])
    call_native("R_stringSetAdd", ref, c("", "abc", prose[3]))
  },
  R_stringGetLength = function() set_length(call_native("R_newStringSet", c("ab", "cd"))),
  R_lapplyStringSet = function() {
    ref <- call_native("R_newStringSet", prose[1:3])
    list(call_native("R_lapplyStringSet", ref, function(s, k) nchar(s) + k, list(1L)),
         call_native("R_lapplyStringSet", ref, element_routine(), NULL))
  },
  R_newSuffixTree = function() call_native("R_newSuffixTree", call_native("R_newStringSet", prose)),
  R_streeLongestSubstring = function() {
    tree <- call_native("R_newSuffixTree", call_native("R_newStringSet", prose))
    list(set_length(call_native("R_streeLongestSubstring", tree, c(0L, 0L), TRUE)),
         set_length(call_native("R_streeLongestSubstring", tree, c(3L, 10L), FALSE)))
  },
  R_getLongestPrefix = function() {
    .C("R_getLongestPrefix", c("the cat", "the dog"), 2L, result = integer(1),
       PACKAGE = "Zazirezo")$result
  },
  R_newItemStringSet = function() {
    list(set_length(call_native("R_newItemStringSet", accented, "char")),
         set_length(call_native("R_newItemStringSet", list(1:3, integer(), c(2L, 3L)), "token")))
  },
  R_stringSetAddItems = function() {
    ref <- call_native("R_newItemStringSet", accented, "char")
    call_native("R_stringSetAddItems", ref, c("", "cr\u00e8me"), "char")
  },
  R_stringSetItemLengths = function() {
    call_native("R_stringSetItemLengths", call_native("R_newItemStringSet", accented, "char"))
  },
  R_streeLongestSubstringOccurrences = function() {
    tree <- call_native("R_newSuffixTree", call_native("R_newItemStringSet", accented, "char"))
    found <- call_native("R_streeLongestSubstringOccurrences", tree, c(0L, 0L), 1L, 0L)
    list(set_length(found$answers), found$string)
  },
  R_streeLongestSharedSubstring = function() {
    tree <- call_native("R_newSuffixTree", call_native("R_newStringSet", prose))
    set_length(call_native("R_streeLongestSharedSubstring", tree, c(0L, 0L), 3L))
  },
  R_streeSubstringsAtLength = function() {
    tree <- call_native("R_newSuffixTree", call_native("R_newStringSet", prose[1:3]))
    found <- call_native("R_streeSubstringsAtLength", tree, 2L, 2L, 0L)
    list(set_length(found$answers), found$start)
  },
  R_streeMemoryEstimate = function() {
    call_native("R_streeMemoryEstimate", call_native("R_newStringSet", prose))
  },
  R_streeEdges = function() {
    tree <- call_native("R_newSuffixTree", call_native("R_newStringSet", c("abab", "bab")))
    call_native("R_streeEdges", tree, 3L)
  },
  R_commonPrefixLength = function() {
    call_native("R_commonPrefixLength", c("the cat", "the dog"), c("the cow", "then"), "byte")
  },
  R_nucleotideAlphabet = function() call_native("R_nucleotideAlphabet", dna, "x"),
  R_reverseComplement = function() {
    list(call_native("R_reverseComplement", dna, "dna", "x"),
         call_native("R_reverseComplement", chartr("T", "U", dna), NA_character_, "x"))
  },
  R_nucleotideFold = function() call_native("R_nucleotideFold", tolower(dna), "x"),
  R_basePieces = function() call_native("R_basePieces", paste0(dna, "NNacgt"), "dna", TRUE, "x"),
  R_referenceLoaded = function() call_native("R_referenceLoaded", call_native("R_newStringSet", "ab")),
  R_setBuildProgress = function() {
    before <- call_native("R_setBuildProgress", FALSE)
    call_native("R_setBuildProgress", before)
    TRUE
  },
  # Test builds only: runs that fail at each allocation in turn must leave
  # nothing behind either.
  R_testFailAllocation = function() {
    on.exit(call_native("R_testFailAllocation", 0))
    searches <- list(function() string_set(prose[1:3]),
                     function() longest_repeated_substrings(prose[1:3], locate = TRUE),
                     function() repeated_passages(prose[1:3], min_length = 8, locate = TRUE),
                     function() matching_passages(prose[1], prose[2], min_length = 6),
                     function() suffix_tree(prose[1:2]))
    failed <- 0L
    for (search in searches) {
      for (n in 1:40) {
        call_native("R_testFailAllocation", as.numeric(n))
        tryCatch(search(), error = function(e) NULL)
        if (!call_native("R_testFailAllocation", 0)) break
        failed <- failed + 1L
      }
    }
    failed
  },
  R_testClaimingSet = function() {
    ref <- call_native("R_testClaimingSet", c(3, 5, 1e6))
    list(set_length(ref), call_native("R_streeMemoryEstimate", ref))
  }
)

# Reached only through the exported functions above, whose own argument
# checks and caches they depend on.
through_exports <- c("R_zzrIndexBuild", "R_zzrIndexRestore", "R_zzrLongest", "R_zzrCoverage",
                     "R_zzrMatches", "R_zzrPassages", "R_zzrPatterns", "R_zzrScanPatterns",
                     "R_zzrSettings", "R_zzrTreeMemory", "R_zzrUtf8Text", "R_saIndexHeld",
                     "R_saIndexShape", "R_SFA_elementAsRString")

# Test builds only: an index built with 64-bit positions, saved and read
# back, its order read every way R reads a vector; the engine's own order.
raw_calls$R_testWideThreshold <- function() {
  on.exit(call_native("R_testWideThreshold", 0))
  call_native("R_testWideThreshold", 1)
  index <- suffix_array(prose[1:3])
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file), add = TRUE)
  saveRDS(index, file)
  restored <- readRDS(file)
  list(range(index$order), as.numeric(index$order), count_occurrences(restored, patterns))
}
raw_calls$R_testEngineOrder <- function() {
  index <- suffix_array(dna)
  list(call_native("R_testEngineOrder", Zazirezo:::index_ref(index)), range(index$order))
}

run <- function(calls, label) {
  for (name in names(calls)) {
    for (round in seq_len(rounds)) {
      value <- calls[[name]]()
      if (!has_content(value)) stop(label, " ", name, " gave an empty result", call. = FALSE)
    }
  }
  length(calls)
}

exported <- run(exported_calls, "exported function")
loaded <- Filter(function(name) is.loaded(name, PACKAGE = "Zazirezo"), names(raw_calls))
raw <- run(raw_calls[loaded], "entry point")

# Entry points the lists above do not know: registered ones, and the R_
# symbols the library exports, where nm can read them.
dll <- getLoadedDLLs()[["Zazirezo"]]
registered <- unlist(lapply(getDLLRegisteredRoutines(dll), names), use.names = FALSE)
symbols <- tryCatch(system2("nm", c("-D", "--defined-only", shQuote(dll[["path"]])), stdout = TRUE,
                            stderr = FALSE), error = function(e) character(), warning = function(w) character())
symbols <- grep("^R_init_", sub("^.* ", "", grep(" T R_", symbols, value = TRUE)), value = TRUE,
                invert = TRUE)
unknown <- setdiff(unique(c(registered, symbols)), c(names(raw_calls), through_exports))

report <- c(sprintf("memory driver: %d exported calls, %d entry points, %d rounds each",
                    exported, raw, rounds),
            paste("memory driver: not called (arguments unknown):",
                  if (length(unknown)) paste(unknown, collapse = ", ") else "none"))
rm(list = setdiff(ls(), "report"))
for (i in 1:5) invisible(gc())
writeLines(report)
