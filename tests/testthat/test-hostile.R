# Hostile input: every exported function and every raw entry point called
# with wrong types, missing values, bad bounds, empty and huge vectors,
# references of the other kind or cleared by serialization, and bytes that are
# not valid UTF-8.  Each call must either work or stop with an R error; none
# may take R down.  Raw entry points get their own number of arguments: R
# does not check the count for routines it finds by name.  Cases run in child
# R processes, one per group, each reporting every case's outcome; a group
# whose child dies is re-run case by case so that the report names the case
# that crashed.

hostile_preamble <- '
suppressPackageStartupMessages(library(Zazirezo))
call_ <- function(name, ...) .Call(name, ..., PACKAGE = "Zazirezo")
routine <- getNativeSymbolInfo("R_SFA_elementAsRString", "Zazirezo")$address
set_ref <- call_("R_newStringSet", c("xabcab", "yabd"))
tree_ref <- call_("R_newSuffixTree", set_ref)
cleared_set <- unserialize(serialize(set_ref, NULL))
cleared_tree <- unserialize(serialize(tree_ref, NULL))
s <- string_set(c("xabcab", "yabd"))
tr <- suffix_tree(c("xabcab", "yabd"))
bad_utf8 <- rawToChar(as.raw(c(0x61, 0xff, 0xfe, 0x62, 0xc3)))
megabyte <- strrep("ab", 500000)
'

