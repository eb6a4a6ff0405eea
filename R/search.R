# Longest repeated and longest common substrings of the strings of a tree.

# A whole number argument of a function that is not a search (a search's
# are read by the native argument layer).
check_whole <- function(x, arg, lowest, allow_inf) {
  ok <- is.numeric(x) && length(x) == 1L && !is.na(x) &&
    ((allow_inf && x == Inf) ||
       (is.finite(x) && x == trunc(x) && x >= lowest && x <= .Machine$integer.max))
  if (!ok) {
    what <- sprintf("`%s` must be a whole number of at least %d", arg, lowest)
    if (allow_inf) what <- paste(what, "or Inf")
    stop(what, call. = FALSE)
  }
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop(sprintf("`%s` must be TRUE or FALSE", arg), call. = FALSE)
  }
}

# The common search of one group of a grouped search.
common_in_group <- function(x, min_length, max_length, min_strings, unit, locate, by = NULL,
                            ignore_case = FALSE) {
  items <- as_items(x, unit, in_group = TRUE, ignore_case = ignore_case)
  if (ignore_case) {
    return(longest_on_given(items, 2L, min_length, max_length, min_strings, locate))
  }
  # Groups are often many and small: the call is made here, not in a
  # closure more.
  found <- .Call(C_R_zzrLongest, items, 2L, min_length, max_length, min_strings, locate,
                 session_cache)
  if (is.character(found)) return(found)
  longest_answers(found, items, min_length, locate)
}

repeated_in_group <- function(x, min_length, max_length, unit, locate, by = NULL,
                              ignore_case = FALSE) {
  items <- as_items(x, unit, in_group = TRUE, ignore_case = ignore_case)
  if (ignore_case) return(longest_on_given(items, 0L, min_length, max_length, NULL, locate))
  found <- .Call(C_R_zzrLongest, items, 0L, min_length, max_length, NULL, locate, session_cache)
  if (is.character(found)) return(found)
  longest_answers(found, items, min_length, locate)
}

