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
 * from which R_zzrIndexRestore rebuilds the index without the suffix sort.
 */
#include <cmath>
#include <cstring>

#include "args.h"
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

}  // namespace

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

/* Builds the index of the items, which are text or token ids (not an index
 * or a tree: as_items() gives those for other searches).  NULL when
 * interrupted; otherwise list(ref, order, bytes, data): the reference owning
 * the index, its order, the bytes it holds and the strings it reads (the
 * text converted to UTF-8 where it had to be, which the index keeps). */
ZZR_EXPORT SEXP R_zzrIndexBuild(SEXP items_record, SEXP session)
{
    ZzrItems items;
    zzr_read_items(items_record, &items);
    const ZzrSettings settings = zzr_read_settings(session);
    SaSource source;
    SEXP data = zzr_items_source(items, settings, &source);
    zzr_check_index_memory(source, settings, SFA_SA_HOLDS_INDEX, true);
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
    SEXP order = Rf_protect(order_vector(index));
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
 * file, which the R side reports as such). */
ZZR_EXPORT SEXP R_zzrIndexRestore(SEXP items_record, SEXP order, SEXP session)
{
    ZzrItems items;
    zzr_read_items(items_record, &items);
    const ZzrSettings settings = zzr_read_settings(session);
    SaSource source;
    SEXP x = zzr_items_source(items, settings, &source);
    zzr_check_index_memory(source, settings, SFA_SA_HOLDS_INDEX);
    ZzrSearchProgress bar;
    SaOptions options = zzr_engine_options(settings, &bar, ZZR_WORK_RESTORE, true);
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
        Rf_errorcall(R_NilValue, "the saved order must be a numeric vector");
    }
    SEXP ref = new_index_ref(x, source.kind);
    SuffixArray *index = nullptr;
    const int status = sfa_sa_restore(&source, &saved, &options, &index);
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
    zzr_items_source(patterns, settings, &wanted);
    const size_t n = wanted.string_count;
    double *lengths = reinterpret_cast<double *>(R_alloc(n > 0 ? n : 1, sizeof(double)));
    for (size_t i = 0; i < n; ++i) {
        if (wanted.lengths[i] == 0)
            Rf_errorcall(R_NilValue, "`patterns` must not hold empty patterns (pattern %d)",
                         static_cast<int>(i) + 1);
        lengths[i] = static_cast<double>(wanted.lengths[i]);
    }
    if (wanted.kind == SFA_SA_UTF8) {
        // Characters are checked whatever the index holds: an ASCII index is
        // searched as bytes, and would quietly miss what it was asked.
        const size_t bad = sfa_sa_first_invalid(&wanted);
        if (bad != SIZE_MAX) zzr_status_error(SFA_SA_INVALID, patterns, wanted);
        for (size_t i = 0; i < n; ++i)
            lengths[i] = static_cast<double>(
                sfa_utf8_count(static_cast<const char *>(wanted.data[i]), wanted.lengths[i]));
    }
    // Patterns are read in the index's kind; text the index reads as bytes
    // (it is ASCII) finds the patterns' bytes, and non-ASCII ones nowhere.
    if (wanted.kind != SFA_SA_IDS) wanted.kind = source.kind;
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
    if (!located) {
        SEXP counts = Rf_protect(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n)));
        for (size_t i = 0; i < n; ++i) REAL(counts)[i] = static_cast<double>(ranges[i].count);
        Rf_unprotect(2);
        return counts;
    }
    double rows = 0;
    uint64_t widest = 0;
    for (size_t i = 0; i < n; ++i) {
        rows += static_cast<double>(ranges[i].count);
        if (ranges[i].count > widest) widest = ranges[i].count;
    }
    zzr_check_rows(rows, settings, "The occurrences",
                   "fewer or longer patterns give fewer, or raise the limit with "
                   "options(zazirezo.max_rows = <rows>)");
    zzr_check_memory(rows * 48, settings, "occurrences",
                     "fewer or longer patterns give fewer, or raise the limit with "
                     "options(zazirezo.max_memory = <bytes>)");
    const R_xlen_t total = static_cast<R_xlen_t>(rows);
    SEXP pattern = Rf_protect(Rf_allocVector(INTSXP, total));
    SEXP string = Rf_protect(Rf_allocVector(INTSXP, total));
    SEXP start = Rf_protect(Rf_allocVector(INTSXP, total));
    SEXP pattern_lengths = Rf_protect(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(n)));
    for (size_t i = 0; i < n; ++i) INTEGER(pattern_lengths)[i] = static_cast<int>(lengths[i]);
    SaPosition *at = reinterpret_cast<SaPosition *>(
        R_alloc(widest > 0 ? static_cast<size_t>(widest) : 1, sizeof(SaPosition)));
    R_xlen_t row = 0;
    for (size_t i = 0; i < n; ++i) {
        sfa_sa_positions(index, ranges[i].first, ranges[i].count, at);
        for (uint64_t k = 0; k < ranges[i].count; ++k, ++row) {
            INTEGER(pattern)[row] = static_cast<int>(i) + 1;
            INTEGER(string)[row] = zzr_given(items, at[k].string);
            INTEGER(start)[row] = static_cast<int>(at[k].start) + 1;
        }
    }
    const char *names[] = {"pattern", "string", "start", "lengths"};
    const SEXP values[] = {pattern, string, start, pattern_lengths};
    SEXP out = zzr_named_list(4, names, values);
    Rf_unprotect(5);
    return out;
}
