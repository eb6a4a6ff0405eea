/*
 * Maximal exact matches between the query strings and the reference strings
 * of the index (or within the query alone).
 *
 * Two suffixes share exactly their LCP, which stops where their items differ
 * or where either string ends: every pair of suffixes is right-maximal at
 * that length.  A match is therefore a pair of suffixes, one per side, whose
 * LCP reaches min_length and whose left items differ (a suffix at a string
 * start has none, which nothing shares).  The pairs whose LCP reaches
 * min_length are the pairs of one block, a maximal run of the array whose
 * adjacent LCPs all reach it.
 *
 * Counting: a block of q query and r reference suffixes, of which qa and ra
 * follow item a, holds q r - sum_a qa ra matches; with no reference,
 * C(q, 2) - sum_a C(qa, 2).  One pass with a table of counts per block, so
 * that a count never costs the pairs.
 *
 * Listing: the LCP intervals of each block, bottom-up with an explicit
 * stack.  Two suffixes in different children of an interval of lcp l share
 * exactly l items.  A closed interval is kept as lists of its suffixes
 * grouped by (side, left item), a string start being a group of its own
 * that pairs with everything.  Closing an interval walks its children in
 * order: each child's groups are paired with those gathered from the
 * children before it, then merged into them through a table keyed by side
 * and item.  A pair of groups either gives a match or is skipped for
 * sharing its item, which happens at most once per group of the child; and
 * the groups of all the children of all intervals number O(n), as an
 * interval's distinct left items are its Weiner links.  So listing costs the
 * items plus the matches, plus their sort.  Closes never nest, which is why
 * one table serves every interval: it holds only the one being closed.
 *
 * unique: a match's substring occurs once in the query and once in the
 * reference (or exactly twice) when its interval holds just its two
 * suffixes, adjacent entries whose LCP is above both neighbouring LCPs.
 * Unique per query string lets other query strings hold the substring too;
 * the scans for it are described at PerQuery below.
 *
 * The source is read for the items left of the suffixes: in place for bytes
 * and ids, decoded once into a scratch array for UTF-8, where an item's
 * place in the bytes is not known otherwise.
 *
 * Polls: phase 0 reading the source (items decoded, UTF-8 only), 1 the scan
 * of the array (entries, with the matches listed counted too), 2 writing the
 * sorted matches.  The gathering of left items runs on options->threads
 * threads; the scans are sequential.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "sa_internal.hpp"
#include "sfa_alloc.hpp"

namespace sfa_sa {

namespace {

enum MatchPhase { kPhaseRead = 0, kPhaseScan = 1, kPhaseWrite = 2 };

constexpr uint64_t kAhead = 16;

// What the matches need of a suffix.
struct Suffix {
    uint32_t item;  // the item before it; 0 at a string start
    bool start;     // starts its string
    bool query;     // lies in a query string
};

// Gathered left items mark a string start with this, which no byte or
// code point can be.
constexpr uint32_t kStartMark = 0xFFFFFFFFu;

template <typename Idx>
struct Suffixes {
    const View<Idx> &v;
    const LeftItems &items;
    uint64_t query_strings;
    const uint32_t *left;  // gathered: the item left of entry j, in array order; or null
    uint64_t query_end;    // text position where the reference begins

    Suffix at(uint64_t j) const {
        const uint64_t p = v.position(j);
        if (left != nullptr) {
            const uint32_t x = left[j];
            const bool start = x == kStartMark;
            return Suffix{start ? 0 : x, start, p < query_end};
        }
        const uint64_t s = v.string_of(p);
        const bool start = p == v.starts[s];
        return Suffix{start ? 0 : items.before(s, p), start, s < query_strings};
    }
    // The item left of entry j, or kStartMark.
    uint32_t left_of(uint64_t j) const {
        const uint64_t p = v.position(j);
        const uint64_t s = v.string_of(p);
        return p == v.starts[s] ? kStartMark : items.before(s, p);
    }
};

// Reading the item left of each suffix is a random access into the text,
// once per entry and per scan; for bytes and code points they are gathered
// into array order first, over the threads, with the reads issued well
// ahead, so that the scans read them in sequence.  (Ids can take every
// 32-bit value, so no mark is free for a string start: they are read in
// place.)
template <typename Idx>
bool gather_left(const Suffixes<Idx> &suffixes, uint32_t *left, int threads, const Poller &poll) {
    const View<Idx> &v = suffixes.v;
    auto body = [&](int, uint64_t begin, uint64_t end) {
        for (uint64_t j = begin; j < end; ++j) {
            v.prefetch_string(j + 2 * kAhead);
            if (j + kAhead < end) {
                const uint64_t p = v.position(j + kAhead);
                const uint64_t s = v.string_of(p);
                if (p > v.starts[s]) {
                    const LeftItems &items = suffixes.items;
                    if (items.decoded != nullptr)
                        prefetch(items.decoded + (p - s - 1));
                    else
                        prefetch(static_cast<const uint8_t *>(items.source->data[s]) +
                                 (p - v.starts[s] - 1));
                }
            }
            left[j] = suffixes.left_of(j);
        }
    };
    return for_ranges(v.m, threads, poll, kPhaseScan, body);
}

inline bool unlike(const Suffix &a, const Suffix &b) {
    return a.start || b.start || a.item != b.item;
}

// Polls during the scan, counting entries and listed matches alike, so a
// block of quadratic output polls as often as a long run of entries.
class Ticker {
public:
    Ticker(const Poller &poll, uint64_t m) : poll_(poll), m_(m), next_(poll_interval()) {}
    void at(uint64_t j) { j_ = j; }
    bool add(uint64_t units) {
        work_ += units;
        if (work_ < next_) return true;
        next_ = work_ + poll_interval();
        return !poll_.stop(kPhaseScan, j_, m_);
    }

private:
    const Poller &poll_;
    uint64_t m_;
    uint64_t j_ = 0;
    uint64_t work_ = 0;
    uint64_t next_;
};

// Matches as they are found: text positions in the start fields, strings
// filled in once sorted.  Grown by doubling; a failed growth throws.
class Output {
public:
    ~Output() { sfa_mem_free(p_); }
    void push(uint64_t q, uint64_t r, uint64_t length) {
        if (n_ == cap_) grow();
        p_[n_++] = SaMatch{0, q, 0, r, length};
    }
    SaMatch *data() { return p_; }
    size_t size() const { return n_; }
    void clear() { n_ = 0; }
    SaMatch *release() {
        SaMatch *out = p_;
        p_ = nullptr;
        n_ = cap_ = 0;
        return out;
    }

private:
    void grow() {
        const size_t cap = cap_ == 0 ? 256 : 2 * cap_;
        if (cap > SIZE_MAX / sizeof(SaMatch)) throw std::bad_alloc();
        SaMatch *p = static_cast<SaMatch *>(sfa_mem_alloc(cap * sizeof(SaMatch)));
        if (p == nullptr) throw std::bad_alloc();
        if (n_ > 0) std::memcpy(p, p_, n_ * sizeof(SaMatch));
        sfa_mem_free(p_);
        p_ = p;
        cap_ = cap;
    }
    SaMatch *p_ = nullptr;
    size_t n_ = 0;
    size_t cap_ = 0;
};

// Open addressing over 64-bit keys, holding only what one block or one
// interval puts in it; clear() costs what was put in, not the capacity, so
// a large block does not tax the many small ones after it.
template <typename V>
class Table {
public:
    // The value of `key`, added as V{} when absent (*fresh then true).
    V &at(uint64_t key, bool *fresh) {
        if (2 * (used_.size() + 1) > keys_.size()) grow();
        uint64_t i = slot(key);
        while (keys_[i] != kEmpty && keys_[i] != key) i = (i + 1) & mask_;
        *fresh = keys_[i] == kEmpty;
        if (*fresh) {
            keys_[i] = key;
            values_[i] = V{};
            used_.push_back(i);
        }
        return values_[i];
    }
    template <typename F>
    void each(F f) const {
        for (uint64_t i : used_) f(values_[i]);
    }
    void clear() {
        for (uint64_t i : used_) keys_[i] = kEmpty;
        used_.clear();
    }

private:
    static constexpr uint64_t kEmpty = ~uint64_t{0};
    uint64_t slot(uint64_t key) const { return (key * 0x9E3779B97F4A7C15ull) >> shift_; }
    void grow() {
        const uint64_t cap = keys_.empty() ? 64 : 2 * keys_.size();
        sfa::Vector<uint64_t> keys(cap, kEmpty);
        sfa::Vector<V> values(cap);
        sfa::Vector<uint64_t> used;
        used.reserve(cap / 2);
        unsigned shift = 64;
        for (uint64_t c = cap; c > 1; c >>= 1) --shift;
        const uint64_t mask = cap - 1;
        for (uint64_t old : used_) {
            uint64_t i = (keys_[old] * 0x9E3779B97F4A7C15ull) >> shift;
            while (keys[i] != kEmpty) i = (i + 1) & mask;
            keys[i] = keys_[old];
            values[i] = values_[old];
            used.push_back(i);
        }
        keys_.swap(keys);
        values_.swap(values);
        used_.swap(used);
        mask_ = mask;
        shift_ = shift;
    }
    sfa::Vector<uint64_t> keys_;
    sfa::Vector<V> values_;
    sfa::Vector<uint64_t> used_;  // slots in use
    uint64_t mask_ = 0;
    unsigned shift_ = 64;
};

// Walks the blocks of the array: on.join(begin, j, h) when entry j joins
// the block that began at `begin` over an LCP of h, on.end(begin, end) when
// a block of two entries or more ends.  Chunks that no LCP of min_length
// reaches are blocks of one entry, skipped whole.
//
// Only what the scan reads is fetched ahead: the exact LCP where `on` reads
// it (On::kReadsLcp; a count needs only the bound, from the one-byte copy
// while min_length fits in it), and the string ranks unless the left items
// were gathered.
template <typename Idx, typename On>
int for_blocks(const View<Idx> &v, uint64_t min_length, bool gathered, Ticker &tick, On &on) {
    const bool exact = On::kReadsLcp || min_length > kLcpSaturated;
    uint64_t begin = 0;
    for (uint64_t j = 0; j < v.m; ++j) {
        tick.at(j);
        if (j % kChunk == 0 && v.chunk_below(j, min_length)) {
            if (j - begin >= 2) {
                const int status = on.end(begin, j);
                if (status != SFA_SA_OK) return status;
            }
            const uint64_t last = std::min(v.m, j + kChunk) - 1;
            if (!tick.add(last - j + 1)) return SFA_SA_INTERRUPTED;
            begin = j = last;
            continue;
        }
        if (exact) v.prefetch_lcp(j + kAhead);
        if (!gathered) v.prefetch_string(j + kAhead);
        if (j > 0 && v.at_least(j, min_length)) {
            const int status = on.join(begin, j, On::kReadsLcp ? v.lcp(j) : 0);
            if (status != SFA_SA_OK) return status;
        } else {
            if (j - begin >= 2) {
                const int status = on.end(begin, j);
                if (status != SFA_SA_OK) return status;
            }
            begin = j;
        }
        if (!tick.add(1)) return SFA_SA_INTERRUPTED;
    }
    return v.m - begin >= 2 ? on.end(begin, v.m) : SFA_SA_OK;
}

uint64_t saturated(unsigned __int128 x) {
    return x > ~uint64_t{0} ? ~uint64_t{0} : static_cast<uint64_t>(x);
}

// count_only without unique: the block formula.
template <typename Idx>
struct Counter {
    struct Sides {
        uint64_t query, ref;
    };
    const Suffixes<Idx> &suffixes;
    bool with_ref;
    Table<Sides> table;
    Sides all{0, 0};
    uint64_t total = 0;
    static constexpr bool kReadsLcp = false;

    void add(uint64_t j) {
        const Suffix x = suffixes.at(j);
        ++(x.query ? all.query : all.ref);
        if (x.start) return;
        bool fresh;
        Sides &c = table.at(x.item, &fresh);
        ++(x.query ? c.query : c.ref);
    }
    int join(uint64_t begin, uint64_t j, uint64_t) {
        if (j - 1 == begin) add(begin);
        add(j);
        return SFA_SA_OK;
    }
    int end(uint64_t, uint64_t) {
        unsigned __int128 pairs, same = 0;
        if (with_ref) {
            pairs = static_cast<unsigned __int128>(all.query) * all.ref;
            table.each([&](const Sides &c) { same += static_cast<unsigned __int128>(c.query) * c.ref; });
        } else {
            auto half = [](uint64_t k) { return static_cast<unsigned __int128>(k) * (k - 1) / 2; };
            pairs = half(all.query);
            table.each([&](const Sides &c) { same += c.query > 1 ? half(c.query) : 0; });
        }
        total = saturated(static_cast<unsigned __int128>(total) + (pairs - same));
        table.clear();
        all = Sides{0, 0};
        return SFA_SA_OK;
    }
};

// Listing without unique: the intervals of each block.
template <typename Idx>
struct Lister {
    static constexpr Idx kNone = -1;
    // Suffixes of one side after one item (or at string starts), as a list
    // through `after`.  Indexes count from the block's first entry.
    struct Group {
        uint32_t item;
        bool start;
        bool query;
        Idx head, tail;
        Idx next;  // the next group of its list
    };
    // A closed interval (or a lone entry): its query and reference groups.
    struct Set {
        Idx query, ref;
        Idx next;  // the next child of the same interval
    };
    struct Node {
        uint64_t lcp;
        Idx first, last;  // children
    };

    static constexpr bool kReadsLcp = true;
    const View<Idx> &v;
    const Suffixes<Idx> &suffixes;
    bool with_ref;
    Output &out;
    Ticker &tick;
    uint64_t begin = 0;
    sfa::Vector<Idx> after;
    sfa::Vector<Group> groups;
    sfa::Vector<Set> sets;
    sfa::Vector<Node> stack;
    Table<Idx> table;

    Lister(const View<Idx> &v_, const Suffixes<Idx> &s, bool ref, Output &o, Ticker &t)
        : v(v_), suffixes(s), with_ref(ref), out(o), tick(t) {}

    static uint64_t key(const Group &g) {
        return uint64_t{g.item} | uint64_t{g.query} << 32 | uint64_t{g.start} << 33;
    }

    Idx leaf(uint64_t j) {
        const Idx x = static_cast<Idx>(j - begin);
        const Suffix s = suffixes.at(j);
        const Idx g = static_cast<Idx>(groups.size());
        after.push_back(kNone);
        groups.push_back(Group{s.item, s.start, s.query, x, x, kNone});
        sets.push_back(Set{s.query ? g : kNone, s.query ? kNone : g, kNone});
        return static_cast<Idx>(sets.size() - 1);
    }

    void adopt(Node &n, Idx child) {
        sets[child].next = kNone;
        if (n.first == kNone)
            n.first = child;
        else
            sets[n.last].next = child;
        n.last = child;
    }

    // Every pair of a suffix from the groups of `a` with one from those of
    // `b` whose left items differ; a's suffix is the query side unless
    // there is no reference, where the earlier of the two is.
    int pair(Idx a, Idx b, uint64_t length) {
        for (Idx ga = a; ga != kNone; ga = groups[ga].next) {
            const Group &x = groups[ga];
            for (Idx gb = b; gb != kNone; gb = groups[gb].next) {
                const Group &y = groups[gb];
                if (!x.start && !y.start && x.item == y.item) continue;
                uint64_t listed = 0;
                for (Idx i = x.head; i != kNone; i = after[i]) {
                    const uint64_t p = v.position(begin + static_cast<uint64_t>(i));
                    for (Idx k = y.head; k != kNone; k = after[k]) {
                        const uint64_t r = v.position(begin + static_cast<uint64_t>(k));
                        if (with_ref || p < r)
                            out.push(p, r, length);
                        else
                            out.push(r, p, length);
                        ++listed;
                    }
                }
                if (!tick.add(listed)) return SFA_SA_INTERRUPTED;
            }
        }
        return SFA_SA_OK;
    }

    // Moves the groups of list `from` into the list at *into, joining those
    // of the same side and item.
    void absorb(Idx from, Idx *into) {
        for (Idx g = from; g != kNone;) {
            Group &x = groups[g];
            const Idx next = x.next;
            bool fresh;
            Idx &slot = table.at(key(x), &fresh);
            if (fresh) {
                slot = g;
                x.next = *into;
                *into = g;
            } else {
                Group &y = groups[slot];
                after[y.tail] = x.head;
                y.tail = x.tail;
            }
            g = next;
        }
    }

    // Lists the matches of interval n and leaves its groups in the set of
    // its first child, *merged.
    int close(const Node &n, Idx *merged) {
        Idx query = kNone, ref = kNone;
        for (Idx c = n.first; c != kNone; c = sets[c].next) {
            const Set s = sets[c];
            if (c != n.first) {
                int status;
                if (with_ref) {
                    status = pair(s.query, ref, n.lcp);
                    if (status == SFA_SA_OK) status = pair(query, s.ref, n.lcp);
                } else {
                    status = pair(s.query, query, n.lcp);
                }
                if (status != SFA_SA_OK) return status;
            }
            absorb(s.query, &query);
            absorb(s.ref, &ref);
        }
        table.clear();
        sets[n.first] = Set{query, ref, kNone};
        *merged = n.first;
        return SFA_SA_OK;
    }

    int join(uint64_t block_begin, uint64_t j, uint64_t h) {
        if (j - 1 == block_begin) begin = block_begin;
        Idx child = leaf(j - 1);
        while (!stack.empty() && h < stack.back().lcp) {
            Node n = stack.back();
            stack.pop_back();
            adopt(n, child);
            const int status = close(n, &child);
            if (status != SFA_SA_OK) return status;
        }
        if (stack.empty() || h > stack.back().lcp) stack.push_back(Node{h, kNone, kNone});
        adopt(stack.back(), child);
        return SFA_SA_OK;
    }

    int end(uint64_t, uint64_t block_end) {
        Idx child = leaf(block_end - 1);
        while (!stack.empty()) {
            Node n = stack.back();
            stack.pop_back();
            adopt(n, child);
            const int status = close(n, &child);
            if (status != SFA_SA_OK) return status;
        }
        after.clear();
        groups.clear();
        sets.clear();
        return SFA_SA_OK;
    }
};

// unique: adjacent entries whose LCP passes both neighbouring ones.
template <typename Idx>
int unique_matches(const View<Idx> &v, const Suffixes<Idx> &suffixes, uint64_t min_length,
                   bool with_ref, bool count_only, Ticker &tick, Output &out, uint64_t *total) {
    uint64_t found = 0;
    for (uint64_t j = 1; j < v.m; ++j) {
        tick.at(j);
        if (j % kChunk == 0 && v.chunk_below(j, min_length)) {
            const uint64_t last = std::min(v.m, j + kChunk) - 1;
            if (!tick.add(last - j + 1)) return SFA_SA_INTERRUPTED;
            j = last;
            continue;
        }
        v.prefetch_ahead(j + kAhead);
        if (!tick.add(1)) return SFA_SA_INTERRUPTED;
        if (!v.at_least(j, min_length)) continue;
        const uint64_t l = v.lcp(j);
        if (j >= 2 && v.at_least(j - 1, l)) continue;
        if (j + 1 < v.m && v.at_least(j + 1, l)) continue;
        const Suffix a = suffixes.at(j - 1), b = suffixes.at(j);
        if (with_ref && a.query == b.query) continue;
        if (!unlike(a, b)) continue;
        ++found;
        if (count_only) continue;
        const uint64_t p = v.position(j - 1), r = v.position(j);
        if (with_ref ? a.query : p < r)
            out.push(p, r, l);
        else
            out.push(r, p, l);
    }
    *total = found;
    return SFA_SA_OK;
}

// unique per query string.  Within a block a query suffix can pair only
// with the nearest reference suffix on one side of it, the one it shares
// more with, l items (equal shares on both sides put the substring twice in
// the reference).  That pair is a match whose substring occurs once in the
// reference and once in the suffix's own string when the reference suffix
// shares less than l with the next reference suffix beyond it, the nearest
// suffixes of the same string on either side share less than l with the
// query suffix, and their left items differ.  So each query suffix gives at
// most one match, and a scan of the block each way finds every neighbour
// needed: the nearest entry of each key (a query string, or the reference
// as one key) before the current one, and what the two share, the minimum
// of the LCPs between them, read by a binary search from a stack of the
// LCPs that are minima of the scan's last stretch.
template <typename Idx>
struct PerQuery {
    static constexpr bool kReadsLcp = true;
    static constexpr uint64_t kNone = ~uint64_t{0};
    struct Step {
        uint64_t at;   // scan index of the entry after the LCP
        uint64_t lcp;
    };
    // What one scan finds of each entry of the block (by block index):
    // the share with the nearest entry of its key before it, 0 when none;
    // for a query entry the nearest reference entry before it and the
    // share with it.
    struct Near {
        sfa::Vector<uint64_t> same, ref, ref_lcp;
    };

    const View<Idx> &v;
    const Suffixes<Idx> &suffixes;
    const uint64_t ref_key;
    const bool count_only;
    Output &out;
    uint64_t begin = 0;
    uint64_t found = 0;
    sfa::Vector<uint64_t> lcp;  // with the entry before, by block index
    sfa::Vector<uint64_t> keys;
    sfa::Vector<uint64_t> last;  // per key: the scan index of its latest entry
    sfa::Vector<Step> stack;
    Near forward, backward;

    PerQuery(const View<Idx> &v_, const Suffixes<Idx> &s, uint64_t query_strings, bool count,
             Output &o)
        : v(v_), suffixes(s), ref_key(query_strings), count_only(count), out(o),
          last(query_strings + 1, kNone) {}

    void add(uint64_t j, uint64_t h) {
        const uint64_t p = v.position(j);
        lcp.push_back(h);
        keys.push_back(p < suffixes.query_end ? v.string_of(p) : ref_key);
    }

    int join(uint64_t block_begin, uint64_t j, uint64_t h) {
        if (j - 1 == block_begin) {
            begin = block_begin;
            lcp.clear();
            keys.clear();
            add(block_begin, 0);
        }
        add(j, h);
        return SFA_SA_OK;
    }

    void scan(bool back, Near &near) {
        const uint64_t k = keys.size();
        near.same.assign(k, 0);
        near.ref.assign(k, kNone);
        near.ref_lcp.assign(k, 0);
        stack.clear();
        // The least LCP of the steps after scan index w up to the current
        // entry: the first stacked step past w.
        auto share = [&](uint64_t w) {
            const auto it = std::upper_bound(stack.begin(), stack.end(), w,
                                             [](uint64_t x, const Step &e) { return x < e.at; });
            return it->lcp;
        };
        for (uint64_t u = 0; u < k; ++u) {
            const uint64_t t = back ? k - 1 - u : u;
            if (u > 0) {
                const uint64_t h = back ? lcp[t + 1] : lcp[t];
                while (!stack.empty() && stack.back().lcp >= h) stack.pop_back();
                stack.push_back(Step{u, h});
            }
            const uint64_t key = keys[t];
            if (last[key] != kNone) near.same[t] = share(last[key]);
            if (key != ref_key && last[ref_key] != kNone) {
                const uint64_t r = last[ref_key];
                near.ref[t] = back ? k - 1 - r : r;
                near.ref_lcp[t] = share(r);
            }
            last[key] = u;
        }
        for (uint64_t key : keys) last[key] = kNone;
    }

    int end(uint64_t, uint64_t) {
        scan(false, forward);
        scan(true, backward);
        for (uint64_t t = 0; t < keys.size(); ++t) {
            if (keys[t] == ref_key) continue;
            const uint64_t above = forward.ref_lcp[t], below = backward.ref_lcp[t];
            // Both 0: no reference entry in the block.
            if (above == below) continue;
            const uint64_t l = std::max(above, below);
            const uint64_t j = above > below ? forward.ref[t] : backward.ref[t];
            const uint64_t beyond = above > below ? forward.same[j] : backward.same[j];
            if (beyond >= l || forward.same[t] >= l || backward.same[t] >= l) continue;
            if (!unlike(suffixes.at(begin + t), suffixes.at(begin + j))) continue;
            ++found;
            if (!count_only) out.push(v.position(begin + t), v.position(begin + j), l);
        }
        return SFA_SA_OK;
    }
};

template <typename Idx>
int matches(const Index &ix, const SaSource *source, const SaMatchQuery &q,
            const SaOptions *options, SaMatches *result) {
    const View<Idx> v(ix);
    const Poller poll(options);
    const bool utf8 = source->kind == SFA_SA_UTF8;
    if (poll.stop(kPhaseRead, 0, 1)) return SFA_SA_INTERRUPTED;
    Scratch<uint32_t> decoded;
    if (utf8) {
        if (!decoded.allocate(v.m)) return SFA_SA_NOMEM;
        const int status = decode_utf8(ix, source, decoded.p, poll, kPhaseRead, v.m);
        if (status != SFA_SA_OK) return status;
    }
    const LeftItems items{source, ix.string_starts, decoded.p};
    Suffixes<Idx> suffixes{v, items, q.query_strings, nullptr, ix.string_starts[q.query_strings]};
    const bool with_ref = q.query_strings < ix.string_count;

    if (poll.stop(kPhaseScan, 0, v.m)) return SFA_SA_INTERRUPTED;
    Output out;
    uint64_t total = 0;
    // No LCP reaches min_length: no pair of suffixes qualifies.
    if (v.m >= 2 && q.min_length <= ix.max_lcp) {
        Scratch<uint32_t> left;
        if (source->kind != SFA_SA_IDS) {
            if (!left.allocate(v.m)) return SFA_SA_NOMEM;
            if (!gather_left(suffixes, left.p, thread_count(options), poll))
                return SFA_SA_INTERRUPTED;
            suffixes.left = left.p;
            // The decoded text has served its one purpose.
            sfa_mem_free(decoded.release());
        }
        Ticker tick(poll, v.m);
        const bool listing = q.count_only == 0;
        // The bound applies to the whole answer: a count comes first, and
        // only an answer within it is listed.
        const bool bounded = listing && q.max_listed > 0;
        int status;
        if (q.unique == SFA_SA_UNIQUE) {
            status = unique_matches(v, suffixes, q.min_length, with_ref, !listing, tick, out,
                                    &total);
            if (status == SFA_SA_OK && bounded && total > q.max_listed) out.clear();
        } else if (q.unique == SFA_SA_UNIQUE_PER_QUERY) {
            PerQuery<Idx> per(v, suffixes, q.query_strings, !listing, out);
            status = for_blocks(v, q.min_length, suffixes.left != nullptr, tick, per);
            total = per.found;
            if (status == SFA_SA_OK && bounded && total > q.max_listed) out.clear();
        } else {
            status = SFA_SA_OK;
            if (!listing || bounded) {
                Counter<Idx> counter{suffixes, with_ref, {}, {0, 0}, 0};
                status = for_blocks(v, q.min_length, suffixes.left != nullptr, tick, counter);
                total = counter.total;
            }
            if (status == SFA_SA_OK && listing && (!bounded || total <= q.max_listed)) {
                Lister<Idx> lister(v, suffixes, with_ref, out, tick);
                status = for_blocks(v, q.min_length, suffixes.left != nullptr, tick, lister);
                total = out.size();
            }
        }
        if (status != SFA_SA_OK) return status;
    }

    const uint64_t count = out.size();
    if (poll.stop(kPhaseWrite, 0, count)) return SFA_SA_INTERRUPTED;
    SaMatch *m = out.data();
    // Text positions follow (string, start) order, so sorting them sorts
    // the matches.
    std::sort(m, m + count, [](const SaMatch &a, const SaMatch &b) {
        return a.query_start != b.query_start ? a.query_start < b.query_start
                                              : a.ref_start < b.ref_start;
    });
    const uint64_t interval = poll_interval();
    uint64_t next_poll = interval;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t qs = v.string_of(m[i].query_start), rs = v.string_of(m[i].ref_start);
        m[i].query_string = qs;
        m[i].query_start -= ix.string_starts[qs];
        m[i].ref_string = rs;
        m[i].ref_start -= ix.string_starts[rs];
        if (i + 1 >= next_poll) {
            if (poll.stop(kPhaseWrite, i + 1, count)) return SFA_SA_INTERRUPTED;
            next_poll = i + 1 + interval;
        }
    }
    if (poll.stop(kPhaseWrite, 1, 1)) return SFA_SA_INTERRUPTED;

    sfa_sa_matches_free(result);
    result->total = total;
    result->count = static_cast<size_t>(count);
    result->matches = count > 0 ? out.release() : nullptr;
    return SFA_SA_OK;
}

}  // namespace

}  // namespace sfa_sa

extern "C" int sfa_sa_matches(const SuffixArray *index, const SaSource *source,
                              const SaMatchQuery *query, const SaOptions *options,
                              SaMatches *result) {
    if (index == nullptr || source == nullptr || query == nullptr || result == nullptr)
        return SFA_SA_INVALID;
    const sfa_sa::Index &ix = index->index;
    if (query->min_length == 0 || query->query_strings == 0 ||
        query->query_strings > ix.string_count)
        return SFA_SA_INVALID;
    if (query->unique != SFA_SA_ALL_MATCHES && query->unique != SFA_SA_UNIQUE &&
        query->unique != SFA_SA_UNIQUE_PER_QUERY)
        return SFA_SA_INVALID;
    if (query->unique == SFA_SA_UNIQUE_PER_QUERY && query->query_strings == ix.string_count)
        return SFA_SA_INVALID;
    if (sfa_sa::check_indexed_source(ix, source) != SFA_SA_OK) return SFA_SA_INVALID;
    try {
        return ix.wide ? sfa_sa::matches<int64_t>(ix, source, *query, options, result)
                       : sfa_sa::matches<int32_t>(ix, source, *query, options, result);
    } catch (const std::bad_alloc &) {
        return SFA_SA_NOMEM;
    }
}

extern "C" void sfa_sa_matches_free(SaMatches *result) {
    if (result == nullptr) return;
    sfa_mem_free(result->matches);
    std::memset(result, 0, sizeof *result);
}
