# The one way into the searches.
#
# Whatever form the strings come in (a character vector, a named one, a data
# frame, a list or table of tokens, Bioconductor sequences, a string set, a
# suffix array, a suffix tree, groups), as_items() turns them into one
# record, once, and every search hands that record to one native routine.
# The routine converts the record and the search's arguments through one
# argument layer (src/binding/args.cpp) and makes one engine call; the
# engine alone validates text.  So a check lives in one place: the forms are
# told apart here, the numbers and flags are read in C, and the text is read
# by the engine.

# The record, its slots in the order the native argument layer reads them
# (zzr_read_items in src/binding/args.cpp): new slots go at the end.
new_items <- function(data, unit, count = length(data), origin = NULL, ids = NULL,
                      tokens = NULL, index = NULL, tree = NULL, arg = "x", in_group = FALSE,
                      alphabet = NULL, id_name = NULL) {
  kind <- switch(unit, byte = 1L, char = 2L, token = 4L)
  list(data = data, kind = kind, unit = unit, count = count, origin = origin, ids = ids,
       tokens = tokens, index = index, tree = tree, arg = arg, in_group = in_group,
       alphabet = alphabet, id_name = id_name)
}

# The items of `x` for a search.  `tree` says what a suffix tree is to the
# caller: TRUE when it searches trees, otherwise the reason it refuses one.
# With `by`, or groups marked by as_groups(), the record says so (`groups`)
# and carries `x` and `by` as the groups will be split from them.  `grouped`
# is TRUE for the searches that take groups: they alone read a dplyr grouped
# data frame by its groups.  `id_name` is the name of the data frame's
# column the ids came from, which located rows give their id column.
#
# With `ignore_case`, the strings are searched case-folded (fold_items()
# below) and the record keeps the strings as given in `given`, which the
# answers' texts are cut from.
as_items <- function(x, unit = NULL, by = NULL, text = "text", doc_id = "doc_id", arg = "x",
                     tree = TRUE, in_group = FALSE, grouped = FALSE, ignore_case = FALSE) {
  check_flag(ignore_case, "ignore_case")
  items <- given_as_items(x, unit, by, text, doc_id, arg, tree, in_group, grouped)
  if (!ignore_case || !is.null(items$groups)) return(items)
  if (!is.null(items$tree)) {
    stop(sprintf(paste0("`%s` is a suffix tree, searched as it was built: `ignore_case` ",
                        "searches its strings, give those instead"), arg), call. = FALSE)
  }
  folded <- fold_data(items)
  out <- items
  # An index is searched through the index of its folded strings, kept
  # with it for the next calls; the folded strings themselves serve the
  # searches that index query and reference together.
  if (!is.null(items$index)) out <- fold_items(items, .subset2(x, "cache"))
  out$data <- folded$data
  out["tokens"] <- list(folded$tokens)
  out["given"] <- list(items)
  out
}

