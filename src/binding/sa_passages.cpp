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
#include <climits>
#include <cmath>
#include <cstring>

#include "args.h"
#include "sa_binding.h"

namespace {

constexpr auto release_passages = zzr_release_held<SaPassages, sfa_sa_passages_free>;
constexpr auto release_matches = zzr_release_held<SaMatches, sfa_sa_matches_free>;

// What one row of matches costs in R by the time matching_passages() has
// made its data frame: five integer columns and the copies that ordering,
// binding and naming them take (measured: about 94 bytes).
constexpr double kMatchRowBytes = 96;
// One located passage row: its columns and their copies.
constexpr double kPassageRowBytes = 48;

const char kFixLength[] = "a larger `min_length` gives fewer";
const char kFixMemory[] = "a larger `min_length` gives fewer, or raise the limit with "
                          "options(zazirezo.max_memory = <bytes>)";

// The joined source of a query and a reference: the query's strings, then
// the reference's, borrowed into R_alloc arrays.  ASCII on one side and
// UTF-8 on the other read as UTF-8.
void join_sources(const SaSource &q, const SaSource &r, SaSource *joint)
{
    const size_t n = q.string_count + r.string_count;
    const void **data = reinterpret_cast<const void **>(R_alloc(n > 0 ? n : 1, sizeof(void *)));
    size_t *lengths = reinterpret_cast<size_t *>(R_alloc(n > 0 ? n : 1, sizeof(size_t)));
    for (size_t i = 0; i < q.string_count; ++i) {
        data[i] = q.data[i];
        lengths[i] = q.lengths[i];
    }
    for (size_t i = 0; i < r.string_count; ++i) {
        data[q.string_count + i] = r.data[i];
        lengths[q.string_count + i] = r.lengths[i];
    }
    joint->kind = q.kind == r.kind ? q.kind : SFA_SA_UTF8;
    joint->string_count = n;
    joint->data = data;
    joint->lengths = lengths;
}

}  // namespace

/* Every passage of at least min_length items whose occurrences lie in at
 * least min_strings strings of the items.  NULL when interrupted; otherwise
 * list(passage texts, length, occurrences, strings) with one row per
 * passage, and when located the occurrences too: list(texts, length,
 * occurrences, strings, passage, string, start), passages numbered from 1,
 * strings as given and starts from 1.  With `locate` "first" the
 * occurrences are one per passage, its first.  The rows and the texts are
 * counted against the settings' limits before either is made. */
