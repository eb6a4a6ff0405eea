/*
 * sa_passages.cpp: every maximal repeat, and the maximal exact matches
 * between two sets of strings, on the suffix-array engine.
 *
 * As with the longest searches, one call builds the index over R's own
 * memory, runs its search and releases the index before anything is
 * allocated in R; the engine's result arrays belong to a reference from the
 * start, so that an R error strands nothing.  Answers that could be far
 * larger than the input are counted first: past `max_rows` rows the call
 * returns list(rows = count) and the R code says so, before a single row is
 * made.
 */
#include <cmath>

#include "sa_binding.h"

namespace {

constexpr auto release_passages = zzr_release_held<SaPassages, sfa_sa_passages_free>;
constexpr auto release_matches = zzr_release_held<SaMatches, sfa_sa_matches_free>;

SEXP rows_over(double rows)
{
    const char *names[] = {"rows"};
    SEXP value = Rf_protect(Rf_ScalarReal(rows));
    SEXP out = zzr_named_list(1, names, &value);
    Rf_unprotect(1);
    return out;
}

double whole_argument(SEXP value, const char *what, double lowest)
{
    const double v = zzr_read_number(value, what);
    if (!(v >= lowest && v <= 9007199254740992.0) || v != std::floor(v))
        Rf_error("%s must be a whole number of at least %.0f", what, lowest);
    return v;
}

// What an entry point returns when its search gives no rows to make: the
// holder released and unprotected, then the status's outcome or the count
// of rows over the limit.  Null when there are rows to make.
SEXP no_rows(SEXP holder, R_CFinalizer_t release, int status, double rows, double row_limit)
{
    if (status == SFA_SA_OK && rows <= row_limit) return nullptr;
    release(holder);
    SEXP out = status != SFA_SA_OK ? zzr_status_exit(status) : rows_over(rows);
    Rf_unprotect(1);
    return out;
}

}  // namespace

/* Every passage of at least min_length items whose occurrences lie in at
 * least min_strings strings, over the strings of x (kind as for
 * R_saLongestSubstrings).  Returns NULL when interrupted, "invalid" for text
 * that is not valid UTF-8, list(need = bytes) over the memory limit,
 * list(rows = n) when located rows would pass max_rows; otherwise
 * list(string, start, length, occurrences, strings, texts) with one row per
 * passage (0-based first occurrence), and when located also occurrence rows
 * (passage, at_string, at_start), 0-based. */
ZZR_EXPORT SEXP R_saPassages(SEXP x, SEXP kind, SEXP min_length, SEXP min_strings, SEXP locate,
                             SEXP max_rows, SEXP limit, SEXP threads, SEXP progress)
{
    const double shortest = whole_argument(min_length, "min_length", 1);
    const double strings = whole_argument(min_strings, "min_strings", 1);
    const double row_limit = zzr_read_number(max_rows, "max_rows");
    const bool located = zzr_flag(locate);
    SaSource source;
    SaOptions options;
    ZzrSearchProgress bar;
    SuffixArray *given;
    SEXP data;
    SEXP early = zzr_open_search(x, kind, limit, threads, progress, &source, &options, &bar,
                                 &given, &data);
    if (early != nullptr) return early;

    SEXP holder;
    SaPassages *result = zzr_held_record<SaPassages, sfa_sa_passages_free>(&holder);
    SaPassageQuery query = {static_cast<uint64_t>(shortest), static_cast<uint64_t>(strings), 0};
    double rows = 0;
    // The passages first; located, their occurrences are summed, and listed
    // only within the row limit.
    const int status = zzr_on_index(given, source, options, [&](SuffixArray *index) -> int {
        const int found = sfa_sa_passages(index, &source, &query, &options, result);
        if (found != SFA_SA_OK || !located) return found;
        for (size_t i = 0; i < result->count; ++i)
            rows += static_cast<double>(result->passages[i].occurrences);
        if (rows > row_limit) return SFA_SA_OK;
        query.locate = 1;
        return sfa_sa_passages(index, &source, &query, &options, result);
    });
    if (bar.bar_drawn) REprintf("\n");
    if (SEXP out = no_rows(holder, release_passages, status, rows, row_limit)) return out;

    const R_xlen_t n = static_cast<R_xlen_t>(result->count);
    SEXP string = Rf_protect(Rf_allocVector(INTSXP, n));
    SEXP start = Rf_protect(Rf_allocVector(REALSXP, n));
    SEXP length = Rf_protect(Rf_allocVector(REALSXP, n));
    SEXP occurrences = Rf_protect(Rf_allocVector(REALSXP, n));
    SEXP in_strings = Rf_protect(Rf_allocVector(REALSXP, n));
    SaPosition *firsts = reinterpret_cast<SaPosition *>(R_alloc(n > 0 ? n : 1, sizeof(SaPosition)));
    uint64_t *lengths = reinterpret_cast<uint64_t *>(R_alloc(n > 0 ? n : 1, sizeof(uint64_t)));
    for (R_xlen_t i = 0; i < n; ++i) {
        const SaPassage &p = result->passages[i];
        INTEGER(string)[i] = static_cast<int>(p.first.string);
        REAL(start)[i] = static_cast<double>(p.first.start);
        REAL(length)[i] = static_cast<double>(p.length);
        REAL(occurrences)[i] = static_cast<double>(p.occurrences);
        REAL(in_strings)[i] = static_cast<double>(p.strings);
        firsts[i] = p.first;
        lengths[i] = p.length;
    }
    SEXP texts = Rf_protect(zzr_texts_at(data, source.kind, result->count, firsts, lengths, 0));
    const R_xlen_t m = static_cast<R_xlen_t>(result->occurrence_count);
    SEXP passage = Rf_protect(Rf_allocVector(INTSXP, m));
    SEXP at_string = Rf_protect(Rf_allocVector(INTSXP, m));
    SEXP at_start = Rf_protect(Rf_allocVector(REALSXP, m));
    for (R_xlen_t i = 0; i < m; ++i) {
        const SaOccurrence &o = result->occurrences[i];
        INTEGER(passage)[i] = static_cast<int>(o.answer);
        INTEGER(at_string)[i] = static_cast<int>(o.string);
        REAL(at_start)[i] = static_cast<double>(o.start);
    }
    release_passages(holder);
    const char *names[] = {"string", "start", "length", "occurrences", "strings", "texts",
                           "passage", "at_string", "at_start"};
    const SEXP values[] = {string, start, length, occurrences, in_strings, texts,
                           passage, at_string, at_start};
    SEXP out = zzr_named_list(9, names, values);
    Rf_unprotect(10);
    return out;
}

