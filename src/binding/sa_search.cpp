/*
 * sa_search.cpp: the longest repeated / shared substring searches of
 * character vectors and token lists, on the suffix-array engine.
 *
 * One call builds the index over R's own memory (the strings are borrowed,
 * never copied here), runs one search, releases the index and hands back
 * positions with the answers' texts.  The index lives only inside the call,
 * and is released before anything is allocated in R, so an R error can
 * strand nothing but the result arrays, which a reference of their own owns
 * until they are copied.
 */
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "args.h"
#include "sa_binding.h"

#include "progress.h"

namespace {

// Byte offset of code point `item` in UTF-8 text, counting from byte `from`
// which starts code point `from_item`.
size_t utf8_offset(const char *text, size_t from, uint64_t from_item, uint64_t item)
{
    size_t at = from;
    for (uint64_t c = from_item; c < item; ++c) {
        ++at;
        while ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

constexpr auto release_result = zzr_release_held<SaResult, sfa_sa_result_free>;

}  // namespace

int zzr_poll_search(int phase, uint64_t done, uint64_t total, void *data)
{
    ZzrSearchProgress *p = static_cast<ZzrSearchProgress *>(data);
    if (zzr_user_interrupted()) return 1;
    if (!p->show) return 0;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - p->started;
    // Every poll moves the stages on, drawn or not, so that the first line
    // drawn already knows which operation the call is in.
    const char *stage = nullptr;
    const double overall = zzr_progress_step(p, phase, done, total, elapsed.count(), &stage);
    if (!p->bar_drawn && elapsed.count() < p->after) return 0;
    const int percent = static_cast<int>(100 * overall + 0.5);
    if (p->bar_drawn && percent == p->last_percent && stage == p->last_stage) return 0;
    zzr_draw_search_bar(p, stage, percent, elapsed.count());
    p->bar_drawn = true;
    p->last_percent = percent;
    p->last_stage = stage;
    return 0;
}

void zzr_borrow_source(SEXP x, int kind, SaSource *source)
{
    const R_xlen_t n = Rf_xlength(x);
    // The engine counts strings in 64 bits, but answers name their strings
    // (and patterns) by R integers, which would wrap past INT_MAX.
    if (n > INT_MAX)
        Rf_error("%.0f strings are more than the searches can number (at most %d); split them "
                 "into groups", static_cast<double>(n), INT_MAX);
    source->kind = kind;
    source->string_count = static_cast<size_t>(n);
    const void **data = reinterpret_cast<const void **>(R_alloc(n > 0 ? n : 1, sizeof(void *)));
    size_t *lengths = reinterpret_cast<size_t *>(R_alloc(n > 0 ? n : 1, sizeof(size_t)));
    if (kind == SFA_SA_IDS) {
        if (TYPEOF(x) != VECSXP) Rf_error("token ids need a list of integer vectors");
        for (R_xlen_t i = 0; i < n; ++i) {
            SEXP ids = VECTOR_ELT(x, i);
            if (TYPEOF(ids) != INTSXP)
                Rf_error("element %ld of the token list is not an integer vector",
                         static_cast<long>(i + 1));
            data[i] = INTEGER(ids);
            lengths[i] = static_cast<size_t>(Rf_xlength(ids));
        }
    } else {
        if (TYPEOF(x) != STRSXP) Rf_error("text needs a character vector");
        for (R_xlen_t i = 0; i < n; ++i) {
            SEXP element = STRING_ELT(x, i);
            if (element == NA_STRING) Rf_error("element %ld is NA", static_cast<long>(i + 1));
            data[i] = R_CHAR(element);
            lengths[i] = static_cast<size_t>(LENGTH(element));
        }
    }
    source->data = data;
    source->lengths = lengths;
}

SEXP zzr_texts_at(SEXP x, int kind, size_t count, const SaPosition *positions,
                  const uint64_t *lengths, uint64_t length_of_all)
{
    if (kind == SFA_SA_IDS) {
        SEXP texts = Rf_protect(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(count)));
        for (R_xlen_t a = 0; a < static_cast<R_xlen_t>(count); ++a) {
            const SaPosition &at = positions[a];
            const uint64_t length = lengths != nullptr ? lengths[a] : length_of_all;
            SEXP ids = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(length));
            SET_VECTOR_ELT(texts, a, ids);
            std::memcpy(INTEGER(ids), INTEGER(VECTOR_ELT(x, static_cast<R_xlen_t>(at.string))) + at.start,
                        length * sizeof(int));
        }
        Rf_unprotect(1);
        return texts;
    }
    SEXP texts = Rf_protect(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(count)));
    uint64_t scan_string = UINT64_MAX;
    size_t scan_byte = 0;
    uint64_t scan_item = 0;
    for (R_xlen_t a = 0; a < static_cast<R_xlen_t>(count); ++a) {
        const SaPosition &at = positions[a];
        const uint64_t length = lengths != nullptr ? lengths[a] : length_of_all;
        const char *text = R_CHAR(STRING_ELT(x, static_cast<R_xlen_t>(at.string)));
        if (kind == SFA_SA_BYTES) {
            SET_STRING_ELT(texts, a, Rf_mkCharLenCE(text + at.start, static_cast<int>(length), CE_NATIVE));
            continue;
        }
        if (at.string != scan_string || at.start < scan_item) {
            scan_string = at.string;
            scan_byte = 0;
            scan_item = 0;
        }
        scan_byte = utf8_offset(text, scan_byte, scan_item, at.start);
        scan_item = at.start;
        const size_t end = utf8_offset(text, scan_byte, at.start, at.start + length);
        SET_STRING_ELT(texts, a, Rf_mkCharLenCE(text + scan_byte, static_cast<int>(end - scan_byte), CE_UTF8));
    }
    Rf_unprotect(1);
    return texts;
}

