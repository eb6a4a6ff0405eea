/*
 * references.cpp: references, their check and finalizer, and the string-set
 * entry points.
 *
 * A StringSet reference owns its set together with the member strings; the
 * finalizer releases both.  A new reference is made before the record it will
 * hold, so that a record exists only once something owns it: an R allocation
 * error can then strand nothing native.
 *
 * Members are made from the bytes of the R strings as R stores them, one item
 * per byte, without re-encoding.  Counts come from walking the member list.
 * Adding is all or nothing: when memory runs out for one string, the set
 * keeps none of the call's strings and an R error says so.
 */
#include <cstring>

#include "binding.h"

void *getRefAddress(SEXP ref, SEXP tag)
{
    // The kind's name comes from the expected tag, never from the offending
    // object, whose tag may not even be a symbol.
    const char *kind = R_CHAR(PRINTNAME(tag));
    if (TYPEOF(ref) != EXTPTRSXP)
        Rf_error("a %s reference must be an external pointer object in R", kind);
    if (R_ExternalPtrTag(ref) != tag)
        Rf_error("the %s reference has the wrong internal type/tag", kind);
    return R_ExternalPtrAddr(ref);
}

int countCallback(ItemString *, void *counter)
{
    ++*static_cast<int32_t *>(counter);
    return 1;
}

SEXP zzr_make_reference(void *address, const char *tag, R_CFinalizer_t finalizer,
                        SEXP keep_alive)
{
    SEXP symbol = Rf_install(tag);
    SEXP ref = Rf_protect(R_MakeExternalPtr(address, symbol, keep_alive));
    R_RegisterCFinalizer(ref, finalizer);
    Rf_unprotect(1);
    return ref;
}

SEXP zzr_named_list(int n, const char *const *names, const SEXP *values)
{
    SEXP list = Rf_protect(Rf_allocVector(VECSXP, n));
    SEXP tags = Rf_protect(Rf_allocVector(STRSXP, n));
    for (int i = 0; i < n; ++i) {
        SET_VECTOR_ELT(list, i, values[i]);
        SET_STRING_ELT(tags, i, Rf_mkChar(names[i]));
    }
    Rf_setAttrib(list, R_NamesSymbol, tags);
    Rf_unprotect(2);
    return list;
}

/* R's accessors would reject a vector that is not character at its first
 * element, after members had been made; the same message is raised here
 * before anything native exists. */
static void check_strings(SEXP strings)
{
    if (TYPEOF(strings) != STRSXP && Rf_length(strings) > 0)
        Rf_error("STRING_ELT() can only be applied to a 'character vector', not a '%s'",
                 Rf_type2char(TYPEOF(strings)));
}

ItemString **zzr_member_slots(R_xlen_t count)
{
    return reinterpret_cast<ItemString **>(R_alloc(count > 0 ? count : 1, sizeof(ItemString *)));
}

void zzr_add_members(StringSet *set, ItemString *const *made, R_xlen_t count)
{
    for (R_xlen_t i = 0; i < count; ++i)
        if (made[i] != nullptr) sfa_stringset_add(set, made[i]);
}

void zzr_members_out_of_memory(ItemString **made, R_xlen_t count)
{
    for (R_xlen_t i = 0; i < count; ++i) sfa_string_free(made[i]);
    Rf_error("not enough memory for the string set");
}

void zzr_add_elements(StringSet *set, SEXP strings)
{
    if (set == nullptr) return;
    R_xlen_t n = Rf_xlength(strings);
    // Every member is made before the set takes any: a string that cannot
    // be had must not leave the set holding the others, which R would then
    // match with the wrong elements.
    ItemString **made = zzr_member_slots(n);
    for (R_xlen_t i = 0; i < n; ++i) {
        SEXP element = STRING_ELT(strings, i);
        const uint32_t length = static_cast<uint32_t>(std::strlen(R_CHAR(element)));
        made[i] = length == 0 ? nullptr : sfa_string_new(R_CHAR(element), 1, length);
        if (length != 0 && made[i] == nullptr) zzr_members_out_of_memory(made, i);
    }
    zzr_add_members(set, made, n);
}

ZZR_EXPORT int32_t sfa_stringset_length(StringSet *set)
{
    int32_t count = 0;
    sfa_stringset_foreach(set, countCallback, &count);
    return count;
}

ZZR_EXPORT void finalizeStringSet(SEXP ref)
{
    StringSet *set = static_cast<StringSet *>(getRefAddress(ref, Rf_install(ZZR_STRING_SET_TAG)));
    if (set != nullptr) sfa_stringset_free(set);
    R_ClearExternalPtr(ref);
}

ZZR_EXPORT SEXP makeStringSetRef(StringSet *set)
{
    return zzr_make_reference(set, ZZR_STRING_SET_TAG, finalizeStringSet, R_NilValue);
}

ZZR_EXPORT SEXP R_newStringSet(SEXP strings)
{
    check_strings(strings);
    SEXP ref = Rf_protect(makeStringSetRef(nullptr));
    StringSet *set = sfa_stringset_new();
    if (set == nullptr) Rf_error("not enough memory for the string set");
    R_SetExternalPtrAddr(ref, set);
    zzr_add_elements(set, strings);
    Rf_unprotect(1);
    return ref;
}

ZZR_EXPORT SEXP R_stringSetAdd(SEXP ref, SEXP strings)
{
    StringSet *set = static_cast<StringSet *>(getRefAddress(ref, Rf_install(ZZR_STRING_SET_TAG)));
    check_strings(strings);
    zzr_add_elements(set, strings);
    return Rf_ScalarInteger(sfa_stringset_length(set));
}

ZZR_EXPORT SEXP R_stringGetLength(SEXP ref)
{
    StringSet *set = static_cast<StringSet *>(getRefAddress(ref, Rf_install(ZZR_STRING_SET_TAG)));
    return Rf_ScalarInteger(sfa_stringset_length(set));
}

#ifdef ZZR_TEST_HOOKS
/* Test hook: the nth engine allocation from now fails (n = 0 disarms), as
 * sfa_mem_fail_after; TRUE when the failure armed before has fired.  Lets
 * the R tests reach every out-of-memory path of the binding. */
ZZR_EXPORT SEXP R_testFailAllocation(SEXP n)
{
    if (TYPEOF(n) != REALSXP || Rf_length(n) != 1 || !(REAL(n)[0] >= 0))
        Rf_error("the allocation to fail must be one number of at least 0");
    const int fired = sfa_mem_failure_fired();
    sfa_mem_fail_after(static_cast<uint64_t>(REAL(n)[0]));
    return Rf_ScalarLogical(fired ? TRUE : FALSE);
}
#endif

/* TRUE when ref is an external pointer whose native record is loaded:
 * FALSE for one read back from a file or a saved session, whose address
 * serialization does not keep. */
ZZR_EXPORT SEXP R_referenceLoaded(SEXP ref)
{
    return Rf_ScalarLogical(TYPEOF(ref) == EXTPTRSXP && R_ExternalPtrAddr(ref) != nullptr);
}
