# Every exported function against every input form and every encoding, in
# one table.  A cell is a function, a form of input, a fixture of strings
# (its encoding) and a unit; its answer is worked out by a brute force over
# the fixture's items, or it is an error the cell names.  The fixtures are
# written with escapes and explicit marks so that no cell depends on the
# locale the tests run in.

mark <- function(x, enc) {
  Encoding(x) <- enc
  x
}

utf8_fixture <- c("caf\u00e9 \u00e9t\u00e9 caf\u00e9", "\u00e9t\u00e9 caf\u00e9s \U0001d11e",
                  "\U0001d11e\u00e9")
latin1_fixture <- c("caf\u00e9 \u00e9t\u00e9 caf\u00e9", "l'\u00e9t\u00e9 caf\u00e9")
invalid_fixture <- c("ab ab", "ab\xffab \xff", "\xfe\xff ab")

fixtures <- list(
  ascii = list(x = c("abcab abc", "xabcy ab", "cab"), patterns = c("ab", "b", "abc", "zz")),
  utf8 = list(x = utf8_fixture,
              patterns = c("caf\u00e9", "\u00e9", "t\u00e9 ", "\U0001d11e", "zz")),
  latin1 = list(x = iconv(latin1_fixture, "UTF-8", "latin1"),
                patterns = iconv(c("caf\u00e9", "\u00e9", "t\u00e9 ", "zz"), "UTF-8", "latin1")),
  # The issue's reproducers are unmarked: native text, UTF-8 in a UTF-8
  # locale and not readable as characters in a C one.  The second fixture
  # says UTF-8 outright.
  invalid = list(x = invalid_fixture, patterns = c("ab", "\xff", "b\xffa", "zz")),
  invalid_marked = list(x = mark(invalid_fixture, "UTF-8"),
                        patterns = mark(c("ab", "\xff", "b\xffa", "zz"), "UTF-8")),
  bytes = list(x = mark(utf8_fixture, "bytes"),
               patterns = mark(c("caf\u00e9", "\u00e9", "zz"), "bytes")),
  # R keeps no mark on ASCII strings, so this is plain ASCII whatever it is
  # told.
  bytes_ascii = list(x = mark(c("abab ab", "bab"), "bytes"), patterns = c("ab", "zz")),
  empty = list(x = c("abab ab", "", "ba ab"), patterns = c("ab", "b", "zz")),
  none = list(x = character(), patterns = "ab"),
  dna = list(x = c("ACGTACGTT", "TTACGAACG"), patterns = c("ACG", "T", "GAA"))
)

# A string's items in a unit: code points of its UTF-8 text, or the bytes R
# holds.
text_items <- function(s, unit) {
  if (unit == "byte") return(as.integer(charToRaw(s)))
  items <- utf8ToInt(enc2utf8(s))
  # Text with no characters: its bytes, negated so that they match no
  # character (such cells expect an error, not this answer).
  if (anyNA(items)) -as.integer(charToRaw(s)) else items
}

# Tokens split at spaces, byte by byte, each keeping the mark of its string.
split_tokens <- function(x) {
  lapply(x, function(s) {
    bytes <- charToRaw(s)
    if (length(bytes) == 0L) return(character())
    cut <- cumsum(bytes == as.raw(32L))
    pieces <- split(bytes[bytes != as.raw(32L)], factor(cut[bytes != as.raw(32L)],
                                                         levels = unique(cut)))
    words <- vapply(pieces, rawToChar, "", USE.NAMES = FALSE)
    words <- words[nzchar(words)]
    Encoding(words) <- Encoding(s)
    words
  })
}

# What the brute forces read: the strings as the search sees them (a token
# table has no row for a document without tokens), as item vectors.
cell_items <- function(strings, unit, dictionary) {
  if (unit == "token") return(lapply(strings, function(t) match(t, dictionary)))
  lapply(strings, text_items, unit = unit)
}

# An answer's text as a key of its items, the way the brute forces name
# them; token answers come pasted with a space, or as token vectors.
answer_key <- function(a, unit, dictionary) {
  if (unit == "token") {
    if (is.character(a) && length(a) == 1L) a <- split_tokens(a)[[1]]
    return(paste(match(a, dictionary), collapse = ","))
  }
  paste(text_items(a, unit), collapse = ",")
}

