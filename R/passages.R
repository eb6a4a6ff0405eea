# Every passage, not only the longest: maximal repeats, passages shared by
# several strings, and maximal exact matches between two sets of strings,
# all on the suffix-array engine.

not_on_tree <- "passages are searched on its strings, give those instead"

passages <- function(items, min_length, min_strings, locate) {
  if (!is.null(items$given)) return(passages_on_given(items, min_length, min_strings, locate))
  found <- .Call(C_R_zzrPassages, items, min_length, min_strings, locate, session_cache)
  if (is.null(found)) raise_interrupt()
  texts <- found$texts
  if (identical(items$unit, "token")) {
    texts <- vapply(texts, function(ids) paste(items$tokens[ids], collapse = " "), "")
  }
  texts <- as.character(texts)
  if (identical(items$unit, "char")) Encoding(texts) <- "UTF-8"
  if (!locate) {
    return(as_rows(list(passage = texts, length = found$length,
                        occurrences = found$occurrences, strings = found$strings)))
  }
  p <- found$passage
  rows <- as_rows(list(passage = texts[p], string = found$string, start = found$start,
                       end = found$start + found$length[p] - 1L))
  with_doc_ids(rows, items$ids, name = items$id_name)
}

shared_in_group <- function(x, min_length, min_strings, unit, locate, by = NULL,
                            ignore_case = FALSE) {
  passages(as_items(x, unit, tree = not_on_tree, in_group = TRUE, ignore_case = ignore_case),
           min_length, min_strings, locate)
}

repeats_in_group <- function(x, min_length, unit, locate, by = NULL, ignore_case = FALSE) {
  passages(as_items(x, unit, tree = not_on_tree, in_group = TRUE, ignore_case = ignore_case),
           min_length, 1L, locate)
}

#' Every repeated or shared passage
#'
#' `repeated_passages()` lists every maximal repeat of at least `min_length`
#' items: a passage that occurs at least twice (in one string or in
#' several, overlaps included) and cannot be made longer, to the left or to
#' the right, without losing one of its occurrences. `shared_passages()`
#' keeps those whose occurrences lie in at least `min_strings` different
#' strings: the passages that texts share, for text reuse.
#'
#' A passage is listed once however often it occurs. A shorter passage
#' inside a longer one is listed too when it occurs at more places than the
#' longer one: `"ab"` in `c("abcd", "abcd", "abx")` is a passage of its own,
#' since it occurs three times and `"abcd"` twice.
#'
#' Lengths are counted in the unit of the strings, as in
#' [longest_repeated_substrings()]: whole characters, bytes or tokens.
#' With `ignore_case = TRUE` a passage is shown as it reads at its first
#' occurrence, and a located row as it reads at its own place.
#' Passages come in the order of their first occurrence (the position of the
#' string among the inputs, then the start), the longer first where two
#' begin at the same place.
#'
#' With `locate = TRUE` the answer has one row per occurrence: the passage,
#' the string it occurs in (its position among the inputs, empty strings
#' included), and its first and last item there. Such an answer can be far
#' larger than the input (a run of one letter repeats at every place); past
#' `getOption("zazirezo.max_rows", 1e7)` rows the search stops with an
#' error that gives the number of rows, before making any.
#'
#' @inheritParams longest_repeated_substrings
#' @param x A character vector without `NA`, a string set made by
#'   [string_set()], or with `unit = "token"` a list of token vectors.
#' @param min_length Whole number, at least 1: the shortest passage given.
#' @param min_strings Whole number, at least 1: the number of different
#'   strings a passage must occur in.
#' @return A data frame with one row per passage: `passage` (for tokens, the
#'   tokens pasted with a space), `length`, `occurrences` and `strings` (the
#'   number of different strings it occurs in); with `locate = TRUE` one row
#'   per occurrence: `passage`, `string`, `doc_id` (when the strings have
#'   ids), `start` and `end`. With `by`, or a list of groups, the rows of
#'   every group in one data frame, the group in a first column `group`.
#' @seealso [matching_passages()] for the matches between two texts,
#'   [shared_coverage()] for how much of each text another one shares.
#' @examples
#' repeated_passages("abcabcxabc", min_length = 2)
#' repeated_passages("abcabcxabc", min_length = 2, locate = TRUE)
#'
#' # Passages of at least 25 characters that two Austen openings share
#' books <- c("emma", "persuasion", "pride_and_prejudice", "mansfield_park",
#'            "northanger_abbey", "sense_and_sensibility")
#' openings <- vapply(books, function(b) {
#'   lines <- readLines(system.file("extdata", paste0(b, ".txt"), package = "Zazirezo"))
#'   paste(lines, collapse = " ")
#' }, "")
#' shared_passages(openings, min_length = 25)
#' head(shared_passages(openings, min_length = 25, locate = TRUE))
#'
#' # In words: runs of four words that four of the six share
#' words <- strsplit(openings, "\\s+")
#' shared_passages(words, min_length = 4, min_strings = 4, unit = "token")
#'
#' # What share of each opening lies in passages of 25 characters or more
#' # that it shares with another
#' round(shared_coverage(openings, 25, value = "share"), 3)
#' @export
repeated_passages <- function(x, min_length, unit = c("char", "byte", "token"), locate = FALSE,
                              by = NULL, text = "text", doc_id = "doc_id", ignore_case = FALSE) {
  items <- as_items(x, unit, by, text, doc_id, tree = not_on_tree, grouped = TRUE,
                    ignore_case = ignore_case)
  if (!is.null(items$groups)) {
    return(run_groups(repeats_in_group, items$x, items$by,
                      list(min_length = min_length, unit = unit, locate = locate,
                           ignore_case = ignore_case),
                      id_name = items$id_name))
  }
  passages(items, min_length, 1L, locate)
}

