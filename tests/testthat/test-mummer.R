# matching_passages() next to MUMmer's mummer and repeat-match on real DNA:
# the fixture's two 20 kb records of fruit-fly upstream sequence.  Both
# tools give 1-based positions, so rows compare as they are once MUMmer's
# columns are put in our order.
#
# tools/run_r_tests.R sets ZAZIREZO_NEED_MUMMER, and tools/deps.sh installs
# mummer for `make test`: there a missing mummer is an error, not a skip.
# Elsewhere (R CMD check, CRAN) the comparison skips without it.
need_mummer <- function() {
  if (nzchar(Sys.getenv("ZAZIREZO_NEED_MUMMER"))) {
    if (!nzchar(Sys.which("mummer")) || !nzchar(Sys.which("repeat-match"))) {
      stop("mummer and repeat-match are needed here: sh tools/deps.sh test installs them",
           call. = FALSE)
    }
    return(invisible())
  }
  skip_on_cran()
  skip_if(!nzchar(Sys.which("mummer")) || !nzchar(Sys.which("repeat-match")),
          "MUMmer is not installed")
}

fly_records <- function() {
  lines <- readLines(system.file("extdata", "fly_upstream.fa", package = "Zazirezo"))
  record <- cumsum(startsWith(lines, ">"))
  keep <- !startsWith(lines, ">")
  unname(vapply(split(lines[keep], record[keep]), paste, "", collapse = ""))
}

# Records named s1, s2, ... so that MUMmer's names give back our string
# numbers; 60 columns as in the fixture.
write_fasta <- function(x) {
  path <- tempfile(fileext = ".fa")
  body <- lapply(seq_along(x), function(i) {
    s <- x[[i]]
    starts <- seq(1, nchar(s), 60)
    c(paste0(">s", i), substring(s, starts, starts + 59))
  })
  writeLines(unlist(body), path)
  path
}

run_tool <- function(tool, args) {
  out <- suppressWarnings(system2(tool, args, stdout = TRUE, stderr = FALSE))
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) stop(tool, " failed with status ", status, call. = FALSE)
  out
}

string_number <- function(name) as.integer(sub("^s", "", name))

# mummer's rows as "query_string query_start reference_string
# reference_start length strand".  Each query record opens with "> name",
# and its reverse-strand rows with "> name Reverse".  A row is "ref_start
# query_start length", or with several reference records "ref_name
# ref_start query_start length".  A reverse row's query_start counts along
# the reverse complement of the query record, as ours does; with -c it is
# the position on the forward strand of the match's first base, that is its
# right end there: n - ours + 1 for a record of n bases.
mummer_rows <- function(query, reference, args) {
  out <- run_tool("mummer", c(args, write_fasta(reference), write_fasta(query)))
  out <- out[!startsWith(out, "#") & nzchar(trimws(out))]
  header <- startsWith(out, ">")
  fields <- strsplit(trimws(sub("^>", "", out)), "[[:space:]]+")
  block <- cumsum(header)
  names_of <- vapply(fields[header], `[[`, "", 1L)[block]
  reverse <- vapply(fields[header], function(f) length(f) > 1 && f[[2]] == "Reverse", NA)[block]
  rows <- fields[!header]
  names_of <- names_of[!header]
  reverse <- reverse[!header]
  if (length(rows) == 0) return(character())
  four <- lengths(rows) == 4L
  cols <- function(k3, k4) as.numeric(vapply(rows, function(f) f[[if (length(f) == 4L) k4 else k3]], ""))
  ref_string <- ifelse(four, string_number(vapply(rows, `[[`, "", 1L)), 1L)
  ref_start <- cols(1L, 2L)
  query_string <- string_number(names_of)
  query_start <- cols(2L, 3L)
  if ("-c" %in% args) {
    n <- nchar(query)[query_string]
    query_start[reverse] <- n[reverse] - query_start[reverse] + 1
  }
  sprintf("%d %.0f %d %.0f %.0f %s", query_string, query_start, ref_string, ref_start,
          cols(3L, 4L), ifelse(reverse, "-", "+"))
}

