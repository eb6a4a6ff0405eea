# Trees and string sets live in native memory, which saveRDS() does not
# keep: read back, they must refuse to work rather than answer as if empty.

test_that("a tree or a set read back from a file stops with an error", {
  round_trip <- function(x) unserialize(serialize(x, NULL))
  tree <- round_trip(suffix_tree(c("abcab", "xab")))
  set <- round_trip(string_set(c("ab", "cd")))
  tree_gone <- "this suffix tree was read back from a file or an earlier session"
  set_gone <- "this string set was read back from a file or an earlier session"
  cases <- list(
    list(function() longest_repeated_substrings(tree), tree_gone),
    list(function() longest_common_substrings(tree, locate = TRUE), tree_gone),
    list(function() length(tree), tree_gone),
    list(function() as.data.frame(tree), tree_gone),
    list(function() add_strings(set, "x"), set_gone),
    list(function() as.character(set), set_gone),
    list(function() length(set), set_gone),
    list(function() string_set_apply(set, nchar), set_gone),
    list(function() suffix_tree(set), set_gone),
    list(function() longest_repeated_substrings(set), set_gone),
    list(function() suffix_array(set), set_gone)
  )
  for (case in cases) expect_error(case[[1]](), case[[2]], fixed = TRUE)
  expect_error(plot(tree), tree_gone, fixed = TRUE)
  expect_match(format(tree), "read back from a file: build it again", fixed = TRUE)
  expect_match(format(set), "read back from a file: build it again", fixed = TRUE)
  expect_error(longest_repeated_substrings(tree), "suffix_array()", fixed = TRUE)

  # A live tree and set still work after their copies were restored.
  live <- suffix_tree(c("abcab", "xab"))
  expect_identical(longest_repeated_substrings(live), "ab")
  expect_identical(length(live), 2L)
})

