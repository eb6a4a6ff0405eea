# The two engines behind the searches, and the one meaning they share.
#
# A suffix tree given as `x` is searched on the tree; everything else (a
# character vector, a list of token vectors, a string set) goes to the
# suffix array, which is built and released inside one native call.  Both
# engines report the same form: the length of the answers, their texts, and
# rows of (answer, string, start), one per occurrence or at least one per
# answer, with strings numbered among the inputs as given, empty ones
# included.  finish_answers() alone turns that into what the user sees.

# A search's input for the suffix array: `data` (the strings, or for tokens
# their integer ids), `kind` (the engine's item kind), `count` (the strings,
# empty ones included), `origin` (the input position of each string of
# `data`, NULL when they are the same) and `tokens` (the dictionary of ids);
# for a suffix array made by suffix_array(), its own input and `ref`, its
# live index.
sa_input <- function(x, unit) {
  if (is.object(x) && is_suffix_array(x)) return(index_input(x))
  origin <- NULL
  count <- length(x)
  if (is.object(x) && is_string_set(x)) {
    info <- set_info(x)
    # The engine numbers strings in the order given, and `origin` puts back
    # the empty ones the set left out.
    x <- set_texts(x)
    origin <- info$origin
    count <- info$given
  }
  tokens <- NULL
  if (unit == "token") {
    check_tokens(x, "x")
    dictionary <- new_set_info("token")
    data <- token_ids(x, dictionary)
    tokens <- dictionary$tokens
  } else {
    # The caller has checked that x is text.  Text that needs no conversion
    # comes back as it is, not copied; the engine checks that it is UTF-8 as
    # it reads it.
    data <- if (unit == "char") enc2utf8(x) else x
  }
  list(data = data, kind = switch(unit, byte = 1L, char = 2L, token = 4L), count = count,
       origin = origin, tokens = tokens,
       unit = unit)
}

# Worker threads of the suffix-array engine: options(zazirezo.threads), or
# by default half of the machine's cores, and at most 2 where R CMD check
# limits the cores a package may take.
sa_threads <- function() {
  n <- getOption("zazirezo.threads")
  if (!is.null(n)) {
    ok <- is.numeric(n) && length(n) == 1L && !is.na(n) && n >= 1 && n == trunc(n) && n <= 1024
    if (!ok) stop("option `zazirezo.threads` must be a whole number from 1 to 1024", call. = FALSE)
    return(as.integer(n))
  }
  once_per_session("threads", default_threads())
}

default_threads <- function() {
  cores <- suppressWarnings(parallel::detectCores())
  cores <- if (is.na(cores)) 1L else max(1L, cores %/% 2L)
  limit <- tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_", ""))
  if (nzchar(limit) && limit != "false") cores <- min(cores, 2L)
  as.integer(cores)
}

progress_shown <- function() {
  shown <- getOption("zazirezo.progress")
  if (is.null(shown)) interactive() else isTRUE(shown)
}

# The search of `mode` ("repeated" or "shared" by at least k strings) on the
# suffix array; max_length 0 for no bound.
sa_found <- function(input, mode, k, min_length, max_length, locate) {
  query <- as.integer(c(if (mode == "repeated") 0 else 2, k, min_length, max_length, locate))
  found <- .Call("R_saLongestSubstrings", search_target(input), input$kind, query,
                 tree_memory_limit(), sa_threads(), progress_shown(), PACKAGE = "Zazirezo")
  found <- sa_outcome(found, input)
  texts <- found$texts
  if (input$unit == "token") texts <- lapply(texts, function(ids) input$tokens[ids])
  # The engine gives the answers in the order of their first occurrence and
  # located rows by answer, string and start, which `ordered` tells
  # finish_answers(); a string set's `origin` keeps that order.
  list(length = found$length, texts = texts, answer = found$answer + 1L,
       string = given_position(found$string + 1L, input$origin),
       start = as.integer(found$start) + 1L, ordered = TRUE)
}

# What a suffix-array entry point returned, once the outcomes every search
# shares are dealt with: interrupted, text that is not UTF-8, over the memory
# limit, and (for `what`, the answer's name in the error) over the row limit.
sa_outcome <- function(found, input, what = "The answer") {
  if (is.null(found)) raise_interrupt()
  if (is.character(found)) {
    utf8_text(input$data, "x")
    stop("`x` holds text that is not valid UTF-8", call. = FALSE)
  }
  if (!is.null(found$need)) stop_over_limit("suffix array", found$need)
  if (!is.null(found$rows)) stop_over_rows(found$rows, what)
  found
}

# Positions among the strings of the engine's input (from 1) as positions
# among the strings the user gave: `origin` maps them when a string set left
# its empty strings out.
given_position <- function(s, origin) as.integer(if (is.null(origin)) s else origin[s])

# The same search on a suffix tree.
tree_found <- function(tree, mode, k, max_length) {
  found <- .Call("R_streeSubstringsAtLength", tree_ref(tree),
                 if (identical(mode, "repeated")) 0L else 2L, as.integer(k),
                 as.integer(max_length), PACKAGE = "Zazirezo")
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
finish_answers <- function(found, min_length, locate, unit, ids = NULL) {
  token <- unit == "token"
  if (found$length == 0 || found$length < min_length || length(found$answer) == 0L) {
    if (!locate) return(if (token) list() else character())
    return(with_doc_ids(as_rows(list(substring = character(), string = integer(),
                                     start = integer(), end = integer())), ids))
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
  with_doc_ids(frame, ids)
}