#' @rdname repeated_passages
#' @export
shared_passages <- function(x, min_length, min_strings = 2, unit = c("char", "byte", "token"),
                            locate = FALSE, by = NULL, text = "text", doc_id = "doc_id",
                            ignore_case = FALSE) {
  items <- as_items(x, unit, by, text, doc_id, tree = not_on_tree, grouped = TRUE,
                    ignore_case = ignore_case)
  if (!is.null(items$groups)) {
    return(run_groups(shared_in_group, items$x, items$by,
                      list(min_length = min_length, min_strings = min_strings, unit = unit,
                           locate = locate, ignore_case = ignore_case),
                      id_name = items$id_name))
  }
  passages(items, min_length, min_strings, locate)
}

# The items of a query and a reference for one joined search: the index of
# either is not searched (the two need one index over both), only its
# strings, and token ids are renumbered into one dictionary.
joined_items <- function(query, reference) {
  query["index"] <- list(NULL)
  reference["index"] <- list(NULL)
  if (identical(query$unit, "token")) {
    tokens <- union(query$tokens, reference$tokens)
    reference$data <- lapply(reference$data, function(ids) match(reference$tokens[ids], tokens))
    reference$tokens <- tokens
    query$tokens <- tokens
  }
  list(query = query, reference = reference)
}

# The alphabet of both strands of a call: the one asked for, else what a
# Bioconductor class says, else what the reference's letters say (its T or
# U), else what the query's do.  The reference's letters are checked on
# the way.
strand_alphabet <- function(query, reference, alphabet = NULL) {
  if (!is.null(alphabet)) return(alphabet)
  said <- class_alphabet(query, reference)
  if (said != "auto") return(said)
  held <- .Call(C_R_nucleotideAlphabet, reference$data, "reference")
  if (is.na(held)) "auto" else held
}

# The alphabet a Bioconductor class of either input says, else "auto".
class_alphabet <- function(query, reference) {
  classes <- c(query$alphabet, reference$alphabet)
  if ("RNA" %in% classes) return("rna")
  if ("DNA" %in% classes) return("dna")
  "auto"
}

# The answer of a match on both strands from the engine's rows, already in
# their order and with their places on the query as given.
strand_rows <- function(found, q, r, passage) {
  out <- found[c("query_string", "query_start", "reference_string", "reference_start", "length")]
  out$strand <- c("+", "-")[found$minus + 1L]
  out$query_forward_start <- found$query_forward_start
  out$query_forward_end <- found$query_forward_end
  if (isTRUE(passage)) {
    out$passage <- item_text(r, out$reference_string, out$reference_start, out$length)
  }
  match_frame(out, q$ids, r$ids)
}