our_rows <- function(found) {
  strand <- if (is.null(found$strand)) rep("+", nrow(found)) else found$strand
  sprintf("%d %.0f %d %.0f %.0f %s", found$query_string, found$query_start,
          found$reference_string, found$reference_start, found$length, strand)
}

test_that("mummer -maxmatch, -mum and -b find the matches that matching_passages() finds", {
  need_mummer()
  fly <- fly_records()
  query <- fly[[2]]
  reference <- fly[[1]]
  halves <- function(s) substring(s, c(1, 10001), c(10000, 20000))
  # The halves make several records on both sides, which mummer reports
  # with a column of reference names and one block per query record.
  cases <- list(
    list(args = "-maxmatch", min_length = 10, unique = FALSE, both = FALSE),
    list(args = "-maxmatch", min_length = 12, unique = FALSE, both = FALSE),
    list(args = "-mum", min_length = 8, unique = TRUE, both = FALSE),
    list(args = c("-maxmatch", "-b"), min_length = 12, unique = FALSE, both = TRUE),
    list(args = c("-maxmatch", "-b", "-c"), min_length = 12, unique = FALSE, both = TRUE),
    list(args = c("-mum", "-b"), min_length = 8, unique = TRUE, both = TRUE),
    list(args = c("-maxmatch", "-b"), min_length = 10, unique = FALSE, both = TRUE, halves = TRUE),
    list(args = c("-maxmatch", "-b", "-c"), min_length = 10, unique = FALSE, both = TRUE,
         halves = TRUE)
  )
  for (case in cases) {
    q <- if (isTRUE(case$halves)) halves(query) else query
    r <- if (isTRUE(case$halves)) halves(reference) else reference
    label <- paste(c(case$args, "-l", case$min_length, if (isTRUE(case$halves)) "on halves"),
                   collapse = " ")
    theirs <- mummer_rows(q, r, c(case$args, "-l", case$min_length))
    ours <- our_rows(matching_passages(q, r, min_length = case$min_length, unique = case$unique,
                                       both_strands = case$both))
    expect_gt(length(theirs), 0, label = label)
    expect_identical(sort(ours), sort(theirs), info = label)
    if (case$both) expect_true(any(endsWith(theirs, "-")), label = label)
  }
})

test_that("mummer -mum counts uniqueness within each query record, ours over the whole query", {
  need_mummer()
  fly <- fly_records()
  query <- substring(fly[[2]], c(1, 10001), c(10000, 20000))
  reference <- substring(fly[[1]], c(1, 10001), c(10000, 20000))
  # mummer matches each query record against the reference on its own, so a
  # passage once in each of two query records is unique for it twice over;
  # unique = TRUE asks for once in all the query strings together.  Its rows
  # are then those of each query string searched alone, and ours a strict
  # part of them on these halves.
  theirs <- mummer_rows(query, reference, c("-mum", "-l", 9))
  one_by_one <- unlist(lapply(seq_along(query), function(i) {
    found <- matching_passages(query[[i]], reference, min_length = 9, unique = TRUE)
    found$query_string <- rep(i, nrow(found))
    our_rows(found)
  }))
  together <- our_rows(matching_passages(query, reference, min_length = 9, unique = TRUE))
  expect_identical(sort(one_by_one), sort(theirs))
  per_query <- our_rows(matching_passages(query, reference, min_length = 9, unique = "per_query"))
  expect_identical(sort(per_query), sort(theirs))
  expect_true(all(together %in% theirs))
  dropped <- setdiff(theirs, together)
  expect_gt(length(dropped), 0)
  # Each row dropped has its passage in the other query half as well.
  for (row in dropped) {
    f <- strsplit(row, " ")[[1]]
    i <- as.integer(f[[1]])
    start <- as.integer(f[[2]])
    passage <- substr(query[[i]], start, start + as.integer(f[[5]]) - 1L)
    expect_true(grepl(passage, query[[3L - i]], fixed = TRUE), label = row)
  }
})