given_as_items <- function(x, unit, by, text, doc_id, arg, tree, in_group, grouped) {
  # The common call first: a plain character vector in the default unit,
  # one search.  A tiny search would spend most of its time in the
  # closures of the general way.
  if (is.null(by) && is.character(x) && !is.object(x) && length(unit) == 3L &&
      identical(unit, unit_choices) && !anyNA(x)) {
    ids <- names(x)
    if (!is.null(ids) && all(!nzchar(ids))) ids <- NULL
    return(list(data = x, kind = 2L, unit = "char", count = length(x), origin = NULL,
                ids = ids, tokens = NULL, index = NULL, tree = NULL, arg = arg,
                in_group = in_group, alphabet = NULL, id_name = NULL))
  }
  alphabet <- if (is_biostrings(x)) biostrings_alphabet(x)
  source <- search_source(x, by, text, doc_id, unit, arg, grouped)
  x <- source$x
  by <- source$by
  id_name <- source$id_name
  unit <- resolve_unit(unit, x)
  if (is_group_input(x, by, unit)) {
    # A missing string is named by its place in `x`, not in its group.
    if (is.character(x) && anyNA(x)) stop_input(x, arg, unit, tree)
    return(list(groups = TRUE, x = x, by = by, unit = unit, id_name = id_name))
  }
  if (is.object(x)) {
    if (is_suffix_array(x)) {
      input <- .subset2(x, "input")
      return(new_items(input$data, input$unit, input$count, input$origin, input_ids(x),
                       input$tokens, index = index_ref(x), arg = arg, in_group = in_group,
                       alphabet = .subset2(x, "alphabet")))
    }
    if (is_suffix_tree(x)) {
      if (!isTRUE(tree)) stop(sprintf("`%s` is a suffix tree: %s", arg, tree), call. = FALSE)
      tree_ref(x)
      return(new_items(NULL, unit, tree_given(x), ids = input_ids(x), tokens = tree_info(x)$tokens,
                       tree = x, arg = arg, in_group = in_group))
    }
    if (is_string_set(x)) {
      info <- set_info(x)
      # The engine numbers the set's members in the order given, and `origin`
      # puts back the empty strings the set left out.
      data <- set_texts(x)
      tokens <- NULL
      if (unit == "token") {
        dictionary <- new_set_info("token")
        data <- token_ids(data, dictionary)
        tokens <- dictionary$tokens
      }
      return(new_items(data, unit, info$given, info$origin, tokens = tokens, arg = arg,
                       in_group = in_group))
    }
  }
  if (unit == "token") {
    if (!is.list(x) || is.object(x)) stop_input(x, arg, unit, tree)
    check_tokens(x, arg)
    dictionary <- new_set_info("token")
    data <- token_ids(x, dictionary)
    return(new_items(data, unit, ids = input_ids(x), tokens = dictionary$tokens, arg = arg,
                     in_group = in_group, id_name = id_name))
  }
  if (!is.character(x) || anyNA(x)) stop_input(x, arg, unit, tree)
  new_items(unclass(x), unit, ids = input_ids(x), arg = arg, in_group = in_group,
            alphabet = alphabet, id_name = id_name)
}

# Case folding for `ignore_case`.  Every item keeps its place: a string
# folds into one of the same length in its unit, so that an occurrence in
# the folded strings is one at the same string, start and end in the
# strings as given.  Characters fold one by one through tolower(), as the
# session's locale folds them; bytes fold only the ASCII letters, so that
# every other byte stays as it is; tokens fold whole, and tokens that differ
# only by case become one.
#
# tolower() maps one character to one, so a folded string has as many as
# the string had; should it ever not, the search stops rather than report
# positions that are off.  Text that is not valid UTF-8 is left as it is,
# for the engine to refuse as without `ignore_case`; text marked as bytes is
# folded as the UTF-8 it holds and keeps its mark.
fold_case <- function(x) tolower(x)

fold_chars <- function(x, what) {
  marks <- Encoding(x)
  foldable <- marks == "latin1" | validUTF8(x)
  if (!any(foldable)) return(x)
  some <- x[foldable]
  bytes <- marks[foldable] == "bytes"
  if (any(bytes)) Encoding(some)[bytes] <- "UTF-8"
  folded <- fold_case(some)
  changed <- which(nchar(folded, "chars") != nchar(some, "chars"))
  if (length(changed) > 0L) {
    stop(sprintf(paste0("`ignore_case` cannot fold %s %d: tolower() gives it another number ",
                        "of characters, and the positions would be off; search it with ",
                        "`ignore_case = FALSE`"), what, which(foldable)[changed[[1L]]]),
         call. = FALSE)
  }
  if (any(bytes)) Encoding(folded)[bytes] <- "bytes"
  x[foldable] <- folded
  x
}

fold_bytes <- function(x) {
  upper <- grepl("[A-Z]", x, perl = TRUE, useBytes = TRUE)
  if (!any(upper)) return(x)
  some <- x[upper]
  folded <- gsub("([A-Z]+)", "\\L\\1", some, perl = TRUE, useBytes = TRUE)
  # Matching by bytes may mark the result as bytes: the strings keep the
  # marks they had, which say how the index reads them.
  Encoding(folded) <- Encoding(some)
  x[upper] <- folded
  x
}

fold_tokens <- function(x) {
  foldable <- Encoding(x) == "latin1" | validUTF8(x)
  x[foldable] <- fold_case(x[foldable])
  x
}

