/*
 * sa_index.cpp: a suffix array that outlives the call that built it.
 *
 * The index lives in an external pointer whose protected value is the R
 * vector it was built over (a character vector, or a list of integer
 * vectors of token ids), so the strings the engine reads stay alive and
 * unchanged as long as the index does, and every later search borrows them
 * from there rather than from whatever the caller passes.  The pointer's tag
 * holds the item kind.
 *
 * An external pointer does not survive saveRDS(): the R object also keeps
 * the index's order, an integer vector (a double one past 2^31 positions),
 * from which R_saIndexRestore rebuilds the index without the suffix sort.
 */
#include <cmath>
#include <cstring>

#include "sa_binding.h"

namespace {

void release_index(SEXP ref)
{
    sfa_sa_free(static_cast<SuffixArray *>(R_ExternalPtrAddr(ref)));
    R_ClearExternalPtr(ref);
}

// A protected reference, empty until the index is built into it: made
// first, so that no R allocation can fail between the build and the
// moment the reference owns the index.
SEXP new_index_ref(SEXP data, int kind)
{
    SEXP tag = Rf_protect(Rf_ScalarInteger(kind));
    SEXP ref = Rf_protect(R_MakeExternalPtr(nullptr, tag, data));
    R_RegisterCFinalizerEx(ref, release_index, TRUE);
    Rf_unprotect(2);
    return Rf_protect(ref);
}

// The order of the index as an R vector: integers while every position
// fits, doubles (exact to 2^53) beyond.
SEXP order_vector(const SuffixArray *index)
{
    const uint64_t m = sfa_sa_item_count(index);
    const bool narrow = m + sfa_sa_string_count(index) <= static_cast<uint64_t>(INT_MAX);
    SEXP order = Rf_protect(Rf_allocVector(narrow ? INTSXP : REALSXP, static_cast<R_xlen_t>(m)));
    uint64_t chunk[4096];
    for (uint64_t from = 0; from < m; from += 4096) {
        const uint64_t count = m - from < 4096 ? m - from : 4096;
        sfa_sa_order(index, from, count, chunk);
        for (uint64_t j = 0; j < count; ++j) {
            if (narrow) INTEGER(order)[from + j] = static_cast<int>(chunk[j]);
            else REAL(order)[from + j] = static_cast<double>(chunk[j]);
        }
    }
    Rf_unprotect(1);
    return order;
}

// The patterns as a source of `kind`: text for bytes and UTF-8, a list of
// integer vectors for ids.
void borrow_patterns(SEXP patterns, int kind, SaSource *source)
{
    zzr_borrow_source(patterns, kind, source);
    if (kind == SFA_SA_UTF8)
        for (R_xlen_t i = 0, n = Rf_xlength(patterns); i < n; ++i)
            if (Rf_getCharCE(STRING_ELT(patterns, i)) == CE_BYTES)
                Rf_error("pattern %ld is marked as bytes", static_cast<long>(i + 1));
}

}  // namespace

SEXP zzr_open_search(SEXP x, SEXP kind, SEXP limit, SEXP threads, SEXP progress,
                     SaSource *source, SaOptions *options, ZzrSearchProgress *bar,
                     SuffixArray **given, SEXP *data)
{
    *given = nullptr;
    *data = x;
    if (TYPEOF(x) != EXTPTRSXP)
        return zzr_open_source(x, kind, limit, threads, progress, source, options, bar);
    *given = zzr_index_of(x, source, data);
    zzr_search_options(threads, progress, options, bar);
    return nullptr;
}

SuffixArray *zzr_index_of(SEXP ref, SaSource *source, SEXP *data)
{
    if (TYPEOF(ref) != EXTPTRSXP) Rf_error("not a suffix array reference");
    SEXP tag = R_ExternalPtrTag(ref);
    SuffixArray *index = static_cast<SuffixArray *>(R_ExternalPtrAddr(ref));
    if (index == nullptr || TYPEOF(tag) != INTSXP || Rf_length(tag) != 1)
        Rf_error("the suffix array is no longer loaded");
    *data = R_ExternalPtrProtected(ref);
    zzr_borrow_source(*data, INTEGER(tag)[0], source);
    return index;
}

// The ranges of the patterns in the index of ref, into R_alloc memory:
// the engine's status, with *index, *ranges and *n (the patterns) set.
static int find_patterns(SEXP ref, SEXP patterns, SEXP threads, SEXP progress,
                         SuffixArray **index, SaRange **ranges, size_t *n)
{
    SaSource source, wanted;
    SEXP data;
    *index = zzr_index_of(ref, &source, &data);
    borrow_patterns(patterns, source.kind, &wanted);
    SaOptions options;
    ZzrSearchProgress bar;
    zzr_search_options(threads, progress, &options, &bar);
    *n = wanted.string_count;
    *ranges = reinterpret_cast<SaRange *>(R_alloc(*n > 0 ? *n : 1, sizeof(SaRange)));
    const int status = sfa_sa_find(*index, &source, &wanted, &options, *ranges);
    if (bar.bar_drawn) REprintf("\n");
    return status;
}

