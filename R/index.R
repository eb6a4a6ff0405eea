# A suffix array that users build once and query many times.
#
# The object is a list: the engine's input (the strings, their unit and
# token dictionary), the index's order, and an environment holding the
# native reference.  After a build the order is no copy but a view of the
# engine's own array, which saveRDS() writes as a plain vector.  saveRDS()
# keeps all but the reference's address; the first use after readRDS()
# rebuilds the index from the order, which skips the suffix sort and reads
# the order in place, and keeps it in the environment, shared by every
# copy.

is_suffix_array <- function(x) inherits(x, "zazirezo_suffix_array")

#' A suffix array to search many times
#'
#' `suffix_array()` builds the suffix array of a set of strings, with its
#' LCP array, once. Every search of the package takes it as `x`
#' ([longest_repeated_substrings()], [longest_common_substrings()],
#' [repeated_passages()], [shared_passages()], [matching_passages()],
#' [shared_coverage()]), and [count_occurrences()] and [locate_patterns()]
#' look patterns up in it. A search on a character vector builds and
#' releases such an index for the one call; an index saves that work for the
#' next calls.
#'
#' Unlike a suffix tree, an index survives [saveRDS()] and [readRDS()]: its
#' strings and its order are saved, and the first use after loading rebuilds
#' the rest in linear time, without sorting again. The saved order is checked
#' against the strings, so a damaged file is refused rather than searched.
#' The order compresses poorly: `saveRDS(index, file, compress = FALSE)`
#' writes a larger file many times faster.
#'
#' It takes about 5.5 bytes per character of ASCII text in native memory;
#' the order it shows in R is the engine's own, not a copy, and an index
#' read back from a file reads the order of the file in place. Building runs on
#' `getOption("zazirezo.threads")` threads, under the memory limit
#' `zazirezo.max_memory`, and shows progress and honours Ctrl-C as the
#' searches do.
#'
#' @inheritParams search_inputs
#' @param x A character vector without `NA`, a string set made by
#'   [string_set()], or with `unit = "token"` a list of token vectors.
#' @param unit The item of the strings: `"char"` (the default), `"byte"` or
#'   `"token"`.
#' @return An object of class `zazirezo_suffix_array`; `length()` gives its
#'   number of strings.
#' @seealso [count_occurrences()]
#' @examples
#' index <- suffix_array(c("abracadabra", "cadabra"))
#' index
#' longest_common_substrings(index)
#' repeated_passages(index, min_length = 3)
#' count_occurrences(index, c("abra", "cad", "zzz"))
#' locate_patterns(index, "abra")
#'
#' # The six Austen openings, searched many times
#' books <- c("emma", "persuasion", "pride_and_prejudice", "mansfield_park",
#'            "northanger_abbey", "sense_and_sensibility")
#' openings <- vapply(books, function(b) {
#'   lines <- readLines(system.file("extdata", paste0(b, ".txt"), package = "Zazirezo"))
#'   paste(lines, collapse = " ")
#' }, "")
#' austen <- suffix_array(openings)
#' count_occurrences(austen, c("Mr. Knightley", "Captain Wentworth", "my dear"))
#' shared_passages(austen, min_length = 30)
#'
#' # It survives saving
#' file <- tempfile(fileext = ".rds")
#' saveRDS(index, file)
#' restored <- readRDS(file)
#' count_occurrences(restored, "abra")
#' @export
suffix_array <- function(x, unit = c("char", "byte", "token"), text = "text",
                         doc_id = "doc_id") {
  if (is_suffix_array(x)) {
    resolve_unit(unit, x)
    return(x)
  }
  build_index(as_items(x, unit, NULL, text, doc_id,
                      tree = "build the suffix array from its strings"))
}

# The suffix array of items of text or tokens.
build_index <- function(items) {
  built <- .Call(C_R_zzrIndexBuild, items, session_cache)
  if (is.null(built)) raise_interrupt()
  # The index reads the strings it was built over, converted to UTF-8 where
  # they had to be: those are what it keeps.
  input <- list(data = built$data, kind = items$kind, count = items$count,
                origin = items$origin, tokens = items$tokens, unit = items$unit)
  cache <- new.env(parent = emptyenv())
  remember_ref(cache, built$ref, items$unit, if (items$unit == "token") length(items$tokens) else 0L)
  structure(list(input = input, order = built$order, bytes = built$bytes,
                 names = items$ids, cache = cache, alphabet = items$alphabet),
            class = "zazirezo_suffix_array")
}

