/*
 * sa_coverage.cpp: the non-zero cells of a shared coverage, on the
 * suffix-array engine.
 *
 * The engine gives the cells themselves, so no match is ever made in R.
 * What it holds on the way (its pieces) is bounded from the memory limit
 * before the search: past the bound it only counts them, and the count is
 * what the error reports.  The cells are counted again, as R will hold
 * them, before any is made.
 */
#include <cmath>
#include <cstring>

#include "args.h"
#include "sa_binding.h"

namespace {

constexpr auto release_coverage = zzr_release_held<SaCoverage, sfa_sa_coverage_free>;

// What the engine holds per piece at its peak: the piece (24 bytes) in
// blocks that double, so up to as much again unused, and its copy while the
// pieces are put in string order; the cells (24 bytes each, at most one a
// piece) come once the blocks are gone.
constexpr double kPieceBytes = 72;
// One cell in R by the time shared_coverage() has made its answer: three
// integer columns, the share and the copies that indexing makes of them.
constexpr double kCellBytes = 64;

const char kFixLength[] = "a larger `min_length` gives fewer";
const char kFixMemory[] = "a larger `min_length` gives fewer, or raise the limit with "
                          "options(zazirezo.max_memory = <bytes>)";

}  // namespace

/* The non-zero cells of the coverage of the items' strings with one another
 * by passages of at least min_length items: list(of, with, shared), strings
 * as given, ordered by of and then with in the engine's order of the
 * strings.  `shape` is "dense" for an n-by-n matrix, counted whole before
 * the search, or "sparse" for the cells alone.  NULL when interrupted. */
ZZR_EXPORT SEXP R_zzrCoverage(SEXP items_record, SEXP min_length_value, SEXP shape_value,
                              SEXP session)
{
    ZzrItems items;
    zzr_read_items(items_record, &items);
    if (items.tree != R_NilValue)
        Rf_errorcall(R_NilValue, "`%s` is a suffix tree: a coverage is made on its strings, "
                                 "give those instead", items.arg);
    const double shortest = zzr_arg_whole(min_length_value, "min_length", 1, false, false);
    if (TYPEOF(shape_value) != STRSXP || XLENGTH(shape_value) != 1 ||
        (std::strcmp(CHAR(STRING_ELT(shape_value, 0)), "dense") != 0 &&
         std::strcmp(CHAR(STRING_ELT(shape_value, 0)), "sparse") != 0))
        Rf_errorcall(R_NilValue, "`shape` must be \"dense\" or \"sparse\"");
    const bool dense = std::strcmp(CHAR(STRING_ELT(shape_value, 0)), "dense") == 0;
    const ZzrSettings settings = zzr_read_settings(session);
    const double n = static_cast<double>(items.count);
    const double matrix_bytes = dense ? n * n * 8 : 0;
    if (dense)
        zzr_check_memory(matrix_bytes, settings, "coverage matrix",
                         "ask for its non-zero cells alone with `as = \"sparse\"` or "
                         "`as = \"pairs\"`, give fewer strings at once, or raise the limit "
                         "with options(zazirezo.max_memory = <bytes>)");

    SaSource source;
    SuffixArray *given = nullptr;
    SEXP data = R_NilValue;
    if (items.count > 0) {
        data = zzr_open(items, settings, &source, &given);
    } else {
        source = SaSource{items.kind, 0, nullptr, nullptr};
        Rf_protect(data);
    }
    (void)data;
    ZzrSearchProgress bar;
    SaOptions options = zzr_engine_options(settings, &bar, ZZR_WORK_PASSAGES, given == nullptr);

    SEXP holder;
    SaCoverage *result = zzr_held_record<SaCoverage, sfa_sa_coverage_free>(&holder);
    // The pieces held at most: what fits the limit beside the matrix, what
    // every string costs and the chains of the suffixes, a position an item
    // (bytes are an upper bound on UTF-8's items).  No piece becomes a row
    // in R: the row limit bounds the cells.
    double items_total = 0;
    for (size_t i = 0; i < source.string_count; ++i)
        items_total += static_cast<double>(source.lengths[i]);
    const double fixed = matrix_bytes + 16 * n + 8 * items_total;
    double room = (settings.max_memory - fixed) / kPieceBytes;
    const uint64_t bound = room < 0 ? 0 : room >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(room);
    SaCoverageQuery query = {static_cast<uint64_t>(shortest), bound};
    int status = SFA_SA_OK;
    if (items.count > 0) {
        status = zzr_on_index(given, source, options, [&](SuffixArray *index) {
            return sfa_sa_coverage(index, &source, &query, &options, result);
        });
    }
    if (bar.bar_drawn) REprintf("\n");
    if (status != SFA_SA_OK) {
        release_coverage(holder);
        SEXP out = zzr_status_error(status, items, source);
        Rf_unprotect(2);
        return out;
    }
    const double pieces = static_cast<double>(result->pieces);
    const double cells = static_cast<double>(result->count);
    if (result->pieces > bound) {
        // Nothing was made: the error gives what the cells would need.
        release_coverage(holder);
        zzr_check_memory(fixed + pieces * kPieceBytes, settings,
                         dense ? "coverage matrix and its cells" : "coverage's non-zero cells",
                         kFixMemory);
        Rf_errorcall(R_NilValue, "the coverage's pieces do not fit the memory limit; %s",
                     kFixMemory);
    }
    if (!dense) zzr_check_rows(cells, settings, "The coverage's non-zero cells", kFixLength);
    zzr_check_memory(fixed + pieces * kPieceBytes + cells * kCellBytes, settings,
                     dense ? "coverage matrix and its cells" : "coverage's non-zero cells",
                     kFixMemory);

    const R_xlen_t k = static_cast<R_xlen_t>(result->count);
    SEXP of = Rf_protect(Rf_allocVector(INTSXP, k));
    SEXP with = Rf_protect(Rf_allocVector(INTSXP, k));
    SEXP shared = Rf_protect(Rf_allocVector(INTSXP, k));
    for (R_xlen_t i = 0; i < k; ++i) {
        const SaCoverageCell &c = result->cells[i];
        INTEGER(of)[i] = zzr_given(items, c.of);
        INTEGER(with)[i] = zzr_given(items, c.with);
        INTEGER(shared)[i] = static_cast<int>(c.shared);
    }
    release_coverage(holder);
    const char *names[] = {"of", "with", "shared"};
    const SEXP values[] = {of, with, shared};
    SEXP out = zzr_named_list(3, names, values);
    Rf_unprotect(5);
    return out;
}
