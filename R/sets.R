# String sets held in native memory.
#
# A string set is a list of class "zazirezo_string_set" holding one reference
# (an external pointer) to the native set.  The native set is shared by every
# copy of the R object, so add_strings() changes it in place.  Members hold
# whole characters, bytes or tokens (the set's unit).  The native set walks
# its members newest first; everything at the R level reads them back in the
# order they were given.

# Beside its reference a set carries `info`, an environment shared by every
# copy like the native set: `unit` ("char", "byte" or "token"), `given` (the
# number of elements given over all calls), `origin` (for each member, in the
# order given, its position among those elements: empty elements make no
# member) and, for tokens, `tokens` (the dictionary: token id i is tokens[i]).
new_string_set <- function(ref, unit = "byte", info = new_set_info(unit)) {
  structure(list(ref = ref, info = info), class = "zazirezo_string_set")
}

new_set_info <- function(unit) {
  info <- new.env(parent = emptyenv())
  info$unit <- unit
  info$given <- 0L
  info$origin <- integer()
  info$tokens <- character()
  info
}

set_ref <- function(set) {
  ref <- .subset2(set, "ref")
  if (!reference_loaded(ref)) {
    stop("this string set was read back from a file or an earlier session, and a string set ",
         "cannot be saved: build it again with string_set() from its strings", call. = FALSE)
  }
  ref
}

set_info <- function(set) {
  info <- .subset2(set, "info")
  if (is.null(info)) new_set_info("byte") else info
}

set_unit <- function(set) set_info(set)$unit

is_string_set <- function(x) inherits(x, "zazirezo_string_set")

check_strings <- function(x, arg) {
  if (!is.character(x) || anyNA(x)) {
    stop(sprintf("`%s` must be a character vector without NA%s", arg, input_hint(x, arg)),
         call. = FALSE)
  }
}

# What was received instead of text, and the fix, for the end of an error
# message about `arg`.
input_hint <- function(x, arg) {
  if (is.factor(x)) return(sprintf(": `%s` is a factor; use as.character(%s)", arg, arg))
  if (is.character(x) && anyNA(x)) {
    return(sprintf(": element %d is NA; drop or replace it", which(is.na(x))[[1L]]))
  }
  if (is.list(x) && !is.object(x)) {
    return(": for a list of token vectors, give unit = \"token\"")
  }
  if (is.null(x)) return(": it is NULL")
  if (is_biostrings(x)) {
    return(sprintf(paste0(": `%s` is a %s, which every search takes as it is, with no string ",
                          "set; for a string set of its letters, give as.character(%s)"),
                   arg, class(x)[[1L]], arg))
  }
  sprintf(": `%s` is %s", arg, if (is.object(x)) paste("of class", class(x)[[1L]]) else
    paste("of type", typeof(x)))
}

check_string_set <- function(x, arg) {
  if (!is_string_set(x)) {
    stop(sprintf("`%s` must be a string set made by string_set()", arg), call. = FALSE)
  }
}

# Checks `x` for the set's unit and adds its elements to the native set behind
# `ref` (a new set when `ref` is NULL); returns the reference.
store_elements <- function(ref, info, x, arg) {
  unit <- info$unit
  if (identical(unit, "token")) {
    check_tokens(x, arg)
    kept <- lengths(x) > 0L
    items <- token_ids(x, info)
  } else {
    check_strings(x, arg)
    if (identical(unit, "char")) x <- utf8_text(x, arg)
    kept <- nzchar(x)
    items <- x
  }
  if (is.null(ref)) {
    ref <- if (identical(unit, "byte")) {
      .Call(C_R_newStringSet, items)
    } else {
      .Call(C_R_newItemStringSet, items, unit)
    }
  } else if (identical(unit, "byte")) {
    .Call(C_R_stringSetAdd, ref, items)
  } else {
    .Call(C_R_stringSetAddItems, ref, items, unit)
  }
  info$origin <- c(info$origin, info$given + which(kept))
  info$given <- info$given + length(x)
  ref
}

