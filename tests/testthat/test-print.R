# Rows print as a tibble does: a summary line, the names with the columns'
# types under them, the first rows, and a line for what is left out, so
# that a result of any size takes a screenful.

printed_rows <- function(x, ...) {
  old <- options(width = 80)
  on.exit(options(old))
  utils::capture.output(print(x, ...))
}

type_of <- function(v) {
  if (is.character(v)) "<chr>" else if (is.integer(v)) "<int>" else if (is.double(v)) "<dbl>" else
    "<other>"
}

# The lines of a print after the summary (and the groups line): the names,
# the types, then one line per row shown.
table_lines <- function(lines) lines[!startsWith(lines, "#")]

test_that("a large result prints its first rows in a screenful", {
  found <- locate_patterns(suffix_array(strrep("a", 5e5)), "a")
  expect_identical(nrow(found), 500000L)
  lines <- printed_rows(found)
  expect_lte(length(lines), 30L)
  expect_identical(lines[[1L]], "# 500,000 occurrences \u00d7 4 columns")
  expect_identical(lines[[length(lines)]], "# ... and 499,980 more rows")
  expect_length(table_lines(lines), 22L)
  old <- options(zazirezo.print_rows = 5)
  on.exit(options(old))
  lines <- printed_rows(found)
  expect_length(table_lines(lines), 7L)
  expect_identical(lines[[length(lines)]], "# ... and 499,995 more rows")
  expect_identical(printed_rows(found, n = 2)[[6L]], "# ... and 499,998 more rows")
})

test_that("small results print their rows, the types under the names, and what is left", {
  long <- strrep("abcdefghij", 8)
  cases <- list(
    list(what = "no rows", x = repeated_passages("abc", 2),
         summary = "# 0 passages \u00d7 4 columns", rows = 0L, more = NULL),
    list(what = "one row", x = repeated_passages("abcabc", 3),
         summary = "# 1 passage \u00d7 4 columns", rows = 1L, more = NULL),
    list(what = "exactly the rows shown", x = locate_patterns(suffix_array(strrep("a", 20)), "a"),
         summary = "# 20 occurrences \u00d7 4 columns", rows = 20L, more = NULL),
    list(what = "one row more", x = locate_patterns(suffix_array(strrep("a", 21)), "a"),
         summary = "# 21 occurrences \u00d7 4 columns", rows = 20L,
         more = "# ... and 1 more row"),
    list(what = "long texts", x = longest_repeated_substrings(paste(long, long), locate = TRUE),
         summary = "# 2 occurrences \u00d7 4 columns", rows = 2L,
         more = "# texts over 40 characters shortened in print; the columns hold them whole"),
    list(what = "token passages",
         x = repeated_passages(list(c("to", "be", "or", "to", "be")), 2, unit = "token"),
         summary = "# 1 passage \u00d7 4 columns", rows = 1L, more = NULL),
    list(what = "grouped rows",
         x = shared_passages(as_groups(list(a = c("xabcx", "yabcy"), b = c("qq r", "qq s"))), 2),
         summary = c("# 2 passages \u00d7 5 columns", "# Groups: group [2]"), rows = 2L,
         more = NULL),
    list(what = "located answers with ids",
         x = longest_common_substrings(c(one = "xabc", two = "yabd"), locate = TRUE),
         summary = "# 2 occurrences \u00d7 5 columns", rows = 2L, more = NULL),
    list(what = "matches", x = matching_passages("xxabcdyy", "zabcdzzabq", min_length = 2),
         summary = "# 2 matches \u00d7 5 columns", rows = 2L, more = NULL),
    list(what = "a text with a line break", x = repeated_passages("ab\ncd ab\ncd", 5),
         summary = "# 1 passage \u00d7 4 columns", rows = 1L, more = NULL)
  )
  for (case in cases) {
    lines <- printed_rows(case$x)
    info <- case$what
    heads <- length(case$summary)
    expect_identical(lines[seq_len(heads)], case$summary, info = info)
    table <- table_lines(lines)
    expect_identical(strsplit(trimws(table[[1L]]), " +")[[1L]], names(case$x), info = info)
    expect_identical(strsplit(trimws(table[[2L]]), " +")[[1L]],
                     unname(vapply(case$x, type_of, "")), info = info)
    shown <- table[-(1:2)]
    expect_length(shown, case$rows)
    expect_identical(as.integer(sub("^ *([0-9]+) .*", "\\1", shown)), seq_len(case$rows),
                     info = info)
    expect_identical(lines[-seq_len(heads + 2L + case$rows)], as.character(case$more),
                     info = info)
    expect_true(all(nchar(lines, type = "width") <= 80L), info = info)
  }
  # A column holding a text whose ends are blank quotes its texts, so that
  # the blanks show; other columns print bare.
  grouped <- printed_rows(cases[[7L]]$x)
  expect_match(grouped[[5L]], "^1 a +\"abc\" +3")
  expect_match(grouped[[6L]], "^2 b +\"qq \" +3")
  expect_match(printed_rows(cases[[2L]]$x)[[4L]], "^1 abc +3")
  expect_match(printed_rows(cases[[10L]]$x)[[4L]], "^1 ab\\\\ncd +5")
})

