/*
 * Pattern look-ups on a built index: two binary searches over the array per
 * pattern, the patterns split over the threads, comparing the pattern with the items of the suffixes, which are
 * read from the source (the index keeps positions only).  Items compare by
 * value, which is the order of their ranks in the sort; a suffix that ends
 * its string first is the smaller, as the separator ranks below every item.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "sa_internal.hpp"
#include "sfa_alloc.hpp"

namespace sfa_sa {

namespace {

// The items of the indexed strings, read by text position.
template <typename Idx>
struct Suffixes {
    View<Idx> v;
    const SaSource *source;
    const uint32_t *decoded;  // UTF-8: every item in text order, separators left out

    uint64_t string_of(uint64_t p) const { return v.string_of(p); }
    uint32_t item(uint64_t s, uint64_t p) const {
        if (decoded != nullptr) return decoded[p - s];
        const uint64_t at = p - v.starts[s];
        const uint8_t *bytes = static_cast<const uint8_t *>(source->data[s]);
        if (source->kind == SFA_SA_BYTES) return bytes[at];
        uint32_t x;
        std::memcpy(&x, bytes + 4 * at, 4);
        return x;
    }
    // <0, 0 or >0 as suffix j orders before the pattern, starts with it,
    // or orders after it.
    int compare(uint64_t j, const uint32_t *pattern, uint64_t k) const {
        const uint64_t p = v.position(j);
        const uint64_t s = string_of(p);
        const uint64_t left = v.starts[s + 1] - 1 - p;
        const uint64_t common = std::min(left, k);
        for (uint64_t i = 0; i < common; ++i) {
            const uint32_t x = item(s, p + i);
            if (x != pattern[i]) return x < pattern[i] ? -1 : 1;
        }
        return left < k ? -1 : 0;
    }
    SaRange range(const uint32_t *pattern, uint64_t k) const {
        uint64_t lo = 0, hi = v.m;
        while (lo < hi) {
            const uint64_t mid = lo + (hi - lo) / 2;
            if (compare(mid, pattern, k) < 0) lo = mid + 1; else hi = mid;
        }
        uint64_t end = v.m, from = lo;
        while (from < end) {
            const uint64_t mid = from + (end - from) / 2;
            if (compare(mid, pattern, k) <= 0) from = mid + 1; else end = mid;
        }
        return SaRange{lo, from - lo};
    }
};

// Pattern s of `patterns` as items into out (room for as many items as it
// has bytes); the number of items, or SIZE_MAX for malformed UTF-8.  Writes
// into the caller's room only, so that look-up threads need allocate nothing.
size_t pattern_items(const SaSource *patterns, size_t s, uint32_t *out) {
    const size_t length = patterns->lengths[s];
    const uint8_t *bytes = static_cast<const uint8_t *>(patterns->data[s]);
    if (patterns->kind == SFA_SA_IDS) {
        if (length > 0) std::memcpy(out, bytes, length * 4);
        return length;
    }
    if (patterns->kind == SFA_SA_BYTES) {
        for (size_t i = 0; i < length; ++i) out[i] = bytes[i];
        return length;
    }
    size_t k = 0;
    for (size_t i = 0; i < length;) {
        uint32_t cp = 0;
        const size_t used = sfa_utf8_decode(bytes + i, length - i, &cp);
        if (used == 0) return SIZE_MAX;
        out[k++] = cp;
        i += used;
    }
    return k;
}

bool patterns_ok(const SaSource *patterns, int kind) {
    if (patterns == nullptr || patterns->kind != kind) return false;
    if (patterns->string_count == 0) return true;
    if (patterns->lengths == nullptr || patterns->data == nullptr) return false;
    for (size_t s = 0; s < patterns->string_count; ++s)
        if (patterns->lengths[s] > 0 && patterns->data[s] == nullptr) return false;
    return true;
}

template <typename Idx>
int find_with(const Index &ix, const SaSource *source, const SaSource *patterns,
              const Poller &poll, int threads, SaRange *ranges) {
    Scratch<uint32_t> decoded;
    if (ix.kind == SFA_SA_UTF8) {
        if (!decoded.allocate(ix.item_count)) return SFA_SA_NOMEM;
        const int status = decode_utf8(ix, source, decoded.p, poll, 0, ix.item_count);
        if (status != SFA_SA_OK) return status;
    }
    const Suffixes<Idx> suffixes{View<Idx>(ix), source, decoded.p};
    const size_t count = patterns->string_count;
    if (count == 0) return SFA_SA_OK;
    // Each pattern is looked up on its own, so the patterns are split over
    // the threads, each with room for the longest pattern's items, made
    // here: the threads allocate nothing.
    uint64_t longest = 1, items_total = 0;
    for (size_t s = 0; s < count; ++s) {
        longest = std::max<uint64_t>(longest, patterns->lengths[s]);
        items_total += patterns->lengths[s];
    }
    // A look-up reads about k log m items: the cost of a pattern, in items.
    uint64_t depth = 1;
    while (depth < 63 && (uint64_t{1} << depth) < ix.item_count) ++depth;
    const uint64_t unit = (items_total / count + 1) * depth;
    // As many threads as for_ranges will start.
    const int used = threads > 1 && count * unit >= parallel_min()
                         ? static_cast<int>(std::min<uint64_t>(threads, count))
                         : 1;
    Scratch<uint32_t> room;
    if (!room.allocate(longest * static_cast<uint64_t>(used))) return SFA_SA_NOMEM;
    std::atomic<bool> malformed{false};
    auto body = [&](int range, uint64_t begin, uint64_t end) {
        uint32_t *items = room.p + static_cast<uint64_t>(range) * longest;
        for (uint64_t s = begin; s < end; ++s) {
            const size_t k = pattern_items(patterns, s, items);
            if (k == SIZE_MAX) {
                malformed.store(true, std::memory_order_relaxed);
                ranges[s] = SaRange{0, 0};
                continue;
            }
            ranges[s] = ix.item_count == 0 ? SaRange{0, 0} : suffixes.range(items, k);
        }
    };
    if (!for_ranges(count, used, poll, 1, body, unit)) return SFA_SA_INTERRUPTED;
    return malformed.load() ? SFA_SA_INVALID : SFA_SA_OK;
}

template <typename Idx>
void positions_with(const Index &ix, uint64_t first, uint64_t count, SaPosition *out) {
    const View<Idx> v(ix);
    for (uint64_t i = 0; i < count; ++i) out[i].start = v.position(first + i);
    std::sort(out, out + count,
              [](const SaPosition &a, const SaPosition &b) { return a.start < b.start; });
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t p = out[i].start;
        out[i].string = v.string_of(p);
        out[i].start = p - v.starts[out[i].string];
    }
}

}  // namespace

}  // namespace sfa_sa

extern "C" int sfa_sa_find(const SuffixArray *index, const SaSource *source,
                           const SaSource *patterns, const SaOptions *options, SaRange *ranges) {
    if (index == nullptr || source == nullptr) return SFA_SA_INVALID;
    const sfa_sa::Index &ix = index->index;
    if (!sfa_sa::patterns_ok(patterns, ix.kind) ||
        (patterns->string_count > 0 && ranges == nullptr) ||
        sfa_sa::check_indexed_source(ix, source) != SFA_SA_OK)
        return SFA_SA_INVALID;
    const sfa_sa::Poller poll(options);
    try {
        const int threads = sfa_sa::thread_count(options);
        return ix.wide ? sfa_sa::find_with<int64_t>(ix, source, patterns, poll, threads, ranges)
                       : sfa_sa::find_with<int32_t>(ix, source, patterns, poll, threads, ranges);
    } catch (const std::bad_alloc &) {
        return SFA_SA_NOMEM;
    }
}

extern "C" int sfa_sa_positions(const SuffixArray *index, uint64_t first, uint64_t count,
                                SaPosition *out) {
    if (index == nullptr || (count > 0 && out == nullptr)) return SFA_SA_INVALID;
    const sfa_sa::Index &ix = index->index;
    if (first > ix.item_count || count > ix.item_count - first) return SFA_SA_INVALID;
    if (ix.wide) sfa_sa::positions_with<int64_t>(ix, first, count, out);
    else sfa_sa::positions_with<int32_t>(ix, first, count, out);
    return SFA_SA_OK;
}
