/*
 * Item strings, item operations and spans.
 *
 * A string of item_count - 1 stored items ends in an end marker (index
 * item_count - 1) that has no storage and equals only itself, i.e. the end
 * marker of the very same record.  Everything that compares or copies items
 * goes through the string's ItemOps, so this module never looks inside an
 * item except in the built-in one-byte operations.
 *
 * Process-wide state: the string id counter and the shared default ItemOps
 * record.  Neither is ever reset.
 */
#include "strings.h"
#include "strings_internal.h"

#include <cstring>

namespace {

// Last id handed out; the first string gets 1.  Trees, sets and the searches
// tell strings apart by id alone, so an id must never come back while a
// string that drew it lives, however long the session.  A 32-bit counter
// would wrap after 2^32 strings, which a long session of sets, trees (each
// takes a copy of every string) and searches (each answer is a string) can
// reach; this one would need 2^63 draws, centuries at a billion a second,
// so it never wraps.
uint64_t string_id_counter = 0;

ItemOps default_ops_record = {sfa_default_compare, sfa_default_copy, sfa_default_print};

int64_t next_string_id() {
    ++string_id_counter;
    return static_cast<int64_t>(string_id_counter);
}

inline bool is_end_marker(const ItemString *s, uint32_t index) {
    return index == s->item_count - 1;
}

inline const unsigned char *item_at(const ItemString *s, uint32_t index) {
    return s->items + static_cast<size_t>(index) * s->item_size;
}

}  // namespace

extern "C" {

ItemOps *sfa_default_ops(void) { return &default_ops_record; }

ItemString *sfa_string_new(const void *items, uint32_t item_size, uint32_t count) {
    // count + 1 must still fit item_count.
    if (item_size == 0 || count == 0 || count == UINT32_MAX) return nullptr;
    auto *s = static_cast<ItemString *>(sfa_mem_alloc(sizeof(ItemString)));
    if (s == nullptr) return nullptr;
    s->id = next_string_id();
    s->ops = &default_ops_record;
    s->item_size = item_size;
    s->item_count = count + 1;
    const size_t bytes = static_cast<size_t>(count) * item_size;
    s->items = static_cast<unsigned char *>(sfa_mem_alloc(bytes));
    if (s->items == nullptr) {
        sfa_mem_free(s);
        return nullptr;
    }
    if (items != nullptr) std::memcpy(s->items, items, bytes);
    return s;
}

void sfa_string_init_borrowed(ItemString *record, void *items, uint32_t item_size,
                              uint32_t count) {
    if (record == nullptr || items == nullptr || item_size == 0 || count == UINT32_MAX) return;
    std::memset(record, 0, sizeof(*record));
    record->items = static_cast<unsigned char *>(items);
    record->ops = &default_ops_record;
    record->id = next_string_id();
    record->borrowed = 1;
    record->item_count = count + 1;
    record->item_size = item_size;
}

void sfa_string_free(ItemString *string) {
    if (string == nullptr) return;
    if (string->items != nullptr && string->borrowed == 0) sfa_mem_free(string->items);
    sfa_mem_free(string);
}

void *sfa_string_free_keep_items(ItemString *string) {
    if (string == nullptr) return nullptr;
    void *items = string->items;
    sfa_mem_free(string);
    return items;
}

uint32_t sfa_string_length(const ItemString *string) {
    return string == nullptr ? 0 : string->item_count - 1;
}

void *sfa_string_item(const ItemString *string, uint32_t index) {
    if (index >= string->item_count) return nullptr;
    return const_cast<unsigned char *>(item_at(string, index));
}

int sfa_string_items_equal(const ItemString *a, uint32_t i, const ItemString *b, uint32_t j) {
    if (a == nullptr || b == nullptr || i >= a->item_count || j >= b->item_count) return 0;
    if (is_end_marker(a, i)) return (a == b && is_end_marker(b, j)) ? 1 : 0;
    if (is_end_marker(b, j)) return 0;
    SfaCompareItems compare = a->ops->compare_items;
    if (compare == nullptr) compare = sfa_default_compare;
    return compare(item_at(a, i), item_at(b, j)) == 0 ? 1 : 0;
}

uint32_t sfa_string_common_run(const ItemString *a, uint32_t i, const ItemString *b,
                               uint32_t j, uint32_t maximum) {
    if (a == nullptr || b == nullptr || i >= a->item_count || j >= b->item_count) return 0;
    uint32_t n = a->item_count - i;
    if (b->item_count - j < n) n = b->item_count - j;
    if (maximum < n) n = maximum;
    for (uint32_t k = 0; k < n; ++k) {
        if (!sfa_string_items_equal(a, i + k, b, j + k)) return k;
    }
    return n;
}

void sfa_string_copy_item(const ItemString *src, uint32_t i, ItemString *dst, uint32_t j) {
    if (src == nullptr || dst == nullptr || i >= src->item_count || j >= dst->item_count) return;
    if (is_end_marker(src, i) || is_end_marker(dst, j)) return;
    SfaCopyItem copy = src->ops->copy_item;
    if (copy == nullptr) copy = sfa_default_copy;
    copy(item_at(src, i), const_cast<unsigned char *>(item_at(dst, j)));
}

int sfa_default_compare(const void *a, const void *b) {
    const auto x = static_cast<signed char>(*static_cast<const unsigned char *>(a));
    const auto y = static_cast<signed char>(*static_cast<const unsigned char *>(b));
    return x < y ? -1 : (x > y ? 1 : 0);
}

void sfa_default_copy(const void *src, void *dst) {
    *static_cast<unsigned char *>(dst) = *static_cast<const unsigned char *>(src);
}

ItemOps *sfa_ops_new(SfaCompareItems compare, SfaCopyItem copy, SfaPrintSpan print) {
    auto *ops = static_cast<ItemOps *>(sfa_mem_alloc(sizeof(ItemOps)));
    if (ops == nullptr) return nullptr;
    ops->compare_items = compare != nullptr ? compare : sfa_default_compare;
    ops->copy_item = copy != nullptr ? copy : sfa_default_copy;
    ops->print_span = print != nullptr ? print : sfa_default_print;
    return ops;
}

void sfa_ops_free(ItemOps *ops) {
    // The shared record lives in static storage; releasing it would corrupt the heap.
    if (ops == &default_ops_record) return;
    sfa_mem_free(ops);
}

void sfa_ops_set_defaults(SfaCompareItems compare, SfaCopyItem copy, SfaPrintSpan print) {
    default_ops_record.compare_items = compare != nullptr ? compare : sfa_default_compare;
    default_ops_record.copy_item = copy != nullptr ? copy : sfa_default_copy;
    default_ops_record.print_span = print != nullptr ? print : sfa_default_print;
}

ItemOps *sfa_string_set_ops(ItemString *string, ItemOps *ops) {
    if (string == nullptr) return nullptr;
    ItemOps *previous = string->ops;
    string->ops = ops != nullptr ? ops : &default_ops_record;
    return previous;
}

void sfa_span_init(StringSpan *span) {
    if (span == nullptr) return;
    span->string = nullptr;
    span->start = 0;
    span->own_end = 0;
    span->extra = 0;
    span->end = &span->own_end;
}

void sfa_span_copy(const StringSpan *src, StringSpan *dst) {
    if (src == nullptr || dst == nullptr) return;
    dst->string = src->string;
    dst->start = src->start;
    dst->extra = src->extra;
    *dst->end = *src->end;
}

void sfa_string_ids_skip(uint64_t n) { string_id_counter += n; }

}  // extern "C"
