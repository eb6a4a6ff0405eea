/*
 * tree_entry.cpp: building a suffix tree from a set, releasing it, and the
 * longest repeated / common substring searches.
 *
 * A tree's edge labels point into the member strings of the set it was built
 * from, so a SuffixTree reference holds that StringSet reference as its
 * protected value: the set, and with it every label, lives as long as the
 * tree.  A search's answer is a new set of new strings, independent of the
 * tree.
 */
#include "binding.h"
#include "analysis.h"
#include "tree.h"
#include "progress.h"

ZZR_EXPORT void finalizeSuffixTree(SEXP ref)
{
    SuffixTree *tree = static_cast<SuffixTree *>(getRefAddress(ref, Rf_install(ZZR_SUFFIX_TREE_TAG)));
    if (tree != nullptr) sfa_tree_free(tree);
    R_ClearExternalPtr(ref);
}

ZZR_EXPORT SEXP R_newSuffixTree(SEXP set_ref)
{
    StringSet *set = static_cast<StringSet *>(getRefAddress(set_ref, Rf_install(ZZR_STRING_SET_TAG)));
    SEXP ref = Rf_protect(zzr_make_reference(nullptr, ZZR_SUFFIX_TREE_TAG, finalizeSuffixTree, set_ref));
    // A tree missing some members would give wrong answers without a sign.
    ZzrBuild outcome;
    SuffixTree *tree = zzr_build_tree(set, &outcome);
    // Interrupted: nothing native is left; R code raises the interrupt from
    // its own frame (NULL tells it so).
    if (outcome == ZZR_BUILD_INTERRUPTED) {
        Rf_unprotect(1);
        return R_NilValue;
    }
    if (tree == nullptr) Rf_error("not enough memory to build the suffix tree");
    R_SetExternalPtrAddr(ref, tree);
    Rf_unprotect(1);
    return ref;
}

/* The longest repeated (flag TRUE) or common substrings of the tree as a
 * new StringSet reference: null address when nothing qualifies or for a
 * tree reference without an address, an empty set when only the empty
 * string does.  An R error when memory runs out. */
ZZR_EXPORT SEXP R_streeLongestSubstring(SEXP tree_ref, SEXP bounds, SEXP flag)
{
    if (Rf_length(flag) < 1) Rf_error("the search flag must hold one logical value");
    // Any non-zero value, NA included, selects the repeated-substring search.
    int repeated = LOGICAL(flag)[0] != 0;
    SuffixTree *tree = static_cast<SuffixTree *>(getRefAddress(tree_ref, Rf_install(ZZR_SUFFIX_TREE_TAG)));
    if (Rf_length(bounds) < 2)
        Rf_error("the length bounds must hold two integers: the minimum and the maximum");
    const int *limits = INTEGER(bounds);
    int32_t maximum = limits[1];
    int32_t minimum = limits[0];

    SEXP ref = Rf_protect(makeStringSetRef(nullptr));
    // Null answers are "nothing qualifies" only when the search succeeded.
    StringSet *found = nullptr;
    if (tree != nullptr && !sfa_longest_substrings_checked(tree, static_cast<uint32_t>(minimum),
                                                           maximum, repeated ? 0 : 1, &found))
        Rf_error("not enough memory for the search");
    R_SetExternalPtrAddr(ref, found);
    Rf_unprotect(1);
    return ref;
}
