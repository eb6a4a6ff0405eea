library(Zazirezo)
longest_common_substrings(c("xabc", "yabd"))
#> [1] "ab"
longest_repeated_substrings("abcab")
#> [1] "ab"
common_prefix_length(c("Elizabeth", "Elinor"))
#> [1] 3

# The opening chapters of Jane Austen's six novels come with the package.
files <- list.files(system.file("extdata", package = "Zazirezo"),
                    pattern = "[.]txt$", full.names = TRUE)
novels <- vapply(files, function(f) paste(readLines(f), collapse = " "), "")
novels <- gsub("\\s+", " ", novels)
names(novels) <- sub("[.]txt$", "", basename(files))

# The longest passage that Emma's opening tells twice,
longest_repeated_substrings(novels[["emma"]])
#> [1] " Mr. Weston would never marry again"
# and the longest ones that all six openings share.
longest_common_substrings(novels)
#> [1] " on the subject" " accomplishment"

# A small tree, drawn.
plot(suffix_tree(c("banana", "bandana")))
