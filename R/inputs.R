# The ways text comes in besides a character vector or a list of token
# vectors: a data frame with a text column (one row per string, or in the
# tidytext way one row per token), and Bioconductor sequences.  Each turns
# into the plain form the searches take, with the documents' ids as names,
# and for a data frame a `by` that names a column turns into its values.

is_frame <- function(x) is.data.frame(x)

is_biostrings <- function(x) {
  isS4(x) && (methods::is(x, "XStringSet") || methods::is(x, "XString"))
}

# `x` and `by` as the searches take them, with the name of the data frame's
# id column when the strings take their ids from one (`id_name`).  Anything
# that is neither a data frame nor a Bioconductor sequence passes through
# untouched, so ordinary calls pay for two class tests only.  `grouped`
# says whether the caller searches by groups, and so takes a dplyr grouped
# data frame's groups as its `by`.
search_source <- function(x, by = NULL, text = "text", doc_id = "doc_id", unit = "char",
                          arg = "x", grouped = FALSE) {
  if (is_frame(x)) {
    return(frame_source(x, by, text, doc_id, first_unit(unit), arg, grouped))
  }
  if (is_biostrings(x)) return(list(x = biostrings_text(x), by = by))
  list(x = x, by = by)
}

# A Bioconductor sequence or set of sequences as a named character vector:
# the letters as they are, the set's names as the ids.
biostrings_text <- function(x) {
  if (methods::is(x, "XString")) return(as.character(x))
  texts <- as.character(x)
  ids <- names(x)
  names(texts) <- if (is.null(ids)) NULL else as.character(ids)
  texts
}

frame_column <- function(x, name, what, arg) {
  if (!is.character(name) || length(name) != 1L || is.na(name)) {
    stop(sprintf("`%s` must be the name of a column of `%s`", what, arg), call. = FALSE)
  }
  if (!name %in% names(x)) {
    stop(sprintf("`%s` has no column \"%s\" (its columns: %s); name the %s column with `%s =`",
                 arg, name, paste(names(x), collapse = ", "),
                 if (identical(what, "text")) "text" else "id", what), call. = FALSE)
  }
  x[[name]]
}

# A data frame's strings: the `text` column, one string per row, or for
# tokens either a list column (one token vector per row) or a character
# column of one token per row.  The `doc_id` column, when there is one,
# names the documents: rows with the same id make one document, in row
# order (text joined by a newline, tokens strung together), so that both
# units read a table the same way.  `by` may name a column whose value is
# the same along each document; a dplyr grouped data frame gives its
# groups as `by` to a search that takes groups, and is refused by one that
# does not.
frame_source <- function(x, by, text, doc_id, unit, arg, grouped = FALSE) {
  if (inherits(x, "grouped_df")) by <- frame_groups(x, by, arg, grouped)
  texts <- frame_column(x, text, "text", arg)
  column <- sprintf("%s$%s", arg, text)
  has_ids <- !is.null(doc_id) && doc_id %in% names(x)
  if (!has_ids && !identical(doc_id, "doc_id") && !is.null(doc_id)) {
    frame_column(x, doc_id, "doc_id", arg)
  }
  ids <- if (has_ids) x[[doc_id]] else NULL
  if (!is.null(ids) && anyNA(ids)) {
    stop(sprintf("`%s$%s` must not contain NA", arg, doc_id), call. = FALSE)
  }
  if (is.character(by) && length(by) == 1L && by %in% names(x)) {
    by <- x[[by]]
  } else if (!is.null(by) && length(by) != nrow(x)) {
    stop(sprintf("`by` must name a column of `%s`, or have one value per row", arg),
         call. = FALSE)
  }
  id_name <- if (has_ids) doc_id
  per_token <- identical(unit, "token") && !is.list(texts)
  if (per_token) {
    if (!is.character(texts) || anyNA(texts)) {
      stop(sprintf("`%s` must hold one token per row (characters without NA)%s", column,
                   input_hint(texts, column)), call. = FALSE)
    }
    check_token_rows(texts, column)
    if (is.null(ids) && !is.null(doc_id)) {
      others <- setdiff(names(x), text)
      if (length(others) > 0L) {
        stop(sprintf(paste0("`%s` has one token per row but no column \"%s\": name the ",
                            "column of its documents with `doc_id =` (its other columns: %s), ",
                            "or give `doc_id = NULL` to read all its rows as one document"),
                     arg, doc_id, paste(others, collapse = ", ")), call. = FALSE)
      }
    }
    doc <- if (is.null(ids)) rep(1L, length(texts)) else factor(ids, levels = unique(ids))
    strings <- unname(split(texts, doc))
    if (!is.null(ids)) names(strings) <- as.character(levels(doc))
    if (!is.null(by)) by <- per_document(by, doc)
    return(list(x = strings, by = by, id_name = id_name))
  }
  if (identical(unit, "token")) {
    if (is.object(texts) ||
        !all(vapply(texts, function(t) is.character(t) && !anyNA(t), logical(1)))) {
      stop(sprintf("`%s` must be a list of token vectors, or one token per row", column),
           call. = FALSE)
    }
  } else if (!is.character(texts) || anyNA(texts)) {
    stop(sprintf("`%s` must be a character column without NA%s", column,
                 input_hint(texts, column)), call. = FALSE)
  }
  texts <- unclass(texts)
  if (!is.null(ids) && anyDuplicated(ids)) {
    doc <- factor(ids, levels = unique(ids))
    # Bytes are joined as they are: paste() re-encodes text in differing
    # encodings, and leaves text marked "bytes" alone.
    if (identical(unit, "byte")) Encoding(texts) <- "bytes"
    parts <- split(texts, doc)
    texts <- if (identical(unit, "token")) {
      lapply(parts, unlist, use.names = FALSE)
    } else {
      vapply(parts, paste, "", collapse = "\n")
    }
    texts <- unname(texts)
    ids <- levels(doc)
    if (!is.null(by)) by <- per_document(by, doc)
  }
  names(texts) <- if (is.null(ids)) NULL else as.character(ids)
  list(x = texts, by = by, id_name = id_name)
}

