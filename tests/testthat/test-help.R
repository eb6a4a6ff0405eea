# The help pages as R users read them.  `make check` runs
# tools/check_docs.R; these tests make sure that it finds what it is for:
# Markdown that a page shows as text when roxygen did not read it as
# Markdown, and a man/ that roxygen would no longer write from R/.

check_docs <- function() {
  path <- testthat::test_path("..", "..", "tools", "check_docs.R")
  # Only a source checkout has tools/; a built package leaves it out.
  skip_if_not(file.exists(path))
  env <- new.env()
  sys.source(path, envir = env)
  env
}

rd_page <- function(description, extra = character()) {
  lines <- c("\\name{page}", "\\alias{page}", "\\title{A page}",
             sprintf("\\description{%s}", description), extra)
  tools::parse_Rd(textConnection(lines))
}

test_that("rendered help with Markdown left in it is found, kind by kind", {
  env <- check_docs()
  cases <- list(
    list(text = "The column `text` holds the strings.", kind = "backtick"),
    list(text = "as [strsplit()] gives.", kind = "link"),
    list(text = "as [tidytext::unnest_tokens()] leaves it.", kind = "link"),
    list(text = "see [the tree][suffix_tree] and [R](https://r-project.org).",
         kind = "link"),
    list(text = "Forms:\n* a vector;\n* a list.", kind = "bullet"),
    list(text = "It is **never** empty.", kind = "strong"),
    list(text = "# Options\nThe options.", kind = "heading")
  )
  for (case in cases) {
    faults <- env$markdown_faults(rd_page(case$text))
    expect_true(case$kind %in% faults$kind, info = case$text)
  }
})

test_that("what Rd itself draws is not taken for Markdown", {
  env <- check_docs()
  page <- rd_page(
    paste("\\code{`[`} takes \\code{x[i]}, the element x[1], and",
          "\\code{[strsplit()]};\\strong{Maintainer} \\emph{here}.",
          "\\itemize{\\item one; \\item two.}"),
    c("\\usage{`[`(x, i)}",
      "\\examples{x <- c(a = 1)[[\"a\"]] # see [strsplit()] and `x` ** 2}")
  )
  faults <- env$markdown_faults(page)
  expect_identical(paste(faults$kind, faults$text), character())
})

test_that("no installed help page shows Markdown syntax", {
  env <- check_docs()
  faults <- env$help_faults(dirname(find.package("Zazirezo")))
  expect_identical(paste(faults$page, faults$kind, faults$text), character())
})

test_that("a man/ that roxygen would write differently from R/ is found", {
  skip_if_not_installed("roxygen2")
  env <- check_docs()
  fixture <- function() {
    dir <- tempfile("tiny")
    dir.create(file.path(dir, "R"), recursive = TRUE)
    writeLines(c("Package: tiny", "Title: Tiny", "Version: 0.1",
                 "Description: A fixture.", "License: GPL (>= 2)",
                 "Encoding: UTF-8", "Roxygen: list(markdown = TRUE)"),
               file.path(dir, "DESCRIPTION"))
    writeLines(c("#' Half", "#'", "#' Half of `x`.", "#' @param x A number.",
                 "#' @export", "half <- function(x) x / 2"),
               file.path(dir, "R", "half.R"))
    writeLines(c("#' Twice", "#'", "#' Twice `x`.", "#' @param x A number.",
                 "#' @export", "twice <- function(x) x * 2"),
               file.path(dir, "R", "twice.R"))
    # As `make docs` leaves it: roxygen's own output is no drift.
    env$roxygen_write(dir)
  }
  edit <- function(dir, file, from, to) {
    path <- file.path(dir, file)
    writeLines(sub(from, to, readLines(path), fixed = TRUE), path)
  }
  cases <- list(
    list(change = function(dir) NULL, drift = character()),
    list(change = function(dir) edit(dir, "R/half.R", "Half of", "A half of"),
         drift = "man/half.Rd"),
    list(change = function(dir) unlink(file.path(dir, "man", "half.Rd")),
         drift = "man/half.Rd"),
    list(change = function(dir) edit(dir, "R/twice.R", "#' @export", "#'"),
         drift = "NAMESPACE"),
    list(change = function(dir) unlink(file.path(dir, "R", "twice.R")),
         drift = c("NAMESPACE", "man/twice.Rd"))
  )
  for (i in seq_along(cases)) {
    dir <- fixture()
    cases[[i]]$change(dir)
    expect_identical(env$roxygen_drift(dir), cases[[i]]$drift, info = i)
    unlink(dir, recursive = TRUE)
  }
})
