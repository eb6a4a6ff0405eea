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

/* Draws "\r<what> [====    ] nn%" on standard error. */
void zzr_print_bar(const char *what, int percent);

/* Turns the progress bar of tree builds on (TRUE) or off; returns the
 * previous setting.  Off at load time. */
ZZR_EXPORT SEXP R_setBuildProgress(SEXP flag);

#endif