#' Maximal exact matches between texts
#'
#' `matching_passages()` lists the maximal exact matches between a query and
#' a reference: every pair of places, one in a query string and one in a
#' reference string, where the same passage of at least `min_length` items
#' occurs and which cannot be extended, to the left or to the right, on
#' both sides at once. These are the matches that MUMmer's `mummer -maxmatch`
#' reports for DNA, and they find text reuse between documents as well.
#'
#' `unique` keeps the matches whose passage occurs only at their two places.
#' `unique = "reference"` gives MUMmer's `mummer -mumreference` (its
#' default): the matches whose passage occurs once in the reference (all
#' its strings together), however often in the query.
#' `unique = "per_query"` gives MUMmer's `mummer -mum`, which matches each
#' query record on its own: the passage occurs exactly once in the
#' reference (all its strings together) and once in the match's own query
#' string, however often the other query strings hold it. `unique = TRUE` is
#' stricter: once in the reference and once in all the query strings
#' together. Without a reference, the matches are between two different
#' places of the query, each pair once, the earlier place first (as
#' `repeat-match` gives); `unique = TRUE` then keeps passages that occur
#' exactly twice, and `"per_query"` is refused.
#'
#' For DNA and RNA, `both_strands = TRUE` also matches the reverse
#' complement of each query string against the reference (as `mummer -b`):
#' those rows have `strand` `"-"`, and their `query_start` counts along the
#' reverse complement, from its start, as MUMmer's does. Beside it,
#' `query_forward_start` and `query_forward_end` give the same bases on the
#' query string as it was given: for a string of `n` items, from
#' `n - (query_start + length - 1) + 1` to `n - query_start + 1` (on `"+"`
#' rows, `query_start` to `query_start + length - 1`). The letters are read
#' as IUPAC codes (A, C, G, T or U, R, Y, S, W, K, M, B, D, H, V and N, in
#' either case). RNA is complemented A to U: the text is RNA when a
#' Bioconductor class says so (an `RNAStringSet`, even without a U), or when
#' the reference (else the query) holds U; `alphabet = "dna"` or `"rna"`
#' says which whatever the class or the letters. Any other letter is
#' refused with an error that names it and where it is, as is text mixing T
#' and U. The query may come in any form the searches take: a string set, a
#' suffix array, a data frame or Bioconductor sequences too.
#'
#' The gaps of an alignment, `-` and `.`, in Bioconductor sequences (a
#' `DNAStringSet` read from an aligned FASTA file) are places that match
#' nothing, as N under `acgt_only = TRUE`: no match runs through one, and
#' every position still counts the gaps before it, as the sequence holds
#' them. [shared_coverage()] reads them so too. In text given as text a gap
#' is no nucleotide code, and is refused.
#'
#' DNA and RNA are matched as alignment tools read them: whatever the case
#' of the letters, as MUMmer, e-mem and vmatch do, so that soft-masked
#' sequence (repeats in lower case, the rest upper case, as genome FASTA
#' files come) matches across the masks. The text is read as nucleotides
#' with `alphabet = "dna"` or `"rna"`, with `both_strands = TRUE` or
#' `acgt_only = TRUE`, and for Bioconductor `DNAString`, `DNAStringSet`,
#' `RNAString` and `RNAStringSet` inputs; its letters must then be IUPAC
#' codes, in either case. `n` matches `n`, as in `mummer` without `-n`.
#' `acgt_only = TRUE` matches only the plain bases, as `mummer -n`: A, C, G
#' and T (U for RNA), in either case, while every other letter (N, the
#' ambiguity codes such as R or Y, anything else) matches nothing, so that
#' no match runs through one. Positions stay those of the strings as
#' given, and `unique` still counts a passage over whole strings (for
#' `"per_query"`, over the whole of its query string).
#'
#' `ignore_case = TRUE` matches any text whatever its case, folded as
#' [count_occurrences()] folds it (see [longest_repeated_substrings()]).
#'
#' `passage = TRUE` adds the matched text, as it reads in the reference
#' (on `"-"` rows, the reverse complement of the query's bases); for tokens,
#' the tokens pasted with a space.
#'
#' The answer grows with the number of matches, which a repetitive text can
#' make far larger than the input: past `getOption("zazirezo.max_rows",
#' 1e7)` matches (those of both strands together), or past what their rows
#' would take of the memory limit (see [tree_memory]), the search stops with
#' an error giving their number, before it makes any row.
#'
#' @param query,reference Character vectors without `NA` (or string sets,
#'   or with `unit = "token"` lists of token vectors); `reference = NULL`
#'   for the matches within the query.
#' @param min_length Whole number, at least 1: the shortest match given.
#' @param unique `FALSE` for every match; `"reference"` for matches whose
#'   passage occurs once in the reference (`mummer -mumreference`); `TRUE`
#'   for matches whose passage occurs once in the reference and once in the
#'   whole query;
#'   `"per_query"` for once in the reference and once in its own query
#'   string (`mummer -mum`).
#' @param both_strands `TRUE` to match the reverse complements of the query
#'   strings too (DNA or RNA letters).
#' @param passage `TRUE` for a `passage` column with the matched text.
#' @param alphabet `NULL` (the default) to match the letters as they are,
#'   unless the inputs are Bioconductor DNA or RNA or `both_strands` or
#'   `acgt_only` asks for nucleotides; `"dna"` or `"rna"` to read them as
#'   nucleotides, whose case does not count.
#' @param acgt_only `TRUE` to match only A, C, G and T (U for RNA), in
#'   either case, as `mummer -n`: every other letter matches nothing, and
#'   may be anything.
#' @param blocks `NULL`, or a whole number: cut the documents into this many
#'   blocks of about equal text and search each pair of blocks as one task
#'   (see Corpora in blocks). With `NULL`, `getOption("zazirezo.block_memory")`
#'   (bytes per worker) cuts them when it is set; otherwise, and unless
#'   `series` or `to` is given, the search is one call.
#' @param series `NULL`, or the series of each document: a vector of one
#'   value per document, or the name of a column of a data frame of
#'   documents. Matches between two documents of the same series (the issues
#'   of one newspaper, the records of one genome), and within one document,
#'   are left out. Not with a reference.
#' @param to `NULL`, or a DBI connection: the rows are written to a table of
#'   it as the tasks finish, and the call returns a list of the table's name
#'   (`table`) and its number of rows (`rows`); [written_rows()] reads them
#'   back in order. The same call again writes only the tasks not yet
#'   written.
#' @section Corpora in blocks:
#' With `blocks`, `series`, `to` or the option `zazirezo.block_memory`, the
#' documents are cut into blocks, and each pair of blocks (each block with
#' itself and with every later block; with a reference, each query block with
#' each reference block) is one task, searched on its own. The matches
#' between two documents depend on those two alone, so the rows are those of
#' one call, in the same order, numbered and named as one call numbers and
#' names the documents. The tasks run on the caller's future plan
#' ([future::plan()]: this session, `multisession`, `cluster`, or a scheduler
#' through future.batchtools), as many at once as it has workers, and report
#' their progress through progressr. The memory limit and the row limit then
#' hold for each task; a task in a worker process runs the engine on one
#' thread, unless `zazirezo.threads` is set. Under a budget of
#' `zazirezo.block_memory` bytes a block holds about 1/40 of it in text, so
#' that a task of two blocks fits in what it adds to its worker (about 80 MB
#' of R and the package are not counted).
#' Documents of one series are kept in one block where they fit, and a pair
#' of blocks of one series is not searched at all. A task that fails is run
#' again once; if it fails again the call stops with an error naming its two
#' blocks. `unique` must be `FALSE`: uniqueness is a property of the whole
#' corpus.
#' @inheritParams longest_repeated_substrings
#' @return A data frame with one row per match: `query_string`,
#'   `query_start`, `reference_string`, `reference_start` (positions among
#'   the inputs and items from 1) and `length`, sorted by query string and
#'   start, then reference string and start; `query_id` and `reference_id`
#'   after the string columns when the strings have ids; with
#'   `both_strands`, the columns `strand`, `query_forward_start` and
#'   `query_forward_end` too; with `passage = TRUE`, a last column
#'   `passage`. [as_granges()] makes either side of the rows Bioconductor
#'   ranges.
#' @examples
#' matching_passages("xxabcdyy", "zabcdzzabq", min_length = 3)
#' matching_passages("xxabcdyy", "zabcdzzabq", min_length = 3, passage = TRUE)
#' matching_passages("abcxabcyabc", min_length = 3)
#' # DNA on both strands
#' matching_passages("ACGTTGCA", "TTGCAACGT", min_length = 4, both_strands = TRUE)
#' # Unique in each query string, as mummer -mum, or in all of them together
#' matching_passages(c("xACGTA", "yACGTA"), "zACGTAw", min_length = 4, unique = "per_query")
#' matching_passages(c("xACGTA", "yACGTA"), "zACGTAw", min_length = 4, unique = TRUE)
#'
#' # Two stretches of fruit-fly DNA: the matches between them, on both
#' # strands, and the repeats within the first (as repeat-match gives them)
#' fasta <- readLines(system.file("extdata", "fly_upstream.fa", package = "Zazirezo"))
#' header <- startsWith(fasta, ">")
#' fly <- vapply(split(fasta[!header], cumsum(header)[!header]), paste, "", collapse = "")
#' head(matching_passages(fly[2], fly[1], min_length = 14, both_strands = TRUE))
#' head(matching_passages(fly[1], min_length = 20))
#' @export
matching_passages <- function(query, reference = NULL, min_length, unique = FALSE,
                              both_strands = FALSE, unit = c("char", "byte", "token"),
                              text = "text", doc_id = "doc_id", passage = FALSE,
                              alphabet = NULL, acgt_only = FALSE, ignore_case = FALSE,
                              blocks = NULL, series = NULL, to = NULL) {
  if (is_blocked(blocks, series, to)) return(blocked_search("matches", as.list(environment())))
  q <- as_items(query, unit, NULL, text, doc_id, "query", tree = not_on_tree,
                ignore_case = ignore_case)
  self <- is.null(reference)
  r <- NULL
  if (!self) {
    r <- as_items(reference, q$unit, NULL, text, doc_id, "reference", tree = not_on_tree,
                  ignore_case = ignore_case)
    joined <- joined_items(q, r)
    q <- joined$query
    r <- joined$reference
  }
  check_flag(passage, "passage")
  check_flag(both_strands, "both_strands")
  found <- NULL
  if (both_strands && !self && isFALSE(acgt_only) && isFALSE(unique) &&
      !identical(q$unit, "token") && !has_gaps(q) && !has_gaps(r)) {
    # Every match on both strands: the engine folds the letters and makes
    # the reverse complements as it reads them, and gives the rows in their
    # order.  Whatever it does not serve takes the way below.
    asked <- check_alphabet(alphabet)
    found <- .Call(C_R_zzrMatches, q, r, min_length, FALSE,
                   if (is.null(asked)) class_alphabet(q, r) else asked, session_cache)
    if (is.null(found)) raise_interrupt()
    if (!is.null(found$fallback)) found <- NULL
  }
  if (!is.null(found)) return(strand_rows(found, q, r, passage))
  read <- nucleotide_pair(q, r, alphabet, both_strands, acgt_only)
  q <- read$query
  r <- read$reference
  by_reference <- identical(unique, "reference")
  if (by_reference) {
    if (self) stop("`unique = \"reference\"` needs a reference", call. = FALSE)
    unique <- FALSE
  }
  minus <- NULL
  if (both_strands) {
    if (self) stop("`both_strands` needs a reference", call. = FALSE)
    if (q$unit == "token") stop("`both_strands` needs DNA or RNA text, not tokens", call. = FALSE)
    minus <- q
    minus$data <- .Call(C_R_reverseComplement, q$data,
                        strand_alphabet(q, r, check_alphabet(alphabet)), "query")
  }
  found <- .Call(C_R_zzrMatches, q, r, min_length, unique, minus, session_cache)
  if (is.null(found)) raise_interrupt()
  found <- rows_on_given(found, q, r, unique, by_reference)
  q <- given_items(q)
  r <- given_items(r)
  out <- found[c("query_string", "query_start", "reference_string", "reference_start", "length")]
  if (!is.null(minus)) {
    out$strand <- c("+", "-")[found$minus + 1L]
    rows <- order(out$query_string, found$minus, out$query_start, out$reference_string,
                  out$reference_start, method = "radix")
    out <- lapply(out, `[`, rows)
    # A "-" row's start counts along the reverse complement; the same bases
    # on the query as given end where that start is, counted from the end.
    n <- item_lengths(q, out$query_string)
    last <- out$query_start + out$length - 1L
    reverse <- out$strand == "-"
    out$query_forward_start <- ifelse(reverse, n - last + 1L, out$query_start)
    out$query_forward_end <- ifelse(reverse, n - out$query_start + 1L, last)
  }
  # The reference holds the matched text on either strand.
  if (isTRUE(passage)) {
    out$passage <- item_text(if (self) q else r, out$reference_string, out$reference_start,
                             out$length)
  }
  match_frame(out, q$ids, if (self) q$ids else r$ids)
}