# The folded strings of a record, and for tokens the folded dictionary
# their ids point into: tokens that differ only by case become one.
fold_data <- function(items) {
  data <- items$data
  tokens <- items$tokens
  if (identical(items$unit, "token")) {
    folded <- fold_tokens(tokens)
    tokens <- unique(folded)
    ids <- match(folded, tokens)
    data <- lapply(data, function(d) ids[d])
  } else if (identical(items$unit, "byte")) {
    data <- fold_bytes(data)
  } else {
    data <- fold_chars(data, "string")
  }
  list(data = data, tokens = tokens)
}

# The error for an `x` that is none of the forms.
stop_input <- function(x, arg, unit, tree) {
  kinds <- if (isTRUE(tree)) "a suffix tree, a string set" else "a string set"
  if (unit == "token") {
    # Text given for tokens: the words must be split out first.
    split_hint <- if (is.character(x)) {
      sprintf(paste0(": `%s` is text; split it into tokens first, with strsplit() ",
                     "(strsplit(%s, \"\\\\s+\")) or tidytext::unnest_tokens()"), arg, arg)
    } else ""
    stop(sprintf("`%s` must be %s or a list of token vectors, or a suffix array%s", arg, kinds,
                 split_hint), call. = FALSE)
  }
  stop(sprintf("`%s` must be %s or a character vector without NA, or a suffix array%s", arg,
               kinds, input_hint(x, arg)), call. = FALSE)
}

# What Bioconductor calls the letters of a sequence: "DNA", "RNA", "AA" or
# "B" (anything).
biostrings_alphabet <- function(x) {
  for (kind in c("DNA", "RNA", "AA")) {
    if (methods::is(x, paste0(kind, "StringSet")) || methods::is(x, paste0(kind, "String"))) {
      return(kind)
    }
  }
  "B"
}

# The settings every search reads, once per call: threads, memory limit, row
# limit and progress, from the package's options with the session's defaults.
search_settings <- function() .Call(C_R_zzrSettings, session_cache)

# The answers of a record searched case-folded, in the strings as given.
# The texts are cut from the strings as given: an answer alone shows the
# text of its first occurrence (by string, then start), which the engine
# gives with it ("first"), and a located row the text at its own place.
longest_on_given <- function(items, mode, min_length, max_length, min_strings, locate) {
  check_flag(locate, "locate")
  found <- .Call(C_R_zzrLongest, items, mode, min_length, max_length, min_strings,
                 if (locate) TRUE else "first", session_cache)
  if (is.null(found)) raise_interrupt()
  if (is.character(found)) return(found)
  given <- items$given
  a <- found$answer
  if (length(a) > 0L) {
    rows <- order(a, found$string, found$start, method = "radix")
    first <- rows[!duplicated(a[rows])]
    found$texts <- given_pieces(given, found$string[first], found$start[first], found$length)
    found$ordered <- !locate
  }
  out <- longest_answers(found, given, min_length, locate)
  if (locate && nrow(out) > 0L) {
    out$substring <- item_text(given, out$string, out$start, out$end - out$start + 1L)
  }
  out
}

# The items from `start` in the given strings of a record: texts, or for
# tokens the ids of its dictionary, as a longest search gives them.
given_pieces <- function(items, given, start, length) {
  # Unnamed, as the answers of the strings as given are.
  if (!identical(items$unit, "token")) return(unname(item_text(items, given, start, length)))
  data <- items$data[item_members(items, given)]
  lapply(seq_along(data), function(i) data[[i]][seq.int(start[[i]], length.out = length)])
}

passages_on_given <- function(items, min_length, min_strings, locate) {
  check_flag(locate, "locate")
  found <- .Call(C_R_zzrPassages, items, min_length, min_strings,
                 if (locate) TRUE else "first", session_cache)
  if (is.null(found)) raise_interrupt()
  given <- items$given
  p <- found$passage
  if (!locate) {
    rows <- order(p, found$string, found$start, method = "radix")
    first <- rows[!duplicated(p[rows])]
    texts <- item_text(given, found$string[first], found$start[first], found$length)
    return(as_rows(list(passage = as.character(texts), length = found$length,
                        occurrences = found$occurrences, strings = found$strings)))
  }
  rows <- as_rows(list(passage = as.character(item_text(given, found$string, found$start,
                                                        found$length[p])),
                       string = found$string, start = found$start,
                       end = found$start + found$length[p] - 1L))
  with_doc_ids(rows, items$ids, name = items$id_name)
}
