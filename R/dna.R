# Nucleotides as alignment tools read them.
#
# Genome sequence comes soft-masked (repeats in lower case), and MUMmer,
# e-mem and vmatch match it whatever the case: so do matches of
# nucleotides, the text folded natively before the search.  On request
# (`acgt_only`, as `mummer -n`) only the plain bases match: the strings are
# cut into runs of bases before the search, every other letter (N, the
# ambiguity codes, anything) parting two runs, and the rows found in the
# runs are mapped back to the strings and places given.  A record so read
# keeps the one it was made from in `given`, for the texts of the answer
# and everything that counts along the strings as given, and a cut one the
# string and offset of each run in `pieces`.

# Whether a match reads nucleotides: an alphabet asked for, both strands
# or the bases alone, or Bioconductor DNA or RNA on either side.
reads_nucleotides <- function(alphabet, both_strands, acgt_only, query, reference) {
  !is.null(alphabet) || both_strands || acgt_only ||
    any(c(query$alphabet, reference$alphabet) %in% c("DNA", "RNA"))
}

check_alphabet <- function(alphabet) {
  if (is.null(alphabet)) return(NULL)
  # Bioconductor's classes say "DNA" and "RNA": either case is taken.
  if (!is.character(alphabet) || length(alphabet) != 1L || is.na(alphabet) ||
      !tolower(alphabet) %in% c("dna", "rna")) {
    stop('`alphabet` must be NULL, "dna" or "rna"', call. = FALSE)
  }
  tolower(alphabet)
}

# The query and reference records of a match as it searches them: as
# given, or read as nucleotides.  The reference is NULL for the matches
# within the query.
nucleotide_pair <- function(query, reference, alphabet, both_strands, acgt_only) {
  alphabet <- check_alphabet(alphabet)
  check_flag(acgt_only, "acgt_only")
  if (!reads_nucleotides(alphabet, both_strands, acgt_only, query, reference)) {
    return(list(query = query, reference = reference))
  }
  if (identical(query$unit, "token")) {
    if (both_strands) stop("`both_strands` needs DNA or RNA text, not tokens", call. = FALSE)
    stop("nucleotides are text, not tokens: `alphabet`, `acgt_only` and `both_strands` need ",
         "`unit = \"char\"` or `\"byte\"`", call. = FALSE)
  }
  if (acgt_only) {
    bases <- base_alphabet(alphabet, query, reference)
    query <- cut_at_bases(query, bases)
    if (!is.null(reference)) reference <- cut_at_bases(reference, bases)
  } else if (has_gaps(query) || has_gaps(reference)) {
    # Both sides in runs, so that the rows of either map back.
    query <- cut_at_gaps(query)
    if (!is.null(reference)) reference <- cut_at_gaps(reference)
  } else {
    query <- fold_nucleotides(query)
    if (!is.null(reference)) reference <- fold_nucleotides(reference)
  }
  list(query = query, reference = reference)
}

# Gaps of an alignment, "-" and ".", in Bioconductor sequences: a place
# that matches nothing, as N does under `acgt_only`, and as the tools of
# the field leave gaps out.  Text given as text keeps them refused: there
# a "-" is no nucleotide code.
has_gaps <- function(items) {
  !is.null(items) && any(items$alphabet %in% c("DNA", "RNA")) &&
    (any(grepl("-", items$data, fixed = TRUE)) || any(grepl(".", items$data, fixed = TRUE)))
}

# The letters of a Bioconductor record folded, each gap read as an N so
# that a letter that is no code is named at its own place.
fold_with_gaps <- function(items) {
  .Call(C_R_nucleotideFold, chartr("-.", "nn", items$data), items$arg)
}

# The record of the runs between the gaps of a record's strings (folded),
# each run a string of its own, with `pieces` as cut_at_bases() gives
# them.  Bioconductor letters are ASCII: items are bytes.
cut_at_gaps <- function(items) {
  data <- items$data
  folded <- fold_with_gaps(items)
  at <- gregexpr("[^.-]+", data, perl = TRUE)
  member <- rep(seq_along(data), vapply(at, function(m) sum(m > 0L), 0L))
  offset <- unlist(lapply(at, function(m) m[m > 0L] - 1L), use.names = FALSE)
  size <- unlist(lapply(at, function(m) attr(m, "match.length")[m > 0L]), use.names = FALSE)
  pieces <- substring(folded[member], offset + 1L, offset + size)
  string <- if (is.null(items$origin)) member else items$origin[member]
  out <- derived_items(items, pieces)
  out$count <- length(pieces)
  out["origin"] <- list(NULL)
  out["ids"] <- list(NULL)
  out["index"] <- list(NULL)
  out$pieces <- list(string = string, offset = as.integer(offset), length = as.integer(size))
  out
}

