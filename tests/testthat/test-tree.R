# Suffix trees: building, their references, and their lifetime.

test_that("answers of a tree follow the order the strings were given", {
  # Equal-length repeats tie; they come in the order of their first
  # occurrence, whatever order the tree holds its strings in.
  expect_identical(longest_repeated_substrings(string_set(c("qq", "pp"))), c("q", "p"))
  expect_identical(longest_repeated_substrings(string_set(c("pp", "qq"))), c("p", "q"))
  set <- string_set("qq")
  add_strings(set, "pp")
  expect_identical(longest_repeated_substrings(suffix_tree(set)), c("q", "p"))
})

test_that("a tree holds the members present when it was built", {
  set <- string_set(c("xabc", "yabd"))
  tree <- suffix_tree(set)
  add_strings(set, "zzz")
  expect_identical(length(tree), 2L)
  expect_identical(longest_common_substrings(tree), "ab")
  expect_identical(longest_common_substrings(set), character())
})

test_that("equal members are inserted as separate strings", {
  tree <- suffix_tree(c("abc", "abc"))
  expect_identical(length(tree), 2L)
  expect_identical(longest_repeated_substrings(tree), "abc")
  expect_identical(longest_common_substrings(tree), "abc")
})

test_that("an empty set, or one with a null address, gives a tree of no strings", {
  for (ref in list(raw_new_set(character()), null_address_copy(raw_new_set("ab")))) {
    tree <- raw_new_tree(ref)
    expect_identical(typeof(tree), "externalptr")
    expect_identical(raw_length(raw_search(tree, c(0L, 0L), TRUE)), 0L)
    expect_identical(raw_length(raw_search(tree, c(0L, 0L), FALSE)), 0L)
    expect_identical(raw_length(raw_search(tree, c(1L, 0L), FALSE)), 0L)
  }
  expect_identical(length(suffix_tree(character())), 0L)
})

test_that("strings past what one tree holds stop with an error before the build", {
  skip_without_test_hook("R_testClaimingSet")
  # The members claim these item counts over one byte of storage: a build
  # that began would read past it, and only the counts may be looked at.
  claimed <- function(items) .Call("R_testClaimingSet", as.numeric(items), PACKAGE = "Zazirezo")
  cases <- list(
    "one string past 2^31 - 1 items" = 2^31 + 5,
    "one string, with its end marker one past the limit" = 2^30,
    "the longest string a set holds" = 2^32 - 2,
    "all strings together one past the limit" = c(2^29, 2^29 - 2, 0),
    "all strings together past 2^31 - 1 items" = c(2^31 - 8, 2^31 - 8, 7)
  )
  for (name in names(cases)) {
    expect_error(raw_new_tree(claimed(cases[[name]])),
                 "too large for a suffix tree: .* at most 1073741824 items and end markers",
                 info = name)
  }
  # Through suffix_tree(), with the memory guard out of the way.
  old <- options(zazirezo.max_memory = Inf)
  on.exit(options(old))
  set <- Zazirezo:::new_string_set(claimed(c(2^30, 5)))
  expect_error(suffix_tree(set), "1073741829 items in 2 strings")
})

test_that("a tree outlives the set it was built from", {
  set_ref <- raw_new_set(c("xabcq", "yabcr"))
  tree <- raw_new_tree(set_ref)
  wrapped <- suffix_tree(c("mnopx", "mnopy"))
  rm(set_ref)
  gc()
  gc()
  # Reuse whatever memory a released set would have left behind.
  filler <- lapply(1:200, function(i) raw_new_set(c("#####", "%%%%%", "&&&&&")))
  expect_identical(raw_texts(raw_search(tree, c(0L, 0L), FALSE)), "abc")
  expect_identical(longest_common_substrings(wrapped), "mnop")
  rm(tree, wrapped, filler)
  gc()
})

test_that("a tree over one long run of a single letter builds and is released", {
  tree <- suffix_tree(strrep("a", 1e6))
  expect_identical(length(tree), 1L)
  rm(tree)
  expect_no_error(gc())
})

test_that("suffix_tree() takes a string set or a character vector", {
  message <- "`x` must be a string set or a character vector without NA"
  for (x in list(c("a", NA), 1:3, NULL, list("a"), suffix_tree("a"))) {
    expect_error(suffix_tree(x), message, fixed = TRUE)
  }
  expect_identical(length(suffix_tree(c("a", "", "b"))), 2L)
})

test_that("a tree prints the number of strings it holds", {
  expect_identical(format(suffix_tree("a")), "<suffix tree over 1 string>")
  expect_output(print(suffix_tree(c("a", "b", "c"))), "<suffix tree over 3 strings>",
                fixed = TRUE)
})

test_that("the search refuses what is not a SuffixTree reference", {
  not_ptr <- "a SuffixTree reference must be an external pointer object in R"
  wrong_tag <- "the SuffixTree reference has the wrong internal type/tag"
  cases <- list(
    list(arg = "tree", message = not_ptr),
    list(arg = suffix_tree("ab"), message = not_ptr),
    list(arg = raw_new_set("ab"), message = wrong_tag),
    list(arg = element_routine(), message = wrong_tag)
  )
  for (case in cases) {
    expect_error(raw_search(case$arg, c(0L, 0L), TRUE), case$message, fixed = TRUE)
  }
})

test_that("a tree restored from serialization refuses to search", {
  restored <- unserialize(serialize(suffix_tree(c("xabc", "yabd")), NULL))
  gone <- "this suffix tree was read back from a file"
  expect_error(longest_common_substrings(restored), gone, fixed = TRUE)
  expect_error(longest_repeated_substrings(restored), gone, fixed = TRUE)
})
