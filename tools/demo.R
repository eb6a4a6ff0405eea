# The main job, on real text: the longest repeated passage of one novel's
# opening chapters, and the longest passage common to the openings of all
# six of Jane Austen's novels.
suppressPackageStartupMessages(library(Zazirezo))

read_text <- function(name) {
  path <- system.file("extdata", paste0(name, ".txt"), package = "Zazirezo")
  paste(readLines(path, warn = FALSE), collapse = "\n")
}

timed <- function(expr) {
  t <- system.time(value <- force(expr))[["elapsed"]]
  list(value = value, seconds = t)
}

show <- function(title, answers, seconds) {
  cat(title, "\n", sep = "")
  if (length(answers) == 0) {
    cat("  (nothing found)\n")
  }
  for (a in answers) {
    cat(sprintf("  %d characters: \"%s\"\n", nchar(a),
                gsub("\n", "\\\\n", a)))
  }
  cat(sprintf("  took %.3f s\n\n", seconds))
}

books <- c("sense_and_sensibility", "pride_and_prejudice", "mansfield_park",
           "emma", "northanger_abbey", "persuasion")
texts <- vapply(books, read_text, character(1))

cat(sprintf("Zazirezo %s on %d KB of Jane Austen\n\n",
            as.character(utils::packageVersion("Zazirezo")),
            sum(nchar(texts, type = "bytes")) %/% 1024))

r <- timed(longest_repeated_substrings(texts[["emma"]]))
show("Longest repeated passage in the opening of Emma:", r$value, r$seconds)

r <- timed(longest_common_substrings(texts))
show("Longest passage common to the openings of all six novels:", r$value, r$seconds)

r <- timed(longest_common_substrings(texts[c("emma", "persuasion")], min_length = 10))
show("Longest passage shared by Emma and Persuasion (at least 10 characters):",
     r$value, r$seconds)

cat(sprintf("Common prefix of \"%s\", \"%s\": %d characters\n",
            "Elizabeth", "Elinor", common_prefix_length(c("Elizabeth", "Elinor"))))

# make demo installs the package with its vignette: point to it, and say so
# plainly if it is missing rather than leave vignette() to fail later.
vignettes <- utils::vignette(package = "Zazirezo")$results
if ("zazirezo" %in% vignettes[, "Item"]) {
  cat("\nMore in the vignette: vignette(\"zazirezo\", package = \"Zazirezo\")\n")
} else {
  cat("\nThe vignette is not installed (R CMD INSTALL does not build it)\n")
}
