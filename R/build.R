# Building the native tree behind suffix_tree().

# The native SuffixTree reference for the set behind `set_ref`.  Every tree the
# R functions build goes through here, so that checks made before a build
# (its memory estimate) and the handling of a long build (progress, user
# interrupts) live in one place.
build_tree_ref <- function(set_ref) {
  check_tree_memory(set_ref)
  .Call("R_newSuffixTree", set_ref, PACKAGE = "Zazirezo")
}
