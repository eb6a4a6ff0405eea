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
