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
# the longest ones that all six openings share,
longest_common_substrings(novels)
#> [1] " on the subject" " accomplishment"
# and those of at least three of them, with where they are.
longest_common_substrings(novels, min_strings = 3, locate = TRUE)
#>                  substring string start   end
#> 1  the difference between       1  3617  3640
#> 2  the difference between       2 29709 29732
#> 3  the difference between       6 24464 24487
#> 4 , it was impossible for       1  6224  6247
#> 5 , it was impossible for       2 11696 11719
#> 6 , it was impossible for       6 35517 35540

# Word by word:
words <- strsplit(tolower(novels), "[^a-z']+")
longest_repeated_substrings(words["emma"], unit = "token")[[1]]
#> [1] "pray"    "do"      "not"     "make"    "any"     "more"    "matches"

# One answer per group (run in parallel under a future plan):
nchar(unlist(longest_repeated_substrings(as_groups(as.list(novels)))))
#>                  emma        mansfield_park      northanger_abbey 
#>                    35                    28                    30 
#>            persuasion   pride_and_prejudice sense_and_sensibility 
#>                    34                    31                    44 

# A small tree, drawn.
plot(suffix_tree(c("banana", "bandana")))
