/*
 * args.cpp: the one argument layer of the searches (see args.h).
 *
 * Errors are raised with Rf_errorcall(R_NilValue, ...), as R code raises
 * them with stop(call. = FALSE): the message alone, in the user's words.
 * Every reader runs before the routine that uses it owns anything native.
 */
#include "args.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>

#include "sa_binding.h"

namespace {

constexpr double kMaxExact = 9007199254740992.0;  // 2^53

// A plain number (integer or double, one value, not NA).
bool number_of(SEXP v, double *out)
{
    if (XLENGTH(v) != 1) return false;
    if (TYPEOF(v) == INTSXP) {
        if (INTEGER(v)[0] == NA_INTEGER) return false;
        *out = INTEGER(v)[0];
        return true;
    }
    if (TYPEOF(v) == REALSXP && !ISNAN(REAL(v)[0])) {
        *out = REAL(v)[0];
        return true;
    }
    return false;
}

SEXP session_value(SEXP session, SEXP name)
{
    if (TYPEOF(session) != ENVSXP) return R_NilValue;
    SEXP v = Rf_findVarInFrame(session, name);
    return v == R_UnboundValue ? R_NilValue : v;
}

// The symbols the settings are read by.  R keeps one symbol per name for
// the whole session, so each is looked up once (see src/engine/STATE.md):
// a tiny search would otherwise spend a tenth of its time hashing them.
struct SettingSymbols {
    SEXP threads, max_memory, max_rows, progress, progress_after;
    SEXP default_threads, machine_memory, interactive, native_as_is;
};

const SettingSymbols &setting_symbols()
{
    static const SettingSymbols symbols = {
        Rf_install("zazirezo.threads"), Rf_install("zazirezo.max_memory"),
        Rf_install("zazirezo.max_rows"), Rf_install("zazirezo.progress"),
        Rf_install("zazirezo.progress_after"),
        Rf_install("threads"),          Rf_install("machine_memory"),
        Rf_install("interactive"),      Rf_install("native_as_is")};
    return symbols;
}

bool all_ascii(const char *text, size_t length)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        high |= word;
    }
    for (; i < length; ++i) high |= bytes[i];
    return (high & 0x8080808080808080ull) == 0;
}

const char *format_bytes(double bytes, char *buf, size_t size)
{
    static const char *const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    int power = 0;
    double value = bytes;
    while (value >= 1024 && power < 4) {
        value /= 1024;
        ++power;
    }
    if (power == 0) std::snprintf(buf, size, "%.0f bytes", bytes);
    else std::snprintf(buf, size, "%.1f %s", value, units[power]);
    return buf;
}

}  // namespace

const char *zzr_big_mark(double n, char *buf, size_t size)
{
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.0f", n);
    const size_t length = std::strlen(digits);
    size_t out = 0;
    for (size_t i = 0; i < length && out + 2 < size; ++i) {
        buf[out++] = digits[i];
        const size_t left = length - 1 - i;
        if (left > 0 && left % 3 == 0 && digits[i] != '-') buf[out++] = ',';
    }
    buf[out] = '\0';
    return buf;
}

ZzrSettings zzr_read_settings(SEXP session)
{
    ZzrSettings s;
    double v;
    const SettingSymbols &sym = setting_symbols();
    SEXP threads = Rf_GetOption1(sym.threads);
    if (threads == R_NilValue) threads = session_value(session, sym.default_threads);
    if (threads == R_NilValue) {
        s.threads = 1;
    } else if (!number_of(threads, &v) || v < 1 || v > 1024 || v != std::trunc(v)) {
        Rf_errorcall(R_NilValue, "option `zazirezo.threads` must be a whole number from 1 to 1024");
    } else {
        s.threads = static_cast<int>(v);
    }

    SEXP memory = Rf_GetOption1(sym.max_memory);
    if (memory == R_NilValue) {
        SEXP machine = session_value(session, sym.machine_memory);
        s.max_memory = machine != R_NilValue && number_of(machine, &v) ? v / 2 : R_PosInf;
    } else if (!number_of(memory, &v) || !(v > 0)) {
        Rf_errorcall(R_NilValue,
                     "option `zazirezo.max_memory` must be a positive number of bytes (or Inf)");
    } else {
        s.max_memory = v;
    }

    SEXP rows = Rf_GetOption1(sym.max_rows);
    if (rows == R_NilValue) {
        s.max_rows = 1e7;
    } else if (!number_of(rows, &v) || v < 0) {
        Rf_errorcall(R_NilValue, "option `zazirezo.max_rows` must be a number of rows");
    } else {
        s.max_rows = v;
    }

    SEXP progress = Rf_GetOption1(sym.progress);
    if (progress == R_NilValue) progress = session_value(session, sym.interactive);
    if (progress == R_NilValue) {
        s.progress = false;
    } else if (TYPEOF(progress) != LGLSXP || XLENGTH(progress) != 1 ||
               LOGICAL(progress)[0] == NA_LOGICAL) {
        Rf_errorcall(R_NilValue, "option `zazirezo.progress` must be TRUE or FALSE, e.g. "
                                 "options(zazirezo.progress = TRUE)");
    } else {
        s.progress = LOGICAL(progress)[0] == TRUE;
    }
    SEXP after = Rf_GetOption1(sym.progress_after);
    if (after == R_NilValue) {
        s.progress_after = 1;
    } else if (!number_of(after, &v) || !(v >= 0)) {
        Rf_errorcall(R_NilValue, "option `zazirezo.progress_after` must be a number of seconds "
                                 "(0 or more), e.g. options(zazirezo.progress_after = 1)");
    } else {
        s.progress_after = v;
    }
    SEXP utf8 = session_value(session, sym.native_as_is);
    s.native_as_is = TYPEOF(utf8) == LGLSXP && XLENGTH(utf8) == 1 && LOGICAL(utf8)[0] == TRUE;
    return s;
}