ZZR_EXPORT SEXP R_zzrPassages(SEXP items_record, SEXP min_length_value, SEXP min_strings_value,
                              SEXP locate_value, SEXP session)
{
    ZzrItems items;
    zzr_read_items(items_record, &items);
    if (items.tree != R_NilValue)
        Rf_errorcall(R_NilValue, "`%s` is a suffix tree: passages are searched on its strings, "
                                 "give those instead", items.arg);
    const double shortest = zzr_arg_whole(min_length_value, "min_length", 1, false, false);
    bool none = false;
    const uint64_t strings = zzr_arg_min_strings(min_strings_value, items.count, items.in_group, &none);
    // "first": one row per passage, at its first occurrence.
    const int locate_mode = zzr_arg_locate(locate_value);
    const bool located = locate_mode == 1;
    const bool at_first = locate_mode == 2;
    const ZzrSettings settings = zzr_read_settings(session);

    SaSource source;
    SuffixArray *given = nullptr;
    SEXP data = R_NilValue;
    if (!none && items.count > 0) {
        data = zzr_open(items, settings, &source, &given, SFA_SA_HOLDS_PASSAGES);
    } else {
        source = SaSource{items.kind, 0, nullptr, nullptr};
        Rf_protect(data);
    }
    ZzrSearchProgress bar;
    SaOptions options = zzr_engine_options(
        settings, &bar, located ? ZZR_WORK_PASSAGES_LOCATED : ZZR_WORK_PASSAGES, given == nullptr);

    SEXP holder;
    SaPassages *result = zzr_held_record<SaPassages, sfa_sa_passages_free>(&holder);
    SaPassageQuery query = {static_cast<uint64_t>(shortest), strings, 0};
    double rows = 0, items_total = 0;
    int status = SFA_SA_OK;
    if (!none && items.count > 0) {
        // The passages first; located, their occurrences are summed, and
        // listed only within the limits.
        status = zzr_on_index(given, source, options, [&](SuffixArray *index) -> int {
            const int found = sfa_sa_passages(index, &source, &query, &options, result);
            if (found != SFA_SA_OK) return found;
            for (size_t i = 0; i < result->count; ++i) {
                rows += static_cast<double>(result->passages[i].occurrences);
                items_total += static_cast<double>(result->passages[i].length);
            }
            if (!located || rows > settings.max_rows ||
                rows * kPassageRowBytes > settings.max_memory)
                return SFA_SA_OK;
            query.locate = 1;
            return sfa_sa_passages(index, &source, &query, &options, result);
        });
    }
    if (bar.bar_drawn) REprintf("\n");
    if (status != SFA_SA_OK) {
        release_passages(holder);
        SEXP out = zzr_status_error(status, items, source);
        Rf_unprotect(2);
        return out;
    }
    const double passages = static_cast<double>(result->count);
    if (located) {
        zzr_check_rows(rows, settings, "The located passages", kFixLength);
    }
    zzr_check_memory(zzr_text_bytes(source.kind, passages, items_total) + passages * 32 +
                         (located ? rows * kPassageRowBytes : 0),
                     settings, "passages' answer", kFixMemory);

    const R_xlen_t n = static_cast<R_xlen_t>(result->count);
    // Counts are integers, as R users count; only a passage occurring more
    // often than an integer holds turns the column into doubles.
    bool past_int = false;
    for (R_xlen_t i = 0; i < n && !past_int; ++i)
        past_int = result->passages[i].occurrences > static_cast<uint64_t>(INT_MAX);
    SEXP length = Rf_protect(Rf_allocVector(INTSXP, n));
    SEXP occurrences = Rf_protect(Rf_allocVector(past_int ? REALSXP : INTSXP, n));
    SEXP in_strings = Rf_protect(Rf_allocVector(INTSXP, n));
    SaPosition *firsts = reinterpret_cast<SaPosition *>(R_alloc(n > 0 ? n : 1, sizeof(SaPosition)));
    uint64_t *lengths = reinterpret_cast<uint64_t *>(R_alloc(n > 0 ? n : 1, sizeof(uint64_t)));
    for (R_xlen_t i = 0; i < n; ++i) {
        const SaPassage &p = result->passages[i];
        INTEGER(length)[i] = static_cast<int>(p.length);
        if (past_int)
            REAL(occurrences)[i] = static_cast<double>(p.occurrences);
        else
            INTEGER(occurrences)[i] = static_cast<int>(p.occurrences);
        INTEGER(in_strings)[i] = static_cast<int>(p.strings);
        firsts[i] = p.first;
        lengths[i] = p.length;
    }
    // At their first places, the texts are cut from the strings as given
    // by the caller, not from these.
    SEXP texts = Rf_protect(
        zzr_texts_at(data, source.kind, at_first ? 0 : result->count, firsts, lengths, 0));
    const R_xlen_t m = located ? static_cast<R_xlen_t>(result->occurrence_count) : at_first ? n : 0;
    SEXP passage = Rf_protect(Rf_allocVector(INTSXP, m));
    SEXP at_string = Rf_protect(Rf_allocVector(INTSXP, m));
    SEXP at_start = Rf_protect(Rf_allocVector(INTSXP, m));
    for (R_xlen_t i = 0; i < m; ++i) {
        SaOccurrence o;
        if (located) {
            o = result->occurrences[i];
        } else {
            const SaPosition &first = result->passages[i].first;
            o = SaOccurrence{static_cast<uint64_t>(i), first.string, first.start};
        }
        INTEGER(passage)[i] = static_cast<int>(o.answer) + 1;
        INTEGER(at_string)[i] = zzr_given(items, o.string);
        INTEGER(at_start)[i] = static_cast<int>(o.start) + 1;
    }
    release_passages(holder);
    const char *names[] = {"texts", "length", "occurrences", "strings",
                           "passage", "string", "start"};
    const SEXP values[] = {texts, length, occurrences, in_strings, passage, at_string, at_start};
    SEXP out = zzr_named_list(7, names, values);
    Rf_unprotect(9);
    return out;
}

