/*
 * args.h: the one argument layer of the searches.
 *
 * Every search routine reads its R arguments through these functions, in
 * the manner of one reader per kind of argument (a whole number, a flag, the
 * number of strings, the items, the settings), so that a range or a message
 * is written once.  Each reader raises the R error itself, worded for the
 * user with the argument's R name, before anything native exists; none
 * returns on failure.
 */
#ifndef ZAZIREZO_ARGS_H
#define ZAZIREZO_ARGS_H

#include "binding.h"
#include "suffix_array.h"

/* What a call may take, read once from the package's options (or the
 * session's defaults) by zzr_read_settings. */
struct ZzrSettings {
    int threads;         /* 1 .. 1024 */
    double max_memory;   /* bytes; +Inf for no limit */
    double max_rows;     /* rows a located answer may have */
    bool progress;       /* draw the bar of a long call */
    double progress_after; /* seconds a call runs before its bar is drawn */
    bool native_as_is;   /* native text is read as its bytes (UTF-8 or ASCII session) */
};

/* The settings from options zazirezo.threads, zazirezo.max_memory,
 * zazirezo.max_rows, zazirezo.progress and zazirezo.progress_after; an unset option takes the
 * default in `session` (the package's session cache: machine_memory,
 * threads, interactive, native_as_is).  An R error names an option of the wrong kind. */
ZzrSettings zzr_read_settings(SEXP session);

/* The record that as_items() makes in R, read by position. */
struct ZzrItems {
    SEXP data;           /* character vector, list of integer ids, or R_NilValue */
    int kind;            /* SFA_SA_BYTES, SFA_SA_UTF8 or SFA_SA_IDS */
    R_xlen_t count;      /* strings as given, empty ones included */
    SEXP origin;         /* integer positions (from 1) of data's strings, or R_NilValue */
    SEXP index;          /* a suffix array reference, or R_NilValue */
    SEXP tree;           /* a suffix tree object (an R list), or R_NilValue */
    const char *arg;     /* the R argument the items came from, for messages */
    bool in_group;       /* one group of a grouped search */
};

void zzr_read_items(SEXP items, ZzrItems *out);

/* A whole number from `lowest` to 2^53, or Inf when allow_inf (read as 0,
 * "no bound"); the error says "`name` must be a whole number of at least
 * lowest[ or Inf]".  Capped at INT_MAX when `int_max`. */
double zzr_arg_whole(SEXP value, const char *name, double lowest, bool allow_inf, bool int_max);

/* TRUE or FALSE; "`name` must be TRUE or FALSE" otherwise. */
bool zzr_arg_flag(SEXP value, const char *name);

/* `locate`: FALSE (0), TRUE (1), or the string "first" (2), which R's
 * case-folded searches pass to have each answer's first occurrence
 * without every occurrence, so that no row limit applies to rows that
 * are not made.  The user's error names TRUE and FALSE alone. */
int zzr_arg_locate(SEXP value);

/* TRUE (1), FALSE (0) or the string `word` (2); "`name` must be TRUE, FALSE
 * or "word"" otherwise. */
int zzr_arg_flag_or(SEXP value, const char *name, const char *word);

/* min_strings against the n strings of a search: NULL for all of them, or a
 * whole number from 1 to n.  Within a group more than n is no error, and
 * *none says that the group has no answer. */
uint64_t zzr_arg_min_strings(SEXP value, R_xlen_t n, bool in_group, bool *none);

/* The strings of `items` as an engine source, borrowed from the vector
 * returned (protected once; the caller unprotects it): for whole characters
 * the text with every element R marks in another encoding converted to
 * UTF-8 (a copy, only when there is one to convert), ASCII text given to the
 * byte engine (the same positions, without decoding); token ids as they
 * are.  Bytes-marked text is read as UTF-8.  An R error for NA; validity
 * is left to the engine. */
SEXP zzr_items_source(const ZzrItems &items, const ZzrSettings &settings, SaSource *source);

/* Stops with the error for an engine status other than SFA_SA_OK, after the
 * caller has released everything native; for SFA_SA_INVALID, the first
 * string the engine finds not valid UTF-8 is named.  Returns R_NilValue for
 * SFA_SA_INTERRUPTED, which the R side raises as an interrupt. */
SEXP zzr_status_error(int status, const ZzrItems &items, const SaSource &source);

/* An R error unless `bytes` fit the memory limit: "the `what` would need up
 * to B of memory, more than the limit of L; `fix`". */
void zzr_check_memory(double bytes, const ZzrSettings &settings, const char *what, const char *fix);

/* Bytes the texts of an answer take in R: `texts` strings of `items` items
 * in all, each a CHARSXP header and its items (one byte each in the byte
 * unit, at most 4 bytes of UTF-8 a character, 4 a token id). */
inline double zzr_text_bytes(int kind, double texts, double items)
{
    return texts * 56 + items * (kind == SFA_SA_BYTES ? 1 : 4);
}

/* An R error unless `rows` fit the row limit: "`what` would have N rows,
 * more than `zazirezo.max_rows` (M): `fix`". */
void zzr_check_rows(double rows, const ZzrSettings &settings, const char *what, const char *fix);

/* Memory bound of building an index of `source` and running one kind of
 * search on it (SFA_SA_HOLDS_*; negative: the largest of them), the exact
 * estimate only when the quick bound is over the limit, checked.  With
 * `keeps_order`, the index's order copied into an R vector beside it (4
 * bytes an item, 8 past INT_MAX positions) counts too. */
void zzr_check_index_memory(const SaSource &source, const ZzrSettings &settings, int search = -1,
                            bool keeps_order = false);

/* The engine's options for the settings, polling through *bar, whose stages
 * are those of `work`, after a build for the call when `builds`, with the
 * answers' occurrences listed when `located`. */
struct ZzrSearchProgress;
enum ZzrWork : int;
SaOptions zzr_engine_options(const ZzrSettings &settings, ZzrSearchProgress *bar,
                             ZzrWork work = static_cast<ZzrWork>(0), bool builds = false,
                             bool located = false);

/* The source a search runs on: the index of items.index with its own
 * strings (*given), or the items' text (zzr_items_source), checked against
 * the memory limit of the build and `search` (as zzr_check_index_memory),
 * for an index built for the call (*given null).  The
 * strings' vector is returned protected once. */
SEXP zzr_open(const ZzrItems &items, const ZzrSettings &settings, SaSource *source,
              SuffixArray **given, int search = -1);

/* Position (from 1) among the strings given of the engine's string s. */
inline int zzr_given(const ZzrItems &items, uint64_t s)
{
    return items.origin == R_NilValue ? static_cast<int>(s) + 1
                                      : INTEGER(items.origin)[s];
}

/* 1234567 as "1,234,567" into buf. */
const char *zzr_big_mark(double n, char *buf, size_t size);

#endif
