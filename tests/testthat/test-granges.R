# Rows as GenomicRanges: every kind of located row, and each side of the
# matches, goes to ranges and comes back to the rows' own coordinates.

# The coordinates a GRanges holds, as a plain data frame.
range_frame <- function(g) {
  data.frame(seqnames = as.character(GenomicRanges::seqnames(g)),
             start = GenomicRanges::start(g), end = GenomicRanges::end(g),
             strand = as.character(GenomicRanges::strand(g)), stringsAsFactors = FALSE)
}

test_that("located rows and both sides of the matches round-trip through GRanges", {
  skip_if_not_installed("GenomicRanges")
  dna <- c(chr1 = "ACGTACGGACGTTTGCA", chr2 = "TTACGTAC", chr3 = "")
  ref <- c(r1 = "GGTTGCAACGTA", r2 = "CCCACGTACG")
  located <- locate_patterns(dna, c("ACGT", "TAC"))
  passages <- repeated_passages(dna, min_length = 3, locate = TRUE)
  unnamed <- shared_passages(unname(dna), min_length = 4, locate = TRUE)
  matches <- matching_passages(dna, ref, min_length = 4, both_strands = TRUE, passage = TRUE)
  plain <- matching_passages(unname(dna), unname(ref), min_length = 4)
  expect_true(any(matches$strand == "-"))
  n <- nchar(dna)[matches$query_string]
  cases <- list(
    list(rows = located, side = "query",
         want = data.frame(seqnames = located$doc_id, start = located$start, end = located$end,
                           strand = "*"),
         kept = c("pattern", "string")),
    list(rows = passages, side = "query",
         want = data.frame(seqnames = passages$doc_id, start = passages$start,
                           end = passages$end, strand = "*"),
         kept = c("passage", "string")),
    list(rows = unnamed, side = "query",
         want = data.frame(seqnames = as.character(unnamed$string), start = unnamed$start,
                           end = unnamed$end, strand = "*"),
         kept = "passage"),
    # A "-" row's range is its bases on the query as given: MUMmer's start
    # counts along the reverse complement.
    list(rows = matches, side = "query",
         want = data.frame(seqnames = matches$query_id,
                           start = ifelse(matches$strand == "-",
                                          n - matches$query_start - matches$length + 2L,
                                          matches$query_start),
                           end = ifelse(matches$strand == "-", n - matches$query_start + 1L,
                                        matches$query_start + matches$length - 1L),
                           strand = matches$strand),
         kept = c("query_string", "query_start", "reference_string", "reference_id",
                  "reference_start", "length", "passage")),
    list(rows = matches, side = "reference",
         want = data.frame(seqnames = matches$reference_id, start = matches$reference_start,
                           end = matches$reference_start + matches$length - 1L,
                           strand = matches$strand),
         kept = c("query_string", "query_id", "query_start", "reference_string", "length",
                  "query_forward_start", "query_forward_end", "passage")),
    list(rows = plain, side = "reference",
         want = data.frame(seqnames = as.character(plain$reference_string),
                           start = plain$reference_start,
                           end = plain$reference_start + plain$length - 1L, strand = "*"),
         kept = c("query_string", "query_start", "length"))
  )
  for (case in cases) {
    expect_gt(nrow(case$rows), 0)
    g <- as_granges(case$rows, side = case$side)
    expect_s4_class(g, "GRanges")
    want <- case$want
    want$start <- as.integer(want$start)
    want$end <- as.integer(want$end)
    expect_identical(range_frame(g), want)
    meta <- as.data.frame(GenomicRanges::mcols(g))
    expect_setequal(names(meta), case$kept)
    for (column in case$kept) expect_identical(meta[[column]], case$rows[[column]])
  }
  # The reference side of a match holds its passage as the reference reads it.
  g <- as_granges(matches, side = "reference")
  expect_identical(substring(unname(ref[as.character(GenomicRanges::seqnames(g))]),
                             GenomicRanges::start(g), GenomicRanges::end(g)),
                   matches$passage)
})

test_that("as_granges() names the sequences by a chosen column, keeps no rows, refuses others", {
  skip_if_not_installed("GenomicRanges")
  found <- locate_patterns(c(a = "abcab", b = "xab"), "ab")
  by_number <- as_granges(found, seqnames = "string")
  expect_identical(as.character(GenomicRanges::seqnames(by_number)), c("1", "1", "2"))
  expect_identical(GenomicRanges::mcols(by_number)$doc_id, c("a", "a", "b"))
  none <- as_granges(locate_patterns("abc", "z"))
  expect_length(none, 0L)
  expect_error(as_granges(repeated_passages("abcabc", 2)), "must be located rows")
  expect_error(as_granges("abc"), "must be rows from a search")
  expect_error(as_granges(found, seqnames = "nope"), "must be the name of a column")
  expect_error(as_granges(found, side = "left"), "should be one of")
})
