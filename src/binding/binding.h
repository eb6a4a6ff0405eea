/*
 * binding.h: private to the R binding.
 *
 * Native records reach R only as references: external pointers tagged with
 * the symbol "StringSet" or "SuffixTree", each with one finalizer.  Every
 * entry point unwraps its references with getRefAddress before it allocates
 * anything native, so an R error never strands native memory.
 *
 * Rf_error unwinds with a longjmp, which skips C++ destructors: errors are
 * raised only from frames that hold no C++ object with a destructor.
 */
#ifndef ZAZIREZO_BINDING_H
#define ZAZIREZO_BINDING_H

/* Without the remapped short names (length, error, ...) and the legacy
 * memory macros (Calloc, Free, Realloc), R's headers leave ordinary
 * identifiers alone; tools/check_macros.sh keeps the binding clear of the
 * names they define, the legacy ones included. */
#if defined(R_R_H) || defined(R_INTERNALS_H_)
#error "binding.h must come before R's headers, which it configures"
#endif
#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#ifndef STRICT_R_HEADERS
#define STRICT_R_HEADERS
#endif
#include <R.h>
#include <Rinternals.h>

#include "strings.h"

/* The library is built with hidden visibility; only the entry points that R
 * (or other native code) looks up by name carry this mark. */
#define ZZR_EXPORT extern "C" __attribute__((visibility("default")))

#define ZZR_STRING_SET_TAG "StringSet"
#define ZZR_SUFFIX_TREE_TAG "SuffixTree"

/* Address held by `ref` (possibly null) once `ref` is known to be a reference
 * of the kind that `tag` names; otherwise raises one of the two reference
 * errors, naming the expected kind, and does not return. */
void *getRefAddress(SEXP ref, SEXP tag);

/* Visit function that adds 1 to the int32_t counter behind `counter`. */
int countCallback(ItemString *member, void *counter);

/* Wraps `address` (even null) as a reference with the given tag and
 * finalizer.  `keep_alive` becomes the reference's protected value: an R
 * object that must live at least as long as the reference. */
SEXP zzr_make_reference(void *address, const char *tag, R_CFinalizer_t finalizer,
                        SEXP keep_alive);

/* Adds one member per element of `strings` (a character vector, or
 * R_NilValue), in index order, to the head of `set`.  Empty elements give no
 * member.  With a null set nothing is made.  When memory runs out, the set
 * is left as it was and an R error "not enough memory ..." is raised. */
void zzr_add_elements(StringSet *set, SEXP strings);

/* The members of an addition are made first, into `count` slots from
 * R_alloc (null: an empty element), and the set takes them only once all
 * exist.  zzr_add_members links the non-null ones in index order;
 * zzr_members_out_of_memory releases made[0 .. count) and raises the
 * error, so the set keeps none of them. */
ItemString **zzr_member_slots(R_xlen_t count);
void zzr_add_members(StringSet *set, ItemString *const *made, R_xlen_t count);
[[noreturn]] void zzr_members_out_of_memory(ItemString **made, R_xlen_t count);

/* A new list of n elements named `names`; the values must be protected by
 * the caller. */
SEXP zzr_named_list(int n, const char *const *names, const SEXP *values);

/* The tree search of R_streeSubstringsAtLength with its arguments read:
 * mode 0 repeated, 2 shared by k strings; bound 0 for none. */
SEXP zzr_tree_substrings_at_length(SEXP tree_ref, int mode, uint32_t k, uint32_t bound);

/* Releases the set of a StringSet reference with its members, then clears
 * the reference's address. */
ZZR_EXPORT void finalizeStringSet(SEXP ref);

/* Members of the set, counted by walking it; 0 for a null set. */
ZZR_EXPORT int32_t sfa_stringset_length(StringSet *set);

/* A new StringSet reference that owns `set` (null allowed) and its members. */
ZZR_EXPORT SEXP makeStringSetRef(StringSet *set);

/* Both strands (strands.cpp): the alphabet of nucleotide text, and its
 * reverse complements. */
ZZR_EXPORT SEXP R_nucleotideAlphabet(SEXP x, SEXP arg);
ZZR_EXPORT SEXP R_reverseComplement(SEXP x, SEXP alphabet, SEXP arg);
ZZR_EXPORT SEXP R_nucleotideFold(SEXP x, SEXP arg);
ZZR_EXPORT SEXP R_basePieces(SEXP x, SEXP alphabet, SEXP chars, SEXP arg);

#endif
