/*
 * Passages, the maximal repeats, in one bottom-up pass over the LCP
 * intervals of the index.
 *
 * Every LCP interval of a non-zero length is a right-maximal repeat; it is
 * a passage when the items left of its suffixes are not all one value (a
 * suffix at a string start has none, which no other suffix shares).  The
 * pass keeps the open intervals on an explicit stack, from the root to the
 * deepest one holding the current entry of the array.  An entry's left item
 * waits until the LCP to its right is known, because only then is the
 * deepest interval holding it known; a closing interval hands its left
 * state, its smallest text position and its count of repeated strings to
 * its parent.
 *
 * Distinct strings: an entry whose string was last seen at entry p of the
 * array repeats that string in every interval that holds both, which are
 * their deepest common interval and its ancestors.  The repeat is counted
 * once, in that deepest interval (the deepest open one whose left bound is
 * at most p, found by bisecting the stack, whose bounds only grow), and
 * flows up as intervals close: the interval's strings are its size less
 * the repeats below it.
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
#include <limits>
#include <new>

#include "sa_internal.hpp"
#include "sfa_alloc.hpp"

namespace sfa_sa {

namespace {

enum PassagePhase { kPhaseIntervals = 0, kPhaseOrder = 1, kPhaseLocate = 2 };

constexpr uint64_t kAhead = 16;

template <typename Idx>
struct Open {
    Idx lcp;
    Idx lb;       // first entry of the interval in the array
    Idx repeats;  // entries below whose string came earlier in the interval
    Idx first;    // smallest text position
    uint32_t left;
    bool diverse;  // the left items are not all `left`
};

struct Found {
    uint64_t first;
    uint64_t length;
    uint64_t occurrences;
    uint64_t strings;
    uint64_t begin;  // first entry in the array
};

struct Rules {
    uint64_t min_length;
    uint64_t min_strings;
};

template <typename Idx>
void take(Open<Idx> *into, const Open<Idx> &child) {
    into->repeats = static_cast<Idx>(into->repeats + child.repeats);
    into->first = std::min(into->first, child.first);
    if (!into->diverse && (child.diverse || child.left != into->left)) into->diverse = true;
}

// The passages in the order their intervals close, with their first
// occurrences marked in `marks`.  `last` holds string_count entries.
template <typename Idx>
int scan_intervals(const View<Idx> &v, const LeftItems &items, const Rules &rules,
                   const Poller &poll, uint64_t done_before, uint64_t total, Idx *last,
                   RankBlock *marks, sfa::Vector<Found> *found, uint64_t *occurrences) {
    sfa::Vector<Open<Idx>> stack;
    stack.reserve(64);
    stack.push_back(Open<Idx>{0, 0, 0, std::numeric_limits<Idx>::max(), 0, true});
    uint64_t occurrence_count = 0;

    auto close = [&](const Open<Idx> &x, uint64_t rb) {
        const uint64_t length = static_cast<uint64_t>(x.lcp);
        if (length < rules.min_length || !x.diverse) return;
        const uint64_t size = rb - static_cast<uint64_t>(x.lb) + 1;
        const uint64_t strings = size - static_cast<uint64_t>(x.repeats);
        if (strings < rules.min_strings) return;
        const uint64_t first = static_cast<uint64_t>(x.first);
        marks[first >> 6].bits |= uint64_t{1} << (first & 63);
        found->push_back(Found{first, length, size, strings, static_cast<uint64_t>(x.lb)});
        occurrence_count += size;
    };
    // Entry j's string is looked up once, for its repeat and its left item,
    // which waits in `pending` until the next LCP places it.
    Open<Idx> pending{0, 0, 0, 0, 0, true};
    auto visit = [&](uint64_t j) {
        const uint64_t p = v.position(j);
        const uint64_t s = v.string_of(p);
        const Idx prev = last[s];
        last[s] = static_cast<Idx>(j);
        if (prev >= 0) {
            Open<Idx> *at = &stack.back();
            if (at->lb > prev) {
                auto it = std::upper_bound(stack.begin(), stack.end(), prev,
                                           [](Idx q, const Open<Idx> &o) { return q < o.lb; });
                at = &*(it - 1);
            }
            ++at->repeats;
        }
        pending.first = static_cast<Idx>(p);
        pending.diverse = p == v.starts[s];
        pending.left = pending.diverse ? 0 : items.before(s, p);
    };

    const uint64_t interval = poll_interval();
    uint64_t next_poll = interval;
    visit(0);
    for (uint64_t j = 1; j <= v.m; ++j) {
        if (j + kAhead < v.m) v.prefetch_ahead(j + kAhead);
        const Idx x = j < v.m ? static_cast<Idx>(v.lcp(j)) : 0;
        if (x > stack.back().lcp) {
            stack.push_back(Open<Idx>{x, static_cast<Idx>(j - 1), 0, pending.first, pending.left,
                                      pending.diverse});
        } else {
            take(&stack.back(), pending);
            while (x < stack.back().lcp) {
                const Open<Idx> child = stack.back();
                stack.pop_back();
                close(child, j - 1);
                if (x <= stack.back().lcp) {
                    take(&stack.back(), child);
                } else {
                    Open<Idx> parent = child;
                    parent.lcp = x;
                    stack.push_back(parent);
                }
            }
        }
        if (j < v.m) visit(j);
        if (j >= next_poll) {
            if (poll.stop(kPhaseIntervals, done_before + j, total)) return SFA_SA_INTERRUPTED;
            next_poll = j + interval;
        }
    }
    *occurrences = occurrence_count;
    return SFA_SA_OK;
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

    Scratch<Idx> last;
    if (!last.allocate(ix.string_count)) return SFA_SA_NOMEM;
    std::fill(last.p, last.p + ix.string_count, Idx{-1});
    const uint64_t blocks = ix.text_length / 64 + 1;
    Scratch<RankBlock> marks;
    if (!marks.allocate(blocks)) return SFA_SA_NOMEM;
    sfa::Vector<Found> found;
    uint64_t occurrence_count = 0;
    const Rules rules{q.min_length, q.min_strings};
    int status = scan_intervals(v, items, rules, poll, utf8 ? v.m : 0, total, last.p, marks.p,
                                &found, &occurrence_count);
    if (status != SFA_SA_OK) return status;
    sfa_mem_free(decoded.release());
    sfa_mem_free(last.release());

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