# expect: "ok" (must work), "error" (must stop with an R error) or "any"
# (either, as long as R survives).
hostile_cases <- list(
  sets = list(
    list("new set of numbers", 'call_("R_newStringSet", 1:3)', "error"),
    list("new set of a list", 'call_("R_newStringSet", list("a"))', "error"),
    list("new set of a factor", 'call_("R_newStringSet", factor("a"))', "error"),
    list("new set of NULL", 'call_("R_newStringSet", NULL)', "ok"),
    list("new set of a function", 'call_("R_newStringSet", sum)', "error"),
    list("new set of an environment", 'call_("R_newStringSet", globalenv())', "error"),
    list("new set of NA", 'call_("R_newStringSet", NA)', "error"),
    list("new set of NA_character_", 'call_("R_newStringSet", NA_character_)', "ok"),
    list("new set of character(0)", 'call_("R_newStringSet", character(0))', "ok"),
    list("new set of non-ASCII", 'call_("R_newStringSet", c("\u00e9t\u00e9", "\u65e5\u672c"))', "ok"),
    list("new set of invalid UTF-8", 'call_("R_newStringSet", bad_utf8)', "ok"),
    list("new set of a megabyte", 'call_("R_newStringSet", megabyte)', "ok"),
    list("add to a number", 'call_("R_stringSetAdd", 1, "a")', "error"),
    list("add to a tree", 'call_("R_stringSetAdd", tree_ref, "a")', "error"),
    list("add to a cleared set", 'stopifnot(call_("R_stringSetAdd", cleared_set, "a") == 0L)', "ok"),
    list("add numbers", 'call_("R_stringSetAdd", set_ref, 1:3)', "error"),
    list("add a list", 'call_("R_stringSetAdd", set_ref, list("a"))', "error"),
    list("add NULL", 'call_("R_stringSetAdd", set_ref, NULL)', "ok"),
    list("length of a string", 'call_("R_stringGetLength", "a")', "error"),
    list("length of NULL", 'call_("R_stringGetLength", NULL)', "error"),
    list("length of a tree", 'call_("R_stringGetLength", tree_ref)', "error"),
    list("length of a cleared set", 'stopifnot(call_("R_stringGetLength", cleared_set) == 0L)', "ok"),
    list("item lengths of a tree", 'call_("R_stringSetItemLengths", tree_ref)', "error"),
    list("item lengths of a cleared set", 'call_("R_stringSetItemLengths", cleared_set)', "ok"),
    list("item set of numbers", 'call_("R_newItemStringSet", 1:3, "char")', "any"),
    list("item set with a bad unit", 'call_("R_newItemStringSet", "a", 99)', "any"),
    list("item set with NULL unit", 'call_("R_newItemStringSet", "a", NULL)', "any"),
    list("item set of invalid UTF-8", 'call_("R_newItemStringSet", bad_utf8, "char")', "any"),
    list("add items to a tree", 'call_("R_stringSetAddItems", tree_ref, "a", "char")', "error"),
    list("add items to a cleared set", 'call_("R_stringSetAddItems", cleared_set, "a", "char")', "any")
  ),
  trees = list(
    list("tree of NULL", 'call_("R_newSuffixTree", NULL)', "error"),
    list("tree of a number", 'call_("R_newSuffixTree", 1L)', "error"),
    list("tree of a tree", 'call_("R_newSuffixTree", tree_ref)', "error"),
    list("tree of a cleared set", 'call_("R_newSuffixTree", cleared_set)', "ok"),
    list("tree of an environment", 'call_("R_newSuffixTree", globalenv())', "error"),
    list("tree of a megabyte", 'call_("R_newSuffixTree", call_("R_newStringSet", megabyte))', "ok"),
    list("search", 'call_("R_streeLongestSubstring", tree_ref, c(0L, 0L), TRUE)', "ok"),
    list("search, one bound", 'call_("R_streeLongestSubstring", tree_ref, 0L, TRUE)', "error"),
    list("search, no bounds", 'call_("R_streeLongestSubstring", tree_ref, integer(0), FALSE)', "error"),
    list("search, NA bounds", 'call_("R_streeLongestSubstring", tree_ref, c(NA, NA), TRUE)', "any"),
    list("search, NA_integer_ bounds", 'call_("R_streeLongestSubstring", tree_ref, c(NA_integer_, NA_integer_), FALSE)', "ok"),
    list("search, negative bounds", 'call_("R_streeLongestSubstring", tree_ref, c(-1L, -1L), TRUE)', "ok"),
    list("search, huge bounds", 'call_("R_streeLongestSubstring", tree_ref, c(.Machine$integer.max, .Machine$integer.max), TRUE)', "ok"),
    list("search, double bounds", 'call_("R_streeLongestSubstring", tree_ref, c(0.5, 2.7), TRUE)', "any"),
    list("search, list bounds", 'call_("R_streeLongestSubstring", tree_ref, list(0, 0), TRUE)', "error"),
    list("search, text bounds", 'call_("R_streeLongestSubstring", tree_ref, c("0", "0"), TRUE)', "error"),
    list("search, NA flag", 'call_("R_streeLongestSubstring", tree_ref, c(0L, 0L), NA)', "ok"),
    list("search, empty flag", 'call_("R_streeLongestSubstring", tree_ref, c(0L, 0L), logical(0))', "error"),
    list("search, integer flag", 'call_("R_streeLongestSubstring", tree_ref, c(0L, 0L), 1L)', "any"),
    list("search, NULL flag", 'call_("R_streeLongestSubstring", tree_ref, c(0L, 0L), NULL)', "error"),
    list("search a set", 'call_("R_streeLongestSubstring", set_ref, c(0L, 0L), TRUE)', "error"),
    list("search a cleared tree", 'call_("R_streeLongestSubstring", cleared_tree, c(0L, 0L), FALSE)', "ok"),
    list("search NULL", 'call_("R_streeLongestSubstring", NULL, c(0L, 0L), TRUE)', "error"),
    list("shared search, bad k", 'call_("R_streeLongestSharedSubstring", tree_ref, c(0L, 0L), -1L)', "error"),
    list("shared search, NA k", 'call_("R_streeLongestSharedSubstring", tree_ref, c(0L, 0L), NA_integer_)', "error"),
    list("shared search, huge k", 'call_("R_streeLongestSharedSubstring", tree_ref, c(0L, 0L), .Machine$integer.max)', "ok"),
    list("shared search, one bound", 'call_("R_streeLongestSharedSubstring", tree_ref, 1L, 1L)', "error"),
    list("shared search, cleared tree", 'call_("R_streeLongestSharedSubstring", cleared_tree, c(0L, 0L), 1L)', "any"),
    list("located search, bad mode", 'call_("R_streeLongestSubstringOccurrences", tree_ref, c(0L, 0L), 7L, 1L)', "error"),
    list("located search, text mode", 'call_("R_streeLongestSubstringOccurrences", tree_ref, c(0L, 0L), "a", 1L)', "error"),
    list("located search, cleared tree", 'call_("R_streeLongestSubstringOccurrences", cleared_tree, c(0L, 0L), 0L, 1L)', "any"),
    list("located search, set", 'call_("R_streeLongestSubstringOccurrences", set_ref, c(0L, 0L), 0L, 1L)', "error"),
    list("edges of a set", 'call_("R_streeEdges", set_ref, 100L)', "error"),
    list("edges of a cleared tree", 'call_("R_streeEdges", cleared_tree, 100L)', "ok"),
    list("edges, NA label bound", 'call_("R_streeEdges", tree_ref, NA_integer_)', "error"),
    list("edges, negative label bound", 'call_("R_streeEdges", tree_ref, -1L)', "error"),
    list("edges, text label bound", 'call_("R_streeEdges", tree_ref, "9")', "error"),
    list("edges, zero label bound", 'call_("R_streeEdges", tree_ref, 0L)', "ok"),
    list("memory estimate of a tree", 'call_("R_streeMemoryEstimate", tree_ref)', "error"),
    list("memory estimate of a cleared set", 'call_("R_streeMemoryEstimate", cleared_set)', "any")
  ),
  apply = list(
    list("apply a number", 'call_("R_lapplyStringSet", set_ref, 1, NULL)', "error"),
    list("apply a builtin", 'call_("R_lapplyStringSet", set_ref, sum, NULL)', "error"),
    list("apply an environment", 'call_("R_lapplyStringSet", set_ref, globalenv(), NULL)', "error"),
    list("apply a set reference", 'call_("R_lapplyStringSet", set_ref, set_ref, NULL)', "error"),
    list("apply a cleared routine", 'call_("R_lapplyStringSet", set_ref, cleared_set, NULL)', "error"),
    list("apply over a tree", 'call_("R_lapplyStringSet", tree_ref, routine, NULL)', "error"),
    list("apply over a cleared set", 'stopifnot(identical(call_("R_lapplyStringSet", cleared_set, routine, NULL), list()))', "ok"),
    list("apply with vector extras", 'call_("R_lapplyStringSet", set_ref, function(x, y) x, 1:3)', "any"),
    list("apply with too many extras", 'call_("R_lapplyStringSet", set_ref, function(x) x, list(1, 2))', "error"),
    list("apply a failing function", 'call_("R_lapplyStringSet", set_ref, function(x) stop("boom"), NULL)', "error"),
    list("apply, routine with data", 'call_("R_lapplyStringSet", set_ref, routine, list(globalenv()))', "ok"),
    list("apply over invalid UTF-8", 'call_("R_lapplyStringSet", call_("R_newStringSet", bad_utf8), routine, NULL)', "ok"),
    list("apply over a megabyte", 'stopifnot(nchar(call_("R_lapplyStringSet", call_("R_newStringSet", megabyte), routine, NULL)[[1]]) == 1e6)', "ok"),
    list("prefix of nothing", '.C("R_getLongestPrefix", character(0), 0L, integer(1), PACKAGE = "Zazirezo")', "ok"),
    list("prefix of NA", '.C("R_getLongestPrefix", NA_character_, 1L, integer(1), PACKAGE = "Zazirezo")', "ok"),
    list("prefix of invalid UTF-8", '.C("R_getLongestPrefix", c(bad_utf8, "a"), 2L, integer(1), PACKAGE = "Zazirezo")', "ok"),
    list("prefix of a megabyte", 'stopifnot(common_prefix_length(c(megabyte, megabyte)) == 1e6)', "ok")
  ),
  functions = list(
    list("string_set of numbers", 'string_set(1:3)', "error"),
    list("string_set of a list", 'string_set(list("a", "b"))', "any"),
    list("string_set of a factor", 'string_set(factor(c("a", "b")))', "any"),
    list("string_set of NA", 'string_set(NA)', "error"),
    list("string_set with an NA element", 'string_set(c("a", NA))', "error"),
    list("string_set of NULL", 'string_set(NULL)', "any"),
    list("string_set of a function", 'string_set(sum)', "error"),
    list("string_set of an environment", 'string_set(globalenv())', "error"),
    list("string_set with a bad unit", 'string_set("a", unit = "bogus")', "error"),
    list("string_set with NA unit", 'string_set("a", unit = NA)', "error"),
    list("string_set of invalid UTF-8", 'string_set(bad_utf8)', "any"),
    list("string_set of invalid UTF-8 as bytes", 'string_set(bad_utf8, unit = "byte")', "ok"),
    list("string_set of a megabyte", 'stopifnot(length(string_set(megabyte)) == 1L)', "ok"),
    list("add_strings to a number", 'add_strings(1, "a")', "error"),
    list("add_strings of numbers", 'add_strings(s, 1:3)', "error"),
    list("add_strings of NULL", 'add_strings(s, NULL)', "any"),
    list("add_strings to a tree", 'add_strings(tr, "a")', "error"),
    list("add_strings to a restored set", 'add_strings(unserialize(serialize(s, NULL)), "a")', "any"),
    list("suffix_tree of numbers", 'suffix_tree(1:3)', "error"),
    list("suffix_tree of NULL", 'suffix_tree(NULL)', "any"),
    list("suffix_tree of an environment", 'suffix_tree(globalenv())', "error"),
    list("suffix_tree of character(0)", 'suffix_tree(character(0))', "ok"),
    list("suffix_tree of a tree", 'suffix_tree(tr)', "error"),
    list("suffix_tree of a restored set", 'suffix_tree(unserialize(serialize(s, NULL)))', "any"),
    list("suffix_tree of invalid UTF-8", 'suffix_tree(bad_utf8, unit = "byte")', "ok"),
    list("repeated, NA minimum", 'longest_repeated_substrings(tr, min_length = NA)', "error"),
    list("repeated, negative minimum", 'longest_repeated_substrings(tr, min_length = -1)', "error"),
    list("repeated, fractional minimum", 'longest_repeated_substrings(tr, min_length = 1.5)', "error"),
    list("repeated, huge minimum", 'longest_repeated_substrings(tr, min_length = 1e10)', "error"),
    list("repeated, text minimum", 'longest_repeated_substrings(tr, min_length = "1")', "error"),
    list("repeated, two minimums", 'longest_repeated_substrings(tr, min_length = c(1, 2))', "error"),
    list("repeated, NULL minimum", 'longest_repeated_substrings(tr, min_length = NULL)', "error"),
    list("repeated, zero maximum", 'longest_repeated_substrings(tr, max_length = 0)', "error"),
    list("repeated, NaN maximum", 'longest_repeated_substrings(tr, max_length = NaN)', "error"),
    list("repeated, -Inf maximum", 'longest_repeated_substrings(tr, max_length = -Inf)', "error"),
    list("repeated, largest maximum", 'longest_repeated_substrings(tr, max_length = .Machine$integer.max)', "ok"),
    list("repeated of a number", 'longest_repeated_substrings(42)', "error"),
    list("repeated of a restored tree", 'longest_repeated_substrings(unserialize(serialize(tr, NULL)))', "any"),
    list("repeated, locate NA", 'longest_repeated_substrings(tr, locate = NA)', "error"),
    list("common, zero min_strings", 'longest_common_substrings(tr, min_strings = 0)', "error"),
    list("common, NA min_strings", 'longest_common_substrings(tr, min_strings = NA)', "error"),
    list("common, huge min_strings", 'longest_common_substrings(tr, min_strings = 1e12)', "error"),
    list("common, fractional min_strings", 'longest_common_substrings(tr, min_strings = 1.5)', "error"),
    list("common, located, restored tree", 'longest_common_substrings(unserialize(serialize(tr, NULL)), locate = TRUE)', "any"),
    list("common of a megabyte", 'stopifnot(longest_common_substrings(megabyte, unit = "byte") == megabyte)', "ok"),
    list("prefix of numbers", 'common_prefix_length(1:3)', "error"),
    list("prefix of NULL", 'common_prefix_length(NULL)', "any"),
    list("prefix of character(0)", 'common_prefix_length(character(0))', "ok"),
    list("prefix of NA", 'common_prefix_length(NA_character_)', "any"),
    list("prefix of a list", 'common_prefix_length(list("a"))', "error"),
    list("apply to a number", 'string_set_apply(1, nchar)', "error"),
    list("apply a number", 'string_set_apply(s, 1)', "error"),
    list("apply by name", 'string_set_apply(s, "nchar")', "ok"),
    list("apply to a restored set", 'string_set_apply(unserialize(serialize(s, NULL)), nchar)', "any"),
    list("edge table of a restored tree", 'as.data.frame(unserialize(serialize(tr, NULL)))', "any"),
    list("edge table, negative label bound", 'as.data.frame(tr, max_label = -1)', "any"),
    list("edge table, NA label bound", 'as.data.frame(tr, max_label = NA)', "any"),
    list("picture of a restored tree", 'pdf(NULL); on.exit(dev.off()); plot(unserialize(serialize(tr, NULL)))', "any"),
    list("picture, bad node bound", 'pdf(NULL); on.exit(dev.off()); plot(tr, max_nodes = -1)', "any"),
    list("print a restored set and tree", 'print(unserialize(serialize(s, NULL))); print(unserialize(serialize(tr, NULL)))', "any")
  )
)

