# The README's examples, kept true: they live in inst/examples/readme.R, each
# expression followed by the output it prints as "#>" lines, and the README
# shows that file as its first R code block.

readme_examples <- function() {
  file <- system.file("examples", "readme.R", package = "Zazirezo")
  expect_true(nzchar(file))
  readLines(file)
}

# Each top-level expression with the "#>" lines that follow it.
expected_outputs <- function(lines) {
  exprs <- parse(text = lines, keep.source = TRUE)
  spans <- vapply(attr(exprs, "srcref"), function(ref) c(ref[[1L]], ref[[3L]]), integer(2))
  next_start <- c(spans[1L, -1L], length(lines) + 1L)
  lapply(seq_along(exprs), function(i) {
    after <- seq_len(length(lines))
    after <- after[after > spans[2L, i] & after < next_start[i]]
    shown <- grep("^#>", lines[after], value = TRUE)
    list(expr = exprs[[i]], text = paste(lines[spans[1L, i]:spans[2L, i]], collapse = "\n"),
         output = sub("^#> ?", "", shown))
  })
}

test_that("every README example prints what the README says", {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  env <- new.env(parent = globalenv())
  for (example in expected_outputs(readme_examples())) {
    result <- withVisible(eval(example$expr, env))
    printed <- if (result$visible) utils::capture.output(print(result$value)) else character()
    if (length(example$output) > 0L) {
      expect_identical(printed, example$output, info = example$text)
    }
  }
})

test_that("the README shows the examples as they are tested", {
  readme <- testthat::test_path("..", "..", "README.md")
  # Only a source checkout has the README; a built package leaves it out.
  skip_if_not(file.exists(readme))
  lines <- readLines(readme)
  opens <- which(lines == "```r")
  expect_gte(length(opens), 1L)
  closes <- which(lines == "```")
  close <- min(closes[closes > opens[1L]])
  expect_identical(lines[(opens[1L] + 1L):(close - 1L)], readme_examples())
})