# The record of a coverage of Bioconductor sequences with gaps: token ids,
# each letter folded its own code and each gap an id of its own, as
# base_ids() makes them, so that whole strings are counted once.
gap_ids <- function(items) {
  folded <- fold_with_gaps(items)
  after <- 255L
  ids <- lapply(seq_along(folded), function(k) {
    v <- as.integer(charToRaw(folded[[k]]))
    gap <- which(charToRaw(items$data[[k]]) %in% charToRaw("-."))
    v[gap] <- after + seq_along(gap)
    after <<- after + length(gap)
    v
  })
  new_items(ids, "token", items$count, items$origin, items$ids, arg = items$arg,
            id_name = items$id_name)
}

# The record as given: before folding or cutting.
given_items <- function(items) {
  if (is.null(items) || is.null(items$given)) items else items$given
}

# A record whose data are replaced by `data`, the record it was made from
# kept as `given` (the first one, when the record was made from another).
derived_items <- function(items, data) {
  out <- items
  out$data <- data
  out["given"] <- list(given_items(items))
  out
}

# An index over the letters as given would match them as given: the folded
# strings are searched instead.
fold_nucleotides <- function(items) {
  out <- derived_items(items, .Call(C_R_nucleotideFold, items$data, items$arg))
  out["index"] <- list(NULL)
  out
}

# Which bases the runs are made of: "rna" for a, c, g and u, else "dna".
# An alphabet asked for or a Bioconductor class decides; otherwise text
# with U and no T, in the reference (else the query), is RNA.
base_alphabet <- function(alphabet, query, reference) {
  if (!is.null(alphabet)) return(alphabet)
  said <- class_alphabet(query, reference)
  if (said != "auto") return(said)
  holds <- function(x, letters) any(vapply(letters, function(l) any(grepl(l, x, fixed = TRUE)), NA))
  for (x in list(reference$data, query$data)) {
    if (is.null(x)) next
    t <- holds(x, c("T", "t"))
    if (holds(x, c("U", "u")) && !t) return("rna")
    if (t) return("dna")
  }
  "dna"
}

# The record of the runs of bases of a record's strings, each run a string
# of its own, with `pieces`: the given string each run comes from, the
# items before it there and its length.  Text that is not ASCII is read as
# the engine reads it, converted to UTF-8, and in characters the items
# before a run are counted as characters.
cut_at_bases <- function(items, bases) {
  data <- items$data
  chars <- identical(items$unit, "char") &&
    any(grepl("[^\\x01-\\x7f]", data, perl = TRUE, useBytes = TRUE))
  if (chars) data <- char_text(data)
  runs <- .Call(C_R_basePieces, data, bases, chars, items$arg)
  string <- if (is.null(items$origin)) runs$member else items$origin[runs$member]
  out <- derived_items(items, runs$pieces)
  out$count <- length(runs$pieces)
  out["origin"] <- list(NULL)
  out["ids"] <- list(NULL)
  out["index"] <- list(NULL)
  out$pieces <- list(string = string, offset = runs$offset, length = nchar(runs$pieces, "bytes"))
  out
}

# The record of a coverage that matches only the plain bases: each string
# as token ids, a base (either case) the id of its letter and every other
# item an id of its own, which matches nothing.  No passage then runs
# through one, as with the runs of cut_at_bases(), while each string stays
# one string: coverage counts the items of a string covered by passages it
# shares with another, which runs counted apart would count twice.  Items
# keep their places, characters (or bytes) one id each.
base_ids <- function(items, alphabet) {
  if (identical(items$unit, "token")) {
    stop("nucleotides are text, not tokens: `alphabet` and `acgt_only` need ",
         "`unit = \"char\"` or `\"byte\"`", call. = FALSE)
  }
  bases <- base_alphabet(check_alphabet(alphabet), items, NULL)
  letters <- utf8ToInt(if (bases == "rna") "acguACGU" else "acgtACGT")
  data <- items$data
  if (identical(items$unit, "char")) data <- char_text(data)
  after <- 4L
  ids <- lapply(data, function(s) {
    v <- if (identical(items$unit, "byte")) as.integer(charToRaw(s)) else utf8ToInt(s)
    id <- (match(v, letters) - 1L) %% 4L + 1L
    other <- which(is.na(id))
    id[other] <- after + seq_along(other)
    after <<- after + length(other)
    id
  })
  new_items(ids, "token", items$count, items$origin, items$ids, arg = items$arg,
            id_name = items$id_name)
}

