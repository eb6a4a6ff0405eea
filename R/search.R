# Longest repeated and longest common substrings of the strings of a tree.

check_whole <- function(x, arg, lowest, allow_inf) {
  ok <- is.numeric(x) && length(x) == 1L && !is.na(x) &&
    ((allow_inf && identical(as.numeric(x), Inf)) ||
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

as_suffix_tree <- function(x, arg, unit) {
  if (is_suffix_tree(x)) return(x)
  if (is_string_set(x)) return(suffix_tree(x))
  if (identical(unit, "token")) {
    if (!is.list(x) || is.object(x)) {
      stop(sprintf("`%s` must be a suffix tree, a string set or a list of token vectors", arg),
           call. = FALSE)
    }
  } else if (!is.character(x) || anyNA(x)) {
    stop(sprintf("`%s` must be a suffix tree, a string set or a character vector without NA",
                 arg), call. = FALSE)
  }
  suffix_tree(x, unit = unit)
}

# The search behind both functions.  mode: 0 repeated, 1 common, 2 shared by
# at least `min_strings` strings.
longest_substrings <- function(x, min_length, max_length, mode, min_strings, unit, locate) {
  check_whole(min_length, "min_length", 0L, allow_inf = FALSE)
  check_whole(max_length, "max_length", 1L, allow_inf = TRUE)
  check_flag(locate, "locate")
  unit <- resolve_unit(unit, x)
  tree <- as_suffix_tree(x, "x", unit)
  if (!is.null(min_strings)) {
    n <- length(tree)
    check_whole(min_strings, "min_strings", 1L, allow_inf = FALSE)
    if (min_strings > n) {
      stop(sprintf("`min_strings` must be at most the number of strings (%d)", n), call. = FALSE)
    }
    min_strings <- as.integer(min_strings)
    mode <- 2L
  }
  bounds <- c(as.integer(min_length), if (is.infinite(max_length)) 0L else as.integer(max_length))
  info <- tree_info(tree)
  if (!locate) {
    found <- switch(mode + 1L,
      .Call("R_streeLongestSubstring", tree_ref(tree), bounds, TRUE, PACKAGE = "Zazirezo"),
      .Call("R_streeLongestSubstring", tree_ref(tree), bounds, FALSE, PACKAGE = "Zazirezo"),
      .Call("R_streeLongestSharedSubstring", tree_ref(tree), bounds, min_strings,
            PACKAGE = "Zazirezo")
    )
    texts <- decode_texts(member_texts(found), info$unit, info$tokens)
    # The engine measures a leaf's path with its end marker, one item more
    # than the text; answers are held to min_length by their own length.  An
    # answer of no items (a leaf of the end marker alone) is no substring.
    size <- item_lengths(found)
    return(texts[size >= min_length & size > 0L])
  }
  found <- .Call("R_streeLongestSubstringOccurrences", tree_ref(tree), bounds, as.integer(mode),
                 if (is.null(min_strings)) 0L else min_strings, PACKAGE = "Zazirezo")
  raw <- member_texts(found$answers)
  texts <- decode_texts(raw, info$unit, info$tokens)
  # An answer cut to max_length may come more than once, always with the same
  # occurrences: only its first copy is located.  The members' own texts
  # (token ids for tokens) tell copies apart exactly.
  first <- match(raw, raw) == seq_along(raw)
  located_frame(tree, texts, item_lengths(found$answers) * first, found, min_length,
                info$unit)
}

item_lengths <- function(ref) .Call("R_stringSetItemLengths", ref, PACKAGE = "Zazirezo")

# One row per occurrence of an answer at least min_length long (lengths_of:
# the answers' lengths, 0 for an answer to leave out), sorted by substring,
# string and start; positions are 1-based, in the tree's unit.
located_frame <- function(tree, texts, lengths_of, found, min_length, unit) {
  keep <- lengths_of[found$answer + 1L] >= min_length & lengths_of[found$answer + 1L] > 0L
  answer <- found$answer[keep] + 1L
  shown <- if (identical(unit, "token")) {
    vapply(texts, paste, "", collapse = " ")
  } else {
    texts
  }
  start <- found$start[keep] + 1L
  rows <- data.frame(
    substring = as.character(shown[answer]),
    string = as.integer(tree_string_origin(tree, found$string[keep])),
    start = start,
    end = start + lengths_of[answer] - 1L,
    stringsAsFactors = FALSE
  )
  # Byte answers need not be valid text in any encoding; they sort as bytes.
  key <- rows$substring
  if (identical(unit, "byte")) Encoding(key) <- "bytes"
  rows <- rows[order(key, rows$string, rows$start, method = "radix"), , drop = FALSE]
  rownames(rows) <- NULL
  rows
}

#' Longest repeated and longest common substrings
#'
#' `longest_repeated_substrings()` finds the longest substrings that occur at
#' least twice among the strings of a suffix tree (twice in one string, or in
#' two of them). `longest_common_substrings()` finds the longest substrings
#' that occur in every string of the tree or, with `min_strings = k`, in at
#' least `k` of its strings.
#'
#' All substrings of the greatest length found are returned, in the order of
#' the tree's depth-first walk. Lengths are counted in the tree's unit (see
#' [string_set()]): whole characters by default, so an answer never begins or
#' ends inside a character; bytes with `unit = "byte"`, where multi-byte text
#' may be cut inside a character; tokens with `unit = "token"`. Answers
#' shorter than `min_length` are left out; when the longest substrings are
#' shorter than `min_length`, nothing is returned.
#'
#' `max_length` cuts rather than filters. Once the walk meets a qualifying
#' substring longer than `max_length`, that substring and every qualifying
#' substring of at least `max_length` items met after it are returned, each
#' cut to its first `max_length` items, so the answer may hold the same text
#' more than once. When no qualifying substring is longer than `max_length`,
#' the answer is that of `max_length = Inf`.
#'
#' `min_strings` counts different strings exactly, for any number of strings;
#' `min_strings = 1` gives the longest strings themselves, and
#' `min_strings = length(tree)` the same answer as `min_strings = NULL`.
#'
#' With `locate = TRUE` the answer is a data frame with one row per
#' occurrence of each answer: `substring` (for tokens, the tokens pasted with
#' a space), `string` (the position of the string holding it among all the
#' strings given, over every call of [string_set()] and [add_strings()] for
#' that set, empty strings included), and `start` and `end` (the first and
#' last item of the occurrence in that string, from 1). Overlapping
#' occurrences are all listed. Rows are sorted by substring, string and
#' start; an answer repeated by `max_length` is listed once.
#'
#' A list as `x`, or a non-`NULL` `by`, asks for one search per group of
#' strings (see the package's group searches); a list is read as tokens only
#' with `unit = "token"`.
#'
#' @param x A suffix tree made by [suffix_tree()], a string set made by
#'   [string_set()], or a character vector without `NA`; with
#'   `unit = "token"`, a list of character vectors of tokens. A tree is built
#'   first when `x` is not one.
#' @param min_length Whole number, at least 0: the shortest answer accepted.
#' @param max_length Whole number, at least 1, or `Inf` for no bound: the
#'   length at which answers are cut.
#' @param min_strings `NULL` (every string) or a whole number from 1 to the
#'   number of strings: the number of different strings an answer must occur
#'   in.
#' @param unit The item of the strings when a tree is built from text:
#'   `"char"` (the default), `"byte"` or `"token"`. A tree or set keeps its own
#'   unit; giving a different one is an error.
#' @param locate `FALSE` for the answers, `TRUE` for a data frame of where
#'   they occur.
#' @param by `NULL`, or one grouping value per string of `x` for one search
#'   per group.
#' @return A character vector, `character(0)` when nothing qualifies; for
#'   tokens a list of character vectors; with `locate = TRUE` a data frame
#'   with columns `substring`, `string`, `start` and `end`.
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
                                        by = NULL) {
  if (is_group_input(x, by, unit)) {
    return(run_groups(longest_repeated_substrings, x, by,
                      list(min_length = min_length, max_length = max_length, unit = unit,
                           locate = locate)))
  }
  longest_substrings(x, min_length, max_length, 0L, NULL, unit, locate)
}

#' @rdname longest_repeated_substrings
#' @export
longest_common_substrings <- function(x, min_length = 0, max_length = Inf, min_strings = NULL,
                                      unit = c("char", "byte", "token"), locate = FALSE,
                                      by = NULL) {
  if (is_group_input(x, by, unit)) {
    return(run_groups(longest_common_substrings, x, by,
                      list(min_length = min_length, max_length = max_length,
                           min_strings = min_strings, unit = unit, locate = locate)))
  }
  longest_substrings(x, min_length, max_length, 1L, min_strings, unit, locate)
}