# The rows of matches with the ids of their strings, as one call and the
# blocked searches name them.
match_frame <- function(rows, qids, rids) {
  out <- with_doc_ids(as_rows(rows), qids, "query_string", "query_id")
  with_doc_ids(out, rids, "reference_string", "reference_id")
}

# The members of items' data that given string numbers name: the data
# leaves out the empty strings that `origin` puts back.
item_members <- function(items, given) {
  if (is.null(items$origin)) given else match(given, items$origin)
}

# Whole characters of text as the engine reads it, by the same conversion
# (bytes-marked and native text are its bytes, latin1 is converted), marked
# UTF-8 for R's character functions.
char_text <- function(x) {
  x <- utf8_text(x, "x")
  Encoding(x) <- "UTF-8"
  x
}

# The number of items of the given strings of `items`.  Each string is read
# once, however many rows name it: a match's string can be megabytes long.
item_lengths <- function(items, given) {
  at <- unique(given)
  data <- items$data[item_members(items, at)]
  n <- switch(items$unit, token = lengths(data), byte = nchar(data, type = "bytes"),
              char = nchar(char_text(data), type = "chars"))
  n[match(given, at)]
}

# The text of `length` items from `start` in the given strings of `items`,
# each string converted (or split into bytes) once.
item_text <- function(items, given, start, length) {
  at <- unique(given)
  data <- items$data[item_members(items, at)]
  row <- match(given, at)
  end <- start + length - 1L
  switch(items$unit,
         token = vapply(seq_along(row), function(i) {
           paste(items$tokens[data[[row[[i]]]][start[[i]]:end[[i]]]], collapse = " ")
         }, ""),
         byte = {
           bytes <- lapply(data, charToRaw)
           vapply(seq_along(row), function(i) {
             rawToChar(bytes[[row[[i]]]][start[[i]]:end[[i]]])
           }, "")
         },
         char = substring(char_text(data)[row], start, end))
}