test_that("unique = \"per_query\" gives mummer -mum's rows on many fly records, both strands too", {
  need_mummer()
  path <- system.file("extdata", "dm3_upstream2000.fa.gz", package = "Biostrings")
  skip_if(!nzchar(path), "Biostrings' fly upstream set is not installed")
  # The first 1500 records of 2000 bases (41 lines each): records 1-500
  # against 501-1500, where a passage once in each of two query records
  # counts once for mummer in each.
  lines <- readLines(path, n = 1500 * 41)
  header <- startsWith(lines, ">")
  fly <- unname(vapply(split(lines[!header], cumsum(header)[!header]), paste, "",
                       collapse = ""))
  query <- fly[1:500]
  reference <- fly[501:1500]
  cases <- list(
    list(args = c("-mum", "-b"), min_length = 30, both = TRUE, theirs = 47L, together = 20L),
    list(args = "-mum", min_length = 20, both = FALSE, theirs = 81L, together = 12L)
  )
  for (case in cases) {
    label <- paste(c(case$args, "-l", case$min_length), collapse = " ")
    theirs <- mummer_rows(query, reference, c(case$args, "-l", case$min_length))
    per_query <- matching_passages(query, reference, min_length = case$min_length,
                                   unique = "per_query", both_strands = case$both)
    together <- matching_passages(query, reference, min_length = case$min_length,
                                  unique = TRUE, both_strands = case$both)
    expect_identical(sort(our_rows(per_query)), sort(theirs), info = label)
    expect_identical(c(length(theirs), nrow(together)), c(case$theirs, case$together),
                     info = label)
    if (case$both) expect_true(any(per_query$strand == "-"), label = label)
  }
})

# repeat-match's rows as "start1 start2 length"; it reads only the first
# record of its file.  The "Genome Length" line goes to stderr.
repeat_match_rows <- function(x, min_length) {
  out <- run_tool("repeat-match", c("-n", min_length, "-f", write_fasta(x)))
  rows <- strsplit(trimws(grep("^[[:space:]]*[0-9]", out, value = TRUE)), "[[:space:]]+")
  vapply(rows, function(f) sprintf("%.0f %.0f %.0f", as.numeric(f[[1]]), as.numeric(f[[2]]),
                                   as.numeric(f[[3]])), "")
}

test_that("repeat-match -f finds the repeats that matching_passages() finds without a reference", {
  need_mummer()
  fly <- fly_records()
  # The records repeat whole upstream regions at 2 kb steps, so the long
  # repeats overlap themselves (2000 and 4000, 16,001 bases) and run to the
  # record's end: the corners where "maximal" could be read two ways.
  # Joined, the two records also repeat across their junction.
  cases <- list(
    list(x = fly[[1]], min_length = 30),
    list(x = fly[[2]], min_length = 30),
    list(x = paste(fly, collapse = ""), min_length = 30),
    list(x = fly[[2]], min_length = 10),
    list(x = paste(fly, collapse = ""), min_length = 10)
  )
  for (case in cases) {
    theirs <- repeat_match_rows(case$x, case$min_length)
    found <- matching_passages(case$x, min_length = case$min_length)
    ours <- sprintf("%.0f %.0f %.0f", found$query_start, found$reference_start, found$length)
    label <- sprintf("%d bases, -n %d", nchar(case$x), case$min_length)
    expect_gt(length(theirs), 0, label = label)
    expect_identical(sort(ours), sort(theirs), info = label)
    expect_true(all(found$query_start < found$reference_start))
    expect_true(all(found$query_string == 1L & found$reference_string == 1L))
  }
})

