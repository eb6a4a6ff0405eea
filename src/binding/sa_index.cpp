/*
 * sa_index.cpp: a suffix array that outlives the call that built it.
 *
 * The index lives in an external pointer whose protected value is a list:
 * the R vector it was built over (a character vector, or a list of integer
 * vectors of token ids), so the strings the engine reads stay alive and
 * unchanged as long as the index does, and every later search borrows them
 * from there rather than from whatever the caller passes; then the R order
 * it was restored from, when it was, which a restored index may read in
 * place.  The pointer's tag holds the item kind.
 *
 * An external pointer does not survive saveRDS(): the R object also shows
 * the index's order, an integer vector (a double one past 2^31 positions),
 * from which R_zzrIndexRestore rebuilds the index without the suffix sort.
 * After a build that vector is no copy: it is an ALTREP view of the
 * engine's own array, which saveRDS() writes as a plain vector.
 */
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "args.h"
#include "sa_binding.h"

// After R's own headers, which it needs.
#include <R_ext/Altrep.h>
#include <R_ext/Rdynload.h>

namespace {

void release_index(SEXP ref)
{
    sfa_sa_free(static_cast<SuffixArray *>(R_ExternalPtrAddr(ref)));
    R_ClearExternalPtr(ref);
}

/* What a reference keeps alive, the strings, the order it was restored
 * from (R_NilValue after a build) and the positions it reads in place when
 * they are not that order's own (a double order's, converted), is held by an empty ALTREP
 * vector as its protected value.  serialize() writes an external pointer
 * with its protected value, and the object saves both already: through
 * this holder the reference is written as an empty vector, so a file holds
 * the strings and the order once, and reads back as an unloaded reference,
 * as any. */
R_altrep_class_t kept_class;

int kept_dummy = 0;

R_xlen_t kept_length(SEXP) { return 0; }
SEXP kept_state(SEXP) { return R_NilValue; }
SEXP kept_unserialize(SEXP, SEXP) { return Rf_allocVector(INTSXP, 0); }
SEXP kept_duplicate(SEXP, Rboolean) { return Rf_allocVector(INTSXP, 0); }
void *kept_dataptr(SEXP, Rboolean) { return &kept_dummy; }
const void *kept_dataptr_or_null(SEXP) { return &kept_dummy; }

SEXP kept_values(SEXP ref)
{
    SEXP holder = R_ExternalPtrProtected(ref);
    return R_altrep_inherits(holder, kept_class) ? R_altrep_data1(holder) : R_NilValue;
}

// A protected reference, empty until the index is built into it: made
// first, so that no R allocation can fail between the build and the
// moment the reference owns the index.
SEXP new_index_ref(SEXP data, int kind)
{
    SEXP tag = Rf_protect(Rf_ScalarInteger(kind));
    SEXP values = Rf_protect(Rf_allocVector(VECSXP, 3));
    SET_VECTOR_ELT(values, 0, data);
    SEXP holder = Rf_protect(R_new_altrep(kept_class, values, R_NilValue));
    SEXP ref = Rf_protect(R_MakeExternalPtr(nullptr, tag, holder));
    R_RegisterCFinalizerEx(ref, release_index, TRUE);
    Rf_unprotect(4);
    return Rf_protect(ref);
}

// Of a reference made by new_index_ref (zzr_index_of and R_saIndexHeld
// check that first).
SEXP ref_data(SEXP ref) { return VECTOR_ELT(kept_values(ref), 0); }
SEXP ref_order(SEXP ref) { return VECTOR_ELT(kept_values(ref), 1); }
void set_ref_order(SEXP ref, SEXP order) { SET_VECTOR_ELT(kept_values(ref), 1, order); }
void set_ref_lent(SEXP ref, SEXP lent) { SET_VECTOR_ELT(kept_values(ref), 2, lent); }

/* The order shown without a copy.  An ALTREP vector's data1 is the
 * reference owning the index, so the index lives as long as any vector
 * that reads it; data2 is R_NilValue until someone asks for a pointer the
 * engine's array cannot give (a writable one, or int entries from 64-bit
 * positions), and then a private copy that answers from then on.  Nothing
 * handed out can alter the index: the engine's array is only ever given
 * read-only.  The vectors are marked not mutable, so that R code assigning
 * into one duplicates it first (into a plain vector) and the index's own
 * object keeps reading the index. */
R_altrep_class_t order_ints;   // positions below 2^31, as R integers
R_altrep_class_t order_reals;  // past them, as doubles (exact to 2^53)
// What serialize() writes for a view of integers.  R's writer asks every
// integer vector for a writable pointer, which a view answers with a copy
// that it keeps; it asks this one instead, a twin made for the one write
// and reachable from nothing else, which hands out the engine's array
// itself.  The file holds a plain integer vector, which the view's class
// gives back as it is when the file is read.
R_altrep_class_t order_state;

const SuffixArray *viewed_index(SEXP x)
{
    return static_cast<const SuffixArray *>(R_ExternalPtrAddr(R_altrep_data1(x)));
}

// Entries [from, from + count) of the engine's array, as T.
template <typename T>
void read_entries(const SuffixArray *index, R_xlen_t from, R_xlen_t count, T *out)
{
    int width = 0;
    const void *array = sfa_sa_order_array(index, &width);
    if (width == 4) {
        const int32_t *at = static_cast<const int32_t *>(array) + from;
        for (R_xlen_t j = 0; j < count; ++j) out[j] = static_cast<T>(at[j]);
    } else {
        const int64_t *at = static_cast<const int64_t *>(array) + from;
        for (R_xlen_t j = 0; j < count; ++j) out[j] = static_cast<T>(at[j]);
    }
}

R_xlen_t order_length(SEXP x)
{
    SEXP copy = R_altrep_data2(x);
    if (copy != R_NilValue) return XLENGTH(copy);
    return static_cast<R_xlen_t>(sfa_sa_item_count(viewed_index(x)));
}

// A plain vector of the order's entries, without attributes.
SEXP plain_order(SEXP x)
{
    const R_xlen_t m = order_length(x);
    SEXP copy = R_altrep_data2(x);
    if (copy != R_NilValue) return Rf_duplicate(copy);
    if (TYPEOF(x) == INTSXP) {
        SEXP out = Rf_protect(Rf_allocVector(INTSXP, m));
        read_entries(viewed_index(x), 0, m, INTEGER(out));
        Rf_unprotect(1);
        return out;
    }
    SEXP out = Rf_protect(Rf_allocVector(REALSXP, m));
    read_entries(viewed_index(x), 0, m, REAL(out));
    Rf_unprotect(1);
    return out;
}

void *materialized(SEXP x)
{
    SEXP copy = R_altrep_data2(x);
    if (copy == R_NilValue) {
        copy = Rf_protect(plain_order(x));
        R_set_altrep_data2(x, copy);
        Rf_unprotect(1);
    }
    return DATAPTR(copy);
}

const void *order_dataptr_or_null(SEXP x)
{
    SEXP copy = R_altrep_data2(x);
    if (copy != R_NilValue) return DATAPTR_RO(copy);
    int width = 0;
    const void *array = sfa_sa_order_array(viewed_index(x), &width);
    return TYPEOF(x) == INTSXP && width == 4 ? array : nullptr;
}

// The twin's data2 is an external pointer to the engine's array (data1
// still owns the index): R's writer asks for the pointer once an entry, so
// the answer is one load.
void *state_dataptr(SEXP x, Rboolean) { return R_ExternalPtrAddr(R_altrep_data2(x)); }
const void *state_dataptr_or_null(SEXP x) { return R_ExternalPtrAddr(R_altrep_data2(x)); }
R_xlen_t state_length(SEXP x) { return static_cast<R_xlen_t>(sfa_sa_item_count(viewed_index(x))); }

// Written in place of a view (version 3 of serialize(); version 2 writes
// the view itself, which then keeps a copy).  A view of integers gives its
// twin; one of doubles, whose entries are no R doubles, a copy that lives
// only as long as the write.
SEXP order_serialized(SEXP x)
{
    if (R_altrep_data2(x) != R_NilValue) return R_altrep_data2(x);
    const void *array = order_dataptr_or_null(x);
    if (array == nullptr) return plain_order(x);
    SEXP at = Rf_protect(R_MakeExternalPtr(const_cast<void *>(array), R_NilValue, R_NilValue));
    SEXP twin = R_new_altrep(order_state, R_altrep_data1(x), at);
    Rf_unprotect(1);
    return twin;
}

SEXP order_unserialize(SEXP, SEXP state) { return state; }

void *order_dataptr(SEXP x, Rboolean writeable)
{
    if (!writeable) {
        const void *array = order_dataptr_or_null(x);
        // R's interface has no const pointer here; the read-only request is
        // its promise not to write.
        if (array != nullptr) return const_cast<void *>(array);
    }
    return materialized(x);
}

SEXP order_duplicate(SEXP x, Rboolean) { return plain_order(x); }

SEXP order_coerce(SEXP x, int type)
{
    if (TYPEOF(x) != INTSXP || type != REALSXP) return nullptr;
    const R_xlen_t m = order_length(x);
    SEXP out = Rf_protect(Rf_allocVector(REALSXP, m));
    SEXP copy = R_altrep_data2(x);
    if (copy != R_NilValue) {
        for (R_xlen_t j = 0; j < m; ++j) REAL(out)[j] = INTEGER(copy)[j];
    } else {
        read_entries(viewed_index(x), 0, m, REAL(out));
    }
    Rf_unprotect(1);
    return out;
}

Rboolean order_inspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int))
{
    Rprintf(" zazirezo order of the index (%s)\n",
            R_altrep_data2(x) == R_NilValue ? "engine's array" : "copied");
    return TRUE;
}