# The rows of a match found on records read as nucleotides, at the
# strings and places given.  Rows found in runs move to the run's string
# and by its offset; a "-" row's start, which counts along the reverse
# complement of its run, then counts along that of the whole string.  With
# runs, `unique = "per_query"` has found the passages once in their run:
# those that occur in another run of the same query string too are not
# once in it, and are dropped.
#
# `by_reference` keeps the rows whose passage occurs once in the reference,
# of all the rows the search found.
rows_on_given <- function(found, query, reference, unique, by_reference = FALSE) {
  if (by_reference) found <- take_rows(found, once_in_reference(found, reference))
  cut <- query$pieces
  if (is.null(cut)) return(found)
  self <- is.null(reference)
  minus <- if (is.null(found$minus)) logical(length(found$length)) else found$minus != 0L
  if (identical(unique, "per_query")) {
    keep <- once_in_string(found, query, minus)
    found <- take_rows(found, keep)
    minus <- minus[keep]
  }
  p <- found$query_string
  qs <- found$query_start
  found$query_string <- cut$string[p]
  n <- item_lengths(given_items(query), found$query_string)
  start <- cut$offset[p] + qs
  start[minus] <- (n - cut$offset[p] - cut$length[p] + qs)[minus]
  found$query_start <- start
  rcut <- if (self) cut else reference$pieces
  rp <- found$reference_string
  found$reference_string <- rcut$string[rp]
  found$reference_start <- rcut$offset[rp] + found$reference_start
  keys <- list(found$query_string, found$query_start, found$reference_string,
               found$reference_start)
  if (!is.null(found$minus)) keys <- c(keys[1L], list(found$minus), keys[-1L])
  take_rows(found, do.call(order, c(keys, method = "radix")))
}

# The given rows of the columns of a native answer: its vectors of one
# entry per row, and whatever else it holds as it is.
take_rows <- function(found, rows) {
  n <- length(found$length)
  columns <- lengths(found) == n & vapply(found, is.atomic, NA)
  found[columns] <- lapply(found[columns], `[`, rows)
  found
}

# Which rows found once in their query run are once in their whole query
# string: the passage's bases, read forward along the query, occur in no
# other run of that string.  Only strings of several runs need looking at.
once_in_string <- function(found, query, minus) {
  cut <- query$pieces
  keep <- rep(TRUE, length(found$length))
  several <- unique(cut$string[duplicated(cut$string)])
  ask <- which(cut$string[found$query_string] %in% several)
  if (length(ask) == 0L) return(keep)
  p <- found$query_string[ask]
  len <- found$length[ask]
  start <- found$query_start[ask]
  back <- minus[ask]
  start[back] <- (cut$length[p] - start - len + 2L)[back]
  bases <- substring(query$data[p], start, start + len - 1L)
  runs <- which(cut$string %in% several)
  index <- suffix_array(query$data[runs], unit = "byte")
  wanted <- unique(bases)
  at <- locate_patterns(index, wanted, unit = "byte")
  where <- paste(match(at$pattern, wanted), cut$string[runs][at$string])
  times <- table(where)
  mine <- paste(match(bases, wanted), cut$string[p])
  keep[ask] <- as.integer(times[mine]) == 1L
  keep
}

# Which rows' passages occur once in the reference: the passage is read
# where the row has it in the reference as searched (folded, or a run of
# bases), and counted over all its strings.
once_in_reference <- function(found, reference) {
  if (length(found$length) == 0L) return(integer())
  members <- item_members(reference, found$reference_string)
  start <- found$reference_start
  end <- start + found$length - 1L
  if (identical(reference$unit, "token")) {
    strings <- lapply(reference$data, function(ids) reference$tokens[ids])
    wanted <- lapply(seq_along(members), function(i) strings[[members[[i]]]][start[[i]]:end[[i]]])
  } else {
    strings <- reference$data
    wanted <- if (identical(reference$unit, "byte")) {
      bytes <- lapply(strings, charToRaw)
      vapply(seq_along(members), function(i) {
        rawToChar(bytes[[members[[i]]]][start[[i]]:end[[i]]])
      }, "")
    } else {
      substring(char_text(strings)[members], start, end)
    }
  }
  first <- !duplicated(wanted)
  times <- count_occurrences(strings, wanted[first], unit = reference$unit)
  which(times[match(wanted, wanted[first])] == 1)
}
