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
