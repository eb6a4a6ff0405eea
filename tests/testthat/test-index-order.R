# The order an index shows is a view of the engine's own array: it must give
# the engine's entries by every way R reads a vector, never let a write reach
# the index, survive saveRDS() as a plain vector, and a restore that reads
# the order in place must refuse any order that was changed.

engine_order <- function(index) {
  .Call("R_testEngineOrder", Zazirezo:::index_ref(index), PACKAGE = "Zazirezo")
}

# 64-bit positions in the engine for a wide case, the default otherwise.
# A test that sets them restores the default when it ends:
#   on.exit(positions_for(NULL))
positions_for <- function(case) {
  .Call("R_testWideThreshold", if (isTRUE(case$wide)) 1 else 0, PACKAGE = "Zazirezo")
}

order_cases <- list(
  list(name = "bytes", x = c(a = "abracadabra", b = "", c = "cadabra"), unit = "byte",
       pattern = "abra"),
  list(name = "characters", x = c("\u00e9t\u00e9 \u00e9t\u00e9", "t\u00e9t\u00e9", "\u00e9"),
       unit = "char", pattern = "t\u00e9"),
  list(name = "tokens", x = list(c("to", "be", "or", "not", "to", "be"), character(), c("be", "or")),
       unit = "token", pattern = list(c("to", "be")))
)

# The same cases again with 64-bit positions in the engine.
all_order_cases <- c(order_cases, lapply(order_cases, function(case) {
  case$name <- paste(case$name, "(64-bit positions)")
  case$wide <- TRUE
  case
}))

build_case <- function(case) {
  suffix_array(case$x, unit = case$unit)
}

test_that("the order gives the engine's entries however R reads it", {
  skip_without_test_hook("R_testEngineOrder")
  on.exit(positions_for(NULL), add = TRUE)
  for (case in all_order_cases) {
    positions_for(case)
    index <- build_case(case)
    o <- index$order
    want <- engine_order(index)
    info <- case$name
    expect_type(o, "integer")
    expect_identical(length(o), length(want), info = info)
    # Elements one by one, by regions, coerced, and through a data pointer
    # (rev() copies by region, range() through the pointer).
    expect_identical(vapply(seq_along(o), function(i) o[[i]], 0L), as.integer(want), info = info)
    expect_identical(o[seq_along(o)], as.integer(want), info = info)
    expect_identical(as.numeric(o), want, info = info)
    expect_identical(rev(o), as.integer(rev(want)), info = info)
    expect_identical(range(o), as.integer(range(want)), info = info)
    expect_identical(sum(o), as.integer(sum(want)), info = info)
    # Asking for its data pointer did not change what it reads.
    expect_identical(unname(count_occurrences(index, case$pattern, unit = case$unit)),
                     unname(count_occurrences(case$x, case$pattern, unit = case$unit)), info = info)
    expect_identical(engine_order(index), want, info = info)
  }
})

test_that("writing into the order never reaches the index", {
  skip_without_test_hook("R_testEngineOrder")
  on.exit(positions_for(NULL), add = TRUE)
  for (case in all_order_cases) {
    positions_for(case)
    index <- build_case(case)
    want <- engine_order(index)
    found <- locate_patterns(index, case$pattern, unit = case$unit)
    info <- case$name
    o <- index$order
    o[1:2] <- o[2:1]
    expect_identical(index$order[1:2], as.integer(want[1:2]), info = info)
    # A copy of the object with its order changed is refused as damaged,
    # whether its order was changed in place or replaced; the original
    # still searches with the index it holds.
    copy <- index
    copy$order[1:2] <- copy$order[2:1]
    expect_error(count_occurrences(copy, case$pattern, unit = case$unit), class = "zazirezo_damaged_index")
    replaced <- index
    replaced$order <- o
    expect_error(locate_patterns(replaced, case$pattern, unit = case$unit),
                 class = "zazirezo_damaged_index")
    gc()
    expect_identical(locate_patterns(index, case$pattern, unit = case$unit), found, info = info)
    expect_identical(engine_order(index), want, info = info)
    # Unchanged but another vector: restored from it and checked, then used.
    equal <- index
    equal$order <- equal$order + 0L
    expect_identical(locate_patterns(equal, case$pattern, unit = case$unit), found, info = info)
  }
})