template <typename T>
R_xlen_t order_region(SEXP x, R_xlen_t from, R_xlen_t count, T *out)
{
    const R_xlen_t m = order_length(x);
    if (from >= m) return 0;
    if (count > m - from) count = m - from;
    SEXP copy = R_altrep_data2(x);
    if (copy != R_NilValue) {
        std::memcpy(out, static_cast<const T *>(DATAPTR_RO(copy)) + from,
                    static_cast<size_t>(count) * sizeof(T));
    } else {
        read_entries(viewed_index(x), from, count, out);
    }
    return count;
}

// One entry is a region of one.
int order_int_elt(SEXP x, R_xlen_t i)
{
    int out;
    order_region(x, i, 1, &out);
    return out;
}

double order_real_elt(SEXP x, R_xlen_t i)
{
    double out;
    order_region(x, i, 1, &out);
    return out;
}

R_xlen_t order_int_region(SEXP x, R_xlen_t from, R_xlen_t count, int *out)
{
    return order_region(x, from, count, out);
}

R_xlen_t order_real_region(SEXP x, R_xlen_t from, R_xlen_t count, double *out)
{
    return order_region(x, from, count, out);
}

// The order of the index that `ref` owns: integers while every position
// fits, doubles beyond.  An empty index has a plain empty vector.
SEXP order_view(SEXP ref, const SuffixArray *index)
{
    const uint64_t m = sfa_sa_item_count(index);
    const bool narrow = m + sfa_sa_string_count(index) <= static_cast<uint64_t>(INT_MAX);
    if (m == 0) return Rf_allocVector(narrow ? INTSXP : REALSXP, 0);
    SEXP order = R_new_altrep(narrow ? order_ints : order_reals, ref, R_NilValue);
    MARK_NOT_MUTABLE(order);
    return order;
}

