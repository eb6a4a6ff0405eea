/*
 * progress.h: long tree builds from R, which show a progress bar and can be
 * interrupted with Ctrl-C.
 */
#ifndef ZAZIREZO_PROGRESS_H
#define ZAZIREZO_PROGRESS_H

#include "binding.h"
#include "tree.h"

/* What zzr_build_tree reports besides the tree. */
enum ZzrBuild {
    ZZR_BUILD_DONE = 0,        /* the tree holds every member */
    ZZR_BUILD_NOMEM = 1,       /* memory ran out; nothing is left allocated */
    ZZR_BUILD_INTERRUPTED = 2, /* the user interrupted; nothing is left allocated */
    ZZR_BUILD_TOO_LARGE = 3    /* past what one tree holds; nothing is left allocated */
};

/* A tree holding every member of `set` (null: an empty tree), or null with
 * the reason in *outcome.  While it runs, the engine's progress hook checks
 * for a user interrupt, from a frame of its own so that R never unwinds
 * through the engine, and draws the progress bar when R asked for one.  No R
 * error is raised here: the caller raises the interrupt once the engine has
 * returned. */
SuffixTree *zzr_build_tree(StringSet *set, ZzrBuild *outcome);

/* 1 when the user pressed Ctrl-C: R's check runs in a frame of its own, so
 * R never unwinds through the caller (an engine poll, say). */
int zzr_user_interrupted(void);

/* Draws "\r<what> [====    ] nn%" on standard error, or in cli's look
 * (see progress.cpp) when cli is installed and the session is interactive. */
void zzr_print_bar(const char *what, int percent);

/* Where a call on the suffix array stands after the engine's poll (phase,
 * done, total) came `seconds` into it: *stage names the stage, and the
 * result is the overall fraction, 0 to 1, never below an earlier one of the
 * call.  Updates the bar's record; draws nothing. */
struct ZzrSearchProgress;
double zzr_progress_step(ZzrSearchProgress *bar, int phase, uint64_t done, uint64_t total,
                         double seconds, const char **stage);

/* Draws the bar of a call: its work, the stage and the overall percent, and
 * in cli's look the time left. */
void zzr_draw_search_bar(ZzrSearchProgress *bar, const char *stage, int percent, double seconds);

/* Turns the progress bar of tree builds on (TRUE: drawn after a second; or
 * the seconds a build runs before its bar is drawn) or off; returns whether
 * it was on.  Off at load time. */
ZZR_EXPORT SEXP R_setBuildProgress(SEXP flag);

#endif
