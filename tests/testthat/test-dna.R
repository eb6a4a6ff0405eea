# Text matched whatever its case (`ignore_case`, and nucleotides always),
# and nucleotides matched on their plain bases alone (`acgt_only`).  The
# answers must be those of the folded text at the places of the text as
# given, with the texts cut from the text as given.

test_that("ignore_case answers every search as the folded text does, at the same places", {
  x <- c(a = "The Cat sat", b = "the cAT SAT", c = "", d = "a CAT")
  folded <- tolower(x)
  # Each search on the strings as given with ignore_case, or on the folded
  # strings without: the reference of the matches folds alike.
  searches <- list(
    lrs = function(x, ic) longest_repeated_substrings(x, locate = TRUE, ignore_case = ic),
    lcs = function(x, ic) longest_common_substrings(x, min_strings = 2, locate = TRUE,
                                                    ignore_case = ic),
    repeats = function(x, ic) repeated_passages(x, 3, locate = TRUE, ignore_case = ic),
    shared = function(x, ic) shared_passages(x, 3, locate = TRUE, ignore_case = ic),
    matches = function(x, ic) {
      matching_passages(x, if (ic) "A cAt SAT" else "a cat sat", 3, ignore_case = ic)
    },
    self = function(x, ic) matching_passages(x, min_length = 3, ignore_case = ic),
    coverage = function(x, ic) shared_coverage(x, 2, ignore_case = ic)
  )
  forms <- list(
    vector = function(v) v,
    frame = function(v) data.frame(doc_id = names(v), text = unname(v)),
    set = function(v) string_set(unname(v)),
    index = function(v) suffix_array(v)
  )
  drop_text <- function(found) {
    if (is.matrix(found)) return(unname(found))
    found <- as.data.frame(found)
    found[setdiff(names(found), c("substring", "passage", "doc_id", "query_id"))]
  }
  for (s in names(searches)) {
    for (f in names(forms)) {
      label <- paste(s, "on", f)
      ours <- searches[[s]](forms[[f]](x), TRUE)
      expect_identical(drop_text(ours), drop_text(searches[[s]](forms[[f]](folded), FALSE)),
                       info = label)
      # The texts are the strings' own at each place.
      if (is.matrix(ours)) next
      if (!is.null(ours$substring)) {
        expect_identical(ours$substring, substring(unname(x)[ours$string], ours$start, ours$end),
                         info = label)
      }
      if (!is.null(ours$passage) && !is.null(ours$start)) {
        expect_identical(ours$passage, substring(unname(x)[ours$string], ours$start, ours$end),
                         info = label)
      }
    }
  }
})

test_that("ignore_case shows an answer as it reads at its first occurrence", {
  x <- c("xyHELLOz", "hello", "HeLLo world")
  expect_identical(longest_common_substrings(x, ignore_case = TRUE), "HELLO")
  expect_identical(longest_repeated_substrings(x[2:3], ignore_case = TRUE), "hello")
  expect_identical(longest_common_substrings(x), character())
  found <- shared_passages(x, 4, ignore_case = TRUE)
  expect_identical(found$passage, "HELLO")
  expect_identical(found$occurrences, 3L)
  words <- list(c("The", "Cat", "sat"), c("the", "cat", "ran"), c("a", "THE", "CAT"))
  expect_identical(longest_common_substrings(words, unit = "token", ignore_case = TRUE),
                   list(c("The", "Cat")))
  located <- longest_common_substrings(words, unit = "token", ignore_case = TRUE, locate = TRUE)
  expect_identical(located$substring, c("The Cat", "the cat", "THE CAT"))
  # Bytes fold their ASCII letters only, and groups fold each group.
  common <- longest_common_substrings(c("\u00c9t\u00c9", "\u00e9T\u00c9"), unit = "byte",
                                     ignore_case = TRUE)
  expect_identical(charToRaw(common), charToRaw("t\u00c9"))
  by_group <- longest_common_substrings(c("AB", "ab", "Cd", "cD"), by = c(1, 1, 2, 2),
                                        ignore_case = TRUE)
  expect_identical(unname(by_group), list("AB", "Cd"))
})

