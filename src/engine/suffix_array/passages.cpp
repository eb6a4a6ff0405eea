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
 * occurrences.
 *
 * Threads: the walk's ranges on options->threads threads (see walk_ranges),
 * the rest on the calling thread.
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

// Threads walk a few ranges each, so that one slow range does not hold the
// others up.
constexpr uint64_t kRangesPerThread = 8;

// The passages of the walk, range by range, each range's in the order its
// intervals close: a worker's go to its own block, of a fixed size; the
// calling thread's, for the ranges the workers gave up, to a list of its
// own.
template <typename Idx>
struct RangeSink {
    const SaPassageQuery *q;
    int threads;
    uint64_t block_size;
    Found *blocks;            // threads blocks of block_size
    uint64_t *used;           // per thread
    sfa::Vector<Found> *grown;
    struct Span {
        int thread;
        uint64_t at, count;
    };
    Span *spans;  // per range

    void begin(int t, uint64_t r) {
        spans[r] = Span{t, t < threads ? used[t] : grown->size(), 0};
    }
    int visit(int t, uint64_t, const Interval<Idx> &x) {
        if (!x.diverse || x.strings < q->min_strings) return SFA_SA_OK;
        const Found f{x.first, x.depth, x.rb - x.lb + 1, x.strings, x.lb};
        if (t < threads) {
            if (used[t] == block_size) return SFA_SA_DECLINED;
            blocks[block_size * static_cast<uint64_t>(t) + used[t]++] = f;
        } else {
            grown->push_back(f);
        }
        return SFA_SA_OK;
    }
    void end(int t, uint64_t r) {
        spans[r].count = (t < threads ? used[t] : grown->size()) - spans[r].at;
    }
    void drop(int t, uint64_t r) { used[t] = spans[r].at; }
    const Found *of(uint64_t r) const {
        const Span &s = spans[r];
        return s.thread < threads ? blocks + block_size * static_cast<uint64_t>(s.thread) + s.at
                                  : grown->data() + s.at;
    }
};

// What the walk holds per thread beside the index (a slot per string, its
// stack and its block of passages) stays within the marks of first
// occurrences, which are drawn only once it is done, and a few KiB: as many
// threads as that allows, each with a stack of kWorkerStack intervals (or a
// shallow one for small inputs) and a block of at least a few passages.
struct Plan {
    int threads = 1;
    uint64_t stack = 0, block = 0;
};

template <typename Idx>
Plan walk_plan(const View<Idx> &v, uint64_t string_count, uint64_t marks,
               const SaOptions *options) {
    Plan plan;
    const int most = thread_count(options);
    if (most < 2 || v.m < parallel_min()) return plan;
    const uint64_t room = marks + (uint64_t{16} << 10);
    constexpr uint64_t kLeast = 16;
    for (int threads = most; threads > 1; --threads) {
        const uint64_t t = static_cast<uint64_t>(threads);
        for (uint64_t stack : {kWorkerStack, uint64_t{32}}) {
            const uint64_t fixed =
                t * (string_count * sizeof(Idx) + 64 + stack * sizeof(walk_detail::Open<Idx>));
            if (fixed >= room) continue;
            const uint64_t block = (room - fixed) / (t * sizeof(Found));
            if (block < kLeast) continue;
            return Plan{threads, stack, block};
        }
    }
    return plan;
}

// The passages found, range by range.
template <typename Idx>
struct Walked {
    sfa::Vector<Found> found;  // of the one range, or of the ranges given up
    Scratch<Found> blocks;
    Scratch<uint64_t> used;
    Scratch<typename RangeSink<Idx>::Span> spans;
    uint64_t ranges = 1;
};

