/*
 * tree_searches.cpp: the tree's searches that go past the longest repeated /
 * common substring: the substrings shared by at least k strings, searches
 * that also report where every answer occurs, and the qualifying substrings
 * of one length.
 *
 * The occurrences come from the engine in one block, which a reference of
 * its own owns until they are copied into R vectors: an R allocation error
 * on the way releases it through that reference's finalizer.
 */
#include "analysis.h"
#include "binding.h"
#include "tree.h"

namespace {

SuffixTree *tree_of(SEXP tree_ref)
{
    return static_cast<SuffixTree *>(getRefAddress(tree_ref, Rf_install(ZZR_SUFFIX_TREE_TAG)));
}

void read_bounds(SEXP bounds, int32_t *minimum, int32_t *maximum)
{
    if (TYPEOF(bounds) != INTSXP || Rf_length(bounds) < 2)
        Rf_error("the length bounds must hold two integers: the minimum and the maximum");
    *minimum = INTEGER(bounds)[0];
    *maximum = INTEGER(bounds)[1];
}

uint32_t read_count(SEXP value, const char *what)
{
    if (TYPEOF(value) != INTSXP || Rf_length(value) != 1 || INTEGER(value)[0] == NA_INTEGER ||
        INTEGER(value)[0] < 0)
        Rf_error("%s must be one integer of at least 0", what);
    return static_cast<uint32_t>(INTEGER(value)[0]);
}

void release_occurrences(SEXP holder)
{
    void *block = R_ExternalPtrAddr(holder);
    if (block != nullptr) sfa_mem_free(block);
    R_ClearExternalPtr(holder);
}

// The located searches' result: `length` (R_NilValue to leave it out), the
// answers' reference, and the occurrences in `holder`'s block copied into
// the integer vectors answer, string and start.  Releases the block.
SEXP located_result(SEXP length, SEXP answers, SEXP holder, size_t count)
{
    const SubstringOccurrence *block = static_cast<const SubstringOccurrence *>(R_ExternalPtrAddr(holder));
    R_xlen_t n = static_cast<R_xlen_t>(count);
    SEXP answer = Rf_protect(Rf_allocVector(INTSXP, n));
    SEXP string = Rf_protect(Rf_allocVector(INTSXP, n));
    SEXP start = Rf_protect(Rf_allocVector(INTSXP, n));
    for (R_xlen_t i = 0; i < n; ++i) {
        INTEGER(answer)[i] = block[i].answer;
        INTEGER(string)[i] = block[i].string_index;
        INTEGER(start)[i] = block[i].start;
    }
    release_occurrences(holder);
    const char *names[] = {"length", "answers", "answer", "string", "start"};
    const SEXP values[] = {length, answers, answer, string, start};
    const int skip = length == R_NilValue ? 1 : 0;
    SEXP result = zzr_named_list(5 - skip, names + skip, values + skip);
    Rf_unprotect(3);
    return result;
}

}  // namespace

/* The longest substrings found in at least min_strings strings of the tree,
 * as a new StringSet reference (null address when nothing qualifies, or for
 * a tree reference without an address).  An R error when memory runs out. */
ZZR_EXPORT SEXP R_streeLongestSharedSubstring(SEXP tree_ref, SEXP bounds, SEXP min_strings)
{
    SuffixTree *tree = tree_of(tree_ref);
    int32_t minimum, maximum;
    read_bounds(bounds, &minimum, &maximum);
    uint32_t k = read_count(min_strings, "the number of strings");
    SEXP ref = Rf_protect(makeStringSetRef(nullptr));
    StringSet *found = nullptr;
    if (tree != nullptr &&
        !sfa_longest_shared_substring_checked(tree, static_cast<uint32_t>(minimum), maximum, k,
                                              &found))
        Rf_error("not enough memory for the search");
    R_SetExternalPtrAddr(ref, found);
    Rf_unprotect(1);
    return ref;
}

