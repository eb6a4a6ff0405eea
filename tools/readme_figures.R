# Draws the README's pictures of a coverage and of matches into man/figures,
# from the package installed in the library given as the first argument:
#   Rscript tools/readme_figures.R .rlib
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(Zazirezo, lib.loc = if (length(args)) args[[1]]))
out <- if (length(args) > 1L) args[[2]] else "man/figures"

files <- list.files(system.file("extdata", package = "Zazirezo"), pattern = "[.]txt$",
                    full.names = TRUE)
novels <- vapply(files, function(f) paste(readLines(f), collapse = " "), "")
novels <- gsub("\\s+", " ", novels)
names(novels) <- c("Emma", "Mansfield", "Northanger", "Persuasion", "Pride", "Sense")
# Each opening in four parts, so that the parts of one novel can be seen to
# share more with each other than with the others.
parts <- unlist(lapply(names(novels), function(n) {
  text <- novels[[n]]
  cuts <- round(seq(0, nchar(text), length.out = 5))
  stats::setNames(substring(text, cuts[-5] + 1, cuts[-1]), paste(n, 1:4))
}))

png(file.path(out, "coverage.png"), width = 640, height = 600, res = 96)
plot_coverage(shared_coverage(parts, min_length = 16, value = "share"),
              main = "Shared passages of 16 letters or more")
invisible(dev.off())

# A query made of three stretches of a random reference, the middle one
# turned round on the other strand: the dot plot shows two forward
# diagonals and one reverse one, as mummerplot draws them.
set.seed(26)
reference <- paste(sample(c("A", "C", "G", "T"), 20000, TRUE), collapse = "")
turned <- chartr("ACGT", "TGCA", paste(rev(strsplit(substr(reference, 8001, 12000), "")[[1]]),
                                       collapse = ""))
query <- paste0(substr(reference, 1001, 6000), turned, substr(reference, 14001, 18000))
png(file.path(out, "matches.png"), width = 640, height = 600, res = 96)
plot_matches(matching_passages(query, reference, min_length = 20, both_strands = TRUE),
             main = "Matches of 20 bases or more, on both strands")
invisible(dev.off())
