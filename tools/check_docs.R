# Checks the help pages as R users read them.
#
#   Rscript tools/check_docs.R man        (from the repository's root)
#   Rscript tools/check_docs.R help LIB
#
# man:  man/ and NAMESPACE are exactly what roxygen writes from R/: roxygen
#       runs on a temporary copy of the sources and every file it would
#       change, add or remove is a fault (run `make docs`, commit the result).
# help: every help page installed in LIB, rendered to text as ?topic shows
#       it, is free of Markdown syntax that Rd does not understand
#       (backticks, [fn()] links, "*" bullets, "**", "#" headings): what a
#       page shows when roxygen read Markdown comments as plain Rd text.
#
# Exits 1 after listing every fault.  Sourced with sys.source(), it only
# defines the functions, which tests/testthat/test-help.R exercises.

# Sections whose text is R code, where backticks and brackets are R's own.
code_sections <- c("\\usage", "\\examples")

# One pattern per kind of fault, tried on each rendered line once the code
# that Rd quotes (as ‘...’) is taken out of it.  A page wrapped as Rd text
# runs Markdown's list items into one paragraph, so bullets and headings are
# looked for anywhere in a line, not only at its start.
markdown_patterns <- c(
  backtick = "`",
  link = "(^|[^[:alnum:]._)\\[\\]])\\[[[:alpha:].][[:alnum:]._:]*(\\(\\))?\\]|\\]\\[|\\]\\(",
  bullet = "(^|[[:space:]])[*+][[:space:]]",
  strong = "\\*\\*",
  heading = "(^|[[:space:]])#{1,6}[[:space:]]"
)

# The text a help page shows, one element per line, without its code
# sections.  Bullets are drawn as U+2022 so that a "*" left in the text is
# never one that Rd drew.
rendered_help <- function(rd) {
  tags <- vapply(rd, function(section) {
    tag <- attr(section, "Rd_tag")
    if (is.null(tag)) "" else tag
  }, character(1))
  kept <- rd[!tags %in% code_sections]
  attributes(kept) <- attributes(rd)
  out <- tempfile(fileext = ".txt")
  # Code is quoted as ‘...’ in every locale, so that it can be told apart.
  quotes <- options(useFancyQuotes = "UTF-8")
  on.exit({
    options(quotes)
    unlink(out)
  })
  tools::Rd2txt(kept, out = out, outputEncoding = "UTF-8",
                options = list(underline_titles = FALSE, code_quote = TRUE,
                               itemBullet = "\u2022 "))
  readLines(out, encoding = "UTF-8", warn = FALSE)
}

# The faults of one page: a data frame of page, line number, kind and text.
markdown_faults <- function(rd, page = "page") {
  lines <- rendered_help(rd)
  prose <- gsub("\u2018[^\u2019]*\u2019", "", lines)
  found <- lapply(names(markdown_patterns), function(kind) {
    at <- grep(markdown_patterns[[kind]], prose, perl = TRUE)
    data.frame(page = rep(page, length(at)), line = at,
               kind = rep(kind, length(at)), text = trimws(lines[at]),
               stringsAsFactors = FALSE)
  })
  found <- do.call(rbind, found)
  found[order(found$line, found$kind), , drop = FALSE]
}

# The faults of every help page of the package installed in `lib`.
help_faults <- function(lib, package = "Zazirezo") {
  db <- tools::Rd_db(package, lib.loc = lib)
  if (length(db) == 0L) {
    stop("no help pages of ", package, " in ", lib, call. = FALSE)
  }
  faults <- Map(markdown_faults, db, names(db))
  out <- do.call(rbind, faults)
  rownames(out) <- NULL
  out
}

# What `make docs` does, quietly: roxygen reports each file it writes.
roxygen_write <- function(dir) {
  utils::capture.output(suppressMessages(
    roxygen2::roxygenise(dir, load_code = roxygen2::load_source)
  ))
  invisible(dir)
}

# The files of man/, NAMESPACE and DESCRIPTION that roxygen, run on the
# sources in `dir`, would write differently (or add, or remove).
roxygen_drift <- function(dir = ".") {
  work <- tempfile("roxygen")
  dir.create(work)
  on.exit(unlink(work, recursive = TRUE))
  parts <- c("DESCRIPTION", "NAMESPACE", "R", "man")
  parts <- parts[file.exists(file.path(dir, parts))]
  file.copy(file.path(dir, parts), work, recursive = TRUE)
  roxygen_write(work)
  listing <- function(root) {
    files <- c("DESCRIPTION", "NAMESPACE",
               file.path("man", list.files(file.path(root, "man"),
                                           recursive = TRUE)))
    files[file.exists(file.path(root, files))]
  }
  before <- listing(dir)
  after <- listing(work)
  same <- function(f) {
    identical(readBin(file.path(dir, f), "raw", file.size(file.path(dir, f))),
              readBin(file.path(work, f), "raw", file.size(file.path(work, f))))
  }
  common <- intersect(before, after)
  sort(c(setdiff(before, after), setdiff(after, before),
         common[!vapply(common, same, logical(1))]))
}

check_man <- function() {
  drift <- roxygen_drift(".")
  if (length(drift) == 0L) {
    cat("man/ and NAMESPACE are as roxygen writes them from R/\n")
    return(TRUE)
  }
  cat("Regenerating the help from R/ changes these files",
      "(run `make docs` and commit them):\n")
  cat(paste0("  ", drift, "\n"), sep = "")
  FALSE
}

check_help <- function(lib) {
  faults <- help_faults(lib)
  if (nrow(faults) == 0L) {
    cat("The installed help pages show no Markdown syntax\n")
    return(TRUE)
  }
  cat("Installed help pages that show Markdown syntax:\n")
  cat(sprintf("  %s:%d [%s] %s\n", faults$page, faults$line,
              faults$kind, faults$text), sep = "")
  FALSE
}

main <- function(args) {
  what <- if (length(args) >= 1L) args[[1]] else "man"
  ok <- switch(what,
    man = check_man(),
    help = if (length(args) == 2L) check_help(args[[2]]) else NA,
    NA
  )
  if (is.na(ok)) {
    cat("usage: Rscript tools/check_docs.R man | help LIB\n")
    quit(status = 2L)
  }
  if (!ok) quit(status = 1L)
}

if (identical(environment(), globalenv())) {
  main(commandArgs(trailingOnly = TRUE))
}