# What is worked out once per session: the address of a native routine
# (which cannot be stored in the package at build time), the machine's
# memory and its cores.  `value` is evaluated only the first time.
session_cache <- new.env(parent = emptyenv())

once_per_session <- function(name, value) {
  if (is.null(session_cache[[name]])) session_cache[[name]] <- value
  session_cache[[name]]
}

# The native routine that turns a member into its text.
element_routine <- function() {
  once_per_session("element", getNativeSymbolInfo("R_SFA_elementAsRString", "Zazirezo")$address)
}

member_texts <- function(ref) {
  texts <- .Call(C_R_lapplyStringSet, ref, element_routine(), NULL)
  as.character(unlist(texts, use.names = FALSE))
}

#' String sets
#'
#' `string_set()` copies the strings of a character vector (or, for tokens,
#' the token vectors of a list) into a set held in native memory;
#' `add_strings()` adds more to an existing set, in the set's unit.
#'
#' The unit decides what one item of a stored string is:
#' * `"char"` (the default): one whole character. Text is converted to UTF-8
#'   with [enc2utf8()] first, and text that is not valid UTF-8 is refused. Every
#'   length and every answer counts whole characters, so no answer ever begins
#'   or ends inside a character, and answers come back marked as UTF-8.
#' * `"byte"`: one byte of the string exactly as R stores it, without
#'   re-encoding, so a letter that UTF-8 writes in two bytes is two items.
#' * `"token"`: one token. `x` is then a list of character vectors, such as
#'   [strsplit()] gives, and each vector is one stored string whose items are
#'   its tokens (words, for instance). A list is taken as tokens only with
#'   `unit = "token"`: without it, the searches read a list as many groups.
#'
#' For text of ASCII characters only, `"char"` and `"byte"` give the same
#' answers. Empty strings (and empty token vectors) are not stored.
#' Duplicates are stored once per copy.
#'
#' Members read back in the order they were given: the set made from
#' `c("x", "y", "z")` reads `"x", "y", "z"`, and strings added later come
#' after them. The methods `length()`, `as.character()`, `as.list()`,
#' `format()` and `print()`, and [string_set_apply()], follow that order; for
#' tokens, `as.character()` gives each member's tokens pasted with a space and
#' `as.list()` the token vectors.
#'
#' A set is a reference: copies of the R object share one native set, which
#' `add_strings()` changes in place. The native set is released when the last
#' R object referring to it is garbage collected. A set cannot be saved: one
#' read back with [readRDS()] stops with an error at its first use.
#'
#' @param x A character vector without `NA`; for `unit = "token"`, a list of
#'   character vectors without `NA`.
#' @param unit The item of the stored strings: `"char"`, `"byte"` or
#'   `"token"` (see Details).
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
#'
#' # Whole characters against bytes
#' length(as.character(string_set("\u00e9t\u00e9")))
#' nchar(as.character(string_set("\u00e9t\u00e9", unit = "byte")), type = "bytes")
#'
#' # The opening lines of Emma, word by word
#' emma <- readLines(system.file("extdata", "emma.txt", package = "Zazirezo"))
#' opening <- emma[grep("^Emma Woodhouse", emma) + 0:3]
#' words <- string_set(strsplit(opening, "\\s+"), unit = "token")
#' as.list(words)[[1]]
#' longest_repeated_substrings(words)
#' @export
string_set <- function(x = character(), unit = c("char", "byte", "token")) {
  unit <- resolve_unit(unit)
  info <- new_set_info(unit)
  new_string_set(store_elements(NULL, info, x, "x"), unit, info)
}

#' @rdname string_set
#' @export
add_strings <- function(set, x) {
  check_string_set(set, "set")
  store_elements(set_ref(set), set_info(set), x, "x")
  invisible(set)
}

