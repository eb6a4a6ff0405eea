/*
 * strings.h: item strings, item operations, spans, printers and string sets.
 *
 * The unit of text of the sufarbo engine is the item string: item_count - 1
 * stored items of item_size bytes each, followed by an end marker that has no
 * storage and equals only the end marker of the same string record.  Every
 * string points at an ItemOps record through which items are compared, copied
 * and printed, so the tree and the searches work for any item type.
 *
 * Failure convention: null records, out-of-range indexes and exhausted memory
 * give the operation's neutral result (null, 0 or nothing done) and no message.
 *
 * Every engine allocation goes through sfa_mem_alloc / sfa_mem_free, which lets
 * tests make the Nth allocation from now fail (sfa_mem_fail_after).
 *
 * The process-wide state of the engine (the allocation counters, the string
 * id counter, the shared ItemOps records, the print rings, and those of the
 * other subsystems) is listed in src/engine/STATE.md, with what another
 * thread may touch of it.
 */
#ifndef SUFARBO_STRINGS_H
#define SUFARBO_STRINGS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------
 * Allocation layer
 * ------------------------------------------------------------------------- */

/* Zero-filled block of `size` bytes, or null when memory runs out, when
 * `size` is 0, or when an injected failure fires.  Release with sfa_mem_free
 * (the blocks come from the C allocator, so free() releases them as well). */
void *sfa_mem_alloc(size_t size);

/* Releases a block from sfa_mem_alloc; null is ignored. */
void sfa_mem_free(void *block);

/* Arms failure injection: the nth call of sfa_mem_alloc from now (n >= 1)
 * returns null, and every later call succeeds again.  n = 0 disarms. */
void sfa_mem_fail_after(uint64_t n);

/* 1 once the armed failure has fired (and until the next sfa_mem_fail_after),
 * else 0.  A sweep over n = 1, 2, ... ends at the first n that does not fire. */
int sfa_mem_failure_fired(void);

/* ---------------------------------------------------------------------------
 * Records
 * ------------------------------------------------------------------------- */

typedef struct ItemString ItemString;
typedef struct ItemOps ItemOps;
typedef struct StringSpan StringSpan;
typedef struct StringSet StringSet;

/* 0 when equal; negative / positive when a orders before / after b.  The
 * engine only tests the result for 0. */
typedef int (*SfaCompareItems)(const void *a, const void *b);
/* Copies one item from src to dst. */
typedef void (*SfaCopyItem)(const void *src, void *dst);
/* Renders a span as NUL-terminated text; ownership is the printer's rule. */
typedef char *(*SfaPrintSpan)(StringSpan *span);

struct ItemOps {
    SfaCompareItems compare_items;
    SfaCopyItem copy_item;
    SfaPrintSpan print_span;
};

struct ItemString {
    int64_t id;                 /* from the process-wide string id counter (first string: 1) */
    ItemString *set_next;       /* next member of the holding set, null at its tail */
    ItemString **set_prev_link; /* &predecessor->set_next, or &set->first */
    unsigned char *items;       /* (item_count - 1) * item_size bytes */
    unsigned char borrowed;     /* 1: items belong to the caller, never released here */
    uint32_t item_count;        /* stored items + 1 (the end marker) */
    uint32_t item_size;         /* bytes per item, never 0 */
    ItemOps *ops;               /* never null: the shared default record unless set */
};

struct StringSpan {
    ItemString *string;
    int32_t start;   /* first item; -1 marks an empty span */
    int32_t *end;    /* -> index of the last item, inclusive (own_end or a shared value) */
    int32_t own_end;
    int32_t extra;   /* one further item shown in brackets when not 0 */
};

struct StringSet {
    ItemString *first; /* newest member, null when empty */
    int32_t count;
};

/* Visit function of sfa_stringset_foreach: (member, user data).  Its result is
 * ignored. */
typedef int (*SfaStringVisitor)(ItemString *member, void *data);

/* The shared default ItemOps record to which new strings point. */
ItemOps *sfa_default_ops(void);

/* ---------------------------------------------------------------------------
 * Item strings
 * ------------------------------------------------------------------------- */

/* New string holding a copy of count items of item_size bytes (zero items when
 * `items` is null), with the shared default ops and the next string id.  Null
 * when item_size or count is 0 or when memory runs out; a failed item buffer
 * releases the record but the drawn id stays used.  Release with
 * sfa_string_free. */
ItemString *sfa_string_new(const void *items, uint32_t item_size, uint32_t count);