void zzr_read_items(SEXP items, ZzrItems *out)
{
    // The slots of as_items()'s record (R/items.R), by position.
    enum { kData, kKind, kUnit, kCount, kOrigin, kIds, kTokens, kIndex, kTree, kArg, kInGroup };
    if (TYPEOF(items) != VECSXP || XLENGTH(items) <= kInGroup)
        Rf_errorcall(R_NilValue, "the items of a search must come from as_items()");
    out->data = VECTOR_ELT(items, kData);
    out->kind = Rf_asInteger(VECTOR_ELT(items, kKind));
    out->count = static_cast<R_xlen_t>(Rf_asReal(VECTOR_ELT(items, kCount)));
    out->origin = VECTOR_ELT(items, kOrigin);
    if (out->origin != R_NilValue &&
        (TYPEOF(out->origin) != INTSXP || XLENGTH(out->origin) < 0))
        Rf_errorcall(R_NilValue, "the items of a search must come from as_items()");
    out->index = VECTOR_ELT(items, kIndex);
    out->tree = VECTOR_ELT(items, kTree);
    SEXP arg = VECTOR_ELT(items, kArg);
    out->arg = TYPEOF(arg) == STRSXP && XLENGTH(arg) == 1 ? R_CHAR(STRING_ELT(arg, 0)) : "x";
    out->in_group = Rf_asLogical(VECTOR_ELT(items, kInGroup)) == TRUE;
    if (out->kind != SFA_SA_BYTES && out->kind != SFA_SA_UTF8 && out->kind != SFA_SA_IDS)
        Rf_errorcall(R_NilValue, "the items of a search must come from as_items()");
}

double zzr_arg_whole(SEXP value, const char *name, double lowest, bool allow_inf, bool int_max)
{
    double v;
    const bool number = !OBJECT(value) && number_of(value, &v);
    if (number && allow_inf && v == R_PosInf) return 0;
    const double highest = int_max ? INT_MAX : kMaxExact;
    if (!number || !std::isfinite(v) || v != std::trunc(v) || v < lowest || v > highest)
        Rf_errorcall(R_NilValue, "`%s` must be a whole number of at least %.0f%s", name, lowest,
                     allow_inf ? " or Inf" : "");
    return v;
}

bool zzr_arg_flag(SEXP value, const char *name)
{
    if (TYPEOF(value) != LGLSXP || XLENGTH(value) != 1 || LOGICAL(value)[0] == NA_LOGICAL)
        Rf_errorcall(R_NilValue, "`%s` must be TRUE or FALSE", name);
    return LOGICAL(value)[0] != 0;
}

int zzr_arg_locate(SEXP value)
{
    if (TYPEOF(value) == STRSXP && XLENGTH(value) == 1 && STRING_ELT(value, 0) != NA_STRING &&
        std::strcmp(R_CHAR(STRING_ELT(value, 0)), "first") == 0)
        return 2;
    return zzr_arg_flag(value, "locate") ? 1 : 0;
}

int zzr_arg_flag_or(SEXP value, const char *name, const char *word)
{
    if (TYPEOF(value) == LGLSXP && XLENGTH(value) == 1 && LOGICAL(value)[0] != NA_LOGICAL)
        return LOGICAL(value)[0] != 0 ? 1 : 0;
    if (TYPEOF(value) == STRSXP && XLENGTH(value) == 1 && STRING_ELT(value, 0) != NA_STRING &&
        std::strcmp(R_CHAR(STRING_ELT(value, 0)), word) == 0)
        return 2;
    Rf_errorcall(R_NilValue, "`%s` must be TRUE, FALSE or \"%s\"", name, word);
}

