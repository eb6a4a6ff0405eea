# Generalized suffix trees built in native memory.
#
# A suffix tree is a list of class "zazirezo_suffix_tree" holding the native
# tree's reference, the number of strings inserted, and its set's `info`
# (unit and token dictionary) with `origin`, the set's origin as it stood when
# the tree was built, and `given`, the number of elements given by then.  The tree's string index j is the member inserted
# (j + 1)-th, the (count - j)-th in the order given, so the user's index of
# string j is origin[count - j].  The native tree keeps the set it was built
# from alive, so dropping the set is safe.

new_suffix_tree <- function(ref, count, info = new_set_info("byte"),
                            origin = utils::head(info$origin, count), given = info$given,
                            ids = NULL) {
  structure(list(ref = ref, count = count, info = info, origin = origin, given = given,
                 ids = ids),
            class = "zazirezo_suffix_tree")
}

# The number of strings given to the tree's set when the tree was built,
# empty ones included: the strings a search counts.
tree_given <- function(tree) {
  given <- .subset2(tree, "given")
  if (is.null(given)) .subset2(tree, "count") else given
}

# A tree's native reference.  saveRDS() keeps the R object but not the
# native tree behind it: a tree read back is refused, not searched as if
# empty.
tree_ref <- function(tree) {
  ref <- .subset2(tree, "ref")
  if (!reference_loaded(ref)) {
    stop("this suffix tree was read back from a file or an earlier session, and a suffix tree ",
         "cannot be saved: build it again with suffix_tree() from its strings, or keep a ",
         "suffix_array(), which can be saved", call. = FALSE)
  }
  ref
}

reference_loaded <- function(ref) isTRUE(.Call(C_R_referenceLoaded, ref))

tree_info <- function(tree) {
  info <- .subset2(tree, "info")
  if (is.null(info)) new_set_info("byte") else info
}

tree_unit <- function(tree) tree_info(tree)$unit

# The user's index of each tree string index in `j`.
tree_string_origin <- function(tree, j) {
  count <- .subset2(tree, "count")
  .subset2(tree, "origin")[count - j]
}

is_suffix_tree <- function(x) inherits(x, "zazirezo_suffix_tree")

# A string set from a string set, a character vector, or (unit "token") a
# list of token vectors.
as_string_set <- function(x, arg, unit = "char") {
  if (is_string_set(x)) return(x)
  if (identical(unit, "token")) {
    if (!is.list(x) || is.object(x)) {
      stop(sprintf("`%s` must be a string set or a list of token vectors", arg),
           call. = FALSE)
    }
  } else if (!is.character(x) || anyNA(x)) {
    stop(sprintf("`%s` must be a string set or a character vector without NA%s", arg,
                 input_hint(x, arg)), call. = FALSE)
  }
  string_set(x, unit = unit)
}

#' Generalized suffix trees
#'
#' Builds a generalized suffix tree over every member of a string set, with
#' Ukkonen's online construction. Members are inserted newest first (the
#' native set's own order), each with an end marker of its own, so equal
#' members are inserted as separate strings; the searches report strings by
#' their position in the order given.
#'
#' The tree's items are those of its set's unit (see [string_set()]): whole
#' characters by default, bytes with `unit = "byte"`, or tokens with
#' `unit = "token"` and a list of token vectors. The searches on the tree count
#' lengths and positions in that unit.
#'
#' The tree holds the members present when it is built; strings added to the
#' set afterwards do not reach it. The tree keeps the set's native strings
#' alive for as long as it lives. A tree cannot be saved: one read back with
#' [readRDS()] stops with an error at its first use (a [suffix_array()] can
#' be saved).
#'
#' @inheritParams search_inputs
#' @param x A string set made by [string_set()], or a character vector
#'   without `NA` (a set is then made from it first), or with
#'   `unit = "token"` a list of character vectors of tokens.
#' @param unit The item of the strings, as in [string_set()]: `"char"` (the
#'   default), `"byte"` or `"token"`. A set keeps its own unit; giving a
#'   different one is an error.
#' @return A suffix tree (class `"zazirezo_suffix_tree"`). `length()` of it is
#'   the number of strings inserted.
#' @seealso [longest_repeated_substrings()], [longest_common_substrings()]
#' @examples
#' tree <- suffix_tree(c("xabc", "yabd"))
#' tree
#' length(tree)
#' longest_common_substrings(tree)
#'
#' # The openings of Emma and Persuasion, word by word
#' read_text <- function(book) {
#'   lines <- readLines(system.file("extdata", paste0(book, ".txt"), package = "Zazirezo"))
#'   paste(lines, collapse = " ")
#' }
#' words <- strsplit(c(read_text("emma"), read_text("persuasion")), "\\s+")
#' suffix_tree(words, unit = "token")
#' @export
suffix_tree <- function(x, unit = c("char", "byte", "token"), text = "text",
                        doc_id = "doc_id") {
  x <- search_source(x, NULL, text, doc_id, unit)$x
  if (is_suffix_tree(x)) {
    stop("`x` must be a string set or a character vector without NA", call. = FALSE)
  }
  unit <- resolve_unit(unit, x)
  set <- as_string_set(x, "x", unit)
  ref <- set_ref(set)
  count <- .Call(C_R_stringGetLength, ref)
  tree_ref <- build_tree_ref(ref)
  new_suffix_tree(tree_ref, count, set_info(set), ids = input_ids(x))
}

#' @export
length.zazirezo_suffix_tree <- function(x) {
  tree_ref(x)
  .subset2(x, "count")
}

#' @export
format.zazirezo_suffix_tree <- function(x, ...) {
  n <- .subset2(x, "count")
  gone <- if (reference_loaded(.subset2(x, "ref"))) "" else
    ", read back from a file: build it again"
  sprintf("<suffix tree over %d %s%s>", n, if (n == 1L) "string" else "strings", gone)
}

#' @export
print.zazirezo_suffix_tree <- function(x, ...) {
  cat(format(x, ...), "\n", sep = "")
  invisible(x)
}

#' @export
summary.zazirezo_suffix_tree <- function(object, ...) {
  data.frame(object = "suffix tree", strings = length(object), unit = tree_unit(object),
             stringsAsFactors = FALSE)
}