// Whether `order` is the very vector the index of `ref` reads its order
// from: its view, or the vector it was restored from.  Pointer identity is
// all that is asked: every other vector could differ, and is checked by a
// restore.
bool reads_order(SEXP ref, SEXP order)
{
    if (ref_order(ref) == order) return true;
    return (R_altrep_inherits(order, order_ints) || R_altrep_inherits(order, order_reals)) &&
           R_altrep_data1(order) == ref;
}

}  // namespace

SuffixArray *zzr_index_of(SEXP ref, SaSource *source, SEXP *data)
{
    if (TYPEOF(ref) != EXTPTRSXP) Rf_error("not a suffix array reference");
    SEXP tag = R_ExternalPtrTag(ref);
    SuffixArray *index = static_cast<SuffixArray *>(R_ExternalPtrAddr(ref));
    if (index == nullptr || TYPEOF(tag) != INTSXP || Rf_length(tag) != 1 ||
        TYPEOF(kept_values(ref)) != VECSXP)
        Rf_error("the suffix array is no longer loaded");
    *data = ref_data(ref);
    zzr_borrow_source(*data, INTEGER(tag)[0], source);
    return index;
}

/* Builds the index of the items, which are text or token ids (not an index
 * or a tree: as_items() gives those for other searches).  NULL when
 * interrupted; otherwise list(ref, order, bytes, data): the reference owning
 * the index, its order (a view of the engine's array, holding the
 * reference), the bytes it holds and the strings it reads (the text
 * converted to UTF-8 where it had to be, which the index keeps). */
ZZR_EXPORT SEXP R_zzrIndexBuild(SEXP items_record, SEXP session)
{
    ZzrItems items;
    zzr_read_items(items_record, &items);
    const ZzrSettings settings = zzr_read_settings(session);
    SaSource source;
    SEXP data = zzr_items_source(items, settings, &source);
    // The order the object shows is the engine's own array: no R copy to
    // count.
    zzr_check_index_memory(source, settings, SFA_SA_HOLDS_INDEX);
    ZzrSearchProgress bar;
    SaOptions options = zzr_engine_options(settings, &bar, ZZR_WORK_INDEX, true);
    SEXP ref = new_index_ref(data, source.kind);
    SuffixArray *index = nullptr;
    const int status = sfa_sa_build(&source, &options, &index);
    if (bar.bar_drawn) REprintf("\n");
    if (status != SFA_SA_OK) {
        SEXP out = zzr_status_error(status, items, source);
        Rf_unprotect(2);
        return out;
    }
    R_SetExternalPtrAddr(ref, index);
    SEXP order = Rf_protect(order_view(ref, index));
    SEXP bytes = Rf_protect(Rf_ScalarReal(static_cast<double>(sfa_sa_memory_used(index))));
    const char *names[] = {"ref", "order", "bytes", "data"};
    const SEXP values[] = {ref, order, bytes, data};
    SEXP out = zzr_named_list(4, names, values);
    Rf_unprotect(4);
    return out;
}

/* Rebuilds the index of the items from its saved order (an integer or
 * double vector), without the suffix sort: the reference alone, NULL when
 * interrupted, or "invalid" for an order that is not the items' (a damaged
 * file, which the R side reports as such).
 *
 * An integer order is read in place, not copied: the reference keeps the
 * vector alive, and it stays unchanged for the index's life because it is
 * marked not mutable here, so R code assigning into it (or into the list
 * holding it) duplicates it first, the index still reading the original;
 * C code writing into a vector it did not allocate breaks R's own rules.
 * A double order (past 2^31 positions, or one made by hand) is converted
 * once into 64-bit positions that the index reads in place; an order whose
 * width is not the index's is copied by the engine. */