# One value of `by` per document, from one per row.
per_document <- function(by, doc) {
  firsts <- !duplicated(doc)
  if (any(by != by[firsts][as.integer(doc)])) {
    stop("`by` must have one value along the rows of each document", call. = FALSE)
  }
  by[firsts]
}

# A token never holds whitespace: a column of one token per row whose rows
# do is a column of whole texts, which unit = "token" would read as one
# token each and answer nothing.
check_token_rows <- function(texts, column) {
  spaced <- grep("[[:space:]]", texts, useBytes = TRUE)
  if (length(spaced) > 0L) {
    stop(sprintf(paste0("`%s` must hold one token per row, but row %d holds whitespace ",
                        "(\"%s\"): split whole texts into tokens first, with ",
                        "tidytext::unnest_tokens() or strsplit()"),
                 column, spaced[[1L]], shorten(texts[[spaced[[1L]]]], 30L)), call. = FALSE)
  }
}

# The start of `s` for a message; text that is no valid character string
# is not shown.
shorten <- function(s, width) {
  n <- nchar(s, type = "chars", allowNA = TRUE)
  if (is.na(n)) return("...")
  if (n > width) paste0(substr(s, 1L, width - 3L), "...") else s
}

# The groups of a dplyr grouped data frame as a `by`, one value per row: the
# grouping column itself, or for several columns their combinations (a
# factor in the order dplyr gives the groups).  dplyr is not needed: the
# grouping is read from the frame's "groups" attribute.
frame_groups <- function(x, by, arg, grouped) {
  vars <- setdiff(names(attr(x, "groups")), ".rows")
  shown <- paste(vars, collapse = ", ")
  if (!grouped) {
    stop(sprintf(paste0("`%s` is grouped (dplyr::group_by(%s)), and this search does not ",
                        "search by groups: give dplyr::ungroup(%s) to search all its rows ",
                        "together"), arg, shown, arg), call. = FALSE)
  }
  if (!is.null(by)) {
    stop(sprintf(paste0("`%s` is grouped (dplyr::group_by(%s)), which gives its groups: ",
                        "give `by` or the grouping, not both (dplyr::ungroup(%s) drops the ",
                        "grouping)"), arg, shown, arg), call. = FALSE)
  }
  if (length(vars) == 0L) return(NULL)
  if (length(vars) == 1L) return(x[[vars]])
  interaction(lapply(vars, function(v) x[[v]]), drop = TRUE, lex.order = TRUE, sep = "/")
}

# The ids of the strings of a search's `x`: its names, if it has any.
input_ids <- function(x) {
  if (is_suffix_array(x)) return(.subset2(x, "names"))
  if (is_suffix_tree(x)) return(.subset2(x, "ids"))
  if (is_string_set(x)) return(NULL)
  ids <- names(x)
  if (is.null(ids) || all(!nzchar(ids))) NULL else ids
}

