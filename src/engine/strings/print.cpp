/*
 * Printers: the default printer with its three-slot print ring, whole-string
 * printing and the hexadecimal printer.
 *
 * Both printers read a span as bytes: start, the end value and extra are byte
 * offsets into the items, whatever the item size.  Reads are kept inside the
 * stored bytes; an extra that names no stored byte (the end marker, for
 * instance) adds no bracket.
 *
 * The ring: a default print fills the slot named by ring_index and then
 * advances it, so a text stays valid until the third following ring print.
 * A text that does not fit its 4096-byte slot goes to a larger buffer owned
 * by that slot (kept and reused by later long prints of the same slot), with
 * the same lifetime, so no text is ever cut.
 */
#include "strings.h"
#include "strings_internal.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kSlotSize = 4096;
constexpr int kSlotCount = 3;

struct RingSlot {
    char text[kSlotSize];
    char *long_text;  // from sfa_mem_alloc, null until a long print needs it
    size_t long_capacity;
};

RingSlot ring[kSlotCount];
int32_t ring_index = 0;

// Shared constant for spans that start at the end marker; never released,
// never written.
char eos_text[] = "<eos>";

// Byte range [first, first + count) of the span's stored bytes, clamped to
// the buffer.  The end marker, when the end value names it, prints nothing.
struct ByteRange {
    size_t first;
    size_t count;
};

ByteRange span_bytes(const StringSpan *span) {
    const ItemString *s = span->string;
    const size_t stored = static_cast<size_t>(s->item_count - 1) * s->item_size;
    int64_t last = *span->end;
    if (last == static_cast<int64_t>(s->item_count) - 1) --last;
    if (last >= static_cast<int64_t>(stored)) last = static_cast<int64_t>(stored) - 1;
    const int64_t first = span->start;
    if (first < 0 || last < first) return {0, 0};
    return {static_cast<size_t>(first), static_cast<size_t>(last - first + 1)};
}

// The byte that extra names, or -1 when there is none to show.
int extra_byte(const StringSpan *span) {
    const ItemString *s = span->string;
    const size_t stored = static_cast<size_t>(s->item_count - 1) * s->item_size;
    if (span->extra <= 0 || static_cast<size_t>(span->extra) >= stored) return -1;
    return s->items[span->extra];
}

bool starts_at_end_marker(const StringSpan *span) {
    return static_cast<int64_t>(span->start) == static_cast<int64_t>(span->string->item_count) - 1;
}

// Destination of `need` bytes for the given slot: the slot itself or its long
// buffer, grown when too small.  Null when the long buffer cannot be had; the
// slot's previous long buffer is then kept.
char *slot_buffer(RingSlot &slot, size_t need) {
    if (need <= kSlotSize) return slot.text;
    if (slot.long_capacity >= need) return slot.long_text;
    // Whole slots, so that texts of similar length reuse the buffer.
    const size_t capacity = need + (kSlotSize - need % kSlotSize) % kSlotSize;
    auto *grown = static_cast<char *>(sfa_mem_alloc(capacity));
    if (grown == nullptr) return nullptr;
    sfa_mem_free(slot.long_text);
    slot.long_text = grown;
    slot.long_capacity = capacity;
    return grown;
}

const char hex_digits[] = "0123456789ABCDEF";

}  // namespace

extern "C" {

char *sfa_default_print(StringSpan *span) {
    if (span == nullptr || span->string == nullptr || span->end == nullptr) return nullptr;
    if (starts_at_end_marker(span)) return eos_text;

    const ByteRange range = span_bytes(span);
    char scratch[128] = {0};
    const int extra = extra_byte(span);
    if (extra >= 0) std::snprintf(scratch, sizeof scratch, "[%c]", extra);

    const size_t need = range.count + std::strlen(scratch) + 1;
    char *text = slot_buffer(ring[ring_index], need);
    if (text == nullptr) return nullptr;  // ring left alone: nothing was printed

    if (range.count != 0) std::memcpy(text, span->string->items + range.first, range.count);
    text[range.count] = '\0';
    // An item of value 0 ends the text; the bracket follows whatever precedes it.
    std::strcat(text, scratch);

    ring_index = (ring_index + 1) % kSlotCount;
    return text;
}

char *sfa_string_print(ItemString *string) {
    if (string == nullptr || string->ops == nullptr || string->ops->print_span == nullptr) {
        return nullptr;
    }
    StringSpan span;
    sfa_span_init(&span);
    span.string = string;
    span.start = 0;
    span.own_end = static_cast<int32_t>(string->item_count - 1);
    span.extra = 0;
    return string->ops->print_span(&span);
}

char *sfa_print_span_hex(StringSpan *span) {
    if (span == nullptr || span->string == nullptr || span->end == nullptr) return nullptr;
    if (starts_at_end_marker(span)) return eos_text;

    const ByteRange range = span_bytes(span);
    const size_t n = range.count;
    // Three characters per byte, a newline between lines of 16, "[XX]", NUL.
    const size_t size = (18 * n) / 16 + 2 * n + 10;
    auto *text = static_cast<char *>(sfa_mem_alloc(size));
    if (text == nullptr) return nullptr;

    char *out = text;
    const unsigned char *bytes = span->string->items + range.first;
    for (size_t k = 0; k < n; ++k) {
        if (k != 0 && k % 16 == 0) *out++ = '\n';
        *out++ = hex_digits[bytes[k] >> 4];
        *out++ = hex_digits[bytes[k] & 0xF];
        *out++ = ' ';
    }
    const int extra = extra_byte(span);
    if (extra >= 0) {
        *out++ = '[';
        *out++ = hex_digits[extra >> 4];
        *out++ = hex_digits[extra & 0xF];
        *out++ = ']';
    }
    *out = '\0';
    return text;
}

}  // extern "C"
