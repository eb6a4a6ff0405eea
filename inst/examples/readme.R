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
#> # 6 occurrences × 5 columns
#>   substring                  string doc_id                start   end
#>   <chr>                       <int> <chr>                 <int> <int>
#> 1 " the difference between "      1 emma                   3617  3640
#> 2 " the difference between "      2 mansfield_park        29709 29732
#> 3 " the difference between "      6 sense_and_sensibility 24464 24487
#> 4 ", it was impossible for "      1 emma                   6224  6247
#> 5 ", it was impossible for "      2 mansfield_park        11696 11719
#> 6 ", it was impossible for "      6 sense_and_sensibility 35517 35540

# A data frame, one text per row with its id, as tidytext and readtext give
# them: located rows carry the id.
openings <- data.frame(doc_id = names(novels), text = unname(novels))
head(shared_passages(openings, min_length = 30, locate = TRUE), 4)
#> # 4 occurrences × 5 columns
#>   passage                                  string doc_id              start
#>   <chr>                                     <int> <chr>               <int>
#> 1 ", he suddenly addressed her with"            3 northanger_abbey    22389
#> 2 ", he suddenly addressed her with"            5 pride_and_prejudice  4863
#> 3 " wish of being better acquainted with "      3 northanger_abbey    34814
#> 4 " wish of being better acquainted with "      5 pride_and_prejudice 29778
#> # ... and 1 more column: end <int>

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