# `frame` with an id column after `column` (positions among the strings)
# when the strings have ids.  The column takes the name the call gave the
# ids' column (`name`, the items' `id_name`), or `doc_id` when it gave none
# or one of the result's own columns.
with_doc_ids <- function(frame, ids, column = "string", name = NULL) {
  if (is.null(ids)) return(frame)
  name <- id_column_name(name, names(frame))
  at <- match(column, names(frame))
  value <- unname(as.character(ids))[frame[[column]]]
  out <- c(as.list(frame)[seq_len(at)], stats::setNames(list(value), name),
           as.list(frame)[-seq_len(at)])
  as_rows(out)
}

id_column_name <- function(name, taken) {
  if (is.null(name) || name %in% taken) "doc_id" else name
}

# Rows as the searches return them: a data frame that prints as a tibble
# does, its first rows with the columns' types and long texts shortened.
# The columns keep them whole.
as_rows <- function(columns) {
  frame <- if (is.data.frame(columns)) columns else
    data.frame(columns, stringsAsFactors = FALSE, check.names = FALSE)
  rownames(frame) <- NULL
  class(frame) <- c("zazirezo_rows", "data.frame")
  frame
}

#' @export
print.zazirezo_rows <- function(x, ..., n = getOption("zazirezo.print_rows", 20L),
                                width = getOption("zazirezo.print_width", 40L)) {
  cat(format_rows(x, n, width), sep = "\n")
  invisible(x)
}

#' @export
as.data.frame.zazirezo_rows <- function(x, row.names = NULL, optional = FALSE, ...) {
  frame <- unclass_rows(x)
  if (!is.null(row.names)) rownames(frame) <- row.names
  frame
}

unclass_rows <- function(x) {
  class(x) <- setdiff(class(x), "zazirezo_rows")
  x
}

# What the rows are, told by their columns, so that rows reshaped by `[` or
# dplyr still say what they hold while those columns are there, and are
# plain rows once they are not.
rows_kind <- function(columns) {
  if (any(c("query_string", "query_start") %in% columns)) return(c("match", "matches"))
  if (all(c("passage", "occurrences") %in% columns)) return(c("passage", "passages"))
  if (any(c("passage", "substring", "pattern") %in% columns) && "start" %in% columns) {
    return(c("occurrence", "occurrences"))
  }
  c("row", "rows")
}

counted <- function(count, words) {
  sprintf("%s %s", format(count, big.mark = ",", scientific = FALSE),
          if (count == 1) words[[1L]] else words[[2L]])
}

column_type <- function(v) {
  if (is.factor(v)) return("<fct>")
  if (is.character(v)) return("<chr>")
  if (is.integer(v)) return("<int>")
  if (is.double(v) && !is.object(v)) return("<dbl>")
  if (is.logical(v)) return("<lgl>")
  if (is.list(v) && !is.object(v)) return("<list>")
  sprintf("<%s>", class(v)[[1L]])
}

print_option <- function(value, name, least) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || value < least ||
      value != round(value)) {
    stop(sprintf("`%s` must be a whole number, at least %d: set it with options(zazirezo.%s = ...)",
                 name, least, name), call. = FALSE)
  }
  as.integer(min(value, .Machine$integer.max))
}

display_width <- function(v) nchar(v, type = "width", allowNA = TRUE, keepNA = FALSE)

pad_cells <- function(cells, to, left) {
  gap <- strrep(" ", pmax(to - display_width(cells), 0L))
  if (left) paste0(cells, gap) else paste0(gap, cells)
}

# The cells of one column as printed: texts cut to `width` (the caller
# learns whether any was) and quoted when their ends are blank, so that
# the spaces a passage begins or ends with show; control characters
# escaped, so that every row takes one line.
column_cells <- function(v, width, ellipsis) {
  if (is.list(v) && !is.object(v)) {
    cells <- vapply(v, function(e) sprintf("%s [%d]", column_type(e), length(e)), "")
    return(list(cells = cells, left = TRUE, cut = FALSE))
  }
  if (is.factor(v)) v <- as.character(v)
  if (!is.character(v)) {
    cells <- if (length(v) == 0L) character() else format(v, trim = TRUE)
    return(list(cells = cells, left = FALSE, cut = FALSE))
  }
  present <- !is.na(v)
  over <- present & display_width(v) > width
  if (any(over)) v[over] <- paste0(strtrim(v[over], width - 1L), ellipsis)
  quoted <- any(present & (v == "" | grepl("^\\s|\\s$", v, perl = TRUE)))
  cells <- encodeString(v, quote = if (quoted) "\"" else "", na.encode = TRUE)
  cells[!present] <- "NA"
  list(cells = cells, left = TRUE, cut = any(over))
}

