# The native reverse complement that matching on both strands indexes, and
# the alphabet it is made in, through the two entry points as R calls them.
raw_rc <- function(x, alphabet = NA, arg = "query") {
  .Call("R_reverseComplement", x, alphabet, arg, PACKAGE = "Zazirezo")
}
raw_alphabet <- function(x, arg = "reference") {
  .Call("R_nucleotideAlphabet", x, arg, PACKAGE = "Zazirezo")
}

test_that("reverse complements keep case, names and IUPAC codes", {
  cases <- list(
    list(x = c("ACGTn", "aaGG"), alphabet = "dna", want = c("nACGT", "CCtt")),
    list(x = "ACGTTGCA", alphabet = NA, want = "TGCAACGT"),
    # RNA is complemented A <-> U, whether the text says so or the caller.
    list(x = "gguaa", alphabet = NA, want = "uuacc"),
    list(x = "gguaa", alphabet = "auto", want = "uuacc"),
    list(x = "AAAAC", alphabet = "rna", want = "GUUUU"),
    list(x = "AAAAC", alphabet = NA, want = "GTTTT"),
    list(x = "RYKMBVDHSWN", alphabet = "dna", want = "NWSDHBVKMRY"),
    list(x = c(first = "ACG", second = "U"), alphabet = NA, want = c(first = "CGU", second = "A")),
    list(x = c("", "ACG", ""), alphabet = "dna", want = c("", "CGT", "")),
    list(x = character(), alphabet = NA, want = character())
  )
  for (case in cases) {
    expect_identical(raw_rc(case$x, case$alphabet), case$want, info = case$x)
  }
})

test_that("the text twice complemented is the text", {
  set.seed(11)
  x <- vapply(1:50, function(i) {
    paste(sample(strsplit("ACGTacgtRYSWKMBDHVN", "")[[1]], sample(0:300, 1), TRUE),
          collapse = "")
  }, "")
  expect_identical(raw_rc(raw_rc(x, "dna"), "dna"), x)
  expect_identical(raw_rc(x, "dna"), brute_reverse_complement(x))
})

test_that("text that is no nucleotide text, or mixes T and U, is refused where it stands", {
  not_letter <- "which is not a DNA or RNA letter: `both_strands` needs nucleotide text"
  cases <- list(
    list(x = "hello world", alphabet = NA, message = "`query` holds \"e\" (element 1, position 2)"),
    list(x = c("ACGT", "MKVLA"), alphabet = "dna",
         message = "`query` holds \"L\" (element 2, position 4)"),
    list(x = "AC-GT", alphabet = NA, message = "holds \"-\" (element 1, position 3)"),
    list(x = "ACGT\u00e9", alphabet = "dna", message = "holds \"<c3><a9>\" (element 1, position 5)"),
    list(x = "AC\tG", alphabet = NA, message = "holds \"<09>\" (element 1, position 3)")
  )
  for (case in cases) {
    expect_error(raw_rc(case$x, case$alphabet), case$message, fixed = TRUE, info = case$x)
    expect_error(raw_rc(case$x, case$alphabet), not_letter, fixed = TRUE, info = case$x)
  }
  expect_error(raw_rc(c("ACGT", "AAU")),
               "`query` mixes DNA and RNA letters: \"T\" (element 1, position 4) and \"U\" (element 2, position 3)",
               fixed = TRUE)
  expect_error(raw_rc("GAtc", "rna"),
               "`query` holds \"t\" (element 1, position 3), which is not an RNA letter",
               fixed = TRUE)
  expect_error(raw_rc(c("AC", "GU"), "dna"), "\"U\" (element 2, position 2), which is not a DNA letter",
               fixed = TRUE)
  expect_error(raw_rc(c("AC", NA)), "element 2 of `query` is NA", fixed = TRUE)
  expect_error(raw_rc(1), "`query` must be a character vector", fixed = TRUE)
  expect_error(raw_rc("ACGT", "protein"), "the alphabet must be", fixed = TRUE)
})

test_that("the alphabet of a text is what its T or U says, and only one of them", {
  expect_identical(raw_alphabet(c("ACG", "ttg")), "dna")
  expect_identical(raw_alphabet(c("ACG", "uug")), "rna")
  expect_identical(raw_alphabet(c("ACGN", "", "rykm")), NA_character_)
  expect_identical(raw_alphabet(character()), NA_character_)
  expect_error(raw_alphabet(c("ACGT", "GGU")), "`reference` mixes DNA and RNA letters", fixed = TRUE)
  expect_error(raw_alphabet("ACGX"), "`reference` holds \"X\" (element 1, position 4)", fixed = TRUE)
  expect_error(raw_alphabet(NA_character_), "element 1 of `reference` is NA", fixed = TRUE)
})

# Both strands by brute force: the folded query and its reverse complement
# against the folded reference, each query string's own rows first, with
# the places on the query as given.
brute_both <- function(query, reference, min_length, rna = FALSE) {
  items <- function(x) lapply(tolower(x), utf8ToInt)
  n <- nchar(query)
  plus <- brute_matches(items(query), items(reference), min_length)
  minus <- brute_matches(items(brute_reverse_complement(query, rna)), items(reference),
                         min_length)
  plus$strand <- rep("+", nrow(plus))
  minus$strand <- rep("-", nrow(minus))
  rows <- rbind(plus, minus)
  rows <- rows[order(rows$query_string, rows$strand == "-", rows$query_start,
                     rows$reference_string, rows$reference_start), ]
  last <- rows$query_start + rows$length - 1
  reverse <- rows$strand == "-"
  width <- n[rows$query_string]
  rows$query_forward_start <- ifelse(reverse, width - last + 1, rows$query_start)
  rows$query_forward_end <- ifelse(reverse, width - rows$query_start + 1, last)
  rows[] <- lapply(rows, function(column) if (is.numeric(column)) as.integer(column) else column)
  rownames(rows) <- NULL
  rows
}