/* Builds the index of x (kind as for R_saLongestSubstrings).  Returns NULL
 * when interrupted, "invalid" for text that is not valid UTF-8,
 * list(need = bytes) over the memory limit, otherwise list(ref, order,
 * bytes): the reference owning the index, its order, and the bytes it
 * holds. */
ZZR_EXPORT SEXP R_saIndexBuild(SEXP x, SEXP kind, SEXP limit, SEXP threads, SEXP progress)
{
    SaSource source;
    SaOptions options;
    ZzrSearchProgress bar;
    SEXP early = zzr_open_source(x, kind, limit, threads, progress, &source, &options, &bar);
    if (early != nullptr) return early;
    SEXP ref = new_index_ref(x, source.kind);
    SuffixArray *index = nullptr;
    const int status = sfa_sa_build(&source, &options, &index);
    if (bar.bar_drawn) REprintf("\n");
    if (status != SFA_SA_OK) {
        Rf_unprotect(1);
        return zzr_status_exit(status);
    }
    R_SetExternalPtrAddr(ref, index);
    SEXP order = Rf_protect(order_vector(index));
    SEXP bytes = Rf_protect(Rf_ScalarReal(static_cast<double>(sfa_sa_memory_used(index))));
    const char *names[] = {"ref", "order", "bytes"};
    const SEXP values[] = {ref, order, bytes};
    SEXP out = zzr_named_list(3, names, values);
    Rf_unprotect(3);
    return out;
}

/* Rebuilds the index of x from its saved order (an integer or double
 * vector), without the suffix sort.  Returns as R_saIndexBuild, with
 * "invalid" also for an order that is not x's; the reference alone on
 * success. */
ZZR_EXPORT SEXP R_saIndexRestore(SEXP x, SEXP kind, SEXP order, SEXP limit, SEXP threads,
                                 SEXP progress)
{
    SaSource source;
    SaOptions options;
    ZzrSearchProgress bar;
    SEXP early = zzr_open_source(x, kind, limit, threads, progress, &source, &options, &bar);
    if (early != nullptr) return early;
    const R_xlen_t m = Rf_xlength(order);
    SaOrder saved{4, static_cast<uint64_t>(m), nullptr};
    if (TYPEOF(order) == INTSXP) {
        // Negative entries read as huge positions, which the check refuses.
        saved.positions = INTEGER(order);
    } else if (TYPEOF(order) == REALSXP) {
        uint64_t *wide = reinterpret_cast<uint64_t *>(R_alloc(m > 0 ? m : 1, sizeof(uint64_t)));
        for (R_xlen_t j = 0; j < m; ++j) {
            const double v = REAL(order)[j];
            wide[j] = v >= 0 && v < 9007199254740992.0 && v == std::floor(v) ? static_cast<uint64_t>(v)
                                                                              : UINT64_MAX;
        }
        saved.width = 8;
        saved.positions = wide;
    } else {
        Rf_error("the saved order must be a numeric vector");
    }
    SEXP ref = new_index_ref(x, source.kind);
    SuffixArray *index = nullptr;
    const int status = sfa_sa_restore(&source, &saved, &options, &index);
    if (bar.bar_drawn) REprintf("\n");
    Rf_unprotect(1);
    if (status != SFA_SA_OK) return zzr_status_exit(status);
    R_SetExternalPtrAddr(ref, index);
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
 * equal copy: the index reads the strings it was built over), c(items,
 * bytes, kind): its items, the bytes it holds and the kind its strings are
 * read as; NULL otherwise.  Constant time, so a search can ask it each
 * call. */
ZZR_EXPORT SEXP R_saIndexHeld(SEXP ref, SEXP data)
{
    if (TYPEOF(ref) != EXTPTRSXP) return R_NilValue;
    const SuffixArray *index = static_cast<const SuffixArray *>(R_ExternalPtrAddr(ref));
    SEXP tag = R_ExternalPtrTag(ref);
    if (index == nullptr || TYPEOF(tag) != INTSXP || Rf_length(tag) != 1 ||
        R_ExternalPtrProtected(ref) != data)
        return R_NilValue;
    SEXP held = Rf_protect(Rf_allocVector(REALSXP, 3));
    REAL(held)[0] = static_cast<double>(sfa_sa_item_count(index));
    REAL(held)[1] = static_cast<double>(sfa_sa_memory_used(index));
    REAL(held)[2] = INTEGER(tag)[0];
    Rf_unprotect(1);
    return held;
}

/* The kind the index of `data` reads its strings as when they are strings
 * of `kind` (1, 2 or 4), as R_saIndexBuild would take them: text in the
 * ASCII range is read as bytes.  0 for data that is not: for bytes and
 * UTF-8, a character vector without NA; for ids, a list of integer vectors
 * whose ids are all from 1 to `top`, the size of the dictionary.  Reads
 * every item; nothing here raises an R error, so a caller reports the
 * damage in its own words. */
