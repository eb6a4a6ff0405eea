/*
 * item_sets.cpp: string sets of whole characters and of tokens, and the item
 * counts of a set's members.
 *
 * Whole characters: each element of a character vector (UTF-8 text) becomes
 * a string of code points, one 4-byte item per character.  Tokens: each
 * element of a list of integer vectors (token ids, 1 or more) becomes a
 * string of 4-byte ids.  As with bytes, an empty element gives no member.
 * Every element is checked before anything native is made, so a refused
 * input leaves the set as it was and strands nothing.
 */
#include <cstring>

#include "binding.h"

namespace {

enum Unit { kChars, kTokens };

Unit unit_of(SEXP unit)
{
    if (TYPEOF(unit) != STRSXP || Rf_length(unit) != 1)
        Rf_error("the unit must be \"char\" or \"token\"");
    const char *name = R_CHAR(STRING_ELT(unit, 0));
    if (std::strcmp(name, "char") == 0) return kChars;
    if (std::strcmp(name, "token") == 0) return kTokens;
    Rf_error("the unit must be \"char\" or \"token\"");
}

void check_elements(SEXP x, Unit unit)
{
    if (x == R_NilValue) return;
    R_xlen_t n = Rf_xlength(x);
    if (unit == kChars) {
        if (TYPEOF(x) != STRSXP) Rf_error("whole characters need a character vector");
        for (R_xlen_t i = 0; i < n; ++i) {
            SEXP element = STRING_ELT(x, i);
            if (element == NA_STRING) Rf_error("element %ld is NA", static_cast<long>(i + 1));
            if (sfa_utf8_count(R_CHAR(element), std::strlen(R_CHAR(element))) < 0)
                Rf_error("element %ld is not valid UTF-8", static_cast<long>(i + 1));
        }
        return;
    }
    if (TYPEOF(x) != VECSXP) Rf_error("tokens need a list of integer vectors");
    for (R_xlen_t i = 0; i < n; ++i) {
        SEXP ids = VECTOR_ELT(x, i);
        if (TYPEOF(ids) != INTSXP)
            Rf_error("element %ld of the token list is not an integer vector", static_cast<long>(i + 1));
        if (Rf_xlength(ids) > static_cast<R_xlen_t>(UINT32_MAX - 1))
            Rf_error("element %ld of the token list is too long", static_cast<long>(i + 1));
        const int *v = INTEGER(ids);
        for (R_xlen_t j = 0, m = Rf_xlength(ids); j < m; ++j)
            if (v[j] == NA_INTEGER || v[j] < 1)
                Rf_error("token ids must be 1 or more (element %ld)", static_cast<long>(i + 1));
    }
}

// As zzr_add_elements: every member is made before the set takes any, and
// the set keeps none when memory runs out for one.  The elements are
// checked, so a non-empty element that gives no string ran out of memory.
void add_elements(StringSet *set, SEXP x, Unit unit)
{
    if (x == R_NilValue || set == nullptr) return;
    R_xlen_t n = Rf_xlength(x);
    ItemString **made = zzr_member_slots(n);
    for (R_xlen_t i = 0; i < n; ++i) {
        bool empty;
        if (unit == kChars) {
            const char *text = R_CHAR(STRING_ELT(x, i));
            const size_t length = std::strlen(text);
            empty = length == 0;
            made[i] = empty ? nullptr : sfa_string_from_utf8(text, length);
        } else {
            SEXP ids = VECTOR_ELT(x, i);
            empty = Rf_xlength(ids) == 0;
            // Ids are at least 1, so the int values read as uint32_t unchanged.
            made[i] = empty ? nullptr
                            : sfa_string_from_ids(reinterpret_cast<const uint32_t *>(INTEGER(ids)),
                                                  static_cast<uint32_t>(Rf_xlength(ids)));
        }
        if (!empty && made[i] == nullptr) zzr_members_out_of_memory(made, i);
    }
    zzr_add_members(set, made, n);
}

}  // namespace

/* A new StringSet reference holding x's elements as whole characters
 * (unit "char") or token ids (unit "token"). */
ZZR_EXPORT SEXP R_newItemStringSet(SEXP x, SEXP unit)
{
    Unit u = unit_of(unit);
    check_elements(x, u);
    SEXP ref = Rf_protect(makeStringSetRef(nullptr));
    StringSet *set = sfa_stringset_new();
    if (set == nullptr) Rf_error("not enough memory for the string set");
    R_SetExternalPtrAddr(ref, set);
    add_elements(set, x, u);
    Rf_unprotect(1);
    return ref;
}

/* Adds x's elements to the set as R_newItemStringSet makes them; the set's
 * member count afterwards. */
ZZR_EXPORT SEXP R_stringSetAddItems(SEXP ref, SEXP x, SEXP unit)
{
    StringSet *set = static_cast<StringSet *>(getRefAddress(ref, Rf_install(ZZR_STRING_SET_TAG)));
    Unit u = unit_of(unit);
    check_elements(x, u);
    add_elements(set, x, u);
    return Rf_ScalarInteger(sfa_stringset_length(set));
}

namespace {

struct LengthWalk {
    int *lengths;
    int32_t size;
    int32_t next;
};

int lengthCallback(ItemString *member, void *data)
{
    LengthWalk *walk = static_cast<LengthWalk *>(data);
    if (walk->next < walk->size) walk->lengths[walk->next++] = static_cast<int>(sfa_string_length(member));
    return 1;
}

}  // namespace

/* The item count of every member of the set, in walk order.  (A member of
 * no items prints like the end marker, so its text alone cannot tell.) */
ZZR_EXPORT SEXP R_stringSetItemLengths(SEXP ref)
{
    StringSet *set = static_cast<StringSet *>(getRefAddress(ref, Rf_install(ZZR_STRING_SET_TAG)));
    int32_t n = sfa_stringset_length(set);
    SEXP result = Rf_protect(Rf_allocVector(INTSXP, n));
    LengthWalk walk = {INTEGER(result), n, 0};
    sfa_stringset_foreach(set, lengthCallback, &walk);
    Rf_unprotect(1);
    return result;
}
