/*
 * registry.cpp: the one table of the routines R may call, registered when
 * the library is loaded.
 *
 * Registered routines are found without a search of the library's symbols,
 * and R checks the number of arguments of every call (and, for .C, their
 * types) before it enters one.  Dynamic lookup is turned off, so a name
 * that is not in the table is not found at all, even though the library
 * exports it for native callers.  Symbols are not forced: a call that names
 * its routine by string with PACKAGE = "Zazirezo" finds the same entry.
 *
 * To add a routine, declare it below and add one line to its table; both
 * lists are sorted by name.  Every entry's number of arguments is read off
 * its declaration.
 */
#include "binding.h"

#include <R_ext/Rdynload.h>

// The ALTREP classes of an index's order (sa_index.cpp).
void zzr_register_order_classes(DllInfo *dll);

// Routines called through .Call.
ZZR_EXPORT SEXP R_commonPrefixLength(SEXP x, SEXP y, SEXP unit_name);
ZZR_EXPORT SEXP R_lapplyStringSet(SEXP ref, SEXP fn, SEXP extras);
ZZR_EXPORT SEXP R_newItemStringSet(SEXP x, SEXP unit);
ZZR_EXPORT SEXP R_newStringSet(SEXP strings);
ZZR_EXPORT SEXP R_newSuffixTree(SEXP set_ref);
ZZR_EXPORT SEXP R_referenceLoaded(SEXP ref);
ZZR_EXPORT SEXP R_nucleotideAlphabet(SEXP x, SEXP arg);
ZZR_EXPORT SEXP R_reverseComplement(SEXP x, SEXP alphabet, SEXP arg);
ZZR_EXPORT SEXP R_saIndexHeld(SEXP ref, SEXP data, SEXP order);
ZZR_EXPORT SEXP R_saIndexShape(SEXP index);
ZZR_EXPORT SEXP R_setBuildProgress(SEXP flag);
ZZR_EXPORT SEXP R_streeEdges(SEXP tree_ref, SEXP max_items);
ZZR_EXPORT SEXP R_streeLongestSharedSubstring(SEXP tree_ref, SEXP bounds, SEXP min_strings);
ZZR_EXPORT SEXP R_streeLongestSubstring(SEXP tree_ref, SEXP bounds, SEXP flag);
ZZR_EXPORT SEXP R_streeLongestSubstringOccurrences(SEXP tree_ref, SEXP bounds, SEXP mode,
                                                   SEXP min_strings);
ZZR_EXPORT SEXP R_streeMemoryEstimate(SEXP set_ref);
ZZR_EXPORT SEXP R_streeSubstringsAtLength(SEXP tree_ref, SEXP mode, SEXP min_strings,
                                          SEXP max_len);
ZZR_EXPORT SEXP R_stringGetLength(SEXP ref);
ZZR_EXPORT SEXP R_stringSetAdd(SEXP ref, SEXP strings);
ZZR_EXPORT SEXP R_stringSetAddItems(SEXP ref, SEXP x, SEXP unit);
ZZR_EXPORT SEXP R_stringSetItemLengths(SEXP ref);
ZZR_EXPORT SEXP R_zzrIndexBuild(SEXP items, SEXP session);
ZZR_EXPORT SEXP R_zzrIndexRestore(SEXP items, SEXP order, SEXP session);
ZZR_EXPORT SEXP R_zzrLongest(SEXP items, SEXP mode, SEXP min_length, SEXP max_length,
                             SEXP min_strings, SEXP locate, SEXP session);
ZZR_EXPORT SEXP R_zzrCoverage(SEXP items, SEXP min_length, SEXP shape, SEXP session);
ZZR_EXPORT SEXP R_zzrMatches(SEXP query, SEXP reference, SEXP min_length, SEXP unique,
                             SEXP minus, SEXP session);
ZZR_EXPORT SEXP R_zzrPassages(SEXP items, SEXP min_length, SEXP min_strings, SEXP locate,
                              SEXP session);
ZZR_EXPORT SEXP R_zzrPatterns(SEXP index_items, SEXP pattern_items, SEXP locate, SEXP session);
ZZR_EXPORT SEXP R_zzrScanPatterns(SEXP text_items, SEXP pattern_items, SEXP locate, SEXP force,
                                  SEXP session);
ZZR_EXPORT SEXP R_zzrSettings(SEXP session);
ZZR_EXPORT SEXP R_zzrTreeMemory(SEXP set_ref, SEXP session);
ZZR_EXPORT SEXP R_zzrUtf8Text(SEXP items, SEXP session);

// The element routine that R code hands to R_lapplyStringSet.
ZZR_EXPORT SEXP R_SFA_elementAsRString(ItemString *member, SEXP data);

