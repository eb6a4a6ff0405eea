# Generalized suffix trees built in native memory.
#
# A suffix tree is a list of class "zazirezo_suffix_tree" holding the native
# tree's reference and the number of strings inserted.  The native tree keeps
# the set it was built from alive, so dropping the set is safe.

new_suffix_tree <- function(ref, count) {
  structure(list(ref = ref, count = count), class = "zazirezo_suffix_tree")
}

tree_ref <- function(tree) .subset2(tree, "ref")

is_suffix_tree <- function(x) inherits(x, "zazirezo_suffix_tree")

# A string set from a string set or a character vector.
as_string_set <- function(x, arg) {
  if (is_string_set(x)) return(x)
  if (!is.character(x) || anyNA(x)) {
    stop(sprintf("`%s` must be a string set or a character vector without NA", arg),
         call. = FALSE)
  }
  string_set(x)
}

#' Generalized suffix trees
#'
#' Builds a generalized suffix tree over every member of a string set, with
#' Ukkonen's online construction. Members are inserted in the set's order
#' (newest first), each with an end marker of its own, so equal members are
#' inserted as separate strings.
#'
#' The tree holds the members present when it is built; strings added to the
#' set afterwards do not reach it. The tree keeps the set's native strings
#' alive for as long as it lives. A tree saved and restored with [saveRDS()]
#' and [readRDS()] comes back empty.
#'
#' @param x A string set made by [string_set()], or a character vector
#'   without `NA` (a set is then made from it first).
#' @return A suffix tree (class `"zazirezo_suffix_tree"`). `length()` of it is
#'   the number of strings inserted.
#' @seealso [longest_repeated_substrings()], [longest_common_substrings()]
#' @examples
#' tree <- suffix_tree(c("xabc", "yabd"))
#' tree
#' length(tree)
#' longest_common_substrings(tree)
#' @export
suffix_tree <- function(x) {
  set <- as_string_set(x, "x")
  ref <- set_ref(set)
  count <- .Call("R_stringGetLength", ref, PACKAGE = "Zazirezo")
  new_suffix_tree(build_tree_ref(ref), count)
}

#' @export
length.zazirezo_suffix_tree <- function(x) {
  .subset2(x, "count")
}

#' @export
format.zazirezo_suffix_tree <- function(x, ...) {
  n <- .subset2(x, "count")
  sprintf("<suffix tree over %d %s>", n, if (n == 1L) "string" else "strings")
}

#' @export
print.zazirezo_suffix_tree <- function(x, ...) {
  cat(format(x, ...), "\n", sep = "")
  invisible(x)
}