# The object is a list anyone can edit, and a file can hold anything: every
# part is checked against the others before the engine or R reads it, and
# whatever does not agree stops with one error.
stop_damaged_index <- function() {
  stop(structure(class = c("zazirezo_damaged_index", "error", "condition"), list(
    message = paste0("the saved suffix array does not match its strings (a damaged file?): ",
                     "build it again with suffix_array()"),
    call = NULL)))
}

# The engine's input of an index, with the checks that take constant time:
# a search makes them on every call.
index_shape <- function(index) {
  input <- .Call(C_R_saIndexShape, index)
  if (is.null(input)) stop_damaged_index()
  input
}

index_unit <- function(index) index_shape(index)$unit

# The live native reference of an index, rebuilt from the saved order when
# the object was read back from a file.  A reference is taken only over the
# very strings of the index and once its unit was checked; the first use
# after the build or a restore reads every item once for that.
index_ref <- function(index) {
  input <- index_shape(index)
  cache <- .subset2(index, "cache")
  order <- .subset2(index, "order")
  token <- identical(input$unit, "token")
  top <- if (token) length(input$tokens) else 0L
  ref <- cache$ref
  # The reference must read this very order: a copy of the object whose
  # order was changed is restored from it, and so refused.  length() asks
  # the view of the order for its length, without reading it.
  held <- .Call(C_R_saIndexHeld, ref, input$data, order)
  if (!is.null(held) && length(order) == held[[1L]] && identical(cache$unit, input$unit) &&
      identical(cache$top, top)) {
    return(ref)
  }
  origin <- input$origin
  data <- input$data
  ids <- if (token) unlist(data, use.names = FALSE)
  if ((!token && anyNA(data)) ||
      (token && (!all(vapply(data, is.integer, NA)) || anyNA(ids) || any(ids < 1L | ids > top))) ||
      (token && (anyNA(input$tokens) || anyDuplicated(input$tokens) > 0L)) ||
      (!is.null(origin) && length(origin) > 0L &&
       (anyNA(origin) || origin[[1L]] < 1L || origin[[length(origin)]] > input$count ||
        any(diff(origin) <= 0L)))) {
    stop_damaged_index()
  }
  # The restore reads the strings as any search does, in the kind of the
  # saved unit, and the engine checks the order against them.
  items <- new_items(input$data, input$unit, input$count, origin, tokens = input$tokens)
  ref <- .Call(C_R_zzrIndexRestore, items, order, session_cache)
  if (is.null(ref)) raise_interrupt()
  if (is.character(ref)) stop_damaged_index()
  remember_ref(cache, ref, input$unit, top)
  ref
}

remember_ref <- function(cache, ref, unit, top) {
  cache$ref <- ref
  cache$unit <- unit
  cache$top <- top
}

# The items and bytes of an index as its engine counts them, not as the
# object says.
index_facts <- function(index) {
  held <- .Call(C_R_saIndexHeld, index_ref(index), .subset2(index, "input")$data,
                .subset2(index, "order"))
  # index_ref() has checked that the order has one entry per item.
  list(items = length(.subset2(index, "order")), bytes = held[[2L]])
}

#' @export
length.zazirezo_suffix_array <- function(x) index_shape(x)$count

#' @export
format.zazirezo_suffix_array <- function(x, ...) {
  facts <- tryCatch(index_facts(x), zazirezo_damaged_index = function(e) NULL)
  if (is.null(facts)) {
    return("<suffix array that does not match its strings (a damaged file?): build it again>")
  }
  input <- .subset2(x, "input")
  items <- facts$items
  sprintf("<suffix array over %s string%s, %s %s%s, %s>",
          format(input$count, big.mark = ","), if (input$count == 1) "" else "s",
          format(items, big.mark = ",", scientific = FALSE),
          c(char = "character", byte = "byte", token = "token")[[input$unit]],
          if (items == 1) "" else "s", format_bytes(facts$bytes))
}

#' @export
print.zazirezo_suffix_array <- function(x, ...) {
  cat(format(x), "\n", sep = "")
  invisible(x)
}

