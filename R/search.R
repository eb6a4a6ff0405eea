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

as_suffix_tree <- function(x, arg) {
  if (is_suffix_tree(x)) return(x)
  if (!is_string_set(x) && (!is.character(x) || anyNA(x))) {
    stop(sprintf("`%s` must be a suffix tree, a string set or a character vector without NA",
                 arg), call. = FALSE)
  }
  suffix_tree(x)
}

longest_substrings <- function(x, min_length, max_length, repeated) {
  check_whole(min_length, "min_length", 0L, allow_inf = FALSE)
  check_whole(max_length, "max_length", 1L, allow_inf = TRUE)
  tree <- as_suffix_tree(x, "x")
  bounds <- c(as.integer(min_length), if (is.infinite(max_length)) 0L else as.integer(max_length))
  found <- .Call("R_streeLongestSubstring", tree_ref(tree), bounds, repeated,
                 PACKAGE = "Zazirezo")
  texts <- member_texts(found)
  # The engine measures a leaf's path with its end marker, one item more
  # than the text; answers are held to min_length by their own length.
  texts[nchar(texts, type = "bytes") >= min_length]
}

#' Longest repeated and longest common substrings
#'
#' `longest_repeated_substrings()` finds the longest substrings that occur at
#' least twice among the strings of a suffix tree (twice in one string, or in
#' two of them). `longest_common_substrings()` finds the longest substrings
#' that occur in every string of the tree.
#'
#' All substrings of the greatest length found are returned, in the order of
#' the tree's depth-first walk. Lengths are counted in bytes, so with
#' multi-byte text an answer may begin or end inside a character. Answers
#' shorter than `min_length` are left out; when the longest substrings are
#' shorter than `min_length`, nothing is returned.
#'
#' `max_length` cuts rather than filters. Once the walk meets a qualifying
#' substring longer than `max_length`, that substring and every qualifying
#' substring of at least `max_length` bytes met after it are returned, each
#' cut to its first `max_length` bytes, so the answer may hold the same text
#' more than once. When no qualifying substring is longer than `max_length`,
#' the answer is that of `max_length = Inf`.
#'
#' @param x A suffix tree made by [suffix_tree()], a string set made by
#'   [string_set()], or a character vector without `NA`; a tree is built first
#'   when `x` is not one.
#' @param min_length Whole number, at least 0: the shortest answer accepted.
#' @param max_length Whole number, at least 1, or `Inf` for no bound: the
#'   length at which answers are cut.
#' @return A character vector, `character(0)` when nothing qualifies.
#' @examples
#' longest_common_substrings(c("xabc", "yabd"))
#' longest_repeated_substrings("abcab")
#' longest_repeated_substrings("abcab", min_length = 3)
#' @export
longest_repeated_substrings <- function(x, min_length = 0, max_length = Inf) {
  longest_substrings(x, min_length, max_length, repeated = TRUE)
}

#' @rdname longest_repeated_substrings
#' @export
longest_common_substrings <- function(x, min_length = 0, max_length = Inf) {
  longest_substrings(x, min_length, max_length, repeated = FALSE)
}