/* The maximal exact matches of at least min_length items between the first
 * query_strings strings of x and the others (none: within the first ones),
 * only those unique in both when `unique`.  Returns as R_saPassages does
 * before its rows; otherwise list(query_string, query_start, ref_string,
 * ref_start, length), 0-based, sorted by query string, query start,
 * reference string and reference start. */
ZZR_EXPORT SEXP R_saMatches(SEXP x, SEXP kind, SEXP query_strings, SEXP min_length, SEXP unique,
                            SEXP max_rows, SEXP limit, SEXP threads, SEXP progress)
{
    const double queries = whole_argument(query_strings, "the number of query strings", 1);
    const double shortest = whole_argument(min_length, "min_length", 1);
    const double row_limit = zzr_read_number(max_rows, "max_rows");
    const int only_unique = zzr_flag(unique);
    SaSource source;
    SaOptions options;
    ZzrSearchProgress bar;
    SuffixArray *given;
    SEXP data;
    SEXP early = zzr_open_search(x, kind, limit, threads, progress, &source, &options, &bar,
                                 &given, &data);
    if (early != nullptr) return early;
    if (queries > static_cast<double>(source.string_count))
        Rf_error("the number of query strings must be at most the number of strings");

    SEXP holder;
    SaMatches *result = zzr_held_record<SaMatches, sfa_sa_matches_free>(&holder);
    // One call counts and, within the limit, lists: below one row, only a
    // count is wanted.
    const bool list = row_limit >= 1;
    const uint64_t bound = row_limit >= 1.8e19 ? 0 : static_cast<uint64_t>(row_limit);
    SaMatchQuery query = {static_cast<uint64_t>(shortest), static_cast<uint64_t>(queries),
                          only_unique, list ? 0 : 1, bound};
    double rows = 0;
    const int status = zzr_on_index(given, source, options, [&](SuffixArray *index) {
        const int found = sfa_sa_matches(index, &source, &query, &options, result);
        rows = static_cast<double>(result->total);
        return found;
    });
    if (bar.bar_drawn) REprintf("\n");
    if (SEXP out = no_rows(holder, release_matches, status, rows, row_limit)) return out;

    const R_xlen_t n = static_cast<R_xlen_t>(result->count);
    SEXP query_string = Rf_protect(Rf_allocVector(INTSXP, n));
    SEXP query_start = Rf_protect(Rf_allocVector(REALSXP, n));
    SEXP ref_string = Rf_protect(Rf_allocVector(INTSXP, n));
    SEXP ref_start = Rf_protect(Rf_allocVector(REALSXP, n));
    SEXP length = Rf_protect(Rf_allocVector(REALSXP, n));
    for (R_xlen_t i = 0; i < n; ++i) {
        const SaMatch &m = result->matches[i];
        INTEGER(query_string)[i] = static_cast<int>(m.query_string);
        REAL(query_start)[i] = static_cast<double>(m.query_start);
        INTEGER(ref_string)[i] = static_cast<int>(m.ref_string);
        REAL(ref_start)[i] = static_cast<double>(m.ref_start);
        REAL(length)[i] = static_cast<double>(m.length);
    }
    release_matches(holder);
    const char *names[] = {"query_string", "query_start", "ref_string", "ref_start", "length"};
    const SEXP values[] = {query_string, query_start, ref_string, ref_start, length};
    SEXP out = zzr_named_list(5, names, values);
    Rf_unprotect(6);
    return out;
}
