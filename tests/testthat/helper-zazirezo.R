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

# Brute forces over small texts.  A text is a list of item vectors (code
# points, bytes or token ids), one per string, empty strings included; every
# answer is computed by looking at each place of each string in turn.

# Every occurrence of every substring: string, start, length and a key that
# names the substring's items.
brute_occurrences <- function(items) {
  rows <- list()
  for (s in seq_along(items)) {
    v <- items[[s]]
    n <- length(v)
    for (i in seq_len(n)) for (len in seq_len(n - i + 1L)) {
      rows[[length(rows) + 1L]] <- list(string = s, start = i, length = len,
                                        key = paste(v[i:(i + len - 1L)], collapse = ","))
    }
  }
  if (length(rows) == 0L) {
    return(data.frame(string = integer(), start = integer(), length = integer(),
                      key = character()))
  }
  data.frame(string = vapply(rows, `[[`, 0, "string"), start = vapply(rows, `[[`, 0, "start"),
             length = vapply(rows, `[[`, 0, "length"), key = vapply(rows, `[[`, "", "key"))
}

# The longest substrings occurring twice (mode "repeated") or in at least k
# strings (mode "shared"), as located rows in the order of first occurrence.
brute_longest <- function(items, mode, k = length(items)) {
  occ <- brute_occurrences(items)
  occ <- occ[order(occ$string, occ$start, -occ$length), ]
  counts <- if (mode == "repeated") table(occ$key) else
    tapply(occ$string, occ$key, function(s) length(unique(s)))
  need <- if (mode == "repeated") 2L else k
  good <- names(counts)[counts >= need]
  occ <- occ[occ$key %in% good, ]
  if (nrow(occ) == 0L || (mode == "shared" && k < 1L)) {
    return(data.frame(key = character(), string = integer(), start = integer(),
                      end = integer()))
  }
  occ <- occ[occ$length == max(occ$length), ]
  answers <- unique(occ$key)
  occ <- occ[order(match(occ$key, answers), occ$string, occ$start), ]
  data.frame(key = occ$key, string = occ$string, start = occ$start,
             end = occ$start + occ$length - 1L)
}

# Maximal repeats of at least min_length items: occurring twice or more, and
# not extendable to the left or to the right without losing an occurrence.
brute_passages <- function(items, min_length, min_strings = 1L) {
  occ <- brute_occurrences(items)
  occ <- occ[occ$length >= min_length, ]
  occ <- occ[order(occ$string, occ$start, -occ$length), ]
  context <- function(s, i) if (i < 1L || i > length(items[[s]])) NA else items[[s]][[i]]
  keep <- character()
  for (key in unique(occ$key)) {
    at <- occ[occ$key == key, ]
    if (nrow(at) < 2L || length(unique(at$string)) < min_strings) next
    left <- mapply(context, at$string, at$start - 1L)
    right <- mapply(context, at$string, at$start + at$length)
    extendable <- function(ctx) !anyNA(ctx) && length(unique(ctx)) == 1L
    if (!extendable(left) && !extendable(right)) keep <- c(keep, key)
  }
  occ <- occ[occ$key %in% keep, ]
  summary <- data.frame(key = keep, length = vapply(keep, function(k) occ$length[occ$key == k][[1]], 0),
                        occurrences = vapply(keep, function(k) sum(occ$key == k), 0),
                        strings = vapply(keep, function(k) length(unique(occ$string[occ$key == k])), 0),
                        row.names = NULL)
  located <- occ[order(match(occ$key, keep), occ$string, occ$start), ]
  list(summary = summary,
       located = data.frame(key = located$key, string = located$string, start = located$start,
                            end = located$start + located$length - 1L))
}

# Maximal exact matches of at least min_length items between the strings of
# `query` and those of `reference`, or (reference NULL) between two different
# places of `query`, the earlier first.
brute_matches <- function(query, reference, min_length) {
  self <- is.null(reference)
  if (self) reference <- query
  rows <- list()
  for (a in seq_along(query)) for (b in seq_along(reference)) {
    q <- query[[a]]
    r <- reference[[b]]
    for (i in seq_along(q)) for (j in seq_along(r)) {
      if (self && (b < a || (b == a && j <= i))) next
      if (i > 1L && j > 1L && q[[i - 1L]] == r[[j - 1L]]) next
      len <- 0L
      while (i + len <= length(q) && j + len <= length(r) && q[[i + len]] == r[[j + len]]) {
        len <- len + 1L
      }
      if (len >= min_length) rows[[length(rows) + 1L]] <- c(a, i, b, j, len)
    }
  }
  m <- matrix(as.numeric(unlist(rows)), ncol = 5L, byrow = TRUE)
  out <- data.frame(query_string = m[, 1], query_start = m[, 2], reference_string = m[, 3],
                    reference_start = m[, 4], length = m[, 5])
  out[order(out$query_string, out$query_start, out$reference_string, out$reference_start), ]
}

