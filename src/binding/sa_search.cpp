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

#include "sa_binding.h"

#include "progress.h"

namespace {

constexpr double kBarAfterSeconds = 1.0;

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

bool all_ascii(const SaSource *source)
{
    uint64_t high = 0;
    for (size_t s = 0; s < source->string_count; ++s) {
        const unsigned char *bytes = static_cast<const unsigned char *>(source->data[s]);
        const size_t length = source->lengths[s];
        size_t i = 0;
        for (; i + 8 <= length; i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            high |= word;
        }
        for (; i < length; ++i) high |= bytes[i];
        if ((high & 0x8080808080808080ull) != 0) return false;
    }
    return true;
}

}  // namespace

int zzr_poll_search(int phase, uint64_t done, uint64_t total, void *data)
{
    ZzrSearchProgress *p = static_cast<ZzrSearchProgress *>(data);
    if (zzr_user_interrupted()) return 1;
    if (!p->show) return 0;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - p->started;
    if (!p->bar_drawn && elapsed.count() < kBarAfterSeconds) return 0;
    int percent = total == 0 ? 100 : static_cast<int>(100.0 * static_cast<double>(done) /
                                                      static_cast<double>(total));
    if (percent > 100) percent = 100;
    if (p->bar_drawn && percent == p->last_percent && phase == p->last_phase) return 0;
    char what[32];
    std::snprintf(what, sizeof what, "Suffix array, step %d", phase + 1);
    zzr_print_bar(what, percent);
    p->bar_drawn = true;
    p->last_percent = percent;
    p->last_phase = phase;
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

double zzr_read_number(SEXP value, const char *what)
{
    if (!Rf_isNumeric(value) || Rf_length(value) != 1) Rf_error("%s must be one number", what);
    return Rf_asReal(value);
}

SEXP zzr_open_source(SEXP x, SEXP kind, SEXP limit, SEXP threads, SEXP progress,
                     SaSource *source, SaOptions *options, ZzrSearchProgress *bar)
{
    if (TYPEOF(kind) != INTSXP || Rf_length(kind) != 1) Rf_error("the item kind must be one integer");
    const int item_kind = INTEGER(kind)[0];
    if (item_kind != SFA_SA_BYTES && item_kind != SFA_SA_UTF8 && item_kind != SFA_SA_IDS)
        Rf_error("the item kind must be 1, 2 or 4");
    const double memory_limit = zzr_read_number(limit, "the memory limit");
    zzr_borrow_source(x, item_kind, source);
    // Bytes-marked text declares that it has no encoding: never read as text.
    if (item_kind == SFA_SA_UTF8) {
        for (R_xlen_t i = 0, n = Rf_xlength(x); i < n; ++i)
            if (Rf_getCharCE(STRING_ELT(x, i)) == CE_BYTES) return Rf_mkString("invalid");
        // In ASCII text every character is one byte, so the same positions
        // and answers come from the byte engine, which neither decodes nor
        // ranks code points.  The check reads a word at a time.
        if (all_ascii(source)) source->kind = SFA_SA_BYTES;
    }

    // The exact estimate reads the whole input; most inputs pass on the bound.
    double need = static_cast<double>(sfa_sa_memory_bound(source));
    if (need > memory_limit) need = static_cast<double>(sfa_sa_memory_estimate(source));
    if (need > memory_limit) {
        const char *names[] = {"need"};
        SEXP need_value = Rf_protect(Rf_ScalarReal(need));
        SEXP over = zzr_named_list(1, names, &need_value);
        Rf_unprotect(1);
        return over;
    }
    zzr_search_options(threads, progress, options, bar);
    return nullptr;
}

void zzr_search_options(SEXP threads, SEXP progress, SaOptions *options, ZzrSearchProgress *bar)
{
    const double thread_count = zzr_read_number(threads, "the thread count");
    *bar = ZzrSearchProgress{zzr_flag(progress), false, -1, -1, std::chrono::steady_clock::now()};
    *options = SaOptions{thread_count >= 1 && thread_count <= 1024 ? static_cast<int>(thread_count) : 1,
                         zzr_poll_search, bar};
}

SEXP zzr_status_exit(int status)
{
    switch (status) {
    case SFA_SA_INTERRUPTED:
        return R_NilValue;
    case SFA_SA_INVALID:
        // R code finds the element and says which, once nothing native is left.
        return Rf_mkString("invalid");
    case SFA_SA_TOO_LARGE:
        Rf_error("the input is too large to index");
    default:
        Rf_error("not enough memory for the search");
    }
}



namespace {

// The search of query q over x (see R_saLongestSubstrings).  With
// `answers_only`, what the user sees of an unlocated search: the texts of
// the answers, none when they are shorter than min_length; and FALSE where
// the general way has something to say (invalid text, over the limit).
SEXP longest_of(SEXP x, SEXP kind, const int *q, SEXP limit, SEXP threads, SEXP progress,
                bool answers_only)
{
    SaSource source;
    SaOptions options;
    ZzrSearchProgress bar;
    SuffixArray *given;
    SEXP data;
    SEXP early = zzr_open_search(x, kind, limit, threads, progress, &source, &options, &bar,
                                 &given, &data);
    if (early != nullptr) return answers_only && early != R_NilValue ? Rf_ScalarLogical(FALSE) : early;
    const int item_kind = source.kind;

    SEXP holder;
    SaResult *result = zzr_held_record<SaResult, sfa_sa_result_free>(&holder);

    SaQuery search = {q[0], static_cast<uint64_t>(q[1]), static_cast<uint64_t>(q[2]),
                      static_cast<uint64_t>(q[3]), q[4]};

    const int status = zzr_on_index(given, source, options, [&](SuffixArray *index) {
        return sfa_sa_longest(index, &search, &options, result);
    });
    if (bar.bar_drawn) REprintf("\n");
    if (status != SFA_SA_OK) {
        release_result(holder);
        SEXP out = zzr_status_exit(status);
        Rf_unprotect(1);
        return answers_only && out != R_NilValue ? Rf_ScalarLogical(FALSE) : out;
    }

    if (answers_only) {
        const bool none = result->length == 0 || result->length < search.min_length;
        SEXP texts = none ? Rf_allocVector(STRSXP, 0)
                          : zzr_texts_at(data, item_kind, result->answer_count, result->answers,
                                         nullptr, result->length);
        Rf_protect(texts);
        release_result(holder);
        Rf_unprotect(2);
        return texts;
    }

    const bool located = search.locate != 0;
    const R_xlen_t rows = static_cast<R_xlen_t>(located ? result->occurrence_count : result->answer_count);
    SEXP answer = Rf_protect(Rf_allocVector(INTSXP, rows));
    SEXP string = Rf_protect(Rf_allocVector(INTSXP, rows));
    SEXP start = Rf_protect(Rf_allocVector(REALSXP, rows));
    for (R_xlen_t i = 0; i < rows; ++i) {
        if (located) {
            const SaOccurrence &o = result->occurrences[i];
            INTEGER(answer)[i] = static_cast<int>(o.answer);
            INTEGER(string)[i] = static_cast<int>(o.string);
            REAL(start)[i] = static_cast<double>(o.start);
        } else {
            INTEGER(answer)[i] = static_cast<int>(i);
            INTEGER(string)[i] = static_cast<int>(result->answers[i].string);
            REAL(start)[i] = static_cast<double>(result->answers[i].start);
        }
    }
    SEXP texts = Rf_protect(
        zzr_texts_at(data, item_kind, result->answer_count, result->answers, nullptr, result->length));
    SEXP length = Rf_protect(Rf_ScalarReal(static_cast<double>(result->length)));
    release_result(holder);

    const char *names[] = {"length", "answer", "string", "start", "texts"};
    const SEXP values[] = {length, answer, string, start, texts};
    SEXP out = zzr_named_list(5, names, values);
    Rf_unprotect(6);
    return out;
}

// A plain number (integer or double, no class, one value): its value in
// *out, false for anything else.
bool plain_number(SEXP v, double *out)
{
    if (OBJECT(v) || XLENGTH(v) != 1) return false;
    if (TYPEOF(v) == INTSXP) {
        if (INTEGER(v)[0] == NA_INTEGER) return false;
        *out = INTEGER(v)[0];
        return true;
    }
    if (TYPEOF(v) != REALSXP || ISNAN(REAL(v)[0])) return false;
    *out = REAL(v)[0];
    return true;
}

// A whole number from `lowest` to INT_MAX, or with allow_inf Inf (as 0).
bool plain_whole(SEXP v, double lowest, bool allow_inf, int *out)
{
    double d;
    if (!plain_number(v, &d)) return false;
    if (allow_inf && d == R_PosInf) {
        *out = 0;
        return true;
    }
    if (!std::isfinite(d) || d != std::trunc(d) || d < lowest || d > INT_MAX) return false;
    *out = static_cast<int>(d);
    return true;
}

bool is_string(SEXP v, R_xlen_t i, const char *text)
{
    return std::strcmp(R_CHAR(STRING_ELT(v, i)), text) == 0;
}

// The item kind of `unit` as the searches take it: the whole default
// vector or "char" for text, "byte" for bytes; 0 for anything else.
int plain_kind(SEXP unit)
{
    if (TYPEOF(unit) != STRSXP || ATTRIB(unit) != R_NilValue) return 0;
    const R_xlen_t n = XLENGTH(unit);
    if (n == 3 && is_string(unit, 0, "char") && is_string(unit, 1, "byte") &&
        is_string(unit, 2, "token"))
        return SFA_SA_UTF8;
    if (n != 1 || STRING_ELT(unit, 0) == NA_STRING) return 0;
    if (is_string(unit, 0, "char")) return SFA_SA_UTF8;
    if (is_string(unit, 0, "byte")) return SFA_SA_BYTES;
    return 0;
}

// Text the engine reads as it is for whole characters: marked UTF-8, or
// ASCII.  Anything else (latin1, bytes, native non-ASCII) is converted or
// refused by the general way.
bool plain_utf8(SEXP x)
{
    for (R_xlen_t i = 0, n = XLENGTH(x); i < n; ++i) {
        SEXP element = STRING_ELT(x, i);
        if (Rf_getCharCE(element) == CE_UTF8) continue;
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(R_CHAR(element));
        for (int b = 0, length = LENGTH(element); b < length; ++b)
            if (bytes[b] >= 0x80) return false;
    }
    return true;
}

}  // namespace

/* The search of `query` (an integer vector: mode 0 repeated or 2 shared,
 * min_strings, min_length, max_length with 0 for none, locate) over the
 * strings of x, of kind 1 (bytes), 2 (UTF-8 text) or 4 (token ids), or
 * over the index of a suffix array reference x (kind and limit unused).
 * Returns NULL when the user interrupted; "invalid" for UTF-8 text that is
 * not valid (or marked as bytes); list(need = bytes) when the index
 * would need more than `limit` bytes (nothing is built); otherwise
 * list(length, answer, string, start, texts): one row per occurrence when
 * located, else one per answer, with 0-based answer numbers, string indexes
 * and starts, and the texts of the answers in their order. */
ZZR_EXPORT SEXP R_saLongestSubstrings(SEXP x, SEXP kind, SEXP query, SEXP limit, SEXP threads,
                                      SEXP progress)
{
    if (TYPEOF(query) != INTSXP || Rf_length(query) != 5)
        Rf_error("the query must hold five integers");
    const int *q = INTEGER(query);
    for (int i = 0; i < 5; ++i)
        if (q[i] == NA_INTEGER || q[i] < 0) Rf_error("the query's values must be 0 or more");
    return longest_of(x, kind, q, limit, threads, progress, false);
}

/* The whole of an unlocated search of a plain character vector x, for mode
 * 0 (repeated) or 2 (shared), when every argument is one the searches take
 * as it is: the answers as the user sees them.  A small search spends more
 * in R's argument checks and option readings than in the engine, so they
 * are done here for the common case, and anything else (an argument the
 * checks would refuse, options to check, text to convert, an input over
 * the memory limit or not valid UTF-8) returns FALSE, for the general way
 * to answer or to stop with its own message.  NULL when the user
 * interrupted.  `memory` and `threads` are the session's machine memory
 * and default thread count (NULL while not yet worked out), `interactive`
 * the session's interactive(). */
ZZR_EXPORT SEXP R_saPlainLongest(SEXP x, SEXP mode, SEXP min_length, SEXP max_length,
                                 SEXP min_strings, SEXP unit, SEXP locate, SEXP memory,
                                 SEXP threads, SEXP interactive)
{
    if (TYPEOF(x) != STRSXP || OBJECT(x) || TYPEOF(mode) != INTSXP || XLENGTH(mode) != 1)
        return Rf_ScalarLogical(FALSE);
    const R_xlen_t n = XLENGTH(x);
    if (n == 0 || n > INT_MAX) return Rf_ScalarLogical(FALSE);
    int q[5] = {INTEGER(mode)[0], 0, 0, 0, 0};
    if (!plain_whole(min_length, 0, false, &q[2]) || !plain_whole(max_length, 1, true, &q[3]))
        return Rf_ScalarLogical(FALSE);
    if (TYPEOF(locate) != LGLSXP || XLENGTH(locate) != 1 || LOGICAL(locate)[0] != FALSE)
        return Rf_ScalarLogical(FALSE);
    const int kind = plain_kind(unit);
    if (kind == 0) return Rf_ScalarLogical(FALSE);
    if (q[0] == 2) {
        if (min_strings == R_NilValue) q[1] = static_cast<int>(n);
        else if (!plain_whole(min_strings, 1, false, &q[1]) || q[1] > n) return Rf_ScalarLogical(FALSE);
    } else if (q[0] != 0 || min_strings != R_NilValue) {
        return Rf_ScalarLogical(FALSE);
    }
    for (R_xlen_t i = 0; i < n; ++i)
        if (STRING_ELT(x, i) == NA_STRING) return Rf_ScalarLogical(FALSE);
    if (kind == SFA_SA_UTF8 && !plain_utf8(x)) return Rf_ScalarLogical(FALSE);

    double limit;
    SEXP limit_option = Rf_GetOption1(Rf_install("zazirezo.max_memory"));
    if (limit_option == R_NilValue) {
        if (TYPEOF(memory) != REALSXP || XLENGTH(memory) != 1) return Rf_ScalarLogical(FALSE);
        limit = ISNAN(REAL(memory)[0]) ? R_PosInf : REAL(memory)[0] / 2;
    } else if (!plain_number(limit_option, &limit) || !(limit > 0)) {
        return Rf_ScalarLogical(FALSE);
    }
    double thread_count;
    SEXP threads_option = Rf_GetOption1(Rf_install("zazirezo.threads"));
    if (threads_option == R_NilValue) {
        if (TYPEOF(threads) != INTSXP || XLENGTH(threads) != 1) return Rf_ScalarLogical(FALSE);
        thread_count = INTEGER(threads)[0];
    } else if (!plain_number(threads_option, &thread_count) || thread_count < 1 ||
               thread_count != std::trunc(thread_count) || thread_count > 1024) {
        return Rf_ScalarLogical(FALSE);
    }
    SEXP progress_option = Rf_GetOption1(Rf_install("zazirezo.progress"));
    const bool shown = zzr_flag(progress_option == R_NilValue ? interactive : progress_option);

    SEXP kind_value = Rf_protect(Rf_ScalarInteger(kind));
    SEXP limit_value = Rf_protect(Rf_ScalarReal(limit));
    SEXP threads_value = Rf_protect(Rf_ScalarReal(thread_count));
    SEXP shown_value = Rf_protect(Rf_ScalarLogical(shown));
    SEXP out = longest_of(x, kind_value, q, limit_value, threads_value, shown_value, true);
    Rf_unprotect(4);
    return out;
}
