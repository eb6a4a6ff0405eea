# String sets: the raw entry points and the string_set() functions.

test_that("a new set walks its elements newest first, later additions in front", {
  ref <- raw_new_set(c("x", "y", "z"))
  expect_identical(raw_texts(ref), c("z", "y", "x"))
  expect_identical(raw_add(ref, c("u", "v")), 5L)
  expect_identical(raw_texts(ref), c("v", "u", "z", "y", "x"))
  expect_identical(raw_length(ref), 5L)
})

test_that("elements become members as R stores them", {
  cases <- list(
    list(x = character(), texts = character()),
    list(x = NULL, texts = character()),
    list(x = c("", "ab"), texts = "ab"),
    list(x = c("ab", "ab", "ab"), texts = c("ab", "ab", "ab")),
    list(x = c("a", NA), texts = c("NA", "a")),
    list(x = "\u00e9t\u00e9", texts = "\u00e9t\u00e9")
  )
  for (case in cases) {
    ref <- raw_new_set(case$x)
    expect_identical(raw_length(ref), length(case$texts))
    expect_identical(raw_texts(ref), case$texts)
  }
})

test_that("adding empty strings leaves the count unchanged", {
  ref <- raw_new_set(c("a", "b"))
  expect_identical(raw_add(ref, ""), 2L)
  expect_identical(raw_add(ref, character()), 2L)
  expect_identical(raw_add(ref, c("", "c", "")), 3L)
  expect_identical(raw_texts(ref), c("c", "b", "a"))
})

test_that("a reference with a null address behaves as an empty set", {
  ref <- null_address_copy(raw_new_set(c("a", "b")))
  expect_identical(raw_length(ref), 0L)
  expect_identical(raw_add(ref, c("c", "d")), 0L)
  expect_identical(raw_length(ref), 0L)
  expect_identical(raw_apply(ref, function(el) stop("never called")), list())
})

test_that("a set holds whole members of any length", {
  long <- strrep("0123456789", 1000)
  longer <- strrep("xy", 5000)
  set <- string_set(c(long, "short", longer))
  expect_identical(as.character(set), c(long, "short", longer))
  expect_identical(nchar(as.character(set), type = "bytes"), c(10000L, 5L, 10000L))
})

test_that("set entry points reject what is not a StringSet reference", {
  tree <- raw_new_tree(raw_new_set("ab"))
  not_ptr <- "a StringSet reference must be an external pointer object in R"
  wrong_tag <- "the StringSet reference has the wrong internal type/tag"
  other_ptr <- getNativeSymbolInfo("R_newStringSet", "Zazirezo")$address
  cases <- list(
    list(arg = "ab", message = not_ptr),
    list(arg = list(1), message = not_ptr),
    list(arg = NULL, message = not_ptr),
    list(arg = string_set("ab"), message = not_ptr),
    list(arg = tree, message = wrong_tag),
    list(arg = other_ptr, message = wrong_tag)
  )
  for (case in cases) {
    expect_error(raw_length(case$arg), case$message, fixed = TRUE)
    expect_error(raw_add(case$arg, "a"), case$message, fixed = TRUE)
    expect_error(raw_apply(case$arg, identity), case$message, fixed = TRUE)
    expect_error(raw_new_tree(case$arg), case$message, fixed = TRUE)
  }
})

test_that("a vector that is not character is refused before anything is made", {
  expect_error(raw_new_set(list("a")), "not a 'list'", fixed = TRUE)
  expect_error(raw_add(raw_new_set("a"), 1:2), "not a 'integer'", fixed = TRUE)
  # Nothing to read: an empty vector of any type adds nothing.
  expect_identical(raw_length(raw_new_set(integer())), 0L)
})

test_that("copies of a string set share one native set", {
  set <- string_set(c("b", "a"))
  copy <- set
  expect_identical(add_strings(copy, "c"), copy)
  expect_invisible(add_strings(set, character()))
  expect_identical(length(set), 3L)
  expect_identical(as.character(set), c("b", "a", "c"))
  expect_identical(as.list(set), list("b", "a", "c"))
})

test_that("string_set() and add_strings() check their arguments", {
  x_msg <- "`x` must be a character vector without NA"
  expect_error(string_set(c("a", NA)), x_msg, fixed = TRUE)
  expect_error(string_set(1:3), x_msg, fixed = TRUE)
  expect_error(string_set(NULL), x_msg, fixed = TRUE)
  expect_error(string_set(factor("a")), x_msg, fixed = TRUE)
  set <- string_set("a")
  expect_error(add_strings(set, NA_character_), x_msg, fixed = TRUE)
  expect_error(add_strings("a", "b"), "`set` must be a string set", fixed = TRUE)
  expect_identical(length(set), 1L)
})

test_that("a string set formats and prints its size and members", {
  expect_identical(format(string_set()), "<string set: 0 strings>")
  expect_identical(format(string_set("a\"b")), "<string set: 1 string> \"a\\\"b\"")
  many <- string_set(as.character(1:8))
  expect_identical(format(many), "<string set: 8 strings> \"1\" \"2\" \"3\" \"4\" \"5\" \"6\" ...")
  expect_output(print(string_set(c("x", "y"))), "<string set: 2 strings> \"x\" \"y\"", fixed = TRUE)
})

