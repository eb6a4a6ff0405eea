#' Length of the longest common prefix
#'
#' Counts the leading bytes that all strings share. Bytes are compared, not
#' characters, so with multi-byte text the prefix may end inside a
#' character.
#'
#' @param x A character vector without `NA`.
#' @return An integer: the number of bytes, at the start of every element,
#'   that all elements share; the length in bytes of the only element when
#'   there is one, and 0 for an empty vector.
#' @examples
#' common_prefix_length(c("interval", "internal", "interface"))
#' common_prefix_length("abc")
#' @export
common_prefix_length <- function(x) {
  check_strings(x, "x")
  .C("R_getLongestPrefix", x, length(x), result = integer(1),
     PACKAGE = "Zazirezo")$result
}