#' Longest repeated and longest common substrings
#'
#' `longest_repeated_substrings()` finds the longest substrings that occur at
#' least twice among the strings of a suffix tree (twice in one string, or in
#' two of them). `longest_common_substrings()` finds the longest substrings
#' that occur in every string of the tree or, with `min_strings = k`, in at
#' least `k` of its strings.
#'
#' The answers are distinct substrings, each given once, in the order of
#' their first occurrence: by the position of the string among the inputs,
#' then by where the substring starts in it. Every input string counts, empty
#' ones included: `longest_common_substrings(c("abc", ""))` has no answer, and
#' `min_strings` may be as large as the number of strings given. An answer
#' occurs twice when it occurs at two places, overlaps included (`"aa"` is
#' repeated in `"aaa"`), in one string or in several.
#'
#' Lengths are counted in the unit of the strings (see [string_set()]): whole
#' characters by default, so an answer never begins or ends inside a
#' character; bytes with `unit = "byte"`, where multi-byte text may be cut
#' inside a character; tokens with `unit = "token"`.
#'
#' `max_length = M` bounds the answers: when the longest qualifying
#' substrings are longer than `M`, the answer is every distinct qualifying
#' substring of exactly `M` items; otherwise it is the answer without a
#' bound. `min_length` only filters: when the answer is shorter than
#' `min_length`, nothing is returned.
#'
#' `min_strings` counts different strings exactly, for any number of strings;
#' `min_strings = 1` gives the longest strings themselves, and
#' `min_strings = length(x)` the same answer as `min_strings = NULL`.
#'
#' With `locate = TRUE` the answer is a data frame with one row per
#' occurrence of each answer: `substring` (for tokens, the tokens pasted with
#' a space), `string` (the position of the string holding it among all the
#' strings given, over every call of [string_set()] and [add_strings()] for
#' a set, empty strings included), and `start` and `end` (the first and last
#' item of the occurrence in that string, from 1). Overlapping occurrences
#' are all listed. Rows follow the answers' order, then string, then start.
#'
#' Two engines answer the same way. A suffix tree made by [suffix_tree()] is
#' searched on the tree. Any other input (a character vector, a list of
#' token vectors, a string set) is searched on a suffix array with its LCP
#' array, built for the call and released after it: it takes about 6 bytes
#' per character of ASCII text (10 while a large input is sorted over the
#' threads), where a tree takes over 200, and it runs on
#' `getOption("zazirezo.threads")` threads (by default half of the machine's
#' cores, and at most 2 under `R CMD check`). The memory limit
#' `zazirezo.max_memory` (see [tree_memory]), the progress bar and Ctrl-C
#' work on both.
#'
#' A list marked with [as_groups()], or a non-`NULL` `by`, asks for one
#' search per group of strings (see [search_groups]); a plain list is read as
#' token vectors with `unit = "token"`, and refused otherwise.
#'
#' @param x A suffix tree made by [suffix_tree()], a string set made by
#'   [string_set()], or a character vector without `NA`; with
#'   `unit = "token"`, a list of character vectors of tokens; a data frame
#'   or Bioconductor sequences (see [search_inputs]).
#' @param min_length Whole number, at least 0: the shortest answer accepted.
#' @param max_length Whole number, at least 1, or `Inf` for no bound: the
#'   greatest length of an answer.
#' @param min_strings `NULL` (every string) or a whole number from 1 to the
#'   number of strings: the number of different strings an answer must occur
#'   in.
#' @param unit The item of the strings when `x` is text:
#'   `"char"` (the default), `"byte"` or `"token"`. A tree or set keeps its own
#'   unit; giving a different one is an error.
#' @param locate `FALSE` for the answers, `TRUE` for a data frame of where
#'   they occur.
#' @param by `NULL`, or one grouping value per string of `x` for one search
#'   per group; for a data frame `x`, the name of a column.
#' @param ignore_case `TRUE` to match letters whatever their case: text is
#'   folded as [count_occurrences()] folds it (characters one by one with
#'   [tolower()], bytes in their ASCII letters, tokens whole), every item
#'   keeping its place. Positions are those of the strings as given, and
#'   texts are cut from them: an answer shows the text of its first
#'   occurrence (by string, then start), a located row the text at its own
#'   place. A suffix tree is searched as it was built and refuses it; a
#'   suffix array is searched through an index of its folded strings, built
#'   on the first such call and kept with it.
#' @inheritParams search_inputs
#' @return A character vector, `character(0)` when nothing qualifies; for
#'   tokens a list of character vectors; with `locate = TRUE` a data frame
#'   with columns `substring`, `string`, `doc_id` (when the strings have
#'   ids), `start` and `end`. See [search_inputs] for the shapes of every
#'   search.
#' @examples
#' longest_common_substrings(c("xabc", "yabd"))
#' longest_repeated_substrings("abcab")
#' longest_repeated_substrings("abcab", min_length = 3)
#'
#' # Where the answers occur
#' longest_common_substrings(c("xabcab", "yabd"), locate = TRUE)
#'
#' # The longest passages that at least three of six Austen openings share
#' books <- c("emma", "persuasion", "pride_and_prejudice", "mansfield_park",
#'            "northanger_abbey", "sense_and_sensibility")
#' openings <- vapply(books, function(b) {
#'   lines <- readLines(system.file("extdata", paste0(b, ".txt"), package = "Zazirezo"))
#'   paste(lines, collapse = " ")
#' }, "")
#' longest_common_substrings(openings, min_strings = 3)
#'
#' # In words: the longest run of words that five of the six share, and where
#' words <- strsplit(openings, "\\s+")
#' longest_common_substrings(words, min_strings = 5, unit = "token")
#' longest_common_substrings(words, min_strings = 5, unit = "token", locate = TRUE)
#'
#' # One search per book: the sentences of Emma and Persuasion, grouped by `by`
#' sentences <- lapply(openings[c("emma", "persuasion")], function(t) {
#'   strsplit(t, "(?<=[.!?])\\s+", perl = TRUE)[[1]]
#' })
#' longest_common_substrings(unlist(sentences), min_strings = 3,
#'                           by = rep(names(sentences), lengths(sentences)))
#'
#' # Whole characters never split a letter; bytes may
#' longest_common_substrings(c("caf\u00e9", "th\u00e9"))
#' longest_common_substrings(c("\u00e9t\u00e9", "\u00e8re"), unit = "byte")
#' @export
longest_repeated_substrings <- function(x, min_length = 0, max_length = Inf,
                                        unit = c("char", "byte", "token"), locate = FALSE,
                                        by = NULL, text = "text", doc_id = "doc_id",
                                        ignore_case = FALSE) {
  items <- as_items(x, unit, by, text, doc_id, grouped = TRUE, ignore_case = ignore_case)
  if (!is.null(items$groups)) {
    return(run_groups(repeated_in_group, items$x, items$by,
                      list(min_length = min_length, max_length = max_length, unit = unit,
                           locate = locate, ignore_case = ignore_case),
                      id_name = items$id_name))
  }
  if (ignore_case) return(longest_on_given(items, 0L, min_length, max_length, NULL, locate))
  found <- .Call(C_R_zzrLongest, items, 0L, min_length, max_length, NULL, locate, session_cache)
  # Text answers come back as they are shown.
  if (is.character(found)) return(found)
  longest_answers(found, items, min_length, locate)
}

#' @rdname longest_repeated_substrings
#' @export
longest_common_substrings <- function(x, min_length = 0, max_length = Inf, min_strings = NULL,
                                      unit = c("char", "byte", "token"), locate = FALSE,
                                      by = NULL, text = "text", doc_id = "doc_id",
                                      ignore_case = FALSE) {
  items <- as_items(x, unit, by, text, doc_id, grouped = TRUE, ignore_case = ignore_case)
  if (!is.null(items$groups)) {
    return(run_groups(common_in_group, items$x, items$by,
                      list(min_length = min_length, max_length = max_length,
                           min_strings = min_strings, unit = unit, locate = locate,
                           ignore_case = ignore_case),
                      id_name = items$id_name))
  }
  if (ignore_case) {
    return(longest_on_given(items, 2L, min_length, max_length, min_strings, locate))
  }
  found <- .Call(C_R_zzrLongest, items, 2L, min_length, max_length, min_strings, locate,
                 session_cache)
  if (is.character(found)) return(found)
  longest_answers(found, items, min_length, locate)
}
