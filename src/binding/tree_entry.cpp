/*
 * tree_entry.cpp: building a suffix tree from a set, releasing it, and the
 * longest repeated / common substring searches.
 *
 * A tree's edge labels point into the member strings of the set it was built
 * from, so a SuffixTree reference holds that StringSet reference as its
 * protected value: the set, and with it every label, lives as long as the
 * tree.  A search's answer is a new set of new strings, independent of the
 * tree.
 *
 * A tree holds at most SFA_TREE_MAX_POSITIONS positions (items plus one end
 * marker per string), far fewer than a set or the suffix array can: a set
 * past it is refused with an R error before anything is built.
 */
#include "binding.h"
#include "analysis.h"
#include "tree.h"
#include "progress.h"

namespace {

struct SetSize {
    uint64_t positions;  // items plus one end marker per string
    uint64_t strings;
};

int add_positions(ItemString *member, void *data)
{
    SetSize *size = static_cast<SetSize *>(data);
    size->positions += member->item_count;
    size->strings += 1;
    return 1;
}

void too_large_for_a_tree(SetSize size)
{
    Rf_error("the strings are too large for a suffix tree: %.0f items in %.0f strings, and a "
             "tree holds at most %.0f items and end markers (one per string) in all; give the "
             "strings to the searches without a tree (they then use a suffix array), or split "
             "them into groups",
             static_cast<double>(size.positions - size.strings), static_cast<double>(size.strings),
             static_cast<double>(SFA_TREE_MAX_POSITIONS));
}

}  // namespace

ZZR_EXPORT void finalizeSuffixTree(SEXP ref)
{
    SuffixTree *tree = static_cast<SuffixTree *>(getRefAddress(ref, Rf_install(ZZR_SUFFIX_TREE_TAG)));
    if (tree != nullptr) sfa_tree_free(tree);
    R_ClearExternalPtr(ref);
}

ZZR_EXPORT SEXP R_newSuffixTree(SEXP set_ref)
{
    StringSet *set = static_cast<StringSet *>(getRefAddress(set_ref, Rf_install(ZZR_STRING_SET_TAG)));
    // Counted, not read: the check comes before anything is built.
    SetSize size = {0, 0};
    sfa_stringset_foreach(set, add_positions, &size);
    if (size.positions > SFA_TREE_MAX_POSITIONS) too_large_for_a_tree(size);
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
    if (outcome == ZZR_BUILD_TOO_LARGE) too_large_for_a_tree(size);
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

#ifdef ZZR_TEST_HOOKS
/* Test hook: a StringSet reference whose members claim the item counts in
 * `items` (doubles, each below 2^32 - 1) but share one byte of storage, so
 * that tests reach the size limits without the memory behind them.  Only
 * what reads no item may be done with it: counting, estimating, refusing a
 * tree. */
ZZR_EXPORT SEXP R_testClaimingSet(SEXP items)
{
    static char one_byte[1] = {'a'};
    if (TYPEOF(items) != REALSXP) Rf_error("the claimed item counts must be doubles");
    const R_xlen_t n = Rf_xlength(items);
    for (R_xlen_t i = 0; i < n; ++i)
        if (!(REAL(items)[i] >= 0 && REAL(items)[i] < 4294967295.0))
            Rf_error("a claimed item count must be from 0 to 2^32 - 2");
    SEXP ref = Rf_protect(makeStringSetRef(nullptr));
    StringSet *set = sfa_stringset_new();
    if (set == nullptr) Rf_error("not enough memory for the set");
    R_SetExternalPtrAddr(ref, set);
    for (R_xlen_t i = 0; i < n; ++i) {
        ItemString *member = static_cast<ItemString *>(sfa_mem_alloc(sizeof(ItemString)));
        if (member == nullptr) Rf_error("not enough memory for the set");
        sfa_string_init_borrowed(member, one_byte, 1, 1);
        member->item_count = static_cast<uint32_t>(REAL(items)[i]) + 1;
        sfa_stringset_add(set, member);
    }
    Rf_unprotect(1);
    return ref;
}
#endif
