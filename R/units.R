# Units of the stored strings: whole characters, bytes or tokens.
#
# A unit decides what one item of a stored string is.  "char" strings hold
# one code point per item (text converted to UTF-8 first), "byte" strings the
# bytes R stores, "token" strings one token id per item.  Answers are decoded
# back from the members' printed texts: UTF-8 for characters, the ids as
# decimal numbers separated by spaces for tokens.

unit_choices <- c("char", "byte", "token")

# The unit a function works in: `unit` as given (one of unit_choices), or,
# when left at its default, the unit of `x` if x holds one, else "char".
resolve_unit <- function(unit, x = NULL) {
  held <- if (!is.object(x)) NULL else if (is_string_set(x)) set_unit(x) else
    if (is_suffix_tree(x)) tree_unit(x) else if (is_suffix_array(x)) index_unit(x) else NULL
  # As match.arg(): the whole default vector means "not given"; any other
  # vector must be one of the choices.
  if (is.null(unit) || (length(unit) == 3L && identical(unit, unit_choices))) {
    return(if (is.null(held)) "char" else held)
  }
  if (!is.character(unit) || length(unit) != 1L || !unit %in% unit_choices) {
    stop("`unit` must be one of \"char\", \"byte\" or \"token\"", call. = FALSE)
  }
  if (!is.null(held) && !identical(held, unit)) {
    stop(sprintf("`unit` is \"%s\" but `x` holds \"%s\" items", unit, held), call. = FALSE)
  }
  unit
}

# Text for whole characters, for the functions that pass it on to other
# entry points (string sets, common prefixes): converted to UTF-8 where it is
# marked in another encoding, and refused when it is not valid UTF-8, by the
# same native conversion and engine check as every search's text.
utf8_text <- function(x, arg) {
  .Call(C_R_zzrUtf8Text, new_items(x, "char", arg = arg), session_cache)
}

# Member texts as the user sees them: UTF-8 marked for whole characters, a
# list of token vectors for tokens.
decode_texts <- function(texts, unit, tokens) {
  switch(unit,
    char = enc_utf8(texts),
    token = lapply(strsplit(texts, " ", fixed = TRUE),
                   function(ids) tokens[as.integer(ids)]),
    texts
  )
}

enc_utf8 <- function(texts) {
  Encoding(texts) <- "UTF-8"
  texts
}