#' How much of each text another one shares
#'
#' For every pair of strings, the number of items of the first that lie in
#' passages of at least `min_length` items it shares with the second: a
#' measure of text reuse between documents, as plagiarism detection uses it.
#' The diagonal counts what each string shares with itself elsewhere (its own
#' repeats).
#'
#' A corpus of many documents shares little between most pairs, and its
#' coverage is mostly zeros: 10,000 documents make a dense matrix of 800 MB
#' however few of them share anything. `as = "sparse"` gives the same matrix
#' as a sparse [Matrix::dgCMatrix-class] (package Matrix), and `as =
#' "pairs"` a data frame of its non-zero cells; both cost memory by what the
#' documents share, not by their number. The default stays a dense matrix,
#' whatever the answer, so that the class of the answer depends on the call
#' alone.
#'
#' What is made is counted against the memory limit (see [tree_memory]) before
#' it is made: the dense matrix, 8 bytes a cell, before the search starts; the
#' non-zero cells of the other two from the passages the search finds, before
#' any cell is made. A dense matrix over the limit stops with an error that
#' names `as = "sparse"`.
#'
#' A corpus can be searched in blocks, on the caller's future plan, as
#' [matching_passages()] searches one (see its section Corpora in blocks):
#' with `blocks`, `series`, `to` or the option `zazirezo.block_memory`. The
#' answer is the same; with `series`, the cells of two documents of one
#' series (the diagonal too) are left empty; `to` takes `as = "pairs"`, and
#' its table holds the places of the two documents beside their ids
#' (`string_a`, `string_b`), by which [written_rows()] orders them.
#'
#' @inheritParams repeated_passages
#' @inheritParams matching_passages
#' @param alphabet `NULL` (the default) to compare the letters as they are,
#'   unless the strings are Bioconductor DNA or RNA; `"dna"` or `"rna"` to
#'   read them as nucleotides, whose case does not count (see
#'   [matching_passages()]).
#' @param acgt_only `TRUE` to match only A, C, G and T (U for RNA), in
#'   either case, as [matching_passages()] does: every other letter (N, the
#'   ambiguity codes, anything) is covered by nothing, and no passage runs
#'   through one. The letters are read as nucleotides, whose case does not
#'   count; shares stay those of the whole strings.
#' @param as What to give: `"matrix"` (the default), a dense numeric matrix;
#'   `"sparse"`, the same matrix as a sparse `dgCMatrix` of the Matrix
#'   package; `"pairs"`, a data frame of the non-zero cells.
#' @param value `"count"` (the default) for the number of items covered,
#'   `"share"` for that number over the length of the covered string in items
#'   (characters, bytes or tokens, as `unit` counts them, whatever form the
#'   strings came in: a data frame's text column, tokens, a string set). An
#'   empty string has shares of 0. The pairs frame has both columns whatever
#'   `value` says.
#' @return With `as = "matrix"` or `"sparse"`, a square matrix with one row and
#'   one column per string (named by the ids of the strings when they have
#'   them, as the names of `x` or a `doc_id` column): entry `[i, j]` is the
#'   number (or share) of the items of string `i` covered by passages shared
#'   with string `j`. No strings give a 0 by 0 matrix. With `as = "pairs"`, a
#'   data frame with one row per non-zero cell, ordered by `doc_a` and then
#'   `doc_b`: `doc_a` and `doc_b` (the ids of the strings when they have
#'   them, otherwise their positions among the inputs), `shared` (the items of
#'   `doc_a` covered by passages shared with `doc_b`) and `share` (`shared`
#'   over the length of `doc_a`). [plot_coverage()] draws any of the three.
#' @seealso [plot_coverage()] for a heat map of the shares.
#' @examples
#' x <- c(a = "the cat sat on the mat", b = "a cat sat on a hat", c = "nothing alike")
#' shared_coverage(x, min_length = 6)
#' shared_coverage(x, min_length = 6, value = "share")
#' shared_coverage(x, min_length = 6, as = "pairs")
#' if (requireNamespace("Matrix", quietly = TRUE)) {
#'   shared_coverage(x, min_length = 6, as = "sparse")
#' }
#' @export
shared_coverage <- function(x, min_length, unit = c("char", "byte", "token"), text = "text",
                            doc_id = "doc_id", as = c("matrix", "sparse", "pairs"),
                            value = c("count", "share"), alphabet = NULL,
                            ignore_case = FALSE, blocks = NULL, series = NULL, to = NULL,
                            acgt_only = FALSE) {
  if (is_blocked(blocks, series, to)) return(blocked_search("coverage", as.list(environment())))
  as <- match.arg(as)
  value <- match.arg(value)
  if (as == "sparse" && !requireNamespace("Matrix", quietly = TRUE)) {
    stop('`as = "sparse"` needs the Matrix package: install it, or ask for `as = "pairs"`',
         call. = FALSE)
  }
  items <- as_items(x, unit, NULL, text, doc_id, tree = not_on_tree, ignore_case = ignore_case)
  check_flag(acgt_only, "acgt_only")
  items <- if (acgt_only) {
    base_ids(items, alphabet)
  } else if (has_gaps(items) && !identical(items$unit, "token")) {
    gap_ids(items)
  } else {
    nucleotide_pair(items, NULL, alphabet, FALSE, FALSE)$query
  }
  cells <- coverage_cells(items, min_length, if (as == "matrix") "dense" else "sparse")
  coverage_answer(cells, items$count, items$ids, coverage_lengths(items), as, value)
}
