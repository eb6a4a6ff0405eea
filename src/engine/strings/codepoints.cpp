/*
 * Four-byte items: whole characters (Unicode code points) and token ids.
 *
 * Items are read and written with memcpy, so a buffer need not be aligned
 * for uint32_t.  The two printers share one three-slot ring of growable
 * buffers; a slot's buffer is kept and reused by later prints, so a print
 * allocates only when a text outgrows its slot.
 */
#include "strings.h"
#include "strings_internal.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kSlotCount = 3;

struct Slot {
    char *text;  // from sfa_mem_alloc, null until the first print needs it
    size_t capacity;
};

Slot slots[kSlotCount];
int slot_index = 0;

char eos_text[] = "<eos>";

ItemOps codepoint_ops = {sfa_item32_compare, sfa_item32_copy, sfa_print_span_utf8};
ItemOps token_ops = {sfa_item32_compare, sfa_item32_copy, sfa_print_span_ids};

uint32_t item_at(const ItemString *s, uint32_t index) {
    uint32_t value;
    std::memcpy(&value, s->items + static_cast<size_t>(index) * 4u, 4);
    return value;
}

// Bytes of the UTF-8 form of cp (at most 4) written to out.
size_t encode_utf8(uint32_t cp, char *out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// Strings of whole characters hold no NUL: R's strings cannot carry one.
size_t decode_utf8(const unsigned char *bytes, size_t left, uint32_t *cp) {
    return bytes[0] == 0 ? 0 : sfa_utf8_decode(bytes, left, cp);
}

// Room for `size` bytes in the next ring slot; null when it cannot grow (the
// ring index then does not move).
char *take_slot(size_t size) {
    Slot &slot = slots[slot_index];
    if (slot.capacity < size) {
        size_t capacity = slot.capacity < 256 ? 256 : slot.capacity;
        while (capacity < size) capacity *= 2;
        char *grown = static_cast<char *>(sfa_mem_alloc(capacity));
        if (grown == nullptr) return nullptr;
        sfa_mem_free(slot.text);
        slot.text = grown;
        slot.capacity = capacity;
    }
    slot_index = (slot_index + 1) % kSlotCount;
    return slot.text;
}

// Stored items [first, last] of the span (the end marker left out); false
// for an empty range.
bool span_items(const StringSpan *span, uint32_t *first, uint32_t *last) {
    const ItemString *s = span->string;
    if (s->item_count < 2 || span->start < 0) return false;
    int64_t hi = *span->end;
    if (hi > static_cast<int64_t>(s->item_count) - 2) hi = static_cast<int64_t>(s->item_count) - 2;
    if (hi < span->start) return false;
    *first = static_cast<uint32_t>(span->start);
    *last = static_cast<uint32_t>(hi);
    return true;
}

// The item that extra names, when there is one to show.
bool extra_item(const StringSpan *span, uint32_t *index) {
    const ItemString *s = span->string;
    if (span->extra <= 0 || static_cast<uint32_t>(span->extra) + 1 >= s->item_count) return false;
    *index = static_cast<uint32_t>(span->extra);
    return true;
}

bool starts_at_end_marker(const StringSpan *span) {
    return span->start >= 0 && static_cast<uint32_t>(span->start) + 1 == span->string->item_count;
}

// Shared body of the two printers: `write` renders one item into at most
// `widest` bytes and returns how many it wrote; `gap` goes between items.
template <typename Write>
char *print_items(StringSpan *span, size_t widest, const char *gap, Write write) {
    if (span == nullptr || span->string == nullptr) return nullptr;
    if (starts_at_end_marker(span)) return eos_text;
    uint32_t first = 0, last = 0, extra = 0;
    bool any = span_items(span, &first, &last);
    bool bracket = extra_item(span, &extra);
    size_t gap_size = std::strlen(gap);
    size_t items = any ? static_cast<size_t>(last - first) + 1 : 0;
    size_t size = items * (widest + gap_size) + (bracket ? widest + 2 : 0) + 1;
    char *text = take_slot(size);
    if (text == nullptr) return nullptr;
    const ItemString *s = span->string;
    size_t used = 0;
    for (size_t k = 0; k < items; ++k) {
        if (k > 0) {
            std::memcpy(text + used, gap, gap_size);
            used += gap_size;
        }
        used += write(item_at(s, first + static_cast<uint32_t>(k)), text + used);
    }
    if (bracket) {
        text[used++] = '[';
        used += write(item_at(s, extra), text + used);
        text[used++] = ']';
    }
    text[used] = '\0';
    return text;
}

}  // namespace

extern "C" int sfa_item32_compare(const void *a, const void *b) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? -1 : (x > y ? 1 : 0);
}

extern "C" void sfa_item32_copy(const void *src, void *dst) { std::memcpy(dst, src, 4); }

extern "C" char *sfa_print_span_utf8(StringSpan *span) {
    // A value that is no code point (never made by sfa_string_from_utf8)
    // prints as U+FFFD rather than as bytes no decoder would accept.
    return print_items(span, 4, "", [](uint32_t cp, char *out) {
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        return encode_utf8(cp, out);
    });
}

extern "C" char *sfa_print_span_ids(StringSpan *span) {
    return print_items(span, 10, " ", [](uint32_t id, char *out) {
        char digits[12];
        int n = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(id));
        std::memcpy(out, digits, static_cast<size_t>(n));
        return static_cast<size_t>(n);
    });
}

extern "C" ItemOps *sfa_codepoint_ops(void) { return &codepoint_ops; }

extern "C" ItemOps *sfa_token_ops(void) { return &token_ops; }

extern "C" int64_t sfa_utf8_count(const char *bytes, size_t length) {
    if (bytes == nullptr) return length == 0 ? 0 : -1;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
    int64_t count = 0;
    size_t at = 0;
    while (at < length) {
        uint32_t cp;
        size_t n = decode_utf8(p + at, length - at, &cp);
        if (n == 0) return -1;
        at += n;
        ++count;
    }
    return count;
}

extern "C" ItemString *sfa_string_from_utf8(const char *bytes, size_t length) {
    int64_t count = sfa_utf8_count(bytes, length);
    if (count <= 0 || count > static_cast<int64_t>(UINT32_MAX) - 1) return nullptr;
    ItemString *s = sfa_string_new(nullptr, 4, static_cast<uint32_t>(count));
    if (s == nullptr) return nullptr;
    s->ops = &codepoint_ops;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
    size_t at = 0;
    for (uint32_t k = 0; k < static_cast<uint32_t>(count); ++k) {
        uint32_t cp = 0;
        at += decode_utf8(p + at, length - at, &cp);
        std::memcpy(s->items + static_cast<size_t>(k) * 4u, &cp, 4);
    }
    return s;
}

extern "C" ItemString *sfa_string_from_ids(const uint32_t *ids, uint32_t count) {
    if (count == 0 || ids == nullptr) return nullptr;
    ItemString *s = sfa_string_new(ids, 4, count);
    if (s != nullptr) s->ops = &token_ops;
    return s;
}
