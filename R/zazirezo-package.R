#' Zazirezo: generalized suffix trees for R
#'
#' Builds generalized suffix trees over character vectors and answers the
#' longest repeated substrings, the longest substrings common to all strings,
#' and the longest common prefix of several strings.
#'
#' @keywords internal
#' @useDynLib Zazirezo
"_PACKAGE"