test_that("matching_passages() gives the forward coordinates of \"-\" rows and the matched text", {
  fly <- fly_records()
  query <- substring(fly[[2]], c(1, 7001), c(7000, 20000))
  reference <- fly[[1]]
  found <- matching_passages(query, reference, min_length = 12, both_strands = TRUE,
                             passage = TRUE)
  reverse <- found$strand == "-"
  expect_true(any(reverse) && any(!reverse))
  # mummer -b -c gives a "-" row's query position on the forward strand as
  # the match's right end there: query_forward_end.
  n <- nchar(query)[found$query_string]
  expect_identical(found$query_forward_end[reverse],
                   as.integer(n - found$query_start + 1L)[reverse])
  expect_identical(found$query_forward_end - found$query_forward_start + 1L, found$length)
  on_query <- substring(query[found$query_string], found$query_forward_start,
                        found$query_forward_end)
  on_query[reverse] <- brute_reverse_complement(on_query[reverse])
  on_reference <- substring(reference, found$reference_start,
                            found$reference_start + found$length - 1L)
  expect_identical(found$passage, on_query)
  expect_identical(found$passage, on_reference)
  expect_identical(found[!reverse, "query_forward_start"], found[!reverse, "query_start"])
  expect_identical(names(found)[6:9],
                   c("strand", "query_forward_start", "query_forward_end", "passage"))

  # The text in each unit, from strings as given (a set leaves out the empty
  # one, a data frame has ids).
  cases <- list(
    list(query = "x\u00e9\u00e9abc", reference = "z\u00e9abc", unit = "char",
         passage = "\u00e9abc"),
    list(query = "x\u00e9\u00e9abc", reference = "z\u00e9abc", unit = "byte",
         passage = c("\u00e9abc")),
    list(query = list(c("a", "b", "c", "d"), c("q", "b", "c", "d")),
         reference = list(c("z", "b", "c", "d")), unit = "token", passage = c("b c d", "b c d")),
    list(query = string_set(c("", "xabc")), reference = string_set(c("", "", "yabc")),
         unit = "char", passage = "abc"),
    list(query = data.frame(doc_id = c("a", "b"), text = c("qqq", "xabcd")),
         reference = data.frame(doc_id = "r", text = "yabcd"), unit = "char",
         passage = "abcd")
  )
  for (case in cases) {
    got <- matching_passages(case$query, case$reference, min_length = 3, unit = case$unit,
                             passage = TRUE)
    expect_identical(got$passage, case$passage, info = case$unit)
  }
  expect_false("passage" %in% names(matching_passages("xabc", "yabc", min_length = 3)))
})

test_that("unique is TRUE, FALSE or \"per_query\", which needs a reference", {
  expect_identical(
    nrow(matching_passages(c("xabc", "yabc"), "zabcw", min_length = 3, unique = "per_query")),
    2L)
  expect_identical(
    nrow(matching_passages(c("xabc", "yabc"), "zabcw", min_length = 3, unique = TRUE)), 0L)
  for (bad in list(NA, "per query", c(TRUE, FALSE), 1, NULL, c("per_query", "per_query"))) {
    expect_error(matching_passages("xabc", "yabc", min_length = 3, unique = bad),
                 "`unique` must be TRUE, FALSE or \"per_query\"", fixed = TRUE)
  }
  expect_error(matching_passages("abcabc", min_length = 2, unique = "per_query"),
               "needs a reference", fixed = TRUE)
  expect_error(matching_passages("abc", "abc", min_length = 2, passage = NA),
               "`passage` must be TRUE or FALSE", fixed = TRUE)
})

# Soft-masked sequence, as genome FASTA files come: the repeats in lower
# case, the rest upper case.  Here every other 500 bases of the query, and
# of the reference from another phase, are lower case, and runs of N and a
# few ambiguity codes are planted on both sides.
soft_masked <- function(s, phase) {
  s <- toupper(s)
  starts <- seq(1, nchar(s), 500)
  parts <- substring(s, starts, starts + 499L)
  low <- (seq_along(parts) + phase) %% 2 == 0
  parts[low] <- tolower(parts[low])
  paste(parts, collapse = "")
}