SEXP zzr_open(const ZzrItems &items, const ZzrSettings &settings, SaSource *source,
              SuffixArray **given, int search)
{
    *given = nullptr;
    if (items.index != R_NilValue) {
        SEXP data;
        *given = zzr_index_of(items.index, source, &data);
        return Rf_protect(data);
    }
    SEXP data = zzr_items_source(items, settings, source);
    zzr_check_index_memory(*source, settings, search);
    return data;
}

namespace {

// The tree's search of one length, for a suffix tree's items.
SEXP tree_longest(const ZzrItems &items, int mode, uint64_t k, double max_length)
{
    SEXP tree_ref = R_NilValue;
    SEXP names = Rf_getAttrib(items.tree, R_NamesSymbol);
    if (TYPEOF(items.tree) == VECSXP && TYPEOF(names) == STRSXP)
        for (R_xlen_t i = 0, n = XLENGTH(items.tree); i < n; ++i)
            if (std::strcmp(R_CHAR(STRING_ELT(names, i)), "ref") == 0)
                tree_ref = VECTOR_ELT(items.tree, i);
    return zzr_tree_substrings_at_length(tree_ref, mode, static_cast<uint32_t>(k),
                                         static_cast<uint32_t>(max_length));
}

}  // namespace

/* The longest repeated (mode 0) or shared (mode 2, by min_strings, NULL for
 * every string) substrings of the items, on their suffix tree, their index,
 * or an index built for the call.  The arguments are the user's, read by the
 * argument layer.  NULL when the user interrupted; the answers' texts alone
 * (a character vector) for text not located; otherwise
 * list(length, answer, string, start, texts, ordered): one row per
 * occurrence when located, else one per answer, answers numbered from 1 in
 * the order of their texts, strings as given (from 1), starts from 1.  For a
 * tree, list(length, answers, answer, string, start) as the tree gives it
 * (0-based, the tree's string indexes).  `locate` "first" gives the list
 * of one row per answer, at its first occurrence, whatever the unit. */
