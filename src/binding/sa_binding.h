/*
 * sa_binding.h: what the entry points on the suffix-array engine share.
 */
#ifndef ZAZIREZO_SA_BINDING_H
#define ZAZIREZO_SA_BINDING_H

#include <chrono>

#include "binding.h"
#include "suffix_array.h"

/* The work of one call, which names the stages of its bar and weighs them:
 * the engine's phase numbers restart from 0 with each operation, so the bar
 * learns from the call which operations follow one another. */
enum ZzrWork : int {
    ZZR_WORK_OTHER = 0,        /* one operation, stages numbered */
    ZZR_WORK_INDEX,            /* a build alone */
    ZZR_WORK_RESTORE,          /* a build from a saved order */
    ZZR_WORK_REPEATED,         /* the longest repeats */
    ZZR_WORK_SHARED,           /* the longest common substrings */
    ZZR_WORK_PASSAGES,         /* passages, counted */
    ZZR_WORK_PASSAGES_LOCATED, /* passages counted, then located */
    ZZR_WORK_MATCHES,          /* maximal exact matches */
    ZZR_WORK_FIND              /* pattern look-ups */
};

/* The progress bar of one call, drawn once it has run for `after` seconds,
 * with one overall percent that never goes back (see progress.cpp). */
struct ZzrSearchProgress {
    bool show;
    bool bar_drawn;
    int last_percent;
    int last_phase;
    std::chrono::steady_clock::time_point started;
    double after;          /* seconds before the first draw */
    ZzrWork work;
    bool builds;           /* a build comes before the search */
    bool located;          /* the search locates its answers */
    int operation;         /* operations begun, less one (-1: none yet) */
    double operation_from; /* overall fraction where the operation began */
    double phase_began;    /* seconds into the call when last_phase began */
    double overall;        /* the highest overall fraction reached */
    const char *last_stage;
    int look;              /* -1 not asked yet, 0 the plain bar, 1 cli's */
    int part, parts;       /* a call of several like searches (both strands):
                              this one's place among them, and how many */
};

/* Moves *bar on to the next of its call's `parts` like searches, whose
 * stages start again; the overall percent goes on from where it was. */
void zzr_progress_next_part(ZzrSearchProgress *bar);

/* The finalizer of a reference that owns an engine result record: release_arrays
 * releases the record's arrays, then the record goes, and the reference is
 * cleared.  Called again on a cleared reference, it does nothing. */
template <typename T, void (*release_arrays)(T *)>
void zzr_release_held(SEXP holder)
{
    T *record = static_cast<T *>(R_ExternalPtrAddr(holder));
    if (record != nullptr) {
        release_arrays(record);
        sfa_mem_free(record);
    }
    R_ClearExternalPtr(holder);
}

/* A zero-filled result record, owned from the start by a new protected
 * reference in *holder, so that every exit after it, an R error included,
 * releases the engine's arrays.  The caller unprotects the reference. */
template <typename T, void (*release_arrays)(T *)>
T *zzr_held_record(SEXP *holder)
{
    *holder = Rf_protect(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
    R_RegisterCFinalizer(*holder, zzr_release_held<T, release_arrays>);
    T *record = static_cast<T *>(sfa_mem_alloc(sizeof(T)));
    if (record == nullptr) Rf_error("not enough memory for the search");
    R_SetExternalPtrAddr(*holder, record);
    return record;
}

/* Runs search(index) on `given`, or on an index of `source` built for the
 * call and released after it.  The engine's status: the build's when it
 * fails, otherwise the search's. */
template <typename Search>
int zzr_on_index(SuffixArray *given, const SaSource &source, const SaOptions &options,
                 Search search)
{
    SuffixArray *index = given;
    int status = given != nullptr ? SFA_SA_OK : sfa_sa_build(&source, &options, &index);
    if (status != SFA_SA_OK) return status;
    status = search(index);
    if (given == nullptr) sfa_sa_free(index);
    return status;
}

/* The engine's poll function: checks for Ctrl-C and draws the bar.  Called
 * by the engine on the calling thread only. */
int zzr_poll_search(int phase, uint64_t done, uint64_t total, void *data);

/* Borrows the strings of x: a character vector (kind BYTES or UTF8) or a
 * list of integer vectors (IDS).  The arrays come from R_alloc, released by
 * R when the call returns, however it returns.  Raises an R error for an
 * input of the wrong type, or of more than INT_MAX strings (answers number
 * them by R integers): call it before anything native is allocated. */
void zzr_borrow_source(SEXP x, int kind, SaSource *source);

/* The texts of `count` substrings of x at `positions`, each of lengths[i]
 * items (or, lengths null, of length_of_all): a character vector for text,
 * a list of integer vectors for token ids.  Positions of one string in
 * increasing order are read in one forward scan of its UTF-8. */
SEXP zzr_texts_at(SEXP x, int kind, size_t count, const SaPosition *positions,
                  const uint64_t *lengths, uint64_t length_of_all);

/* The index of a suffix array reference and the strings it was built over,
 * borrowed into *source (*data is their R vector).  An R error for anything
 * but a live reference. */
SuffixArray *zzr_index_of(SEXP ref, SaSource *source, SEXP *data);

#endif