ordinary_unit <- function(unit) if (unit == "token") "token" else unit

# Forms: each builds the call's input from a fixture and says which strings
# the search sees, their ids, and any arguments the form needs.
ids_of <- function(x) if (length(x)) paste0("d", seq_along(x)) else character()

forms <- list(
  character = function(x, unit) list(x = x, strings = x),
  named = function(x, unit) list(x = stats::setNames(x, ids_of(x)), strings = x, ids = ids_of(x)),
  data_frame = function(x, unit) {
    list(x = data.frame(doc_id = ids_of(x), text = x, stringsAsFactors = FALSE), strings = x,
         ids = ids_of(x))
  },
  token_list = function(x, unit) list(x = split_tokens(x), strings = split_tokens(x)),
  token_table = function(x, unit) {
    tokens <- split_tokens(x)
    keep <- lengths(tokens) > 0L
    table <- data.frame(doc_id = rep(ids_of(x), lengths(tokens)),
                        word = as.character(unlist(tokens)), stringsAsFactors = FALSE)
    list(x = table, strings = tokens[keep], ids = ids_of(x)[keep], args = list(text = "word"))
  },
  string_set = function(x, unit) {
    list(x = quote(string_set(given, unit = unit)), given = if (unit == "token")
      split_tokens(x) else x, strings = if (unit == "token") split_tokens(x) else x)
  },
  suffix_array = function(x, unit) {
    list(x = quote(suffix_array(given, unit = unit)), given = if (unit == "token")
      split_tokens(x) else x, strings = if (unit == "token") split_tokens(x) else x)
  },
  suffix_tree = function(x, unit) {
    list(x = quote(suffix_tree(given, unit = unit)), given = if (unit == "token")
      split_tokens(x) else x, strings = if (unit == "token") split_tokens(x) else x)
  },
  DNAStringSet = function(x, unit) {
    list(x = quote(Biostrings::DNAStringSet(given)), given = x, strings = x, bio = TRUE)
  },
  BStringSet = function(x, unit) {
    list(x = quote(Biostrings::BStringSet(given)), given = x, strings = x, bio = TRUE)
  },
  by = function(x, unit) {
    list(x = c(x, "abab", "bab"), strings = x, by = c(rep("a", length(x)), "b", "b"))
  },
  as_groups = function(x, unit) {
    list(x = as_groups(list(a = x, b = c("abab", "bab"))), strings = x, groups = TRUE)
  }
)

form_units <- list(character = c("char", "byte"), named = c("char", "byte"),
                   data_frame = c("char", "byte"), token_list = "token", token_table = "token",
                   string_set = c("char", "byte", "token"),
                   suffix_array = c("char", "byte", "token"),
                   suffix_tree = c("char", "byte", "token"), DNAStringSet = "char",
                   BStringSet = "char", by = c("char", "byte"), as_groups = c("char", "byte"))

form_fixtures <- list(DNAStringSet = c("dna", "empty_dna", "none"),
                      BStringSet = c("ascii", "empty", "none"))

# Functions: each runs its call on a built input and returns what it gave,
# with what the brute force says it should give.  `run(f, ...)` calls f on
# the cell's input with the cell's unit and form arguments.
searches <- c("longest_repeated_substrings", "longest_common_substrings",
              "longest_common_substrings_2", "repeated_passages", "shared_passages",
              "matching_passages", "matching_passages_self", "matching_passages_strands",
              "shared_coverage")
indexes <- c("suffix_array", "count_occurrences", "locate_patterns", "suffix_tree")
sets <- c("string_set", "add_strings", "string_set_apply", "common_prefix_length")

