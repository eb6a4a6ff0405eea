/*
 * strings_internal.h: the parts of the strings subsystem that are no part of
 * its contract: the shared records of four-byte items, their copy, and the
 * test hooks.  The strings subsystem itself and the engine tests
 * (tests/engine, tests/fuzz) include it; what strings.h says of records,
 * failures and the allocation layer holds here too.
 */
#ifndef SUFARBO_STRINGS_INTERNAL_H
#define SUFARBO_STRINGS_INTERNAL_H

#include "strings.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Number of sfa_mem_alloc calls that returned a block since load. */
uint64_t sfa_mem_alloc_count(void);

/* The most bytes held at once through sfa_mem_alloc since the last
 * sfa_mem_peak_reset, as the C allocator sizes its blocks and less the
 * pages handed back from blocks kept (0 where the allocator cannot tell
 * sizes): what the tests hold the memory estimates to.  The reset starts
 * the count from the bytes held now. */
uint64_t sfa_mem_peak_bytes(void);
void sfa_mem_peak_reset(void);

/* Built-in copy of one uint32_t item (the copy of the four-byte records). */
void sfa_item32_copy(const void *src, void *dst);

/* The shared records of four-byte items: code points (UTF-8 printer), token
 * ids (id printer).  Static storage, never released. */
ItemOps *sfa_codepoint_ops(void);
ItemOps *sfa_token_ops(void);

/* Test hook: draws n string ids without making a string, as n creations
 * would: lets tests reach ids that only a long session gets to.  Not
 * thread-safe (it is the counter every creation draws from). */
void sfa_string_ids_skip(uint64_t n);

#ifdef __cplusplus
}
#endif

#endif /* SUFARBO_STRINGS_INTERNAL_H */