template <typename Idx>
int scan_intervals(const View<Idx> &v, uint64_t string_count, uint64_t room,
                   const LeftItems &items, const SaPassageQuery &q, const SaOptions *options,
                   const Poller &poll, uint64_t done_before, uint64_t total, Walked<Idx> *out,
                   RangeSink<Idx> *sink) {
    constexpr unsigned kTracks = kTrackStrings | kTrackLeft;
    const Plan plan = walk_plan(v, string_count, room, options);
    const uint64_t block_size = plan.block;
    sfa::Vector<uint64_t> cuts;
    if (plan.threads > 1)
        cut_ranges(v, q.min_length, kRangesPerThread * static_cast<uint64_t>(plan.threads), &cuts);
    // Fewer ranges than threads leave threads out.
    const uint64_t ranges_cut = cuts.size() > 0 ? cuts.size() - 1 : 1;
    const int threads =
        static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(plan.threads), ranges_cut));
    if (threads < 2) {
        auto keep = [&](const Interval<Idx> &x) {
            if (!x.diverse || x.strings < q.min_strings) return SFA_SA_OK;
            out->found.push_back(Found{x.first, x.depth, x.rb - x.lb + 1, x.strings, x.lb});
            return SFA_SA_OK;
        };
        return walk_intervals<Idx, kTracks>(v, string_count, &items, q.min_length, poll,
                                            kPhaseIntervals, done_before, total, keep);
    }
    const uint64_t ranges = cuts.size() - 1;
    if (!out->blocks.allocate(block_size * static_cast<uint64_t>(threads)) ||
        !out->used.allocate(static_cast<uint64_t>(threads)) ||
        !out->spans.allocate(ranges))
        return SFA_SA_NOMEM;
    out->ranges = ranges;
    *sink = RangeSink<Idx>{&q, threads, block_size, out->blocks.p, out->used.p, &out->found,
                           out->spans.p};
    return walk_ranges<Idx, kTracks>(v, string_count, &items, q.min_length, cuts.data(), ranges,
                                     threads, plan.stack, poll, kPhaseIntervals, done_before,
                                     total, *sink);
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

    // Without ranges, the one list of the walk.
    const uint64_t blocks = ix.text_length / 64 + 1;
    Walked<Idx> walked;
    RangeSink<Idx> sink{};
    int status = scan_intervals(v, ix.string_count, blocks * sizeof(RankBlock), items, q, options,
                                poll, utf8 ? v.m : 0, total, &walked, &sink);
    if (status != SFA_SA_OK) return status;
    sfa_mem_free(decoded.release());
    auto each = [&](auto &&f) {
        if (walked.ranges == 1) {
            for (const Found &x : walked.found) f(x);
            return;
        }
        for (uint64_t r = 0; r < walked.ranges; ++r) {
            const Found *x = sink.of(r);
            for (uint64_t k = 0; k < sink.spans[r].count; ++k) f(x[k]);
        }
    };

    // The first occurrences marked over the text, and their ranks.
    Scratch<RankBlock> marks;
    if (!marks.allocate(blocks)) return SFA_SA_NOMEM;
    uint64_t count = 0, occurrence_count = 0;
    each([&](const Found &f) {
        marks.p[f.first >> 6].bits |= uint64_t{1} << (f.first & 63);
        ++count;
        occurrence_count += f.occurrences;
    });
    if (poll.stop(kPhaseOrder, 0, count)) return SFA_SA_INTERRUPTED;
    uint64_t groups = 0;
    for (uint64_t b = 0; b < blocks; ++b) {
        marks.p[b].before = groups;
        groups += popcount64(marks.p[b].bits);
    }
    // offsets[g]: where the passages of the g-th first occurrence go.
    Scratch<uint64_t> offsets;
    if (!offsets.allocate(groups + 1)) return SFA_SA_NOMEM;
    each([&](const Found &f) { ++offsets.p[rank_before(marks.p, f.first) + 1]; });
    for (uint64_t g = 0; g < groups; ++g) offsets.p[g + 1] += offsets.p[g];
    Scratch<SaPassage> out;
    Scratch<uint64_t> begins;
    if (!out.allocate(count)) return SFA_SA_NOMEM;
    if (q.locate && !begins.allocate(count)) return SFA_SA_NOMEM;
    const uint64_t interval = poll_interval();
    uint64_t next_poll = interval;
    uint64_t i = 0;
    bool stopped = false;
    each([&](const Found &f) {
        if (stopped) return;
        const uint64_t at = offsets.p[rank_before(marks.p, f.first)]++;
        const uint64_t s = v.string_of(f.first);
        out.p[at] =
            SaPassage{{s, f.first - ix.string_starts[s]}, f.length, f.occurrences, f.strings};
        if (q.locate) begins.p[at] = f.begin;
        ++i;
        if (i >= next_poll) {
            stopped = poll.stop(kPhaseOrder, i, count);
            next_poll = i + interval;
        }
    });
    if (stopped) return SFA_SA_INTERRUPTED;
    sfa::Vector<Found>().swap(walked.found);
    sfa_mem_free(walked.blocks.release());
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
