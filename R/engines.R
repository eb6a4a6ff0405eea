# The two engines behind the searches, and the one meaning they share.
#
# A suffix tree given as `x` is searched on the tree; everything else (a
# character vector, a list of token vectors, a string set) goes to the
# suffix array, which is built and released inside one native call.  Both
# engines report the same form: the length of the answers, their texts, and
# rows of (answer, string, start), one per occurrence or at least one per
# answer, with strings numbered among the inputs as given, empty ones
# included.  finish_answers() alone turns that into what the user sees.

# Worker threads of the suffix-array engine by default: half of the
# machine's cores, and at most 2 where R CMD check limits the cores a
# package may take.  options(zazirezo.threads) overrides it; the native
# argument layer reads the option.
default_threads <- function() {
  cores <- suppressWarnings(parallel::detectCores())
  cores <- if (is.na(cores)) 1L else max(1L, cores %/% 2L)
  limit <- tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_", ""))
  if (nzchar(limit) && limit != "false") cores <- min(cores, 2L)
  as.integer(cores)
}

# The session's defaults of the settings, worked out once: the native
# argument layer reads them from session_cache when an option is not set.
session_defaults <- function() {
  once_per_session("machine_memory", machine_memory())
  once_per_session("threads", default_threads())
  once_per_session("interactive", interactive())
  once_per_session("native_as_is", native_as_is())
  invisible(session_cache)
}

# TRUE when text in the native encoding is read as the bytes it holds: in a
# UTF-8 session, and in an ASCII one (the C locale), whose native encoding
# has no meaning for other bytes, which R would turn into "<ff>" escapes.
# In any other session (latin1, say) native text is converted to UTF-8.
native_as_is <- function() {
  info <- l10n_info()
  isTRUE(info[["UTF-8"]]) ||
    toupper(as.character(info[["codeset"]])) %in% c("ANSI_X3.4-1968", "US-ASCII", "ASCII", "")
}

# What the user sees of what R_zzrLongest found, when it is not already the
# answers' texts: an interrupt raised, a tree's answer decoded, token ids
# read as tokens, then finish_answers().
longest_answers <- function(found, items, min_length, locate) {
  if (is.null(found)) raise_interrupt()
  if (!is.null(items$tree)) {
    found <- tree_found(items$tree, found)
  } else if (items$unit == "token" && !is.null(found$texts)) {
    found$texts <- lapply(found$texts, function(ids) items$tokens[ids])
  }
  finish_answers(found, min_length, locate, items$unit, items$ids, items$id_name)
}

# The tree's answer as the suffix array gives it.
tree_found <- function(tree, found) {
  if (is.null(found$answers)) return(found)
  info <- tree_info(tree)
  list(length = found$length,
       texts = decode_texts(member_texts(found$answers), info$unit, info$tokens),
       answer = found$answer + 1L,
       string = as.integer(tree_string_origin(tree, found$string)),
       start = found$start + 1L)
}

# What the user sees of a search: the distinct answers in the order of their
# first occurrence (string, then start), or with `locate` one row per
# occurrence, by answer, string and start.  Answers shorter than min_length
# are no answers.
finish_answers <- function(found, min_length, locate, unit, ids = NULL, id_name = NULL) {
  token <- unit == "token"
  if (found$length == 0 || found$length < min_length || length(found$answer) == 0L) {
    if (!locate) return(if (token) list() else character())
    return(with_doc_ids(as_rows(list(substring = character(), string = integer(),
                                     start = integer(), end = integer())), ids,
                        name = id_name))
  }
  # Already in order, a small search's answers would spend most of its time
  # in these sorts.
  if (!locate && isTRUE(found$ordered)) return(found$texts)
  rows <- order(found$answer, found$string, found$start, method = "radix")
  firsts <- rows[!duplicated(found$answer[rows])]
  by_first <- firsts[order(found$string[firsts], found$start[firsts], method = "radix")]
  shown_order <- found$answer[by_first]
  texts <- found$texts[shown_order]
  if (!locate) return(texts)
  position <- match(found$answer, shown_order)
  rows <- order(position, found$string, found$start, method = "radix")
  shown <- if (token) vapply(texts, paste, "", collapse = " ") else texts
  start <- found$start[rows]
  frame <- as_rows(list(substring = as.character(shown[position[rows]]),
                        string = found$string[rows], start = start,
                        end = start + as.integer(found$length) - 1L))
  with_doc_ids(frame, ids, name = id_name)
}

.onLoad <- function(libname, pkgname) {
  session_defaults()
}