plant <- function(s, at, letters) {
  for (i in seq_along(at)) substr(s, at[[i]], at[[i]] + nchar(letters[[i]]) - 1L) <- letters[[i]]
  s
}

test_that("soft-masked DNA, with N and ambiguity codes, gives exactly mummer's rows", {
  need_mummer()
  fly <- fly_records()
  # Half the query is the reference's first half with a base changed every
  # 997, so that long matches run across the masks; the rest is the other
  # record.
  copy <- strsplit(substr(fly[[1]], 1, 10000), "")[[1]]
  changed <- seq(500, 10000, 997)
  copy[changed] <- chartr("acgt", "cgta", copy[changed])
  reference <- plant(soft_masked(fly[[1]], 1L), c(3001, 9000, 15000), c("NNNNNNNNNN", "nnnR", "Y"))
  query <- plant(soft_masked(paste0(paste(copy, collapse = ""), substr(fly[[2]], 1, 10000)), 0L),
                 c(2500, 7777, 12000, 18000), c("NNNN", "nnnnnnnnnnnnnnnnnnnn", "KMSW", "n"))
  # And a stretch of the reverse strand, cut by an N, for the "-" rows.
  rc <- function(s) chartr("acgtACGT", "tgcaTGCA", paste(rev(strsplit(s, "")[[1]]), collapse = ""))
  query <- paste0(query, "n", toupper(rc(substr(fly[[1]], 101, 250))), "N",
                  rc(substr(fly[[1]], 251, 400)))
  halves <- function(s) substring(s, c(1, 10001), c(10000, nchar(s)))
  # mummer reads n as a letter unless given -n, and case never counts.
  cases <- list(
    list(args = "-maxmatch", l = 20, unique = FALSE, both = FALSE, acgt = FALSE),
    list(args = "-mum", l = 15, unique = TRUE, both = FALSE, acgt = FALSE),
    list(args = c("-maxmatch", "-n"), l = 20, unique = FALSE, both = FALSE, acgt = TRUE),
    list(args = c("-maxmatch", "-n"), l = 12, unique = FALSE, both = FALSE, acgt = TRUE),
    list(args = c("-mum", "-n"), l = 15, unique = TRUE, both = FALSE, acgt = TRUE),
    list(args = c("-maxmatch", "-b"), l = 20, unique = FALSE, both = TRUE, acgt = FALSE),
    list(args = c("-maxmatch", "-b", "-n"), l = 20, unique = FALSE, both = TRUE, acgt = TRUE),
    list(args = c("-mum", "-b", "-n"), l = 15, unique = TRUE, both = TRUE, acgt = TRUE),
    list(args = c("-maxmatch", "-b", "-n"), l = 14, unique = FALSE, both = TRUE, acgt = TRUE,
         halves = TRUE),
    list(args = c("-mum", "-b", "-n"), l = 12, unique = "per_query", both = TRUE, acgt = TRUE,
         halves = TRUE),
    list(args = "-mumreference", l = 15, unique = "reference", both = FALSE, acgt = FALSE),
    list(args = c("-mumreference", "-b", "-n"), l = 15, unique = "reference", both = TRUE,
         acgt = TRUE),
    list(args = c("-mumreference", "-n"), l = 12, unique = "reference", both = FALSE,
         acgt = TRUE, halves = TRUE)
  )
  for (case in cases) {
    q <- if (isTRUE(case$halves)) halves(query) else query
    r <- if (isTRUE(case$halves)) halves(reference) else reference
    label <- paste(c(case$args, "-l", case$l, if (isTRUE(case$halves)) "on halves"),
                   collapse = " ")
    theirs <- mummer_rows(q, r, c(case$args, "-l", case$l))
    ours <- matching_passages(q, r, min_length = case$l, unique = case$unique,
                              both_strands = case$both, alphabet = "dna",
                              acgt_only = case$acgt, passage = TRUE)
    expect_gt(length(theirs), 0, label = label)
    expect_identical(sort(our_rows(ours)), sort(theirs), info = label)
    if (case$both) expect_true(any(ours$strand == "-"), label = label)
    # The passage is the reference's text as given, case and all.
    expect_identical(ours$passage, substring(r[ours$reference_string], ours$reference_start,
                                             ours$reference_start + ours$length - 1L),
                     info = label)
  }
  # The reference repeats whole regions, so that many of its matches are
  # not once in it.
  all <- matching_passages(query, reference, min_length = 15, alphabet = "dna")
  by_reference <- matching_passages(query, reference, min_length = 15, unique = "reference",
                                    alphabet = "dna")
  expect_lt(nrow(by_reference), nrow(all) / 2)
  # The case of the issue: the masks cut the exact matches into pieces.
  exact <- matching_passages(query, reference, min_length = 20)
  folded <- matching_passages(query, reference, min_length = 20, alphabet = "dna")
  expect_false(any(exact$length > 500L))
  expect_gt(max(folded$length), 900L)
})

