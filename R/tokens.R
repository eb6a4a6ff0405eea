# Token sequences: a list of character vectors, each token one item.
#
# Tokens become ids through a dictionary kept with the set (its `info`):
# token id i stands for info$tokens[i].  Ids once given never change, so sets
# grown with add_strings() and trees built at any time read their answers
# back through the same dictionary.

check_tokens <- function(x, arg) {
  ok <- is.list(x) && !is.object(x) &&
    all(vapply(x, function(t) is.character(t) && !anyNA(t), logical(1)))
  if (!ok) {
    stop(sprintf("`%s` must be a list of character vectors of tokens, without NA", arg),
         call. = FALSE)
  }
}

# Token ids of a list of token vectors, growing the dictionary in `info` by
# the tokens it does not hold yet (ids already given never change).
token_ids <- function(x, info) {
  all_tokens <- unlist(x, use.names = FALSE)
  fresh <- as.character(setdiff(unique(all_tokens), info$tokens))
  # The dictionary holds latin1 tokens as UTF-8, which pastes into answers
  # unchanged in any locale (latin1 would be translated to the native
  # encoding, and in the C locale escaped).
  info$tokens <- c(info$tokens, latin1_to_utf8(fresh))
  ids <- match(all_tokens, info$tokens)
  unname(split(ids, factor(rep(seq_along(x), lengths(x)), levels = seq_along(x))))
}


# Tokens marked latin1 as UTF-8; others as they are.
latin1_to_utf8 <- function(x) {
  latin <- Encoding(x) == "latin1"
  x[latin] <- enc2utf8(x[latin])
  x
}