ZZR_EXPORT SEXP R_zzrIndexRestore(SEXP items_record, SEXP order, SEXP session)
{
    ZzrItems items;
    zzr_read_items(items_record, &items);
    const ZzrSettings settings = zzr_read_settings(session);
    SaSource source;
    SEXP x = zzr_items_source(items, settings, &source);
    // A double order is held once more while it is converted; an integer
    // one is the caller's, and the engine's check is in its own estimate.
    zzr_check_index_memory(source, settings, SFA_SA_HOLDS_INDEX, TYPEOF(order) == REALSXP);
    ZzrSearchProgress bar;
    SaOptions options = zzr_engine_options(settings, &bar, ZZR_WORK_RESTORE, true);
    const R_xlen_t m = Rf_xlength(order);
    SaOrder saved{4, static_cast<uint64_t>(m), nullptr, 0};
    if (TYPEOF(order) == INTSXP) {
        // Negative entries read as huge positions, which the check refuses.
        // A view of another index gives its array as it is; other ALTREP
        // vectors are made plain (in themselves) by INTEGER_RO.
        const void *at = DATAPTR_OR_NULL(order);
        saved.positions = at != nullptr ? at : INTEGER_RO(order);
        saved.borrowed = 1;
    } else if (TYPEOF(order) != REALSXP) {
        Rf_errorcall(R_NilValue, "the saved order must be a numeric vector");
    }
    SEXP ref = new_index_ref(x, source.kind);
    if (TYPEOF(order) == REALSXP) {
        // The positions converted once, into a vector the reference keeps
        // and the index reads in place.
        SEXP lent = Rf_allocVector(RAWSXP, (m > 0 ? m : 1) * static_cast<R_xlen_t>(sizeof(uint64_t)));
        set_ref_lent(ref, lent);
        uint64_t *wide = reinterpret_cast<uint64_t *>(RAW(lent));
        for (R_xlen_t j = 0; j < m; ++j) {
            const double v = REAL_ELT(order, j);
            wide[j] = v >= 0 && v < 9007199254740992.0 && v == std::floor(v) ? static_cast<uint64_t>(v)
                                                                              : UINT64_MAX;
        }
        saved.width = 8;
        saved.positions = wide;
        saved.borrowed = 1;
    }
    SuffixArray *index = nullptr;
    int status = sfa_sa_restore(&source, &saved, &options, &index);
    if (status == SFA_SA_INVALID && saved.borrowed) {
        // The index's width is not the order's (R integers below 2^31 - 1
        // joined positions, 64-bit ones from there; doubles made by hand
        // of a smaller index): the order is copied.  Only that edge, or a
        // damaged order, comes here.
        saved.borrowed = 0;
        status = sfa_sa_restore(&source, &saved, &options, &index);
        set_ref_lent(ref, R_NilValue);
    }
    if (bar.bar_drawn) REprintf("\n");
    if (status == SFA_SA_INVALID) {
        Rf_unprotect(2);
        return Rf_mkString("invalid");
    }
    if (status != SFA_SA_OK) {
        SEXP out = zzr_status_error(status, items, source);
        Rf_unprotect(2);
        return out;
    }
    // The reference keeps the order it was restored from whether it reads
    // it or a copy: the object holds it anyway, and the reference knows by
    // it that the object's order is its own.
    MARK_NOT_MUTABLE(order);
    set_ref_order(ref, order);
    R_SetExternalPtrAddr(ref, index);
    Rf_unprotect(2);
    return ref;
}