# The patterns of a look-up as items of the index's unit, with the texts to
# show.  Token patterns take the index's ids; a token it has never seen gets
# id 0, which matches nothing.  With `fold`, the patterns are case-folded as
# the index's folded twin was (fold_items()), and shown as given.
pattern_items <- function(patterns, index_items, fold = FALSE) {
  if (is_biostrings(patterns)) patterns <- biostrings_text(patterns)
  if (identical(index_items$unit, "token")) {
    if (!is.list(patterns) || is.object(patterns) ||
        !all(vapply(patterns, function(p) is.character(p) && !anyNA(p), logical(1)))) {
      stop("`patterns` must be a list of token vectors for a token index", call. = FALSE)
    }
    data <- lapply(patterns, function(p) {
      ids <- match(if (fold) fold_tokens(p) else p, index_items$tokens)
      ids[is.na(ids)] <- 0L
      ids
    })
    shown <- vapply(patterns, function(p) paste(latin1_to_utf8(p), collapse = " "), "")
    return(list(items = new_items(data, "token", arg = "patterns"), shown = unname(shown)))
  }
  if (is.factor(patterns)) stop("`patterns` is a factor; use as.character(patterns)", call. = FALSE)
  if (!is.character(patterns) || anyNA(patterns)) {
    stop("`patterns` must be a character vector without NA", call. = FALSE)
  }
  given <- unclass(patterns)
  data <- if (!fold) given else if (identical(index_items$unit, "byte")) fold_bytes(given) else
    fold_chars(given, "pattern")
  list(items = new_items(data, index_items$unit, arg = "patterns"), given = given)
}

# The items of an index for a look-up: an index as it is, anything else
# indexed for the call.  With `fold`, the items of its case-folded twin.
index_items <- function(index, unit, fold = FALSE) {
  if (!is_suffix_array(index)) {
    items <- as_items(index, unit, arg = "index", tree = "build the suffix array from its strings")
    # Only the folded strings are searched: the index of the strings as given
    # would go unused.
    if (fold) return(fold_items(items, NULL))
    index <- build_index(items)
  }
  items <- as_items(index, unit)
  if (fold) items <- fold_items(items, .subset2(index, "cache"))
  items
}

# The items of the case-folded twin of an index: the same strings, ids and
# origin, with the reference of an index of the folded strings and, for
# tokens, the folded dictionary.  The twin is built once and kept in the
# index's cache, beside its reference, for as long as that reference lives:
# a restored index builds it again on its first such look-up.  Only its
# reference is kept, not its order: a file saved after such a look-up holds
# the folded strings the reference keeps (as it holds the index's own), but
# no second order, four bytes an item.
fold_items <- function(items, cache) {
  fold <- if (!is.null(cache)) cache$folded
  if (is.null(fold) || !identical(fold$of, items$index) ||
      !isTRUE(.Call(C_R_referenceLoaded, fold$ref))) {
    folded <- fold_data(items)
    tokens <- folded$tokens
    built <- .Call(C_R_zzrIndexBuild,
                   new_items(folded$data, items$unit, items$count, items$origin,
                             tokens = tokens, arg = items$arg),
                   session_cache)
    if (is.null(built)) raise_interrupt()
    fold <- list(of = items$index, ref = built$ref, tokens = tokens)
    if (!is.null(cache)) cache$folded <- fold
  }
  # The native layer reads the record's slots by position: none may drop.
  items["index"] <- list(fold$ref)
  items["tokens"] <- list(fold$tokens)
  items
}