/* Fills a caller-provided record to refer to the caller's items (borrowed = 1,
 * a fresh id, default ops).  count may be 0.  Does nothing for a null record,
 * null items or an item_size of 0. */
void sfa_string_init_borrowed(ItemString *record, void *items, uint32_t item_size,
                              uint32_t count);

/* Releases the record and, unless borrowed, its item buffer.  Does not unlink
 * the string from a set.  Null is ignored. */
void sfa_string_free(ItemString *string);

/* Releases the record only and returns its item buffer, which the caller then
 * owns (release with sfa_mem_free), whatever `borrowed` says.  Does not
 * unlink the string from a set.  Null gives null. */
void *sfa_string_free_keep_items(ItemString *string);

/* item_count - 1, or 0 for null. */
uint32_t sfa_string_length(const ItemString *string);

/* Address of item `index`, or null when index >= item_count.  The end-marker
 * index gives the address just past the stored items, which has no storage
 * and must not be read or written.  `string` must not be null. */
void *sfa_string_item(const ItemString *string, uint32_t index);

/* 1 when item i of a equals item j of b under a's compare_items; an end marker
 * equals only the end marker of the same record.  0 for null strings or
 * indexes out of range. */
int sfa_string_items_equal(const ItemString *a, uint32_t i, const ItemString *b, uint32_t j);

/* Number of equal items from a[i] and b[j] onward, at most `maximum`; end
 * markers count only for the same record.  0 for nulls or indexes out of
 * range. */
uint32_t sfa_string_common_run(const ItemString *a, uint32_t i, const ItemString *b,
                               uint32_t j, uint32_t maximum);

/* Copies item i of src into item j of dst with src's copy_item; nothing for
 * nulls, indexes out of range or either end marker. */
void sfa_string_copy_item(const ItemString *src, uint32_t i, ItemString *dst, uint32_t j);

/* Built-in comparison of one-byte items: bytes read as signed 8-bit values,
 * so 0x80..0xFF order before 0x00..0x7F. */
int sfa_default_compare(const void *a, const void *b);

/* Built-in copy of one one-byte item: the byte at src into dst. */
void sfa_default_copy(const void *src, void *dst);

/* ---------------------------------------------------------------------------
 * Item operations
 * ------------------------------------------------------------------------- */

/* New ItemOps record; each null argument becomes the built-in operation
 * itself (sfa_default_compare, sfa_default_copy, sfa_default_print), not what
 * the shared default record holds at the time.  Null when memory runs out.
 * The record is the caller's and must outlive every string pointing at it;
 * release it with sfa_ops_free. */
ItemOps *sfa_ops_new(SfaCompareItems compare, SfaCopyItem copy, SfaPrintSpan print);

/* Releases a record of sfa_ops_new.  Null and the shared default record are
 * ignored. */
void sfa_ops_free(ItemOps *ops);

/* Rewrites the shared default record; each null argument writes the built-in
 * operation back, so three nulls restore the load-time behaviour.  Strings
 * point at the record rather than copying it, so every string using it,
 * earlier ones included, changes behaviour at once. */
void sfa_ops_set_defaults(SfaCompareItems compare, SfaCopyItem copy, SfaPrintSpan print);

/* Attaches ops to the string (null: the shared default record) and returns
 * the record it had; null, with nothing changed, for a null string.  The
 * string does not own either record. */
ItemOps *sfa_string_set_ops(ItemString *string, ItemOps *ops);

/* ---------------------------------------------------------------------------
 * Spans and printers
 * ------------------------------------------------------------------------- */

/* string null, start 0, own_end 0, extra 0, end -> own_end.  Null ignored. */
void sfa_span_init(StringSpan *span);

/* Copies string, start and extra, and writes the index that src->end points
 * at through dst->end; the dst->end pointer itself is kept, so a copy of a
 * tree label does not grow with the label later.  Nothing when either is
 * null. */
void sfa_span_copy(const StringSpan *src, StringSpan *dst);

/* Default printer: the span's bytes (start .. *end, the end marker printing as
 * nothing) plus "[c]" for a non-zero extra, in the next slot of a three-slot
 * print ring.  The text stays valid until the third following ring print
 * reuses its slot; it is never truncated: a text longer than a 4096-byte slot
 * lives in a larger buffer owned by that slot.  A span starting at the end
 * marker gives the constant "<eos>" and leaves the ring alone.  Null only when
 * a long text's buffer cannot be allocated. */
char *sfa_default_print(StringSpan *span);

