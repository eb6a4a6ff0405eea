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
as_items <- function(x, unit = NULL, by = NULL, text = "text", doc_id = "doc_id", arg = "x",
                     tree = TRUE, in_group = FALSE, grouped = FALSE) {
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