namespace {

// The matches of one strand: the query's strings (or their reverse
// complements) against the reference's, or within the query.  *rows is the
// number of matches; they are listed into *result only when they fit
// `bound`.  The engine's status; *bad_arg names the items of a refused text.
int strand_matches(const ZzrItems &query, const ZzrItems *reference, const ZzrSettings &settings,
                   const SaMatchQuery &base, uint64_t bound, ZzrSearchProgress *bar,
                   const SaOptions &options, SaMatches *result, double *rows,
                   const ZzrItems **bad_items, SaSource *bad_source, int *held)
{
    SaSource source, query_source, reference_source;
    SuffixArray *given = nullptr;
    if (reference == nullptr) {
        zzr_open(query, settings, &source, &given, SFA_SA_HOLDS_MATCHES);
        *held += 1;
        query_source = source;
    } else {
        zzr_items_source(query, settings, &query_source);
        zzr_items_source(*reference, settings, &reference_source);
        *held += 2;
        join_sources(query_source, reference_source, &source);
        zzr_check_index_memory(source, settings, SFA_SA_HOLDS_MATCHES);
    }
    // Both strands build an index for the call: the bar's stages assume the
    // build, which an index given for the query alone skips.
    bar->builds = given == nullptr;
    SaMatchQuery search = base;
    search.query_strings = query_source.string_count;
    search.count_only = bound == 0 ? 1 : 0;
    search.max_listed = bound;
    const int status = zzr_on_index(given, source, options, [&](SuffixArray *index) {
        return sfa_sa_matches(index, &source, &search, &options, result);
    });
    *rows = static_cast<double>(result->total);
    if (status == SFA_SA_INVALID && reference != nullptr &&
        sfa_sa_first_invalid(&query_source) == SIZE_MAX) {
        *bad_items = reference;
        *bad_source = reference_source;
    } else {
        *bad_items = &query;
        *bad_source = reference == nullptr ? source : query_source;
    }
    return status;
}

// Every match of the query (and of its other strand, `minus` non-null)
// against the reference, streamed past a sampled table without a joint
// index: the engine's status, SFA_SA_DECLINED for input the joint index
// serves better.  The sources are read once here for both strands.  With
// `alphabet` 0 or more, the query's other strand is the engine's own: the
// letters are nucleotides folded as they are read, and matched on both
// strands in one pass (SFA_SA_INVALID for letters it does not take).
int streamed_matches(const ZzrItems &query, const ZzrItems *minus, const ZzrItems &reference,
                     const ZzrSettings &settings, uint64_t min_length, uint64_t bound,
                     const SaOptions &options, SaMatches *plus, SaMatches *other,
                     const ZzrItems **bad_items, SaSource *bad_source, int *held,
                     int alphabet = -1, SaSource *query_source = nullptr)
{
    SaSource sources[3];
    const ZzrItems *items[3] = {&reference, &query, minus};
    const int count = minus == nullptr ? 2 : 3;
    const bool native = alphabet >= 0;
    bool utf8 = false;
    for (int i = 0; i < count; ++i) {
        zzr_items_source(*items[i], settings, &sources[i]);
        *held += 1;
        utf8 = utf8 || sources[i].kind == SFA_SA_UTF8;
    }
    // ASCII read as bytes beside UTF-8 reads the same decoded.
    for (int i = 0; i < count && utf8; ++i) sources[i].kind = SFA_SA_UTF8;
    const SaSource *queries[2] = {&sources[1], &sources[2]};
    zzr_check_memory(static_cast<double>(sfa_sa_mems_memory(&sources[0], queries, count - 1,
                                                             min_length, options.threads)),
                     settings, "match search", kFixMemory);
    const SaMemQuery search = {min_length, bound == 0 ? 1 : 0, bound, native ? 1 : 0,
                               native ? alphabet : 0};
    SaMatches results[2] = {};
    const int status = sfa_sa_mems(&sources[0], queries, static_cast<size_t>(count - 1), &search,
                                   &options, results);
    // The held records take the arrays, so that an R error releases them.
    *plus = results[0];
    if (minus != nullptr || native) *other = results[1];
    if (query_source != nullptr) *query_source = sources[1];
    *bad_items = &query;
    *bad_source = sources[1];
    if (status == SFA_SA_INVALID) {
        // The query is named first, as the joint index names it.
        const int order[3] = {1, 0, 2};
        for (int i : order) {
            if (i >= count) continue;
            if (sources[i].kind == SFA_SA_UTF8 && sfa_sa_first_invalid(&sources[i]) != SIZE_MAX) {
                *bad_items = items[i];
                *bad_source = sources[i];
                break;
            }
        }
    }
    return status;
}

// The rows of both strands in their final order, each query string's own
// before its reverse complement's, with the bases' place on the query as
// given: list(query_string, query_start, reference_string,
// reference_start, length, minus, query_forward_start, query_forward_end).
// Both strands' arrays are sorted by query string, then the rest.
SEXP native_rows(const ZzrItems &query, const ZzrItems &reference, const SaSource &query_source,
                 const SaMatches &plus, const SaMatches &other)
{
    const R_xlen_t n = static_cast<R_xlen_t>(plus.count + other.count);
    SEXP columns[8];
    for (int c = 0; c < 8; ++c) columns[c] = Rf_protect(Rf_allocVector(INTSXP, n));
    int *qs = INTEGER(columns[0]), *qa = INTEGER(columns[1]), *rs = INTEGER(columns[2]),
        *ra = INTEGER(columns[3]), *len = INTEGER(columns[4]), *strand = INTEGER(columns[5]),
        *fs = INTEGER(columns[6]), *fe = INTEGER(columns[7]);
    size_t a = 0, b = 0;
    R_xlen_t row = 0;
    while (a < plus.count || b < other.count) {
        const uint64_t next = a < plus.count && (b >= other.count ||
                                                 plus.matches[a].query_string <=
                                                     other.matches[b].query_string)
                                  ? plus.matches[a].query_string
                                  : other.matches[b].query_string;
        const int64_t items = static_cast<int64_t>(query_source.lengths[next]);
        for (int side = 0; side < 2; ++side) {
            const SaMatches &found = side == 0 ? plus : other;
            size_t &i = side == 0 ? a : b;
            for (; i < found.count && found.matches[i].query_string == next; ++i, ++row) {
                const SaMatch &m = found.matches[i];
                const int64_t start = static_cast<int64_t>(m.query_start) + 1;
                const int64_t last = start + static_cast<int64_t>(m.length) - 1;
                qs[row] = zzr_given(query, m.query_string);
                qa[row] = static_cast<int>(start);
                rs[row] = zzr_given(reference, m.ref_string);
                ra[row] = static_cast<int>(m.ref_start) + 1;
                len[row] = static_cast<int>(m.length);
                strand[row] = side;
                // A "-" row's start counts along the reverse complement:
                // the same bases on the query end where it is, from the end.
                fs[row] = static_cast<int>(side == 0 ? start : items - last + 1);
                fe[row] = static_cast<int>(side == 0 ? last : items - start + 1);
            }
        }
    }
    const char *names[] = {"query_string", "query_start", "reference_string", "reference_start",
                           "length", "minus", "query_forward_start", "query_forward_end"};
    SEXP out = zzr_named_list(8, names, columns);
    Rf_unprotect(8);
    return out;
}

// What tells R that the engine's other strand does not serve this call.
SEXP zzr_matches_fallback()
{
    const char *names[] = {"fallback"};
    const SEXP values[] = {Rf_protect(Rf_ScalarLogical(TRUE))};
    SEXP out = zzr_named_list(1, names, values);
    Rf_unprotect(1);
    return out;
}

}  // namespace

