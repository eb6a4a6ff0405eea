# The memory guard that every tree build passes first.

estimate <- function(x) {
  .Call("R_streeMemoryEstimate", Zazirezo:::set_ref(string_set(x)), PACKAGE = "Zazirezo")
}

with_limit <- function(limit, code) {
  old <- options(zazirezo.max_memory = limit)
  on.exit(options(old))
  code
}

test_that("a build over the limit stops before it starts, at the limit it runs", {
  x <- c("It is a truth universally acknowledged", "that a single man")
  need <- estimate(x)
  expect_error(with_limit(need - 1, suffix_tree(x)),
               "would need up to .* more than the limit .*zazirezo.max_memory")
  expect_s3_class(with_limit(need, suffix_tree(x)), "zazirezo_suffix_tree")
  # Searches on text build their tree through the same guard.
  expect_error(with_limit(100, longest_repeated_substrings(x)), "more than the limit")
  expect_identical(with_limit(Inf, longest_common_substrings(c("xabc", "yabd"))), "ab")
})

test_that("the estimate bounds the memory a tree really takes", {
  # Measured as the growth of the resident set of a fresh R process around
  # the build, so that no memory an earlier test released is reused.  a^n
  # is the worst case the bound is made for (2n + 1 nodes, 2n edges, no node
  # wide enough for the child index); random text has wide nodes and their
  # index.  The lower side shows that the measure does see the build; the
  # build runs with the estimate as its limit.
  skip_if_not(file.exists("/proc/self/status"), "no /proc to read the resident set from")
  probe <- function(x) {
    script <- tempfile(fileext = ".R")
    input <- tempfile(fileext = ".rds")
    on.exit(unlink(c(script, input)))
    saveRDS(x, input)
    writeLines(c(
      sprintf(".libPaths(c(%s, .libPaths()))", deparse(dirname(system.file(package = "Zazirezo")))),
      "suppressPackageStartupMessages(library(Zazirezo))",
      "rss <- function() {",
      "  line <- grep('^VmRSS:', readLines('/proc/self/status'), value = TRUE)",
      "  as.numeric(sub('\\\\D*(\\\\d+).*', '\\\\1', line)) * 1024",
      "}",
      sprintf("set <- string_set(readRDS(%s))", deparse(input)),
      "need <- .Call('R_streeMemoryEstimate', Zazirezo:::set_ref(set), PACKAGE = 'Zazirezo')",
      "invisible(gc()); before <- rss()",
      "options(zazirezo.max_memory = need)",
      "tree <- suffix_tree(set)",
      "cat(need, rss() - before, '\\n')"), script)
    out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), stdout = TRUE)
    as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
  }
  set.seed(7)
  cases <- list(
    worst = strrep("a", 1e5),
    text = c(paste(sample(letters, 5e4, TRUE), collapse = ""), strrep("ab", 2.5e4))
  )
  for (name in names(cases)) {
    got <- probe(cases[[name]])
    need <- got[1]
    taken <- got[2]
    expect_lte(taken, need, label = name)
    expect_gt(taken, need / 3, label = name)
  }
  one <- estimate("a")
  expect_gt(estimate(c("a", "a")), one)
  # Empty strings are not stored and cost nothing.
  expect_identical(estimate(c("a", "", "")), one)
})

test_that("the limit option is checked", {
  for (bad in list("1e9", -1, 0, NA_real_, c(1e9, 2e9))) {
    expect_error(with_limit(bad, suffix_tree("ab")), "must be a positive number of bytes",
                 info = deparse(bad))
  }
})

test_that("the default limit is half of the memory the machine reports", {
  machine_memory <- Zazirezo:::machine_memory
  file <- tempfile()
  on.exit(unlink(file))
  cases <- list(
    list(lines = c("MemTotal:       16384 kB", "MemFree:  1024 kB"), bytes = 16384 * 1024),
    list(lines = c("MemFree:  1024 kB"), bytes = NA_real_),
    list(lines = c("MemTotal:   lots"), bytes = NA_real_),
    list(lines = character(), bytes = NA_real_)
  )
  for (case in cases) {
    writeLines(case$lines, file)
    expect_identical(machine_memory(file), case$bytes, info = paste(case$lines, collapse = "|"))
  }
  expect_identical(machine_memory(file.path(tempdir(), "no-such-file")), NA_real_)
  total <- machine_memory()
  limit <- with_limit(NULL, Zazirezo:::tree_memory_limit())
  if (is.na(total)) expect_identical(limit, Inf) else expect_identical(limit, total / 2)
})