#ifdef ZZR_TEST_HOOKS
// Test hooks: only in a library built for the test suites.
ZZR_EXPORT SEXP R_testClaimingSet(SEXP items);
ZZR_EXPORT SEXP R_testFailAllocation(SEXP n);
ZZR_EXPORT SEXP R_testWideThreshold(SEXP items);
ZZR_EXPORT SEXP R_testEngineOrder(SEXP ref);
#endif

// Routines called through .C.
ZZR_EXPORT void R_getLongestPrefix(char **strings, int *count, int *result);

namespace {

template <typename Result, typename... Args>
constexpr int argument_count(Result (*)(Args...))
{
    return static_cast<int>(sizeof...(Args));
}

// R keeps every routine as one untyped function pointer; the detour through
// void (*)() is the cast that says so without a warning.
template <typename Function>
DL_FUNC as_routine(Function *function)
{
    return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(function));
}

#define ZZR_ROUTINE(name) {#name, as_routine(&name), argument_count(&name)}

const R_CallMethodDef call_routines[] = {
    ZZR_ROUTINE(R_commonPrefixLength),
    ZZR_ROUTINE(R_lapplyStringSet),
    ZZR_ROUTINE(R_newItemStringSet),
    ZZR_ROUTINE(R_newStringSet),
    ZZR_ROUTINE(R_newSuffixTree),
    ZZR_ROUTINE(R_referenceLoaded),
    ZZR_ROUTINE(R_nucleotideAlphabet),
    ZZR_ROUTINE(R_reverseComplement),
    ZZR_ROUTINE(R_nucleotideFold),
    ZZR_ROUTINE(R_basePieces),
    ZZR_ROUTINE(R_saIndexHeld),
    ZZR_ROUTINE(R_saIndexShape),
    ZZR_ROUTINE(R_setBuildProgress),
    ZZR_ROUTINE(R_streeEdges),
    ZZR_ROUTINE(R_streeLongestSharedSubstring),
    ZZR_ROUTINE(R_streeLongestSubstring),
    ZZR_ROUTINE(R_streeLongestSubstringOccurrences),
    ZZR_ROUTINE(R_streeMemoryEstimate),
    ZZR_ROUTINE(R_streeSubstringsAtLength),
    ZZR_ROUTINE(R_stringGetLength),
    ZZR_ROUTINE(R_stringSetAdd),
    ZZR_ROUTINE(R_stringSetAddItems),
    ZZR_ROUTINE(R_stringSetItemLengths),
    ZZR_ROUTINE(R_zzrIndexBuild),
    ZZR_ROUTINE(R_zzrIndexRestore),
    ZZR_ROUTINE(R_zzrLongest),
    ZZR_ROUTINE(R_zzrCoverage),
    ZZR_ROUTINE(R_zzrMatches),
    ZZR_ROUTINE(R_zzrPassages),
    ZZR_ROUTINE(R_zzrPatterns),
    ZZR_ROUTINE(R_zzrScanPatterns),
    ZZR_ROUTINE(R_zzrSettings),
    ZZR_ROUTINE(R_zzrTreeMemory),
    ZZR_ROUTINE(R_zzrUtf8Text),
    // Not meant for .Call: its entry lets getNativeSymbolInfo() find the
    // address that R_lapplyStringSet takes as a routine.
    ZZR_ROUTINE(R_SFA_elementAsRString),
#ifdef ZZR_TEST_HOOKS
    ZZR_ROUTINE(R_testClaimingSet),
    ZZR_ROUTINE(R_testFailAllocation),
    ZZR_ROUTINE(R_testWideThreshold),
    ZZR_ROUTINE(R_testEngineOrder),
#endif
    {nullptr, nullptr, 0}};

R_NativePrimitiveArgType longest_prefix_types[] = {STRSXP, INTSXP, INTSXP};

const R_CMethodDef c_routines[] = {
    {"R_getLongestPrefix", as_routine(&R_getLongestPrefix), argument_count(&R_getLongestPrefix),
     longest_prefix_types},
    {nullptr, nullptr, 0, nullptr}};

#undef ZZR_ROUTINE

} // namespace

/* Called by R when it loads the library.  Native code of other packages
 * reaches the two set functions through R_GetCCallable("Zazirezo", name),
 * or by their exported names. */
ZZR_EXPORT void R_init_Zazirezo(DllInfo *dll)
{
    R_registerRoutines(dll, c_routines, call_routines, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    zzr_register_order_classes(dll);
    R_RegisterCCallable("Zazirezo", "makeStringSetRef", as_routine(&makeStringSetRef));
    R_RegisterCCallable("Zazirezo", "sfa_stringset_length", as_routine(&sfa_stringset_length));
}