/* The maximal exact matches of at least min_length items between the query
 * items and the reference items (R_NilValue: within the query), only those
 * unique in both when `unique` is TRUE, or unique in the reference and in
 * their own query string when it is "per_query"; with `minus` (the query's
 * reverse complements, R_NilValue for none) those of the other strand too.
 * NULL when interrupted; otherwise
 * list(query_string, query_start, reference_string, reference_start,
 * length, minus): strings as given, starts from 1, sorted by query string,
 * query start, reference string and reference start within each strand,
 * minus 1 for the rows of the other strand.  The rows of both strands are
 * counted against the settings' limits before any is made.
 *
 * `minus` may instead name an alphabet ("dna", "rna" or "auto"): the engine
 * then folds the letters and makes the other strand itself, and gives both
 * strands' rows in their final order with query_forward_start and
 * query_forward_end.  Input it does not serve that way (within the query,
 * unique, too repetitive, letters it does not take) gives list(fallback =
 * TRUE), for R to make the strands as above. */
ZZR_EXPORT SEXP R_zzrMatches(SEXP query_record, SEXP reference_record, SEXP min_length_value,
                             SEXP unique_value, SEXP minus_record, SEXP session)
{
    ZzrItems query, reference, minus;
    zzr_read_items(query_record, &query);
    const bool self = reference_record == R_NilValue;
    if (!self) zzr_read_items(reference_record, &reference);
    // The other strand as R's strings, or as the engine makes it: then
    // `minus_record` names the alphabet ("dna", "rna" or "auto").
    const bool native = TYPEOF(minus_record) == STRSXP;
    int alphabet = 0;
    if (native) {
        const char *a = Rf_length(minus_record) == 1 && STRING_ELT(minus_record, 0) != NA_STRING
                            ? R_CHAR(STRING_ELT(minus_record, 0))
                            : "";
        alphabet = std::strcmp(a, "dna") == 0 ? SFA_DNA : std::strcmp(a, "rna") == 0 ? SFA_RNA : 0;
    }
    const bool strands = minus_record != R_NilValue;
    if (strands && !native) zzr_read_items(minus_record, &minus);
    const double shortest = zzr_arg_whole(min_length_value, "min_length", 1, false, false);
    const int unique = zzr_arg_flag_or(unique_value, "unique", "per_query");
    if (unique == SFA_SA_UNIQUE_PER_QUERY && self)
        Rf_errorcall(R_NilValue, "`unique = \"per_query\"` needs a reference: without one, "
                                 "`unique = TRUE` keeps the passages that occur exactly twice");
    const ZzrSettings settings = zzr_read_settings(session);
    const bool empty = query.count == 0 || (!self && reference.count == 0);

    // Below one row, only a count is wanted.
    double limit = settings.max_rows;
    if (settings.max_memory / kMatchRowBytes < limit) limit = settings.max_memory / kMatchRowBytes;
    const uint64_t bound = limit >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(limit);
    // TRUE and "per_query" read as the engine's SFA_SA_UNIQUE and
    // SFA_SA_UNIQUE_PER_QUERY.
    const SaMatchQuery base = {static_cast<uint64_t>(shortest), 0, unique, 0, 0};

    SEXP plus_holder, minus_holder;
    SaMatches *plus = zzr_held_record<SaMatches, sfa_sa_matches_free>(&plus_holder);
    SaMatches *other = zzr_held_record<SaMatches, sfa_sa_matches_free>(&minus_holder);
    int held = 2;
    double rows = 0, minus_rows = 0;
    int status = SFA_SA_OK;
    const ZzrItems *bad = &query;
    SaSource bad_source = {query.kind, 0, nullptr, nullptr};
    // One bar for the call: both strands are parts of it.
    ZzrSearchProgress bar;
    const SaOptions options = zzr_engine_options(settings, &bar, ZZR_WORK_MATCHES, true);
    bar.parts = strands ? 2 : 1;
    // Every match against a reference is streamed past a sampled table of
    // one side, both strands in one pass; the unique ones, those within the
    // query, and input too repetitive for the table take the joint index.
    bool joint = self || unique != SFA_SA_ALL_MATCHES;
    // The engine's own other strand serves the streamed search alone: for
    // anything else R makes the strands and folds the letters itself, and
    // so it does for letters the engine does not take, which it refuses in
    // its own words.
    SaSource query_source = {query.kind, 0, nullptr, nullptr};
    if (native && (empty || joint)) {
        release_matches(plus_holder);
        release_matches(minus_holder);
        Rf_unprotect(held);
        return zzr_matches_fallback();
    }
    if (!empty && !joint) {
        bar.builds = false;
        bar.parts = 1;
        status = streamed_matches(query, strands && !native ? &minus : nullptr, reference,
                                  settings, static_cast<uint64_t>(shortest), bound, options, plus,
                                  other, &bad, &bad_source, &held, native ? alphabet : -1,
                                  &query_source);
        rows = static_cast<double>(plus->total) + static_cast<double>(other->total);
        if (native && (status == SFA_SA_DECLINED || status == SFA_SA_INVALID)) {
            if (bar.bar_drawn) REprintf("\n");
            release_matches(plus_holder);
            release_matches(minus_holder);
            Rf_unprotect(held);
            return zzr_matches_fallback();
        }
        joint = status == SFA_SA_DECLINED;
        if (joint) {
            sfa_sa_matches_free(plus);
            sfa_sa_matches_free(other);
            rows = 0;
            status = SFA_SA_OK;
            bar.parts = strands ? 2 : 1;
        }
    }
    if (!empty && joint) {
        status = strand_matches(query, self ? nullptr : &reference, settings, base, bound, &bar,
                                options, plus, &rows, &bad, &bad_source, &held);
        if (status == SFA_SA_OK && strands) {
            const uint64_t left = rows >= static_cast<double>(bound) ? 0
                                                                     : bound - static_cast<uint64_t>(rows);
            zzr_progress_next_part(&bar);
            status = strand_matches(minus, &reference, settings, base, left, &bar, options, other,
                                    &minus_rows, &bad, &bad_source, &held);
        }
    }
    if (bar.bar_drawn) REprintf("\n");
    if (status != SFA_SA_OK) {
        release_matches(plus_holder);
        release_matches(minus_holder);
        SEXP out = zzr_status_error(status, *bad, bad_source);
        Rf_unprotect(held);
        return out;
    }
    const double total = rows + minus_rows;
    zzr_check_rows(total, settings, "The matches", kFixLength);
    zzr_check_memory(total * kMatchRowBytes, settings, "matches", kFixMemory);

    const R_xlen_t n = static_cast<R_xlen_t>(plus->count + other->count);
    if (native) {
        SEXP out = Rf_protect(native_rows(query, reference, query_source, *plus, *other));
        release_matches(plus_holder);
        release_matches(minus_holder);
        Rf_unprotect(1 + held);
        return out;
    }
    SEXP query_string = Rf_protect(Rf_allocVector(INTSXP, n));
    SEXP query_start = Rf_protect(Rf_allocVector(INTSXP, n));
    SEXP ref_string = Rf_protect(Rf_allocVector(INTSXP, n));
    SEXP ref_start = Rf_protect(Rf_allocVector(INTSXP, n));
    SEXP length = Rf_protect(Rf_allocVector(INTSXP, n));
    SEXP strand = Rf_protect(Rf_allocVector(INTSXP, n));
    R_xlen_t row = 0;
    for (int side = 0; side < 2; ++side) {
        const SaMatches *found = side == 0 ? plus : other;
        // The reference's strings follow the query's (or its complements')
        // in the joined index.
        const uint64_t queries = !joint || self || found->count == 0 ? 0
                                 : static_cast<uint64_t>(XLENGTH(side == 0 ? query.data : minus.data));
        for (size_t i = 0; i < found->count; ++i, ++row) {
            const SaMatch &m = found->matches[i];
            INTEGER(query_string)[row] = zzr_given(query, m.query_string);
            INTEGER(query_start)[row] = static_cast<int>(m.query_start) + 1;
            INTEGER(ref_string)[row] = self ? zzr_given(query, m.ref_string)
                                            : zzr_given(reference, m.ref_string - queries);
            INTEGER(ref_start)[row] = static_cast<int>(m.ref_start) + 1;
            INTEGER(length)[row] = static_cast<int>(m.length);
            INTEGER(strand)[row] = side;
        }
    }
    release_matches(plus_holder);
    release_matches(minus_holder);
    const char *names[] = {"query_string", "query_start", "reference_string", "reference_start",
                           "length", "minus"};
    const SEXP values[] = {query_string, query_start, ref_string, ref_start, length, strand};
    SEXP out = zzr_named_list(6, names, values);
    Rf_unprotect(6 + held);
    return out;
}