# Runs cases in one child R process; a named character vector of outcomes
# ("ok" or "error"), NA for cases the child never reported (it died first).
run_hostile_cases <- function(cases) {
  script <- tempfile(fileext = ".R")
  out <- tempfile()
  on.exit(unlink(c(script, out)))
  file.create(out)
  body <- vapply(seq_along(cases), function(i) {
    sprintf('r <- tryCatch({ %s; "ok" }, error = function(e) paste("error", conditionMessage(e)))
cat(%d, "\\t", gsub("[\\n\\t]", " ", r), "\\n", sep = "", file = %s, append = TRUE)',
            cases[[i]][[2]], i, deparse(out))
  }, "")
  writeLines(c(sprintf(".libPaths(c(%s, .libPaths()))", deparse(.libPaths()[1])),
               hostile_preamble, body), script)
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
          stdout = FALSE, stderr = FALSE)
  lines <- strsplit(readLines(out, warn = FALSE), "\t", fixed = TRUE)
  outcome <- rep(NA_character_, length(cases))
  for (l in lines) outcome[as.integer(l[1])] <- l[2]
  outcome
}

for (group in names(hostile_cases)) {
  test_that(paste("hostile input does not crash R:", group), {
    cases <- hostile_cases[[group]]
    outcome <- run_hostile_cases(cases)
    # Name the culprit of a crash by running the unreported cases alone.
    for (i in which(is.na(outcome))) {
      outcome[i] <- run_hostile_cases(cases[i])
      if (is.na(outcome[i])) outcome[i] <- "crash"
    }
    for (i in seq_along(cases)) {
      name <- cases[[i]][[1]]
      expect <- cases[[i]][[3]]
      got <- outcome[i]
      expect_false(got == "crash", label = sprintf("`%s` crashed R", name))
      if (expect == "ok") expect_identical(got, "ok", label = name)
      if (expect == "error") {
        expect_match(got, "^error .+", label = sprintf("`%s` (outcome: %s)", name, got))
      }
    }
  })
}

test_that("a child that dies is reported, not mistaken for a pass", {
  skip_on_os("windows")
  outcome <- run_hostile_cases(list(
    list("dies", 'tools::pskill(Sys.getpid(), tools::SIGKILL)', "any"),
    list("after it", '1', "ok")
  ))
  expect_identical(outcome, c(NA_character_, NA_character_))
})