/* The search of `mode` (0 repeated, 1 common, 2 shared by min_strings) with
 * the occurrences of its answers: a list of the answers' StringSet reference
 * and three integer vectors, answer (0-based position in the set), string
 * (the tree's string index) and start (0-based item index), sorted in that
 * order. */
ZZR_EXPORT SEXP R_streeLongestSubstringOccurrences(SEXP tree_ref, SEXP bounds, SEXP mode,
                                                   SEXP min_strings)
{
    SuffixTree *tree = tree_of(tree_ref);
    int32_t minimum, maximum;
    read_bounds(bounds, &minimum, &maximum);
    uint32_t search_mode = read_count(mode, "the search mode");
    if (search_mode > SFA_SEARCH_SHARED) Rf_error("the search mode must be 0, 1 or 2");
    uint32_t k = read_count(min_strings, "the number of strings");

    SEXP answers = Rf_protect(makeStringSetRef(nullptr));
    // The block is owned by a reference of its own until it is copied, so an
    // R allocation error below still releases it.
    SEXP holder = Rf_protect(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
    R_RegisterCFinalizer(holder, release_occurrences);

    StringSet *set = nullptr;
    SubstringOccurrence *block = nullptr;
    size_t count = 0;
    int32_t ok = tree == nullptr ? 1
                                 : sfa_longest_substrings_located(
                                       tree, static_cast<uint32_t>(minimum), maximum,
                                       static_cast<int>(search_mode), k, &set, &block, &count);
    if (!ok) Rf_error("not enough memory for the search");
    R_SetExternalPtrAddr(answers, set);
    R_SetExternalPtrAddr(holder, block);

    SEXP result = located_result(R_NilValue, answers, holder, count);
    Rf_unprotect(2);
    return result;
}

/* The substrings of one length that qualify for `mode` (0 repeated, 1
 * common, 2 shared by min_strings): T, the greatest qualifying length cut to
 * max_len (0: no cut), and every distinct qualifying substring of T items
 * with where it occurs.  A list of length (T, or 0 when nothing qualifies),
 * the answers' StringSet reference (null address when none) and the integer
 * vectors answer (0-based position in the set), string (the tree's string
 * index) and start (0-based item index), sorted in that order.  The answers
 * are in no particular order.  A tree reference without an address gives
 * no answers. */
ZZR_EXPORT SEXP R_streeSubstringsAtLength(SEXP tree_ref, SEXP mode, SEXP min_strings,
                                          SEXP max_len)
{
    uint32_t search_mode = read_count(mode, "the search mode");
    if (search_mode > SFA_SEARCH_SHARED) Rf_error("the search mode must be 0, 1 or 2");
    uint32_t k = read_count(min_strings, "the number of strings");
    uint32_t bound = read_count(max_len, "the maximum length");
    return zzr_tree_substrings_at_length(tree_ref, static_cast<int>(search_mode), k, bound);
}

SEXP zzr_tree_substrings_at_length(SEXP tree_ref, int mode, uint32_t k, uint32_t bound)
{
    SuffixTree *tree = tree_of(tree_ref);
    SEXP answers = Rf_protect(makeStringSetRef(nullptr));
    // As above: the block has a reference of its own until it is copied.
    SEXP holder = Rf_protect(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
    R_RegisterCFinalizer(holder, release_occurrences);

    uint32_t length = 0;
    StringSet *set = nullptr;
    SubstringOccurrence *block = nullptr;
    size_t count = 0;
    int32_t ok = tree == nullptr ? 1
                                 : sfa_substrings_at_length(tree, mode, k, bound, &length, &set,
                                                            &block, &count);
    if (!ok) Rf_error("not enough memory for the search");
    R_SetExternalPtrAddr(answers, set);
    R_SetExternalPtrAddr(holder, block);

    SEXP t = Rf_protect(Rf_ScalarInteger(static_cast<int>(length)));
    SEXP result = located_result(t, answers, holder, count);
    Rf_unprotect(3);
    return result;
}