test_that("columns past the console's width are named below the rows", {
  x <- matching_passages(c(first_query_document = "xxabcdyy"),
                         c(first_reference_document = "zabcdzzabq"), min_length = 2)
  lines <- printed_rows(x)
  footer <- lines[-(1:5)]
  expect_length(footer, 2L)
  expect_identical(paste(sub("^# +", "", footer), collapse = " "),
                   "... and 3 more columns: reference_id <chr>, reference_start <int>, length <int>")
  expect_true(all(nchar(lines) <= 80L))
})

test_that("the print options must be whole numbers", {
  x <- repeated_passages("abcabc", 3)
  for (bad in list("20", -1, 2.5, NA_real_, c(1, 2))) {
    old <- options(zazirezo.print_rows = bad)
    expect_error(print(x), "options\\(zazirezo.print_rows", info = deparse(bad))
    options(old)
  }
  old <- options(zazirezo.print_width = 1)
  on.exit(options(old))
  expect_error(print(x), "options\\(zazirezo.print_width")
})

test_that("passages count their occurrences in integers", {
  x <- c("abcab", "xabcy", "abq")
  for (got in list(repeated_passages(x, 2), shared_passages(x, 2),
                   shared_passages(as_groups(list(x, c("qq", "qq"))), 2),
                   repeated_passages(strsplit(x, ""), 2, unit = "token"))) {
    expect_type(got$occurrences, "integer")
    expect_type(got$strings, "integer")
    expect_type(got$length, "integer")
  }
  expect_identical(repeated_passages(x, 2)$occurrences, c(2L, 4L))
})

test_that("rows convert to plain data frames and tibbles, and go through dplyr", {
  x <- shared_passages(c(one = "xabcabx", two = "yabcaby", three = "abz"), 2, locate = TRUE)
  plain <- as.data.frame(x)
  expect_identical(class(plain), "data.frame")
  expect_identical(unclass(plain), unclass(x))
  expect_identical(rownames(as.data.frame(x, row.names = paste0("r", seq_len(nrow(x))))),
                   paste0("r", seq_len(nrow(x))))
  # Rows cut or reshaped stay rows while they are data frames, and print.
  for (part in list(head(x, 2), x[x$string == 2L, ], x[c("passage", "start")])) {
    expect_s3_class(part, "data.frame")
    expect_match(printed_rows(part)[[1L]], "^# [0-9]+ (occurrences|rows) ")
  }
  skip_if_not_installed("tibble")
  tbl <- tibble::as_tibble(x)
  expect_s3_class(tbl, "tbl_df")
  expect_identical(as.list(tbl), as.list(plain))
  skip_if_not_installed("dplyr")
  verbs <- list(
    filter = function(d) dplyr::filter(d, string == 2L),
    mutate = function(d) dplyr::mutate(d, width = end - start + 1L),
    arrange = function(d) dplyr::arrange(d, dplyr::desc(start)),
    summarise = function(d) dplyr::summarise(d, n = dplyr::n()),
    group_by = function(d) dplyr::group_by(d, doc_id)
  )
  for (verb in names(verbs)) {
    got <- verbs[[verb]](x)
    want <- verbs[[verb]](plain)
    expect_s3_class(got, "data.frame")
    expect_identical(as.list(got), as.list(want), info = verb)
    expect_gt(length(printed_rows(got)), 1L)
  }
  kept <- dplyr::mutate(x, width = end - start + 1L)
  expect_identical(printed_rows(kept)[[1L]],
                   sprintf("# %d occurrences \u00d7 6 columns", nrow(x)))
})