test_that("an index read back from any form of file reads its order in place and answers as built", {
  skip_without_test_hook("R_testEngineOrder")
  on.exit(positions_for(NULL), add = TRUE)
  forms <- expand.grid(compress = c(TRUE, FALSE), version = 2:3)
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path), add = TRUE)
  for (case in all_order_cases) {
    positions_for(case)
    index <- build_case(case)
    want <- engine_order(index)
    found <- locate_patterns(index, case$pattern, unit = case$unit)
    shown <- format(index)
    if (!isTRUE(case$wide)) {
      # The default form writes the engine's array itself: the view keeps
      # no copy afterwards.
      saveRDS(index, path)
      expect_match(capture.output(.Internal(inspect(index$order)))[1], "engine's array",
                   info = case$name)
    }
    for (f in seq_len(nrow(forms))) {
      info <- paste(case$name, "compress", forms$compress[f], "version", forms$version[f])
      saveRDS(index, path, compress = forms$compress[f], version = forms$version[f])
      gc()
      restored <- readRDS(path)
      expect_identical(restored$order, as.integer(want), info = info)
      expect_identical(locate_patterns(restored, case$pattern, unit = case$unit), found, info = info)
      expect_identical(engine_order(restored), want, info = info)
      expect_identical(format(restored), shown, info = info)
      # The same positions as doubles, as an order past 2^31 positions is
      # kept: converted once, read in place where the widths agree.
      doubled <- readRDS(path)
      doubled$order <- as.numeric(doubled$order)
      gc()
      expect_identical(locate_patterns(doubled, case$pattern, unit = case$unit), found, info = info)
      expect_identical(engine_order(doubled), want, info = info)
      expect_identical(format(doubled), shown, info = info)
      rm(doubled)
      gc()
      # Saved again once restored, and read back once more.
      saveRDS(restored, path, compress = forms$compress[f], version = forms$version[f])
      again <- readRDS(path)
      expect_identical(locate_patterns(again, case$pattern, unit = case$unit), found, info = info)
      # A copy of the restored object with a changed order is refused; the
      # restored one, whose index reads the order it was given, still works.
      broken <- restored
      broken$order[1:2] <- broken$order[2:1]
      expect_error(count_occurrences(broken, case$pattern, unit = case$unit),
                   class = "zazirezo_damaged_index")
      gc()
      expect_identical(locate_patterns(restored, case$pattern, unit = case$unit), found, info = info)
    }
  }
})

test_that("a file holds the strings and the order once, built or restored", {
  set.seed(5)
  x <- paste(sample(c("a", "c", "g", "t"), 50000, replace = TRUE), collapse = "")
  index <- suffix_array(x)
  files <- replicate(3, tempfile(fileext = ".rds"))
  on.exit(unlink(files))
  saveRDS(index, files[1], compress = FALSE)
  restored <- readRDS(files[1])
  expect_equal(count_occurrences(restored, "acgt"), count_occurrences(index, "acgt"))
  saveRDS(restored, files[2], compress = FALSE)
  # The same object without a reference: the strings and a plain order.
  bare <- index
  bare$cache <- new.env(parent = emptyenv())
  bare$order <- bare$order + 0L
  saveRDS(bare, files[3], compress = FALSE)
  sizes <- file.size(files)
  # A second copy of the strings would add 50,000 bytes, of the order
  # 200,000: what the classes' names take is far less.
  expect_lt(max(abs(sizes[1:2] - sizes[3])), 5000)
  expect_gt(sizes[3], 250000)
})

test_that("an object of the shape older files give, a plain order and no reference, works", {
  for (case in order_cases) {
    index <- build_case(case)
    old <- index
    old$order <- as.vector(old$order) + 0L
    old$cache <- new.env(parent = emptyenv())
    expect_identical(locate_patterns(old, case$pattern, unit = case$unit),
                     locate_patterns(index, case$pattern, unit = case$unit), info = case$name)
    expect_identical(format(old), format(index), info = case$name)
  }
})

test_that("a build, a save and a restore hold under gctorture", {
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path))
  gctorture(TRUE)
  index <- suffix_array(c("abab", "ba"))
  saveRDS(index, path, compress = FALSE)
  restored <- readRDS(path)
  counted <- count_occurrences(restored, "ab")
  copy <- restored
  copy$order[1] <- 0L
  refused <- tryCatch(count_occurrences(copy, "ab"), zazirezo_damaged_index = function(e) "refused")
  counted_again <- count_occurrences(restored, "ab")
  gctorture(FALSE)
  expect_equal(counted, 2)
  expect_identical(refused, "refused")
  expect_equal(counted_again, 2)
})
