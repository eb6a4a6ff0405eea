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
  fresh <- setdiff(unique(all_tokens), info$tokens)
  info$tokens <- c(info$tokens, fresh)
  ids <- match(all_tokens, info$tokens)
  unname(split(ids, factor(rep(seq_along(x), lengths(x)), levels = seq_along(x))))
}