# A suffix array does survive a file, and is rebuilt from its saved order.
# The object is a list anyone can edit, so every part is checked against
# the others: a damage is refused with one error, never searched with an
# answer that looks right.
test_that("a saved suffix array whose parts disagree is refused, not searched", {
  fixtures <- list(
    # 9 characters in 11 bytes.
    cafe = list(make = function() suffix_array(c(a = "caf\u00e9 caf\u00e9", b = "caf")),
                pattern = "caf\u00e9"),
    words = list(make = function() suffix_array(list(c("to", "be", "or", "not", "to", "be")),
                                                unit = "token"),
                 pattern = list(c("to", "be"))),
    # The set leaves its empty string out: its index maps strings back.
    set = list(make = function() suffix_array(string_set(c("ab", "", "ba", "ab"))),
               pattern = "ab")
  )
  other <- suffix_array(c(a = "zzz", b = "caf"))
  damaged <- "does not match its strings \\(a damaged file\\?\\)"
  cases <- list(
    # The issue's case: the index reads 9 code points as if they were 11 bytes.
    list("char saved as byte", "cafe", function(x) { x$input$unit <- "byte"; x }, damaged),
    list("char saved as byte, kind too", "cafe",
         function(x) { x$input$unit <- "byte"; x$input$kind <- 1L; x }, damaged),
    list("byte saved as char", "cafe",
         function(x) { x$input$unit <- "char"; x }, "intact"),
    list("tokens saved as char", "words",
         function(x) { x$input$unit <- "char"; x$input$kind <- 2L; x }, damaged),
    list("a unit that is none", "cafe", function(x) { x$input$unit <- "word"; x }, damaged),
    list("no unit", "cafe", function(x) { x$input["unit"] <- list(NULL); x }, damaged),
    list("kind of another unit", "cafe", function(x) { x$input$kind <- 4L; x }, damaged),
    list("more strings counted than saved", "cafe", function(x) { x$input$count <- 3L; x }, damaged),
    list("a count that is not a number", "cafe", function(x) { x$input$count <- "2"; x }, damaged),
    list("names for three strings", "cafe",
         function(x) { x$names <- c("a", "b", "c"); x }, damaged),
    list("order as text", "cafe", function(x) { x$order <- as.character(x$order); x }, damaged),
    list("order as logical", "cafe", function(x) { x$order <- x$order > 3L; x }, damaged),
    list("order one entry short", "cafe", function(x) { x$order <- x$order[-1L]; x }, damaged),
    list("order past the strings", "cafe", function(x) { x$order <- x$order + 100L; x }, damaged),
    list("order of NA", "cafe", function(x) { x$order[1L] <- NA; x }, damaged),
    list("cache a list", "cafe", function(x) { x$cache <- list(ref = NULL); x }, damaged),
    list("cache a string", "cafe", function(x) { x$cache <- "ref"; x }, damaged),
    # Another index's live reference searches that index's strings.
    list("cache of another index", "cafe", function(x) { x$cache <- other$cache; x }, "intact"),
    list("bytes damaged", "cafe", function(x) { x$bytes <- 1e12; x }, "intact"),
    list("text for a string", "cafe", function(x) { x$input$data[1L] <- "\u00e9fac"; x }, damaged),
    list("NA for a string", "cafe", function(x) { x$input$data[2L] <- NA; x }, damaged),
    list("numbers for strings", "cafe", function(x) { x$input$data <- 1:2; x }, damaged),
    list("a token id past the dictionary", "words",
         function(x) { x$input$data[[1L]][4L] <- 99L; x }, damaged),
    list("a token id of 0", "words", function(x) { x$input$data[[1L]][4L] <- 0L; x }, damaged),
    list("a shorter dictionary", "words",
         function(x) { x$input$tokens <- x$input$tokens[1:3]; x }, damaged),
    list("a token twice in the dictionary", "words",
         function(x) { x$input$tokens[2L] <- "to"; x }, damaged),
    list("token ids as doubles", "words",
         function(x) { x$input$data <- lapply(x$input$data, as.numeric); x }, damaged),
    list("tokens as text", "words",
         function(x) { x$input$data <- list(x$input$tokens); x }, damaged),
    list("a string mapped past the count", "set",
         function(x) { x$input$origin <- x$input$origin + 5L; x }, damaged),
    list("strings mapped out of order", "set",
         function(x) { x$input$origin <- rev(x$input$origin); x }, damaged),
    list("strings mapped for fewer strings", "set",
         function(x) { x$input$origin <- x$input$origin[-1L]; x }, damaged),
    list("the class on a string", "cafe",
         function(x) structure("caf", class = "zazirezo_suffix_array"), damaged),
    list("the class on a list without the parts", "cafe",
         function(x) structure(list(order = 1:3), class = "zazirezo_suffix_array"), damaged),
    list("the class taken off", "cafe", function(x) unclass(x), "must be|is a list")
  )
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path))
  for (case in cases) {
    fixture <- fixtures[[case[[2L]]]]
    intact <- fixture$make()
    saveRDS(intact, path, compress = FALSE)
    broken <- case[[3L]](readRDS(path))
    if (identical(case[[4L]], "intact")) {
      expect_identical(locate_patterns(broken, fixture$pattern),
                       locate_patterns(intact, fixture$pattern), info = case[[1L]])
      expect_identical(format(broken), format(intact), info = case[[1L]])
      expect_identical(summary(broken), summary(intact), info = case[[1L]])
      next
    }
    expect_error(locate_patterns(broken, fixture$pattern), case[[4L]], info = case[[1L]])
    expect_error(repeated_passages(broken, 1), case[[4L]], info = case[[1L]])
    if (identical(case[[4L]], damaged)) {
      # length() reads no item, but never gives a count the strings do not have.
      n <- tryCatch(length(broken), error = function(e) conditionMessage(e))
      expect_true(identical(n, length(intact)) || grepl(damaged, n),
                  info = case[[1L]])
      expect_error(summary(broken), damaged, info = case[[1L]])
      expect_match(format(broken), "does not match its strings", fixed = TRUE, info = case[[1L]])
    }
  }
})

test_that("a live suffix array edited after its first search is checked again", {
  index <- suffix_array(c("caf\u00e9 caf\u00e9", "caf"))
  expect_identical(nrow(locate_patterns(index, "caf\u00e9")), 2L)
  # Copies share the reference: an edited copy must neither take it nor
  # spoil it for the others.
  edited <- index
  edited$input$unit <- "byte"
  edited$input$kind <- 1L
  expect_error(count_occurrences(edited, "caf"), "does not match its strings", fixed = TRUE)
  changed <- index
  changed$input$data[2L] <- "fac"
  expect_error(count_occurrences(changed, "caf"), "does not match its strings", fixed = TRUE)
  expect_equal(count_occurrences(index, c("caf", "\u00e9")), c(3, 2))
  expect_match(format(index), "2 strings, 12 characters", fixed = TRUE)
})