/* Text of a whole string through its print_span (for the default printer a
 * ring slot; a string of length 0 gives "<eos>").  Null for a null string. */
char *sfa_string_print(ItemString *string);

/* Hexadecimal printer of one-byte items, for an ItemOps record of the
 * caller's: "%.2X " per byte, 16 to a line, then "[%.2X]" for a non-zero
 * extra.  The text is newly allocated and the caller's (release with
 * sfa_mem_free); a span starting at the end marker gives the constant
 * "<eos>", which is never released.  Null for a null span or string, or
 * when memory runs out. */
char *sfa_print_span_hex(StringSpan *span);

/* ---------------------------------------------------------------------------
 * String sets
 * ------------------------------------------------------------------------- */

/* New empty set, or null when memory runs out.  Release with
 * sfa_stringset_free (members too) or sfa_mem_free (record only). */
StringSet *sfa_stringset_new(void);

/* Puts the string at the head of the set.  Nothing when either is null, so a
 * caller whose string could not be made (memory ran out) must report that
 * itself: going on would leave the set one member short without a sign.
 * The string must not be a member of any set. */
void sfa_stringset_add(StringSet *set, ItemString *string);

/* Unlinks the first member whose id equals string->id, so `string` may be the
 * member or any record carrying its id; the member is not released and count
 * falls by one.  Nothing when either is null or no member matches.  Linear
 * in the members before the match. */
void sfa_stringset_remove(StringSet *set, ItemString *string);

/* Calls visit(member, data) for each member from the head; the successor is
 * read after each call.  Nothing for a null set or visit function. */
void sfa_stringset_foreach(StringSet *set, SfaStringVisitor visit, void *data);

/* Releases every member with sfa_string_free, then the set.  Null ignored. */
void sfa_stringset_free(StringSet *set);


/* ---------------------------------------------------------------------------
 * Four-byte items: code points and token ids
 *
 * Strings of whole characters hold one Unicode code point per item, strings
 * of tokens one token id per item, both as uint32_t values in 4-byte items.
 * Items compare by value.  The two shared records differ only in their
 * printers; they live in static storage and are never released.
 * ------------------------------------------------------------------------- */

/* Compares one uint32_t item with another (-1, 0 or 1 by unsigned value). */
int sfa_item32_compare(const void *a, const void *b);

/* Printers of 4-byte items: UTF-8 text of the code points, or the decimal
 * ids separated by single spaces.  A non-zero extra that names a stored item
 * is shown after the span in brackets; the end marker prints as nothing, and
 * a span starting at it gives the constant "<eos>".  The text lives in the
 * next slot of a three-slot ring of their own (not the default printer's),
 * valid until the third following print of either printer reuses the slot.
 * Null when the slot cannot grow to the text's size. */
char *sfa_print_span_utf8(StringSpan *span);
char *sfa_print_span_ids(StringSpan *span);

/* Decodes one code point from the `left` (1 or more) bytes at `bytes`: its
 * byte count, with the value in *cp, or 0 when the bytes there are not the
 * shortest UTF-8 form of a Unicode scalar value (a surrogate, or above
 * U+10FFFF).  U+0000 decodes.  Inline because every decoder of text runs it
 * on every character. */
static inline size_t sfa_utf8_decode(const unsigned char *bytes, size_t left, uint32_t *cp)
{
    const unsigned char b0 = bytes[0];
    size_t count;
    uint32_t value;
    uint32_t lowest;
    size_t i;
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        count = 2;
        value = b0 & 0x1Fu;
        lowest = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        count = 3;
        value = b0 & 0x0Fu;
        lowest = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        count = 4;
        value = b0 & 0x07u;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (count > left) return 0;
    for (i = 1; i < count; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (bytes[i] & 0x3Fu);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return count;
}

/* Number of code points in the `length` bytes at `bytes` when they are valid
 * UTF-8 (shortest forms only, no surrogates, nothing above U+10FFFF, no NUL);
 * -1 otherwise or for null bytes with a non-zero length. */
int64_t sfa_utf8_count(const char *bytes, size_t length);

/* New string of the code points of valid UTF-8 text, with the code-point
 * record as its ops.  Null for invalid or empty text, more than 2^32 - 2
 * code points, or when memory runs out. */
ItemString *sfa_string_from_utf8(const char *bytes, size_t length);

/* New string of `count` token ids with the token record as its ops; null
 * for null ids, a count of 0, or when memory runs out. */
ItemString *sfa_string_from_ids(const uint32_t *ids, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif /* SUFARBO_STRINGS_H */
