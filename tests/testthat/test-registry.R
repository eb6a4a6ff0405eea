# The routine table: R calls registered routines only, by symbol or by name;
# other native code gets the set functions through R_GetCCallable.

# The routines named by .Call and .C in the package's own functions, with the
# C_ prefix of the registered symbols taken off.
routines_named_in <- function(ns) {
  found <- character()
  walk <- function(e) {
    if (!is.call(e)) return(invisible())
    head <- e[[1]]
    if (is.symbol(head) && as.character(head) %in% c(".Call", ".C") && length(e) >= 2) {
      target <- e[[2]]
      if (is.character(target)) found <<- c(found, target)
      if (is.symbol(target)) found <<- c(found, sub("^C_", "", as.character(target)))
    }
    # An empty argument (x[, 1]) is the empty symbol, which cannot be
    # passed on.
    for (i in seq_along(e)) if (!identical(e[[i]], quote(expr = ))) walk(e[[i]])
  }
  for (name in ls(ns, all.names = TRUE)) {
    f <- get(name, envir = ns)
    if (is.function(f) && !is.primitive(f)) walk(body(f))
  }
  unique(found)
}

test_that("every routine the package calls is registered, with its number of arguments", {
  routines <- getDLLRegisteredRoutines("Zazirezo")
  registered <- c(names(routines$.Call), names(routines$.C))
  named <- routines_named_in(asNamespace("Zazirezo"))
  expect_true("R_newStringSet" %in% named)
  expect_identical(setdiff(named, registered), character())
  expect_identical(names(routines$.C), "R_getLongestPrefix")
  expect_identical(routines$.C$R_getLongestPrefix$numParameters, 3L)
  expect_identical(routines$.Call$R_newStringSet$numParameters, 1L)
  expect_identical(routines$.Call$R_zzrLongest$numParameters, 7L)
})

test_that("raw entry points keep working by name, with their arguments checked", {
  ref <- .Call("R_newStringSet", c("abcab", "abd"), PACKAGE = "Zazirezo")
  expect_identical(.Call("R_stringGetLength", ref, PACKAGE = "Zazirezo"), 2L)
  expect_identical(raw_prefix(c("abcab", "abd")), 2L)
  expect_identical(raw_texts(ref), c("abd", "abcab"))
  # What R finds by name is the registered entry, whose count and types it
  # checks before the routine runs.
  expect_error(.Call("R_newStringSet", "a", "b", PACKAGE = "Zazirezo"), "number of arguments")
  expect_error(.C("R_getLongestPrefix", 1:2, 2L, integer(1), PACKAGE = "Zazirezo"),
               "type|argument 1")
  # An exported native function that is not a registered routine is not
  # found by R at all.
  expect_false(is.loaded("makeStringSetRef", PACKAGE = "Zazirezo"))
  expect_error(.Call("makeStringSetRef", NULL, PACKAGE = "Zazirezo"), "not available")
})

test_that("native code gets the set functions through R_GetCCallable", {
  probe <- native_probe()
  set_ref <- .Call("R_newStringSet", c("ab", "", "abc"), PACKAGE = "Zazirezo")
  got <- .Call(getNativeSymbolInfo("probe_callables", probe), set_ref)
  expect_identical(got[[2]], 2L)
  expect_identical(raw_length(got[[1]]), 0L)
})

test_that("the test hooks are in the library exactly when it was built for the tests", {
  wanted <- identical(Sys.getenv("ZAZIREZO_TEST_HOOKS"), "1")
  hooks <- c("R_testClaimingSet", "R_testFailAllocation")
  for (hook in hooks) expect_identical(is.loaded(hook, PACKAGE = "Zazirezo"), wanted, info = hook)
  if (!wanted) {
    expect_error(.Call("R_testFailAllocation", 1, PACKAGE = "Zazirezo"), "not available")
    expect_s3_class(suffix_tree("abc"), "zazirezo_suffix_tree")
  }
})