ZZR_EXPORT SEXP R_zzrLongest(SEXP items_record, SEXP mode_value, SEXP min_length_value,
                             SEXP max_length_value, SEXP min_strings_value, SEXP locate_value,
                             SEXP session)
{
    ZzrItems items;
    zzr_read_items(items_record, &items);
    const double min_length = zzr_arg_whole(min_length_value, "min_length", 0, false, true);
    const double max_length = zzr_arg_whole(max_length_value, "max_length", 1, true, true);
    // "first": every answer at its first occurrence, as tokens have them.
    const int locate_mode = zzr_arg_locate(locate_value);
    const bool located = locate_mode == 1;
    const bool firsts = locate_mode == 2;
    int mode = Rf_asInteger(mode_value);
    bool none = false;
    uint64_t k = 0;
    if (min_strings_value != R_NilValue || mode == SFA_SA_SHARED) {
        k = zzr_arg_min_strings(min_strings_value, items.count, items.in_group, &none);
        mode = SFA_SA_SHARED;
    }
    const ZzrSettings settings = zzr_read_settings(session);
    if (none) {
        const char *names[] = {"length"};
        SEXP zero = Rf_protect(Rf_ScalarReal(0));
        SEXP out = zzr_named_list(1, names, &zero);
        Rf_unprotect(1);
        return out;
    }
    if (items.tree != R_NilValue) return tree_longest(items, mode, k, max_length);

    SaSource source;
    SuffixArray *given;
    SEXP data = zzr_open(items, settings, &source, &given,
                         mode == SFA_SA_SHARED && k >= 2 ? SFA_SA_HOLDS_SHARED : SFA_SA_HOLDS_LONGEST);
    ZzrSearchProgress bar;
    SaOptions options = zzr_engine_options(
        settings, &bar, mode == SFA_SA_SHARED ? ZZR_WORK_SHARED : ZZR_WORK_REPEATED, given == nullptr,
        located);

    SEXP holder;
    SaResult *result = zzr_held_record<SaResult, sfa_sa_result_free>(&holder);
    SaQuery search = {mode, k, static_cast<uint64_t>(min_length),
                      static_cast<uint64_t>(max_length), located ? 1 : 0};
    const int status = zzr_on_index(given, source, options, [&](SuffixArray *index) {
        return sfa_sa_longest(index, &search, &options, result);
    });
    if (bar.bar_drawn) REprintf("\n");
    if (status != SFA_SA_OK) {
        release_result(holder);
        SEXP out = zzr_status_error(status, items, source);
        Rf_unprotect(2);
        return out;
    }
    const bool any = result->length > 0 && result->length >= search.min_length;
    const size_t answers = any ? result->answer_count : 0;
    const R_xlen_t rows = static_cast<R_xlen_t>(!any ? 0 : located ? result->occurrence_count : answers);
    // What the answer costs is known before any of it is made.
    if (located) {
        zzr_check_rows(static_cast<double>(rows), settings, "The located answers",
                       "a larger `min_length`, or a smaller `max_length`, gives fewer");
    }
    zzr_check_memory(zzr_text_bytes(source.kind, static_cast<double>(answers),
                                static_cast<double>(answers) * static_cast<double>(result->length)) +
                         static_cast<double>(rows) * 16,
                     settings, "answer",
                     "a smaller `max_length` gives shorter answers, or raise the limit with "
                     "options(zazirezo.max_memory = <bytes>)");

    SEXP texts = Rf_protect(
        zzr_texts_at(data, source.kind, answers, result->answers, nullptr, result->length));
    if (!located && !firsts && source.kind != SFA_SA_IDS) {
        // The answers as the user sees them: already distinct, in the order
        // of their first occurrence.
        release_result(holder);
        Rf_unprotect(3);
        return texts;
    }
    SEXP answer = Rf_protect(Rf_allocVector(INTSXP, rows));
    SEXP string = Rf_protect(Rf_allocVector(INTSXP, rows));
    SEXP start = Rf_protect(Rf_allocVector(INTSXP, rows));
    for (R_xlen_t i = 0; i < rows; ++i) {
        if (located) {
            const SaOccurrence &o = result->occurrences[i];
            INTEGER(answer)[i] = static_cast<int>(o.answer) + 1;
            INTEGER(string)[i] = zzr_given(items, o.string);
            INTEGER(start)[i] = static_cast<int>(o.start) + 1;
        } else {
            INTEGER(answer)[i] = static_cast<int>(i) + 1;
            INTEGER(string)[i] = zzr_given(items, result->answers[i].string);
            INTEGER(start)[i] = static_cast<int>(result->answers[i].start) + 1;
        }
    }
    SEXP length = Rf_protect(Rf_ScalarReal(any ? static_cast<double>(result->length) : 0));
    SEXP ordered = Rf_protect(Rf_ScalarLogical(TRUE));
    release_result(holder);

    const char *names[] = {"length", "answer", "string", "start", "texts", "ordered"};
    const SEXP values[] = {length, answer, string, start, texts, ordered};
    SEXP out = zzr_named_list(6, names, values);
    Rf_unprotect(8);
    return out;
}