namespace {

// The element of list x named `name`, or nullptr when x is not a list or
// has none.
SEXP element_named(SEXP x, const char *name)
{
    if (TYPEOF(x) != VECSXP) return nullptr;
    SEXP names = Rf_getAttrib(x, R_NamesSymbol);
    if (TYPEOF(names) != STRSXP) return nullptr;
    for (R_xlen_t i = 0, n = Rf_xlength(names); i < n; ++i)
        if (std::strcmp(R_CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(x, i);
    return nullptr;
}

bool one_number(SEXP x)
{
    return (TYPEOF(x) == INTSXP || TYPEOF(x) == REALSXP) && Rf_xlength(x) == 1 &&
           !ISNAN(Rf_asReal(x));
}

bool is_atomic_vector(SEXP x)
{
    switch (TYPEOF(x)) {
    case LGLSXP: case INTSXP: case REALSXP: case CPLXSXP: case STRSXP: case RAWSXP: return true;
    default: return false;
    }
}

}  // namespace

/* The input of the index object `index` (the list suffix_array() makes)
 * when its parts agree as far as constant time can tell: a cache that is an
 * environment, a known unit with its kind, strings of the unit's type, a
 * count of at least their number (their number when no origin maps them),
 * names for every string, a numeric order.  NULL otherwise.  A search asks
 * on every call, so it reads no item. */
ZZR_EXPORT SEXP R_saIndexShape(SEXP index)
{
    SEXP input = element_named(index, "input"), order = element_named(index, "order");
    SEXP ids = element_named(index, "names"), cache = element_named(index, "cache");
    if (input == nullptr || order == nullptr || ids == nullptr || cache == nullptr ||
        TYPEOF(cache) != ENVSXP || (TYPEOF(order) != INTSXP && TYPEOF(order) != REALSXP))
        return R_NilValue;
    SEXP data = element_named(input, "data"), kind = element_named(input, "kind");
    SEXP count = element_named(input, "count"), origin = element_named(input, "origin");
    SEXP tokens = element_named(input, "tokens"), unit = element_named(input, "unit");
    if (data == nullptr || kind == nullptr || count == nullptr || origin == nullptr ||
        tokens == nullptr || unit == nullptr || TYPEOF(unit) != STRSXP || Rf_xlength(unit) != 1)
        return R_NilValue;
    const char *name = R_CHAR(STRING_ELT(unit, 0));
    const int want = std::strcmp(name, "byte") == 0    ? SFA_SA_BYTES
                     : std::strcmp(name, "char") == 0  ? SFA_SA_UTF8
                     : std::strcmp(name, "token") == 0 ? SFA_SA_IDS
                                                       : 0;
    if (want == 0 || STRING_ELT(unit, 0) == NA_STRING || TYPEOF(kind) != INTSXP ||
        Rf_xlength(kind) != 1 || INTEGER(kind)[0] != want)
        return R_NilValue;
    if (want == SFA_SA_IDS ? TYPEOF(data) != VECSXP || TYPEOF(tokens) != STRSXP
                           : TYPEOF(data) != STRSXP)
        return R_NilValue;
    const double n = static_cast<double>(Rf_xlength(data));
    if (!one_number(count)) return R_NilValue;
    const double strings = Rf_asReal(count);
    if (strings < n || strings != std::floor(strings)) return R_NilValue;
    if (TYPEOF(origin) == NILSXP ? strings != n
                                 : TYPEOF(origin) != INTSXP || static_cast<double>(Rf_xlength(origin)) != n)
        return R_NilValue;
    if (TYPEOF(ids) != NILSXP &&
        (!is_atomic_vector(ids) || static_cast<double>(Rf_xlength(ids)) != strings))
        return R_NilValue;
    return input;
}

/* When ref is a loaded index over `data` itself (the very vector, not an
 * equal copy: the index reads the strings it was built over) whose order
 * is `order` itself (its view, or the vector it was restored from: any
 * other could differ), c(items, bytes, kind): its items, the bytes it holds
 * and the kind its strings are read as; NULL otherwise.  Constant time, so
 * a search can ask it each call. */
ZZR_EXPORT SEXP R_saIndexHeld(SEXP ref, SEXP data, SEXP order)
{
    if (TYPEOF(ref) != EXTPTRSXP) return R_NilValue;
    const SuffixArray *index = static_cast<const SuffixArray *>(R_ExternalPtrAddr(ref));
    SEXP tag = R_ExternalPtrTag(ref);
    if (index == nullptr || TYPEOF(tag) != INTSXP || Rf_length(tag) != 1 ||
        TYPEOF(kept_values(ref)) != VECSXP || ref_data(ref) != data ||
        !reads_order(ref, order))
        return R_NilValue;
    SEXP held = Rf_protect(Rf_allocVector(REALSXP, 3));
    REAL(held)[0] = static_cast<double>(sfa_sa_item_count(index));
    // An order read in place is the index's memory as much as its own
    // array would be: a built index and a restored one are the same size.
    double bytes = static_cast<double>(sfa_sa_memory_used(index));
    int width = 0;
    const void *array = sfa_sa_order_array(index, &width);
    for (SEXP lent : {ref_order(ref), VECTOR_ELT(kept_values(ref), 2)}) {
        if (array != nullptr && lent != R_NilValue && DATAPTR_OR_NULL(lent) == array) {
            bytes += static_cast<double>(width) * static_cast<double>(sfa_sa_item_count(index));
            break;
        }
    }
    REAL(held)[1] = bytes;
    REAL(held)[2] = INTEGER(tag)[0];
    Rf_unprotect(1);
    return held;
}

/* Made once, when R loads the library. */
void zzr_register_order_classes(DllInfo *dll)
{
    kept_class = R_make_altinteger_class("zazirezo_kept", "Zazirezo", dll);
    R_set_altrep_Length_method(kept_class, kept_length);
    R_set_altrep_Serialized_state_method(kept_class, kept_state);
    R_set_altrep_Unserialize_method(kept_class, kept_unserialize);
    R_set_altrep_Duplicate_method(kept_class, kept_duplicate);
    R_set_altvec_Dataptr_method(kept_class, kept_dataptr);
    R_set_altvec_Dataptr_or_null_method(kept_class, kept_dataptr_or_null);

    order_ints = R_make_altinteger_class("zazirezo_order", "Zazirezo", dll);
    order_reals = R_make_altreal_class("zazirezo_order_real", "Zazirezo", dll);
    const R_altrep_class_t classes[] = {order_ints, order_reals};
    for (R_altrep_class_t cls : classes) {
        R_set_altrep_Length_method(cls, order_length);
        R_set_altrep_Duplicate_method(cls, order_duplicate);
        R_set_altrep_Coerce_method(cls, order_coerce);
        R_set_altrep_Inspect_method(cls, order_inspect);
        R_set_altvec_Dataptr_method(cls, order_dataptr);
        R_set_altvec_Dataptr_or_null_method(cls, order_dataptr_or_null);
    }
    for (R_altrep_class_t cls : classes) {
        R_set_altrep_Serialized_state_method(cls, order_serialized);
        R_set_altrep_Unserialize_method(cls, order_unserialize);
    }
    R_set_altinteger_Elt_method(order_ints, order_int_elt);
    R_set_altinteger_Get_region_method(order_ints, order_int_region);
    // The twin answers everything else through its pointer, as R does by
    // default.
    order_state = R_make_altinteger_class("zazirezo_order_state", "Zazirezo", dll);
    R_set_altrep_Length_method(order_state, state_length);
    R_set_altvec_Dataptr_method(order_state, state_dataptr);
    R_set_altvec_Dataptr_or_null_method(order_state, state_dataptr_or_null);
    R_set_altreal_Elt_method(order_reals, order_real_elt);
    R_set_altreal_Get_region_method(order_reals, order_real_region);
}

#ifdef ZZR_TEST_HOOKS
extern "C" void sfa_sa_set_wide_threshold(uint64_t items);

/* Test hook: indexes of at least `items` positions are built with 64-bit
 * positions from now on (0: the default), so that tests reach them on small
 * inputs. */
ZZR_EXPORT SEXP R_testWideThreshold(SEXP items)
{
    sfa_sa_set_wide_threshold(static_cast<uint64_t>(Rf_asReal(items)));
    return R_NilValue;
}

/* Test hook: the order of the index of `ref` as the engine copies it out
 * (sfa_sa_order), as doubles, to hold the object's view to. */
ZZR_EXPORT SEXP R_testEngineOrder(SEXP ref)
{
    SaSource source;
    SEXP data;
    const SuffixArray *index = zzr_index_of(ref, &source, &data);
    const uint64_t m = sfa_sa_item_count(index);
    SEXP out = Rf_protect(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(m)));
    uint64_t *at = reinterpret_cast<uint64_t *>(R_alloc(m > 0 ? m : 1, sizeof(uint64_t)));
    if (sfa_sa_order(index, 0, m, at) != SFA_SA_OK) Rf_error("the engine gave no order");
    for (uint64_t j = 0; j < m; ++j) REAL(out)[j] = static_cast<double>(at[j]);
    Rf_unprotect(1);
    return out;
}
#endif

namespace {

/* The patterns' items as any search reads text, refused when empty or, for
 * characters, not valid UTF-8, and read in the kind of the text they are
 * looked for in: text read as bytes (it is ASCII) finds the patterns'
 * bytes, and non-ASCII ones nowhere.  Each pattern's length in items, as
 * the rows give it, comes back in an R_alloc'd array. */
double *read_patterns(const ZzrItems &patterns, const ZzrSettings &settings, int text_kind,
                      SaSource *wanted)
{
    zzr_items_source(patterns, settings, wanted);
    const size_t n = wanted->string_count;
    double *lengths = reinterpret_cast<double *>(R_alloc(n > 0 ? n : 1, sizeof(double)));
    for (size_t i = 0; i < n; ++i) {
        if (wanted->lengths[i] == 0)
            Rf_errorcall(R_NilValue, "`patterns` must not hold empty patterns (pattern %d)",
                         static_cast<int>(i) + 1);
        lengths[i] = static_cast<double>(wanted->lengths[i]);
    }
    if (wanted->kind == SFA_SA_UTF8) {
        // Characters are checked whatever the text holds: ASCII text is
        // searched as bytes, and would quietly miss what it was asked.
        const size_t bad = sfa_sa_first_invalid(wanted);
        if (bad != SIZE_MAX) zzr_status_error(SFA_SA_INVALID, patterns, *wanted);
        for (size_t i = 0; i < n; ++i)
            lengths[i] = static_cast<double>(
                sfa_utf8_count(static_cast<const char *>(wanted->data[i]), wanted->lengths[i]));
    }
    if (wanted->kind != SFA_SA_IDS) wanted->kind = text_kind;
    return lengths;
}

const char kFewerRows[] =
    "fewer or longer patterns give fewer, or raise the limit with "
    "options(zazirezo.max_rows = <rows>)";
const char kFewerBytes[] =
    "fewer or longer patterns give fewer, or raise the limit with "
    "options(zazirezo.max_memory = <bytes>)";

// The rows of `counts[i]` occurrences of each pattern, checked against the
// limits, at positions that `fill` writes pattern by pattern:
// list(pattern, string, start, lengths) as R_zzrPatterns gives it.
template <typename Fill>
SEXP located_rows(const ZzrItems &items, const ZzrSettings &settings, size_t n,
                  const double *lengths, const uint64_t *counts, double held_bytes, Fill fill)
{
    double rows = 0;
    for (size_t i = 0; i < n; ++i) rows += static_cast<double>(counts[i]);
    zzr_check_rows(rows, settings, "The occurrences", kFewerRows);
    zzr_check_memory(rows * 48 + held_bytes, settings, "occurrences", kFewerBytes);
    const R_xlen_t total = static_cast<R_xlen_t>(rows);
    SEXP pattern = Rf_protect(Rf_allocVector(INTSXP, total));
    SEXP string = Rf_protect(Rf_allocVector(INTSXP, total));
    SEXP start = Rf_protect(Rf_allocVector(INTSXP, total));
    SEXP pattern_lengths = Rf_protect(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(n)));
    for (size_t i = 0; i < n; ++i) INTEGER(pattern_lengths)[i] = static_cast<int>(lengths[i]);
    const SaPosition *at = fill(static_cast<uint64_t>(total));
    R_xlen_t row = 0;
    for (size_t i = 0; i < n; ++i) {
        const SaPosition *here = at != nullptr ? at + row : fill.pattern(i);
        for (uint64_t k = 0; k < counts[i]; ++k, ++row) {
            INTEGER(pattern)[row] = static_cast<int>(i) + 1;
            INTEGER(string)[row] = zzr_given(items, here[k].string);
            INTEGER(start)[row] = static_cast<int>(here[k].start) + 1;
        }
    }
    const char *names[] = {"pattern", "string", "start", "lengths"};
    const SEXP values[] = {pattern, string, start, pattern_lengths};
    SEXP out = zzr_named_list(4, names, values);
    Rf_unprotect(4);
    return out;
}

void release_scanner(SEXP holder)
{
    sfa_scan_free(static_cast<SaScanner *>(R_ExternalPtrAddr(holder)));
    R_ClearExternalPtr(holder);
}

/* Whether reading the text through an automaton of the patterns costs
 * less than building the index and looking each pattern up, in
 * nanoseconds as measured on this kind of machine with prose and DNA:
 * the build about 45 ns an item; a look-up about 4 ns for each item of
 * the pattern and each two steps of the binary search while the index
 * stays in the caches, 12 past them.  The automaton's table costs 2 ns a
 * cell to fill while it is small, 4 past the caches and 8 once its pages
 * are hundreds of MB; a counting step of the scan 1.5 ns while the table
 * stays in the caches, up to 60 when it is large and the text walks deep
 * into it (patterns taken from the text itself), and locating reads the
 * text again at about twice that.  The table is taken at its bound, a row
 * for every pattern item: shared prefixes make it smaller, so the estimate
 * leans to the index, which never costs much more than it did. */
bool scan_is_cheaper(const SaScanShape &shape, size_t patterns, int text_kind, int threads,
                     bool located)
{
    const double n = static_cast<double>(shape.text_items);
    const double p = static_cast<double>(shape.pattern_items);
    const double log_n = std::log2(n + 2);
    double index = n * 45 + (p + static_cast<double>(patterns) * 2 * log_n) *
                                (n < 262144 ? 4 : 12);
    if (text_kind == SFA_SA_UTF8) index += n * 3;
    const double cells = (p + 1) * static_cast<double>(shape.row_width);
    const double table = cells * 4;
    const double step = table < 2e6 ? 1.5 : table < 16e6 ? 4 : table < 128e6 ? 20 : 60;
    const double fill = table < 4e6 ? 2 : table < 256e6 ? 4 : 8;
    // Ranges go to threads from 2^20 items on, not all of them fully used.
    const double ways = n >= 1048576 && threads > 1 ? 0.7 * threads : 1;
    double scan = cells * fill + n * step / ways * (located ? 3.5 : 1);
    if (text_kind == SFA_SA_UTF8) scan += n * 1.5;
    return scan < index;
}

}  // namespace