test_that("mummer -mum -n counts a passage once over its whole query record, not per run", {
  need_mummer()
  fly <- fly_records()
  reference <- fly[[1]]
  copy <- substr(reference, 1001, 1080)
  # The same reference passage twice in one query record, between Ns, and
  # once in another: only the second record's is unique in its record.
  query <- c(paste0(substr(fly[[2]], 1, 3000), "NNNNN", copy, "NRN", copy, "n",
                    substr(fly[[2]], 3001, 6000)),
             paste0(substr(fly[[2]], 9000, 12000), "N", copy, "N"))
  for (both in c(FALSE, TRUE)) {
    args <- c("-mum", "-n", if (both) "-b", "-l", 15)
    label <- paste(args, collapse = " ")
    theirs <- mummer_rows(query, reference, args)
    ours <- matching_passages(query, reference, min_length = 15, unique = "per_query",
                              acgt_only = TRUE, both_strands = both)
    expect_identical(sort(our_rows(ours)), sort(theirs), info = label)
    expect_true(any(ours$query_string == 2L & ours$length == 80L), label = label)
    expect_false(any(ours$query_string == 1L & ours$length == 80L), label = label)
  }
})

# Every match against a reference is streamed past a sampled table; the
# matches within one vector come from the joint suffix array.  The rows of
# c(query, reference) that pair a query string with a reference string are
# the matches between the two, so either search checks the other.
joint_rows <- function(query, reference, min_length, unit = "char") {
  n <- length(query)
  all <- matching_passages(c(query, reference), min_length = min_length, unit = unit)
  keep <- all$query_string <= n & all$reference_string > n
  out <- all[keep, c("query_string", "query_start", "reference_string", "reference_start",
                     "length")]
  out$reference_string <- out$reference_string - n
  plain(out)
}

# Every pair of places whose letters agree, with differing letters before
# (or a string start), extended to the right.
brute_rows <- function(query, reference, min_length) {
  split_chars <- function(s) strsplit(s, "", fixed = TRUE)[[1]]
  rows <- list()
  for (qs in seq_along(query)) for (rs in seq_along(reference)) {
    a <- split_chars(query[[qs]])
    b <- split_chars(reference[[rs]])
    for (i in seq_along(a)) for (j in seq_along(b)) {
      if (i > 1 && j > 1 && a[[i - 1]] == b[[j - 1]]) next
      l <- 0L
      while (i + l <= length(a) && j + l <= length(b) && a[[i + l]] == b[[j + l]]) l <- l + 1L
      if (l >= min_length) rows[[length(rows) + 1]] <- c(qs, i, rs, j, l)
    }
  }
  m <- matrix(as.integer(unlist(rows)), ncol = 5, byrow = TRUE)
  out <- data.frame(query_string = m[, 1], query_start = m[, 2], reference_string = m[, 3],
                    reference_start = m[, 4], length = m[, 5])
  out[order(out$query_string, out$query_start, out$reference_string, out$reference_start), ] |>
    `rownames<-`(NULL)
}

