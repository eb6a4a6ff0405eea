# Applying an R function or a native routine over a set.

test_that("an R function is called once per member in walk order", {
  ref <- raw_new_set(c("x", "y", "z"))
  seen <- character()
  out <- raw_apply(ref, function(el) {
    seen <<- c(seen, el)
    toupper(el)
  })
  expect_identical(out, list("Z", "Y", "X"))
  expect_identical(seen, c("z", "y", "x"))
})

test_that("extra arguments are placed by position, names dropped", {
  ref <- raw_new_set(c("p", "q"))
  f <- function(el, a, b) paste(el, a, b)
  cases <- list(
    list(extras = NULL, fn = function(el) el, out = list("q", "p")),
    list(extras = list(), fn = function(el) el, out = list("q", "p")),
    list(extras = list(1, 2), fn = f, out = list("q 1 2", "p 1 2")),
    list(extras = list(b = 1, a = 2), fn = f, out = list("q 1 2", "p 1 2"))
  )
  for (case in cases) expect_identical(raw_apply(ref, case$fn, case$extras), case$out)
})

test_that("extra arguments are evaluated again in the global environment", {
  assign("zzr_global_value", "from-global", envir = globalenv())
  on.exit(rm("zzr_global_value", envir = globalenv()))
  zzr_global_value <- "from-local"
  ref <- raw_new_set("m")
  out <- raw_apply(ref, function(el, v, w) c(el, v, w),
                   list(quote(zzr_global_value), quote(paste0("c", "d"))))
  expect_identical(out, list(c("m", "from-global", "cd")))
})

test_that("a NULL result leaves its slot NULL", {
  ref <- raw_new_set(c("a", "b", "c"))
  out <- raw_apply(ref, function(el) if (el == "b") NULL else el)
  expect_identical(out, list("c", NULL, "a"))
})

test_that("an empty set never calls the function, yet the function is checked", {
  empty <- raw_new_set(character())
  null_address <- null_address_copy(raw_new_set("a"))
  for (ref in list(empty, null_address)) {
    expect_identical(raw_apply(ref, function(el) stop("called")), list())
    expect_identical(raw_apply(ref, element_routine()), list())
    expect_error(raw_apply(ref, 42),
                 "Unrecognized operator in the lapply. Need an R function or a routine",
                 fixed = TRUE)
  }
})

test_that("only closures and routines are applied", {
  ref <- raw_new_set("a")
  message <- "Unrecognized operator in the lapply. Need an R function or a routine"
  for (fn in list(42, "toupper", sum, `if`, quote(f), NULL, list(identity))) {
    expect_error(raw_apply(ref, fn), message, fixed = TRUE)
  }
})

test_that("the element routine returns every member's text, with or without data", {
  ref <- raw_new_set(c("ab", "c", "ab"))
  expected <- list("ab", "c", "ab")
  for (extras in list(NULL, list(), list("data"), list(1, 2, 3))) {
    expect_identical(raw_apply(ref, element_routine(), extras), expected)
  }
})

test_that("references and null pointers are refused as routines", {
  ref <- raw_new_set("a")
  tree <- raw_new_tree(ref)
  not_routine <- "a StringSet or SuffixTree reference is not a routine"
  expect_error(raw_apply(ref, ref), not_routine, fixed = TRUE)
  expect_error(raw_apply(ref, tree), not_routine, fixed = TRUE)
  expect_error(raw_apply(ref, null_address_copy(ref)), not_routine, fixed = TRUE)
  expect_error(raw_apply(ref, null_address_copy(element_routine())),
               "the routine pointer is null", fixed = TRUE)
})

test_that("members added during the walk are not visited", {
  ref <- raw_new_set(c("a", "b"))
  out <- raw_apply(ref, function(el) {
    raw_add(ref, paste0(el, "+"))
    el
  })
  expect_identical(out, list("b", "a"))
  expect_identical(raw_texts(ref), c("a+", "b+", "b", "a"))
})

test_that("an error in the function leaves through R and the set stays usable", {
  ref <- raw_new_set(c("a", "b", "c"))
  calls <- 0L
  expect_error(raw_apply(ref, function(el) {
    calls <<- calls + 1L
    if (el == "b") stop("stop at b")
    el
  }), "stop at b", fixed = TRUE)
  expect_identical(calls, 2L)
  expect_identical(raw_texts(ref), c("c", "b", "a"))
})

test_that("applies nest, each with its own context", {
  outer <- raw_new_set(c("a", "b"))
  inner <- raw_new_set(c("1", "2"))
  out <- raw_apply(outer, function(el) {
    paste0(el, unlist(raw_apply(inner, function(i) i)), collapse = ",")
  })
  expect_identical(out, list("b2,b1", "a2,a1"))
})

test_that("string_set_apply() calls FUN with R's usual argument rules", {
  set <- string_set(c("kiwi", "fig"))
  expect_identical(string_set_apply(set, nchar), list(4L, 3L))
  expect_identical(string_set_apply(set, "toupper"), list("KIWI", "FIG"))
  expect_identical(string_set_apply(set, paste, "pie", sep = "-"),
                   list("kiwi-pie", "fig-pie"))
  suffix <- "local"
  expect_identical(string_set_apply(set, function(el, tail) paste(el, tail), tail = suffix),
                   list("kiwi local", "fig local"))
  # FUN is called in the order the strings were given.
  seen <- character()
  string_set_apply(set, function(el) seen <<- c(seen, el))
  expect_identical(seen, c("kiwi", "fig"))
  expect_identical(string_set_apply(string_set(), stop), list())
  expect_error(string_set_apply("kiwi", nchar), "`set` must be a string set", fixed = TRUE)
  expect_error(string_set_apply(set, 42))
})