# Member texts of a set in the order given, as the user sees them.
set_texts <- function(set) {
  info <- set_info(set)
  rev(decode_texts(member_texts(set_ref(set)), info$unit, info$tokens))
}

#' @export
length.zazirezo_string_set <- function(x) {
  .Call(C_R_stringGetLength, set_ref(x))
}

#' @export
as.character.zazirezo_string_set <- function(x, ...) {
  texts <- set_texts(x)
  if (is.list(texts)) vapply(texts, paste, "", collapse = " ") else texts
}

#' @export
as.list.zazirezo_string_set <- function(x, ...) {
  as.list(set_texts(x))
}

#' @export
format.zazirezo_string_set <- function(x, ..., max_members = 6L) {
  if (!reference_loaded(.subset2(x, "ref"))) {
    return("<string set, read back from a file: build it again>")
  }
  texts <- as.character(x)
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
#' Calls `FUN(member, ...)` once for every member of `set`, in the order the
#' strings were given, where `member` is the member's text as a character
#' string (marked as UTF-8 in a set of whole characters); in a set of tokens,
#' `member` is the member's tokens as a character vector.
#'
#' `FUN` and the extra arguments are called as in [lapply()]: the arguments
#' in `...` keep their names and are evaluated in the caller's frame. As
#' there, a name in `...` that abbreviates `set` or `FUN` is taken for them.
#' `FUN` may add strings to `set` while it runs; they are not visited.
#'
#' @param set A string set made by [string_set()].
#' @param FUN A function, or the name of one (found with [match.fun()]).
#' @param ... Further arguments passed on to `FUN`.
#' @return A list with one element per member, in the order given.
#' @examples
#' s <- string_set(c("apple", "kiwi"))
#' string_set_apply(s, nchar)
#' string_set_apply(s, paste, "pie", sep = "-")
#' @export
string_set_apply <- function(set, FUN, ...) {
  check_string_set(set, "set")
  FUN <- match.fun(FUN)
  # The members as they stand when the call starts, in the order given: a
  # closure over `...` keeps R's usual argument rules.
  lapply(set_texts(set), function(member) FUN(member, ...))
}

#' Subsets and combinations of string sets
#'
#' `set[i]` is a new string set of the members `i` picks, counted in the
#' order the strings were given (empty strings, which a set does not store,
#' are not counted); `c()` makes one new set of the members of string sets
#' and the strings of character vectors (or, for tokens, lists of token
#' vectors), in turn. Both copy: the new set is independent of the others.
#' All the sets combined must share one unit, which the new set keeps.
#'
#' @param x A string set.
#' @param i Indices of members: positive, negative or logical.
#' @param ... For `c()`, string sets, character vectors or token lists.
#' @return A string set.
#' @examples
#' s <- string_set(c("apple", "kiwi", "fig"))
#' s[2:3]
#' c(s, string_set("pear"), "plum")
#' @name string_set_subsets
NULL

#' @rdname string_set_subsets
#' @export
`[.zazirezo_string_set` <- function(x, i) {
  string_set(set_texts(x)[i], unit = set_unit(x))
}

#' @rdname string_set_subsets
#' @export
c.zazirezo_string_set <- function(...) {
  parts <- list(...)
  sets <- Filter(is_string_set, parts)
  unit <- set_unit(sets[[1L]])
  if (!all(vapply(sets, set_unit, "") == unit)) {
    stop("the string sets to combine hold items of different units", call. = FALSE)
  }
  texts <- lapply(parts, function(p) if (is_string_set(p)) set_texts(p) else p)
  string_set(if (identical(unit, "token")) do.call(c, lapply(texts, as.list)) else
    unlist(texts, use.names = FALSE), unit = unit)
}

#' @export
summary.zazirezo_string_set <- function(object, ...) {
  data.frame(object = "string set", strings = length(object), unit = set_unit(object),
             stringsAsFactors = FALSE)
}