#' Count and locate patterns in a suffix array
#'
#' `count_occurrences()` counts where each pattern occurs in the strings of
#' an index, overlaps included (`"aa"` occurs twice in `"aaa"`);
#' `locate_patterns()` lists the occurrences. Each look-up takes time in the
#' length of the pattern times the logarithm of the text's, so an index
#' answers many patterns in the time one scan of the text would take.
#' Given text rather than an index, the look-up takes the cheaper of two
#' ways, with the same answers: it reads the text once, on
#' `getOption("zazirezo.threads")` threads, through an automaton of all the
#' patterns (the way for many short patterns over a long text), or it
#' indexes the text for the call and looks each pattern up.
#' Patterns are counted in the unit of the index: characters, bytes, or for
#' a token index, token vectors (a list).
#'
#' @param index A suffix array made by [suffix_array()]; anything else that
#'   function takes is indexed for the call.
#' @param patterns A character vector without `NA` or empty strings; for a
#'   token index, a list of token vectors.
#' @inheritParams suffix_array
#' @param ignore_case `TRUE` to find the patterns whatever the case of the
#'   patterns and of the text: `"Emma"` then finds `"EMMA"` and `"emma"`.
#'   Characters are folded one by one with [tolower()], as the session's
#'   locale folds them (`"\u00c9mile"` finds `"\u00e9mile"` in a UTF-8
#'   locale); a byte index folds only the ASCII letters, so that every other
#'   byte stays as it is; a token index folds whole tokens, so that tokens
#'   differing only by case are one. Positions stay those of the strings as
#'   given, and located rows show the patterns as given. The first such
#'   look-up builds an index of the folded strings, as much memory again,
#'   and keeps it with the index for the next ones; a saved file does not
#'   keep its order, and a restored index builds it again. Should
#'   [tolower()] ever give a string another number of characters, the
#'   look-up stops with an error rather than give positions that are off.
#' @return `count_occurrences()`: a numeric vector, one count per pattern,
#'   named as `patterns`. `locate_patterns()`: a data frame with one row per
#'   occurrence, by pattern, then string, then start: `pattern` (for tokens,
#'   pasted with a space), `string` (the position of the string among the
#'   inputs), `start` and `end` (from 1, in items). Past
#'   `getOption("zazirezo.max_rows", 1e7)` rows it stops with an error
#'   giving their number.
#' @examples
#' index <- suffix_array(c("banana", "bandana"))
#' count_occurrences(index, c("ana", "band", "x"))
#' locate_patterns(index, c("ana", "band"))
#'
#' words <- suffix_array(list(c("to", "be", "or", "not", "to", "be")), unit = "token")
#' count_occurrences(words, list(c("to", "be"), "or"))
#'
#' count_occurrences(c("Emma Woodhouse", "EMMA"), "emma", ignore_case = TRUE)
#' locate_patterns(index, "BAN", ignore_case = TRUE)
#' @export
count_occurrences <- function(index, patterns, unit = c("char", "byte", "token"),
                              ignore_case = FALSE) {
  # The folding is done in R, so the flag is read here, not natively.
  check_flag(ignore_case, "ignore_case")
  found <- find_patterns(index, patterns, unit, ignore_case, FALSE)
  counts <- found$answer
  names(counts) <- names(patterns)
  counts
}

#' @rdname count_occurrences
#' @export
locate_patterns <- function(index, patterns, unit = c("char", "byte", "token"),
                            ignore_case = FALSE) {
  check_flag(ignore_case, "ignore_case")
  found <- find_patterns(index, patterns, unit, ignore_case, TRUE)
  items <- found$items
  wanted <- found$wanted
  answer <- found$answer
  p <- answer$pattern
  shown <- if (is.null(wanted$shown)) {
    texts <- unname(as.character(wanted$given))
    if (identical(items$unit, "char")) texts <- enc2utf8(texts)
    texts
  } else wanted$shown
  rows <- as_rows(list(pattern = shown[p], string = answer$string, start = answer$start,
                       end = answer$start + answer$lengths[p] - 1L))
  with_doc_ids(rows, items$ids, name = items$id_name)
}

# The look-up of count_occurrences() and locate_patterns(): list(answer,
# items, wanted), the native answer with the items of the text and of the
# patterns.  Text rather than an index is read once through an automaton
# of the patterns when that costs less than indexing it (many short
# patterns over a long text), and indexed for the call otherwise; `way`
# forces either, which the tests use to hold both to the same answers.
find_patterns <- function(index, patterns, unit, ignore_case, located,
                          way = c("auto", "scan", "index")) {
  way <- match.arg(way)
  if (!is_suffix_array(index) && way != "index") {
    items <- as_items(index, unit, arg = "index", tree = "build the suffix array from its strings",
                      ignore_case = ignore_case)
    # An index built for the call gives its rows no id column name: nor
    # does the scan, so that both ways give the same rows.
    items["id_name"] <- list(NULL)
    wanted <- pattern_items(patterns, items, ignore_case)
    answer <- .Call(C_R_zzrScanPatterns, items, wanted$items, located, way == "scan",
                    session_cache)
    if (is.null(answer)) raise_interrupt()
    if (!isFALSE(answer)) return(list(answer = answer, items = items, wanted = wanted))
    # The index costs less: it is built over the items already read (and
    # folded).
    built <- .Call(C_R_zzrIndexBuild, items, session_cache)
    if (is.null(built)) raise_interrupt()
    items["index"] <- list(built$ref)
  } else {
    items <- index_items(index, unit, ignore_case)
    wanted <- pattern_items(patterns, items, ignore_case)
  }
  answer <- .Call(C_R_zzrPatterns, items, wanted$items, located, session_cache)
  if (is.null(answer)) raise_interrupt()
  list(answer = answer, items = items, wanted = wanted)
}

#' @export
summary.zazirezo_suffix_array <- function(object, ...) {
  facts <- index_facts(object)
  input <- .subset2(object, "input")
  data.frame(object = "suffix array", strings = input$count, items = facts$items,
             unit = input$unit, bytes = facts$bytes, stringsAsFactors = FALSE)
}