# Where a function takes a form.  Grouped forms go to the grouped searches
# only; passages, matches and the index refuse a tree with an error.
applies <- function(fn, form, fixture) {
  grouped <- form %in% c("by", "as_groups")
  tree_refused <- c("repeated_passages", "shared_passages", "matching_passages",
                    "matching_passages_self", "shared_coverage", "suffix_array",
                    "count_occurrences", "locate_patterns")
  if (grouped) return(fn %in% c("longest_repeated_substrings", "longest_common_substrings",
                                "repeated_passages", "shared_passages"))
  if (fn == "matching_passages_strands") {
    return(form %in% c("character", "named", "DNAStringSet") && fixture %in% c("dna", "none"))
  }
  if (fn == "longest_common_substrings_2" && fixture == "none") return(FALSE)
  if (fn %in% c(searches, tree_refused)) {
    if (fn %in% c("count_occurrences", "locate_patterns") && form == "token_table") return(FALSE)
    return(TRUE)
  }
  if (fn == "suffix_tree") return(!form %in% c("suffix_array", "suffix_tree"))
  if (fn %in% c("string_set", "add_strings", "string_set_apply")) {
    return(form %in% c("character", "named", "token_list"))
  }
  if (fn == "common_prefix_length") {
    return(form %in% c("character", "named", "token_list", "DNAStringSet", "BStringSet"))
  }
  FALSE
}

fixtures$empty_dna <- list(x = c("ACGTAC", "", "GTACC"), patterns = c("AC", "G"))

rows_frame <- function(r, key_col, unit, dictionary, group = NULL) {
  r <- as.data.frame(unclass_rows_plain(r), stringsAsFactors = FALSE)
  if (!is.null(r[[key_col]])) {
    r[[key_col]] <- vapply(r[[key_col]], answer_key, "", unit = unit, dictionary = dictionary,
                           USE.NAMES = FALSE)
  }
  names(r)[names(r) == key_col] <- "key"
  # No rows carry no ids: whether an empty answer has an id column is left
  # open.
  if (nrow(r) == 0L) r <- r[setdiff(names(r), c("doc_id", "query_id", "reference_id"))]
  for (n in names(r)) if (is.numeric(r[[n]])) r[[n]] <- as.numeric(r[[n]])
  rownames(r) <- NULL
  r
}

unclass_rows_plain <- function(r) {
  class(r) <- "data.frame"
  r
}

with_ids <- function(frame, ids, column = "string", name = "doc_id") {
  if (length(ids) == 0L || nrow(frame) == 0L) return(frame)
  at <- match(column, names(frame))
  value <- as.character(ids)[frame[[column]]]
  out <- cbind(frame[seq_len(at)], stats::setNames(data.frame(value, stringsAsFactors = FALSE), name),
               frame[-seq_len(at)])
  rownames(out) <- NULL
  out
}

numeric_columns <- function(frame) {
  for (n in names(frame)) if (is.numeric(frame[[n]])) frame[[n]] <- as.numeric(frame[[n]])
  rownames(frame) <- NULL
  frame
}

reverse_complement_text <- function(x) {
  vapply(x, function(s) paste(rev(strsplit(chartr("ACGT", "TGCA", s), "")[[1]]), collapse = ""),
         "", USE.NAMES = FALSE)
}