ZZR_EXPORT SEXP R_saIndexStrings(SEXP data, SEXP kind, SEXP top)
{
    if (TYPEOF(kind) != INTSXP || Rf_length(kind) != 1 || !Rf_isNumeric(top) ||
        Rf_length(top) != 1)
        return Rf_ScalarInteger(0);
    const int want = INTEGER(kind)[0];
    const double ids = Rf_asReal(top);
    if (std::isnan(ids)) return Rf_ScalarInteger(0);
    const R_xlen_t n = Rf_xlength(data);
    if (want == SFA_SA_IDS) {
        if (TYPEOF(data) != VECSXP) return Rf_ScalarInteger(0);
        for (R_xlen_t i = 0; i < n; ++i) {
            SEXP string = VECTOR_ELT(data, i);
            if (TYPEOF(string) != INTSXP) return Rf_ScalarInteger(0);
            const int *id = INTEGER(string);
            for (R_xlen_t j = 0, m = Rf_xlength(string); j < m; ++j)
                if (id[j] < 1 || id[j] > ids) return Rf_ScalarInteger(0);
        }
        return Rf_ScalarInteger(SFA_SA_IDS);
    }
    if ((want != SFA_SA_BYTES && want != SFA_SA_UTF8) || TYPEOF(data) != STRSXP)
        return Rf_ScalarInteger(0);
    bool ascii = true;
    for (R_xlen_t i = 0; i < n; ++i) {
        SEXP element = STRING_ELT(data, i);
        if (element == NA_STRING) return Rf_ScalarInteger(0);
        if (ascii && want == SFA_SA_UTF8) {
            const unsigned char *text = reinterpret_cast<const unsigned char *>(R_CHAR(element));
            for (int j = 0, m = LENGTH(element); j < m && ascii; ++j) ascii = text[j] < 0x80;
        }
    }
    return Rf_ScalarInteger(want == SFA_SA_UTF8 && !ascii ? SFA_SA_UTF8 : SFA_SA_BYTES);
}

/* The number of occurrences of each pattern in the index of `ref`: a double
 * vector.  NULL when interrupted, "invalid" for a pattern that is not valid
 * UTF-8. */
ZZR_EXPORT SEXP R_saIndexCount(SEXP ref, SEXP patterns, SEXP threads, SEXP progress)
{
    SuffixArray *index;
    size_t n;
    SaRange *ranges;
    const int status = find_patterns(ref, patterns, threads, progress, &index, &ranges, &n);
    if (status != SFA_SA_OK) return zzr_status_exit(status);
    SEXP counts = Rf_protect(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n)));
    for (size_t i = 0; i < n; ++i) REAL(counts)[i] = static_cast<double>(ranges[i].count);
    Rf_unprotect(1);
    return counts;
}

/* Every occurrence of each pattern: list(pattern, string, start), 0-based,
 * by pattern, then string, then start; list(rows = n) when there would be
 * more than max_rows; otherwise as R_saIndexCount. */
ZZR_EXPORT SEXP R_saIndexLocate(SEXP ref, SEXP patterns, SEXP max_rows, SEXP threads, SEXP progress)
{
    const double row_limit = zzr_read_number(max_rows, "max_rows");
    SuffixArray *index;
    size_t n;
    SaRange *ranges;
    const int status = find_patterns(ref, patterns, threads, progress, &index, &ranges, &n);
    if (status != SFA_SA_OK) return zzr_status_exit(status);
    double rows = 0;
    uint64_t widest = 0;
    for (size_t i = 0; i < n; ++i) {
        rows += static_cast<double>(ranges[i].count);
        if (ranges[i].count > widest) widest = ranges[i].count;
    }
    if (rows > row_limit) {
        const char *names[] = {"rows"};
        SEXP value = Rf_protect(Rf_ScalarReal(rows));
        SEXP out = zzr_named_list(1, names, &value);
        Rf_unprotect(1);
        return out;
    }
    const R_xlen_t total = static_cast<R_xlen_t>(rows);
    SEXP pattern = Rf_protect(Rf_allocVector(INTSXP, total));
    SEXP string = Rf_protect(Rf_allocVector(INTSXP, total));
    SEXP start = Rf_protect(Rf_allocVector(REALSXP, total));
    SaPosition *at = reinterpret_cast<SaPosition *>(
        R_alloc(widest > 0 ? static_cast<size_t>(widest) : 1, sizeof(SaPosition)));
    R_xlen_t row = 0;
    for (size_t i = 0; i < n; ++i) {
        sfa_sa_positions(index, ranges[i].first, ranges[i].count, at);
        for (uint64_t k = 0; k < ranges[i].count; ++k, ++row) {
            INTEGER(pattern)[row] = static_cast<int>(i);
            INTEGER(string)[row] = static_cast<int>(at[k].string);
            REAL(start)[row] = static_cast<double>(at[k].start);
        }
    }
    const char *names[] = {"pattern", "string", "start"};
    const SEXP values[] = {pattern, string, start};
    SEXP out = zzr_named_list(3, names, values);
    Rf_unprotect(3);
    return out;
}