uint64_t zzr_arg_min_strings(SEXP value, R_xlen_t n, bool in_group, bool *none)
{
    *none = false;
    if (value == R_NilValue) {
        *none = n == 0;
        return static_cast<uint64_t>(n);
    }
    double v;
    if (OBJECT(value) || !number_of(value, &v) || !std::isfinite(v) || v != std::trunc(v) || v < 1)
        Rf_errorcall(R_NilValue, "`min_strings` must be a whole number of at least 1");
    if (v > static_cast<double>(n)) {
        // Nothing occurs in more strings than a group has: no answer.  Asked
        // of the strings given, it is asking for the impossible.
        if (in_group || n == 0) {
            *none = true;
            return 0;
        }
        Rf_errorcall(R_NilValue, "`min_strings` must be at most the number of strings (%.0f)",
                     static_cast<double>(n));
    }
    return static_cast<uint64_t>(v);
}

SEXP zzr_items_source(const ZzrItems &items, const ZzrSettings &settings, SaSource *source)
{
    SEXP x = items.data;
    if (items.kind != SFA_SA_UTF8) {
        zzr_borrow_source(x, items.kind, source);
        return Rf_protect(x);
    }
    if (TYPEOF(x) != STRSXP) Rf_errorcall(R_NilValue, "text needs a character vector");
    SEXP text = Rf_protect(x);
    bool ascii = true;
    for (R_xlen_t i = 0, n = XLENGTH(x); i < n; ++i) {
        SEXP element = STRING_ELT(x, i);
        if (element == NA_STRING)
            Rf_errorcall(R_NilValue, "`%s` must not hold NA (element %d)", items.arg,
                         zzr_given(items, static_cast<uint64_t>(i)));
        if (all_ascii(R_CHAR(element), static_cast<size_t>(LENGTH(element)))) continue;
        ascii = false;
        const cetype_t ce = Rf_getCharCE(element);
        // Bytes-marked text has no declared encoding; in the default unit
        // its bytes are read as UTF-8, which the engine checks as it reads
        // them, like text in any other mark.
        if (ce == CE_UTF8 || ce == CE_BYTES || (ce == CE_NATIVE && settings.native_as_is)) continue;
        if (text == x) {
            text = Rf_duplicate(x);
            Rf_unprotect(1);
            Rf_protect(text);
        }
        SET_STRING_ELT(text, i, Rf_mkCharCE(Rf_translateCharUTF8(element), CE_UTF8));
    }
    zzr_borrow_source(text, items.kind, source);
    // ASCII text has one byte per character: the byte engine gives the same
    // positions and answers without decoding or ranking code points.
    if (ascii) source->kind = SFA_SA_BYTES;
    return text;
}

SEXP zzr_status_error(int status, const ZzrItems &items, const SaSource &source)
{
    switch (status) {
    case SFA_SA_OK:
    case SFA_SA_INTERRUPTED:
        return R_NilValue;
    case SFA_SA_INVALID: {
        const size_t bad = sfa_sa_first_invalid(&source);
        if (bad != SIZE_MAX)
            Rf_errorcall(R_NilValue,
                         "`%s` holds text that is not valid UTF-8 (element %d); use unit = "
                         "\"byte\" to store its bytes as they are",
                         items.arg, zzr_given(items, bad));
        Rf_errorcall(R_NilValue, "the engine refused the search's input");
    }
    case SFA_SA_TOO_LARGE:
        Rf_errorcall(R_NilValue, "the input is too large to index; split it into groups");
    default:
        Rf_errorcall(R_NilValue, "not enough memory for the search");
    }
}

void zzr_check_memory(double bytes, const ZzrSettings &settings, const char *what, const char *fix)
{
    // A stopped call's suffix sort may still be finishing, holding its
    // text and array: until it does, they count against this call too.
    const double stranded = static_cast<double>(sfa_sa_abandoned_bytes());
    if (!(bytes + stranded > settings.max_memory)) return;
    char need[32], limit[32], held[32];
    if (stranded > 0)
        Rf_errorcall(R_NilValue,
                     "the %s would need up to %s of memory, with %s still held by an "
                     "interrupted search finishing its sort, more than the limit of %s; wait a "
                     "few seconds for it, or %s",
                     what, format_bytes(bytes + stranded, need, sizeof need),
                     format_bytes(stranded, held, sizeof held),
                     format_bytes(settings.max_memory, limit, sizeof limit), fix);
    Rf_errorcall(R_NilValue, "the %s would need up to %s of memory, more than the limit of %s; %s",
                 what, format_bytes(bytes, need, sizeof need),
                 format_bytes(settings.max_memory, limit, sizeof limit), fix);
}