/* The patterns' look-up in the index of `index_items`: with locate FALSE,
 * the number of occurrences of each pattern (a double vector); located,
 * list(pattern, string, start, lengths): every occurrence by pattern, then
 * string, then start (patterns numbered from 1, strings as given, starts
 * from 1), and each pattern's length in items.  NULL when interrupted.  The
 * patterns' items are read as any search reads text, and refused when
 * empty or, for characters, not valid UTF-8. */
ZZR_EXPORT SEXP R_zzrPatterns(SEXP index_items, SEXP pattern_items, SEXP locate_value,
                              SEXP session)
{
    ZzrItems items, patterns;
    zzr_read_items(index_items, &items);
    zzr_read_items(pattern_items, &patterns);
    const bool located = zzr_arg_flag(locate_value, "locate");
    const ZzrSettings settings = zzr_read_settings(session);
    SaSource source, wanted;
    SEXP data;
    SuffixArray *index = zzr_index_of(items.index, &source, &data);
    // Beside the index, which is already held, a look-up in characters
    // decodes the text to code points.
    if (source.kind == SFA_SA_UTF8)
        zzr_check_memory(4.0 * static_cast<double>(sfa_sa_item_count(index)), settings,
                         "look-up, beside the index,",
                         "look the patterns up in a byte index (unit = \"byte\"), or raise the "
                         "limit with options(zazirezo.max_memory = <bytes>)");
    const double *lengths = read_patterns(patterns, settings, source.kind, &wanted);
    const size_t n = wanted.string_count;
    ZzrSearchProgress bar;
    SaOptions options = zzr_engine_options(settings, &bar, ZZR_WORK_FIND, false);
    SaRange *ranges = reinterpret_cast<SaRange *>(R_alloc(n > 0 ? n : 1, sizeof(SaRange)));
    const int status = sfa_sa_find(index, &source, &wanted, &options, ranges);
    if (bar.bar_drawn) REprintf("\n");
    if (status != SFA_SA_OK) {
        SEXP out = zzr_status_error(status, patterns, wanted);
        Rf_unprotect(1);
        return out;
    }
    uint64_t *counts = reinterpret_cast<uint64_t *>(R_alloc(n > 0 ? n : 1, sizeof(uint64_t)));
    uint64_t widest = 0;
    for (size_t i = 0; i < n; ++i) {
        counts[i] = ranges[i].count;
        if (counts[i] > widest) widest = counts[i];
    }
    if (!located) {
        SEXP out = Rf_protect(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n)));
        for (size_t i = 0; i < n; ++i) REAL(out)[i] = static_cast<double>(counts[i]);
        Rf_unprotect(2);
        return out;
    }
    // One pattern's positions at a time, in text order.
    struct {
        const SuffixArray *index;
        const SaRange *ranges;
        SaPosition *at;
        uint64_t widest;
        const SaPosition *operator()(uint64_t) {
            at = reinterpret_cast<SaPosition *>(
                R_alloc(widest > 0 ? static_cast<size_t>(widest) : 1, sizeof(SaPosition)));
            return nullptr;
        }
        const SaPosition *pattern(size_t i) {
            sfa_sa_positions(index, ranges[i].first, ranges[i].count, at);
            return at;
        }
    } fill{index, ranges, nullptr, widest};
    SEXP out = located_rows(items, settings, n, lengths, counts, 0, fill);
    Rf_unprotect(1);
    return out;
}