# The answer of one ungrouped search of `fn` on `items`, and what the
# package gave for it.
search_cell <- function(fn, run, items, unit, dictionary, ids, reference) {
  keys <- function(v) vapply(v, answer_key, "", unit = unit, dictionary = dictionary,
                             USE.NAMES = FALSE)
  located_want <- function(b) with_ids(numeric_columns(b), ids)
  switch(fn,
    longest_repeated_substrings = , longest_common_substrings = ,
    longest_common_substrings_2 = {
      mode <- if (fn == "longest_repeated_substrings") "repeated" else "shared"
      k <- if (fn == "longest_common_substrings_2") 2L else length(items)
      extra <- if (fn == "longest_common_substrings_2") list(min_strings = 2) else list()
      f <- if (mode == "repeated") longest_repeated_substrings else longest_common_substrings
      b <- brute_longest(items, mode, k)
      list(got = list(answers = keys(do.call(run, c(list(f), extra))),
                      located = rows_frame(do.call(run, c(list(f, locate = TRUE), extra)),
                                           "substring", unit, dictionary)),
           want = list(answers = unique(b$key), located = located_want(b)))
    },
    repeated_passages = , shared_passages = {
      b <- if (fn == "repeated_passages") brute_passages(items, 2L) else
        brute_passages(items, 2L, 2L)
      f <- get(fn)
      list(got = list(summary = rows_frame(run(f, min_length = 2), "passage", unit, dictionary),
                      located = rows_frame(run(f, min_length = 2, locate = TRUE), "passage",
                                           unit, dictionary)),
           want = list(summary = numeric_columns(b$summary), located = located_want(b$located)))
    },
    matching_passages = , matching_passages_self = , matching_passages_strands = {
      self <- fn == "matching_passages_self"
      strands <- fn == "matching_passages_strands"
      ref_items <- if (self) NULL else reference$items
      got <- if (self) run(matching_passages, min_length = 2) else
        run(matching_passages, reference = reference$x(), min_length = 2,
            both_strands = strands)
      want <- numeric_columns(brute_matches(items, ref_items, 2L))
      if (strands) {
        minus <- numeric_columns(brute_matches(
          lapply(reverse_complement_text(reference$query), text_items, unit = unit),
          ref_items, 2L))
        want$strand <- rep("+", nrow(want))
        minus$strand <- rep("-", nrow(minus))
        want <- rbind(want, minus)
        want <- want[order(want$query_string, want$strand == "-", want$query_start,
                           want$reference_string, want$reference_start), ]
        rownames(want) <- NULL
        # A "-" row's bases on the query as given, counted from its end.
        n <- lengths(items)[want$query_string]
        last <- want$query_start + want$length - 1
        reverse <- want$strand == "-"
        want$query_forward_start <- ifelse(reverse, n - last + 1, want$query_start)
        want$query_forward_end <- ifelse(reverse, n - want$query_start + 1, last)
      }
      want <- with_ids(want, ids, "query_string", "query_id")
      want <- with_ids(want, if (self) ids else reference$ids, "reference_string",
                       "reference_id")
      list(got = rows_frame(got, "none", unit, dictionary), want = want)
    },
    shared_coverage = {
      want <- brute_coverage(items, 2L)
      if (length(ids)) dimnames(want) <- list(ids, ids)
      got <- run(shared_coverage, min_length = 2)
      if (is.null(unlist(dimnames(got)))) dimnames(got) <- NULL
      list(got = got, want = want)
    }
  )
}

# Patterns of a fixture as items, and as the function takes them.
cell_patterns <- function(fixture, unit, strings) {
  if (unit == "token") {
    firsts <- Filter(length, strings)
    given <- c(lapply(firsts, `[`, 1L), lapply(firsts, utils::head, 2L), list("zz"))
    return(given)
  }
  fixture$patterns
}

index_cell <- function(fn, run, built, items, unit, dictionary, patterns) {
  pattern_items <- if (unit == "token") lapply(patterns, function(p) {
    id <- match(p, dictionary)
    id[is.na(id)] <- 0L
    id
  }) else lapply(patterns, text_items, unit = unit)
  switch(fn,
    suffix_array = {
      index <- run(suffix_array)
      list(got = summary(index)[c("strings", "items")],
           want = data.frame(strings = length(items), items = sum(lengths(items))))
    },
    suffix_tree = list(got = length(run(suffix_tree)), want = sum(lengths(items) > 0L)),
    count_occurrences = {
      b <- brute_locate(items, pattern_items)
      list(got = as.numeric(run(count_occurrences, patterns = patterns, first = "index")),
           want = as.numeric(tabulate(b$pattern, length(patterns))))
    },
    locate_patterns = {
      b <- numeric_columns(brute_locate(items, pattern_items))
      b$pattern <- vapply(patterns, answer_key, "", unit = unit,
                          dictionary = dictionary)[b$pattern]
      got <- rows_frame(run(locate_patterns, patterns = patterns, first = "index"), "pattern",
                        unit, dictionary)
      names(got)[names(got) == "key"] <- "pattern"
      list(got = got, want = with_ids(numeric_columns(b), built$ids))
    }
  )
}

set_cell <- function(fn, x, strings, unit, dictionary) {
  items <- cell_items(strings, unit, dictionary)
  members <- items[lengths(items) > 0L]
  member_keys <- vapply(members, paste, "", collapse = ",")
  keys <- function(v) vapply(v, answer_key, "", unit = unit, dictionary = dictionary,
                             USE.NAMES = FALSE)
  switch(fn,
    string_set = {
      s <- string_set(x, unit = unit)
      list(got = list(length(s), keys(as.list(s))), want = list(length(members), member_keys))
    },
    add_strings = {
      s <- string_set(if (unit == "token") list() else character(), unit = unit)
      add_strings(s, x)
      list(got = list(length(s), keys(as.list(s))), want = list(length(members), member_keys))
    },
    string_set_apply = {
      s <- string_set(x, unit = unit)
      list(got = keys(string_set_apply(s, function(m) m)), want = member_keys)
    },
    common_prefix_length = {
      back <- rev(items)
      want_pairs <- mapply(brute_prefix, items, back)
      want_all <- if (length(items) == 0L) 0L else
        min(vapply(items, brute_prefix, 0L, b = items[[1L]]))
      y <- if (is.list(x) && !isS4(x)) rev(x) else rev(as.character(x))
      got_pairs <- common_prefix_length(x, y, unit = unit)
      list(got = list(common_prefix_length(x, unit = unit), as.numeric(unname(got_pairs))),
           want = list(as.integer(want_all), as.numeric(unname(unlist(want_pairs)))))
    }
  )
}

