/*
 * analysis_internal.h: the part of the analysis subsystem that is no part of
 * its contract and that only the subsystem itself and the engine's tests and
 * tools use: the form of the shared-substring search that answers null on
 * failure.
 */
#ifndef SUFARBO_ANALYSIS_INTERNAL_H
#define SUFARBO_ANALYSIS_INTERNAL_H

#include "analysis.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The answer of sfa_longest_shared_substring_checked, or null when it
 * fails (as with sfa_longest_substrings). */
StringSet *sfa_longest_shared_substring(SuffixTree *tree, uint32_t min_len, int max_len,
                                        uint32_t min_strings);

#ifdef __cplusplus
}
#endif

#endif /* SUFARBO_ANALYSIS_INTERNAL_H */
