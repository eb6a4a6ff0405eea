# Raw entry points, called the way the package's own functions call them.
raw_new_set <- function(x) .Call("R_newStringSet", x, PACKAGE = "Zazirezo")
raw_add <- function(ref, x) .Call("R_stringSetAdd", ref, x, PACKAGE = "Zazirezo")
raw_length <- function(ref) .Call("R_stringGetLength", ref, PACKAGE = "Zazirezo")
raw_apply <- function(ref, fn, extras = NULL) {
  .Call("R_lapplyStringSet", ref, fn, extras, PACKAGE = "Zazirezo")
}
raw_new_tree <- function(ref) .Call("R_newSuffixTree", ref, PACKAGE = "Zazirezo")
raw_search <- function(tree, bounds, flag) {
  .Call("R_streeLongestSubstring", tree, bounds, flag, PACKAGE = "Zazirezo")
}
raw_prefix <- function(x, count = length(x)) {
  .C("R_getLongestPrefix", x, as.integer(count), result = integer(1),
     PACKAGE = "Zazirezo")$result
}

# Rows as the searches return them: a data frame that prints long texts short.
as_rows <- function(frame) Zazirezo:::as_rows(frame)

element_routine <- function() {
  getNativeSymbolInfo("R_SFA_elementAsRString", "Zazirezo")$address
}

# Members' texts in walk order, read through the native element routine.
raw_texts <- function(ref) {
  as.character(unlist(raw_apply(ref, element_routine()), use.names = FALSE))
}

# A copy of a reference that went through serialization: same tag, null
# address (the same as a search that found nothing).
null_address_copy <- function(ref) unserialize(serialize(ref, NULL))

# The reverse complement of DNA or RNA letter by letter (IUPAC codes kept
# or complemented, case kept): the oracle of the native one.
brute_reverse_complement <- function(x, rna = FALSE) {
  to <- if (rna) "UGCAAugcaaNnYRMKVBHDyrmkvbhdSsWw" else "TGCAAtgcaaNnYRMKVBHDyrmkvbhdSsWw"
  vapply(x, function(s) {
    chars <- rev(strsplit(s, "", fixed = TRUE)[[1]])
    paste(chartr("ACGTUacgtuNnRYKMBVDHrykmbvdhSsWw", to, chars), collapse = "")
  }, "", USE.NAMES = FALSE)
}