test_that("ignore_case without locate is held to no row limit for rows it does not give", {
  # A run of one letter repeats at every place: thousands of occurrences,
  # two answers.  Only the located calls may meet the limit.
  x <- c(a = strrep("Ab", 600), b = paste0("x", strrep("aB", 600)))
  calls <- list(
    lrs = function(ic, loc) {
      longest_repeated_substrings(x, max_length = 4, locate = loc, ignore_case = ic)
    },
    lcs = function(ic, loc) longest_common_substrings(x, max_length = 4, locate = loc,
                                                     ignore_case = ic),
    lcs_index = function(ic, loc) {
      longest_common_substrings(suffix_array(x), max_length = 4, locate = loc, ignore_case = ic)
    },
    repeats = function(ic, loc) repeated_passages(x, 2, locate = loc, ignore_case = ic),
    shared = function(ic, loc) shared_passages(x, 2, locate = loc, ignore_case = ic),
    tokens = function(ic, loc) {
      shared_passages(strsplit(x, ""), 2, unit = "token", locate = loc, ignore_case = ic)
    }
  )
  expected <- lapply(calls, function(f) f(TRUE, FALSE))
  old <- options(zazirezo.max_rows = 10)
  on.exit(options(old))
  for (s in names(calls)) {
    expect_identical(calls[[s]](TRUE, FALSE), expected[[s]], info = s)
    expect_error(calls[[s]](TRUE, TRUE), "zazirezo.max_rows", info = s)
  }
  # The texts stay those of the first occurrence, as given.
  expect_identical(longest_common_substrings(x, max_length = 3, ignore_case = TRUE),
                   c("AbA", "bAb"))
  expect_identical(shared_passages(x, 2, ignore_case = TRUE)$passage[[1]], x[["a"]])
})

test_that("ignore_case is refused where it cannot be honoured", {
  tree <- suffix_tree(c("Ab", "ab"))
  expect_error(longest_repeated_substrings(tree, ignore_case = TRUE), "suffix tree")
  expect_error(longest_repeated_substrings("ab", ignore_case = NA), "`ignore_case` must be TRUE")
})

test_that("nucleotides match whatever their case, and keep their places and texts", {
  query <- c(q1 = "ttACGTACGTtt", q2 = "GGGG")
  reference <- c(r1 = "acgtacgt")
  found <- matching_passages(query, reference, 8, alphabet = "dna", passage = TRUE)
  expect_identical(found$query_start, 3L)
  expect_identical(found$passage, "acgtacgt")
  expect_identical(found$query_id, "q1")
  expect_identical(nrow(matching_passages(query, reference, 8)), 0L)
  # ignore_case gives the same rows on any text; both strands and RNA fold too.
  expect_identical(matching_passages(query, reference, 8, ignore_case = TRUE, passage = TRUE),
                   found)
  both <- matching_passages("ACGTACGTaa", "ttacgtacgt", 8, both_strands = TRUE)
  expect_setequal(both$strand, c("+", "-"))
  rna <- matching_passages("ACGUACGUaa", "uuacguacgu", 8, alphabet = "rna", both_strands = TRUE)
  expect_identical(rna[c("query_start", "reference_start", "strand")],
                   both[c("query_start", "reference_start", "strand")])
  expect_error(matching_passages("ACGTX", "ACGT", 2, alphabet = "dna"),
               "\"X\" \\(element 1, position 5\\).*acgt_only")
  for (wrong in list("protein", NA_character_, c("dna", "rna"), 1)) {
    expect_error(matching_passages("ACGT", "ACGT", 2, alphabet = wrong), "`alphabet` must be")
  }
  expect_identical(matching_passages(query, reference, 8, alphabet = "DNA", passage = TRUE),
                   found)
  expect_error(matching_passages(list("a"), list("a"), 1, unit = "token", alphabet = "dna"),
               "not tokens")
  # An index of the letters as given is not what is searched.
  for (x in list(c("ACGTT", "acgta"), suffix_array(c("ACGTT", "acgta")))) {
    expect_identical(unname(shared_coverage(x, 4, alphabet = "dna")), matrix(c(0, 4, 4, 0), 2))
  }
  expect_identical(matching_passages(suffix_array(query), suffix_array(reference), 8,
                                     alphabet = "dna", passage = TRUE), found)
})

test_that("acgt_only matches no other letter, and maps the runs back to the strings", {
  # Every match of acgt_only is a match of the same places where the other
  # letters are made distinct: a brute force over random short strings.
  set.seed(26)
  letter <- function(n, p) paste(sample(c("a", "c", "G", "T", "N", "r", "\u00e9"), n, TRUE, p),
                                 collapse = "")
  for (round in 1:30) {
    p <- c(3, 3, 3, 3, 1, 1, 1)
    query <- vapply(sample(0:40, 3), letter, "", p = p)
    reference <- vapply(sample(0:40, 2), letter, "", p = p)
    found <- matching_passages(query, reference, 3, acgt_only = TRUE)
    # Markers are one item each in the brute force: the lengths of the
    # strings change, so compare texts at the places instead.
    at <- function(s, start, len) tolower(substring(s, start, start + len - 1L))
    expect_true(all(at(query[found$query_string], found$query_start, found$length) ==
                      at(reference[found$reference_string], found$reference_start, found$length)))
    expect_false(any(grepl("[^acgt]", at(query[found$query_string], found$query_start,
                                          found$length))))
    # The same matches as a search where each other letter is a token of
    # its own that matches nothing.
    tokens <- function(x, mark) lapply(seq_along(x), function(i) {
      ch <- strsplit(x[[i]], "")[[1]]
      other <- !tolower(ch) %in% c("a", "c", "g", "t")
      ch <- tolower(ch)
      ch[other] <- sprintf("%s%d.%d", mark, i, seq_along(ch))[other]
      ch
    })
    brute <- matching_passages(tokens(query, "q"), tokens(reference, "r"), 3, unit = "token")
    expect_identical(as.data.frame(found), as.data.frame(brute), info = round)
    self <- matching_passages(query, min_length = 3, acgt_only = TRUE)
    expect_identical(as.data.frame(self),
                     as.data.frame(matching_passages(tokens(query, "q"), min_length = 3,
                                                     unit = "token")), info = round)
  }
})

