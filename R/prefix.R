#' Length of the longest common prefix
#'
#' Counts the items at the start of strings that they share: of all elements
#' of `x` together, or, with `y`, of each `x[i]` with `y[i]`, as Biostrings'
#' `lcprefix()` does for one pair.
#'
#' Items are whole characters by default, as in the searches (see
#' [string_set()]): the text is converted to UTF-8 first, so the answer is the
#' same in every locale and never ends inside a character. With
#' `unit = "byte"` the bytes R holds are compared as they are (text marked
#' `"bytes"` included), and a prefix of multi-byte text may end inside a
#' character. With `unit = "token"`, `x` and `y` are lists of token vectors
#' and whole tokens are compared.
#'
#' The pairwise form recycles `x` and `y` to the longer length, as R's
#' arithmetic does; where the arithmetic warns, because the longer length is
#' not a multiple of the shorter, this is an error. When either is empty the
#' answer is empty.
#'
#' @param x A character vector without `NA`, or with `unit = "token"` a list
#'   of character vectors of tokens; Bioconductor sequences (a
#'   `DNAStringSet` or one `DNAString`, for instance) are read as their
#'   letters.
#' @param y `NULL` (the default) for the prefix that all elements of `x`
#'   share, or strings of the same kind as `x` to compare with it pairwise.
#' @param unit The item counted: `"char"` (the default), `"byte"` or
#'   `"token"`.
#' @return Without `y`, one integer: the length of the prefix that every
#'   element of `x` shares, the length of the only element when there is one,
#'   and 0 for an empty `x`. With `y`, an integer vector as long as the longer
#'   of `x` and `y`, whose element i is the length of the common prefix of
#'   `x[i]` and `y[i]`, named as `x` when `x` has names and that length.
#' @seealso [longest_common_substrings()] for shared text anywhere in the
#'   strings.
#' @examples
#' common_prefix_length(c("interval", "internal", "interface"))
#' common_prefix_length("abc")
#'
#' # Pairwise, with recycling: each name against "Eliza"
#' common_prefix_length(c("Elizabeth", "Elinor", "Emma"), "Eliza")
#'
#' # The accented letters differ, though their first bytes are the same
#' common_prefix_length(c("caf\u00e9", "caf\u00e8"))
#' common_prefix_length(c("caf\u00e9", "caf\u00e8"), unit = "byte")
#'
#' words <- strsplit(c("it is a truth", "it is a puzzle"), " ")
#' common_prefix_length(words, unit = "token")
#' @export
common_prefix_length <- function(x, y = NULL, unit = c("char", "byte", "token")) {
  unit <- resolve_unit(unit)
  if (is_biostrings(x)) x <- biostrings_text(x)
  if (is_biostrings(y)) y <- biostrings_text(y)
  pairwise <- !is.null(y)
  if (identical(unit, "token")) {
    check_tokens(x, "x")
    if (pairwise) check_tokens(y, "y")
    # One dictionary for both sides, so equal tokens get equal ids.
    info <- new_set_info("token")
    x_items <- token_ids(x, info)
    y_items <- if (pairwise) token_ids(y, info)
  } else {
    check_strings(x, "x")
    if (pairwise) check_strings(y, "y")
    x_items <- if (identical(unit, "char")) utf8_text(x, "x") else x
    y_items <- if (pairwise && identical(unit, "char")) utf8_text(y, "y") else y
  }
  if (pairwise) check_recycling(length(x), length(y))
  result <- .Call(C_R_commonPrefixLength, x_items, y_items, unit)
  if (pairwise && !is.null(names(x)) && length(x) == length(result)) names(result) <- names(x)
  result
}

check_recycling <- function(nx, ny) {
  if (nx > 0L && ny > 0L && max(nx, ny) %% min(nx, ny) != 0L) {
    stop(sprintf(paste0("`x` has %s elements and `y` %s: the longer length must be a ",
                        "multiple of the shorter"), format(nx), format(ny)), call. = FALSE)
  }
}