# The error a cell must give, or NULL when it has an answer.  Text that is
# not valid UTF-8 has no characters; bytes-marked text that is valid UTF-8
# is read as its characters (ASCII "bytes-marked" text carries no mark, so
# its cells take the answer or an error about UTF-8).  A suffix tree is
# refused by everything but the longest searches.
cell_error <- function(fn, form, fixture, unit) {
  if (unit == "char" && fixture %in% c("invalid", "invalid_marked")) {
    return("not valid UTF-8.*element 2.*unit = \"byte\"")
  }
  if (form == "suffix_tree" && !fn %in% c("longest_repeated_substrings",
                                          "longest_common_substrings",
                                          "longest_common_substrings_2", "suffix_tree")) {
    return("suffix tree")
  }
  NULL
}

# One grouped search: the groups' own answers, in one frame with a group
# column, or (answers alone) a list named as the groups.
group_cell <- function(fn, run, groups, unit, offsets) {
  dictionary <- NULL
  per_group <- lapply(names(groups), function(g) {
    items <- lapply(groups[[g]], text_items, unit = unit)
    b <- switch(fn,
      longest_repeated_substrings = brute_longest(items, "repeated"),
      longest_common_substrings = brute_longest(items, "shared", length(items)),
      repeated_passages = brute_passages(items, 2L),
      shared_passages = brute_passages(items, 2L, 2L))
    b
  })
  names(per_group) <- names(groups)
  stack <- function(part) {
    frames <- lapply(names(groups), function(g) {
      f <- if (is.data.frame(per_group[[g]])) per_group[[g]] else per_group[[g]][[part]]
      if ("string" %in% names(f)) f$string <- f$string + offsets[[g]]
      if (nrow(f) == 0L) return(NULL)
      cbind(group = rep(g, nrow(f)), numeric_columns(f), stringsAsFactors = FALSE)
    })
    out <- do.call(rbind, frames)
    if (is.null(out)) return(NULL)
    rownames(out) <- NULL
    out
  }
  got_rows <- function(r, col) {
    r <- rows_frame(r, col, unit, dictionary)
    if (nrow(r) == 0L) NULL else r
  }
  if (fn %in% c("longest_repeated_substrings", "longest_common_substrings")) {
    f <- get(fn)
    answers <- run(f)
    got_answers <- lapply(answers, function(a) vapply(a, answer_key, "", unit = unit,
                                                      dictionary = NULL, USE.NAMES = FALSE))
    want_answers <- lapply(per_group, function(b) unique(b$key))
    list(got = list(answers = got_answers, located = got_rows(run(f, locate = TRUE), "substring")),
         want = list(answers = want_answers, located = stack(NULL)))
  } else {
    f <- get(fn)
    list(got = list(summary = got_rows(run(f, min_length = 2), "passage"),
                    located = got_rows(run(f, min_length = 2, locate = TRUE), "passage")),
         want = list(summary = stack("summary"), located = stack("located")))
  }
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The table: every applicable function, form, fixture and unit.
all_fns <- c(searches, indexes, sets)
cells <- expand.grid(fn = all_fns, form = names(forms), fixture = names(fixtures),
                     unit = c("char", "byte", "token"), stringsAsFactors = FALSE)
keep <- mapply(function(fn, form, fixture, unit) {
  unit %in% form_units[[form]] && applies(fn, form, fixture) &&
    (fixture %in% (form_fixtures[[form]] %||% setdiff(names(fixtures), c("dna", "empty_dna"))) ||
       (fixture == "dna" && fn == "matching_passages_strands")) &&
    !(form %in% c("by", "as_groups") && fixture == "bytes_ascii") &&
    !(fn %in% sets && form %in% c("DNAStringSet", "BStringSet") && unit != "char")
}, cells$fn, cells$form, cells$fixture, cells$unit)
cells <- cells[keep, ]

run_cell <- function(fn, form, fixture, unit) {
  fx <- fixtures[[fixture]]
  built <- forms[[form]](fx$x, unit)
  if (isTRUE(built$bio)) skip_if_not_installed("Biostrings")
  given <- built$given
  make_input <- function(what, given) {
    if (is.language(what)) eval(what, list(given = given, unit = unit)) else what
  }
  dictionary <- if (unit == "token") unique(unlist(built$strings)) else NULL
  items <- cell_items(built$strings, unit, dictionary)
  args <- c(list(unit = unit), built$args)
  if (!is.null(built$by)) args$by <- built$by
  x <- function() make_input(built$x, given)
  run <- function(f, ..., first = "x") {
    a <- c(list(x()), list(...), args)
    names(a)[1] <- if (identical(f, matching_passages)) "query" else first
    if (identical(f, count_occurrences) || identical(f, locate_patterns) ||
        identical(f, suffix_array) || identical(f, suffix_tree) ||
        identical(f, shared_coverage) || identical(f, matching_passages)) {
      a$by <- NULL
    }
    if (!is.null(a$text) && (identical(f, count_occurrences) || identical(f, locate_patterns))) {
      a$text <- NULL
    }
    do.call(f, a)
  }
  if (form %in% c("by", "as_groups")) {
    groups <- list(a = built$strings, b = c("abab", "bab"))
    if (form == "by") {
      offsets <- list(a = 0, b = length(built$strings))
      if (length(built$strings) == 0L) groups$a <- NULL
    } else {
      offsets <- list(a = 0, b = 0)
    }
    return(group_cell(fn, run, groups, unit, offsets))
  }
  if (fn %in% searches) {
    reference <- NULL
    if (fn %in% c("matching_passages", "matching_passages_strands")) {
      ref_x <- if (length(fx$x) == 0L) (if (form == "DNAStringSet") "ACGT" else "abab") else
        rev(fx$x)
      rb <- forms[[form]](ref_x, unit)
      ref_dictionary <- dictionary
      if (unit == "token") {
        dictionary <- unique(c(dictionary, unlist(rb$strings)))
        items <- cell_items(built$strings, unit, dictionary)
      }
      # Built when the call reads it, after the query, so that a fault in
      # the query is the one reported.
      reference <- list(x = function() make_input(rb$x, rb$given), ids = rb$ids,
                        items = cell_items(rb$strings, unit, dictionary),
                        query = built$strings)
    }
    return(search_cell(fn, run, items, unit, dictionary, built$ids, reference))
  }
  if (fn %in% indexes) {
    patterns <- cell_patterns(fx, unit, built$strings)
    return(index_cell(fn, run, built, items, unit, dictionary, patterns))
  }
  set_cell(fn, x(), built$strings, unit, dictionary)
}

test_that("every function takes every form and encoding, with the brute force's answer", {
  for (i in seq_len(nrow(cells))) {
    cell <- cells[i, ]
    label <- sprintf("%s | %s | %s | unit %s", cell$fn, cell$form, cell$fixture, cell$unit)
    error <- cell_error(cell$fn, cell$form, cell$fixture, cell$unit)
    outcome <- tryCatch(run_cell(cell$fn, cell$form, cell$fixture, cell$unit),
                        error = function(e) e)
    if (!is.null(error)) {
      expect_true(inherits(outcome, "error") && grepl(error, conditionMessage(outcome)),
                  label = paste0(label, ": error matching /", error, "/ (got ",
                                 if (inherits(outcome, "error")) conditionMessage(outcome)
                                 else "an answer", ")"))
    } else if (cell$fixture == "bytes_ascii" && inherits(outcome, "error")) {
      expect_match(conditionMessage(outcome), "UTF-8", label = label)
    } else if (inherits(outcome, "error")) {
      expect_true(FALSE, label = paste0(label, ": unexpected error: ",
                                        conditionMessage(outcome)))
    } else {
      expect_equal(outcome$got, outcome$want, info = label, ignore_attr = FALSE)
    }
  }
})
