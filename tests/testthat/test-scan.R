# Look-ups in text without an index: the scan of the text and the index
# built for the call give the same answers, rows and errors, whichever the
# cost model would take.

find_both <- function(x, patterns, unit = c("char", "byte", "token"), ignore_case = FALSE,
                      located = TRUE) {
  find <- get("find_patterns", asNamespace("Zazirezo"))
  list(scan = find(x, patterns, unit, ignore_case, located, "scan")$answer,
       index = find(x, patterns, unit, ignore_case, located, "index")$answer)
}

random_case <- function(kind) {
  letters_of <- switch(kind,
    dna = c("A", "C", "G", "T"),
    prose = c("t", "h", "e", " ", "a", "T", "E"),
    utf8 = c("\u00e9", "e", "\u4e2d", "\U0001f600", "E", "\u00c9"),
    bytes = c("\u00e9", "a", "b"),
    tokens = c("to", "be", "To", "or", "BE"))
  draw <- function(n) sample(letters_of, n, replace = TRUE)
  n_strings <- sample(1:4, 1)
  strings <- lapply(seq_len(n_strings), function(i) draw(if (runif(1) < 0.2) 0 else sample(1:40, 1)))
  pick <- function() {
    s <- strings[[sample(n_strings, 1)]]
    switch(sample(5, 1),
           draw(sample(1:4, 1)),                                  # random
           if (length(s)) utils::tail(s, sample(1:min(5, length(s)), 1)),  # a string's end
           if (length(s)) utils::head(s, sample(1:min(5, length(s)), 1)),  # a string's start
           draw(50),                                              # longer than the text
           if (length(s)) {                                       # inside
             from <- sample(length(s), 1)
             s[from:min(length(s), from + sample(0:6, 1))]
           })
  }
  patterns <- Filter(length, replicate(sample(1:10, 1), pick(), simplify = FALSE))
  if (length(patterns) == 0L) patterns <- list(draw(1))
  # A duplicate, so that two patterns share every row.
  patterns <- c(patterns, patterns[1])
  if (kind == "tokens") {
    return(list(x = strings, patterns = patterns, unit = "token"))
  }
  list(x = vapply(strings, paste, "", collapse = ""),
       patterns = vapply(patterns, paste, "", collapse = ""),
       unit = if (kind == "bytes") "byte" else "char")
}

test_that("the scan and the index give the same counts and rows", {
  set.seed(26)
  for (kind in c("dna", "prose", "utf8", "bytes", "tokens")) {
    for (round in 1:12) {
      case <- random_case(kind)
      for (fold in c(FALSE, TRUE)) {
        info <- paste(kind, round, fold, paste(unlist(case$x), collapse = "|"))
        located <- find_both(case$x, case$patterns, case$unit, fold)
        expect_identical(located$scan, located$index, info = info)
        counted <- find_both(case$x, case$patterns, case$unit, fold, located = FALSE)
        expect_identical(counted$scan, counted$index, info = info)
      }
    }
  }
})

test_that("the scan splits long text over threads without losing an occurrence at a cut", {
  # Past 2^20 items the text goes to threads in ranges; a pattern of
  # repeats meets every cut.
  x <- c(strrep("ab", 6e5), "", paste0(strrep("a", 3e5), "b"))
  patterns <- c("abab", "ba", strrep("ab", 40), "aab", "b")
  old <- options(zazirezo.threads = 4)
  on.exit(options(old))
  got <- find_both(x, patterns, located = FALSE)
  expect_identical(got$scan, got$index)
  expect_identical(got$scan, c(6e5 - 1, 6e5 - 1, 6e5 - 39, 1, 6e5 + 1))
  located <- find_both(x, c("aab", strrep("ab", 40)))
  expect_identical(located$scan, located$index)
})

test_that("many short patterns over a long text are counted and located as before", {
  set.seed(3)
  dna <- paste(sample(c("A", "C", "G", "T"), 3e5, TRUE), collapse = "")
  starts <- sample.int(3e5 - 12, 2000)
  patterns <- c(substring(dna, starts, starts + 11), "ACGTNACGTNAC")
  counts <- count_occurrences(c(chr = dna), patterns)
  expect_identical(counts, find_both(dna, patterns, located = FALSE)$index)
  rows <- locate_patterns(c(chr = dna), patterns[1:50])
  expect_identical(rows, locate_patterns(suffix_array(c(chr = dna)), patterns[1:50]))
  expect_true(all(substring(dna, rows$start, rows$end) == rows$pattern))
})

test_that("the scan refuses what the index refuses, with the same errors", {
  message_of <- function(way, x, patterns, ...) {
    find <- get("find_patterns", asNamespace("Zazirezo"))
    tryCatch({
      find(x, patterns, c("char", "byte", "token"), FALSE, TRUE, way, ...)
      "no error"
    }, error = conditionMessage)
  }
  bad <- "ab\xff"
  cases <- list(
    empty = list(x = "banana", patterns = c("an", "")),
    na = list(x = "banana", patterns = c("an", NA)),
    bad_text = list(x = c("ok", bad), patterns = "a"),
    bad_pattern = list(x = "banana", patterns = c("a", bad)),
    bad_both = list(x = bad, patterns = bad)
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    scan <- message_of("scan", case$x, case$patterns)
    expect_false(identical(scan, "no error"), info = name)
    expect_identical(scan, message_of("index", case$x, case$patterns), info = name)
  }
  old <- options(zazirezo.max_rows = 5)
  on.exit(options(old))
  expect_identical(message_of("scan", c("banana", "bandana"), "a"),
                   message_of("index", c("banana", "bandana"), "a"))
  expect_match(message_of("scan", c("banana", "bandana"), "a"), "would have 6 rows")
})

test_that("a scan over the memory limit is refused, and the cheaper way stays within it", {
  old <- options(zazirezo.max_memory = 2e5)
  on.exit(options(old))
  find <- get("find_patterns", asNamespace("Zazirezo"))
  # A table of a row per pattern item: 20,000 items of 4 letters.
  patterns <- vapply(1:2000, function(i) paste(sample(c("a", "b", "c", "d"), 10, TRUE),
                                               collapse = ""), "")
  expect_error(find("abcd", patterns, "char", FALSE, FALSE, "scan"), "pattern scan would need")
  # The index of four letters fits, and is taken.
  expect_identical(unname(count_occurrences("abcdabcd", c("abcd", "da", patterns[1]))),
                   c(2, 1, 0 + grepl(patterns[1], "abcdabcd", fixed = TRUE)))
})
