/*
 * Passages, the maximal repeats, as a visitor of the interval walk.
 *
 * Every LCP interval of a non-zero length is a right-maximal repeat; it is
 * a passage when the items left of its suffixes are not all one value, as
 * the walk tells with its distinct-string count and smallest position.
 *
 * Intervals close before their parents, so among passages with the same
 * first occurrence (one chain of nested intervals) the longer closes
 * first: a stable counting sort on the first occurrence gives the order
 * wanted, its groups ranked through marks over the text as in search.cpp.
 *
 * The source is read for the items left of the suffixes: in place for
 * bytes and ids, decoded once into a scratch array for UTF-8, where an
 * item's place in the bytes is not known otherwise.
 *
 * Polls: phase 0 the intervals (for UTF-8, the decoding first: 2m units,
 * else m), 1 putting the passages in order (passages), 2 their
 * occurrences.  The pass is sequential; options->threads is not used.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "intervals.hpp"
#include "sa_internal.hpp"
#include "sfa_alloc.hpp"

namespace sfa_sa {

namespace {

enum PassagePhase { kPhaseIntervals = 0, kPhaseOrder = 1, kPhaseLocate = 2 };

struct Found {
    uint64_t first;
    uint64_t length;
    uint64_t occurrences;
    uint64_t strings;
    uint64_t begin;  // first entry in the array
};

// The passages in the order their intervals close, with their first
// occurrences marked in `marks`.
template <typename Idx>
int scan_intervals(const View<Idx> &v, uint64_t string_count, const LeftItems &items,
                   const SaPassageQuery &q, const Poller &poll, uint64_t done_before,
                   uint64_t total, RankBlock *marks, sfa::Vector<Found> *found,
                   uint64_t *occurrences) {
    uint64_t occurrence_count = 0;
    auto keep = [&](const Interval<Idx> &x) {
        if (!x.diverse || x.strings < q.min_strings) return SFA_SA_OK;
        const uint64_t size = x.rb - x.lb + 1;
        marks[x.first >> 6].bits |= uint64_t{1} << (x.first & 63);
        found->push_back(Found{x.first, x.depth, size, x.strings, x.lb});
        occurrence_count += size;
        return SFA_SA_OK;
    };
    const int status = walk_intervals<Idx, kTrackStrings | kTrackLeft>(
        v, string_count, &items, q.min_length, poll, kPhaseIntervals, done_before, total, keep);
    *occurrences = occurrence_count;
    return status;
}

template <typename Idx>
int passages(const Index &ix, const SaSource *source, const SaPassageQuery &q,
             const SaOptions *options, SaPassages *result) {
    const View<Idx> v(ix);
    const Poller poll(options);
    const bool utf8 = source->kind == SFA_SA_UTF8;
    const uint64_t total = utf8 ? 2 * v.m : v.m;
    if (poll.stop(kPhaseIntervals, 0, total)) return SFA_SA_INTERRUPTED;

    Scratch<uint32_t> decoded;
    if (utf8) {
        if (!decoded.allocate(v.m)) return SFA_SA_NOMEM;
        const int status = decode_utf8(ix, source, decoded.p, poll, kPhaseIntervals, total);
        if (status != SFA_SA_OK) return status;
    }
    const LeftItems items{source, ix.string_starts, decoded.p};

    const uint64_t blocks = ix.text_length / 64 + 1;
    Scratch<RankBlock> marks;
    if (!marks.allocate(blocks)) return SFA_SA_NOMEM;
    sfa::Vector<Found> found;
    uint64_t occurrence_count = 0;
    int status = scan_intervals(v, ix.string_count, items, q, poll, utf8 ? v.m : 0, total,
                                marks.p, &found, &occurrence_count);
    if (status != SFA_SA_OK) return status;
    sfa_mem_free(decoded.release());

    const uint64_t count = found.size();
    if (poll.stop(kPhaseOrder, 0, count)) return SFA_SA_INTERRUPTED;
    uint64_t groups = 0;
    for (uint64_t b = 0; b < blocks; ++b) {
        marks.p[b].before = groups;
        groups += popcount64(marks.p[b].bits);
    }
    // offsets[g]: where the passages of the g-th first occurrence go.
    Scratch<uint64_t> offsets;
    if (!offsets.allocate(groups + 1)) return SFA_SA_NOMEM;
    for (const Found &f : found) ++offsets.p[rank_before(marks.p, f.first) + 1];
    for (uint64_t g = 0; g < groups; ++g) offsets.p[g + 1] += offsets.p[g];
    Scratch<SaPassage> out;
    Scratch<uint64_t> begins;
    if (!out.allocate(count)) return SFA_SA_NOMEM;
    if (q.locate && !begins.allocate(count)) return SFA_SA_NOMEM;
    const uint64_t interval = poll_interval();
    uint64_t next_poll = interval;
    for (uint64_t i = 0; i < count; ++i) {
        const Found &f = found[i];
        const uint64_t at = offsets.p[rank_before(marks.p, f.first)]++;
        const uint64_t s = v.string_of(f.first);
        out.p[at] =
            SaPassage{{s, f.first - ix.string_starts[s]}, f.length, f.occurrences, f.strings};
        if (q.locate) begins.p[at] = f.begin;
        if (i + 1 >= next_poll) {
            if (poll.stop(kPhaseOrder, i + 1, count)) return SFA_SA_INTERRUPTED;
            next_poll = i + 1 + interval;
        }
    }
    sfa::Vector<Found>().swap(found);
    sfa_mem_free(offsets.release());
    sfa_mem_free(marks.release());

    Scratch<SaOccurrence> occurrences;
    if (q.locate) {
        if (poll.stop(kPhaseLocate, 0, occurrence_count)) return SFA_SA_INTERRUPTED;
        if (!occurrences.allocate(occurrence_count)) return SFA_SA_NOMEM;
        uint64_t done = 0;
        next_poll = interval;
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t size = out.p[i].occurrences;
            put_occurrences(v, begins.p[i], size, i, occurrences.p + done);
            done += size;
            if (done >= next_poll) {
                if (poll.stop(kPhaseLocate, done, occurrence_count)) return SFA_SA_INTERRUPTED;
                next_poll = done + interval;
            }
        }
    }
    if (poll.stop(q.locate ? kPhaseLocate : kPhaseOrder, 1, 1)) return SFA_SA_INTERRUPTED;

    sfa_sa_passages_free(result);
    result->count = static_cast<size_t>(count);
    result->passages = out.release();
    if (q.locate) {
        result->occurrence_count = static_cast<size_t>(occurrence_count);
        result->occurrences = occurrences.release();
    }
    return SFA_SA_OK;
}

}  // namespace

}  // namespace sfa_sa

extern "C" int sfa_sa_passages(const SuffixArray *index, const SaSource *source,
                               const SaPassageQuery *query, const SaOptions *options,
                               SaPassages *result) {
    if (index == nullptr || source == nullptr || query == nullptr || result == nullptr)
        return SFA_SA_INVALID;
    if (query->min_length == 0 || query->min_strings == 0) return SFA_SA_INVALID;
    const sfa_sa::Index &ix = index->index;
    if (sfa_sa::check_indexed_source(ix, source) != SFA_SA_OK) return SFA_SA_INVALID;
    if (ix.item_count == 0) {
        // Nothing indexed: nothing repeats.
        const sfa_sa::Poller poll(options);
        if (poll.stop(0, 0, 0)) return SFA_SA_INTERRUPTED;
        sfa_sa_passages_free(result);
        return SFA_SA_OK;
    }
    try {
        return ix.wide ? sfa_sa::passages<int64_t>(ix, source, *query, options, result)
                       : sfa_sa::passages<int32_t>(ix, source, *query, options, result);
    } catch (const std::bad_alloc &) {
        return SFA_SA_NOMEM;
    }
}

extern "C" void sfa_sa_passages_free(SaPassages *result) {
    if (result == nullptr) return;
    sfa_mem_free(result->passages);
    sfa_mem_free(result->occurrences);
    std::memset(result, 0, sizeof *result);
}