# The lines that print `x`: a summary, the header with the columns' types,
# the first `n` rows, and what is left out: rows past `n`, columns past the
# console's width, texts cut past `width` characters.
format_rows <- function(x, n, width) {
  n <- print_option(n, "print_rows", 0L)
  width <- print_option(width, "print_width", 2L)
  utf8 <- isTRUE(l10n_info()[["UTF-8"]])
  ellipsis <- if (utf8) "\u2026" else "..."
  total <- nrow(x)
  columns <- names(x)
  lines <- sprintf("# %s %s %s", counted(total, rows_kind(columns)), if (utf8) "\u00d7" else "x",
                   counted(length(columns), c("column", "columns")))
  if (identical(columns[1L], "group")) {
    groups <- length(unique(.subset2(x, 1L)))
    lines <- c(lines, sprintf("# Groups: group [%s]", format(groups, big.mark = ",")))
  }
  shown <- seq_len(min(n, total))
  labels <- as.character(shown)
  label_width <- max(0L, display_width(labels))
  room <- getOption("width", 80L) - label_width
  blocks <- list()
  cut <- FALSE
  left_out <- character()
  for (i in seq_along(columns)) {
    name <- columns[[i]]
    v <- .subset2(x, i)
    type <- column_type(v)
    part <- column_cells(v[shown], width, ellipsis)
    cells <- c(name, type, part$cells)
    wide <- max(display_width(cells))
    # Past the first column that does not fit, the rest are named below,
    # so that the columns shown keep their order.
    if (length(left_out) > 0L || (length(blocks) > 0L && wide + 1L > room)) {
      left_out <- c(left_out, sprintf("%s %s", name, type))
      next
    }
    room <- room - wide - 1L
    cut <- cut || part$cut
    blocks[[length(blocks) + 1L]] <- pad_cells(cells, wide, part$left)
  }
  if (length(blocks) > 0L) {
    if (label_width > 0L) {
      blocks <- c(list(pad_cells(c("", "", labels), label_width, left = FALSE)), blocks)
    }
    # The last column's padding would only trail.
    lines <- c(lines, sub(" +$", "", do.call(paste, blocks)))
  }
  notes <- character()
  if (total > length(shown)) {
    left <- total - length(shown)
    notes <- c(notes, sprintf("... and %s", counted(left, c("more row", "more rows"))))
  }
  if (length(left_out) > 0L) {
    notes <- c(notes, sprintf("... and %s: %s",
                              counted(length(left_out), c("more column", "more columns")),
                              paste(left_out, collapse = ", ")))
  }
  if (cut) {
    notes <- c(notes, sprintf("texts over %d characters shortened in print; %s", width,
                              "the columns hold them whole"))
  }
  wrapped <- unlist(lapply(notes, strwrap, width = getOption("width", 80L) - 2L, exdent = 2L))
  c(lines, if (length(wrapped) > 0L) paste("#", wrapped))
}