void zzr_check_rows(double rows, const ZzrSettings &settings, const char *what, const char *fix)
{
    if (!(rows > settings.max_rows)) return;
    char count[48], limit[48];
    Rf_errorcall(R_NilValue, "%s would have %s rows, more than `zazirezo.max_rows` (%s): %s", what,
                 zzr_big_mark(rows, count, sizeof count),
                 zzr_big_mark(settings.max_rows, limit, sizeof limit), fix);
}

namespace {

// The bytes of the index's order as R holds it: items counted from the
// lengths (for UTF-8, bytes at most, or exactly the characters).
double order_bytes(const SaSource &source, bool exact)
{
    double items = 0;
    for (size_t s = 0; s < source.string_count; ++s) {
        if (exact && source.kind == SFA_SA_UTF8 && source.lengths[s] > 0)
            items += static_cast<double>(
                sfa_utf8_count(static_cast<const char *>(source.data[s]), source.lengths[s]));
        else
            items += static_cast<double>(source.lengths[s]);
    }
    const bool narrow = items + static_cast<double>(source.string_count) <= INT_MAX;
    return items * (narrow ? 4 : 8);
}

}  // namespace

void zzr_check_index_memory(const SaSource &source, const ZzrSettings &settings, int search,
                            bool keeps_order)
{
    if (std::isinf(settings.max_memory)) return;
    // The exact estimate reads the whole input; most inputs pass on the bound.
    double need = static_cast<double>(search < 0 ? sfa_sa_memory_bound(&source)
                                                 : sfa_sa_search_bound(&source, search));
    if (keeps_order) need += order_bytes(source, false);
    if (need + static_cast<double>(sfa_sa_abandoned_bytes()) > settings.max_memory) {
        need = static_cast<double>(search < 0 ? sfa_sa_memory_estimate(&source)
                                              : sfa_sa_search_estimate(&source, search));
        if (keeps_order) need += order_bytes(source, true);
    }
    zzr_check_memory(need, settings, "suffix array",
                     "split the input into groups, or raise the limit with "
                     "options(zazirezo.max_memory = <bytes>)");
}

SaOptions zzr_engine_options(const ZzrSettings &settings, ZzrSearchProgress *bar, ZzrWork work,
                             bool builds, bool located)
{
    *bar = ZzrSearchProgress{settings.progress, false, -1, -1, std::chrono::steady_clock::now(),
                             settings.progress_after, work, builds, located, -1, 0.0, 0.0, 0.0,
                             nullptr, -1, 0, 1};
    return SaOptions{settings.threads, zzr_poll_search, bar};
}

/* The settings a call would read now, for the R side (the tree's memory
 * guard, the groups, the tree's bar): c(threads, max_memory, max_rows,
 * progress, progress_after). */
ZZR_EXPORT SEXP R_zzrSettings(SEXP session)
{
    const ZzrSettings settings = zzr_read_settings(session);
    SEXP out = Rf_protect(Rf_allocVector(REALSXP, 5));
    REAL(out)[0] = settings.threads;
    REAL(out)[1] = settings.max_memory;
    REAL(out)[2] = settings.max_rows;
    REAL(out)[3] = settings.progress ? 1 : 0;
    REAL(out)[4] = settings.progress_after;
    SEXP names = Rf_protect(Rf_allocVector(STRSXP, 5));
    const char *tags[] = {"threads", "max_memory", "max_rows", "progress", "progress_after"};
    for (int i = 0; i < 5; ++i) SET_STRING_ELT(names, i, Rf_mkChar(tags[i]));
    Rf_setAttrib(out, R_NamesSymbol, names);
    Rf_unprotect(2);
    return out;
}

/* The text of `items` (whole characters) as UTF-8, for the functions that
 * hand R text on to other entry points (string sets, common prefixes): the
 * conversion of zzr_items_source, then the engine's validity check, which
 * names the first element that is not UTF-8.  Text that needs no
 * conversion comes back as it is. */
ZZR_EXPORT SEXP R_zzrUtf8Text(SEXP items_record, SEXP session)
{
    ZzrItems items;
    zzr_read_items(items_record, &items);
    const ZzrSettings settings = zzr_read_settings(session);
    SaSource source;
    SEXP text = zzr_items_source(items, settings, &source);
    if (source.kind == SFA_SA_UTF8 && sfa_sa_first_invalid(&source) != SIZE_MAX)
        zzr_status_error(SFA_SA_INVALID, items, source);
    Rf_unprotect(1);
    return text;
}