/* The patterns' look-up in the text of `text_items` (no index) by a scan,
 * with R_zzrPatterns's answer, when the scan is the cheaper way or `force`
 * is TRUE; FALSE, having built nothing, when an index would cost less (or
 * the scan would pass the memory limit that the index does not).  NULL when
 * interrupted. */
ZZR_EXPORT SEXP R_zzrScanPatterns(SEXP text_items, SEXP pattern_items, SEXP locate_value,
                                  SEXP force_value, SEXP session)
{
    ZzrItems items, patterns;
    zzr_read_items(text_items, &items);
    zzr_read_items(pattern_items, &patterns);
    const bool located = zzr_arg_flag(locate_value, "locate");
    const bool force = zzr_arg_flag(force_value, "force");
    const ZzrSettings settings = zzr_read_settings(session);
    SaSource text, wanted;
    zzr_items_source(items, settings, &text);
    // The text is refused before the patterns, as a build for the call
    // would refuse it.
    if (text.kind == SFA_SA_UTF8 && sfa_sa_first_invalid(&text) != SIZE_MAX)
        zzr_status_error(SFA_SA_INVALID, items, text);
    const double *lengths = read_patterns(patterns, settings, text.kind, &wanted);
    const size_t n = wanted.string_count;
    ZzrSearchProgress bar;
    SaOptions options = zzr_engine_options(settings, &bar, ZZR_WORK_FIND, false, located);
    SaScanShape shape;
    int status = sfa_scan_shape(&text, &wanted, &options, &shape);
    if (status == SFA_SA_TOO_LARGE && !force) {
        Rf_unprotect(2);
        return Rf_ScalarLogical(FALSE);
    }
    if (status != SFA_SA_OK) {
        SEXP out = zzr_status_error(status, patterns, wanted);
        Rf_unprotect(2);
        return out;
    }
    const double need = static_cast<double>(shape.memory);
    if (!force && (need > settings.max_memory ||
                   !scan_is_cheaper(shape, n, text.kind, options.threads, located))) {
        Rf_unprotect(2);
        return Rf_ScalarLogical(FALSE);
    }
    zzr_check_memory(need, settings, "pattern scan",
                     "fewer patterns, or raise the limit with "
                     "options(zazirezo.max_memory = <bytes>)");
    uint64_t *counts = reinterpret_cast<uint64_t *>(R_alloc(n > 0 ? n : 1, sizeof(uint64_t)));
    SEXP holder = Rf_protect(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
    R_RegisterCFinalizer(holder, release_scanner);
    SaScanner *scanner = nullptr;
    status = sfa_scan_new(&wanted, text.kind, &options, &scanner);
    if (status == SFA_SA_OK) {
        R_SetExternalPtrAddr(holder, scanner);
        status = sfa_scan_count(scanner, &text, &options, counts);
    }
    if (status != SFA_SA_OK || !located) {
        release_scanner(holder);
        if (bar.bar_drawn) REprintf("\n");
    }
    if (status != SFA_SA_OK) {
        SEXP out = zzr_status_error(status, status == SFA_SA_INVALID ? items : patterns,
                                    status == SFA_SA_INVALID ? text : wanted);
        Rf_unprotect(3);
        return out;
    }
    if (!located) {
        SEXP out = Rf_protect(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n)));
        for (size_t i = 0; i < n; ++i) REAL(out)[i] = static_cast<double>(counts[i]);
        Rf_unprotect(4);
        return out;
    }
    // Every row at once, in the rows' order.
    struct {
        SaScanner *scanner;
        const SaSource *text;
        const SaOptions *options;
        int status;
        const SaPosition *operator()(uint64_t rows) {
            SaPosition *at = reinterpret_cast<SaPosition *>(
                R_alloc(rows > 0 ? static_cast<size_t>(rows) : 1, sizeof(SaPosition)));
            status = sfa_scan_locate(scanner, text, options, at);
            return at;
        }
        const SaPosition *pattern(size_t) { return nullptr; }
    } fill{scanner, &text, &options, SFA_SA_OK};
    SEXP out = Rf_protect(located_rows(items, settings, n, lengths, counts, need, fill));
    if (bar.bar_drawn) REprintf("\n");
    release_scanner(holder);
    if (fill.status != SFA_SA_OK) {
        // The rows are not filled.
        zzr_status_error(fill.status, patterns, wanted);
        Rf_unprotect(4);
        return R_NilValue;
    }
    Rf_unprotect(4);
    return out;
}