test_that("acgt_only coverage covers nothing through another letter, counted over whole strings", {
  # Brute force on the letters folded, each letter that is no base made an
  # item of its own.
  brute_bases <- function(x, min_length, bases = "acgt") {
    mark <- 0L
    items <- lapply(tolower(x), function(s) {
      v <- utf8ToInt(s)
      other <- !v %in% utf8ToInt(bases)
      v[other] <- -(mark + seq_len(sum(other)))
      mark <<- mark + sum(other)
      v
    })
    brute_coverage(items, min_length)
  }
  cases <- list(
    list(x = c(a = "ACGTNACGT", b = "acgtacgt", c = "TTNNTT", d = ""), min_length = 3),
    # A passage of b shared with two runs of a: each item counted once.
    list(x = c(a = "GATTNGATT", b = "gattaca"), min_length = 4),
    list(x = c("NNNN", "nnnn", "ACGRYACG", "acgryacg"), min_length = 2),
    list(x = c("ACGUNACGU", "acguacgu"), min_length = 3, bases = "acgu")
  )
  for (case in cases) {
    bases <- if (is.null(case$bases)) "acgt" else case$bases
    got <- shared_coverage(case$x, case$min_length, acgt_only = TRUE)
    expect_equal(unname(got), brute_bases(case$x, case$min_length, bases), info = case$x[[1]])
    expect_identical(dimnames(got), dimnames(shared_coverage(case$x, 1)), info = case$x[[1]])
    # In blocks, from the matches of the bases, the same answer.
    expect_identical(shared_coverage(case$x, case$min_length, acgt_only = TRUE, blocks = 2),
                     got, info = case$x[[1]])
  }
  # The N run covered without acgt_only, not with it.
  x <- c("ACNNNNGT", "TTNNNNAA")
  expect_identical(shared_coverage(x, 4)[1, 2], 4)
  expect_identical(shared_coverage(x, 4, acgt_only = TRUE)[1, 2], 0)
  shares <- shared_coverage(c("ACGTN", "ACGTA"), 4, acgt_only = TRUE, value = "share")
  expect_equal(shares[1, 2], 4 / 5)
  expect_error(shared_coverage(list(c("a", "c")), 1, unit = "token", acgt_only = TRUE),
               "not tokens")
  expect_error(shared_coverage("ACGT", 1, acgt_only = NA), "`acgt_only` must be TRUE")
})

test_that("gaps in Bioconductor sequences match nothing, and keep every place", {
  skip_if_not_installed("Biostrings")
  query <- c(a = "ACGT-ACGTTT", b = "GG.ACGTA", c = "--", d = "acgtac")
  reference <- c(r = "TTACGT..TACGTA", s = "GGACGTA")
  as_dna <- function(x) Biostrings::DNAStringSet(x)
  # With bases alone beside the gaps, a gap is what any other letter is
  # under acgt_only in plain text.
  plain <- function(x) chartr("-.", "NN", x)
  searches <- list(
    matches = function(q, r, ...) matching_passages(q, r, 4, passage = TRUE, ...),
    strands = function(q, r, ...) matching_passages(q, r, 4, both_strands = TRUE, ...),
    unique = function(q, r, ...) matching_passages(q, r, 4, unique = TRUE, ...),
    self = function(q, r, ...) matching_passages(q, min_length = 3, ...),
    coverage = function(q, r, ...) shared_coverage(c(q, r), 3, ...)
  )
  for (s in names(searches)) {
    ours <- searches[[s]](as_dna(query), as_dna(reference))
    if (s != "unique") expect_gt(if (is.matrix(ours)) sum(ours) else nrow(ours), 0, label = s)
    expected <- searches[[s]](plain(query), plain(reference), acgt_only = TRUE)
    if (!is.matrix(ours)) {
      ours$passage <- NULL
      expected$passage <- NULL
    }
    expect_identical(ours, expected, info = s)
  }
  # In blocks, each task reads its documents as their class does.
  docs <- as_dna(c(query, reference))
  expect_identical(matching_passages(docs, min_length = 3, blocks = 3),
                   matching_passages(docs, min_length = 3))
  expect_identical(shared_coverage(docs, 3, blocks = 3), shared_coverage(docs, 3))
  # The passage is the reference's text, gaps never inside it.
  found <- matching_passages(as_dna(query), as_dna(reference), 4, passage = TRUE)
  expect_false(any(grepl("[-.]", found$passage)))
  # Without acgt_only an N still matches an N; a gap does not match a gap.
  expect_identical(nrow(matching_passages(as_dna("ACGNNNNT"), as_dna("TNNNNA"), 4)), 1L)
  expect_identical(nrow(matching_passages(as_dna("AC----GT"), as_dna("T----A"), 4)), 0L)
  expect_identical(unname(shared_coverage(as_dna(c("AC----GT", "T----A")), 3)),
                   matrix(0, 2, 2))
  # Text given as text keeps a gap refused.
  expect_error(matching_passages("ACGT-ACGT", "ACGT", 4, alphabet = "dna"), "\"-\"")
})

