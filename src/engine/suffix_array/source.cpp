/*
 * The source as the searches that read items (passages, matches) get it
 * back from the caller: the index keeps positions only, so the items left
 * of its suffixes come from the source, which is checked against the index
 * first and, for UTF-8, decoded once.
 */
#include "sa_internal.hpp"

namespace sfa_sa {

namespace {

uint64_t items_of(const Index &ix, size_t s) {
    return ix.string_starts[s + 1] - 1 - ix.string_starts[s];
}

}  // namespace

int check_indexed_source(const Index &ix, const SaSource *source) {
    if (source->kind != ix.kind || source->string_count != ix.string_count) return SFA_SA_INVALID;
    if (source->string_count == 0) return SFA_SA_OK;
    if (source->lengths == nullptr || source->data == nullptr) return SFA_SA_INVALID;
    for (size_t s = 0; s < source->string_count; ++s) {
        const uint64_t items = items_of(ix, s);
        if (source->lengths[s] > 0 && source->data[s] == nullptr) return SFA_SA_INVALID;
        // A UTF-8 item takes one byte or more; its exact count shows only
        // as the string is decoded.
        if (source->kind == SFA_SA_UTF8 ? source->lengths[s] < items : source->lengths[s] != items)
            return SFA_SA_INVALID;
    }
    return SFA_SA_OK;
}

int decode_utf8(const Index &ix, const SaSource *source, uint32_t *out, const Poller &poll,
                int phase, uint64_t total) {
    const uint64_t interval = poll_interval();
    uint64_t done = 0, next = interval;
    for (size_t s = 0; s < source->string_count; ++s) {
        const uint64_t items = items_of(ix, s);
        const size_t length = source->lengths[s];
        const uint8_t *bytes = static_cast<const uint8_t *>(source->data[s]);
        uint64_t count = 0;
        for (size_t i = 0; i < length;) {
            uint32_t cp = 0;
            const size_t k = sfa_utf8_decode(bytes + i, length - i, &cp);
            // Stopping at the index's count keeps `out` in bounds.
            if (k == 0 || count == items) return SFA_SA_INVALID;
            out[done++] = cp;
            ++count;
            i += k;
            if (done >= next) {
                if (poll.stop(phase, done, total)) return SFA_SA_INTERRUPTED;
                next = done + interval;
            }
        }
        if (count != items) return SFA_SA_INVALID;
    }
    return SFA_SA_OK;
}

}  // namespace sfa_sa

extern "C" size_t sfa_sa_first_invalid(const SaSource *source) {
    if (source == nullptr || source->kind != SFA_SA_UTF8 || source->data == nullptr ||
        source->lengths == nullptr)
        return SIZE_MAX;
    for (size_t s = 0; s < source->string_count; ++s) {
        const uint8_t *bytes = static_cast<const uint8_t *>(source->data[s]);
        const size_t length = source->lengths[s];
        if (length > 0 && bytes == nullptr) return s;
        for (size_t i = 0; i < length;) {
            uint32_t cp;
            const size_t k = sfa_utf8_decode(bytes + i, length - i, &cp);
            if (k == 0) return s;
            i += k;
        }
    }
    return SIZE_MAX;
}
