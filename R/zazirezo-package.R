#' Zazirezo: longest repeated and common substrings for R
#'
#' Finds the longest repeated substrings, the longest substrings common to
#' all strings or to k of them, where they occur, and the longest common
#' prefix of several strings. Searches of text run on a generalized suffix
#' array with its LCP array; [suffix_tree()] builds a generalized suffix tree
#' that can be kept, searched, listed and drawn. Both give the same answers.
#'
#' Options:
#' * `zazirezo.threads`: threads of the suffix-array engine (a whole number
#'   from 1); by default half of the machine's cores, and at most 2 when
#'   `R CMD check` limits the cores (`_R_CHECK_LIMIT_CORES_`).
#' * `zazirezo.max_memory`: the memory limit of builds and answers, see
#'   [tree_memory].
#' * `zazirezo.max_rows`: the rows a located answer, the passages or the
#'   matches may have (`1e7` by default), see [tree_memory].
#' * `zazirezo.progress`: `TRUE` draws a progress bar for builds and searches
#'   that run for more than a second; by default in interactive sessions.
#' * `zazirezo.future`: `FALSE` runs groups one after another even when
#'   future.apply is installed, see [search_groups].
#'
#' @keywords internal
#' @useDynLib Zazirezo, .registration = TRUE, .fixes = "C_"
"_PACKAGE"