test_that("acgt_only keeps the strings' numbers, ids and both strands' places", {
  query <- c(a = "NNNN", b = "", c = "ACGTNACGTT")
  found <- matching_passages(query, c(x = "tACGTTt"), 4, acgt_only = TRUE, both_strands = TRUE)
  expect_identical(found$query_string, rep(3L, 4))
  expect_identical(found$query_id, rep("c", 4))
  # The "-" rows count along AACGTNACGT, the reverse complement of the
  # whole string, not of its runs.
  expect_identical(found$query_start, c(1L, 6L, 2L, 7L))
  expect_identical(found$strand, c("+", "+", "-", "-"))
  expect_identical(found$query_forward_start, c(1L, 6L, 6L, 1L))
  expect_identical(nrow(matching_passages("NNNN", "ACGT", 1, acgt_only = TRUE)), 0L)
  set <- string_set(c("", "gattaca", "", "GATTnACA"))
  self <- matching_passages(set, min_length = 3, acgt_only = TRUE)
  expect_identical(self$query_string, c(2L, 2L))
  expect_identical(self$reference_string, c(4L, 4L))
  expect_identical(self$reference_start, c(1L, 6L))
  # unique counts a passage over whole strings: twice in the query here.
  expect_identical(nrow(matching_passages("ACGTNACGT", "ttACGTtt", 4, acgt_only = TRUE,
                                          unique = TRUE)), 0L)
  expect_identical(nrow(matching_passages("ACGTNACGT", "ttACGTtt", 4, acgt_only = TRUE,
                                          unique = "per_query")), 0L)
  expect_identical(nrow(matching_passages(c("ACGTN", "ACGT"), "ttACGTtt", 4, acgt_only = TRUE,
                                          unique = "per_query")), 2L)
  # Once in the reference, however often in the query (mummer
  # -mumreference), counted over the reference's whole strings and on any
  # text.
  expect_identical(matching_passages("ACGTNACGT", "ttACGTtt", 4, acgt_only = TRUE,
                                     unique = "reference")$query_start, c(1L, 6L))
  expect_identical(nrow(matching_passages("ACGT", "ACGTNACGT", 4, acgt_only = TRUE,
                                          unique = "reference")), 0L)
  words <- matching_passages(list(c("a", "b", "c"), c("x", "a", "B", "c")),
                             list(c("q", "A", "b", "c"), c("b", "c")), 2, unit = "token",
                             unique = "reference", ignore_case = TRUE)
  expect_identical(words$query_start, c(1L, 2L))
  expect_error(matching_passages("abc", min_length = 2, unique = "reference"),
               "needs a reference")
  # RNA runs are made of U, DNA's of T.
  expect_identical(matching_passages("ACGUU", "acguu", 5, acgt_only = TRUE)$length, 5L)
  expect_identical(nrow(matching_passages("ACGUU", "acguu", 5, acgt_only = TRUE,
                                          alphabet = "dna")), 0L)
})

test_that("Bioconductor nucleotides match whatever their case", {
  skip_if_not_installed("Biostrings")
  # A DNAStringSet holds upper case only: the query's lower case is ours.
  reference <- Biostrings::DNAStringSet(c(r = "TTACGTACGT"))
  found <- matching_passages("ggacgtacgt", reference, 8, passage = TRUE)
  expect_identical(found$reference_start, 3L)
  expect_identical(found$passage, "ACGTACGT")
  rna <- Biostrings::RNAStringSet("ACGUNACGU")
  expect_identical(matching_passages("acgu", rna, 4, acgt_only = TRUE)$reference_start, c(1L, 6L))
})