#' Inputs and results of the searches
#'
#' @description
#' Every search takes its strings in one of these forms:
#' * a character vector, one string per element; its names are the
#'   strings' ids;
#' * with `unit = "token"`, a list of character vectors of tokens, such as
#'   [strsplit()] gives; its names are the ids;
#' * a data frame, in the way of tidytext and readtext: the column named by
#'   `text` (`"text"` by default) holds the text, and the column named by
#'   `doc_id` (`"doc_id"`, used when present) the ids of the documents.
#'   Rows with the same id make one document, in every unit: their text, in
#'   row order, joined by a newline for `unit = "char"` and
#'   `"byte"` (the lines of a book with the book as `doc_id` are the book),
#'   their tokens strung together for `unit = "token"`. Documents come in
#'   the order their ids first appear, and `string` in the results counts
#'   documents, not rows. Without an id column every row is a document.
#'   With `unit = "token"`, the text column may be a list of token vectors,
#'   one per row, or, as `tidytext::unnest_tokens()` leaves it, a character
#'   column of one token per row. A token holds no whitespace: a row of such
#'   a column that does (`"It was"`) is taken for whole text and refused,
#'   with the advice to split it into tokens first with
#'   `tidytext::unnest_tokens()` or [strsplit()] (tokens that are n-grams
#'   must join their words by another character, as `gsub(" ", "_", x)`
#'   does). A table of one token per row with no `doc_id` column but other
#'   columns (tidytext's own tables name their documents `book`) is refused
#'   with its columns listed: name the documents' column with `doc_id =`,
#'   or give `doc_id = NULL` to read all its rows as one document. `by` may
#'   name a column, whose value must then be the same along each document.
#'   A dplyr grouped data frame (`dplyr::group_by()`) is searched one group
#'   at a time by the searches that take groups (see [search_groups]), its
#'   groups being their `by`; the others refuse it, and name
#'   `dplyr::ungroup()`;
#' * Bioconductor sequences (the Biostrings package, not needed otherwise):
#'   a `DNAStringSet`, `RNAStringSet`, `AAStringSet` or `BStringSet`, whose
#'   names are the ids, or one `XString` such as a `DNAString`. Their
#'   letters are searched as text, except that [matching_passages()] and
#'   [shared_coverage()] read DNA and RNA as nucleotides, whatever the case
#'   of their letters, and [matching_passages()] searches them on both
#'   strands with `both_strands = TRUE`;
#' * a string set ([string_set()]), a suffix tree ([suffix_tree()]) or a
#'   suffix array ([suffix_array()]), built once and searched many times; a
#'   tree and an array keep the ids of the strings they were built from.
#'
#' In the default unit, `"char"`, text is read as UTF-8: text marked
#' `"latin1"` (or in the native encoding of a session that is neither UTF-8
#' nor ASCII) is converted first, and text that is not valid UTF-8 is
#' refused with an error naming its element, by its place in `x`, where
#' `unit = "byte"` searches its bytes as they are. Text marked `"bytes"`
#' declares no encoding: its bytes are read as UTF-8, and refused the same
#' way when they are not.
#'
#' @section Results:
#' A call returns one of three shapes, whatever the input:
#' * the answers alone (`locate = FALSE` of [longest_repeated_substrings()]
#'   and [longest_common_substrings()]): a character vector, or for tokens a
#'   list of token vectors; empty when nothing qualifies;
#' * rows (located answers, [repeated_passages()], [shared_passages()],
#'   [matching_passages()], [locate_patterns()]): a data frame with one row
#'   per answer or occurrence. Strings are given by `string`, their position
#'   among the strings given (from 1, empty strings included), followed by
#'   `doc_id` when the strings have ids (`query_id` and `reference_id` for
#'   matches), so that rows join back to the caller's data. For a data frame
#'   the id column keeps the name of the frame's own (`doc_id = "book"`
#'   gives a column `book`), unless that is the name of another column of
#'   the rows (`string`, `start`, ...), where it stays `doc_id`; a suffix
#'   array or tree built from a data frame names it `doc_id`. They print as
#'   a tibble does: a line saying how many rows (passages, matches or
#'   occurrences) and columns there are, the names with the columns' types
#'   under them (`<chr>`, `<int>`, `<dbl>`), the first
#'   `getOption("zazirezo.print_rows", 20)` rows (or `print(rows, n = )`)
#'   and the number of rows left; columns past the console's width are
#'   named below. Long texts are shortened in print
#'   (`options(zazirezo.print_width)`, 40 characters by default) and quoted
#'   when they begin or end with a blank; the columns hold them whole.
#'   Counts (`length`, `occurrences`, `strings`) are integers, doubles only
#'   past `.Machine$integer.max`. The rows are a data frame:
#'   `as.data.frame()` gives a plain one, `tibble::as_tibble()` a tibble, and
#'   `[`, `head()` and the dplyr verbs work on them as on any data frame;
#' * searched by groups (see [search_groups]): rows of every group in one
#'   data frame, with the group in a first column `group` (a factor when
#'   the groups come from one); answers alone in a list named as the
#'   groups.
#'
#' [shared_coverage()] returns a matrix named by the ids,
#' [count_occurrences()] a vector named as the patterns, and
#' [common_prefix_length()] a number.
#'
#' @param text The column of a data frame `x` holding the strings.
#' @param doc_id The column of a data frame `x` holding the documents' ids
#'   (rows with one id make one document); without such a column, or with
#'   `NULL`, the strings have none.
#' @name search_inputs
#' @examples
#' # A data frame with ids
#' letters_df <- data.frame(doc_id = c("first", "second"),
#'                          text = c("It was a dark night", "It was a bright day"))
#' longest_common_substrings(letters_df, locate = TRUE)
#'
#' # One token per row, as tidytext leaves it
#' words <- data.frame(book = c(1, 1, 1, 2, 2, 2),
#'                     word = c("a", "rose", "is", "a", "rose", "was"))
#' longest_common_substrings(words, text = "word", doc_id = "book", unit = "token")
#'
#' \donttest{
#' if (requireNamespace("Biostrings", quietly = TRUE)) {
#'   dna <- Biostrings::DNAStringSet(c(s1 = "ACGTACGTTT", s2 = "GGACGTACG"))
#'   longest_common_substrings(dna, locate = TRUE)
#' }
#' }
NULL