plain <- function(x) {
  x <- as.data.frame(x)[c("query_string", "query_start", "reference_string", "reference_start",
                          "length")]
  rownames(x) <- NULL
  x
}

test_that("the streamed matches are the joint index's, on DNA, prose, UTF-8 and tokens", {
  set.seed(26)
  dna <- function(n) paste(sample(c("a", "c", "g", "t"), n, TRUE), collapse = "")
  mutate <- function(s, k) {
    x <- strsplit(s, "")[[1]]
    at <- sample(length(x), k)
    x[at] <- sample(c("a", "c", "g", "t"), k, TRUE)
    paste(x, collapse = "")
  }
  base <- dna(20000)
  words <- c("the", "cat", "sat", "on", "a", "mat", "and", "ran", "off")
  prose <- function(n) paste(sample(words, n, TRUE), collapse = " ")
  utf8 <- function(n) paste(sample(c("\u00e9", "a", "\u4e2d", "\U0001F600"), n, TRUE), collapse = "")
  cases <- list(
    list(q = c(mutate(base, 200), dna(3000)), r = c(base, "", dna(500)), l = 20),
    list(q = c(mutate(base, 200), dna(3000)), r = base, l = 12),
    list(q = prose(3000), r = c(prose(2000), prose(500)), l = 10),
    list(q = c(utf8(3000), "", utf8(10)), r = utf8(4000), l = 6),
    # the query longer than the reference: the query is the sampled side
    list(q = c(dna(30000), substr(base, 1, 5000)), r = substr(base, 2000, 9000), l = 15)
  )
  for (case in cases) {
    ours <- plain(matching_passages(case$q, case$r, case$l))
    expect_gt(nrow(ours), 0)
    expect_identical(ours, joint_rows(case$q, case$r, case$l))
  }
  tq <- lapply(1:3, function(i) sample(c("x", "y", "z", "w"), 400, TRUE))
  tr <- lapply(1:2, function(i) sample(c("x", "y", "z", "v"), 400, TRUE))
  expect_identical(plain(matching_passages(tq, tr, 5, unit = "token")),
                   joint_rows(tq, tr, 5, unit = "token"))
  # A suffix array given as the reference: its strings are read, no index
  # is built, and the rows are the same.
  expect_identical(plain(matching_passages(cases[[1]]$q, suffix_array(cases[[1]]$r), 20)),
                   plain(matching_passages(cases[[1]]$q, cases[[1]]$r, 20)))
})

test_that("the streamed matches agree with a brute force on small random strings", {
  set.seed(27)
  draw <- function(n, letters) {
    vapply(seq_len(n), function(i) {
      paste(sample(letters, sample(0:30, 1), TRUE), collapse = "")
    }, "")
  }
  for (trial in 1:6) {
    letters <- list(c("a", "c", "g", "t"), c("a", "b"), c("\u00e9", "a", "\u4e2d"))[[trial %% 3 + 1]]
    q <- draw(sample(1:6, 1), letters)
    r <- draw(sample(1:6, 1), letters)
    for (l in c(1, 2, 4, 7)) {
      want <- brute_rows(q, r, l)
      got <- plain(matching_passages(q, r, l))
      expect_identical(got, want, info = paste(trial, l))
    }
  }
})

test_that("repetitive input falls back to the joint index, and the row bound holds", {
  a <- strrep("a", 5000)
  ours <- plain(matching_passages(c(a, "b"), c("aab", a), 3))
  expect_identical(ours, joint_rows(c(a, "b"), c("aab", a), 3))
  set.seed(28)
  x <- paste(sample(c("a", "b"), 300, TRUE), collapse = "")
  n <- nrow(joint_rows(x, x, 4))
  expect_gt(n, 100)
  old <- options(zazirezo.max_rows = 100)
  on.exit(options(old))
  expect_error(matching_passages(x, x, 4),
               paste0("would have ", format(n, big.mark = ","), " rows, more than"))
  expect_error(matching_passages(x, x, 4, both_strands = TRUE), "rows, more than")
})
