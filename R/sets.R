# String sets held in native memory.
#
# A string set is a list of class "zazirezo_string_set" holding one reference
# (an external pointer) to the native set.  The native set is shared by every
# copy of the R object, so add_strings() changes it in place.  Members are
# the bytes of the R strings as R stores them; they read back newest first.

new_string_set <- function(ref) {
  structure(list(ref = ref), class = "zazirezo_string_set")
}

set_ref <- function(set) .subset2(set, "ref")

is_string_set <- function(x) inherits(x, "zazirezo_string_set")

check_strings <- function(x, arg) {
  if (!is.character(x) || anyNA(x)) {
    stop(sprintf("`%s` must be a character vector without NA", arg), call. = FALSE)
  }
}

check_string_set <- function(x, arg) {
  if (!is_string_set(x)) {
    stop(sprintf("`%s` must be a string set made by string_set()", arg), call. = FALSE)
  }
}

# The native routine that turns a member into its text, looked up once per
# session: its address cannot be stored in the package at build time.
routine_cache <- new.env(parent = emptyenv())

element_routine <- function() {
  if (is.null(routine_cache$element)) {
    routine_cache$element <-
      getNativeSymbolInfo("R_SFA_elementAsRString", "Zazirezo")$address
  }
  routine_cache$element
}

member_texts <- function(ref) {
  texts <- .Call("R_lapplyStringSet", ref, element_routine(), NULL, PACKAGE = "Zazirezo")
  as.character(unlist(texts, use.names = FALSE))
}

#' String sets
#'
#' `string_set()` copies the strings of a character vector into a set held in
#' native memory; `add_strings()` adds more strings to an existing set.
#'
#' Each string is stored as the bytes R holds for it, one item per byte and
#' without re-encoding, so a letter that UTF-8 writes in two bytes is two items.
#' Empty strings are not stored. Duplicates are stored once per copy.
#'
#' Members read back newest first: the set made from `c("x", "y", "z")` reads
#' `"z", "y", "x"`, and strings added later come before all of them. The
#' methods `length()`, `as.character()`, `as.list()`, `format()` and `print()`
#' follow that order.
#'
#' A set is a reference: copies of the R object share one native set, which
#' `add_strings()` changes in place. The native set is released when the last
#' R object referring to it is garbage collected. A set saved and restored
#' with [saveRDS()] and [readRDS()] comes back empty.
#'
#' @param x A character vector without `NA`.
#' @param set A string set made by `string_set()`.
#' @return `string_set()` returns a new string set (class
#'   `"zazirezo_string_set"`); `add_strings()` returns `set` invisibly.
#' @seealso [string_set_apply()], [suffix_tree()]
#' @examples
#' s <- string_set(c("x", "y", "z"))
#' as.character(s)
#' add_strings(s, c("u", "v"))
#' as.character(s)
#' length(s)
#' @export
string_set <- function(x = character()) {
  check_strings(x, "x")
  new_string_set(.Call("R_newStringSet", x, PACKAGE = "Zazirezo"))
}

#' @rdname string_set
#' @export
add_strings <- function(set, x) {
  check_string_set(set, "set")
  check_strings(x, "x")
  .Call("R_stringSetAdd", set_ref(set), x, PACKAGE = "Zazirezo")
  invisible(set)
}

#' @export
length.zazirezo_string_set <- function(x) {
  .Call("R_stringGetLength", set_ref(x), PACKAGE = "Zazirezo")
}

#' @export
as.character.zazirezo_string_set <- function(x, ...) {
  member_texts(set_ref(x))
}

#' @export
as.list.zazirezo_string_set <- function(x, ...) {
  as.list(member_texts(set_ref(x)))
}

#' @export
format.zazirezo_string_set <- function(x, ..., max_members = 6L) {
  texts <- member_texts(set_ref(x))
  n <- length(texts)
  shown <- encodeString(utils::head(texts, max_members), quote = "\"")
  if (n > max_members) shown <- c(shown, "...")
  header <- sprintf("<string set: %d %s>", n, if (n == 1L) "string" else "strings")
  if (n == 0L) header else paste(header, paste(shown, collapse = " "))
}

#' @export
print.zazirezo_string_set <- function(x, ...) {
  cat(format(x, ...), "\n", sep = "")
  invisible(x)
}

#' Apply a function to every member of a string set
#'
#' Calls `FUN(member, ...)` once for every member of `set`, in the set's
#' order (newest first), where `member` is the member's text as a character
#' string.
#'
#' `FUN` and the extra arguments are called as in [lapply()]: the arguments
#' in `...` keep their names and are evaluated in the caller's frame. As
#' there, a name in `...` that abbreviates `set` or `FUN` is taken for them.
#' `FUN` may add strings to `set` while it runs; they go in front of the
#' members already visited and are not visited themselves.
#'
#' @param set A string set made by [string_set()].
#' @param FUN A function, or the name of one (found with [match.fun()]).
#' @param ... Further arguments passed on to `FUN`.
#' @return A list with one element per member, in the set's order.
#' @examples
#' s <- string_set(c("apple", "kiwi"))
#' string_set_apply(s, nchar)
#' string_set_apply(s, paste, "pie", sep = "-")
#' @export
string_set_apply <- function(set, FUN, ...) {
  check_string_set(set, "set")
  FUN <- match.fun(FUN)
  # The entry point places extra arguments by position and evaluates them in
  # the global environment; a closure over `...` keeps R's usual rules.
  each <- function(member) FUN(member, ...)
  .Call("R_lapplyStringSet", set_ref(set), each, NULL, PACKAGE = "Zazirezo")
}