test_that("both strands give every match of each, in order, at their places as given", {
  set.seed(26)
  bases <- function(n, letters = c("a", "c", "g", "t", "A", "C", "G", "T", "n", "R")) {
    paste(sample(letters, n, replace = TRUE), collapse = "")
  }
  masked <- function(x) {
    chars <- strsplit(x, "")[[1]]
    flip <- seq_along(chars) %% 50 < 20
    chars[flip] <- toupper(chars[flip])
    paste(chars, collapse = "")
  }
  base <- bases(600)
  palindrome <- "gaattcACGTACGTgaattc"  # its own reverse complement
  reference <- c(base, brute_reverse_complement(bases(300)), tolower(palindrome))
  query <- c(masked(substr(base, 50, 400)), "", palindrome,
             brute_reverse_complement(substr(base, 200, 500)))
  cases <- list(
    list(query = query, reference = reference, rna = FALSE, label = "query shorter"),
    list(query = c(query, bases(3000)), reference = reference, rna = FALSE,
         label = "query longer"),
    list(query = chartr("Tt", "Uu", query), reference = chartr("Tt", "Uu", reference),
         rna = TRUE, label = "RNA")
  )
  for (case in cases) {
    for (min_length in c(6, 15, 40)) {
      found <- matching_passages(case$query, case$reference, min_length, both_strands = TRUE)
      want <- brute_both(case$query, case$reference, min_length, case$rna)
      expect_gt(sum(want$strand == "-"), 0)
      expect_identical(found, as_rows(want), info = paste(case$label, min_length))
    }
  }
  # Ids and passages go with the rows; a run of one letter, whose matches
  # lie on top of each other, gives the same rows.
  named <- matching_passages(c(a = "ttACGTAC", b = "GTACGTaa"), c(r = "GTACGT"), 5,
                             both_strands = TRUE, passage = TRUE)
  expect_identical(named$query_id, c("a", "a", "b", "b"))
  expect_identical(named$reference_id, rep("r", 4))
  expect_identical(named$strand, c("+", "-", "+", "-"))
  expect_identical(named$passage, c("TACGT", "GTACGT", "GTACGT", "TACGT"))
  run <- strrep("a", 3000)
  expect_identical(matching_passages(run, paste0("c", run), 2000, both_strands = TRUE),
                   as_rows(brute_both(run, paste0("c", run), 2000)))
})

test_that("an alphabet asked for chooses the complement, whatever the letters say", {
  # The query's bases without T or U, its complement's A only as the
  # alphabet asked for makes it: the reference's U (or T) then matches or not.
  cases <- list(
    list(reference = "GGGGCGUU", alphabet = "rna", rows = 1L),
    list(reference = "GGGGCGUU", alphabet = "dna", rows = 0L),
    list(reference = "GGGGCGTT", alphabet = "dna", rows = 1L),
    list(reference = "GGGGCGTT", alphabet = "rna", rows = 0L),
    list(reference = "GGGGCGTT", alphabet = NULL, rows = 1L),
    list(reference = "GGGGCGUU", alphabet = NULL, rows = 1L)
  )
  # The engine's own strands, and the strands made in R (acgt_only, unique).
  ways <- list(list(), list(acgt_only = TRUE), list(unique = TRUE))
  for (case in cases) {
    for (way in ways) {
      args <- c(list("AACGAAAA", case$reference, 4, both_strands = TRUE,
                     alphabet = case$alphabet), way)
      found <- do.call(matching_passages, args)
      label <- paste(case$reference, format(case$alphabet), names(way))
      expect_identical(nrow(found), case$rows, info = label)
      if (case$rows > 0L) expect_identical(found$strand, "-", info = label)
    }
  }
  # Asked for RNA, a query's T is no RNA letter.
  expect_error(matching_passages("AACGTTTT", "AAAACGUU", 4, both_strands = TRUE, alphabet = "rna"),
               "not an RNA letter")
})

test_that("both strands refuse letters in the words of the letters' own checks", {
  cases <- list(
    list(query = "ACGTX", reference = "ACGT", message = "\"X\" (element 1, position 5)"),
    list(query = "ACGT", reference = c("ACG", "gXa"), message = "\"X\" (element 2, position 2)"),
    list(query = "ACGT", reference = c("ACGT", "GGU"), message = "mixes DNA and RNA letters"),
    list(query = "ACGU", reference = "ACGT", message = "which is not a DNA letter"),
    list(query = "ACGT", reference = "ACGU", message = "which is not an RNA letter"),
    list(query = c("ACGT", "AAU"), reference = "ACG", message = "mixes DNA and RNA letters")
  )
  for (case in cases) {
    expect_error(matching_passages(case$query, case$reference, 2, both_strands = TRUE),
                 case$message, fixed = TRUE, info = case$message)
  }
})
