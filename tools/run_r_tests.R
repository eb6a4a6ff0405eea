# Runs the testthat suite against the package installed in the library given
# as the first argument, and prints "R: N passed, M failed".
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1) args[[1]] else ".rlib"
.libPaths(c(normalizePath(lib), .libPaths()))
suppressPackageStartupMessages(library(testthat))
# make deps installs MUMmer, so here its comparison must run rather than skip.
Sys.setenv(ZAZIREZO_NEED_MUMMER = "true")

results <- testthat::test_dir(
  "tests/testthat",
  package = "Zazirezo",
  load_package = "installed",
  reporter = testthat::SummaryReporter$new(show_praise = FALSE),
  stop_on_failure = FALSE
)
df <- as.data.frame(results)
failed_expectations <- sum(df$failed) + sum(df$error)
passed <- sum(df$nb) - sum(df$failed) - sum(df$skipped)
cat(sprintf("R: %d passed, %d failed\n", as.integer(passed), as.integer(failed_expectations)))
quit(status = if (failed_expectations > 0) 1L else 0L)
