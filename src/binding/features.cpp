/*
 * features.cpp: string sets of whole characters and of tokens, the search
 * for substrings shared by at least k strings, searches that also report
 * where every answer occurs, and the qualifying substrings of one length.
 *
 * Whole characters: each element of a character vector (UTF-8 text) becomes
 * a string of code points, one 4-byte item per character.  Tokens: each
 * element of a list of integer vectors (token ids, 1 or more) becomes a
 * string of 4-byte ids.  As with bytes, an empty element gives no member.
 * Every element is checked before anything native is made, so a refused
 * input leaves the set as it was and strands nothing.
 */
#include <cstring>

#include "analysis.h"
#include "binding.h"
#include "tree.h"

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
    SuffixTree *tree = tree_of(tree_ref);
    uint32_t search_mode = read_count(mode, "the search mode");
    if (search_mode > SFA_SEARCH_SHARED) Rf_error("the search mode must be 0, 1 or 2");
    uint32_t k = read_count(min_strings, "the number of strings");
    uint32_t bound = read_count(max_len, "the maximum length");

    SEXP answers = Rf_protect(makeStringSetRef(nullptr));
    // As above: the block has a reference of its own until it is copied.
    SEXP holder = Rf_protect(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
    R_RegisterCFinalizer(holder, release_occurrences);

    uint32_t length = 0;
    StringSet *set = nullptr;
    SubstringOccurrence *block = nullptr;
    size_t count = 0;
    int32_t ok = tree == nullptr ? 1
                                 : sfa_substrings_at_length(tree, static_cast<int>(search_mode), k,
                                                            bound, &length, &set, &block, &count);
    if (!ok) Rf_error("not enough memory for the search");
    R_SetExternalPtrAddr(answers, set);
    R_SetExternalPtrAddr(holder, block);

    SEXP t = Rf_protect(Rf_ScalarInteger(static_cast<int>(length)));
    SEXP result = located_result(t, answers, holder, count);
    Rf_unprotect(3);
    return result;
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
