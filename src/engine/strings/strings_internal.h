/*
 * strings_internal.h: the parts of the strings subsystem that neither the R
 * binding nor the other subsystems use: custom ItemOps records, the item
 * copies, span and item accessors, member removal, the hexadecimal printer
 * and the test hooks.  The strings subsystem itself and the engine tests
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

/* Releases the record only and hands its item buffer to the caller (who then
 * owns it, whatever `borrowed` says).  Null gives null. */
void *sfa_string_free_keep_items(ItemString *string);

/* Address of item `index` (the end-marker index gives the address just past
 * the stored items, which must not be read); null when index >= item_count.
 * `string` must not be null. */
void *sfa_string_item(const ItemString *string, uint32_t index);

/* Built-in copies of one item: one byte, or one uint32_t. */
void sfa_default_copy(const void *src, void *dst);
void sfa_item32_copy(const void *src, void *dst);

/* New ItemOps record; each null argument becomes the built-in operation.
 * Null when memory runs out.  Release with sfa_ops_free. */
ItemOps *sfa_ops_new(SfaCompareItems compare, SfaCopyItem copy, SfaPrintSpan print);
void sfa_ops_free(ItemOps *ops);

/* Rewrites the shared default record (null arguments restore the built-in
 * operations); every string pointing at it changes behaviour at once. */
void sfa_ops_set_defaults(SfaCompareItems compare, SfaCopyItem copy, SfaPrintSpan print);

/* Attaches ops (null: the shared default record) and returns the previous
 * record; null for a null string. */
ItemOps *sfa_string_set_ops(ItemString *string, ItemOps *ops);

/* The shared records of four-byte items: code points (UTF-8 printer), token
 * ids (id printer).  Static storage, never released. */
ItemOps *sfa_codepoint_ops(void);
ItemOps *sfa_token_ops(void);

/* Copies string, start and extra, and writes *src->end through dst->end (the
 * dst->end pointer itself is kept).  Nothing when either is null. */
void sfa_span_copy(const StringSpan *src, StringSpan *dst);

/* Hexadecimal printer: "%.2X " per byte, 16 to a line, then "[%.2X]" for a
 * non-zero extra.  The text is the caller's (release with sfa_mem_free or
 * free); a span starting at the end marker gives the constant "<eos>", which
 * is never released.  Null when memory runs out. */
char *sfa_print_span_hex(StringSpan *span);

/* Unlinks the first member whose id equals string->id (the member is not
 * released).  Nothing when either is null or no member matches. */
void sfa_stringset_remove(StringSet *set, ItemString *string);

/* Test hook: draws n string ids without making a string, as n creations
 * would: lets tests reach ids that only a long session gets to.  Not
 * thread-safe (it is the counter every creation draws from). */
void sfa_string_ids_skip(uint64_t n);

#ifdef __cplusplus
}
#endif

#endif /* SUFARBO_STRINGS_INTERNAL_H */