test_that("a set restored from serialization refuses to work; its raw reference reads as empty", {
  restored <- unserialize(serialize(string_set(c("a", "b")), NULL))
  gone <- "this string set was read back from a file"
  expect_error(length(restored), gone, fixed = TRUE)
  expect_error(as.character(restored), gone, fixed = TRUE)
  expect_identical(raw_length(.subset2(restored, "ref")), 0L)
})

test_that("the library exports its entry points and nothing of the engine", {
  # R finds the routines it calls through their registration ...
  for (name in c("R_newStringSet", "R_stringSetAdd", "R_stringGetLength", "R_lapplyStringSet",
                 "R_SFA_elementAsRString", "R_newSuffixTree", "R_streeLongestSubstring",
                 "R_getLongestPrefix")) {
    expect_true(is.loaded(name, PACKAGE = "Zazirezo"), info = name)
  }
  # ... and other native code finds these by name in the shared object.
  exported <- c("R_newStringSet", "R_stringSetAdd", "R_stringGetLength",
                "makeStringSetRef", "sfa_stringset_length", "finalizeStringSet",
                "R_lapplyStringSet", "forEachCallback", "R_SFA_elementAsRString",
                "R_newSuffixTree", "finalizeSuffixTree", "R_streeLongestSubstring",
                "R_getLongestPrefix", "R_init_Zazirezo")
  hidden <- c("getRefAddress", "countCallback", "sfa_string_new",
              "sfa_stringset_new", "sfa_tree_new_checked", "sfa_mem_alloc")
  expect_identical(native_exports(c(exported, hidden)),
                   rep(c(TRUE, FALSE), c(length(exported), length(hidden))))
})

test_that("sets subset and combine into new sets, in the order given", {
  s <- string_set(c("apple", "", "kiwi", "fig"))
  picked <- s[2:3]
  expect_true(Zazirezo:::is_string_set(picked))
  expect_identical(as.character(picked), c("kiwi", "fig"))
  expect_identical(as.character(s[-1]), c("kiwi", "fig"))
  expect_identical(as.character(s[c(TRUE, FALSE, TRUE)]), c("apple", "fig"))
  combined <- c(s, string_set("pear"), "plum")
  expect_identical(as.character(combined), c("apple", "kiwi", "fig", "pear", "plum"))
  add_strings(combined, "x")
  expect_identical(length(s), 3L)
  tokens <- string_set(list(c("a", "b"), "c"), unit = "token")
  expect_identical(as.list(c(tokens, list(c("d", "e")))), list(c("a", "b"), "c", c("d", "e")))
  expect_identical(longest_repeated_substrings(c(tokens, tokens)), list(c("a", "b")))
  expect_error(c(s, tokens), "different units", fixed = TRUE)
})

test_that("summary() describes sets, trees and suffix arrays", {
  x <- c("abcab", "", "xab")
  expect_identical(summary(string_set(x))$strings, 2L)
  tree <- summary(suffix_tree(x, unit = "byte"))
  expect_identical(tree[c("object", "strings", "unit")],
                   data.frame(object = "suffix tree", strings = 2L, unit = "byte"))
  index <- summary(suffix_array(x))
  expect_identical(index[c("strings", "items", "unit")],
                   data.frame(strings = 3L, items = 8L, unit = "char"))
})

test_that("a unit is one choice, and min_strings errors say what is wrong", {
  for (f in list(function(u) longest_repeated_substrings("abab", unit = u),
                 function(u) string_set("ab", unit = u),
                 function(u) repeated_passages("abab", 1, unit = u))) {
    expect_error(f(c("byte", "token")), "`unit` must be one of", fixed = TRUE)
  }
  too_many <- "`min_strings` must be at most the number of strings (2)"
  expect_error(longest_common_substrings(c("ab", "ab"), min_strings = 1e12), too_many,
               fixed = TRUE)
  expect_error(shared_passages(c("ab", "ab"), 1, min_strings = 1e12), too_many, fixed = TRUE)
  expect_error(longest_common_substrings(suffix_tree(c("ab", "ab")), min_strings = 2^31),
               too_many, fixed = TRUE)
})

test_that("input errors name what was received and the fix", {
  cases <- list(
    list(factor(c("a", "b")), "`x` is a factor; use as.character(x)"),
    list(c("a", NA, "b"), "element 2 is NA; drop or replace it"),
    list(list(c("a", "b")), "give unit = \"token\""),
    list(1:3, "`x` is of type integer"),
    list(Sys.Date(), "`x` is of class Date")
  )
  for (case in cases) {
    for (f in list(string_set, suffix_tree, longest_repeated_substrings)) {
      if (is.list(case[[1]]) && identical(f, longest_repeated_substrings)) next
      expect_error(f(case[[1]]), case[[2]], fixed = TRUE)
    }
  }
  expect_error(longest_common_substrings(factor("ab"), min_strings = 1),
               "`x` is a factor; use as.character(x)", fixed = TRUE)
})