# For each pair of strings, the number of items of the first inside a common
# substring of min_length items with the second (at another place for a
# string with itself).
brute_coverage <- function(items, min_length) {
  n <- length(items)
  cover <- matrix(0, n, n)
  window_in <- function(w, v, skip) {
    m <- length(w)
    any(vapply(seq_len(max(0L, length(v) - m + 1L)), function(j) {
      j != skip && all(v[j:(j + m - 1L)] == w)
    }, logical(1)))
  }
  for (s in seq_len(n)) for (t in seq_len(n)) {
    v <- items[[s]]
    covered <- logical(length(v))
    for (i in seq_len(max(0L, length(v) - min_length + 1L))) {
      span <- i:(i + min_length - 1L)
      if (window_in(v[span], items[[t]], if (s == t) i else 0L)) covered[span] <- TRUE
    }
    cover[s, t] <- sum(covered)
  }
  cover
}

# Occurrences of each pattern (item vectors), overlaps included.
brute_locate <- function(items, patterns) {
  rows <- list()
  for (p in seq_along(patterns)) for (s in seq_along(items)) {
    v <- items[[s]]
    w <- patterns[[p]]
    for (i in seq_len(max(0L, length(v) - length(w) + 1L))) {
      if (all(v[i:(i + length(w) - 1L)] == w)) {
        rows[[length(rows) + 1L]] <- c(p, s, i, i + length(w) - 1L)
      }
    }
  }
  m <- matrix(as.numeric(unlist(rows)), ncol = 4L, byrow = TRUE)
  data.frame(pattern = m[, 1], string = m[, 2], start = m[, 3], end = m[, 4])
}

brute_prefix <- function(a, b) {
  n <- min(length(a), length(b))
  same <- a[seq_len(n)] == b[seq_len(n)]
  if (all(same)) n else which(!same)[[1L]] - 1L
}

# The test hooks are compiled into the library only when it was installed
# with ZAZIREZO_TEST_HOOKS=1, as `make test` installs it.
skip_without_test_hook <- function(name) {
  skip_if_not(is.loaded(name, PACKAGE = "Zazirezo"),
              paste(name, "is only in a library installed with ZAZIREZO_TEST_HOOKS=1"))
}

# A small native library that looks at Zazirezo the way other native code
# does: which names its shared object exports (dlsym), and the set functions
# that R_GetCCallable hands out.  Built once per session; the tests that use
# it skip where it cannot be built.
native_probe_source <- '
#include <dlfcn.h>
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

SEXP probe_exported(SEXP path, SEXP names)
{
    void *lib = dlopen(CHAR(STRING_ELT(path, 0)), RTLD_NOW | RTLD_NOLOAD);
    if (lib == NULL) Rf_error("the library is not loaded");
    SEXP found = PROTECT(Rf_allocVector(LGLSXP, XLENGTH(names)));
    for (R_xlen_t i = 0; i < XLENGTH(names); ++i)
        LOGICAL(found)[i] = dlsym(lib, CHAR(STRING_ELT(names, i))) != NULL;
    dlclose(lib);
    UNPROTECT(1);
    return found;
}

SEXP probe_callables(SEXP set_ref)
{
    SEXP (*make_ref)(void *) = (SEXP (*)(void *)) R_GetCCallable("Zazirezo", "makeStringSetRef");
    int (*count)(void *) = (int (*)(void *)) R_GetCCallable("Zazirezo", "sfa_stringset_length");
    SEXP made = PROTECT(make_ref(NULL));
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(out, 0, made);
    SET_VECTOR_ELT(out, 1, Rf_ScalarInteger(count(R_ExternalPtrAddr(set_ref))));
    UNPROTECT(2);
    return out;
}
'

native_probe <- local({
  built <- NULL
  function() {
    skip_on_os("windows")
    if (is.null(built)) {
      dir <- tempfile("zzr_probe")
      dir.create(dir)
      writeLines(native_probe_source, file.path(dir, "zzr_probe.c"))
      r <- file.path(R.home("bin"), "R")
      status <- system2(r, c("CMD", "SHLIB", "-o", shQuote(file.path(dir, "zzr_probe.so")),
                             shQuote(file.path(dir, "zzr_probe.c"))),
                        stdout = FALSE, stderr = FALSE)
      skip_if(status != 0, "cannot compile the native probe")
      built <<- dyn.load(file.path(dir, "zzr_probe.so"))
    }
    built
  }
})

# TRUE for each name that Zazirezo's shared object exports to native code.
native_exports <- function(names) {
  probe <- native_probe()
  .Call(getNativeSymbolInfo("probe_exported", probe), getLoadedDLLs()[["Zazirezo"]][["path"]],
        names)
}
