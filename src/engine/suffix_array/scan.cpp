/*
 * Pattern scans without an index: an Aho-Corasick automaton of the patterns
 * read over the text.
 *
 * The trie of the patterns is built straight into a full transition table,
 * one row per node and one cell per item the patterns hold, plus one cell
 * for every other item (which always leads back to the root).  Rows are a
 * power of two wide and the cells hold row offsets rather than node
 * numbers, so a step of the scan is one load and one add, the cost that
 * decides against the index.  The failure links fill the missing cells
 * breadth first, so the table is a DFA and the scan never backtracks.
 *
 * Counting does not follow output links at all: each range counts the
 * nodes it stands in, and a pass over the nodes from the deepest up adds
 * each count into its failure node's, after which a node's count is the
 * number of places its string ends.  Locating reads the text again with
 * every range writing straight into its own share of each pattern's rows,
 * whose sizes the count gave, so the rows come out in text order with no
 * sort.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "sa_internal.hpp"
#include "sfa_alloc.hpp"

namespace sfa_sa {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
// Ids up to this are mapped to symbols through a table; larger ones by a
// binary search of the patterns' sorted ids.
constexpr uint64_t kDirectIds = uint64_t{1} << 20;

bool byte_kind(int kind) { return kind == SFA_SA_BYTES || kind == SFA_SA_UTF8; }

bool kinds_match(int text_kind, int pattern_kind) {
    if (text_kind == SFA_SA_IDS) return pattern_kind == SFA_SA_IDS;
    return byte_kind(text_kind) && byte_kind(pattern_kind);
}

bool source_ok(const SaSource *s) {
    if (s == nullptr) return false;
    if (s->kind != SFA_SA_BYTES && s->kind != SFA_SA_UTF8 && s->kind != SFA_SA_IDS) return false;
    if (s->string_count == 0) return true;
    if (s->lengths == nullptr || s->data == nullptr) return false;
    for (size_t i = 0; i < s->string_count; ++i)
        if (s->lengths[i] > 0 && s->data[i] == nullptr) return false;
    return true;
}

bool valid_utf8(const uint8_t *bytes, size_t length) {
    for (size_t i = 0; i < length;) {
        uint32_t cp;
        const size_t k = sfa_utf8_decode(bytes + i, length - i, &cp);
        if (k == 0) return false;
        i += k;
    }
    return true;
}

uint32_t id_at(const void *data, size_t i) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t *>(data) + 4 * i, 4);
    return v;
}

// What the patterns hold, read once: their items, the longest, and their
// distinct items (the byte set, or the sorted distinct ids).
struct PatternFacts {
    uint64_t items = 0;
    uint64_t longest = 0;
    uint64_t symbols = 0;
    uint64_t width = 0;      // a power of two above symbols
    unsigned shift = 0;      // log2(width)
    bool as_ids = false;
    bool bytes[256] = {};
    sfa::Vector<uint32_t> ids;  // sorted, distinct
};

int read_patterns(const SaSource *patterns, int text_kind, PatternFacts *facts) {
    if (!source_ok(patterns) || !kinds_match(text_kind, patterns->kind)) return SFA_SA_INVALID;
    const bool as_ids = facts->as_ids = patterns->kind == SFA_SA_IDS;
    for (size_t i = 0; i < patterns->string_count; ++i) {
        const size_t length = patterns->lengths[i];
        if (length == 0) return SFA_SA_INVALID;
        const uint8_t *bytes = static_cast<const uint8_t *>(patterns->data[i]);
        // Bytes matched in UTF-8 text must be whole characters, or a match
        // could start inside one.
        if ((patterns->kind == SFA_SA_UTF8 || text_kind == SFA_SA_UTF8) &&
            !valid_utf8(bytes, length))
            return SFA_SA_INVALID;
        facts->items += length;
        facts->longest = std::max<uint64_t>(facts->longest, length);
        if (as_ids) {
            for (size_t k = 0; k < length; ++k) facts->ids.push_back(id_at(bytes, k));
        } else {
            for (size_t k = 0; k < length; ++k) facts->bytes[bytes[k]] = true;
        }
    }
    if (as_ids) {
        std::sort(facts->ids.begin(), facts->ids.end());
        facts->ids.erase(std::unique(facts->ids.begin(), facts->ids.end()), facts->ids.end());
        facts->symbols = facts->ids.size();
    } else {
        for (bool b : facts->bytes) facts->symbols += b;
    }
    facts->width = 1;
    while (facts->width < facts->symbols + 1) {
        facts->width <<= 1;
        ++facts->shift;
    }
    // Cells hold row offsets in 32 bits.
    if ((facts->items + 1) * facts->width > 0xFFFFFFFFull) return SFA_SA_TOO_LARGE;
    return SFA_SA_OK;
}

bool direct_ids(const PatternFacts &facts) {
    return !facts.ids.empty() && facts.ids.back() < kDirectIds;
}

// Bytes of everything the scanner holds for these patterns, text strings
// and threads: the table and node arrays for the bound of one node per
// pattern item (and the root), each range's counts, the text's string
// offsets, the id map, and a locate's row starts.
uint64_t memory_of(const PatternFacts &facts, uint64_t patterns, uint64_t text_strings,
                   int threads) {
    const uint64_t nodes = facts.items + 1;
    uint64_t bytes = nodes * facts.width * 4 + nodes * 7 * 4 + patterns * (4 + 16);
    bytes += static_cast<uint64_t>(threads) * nodes * 8 + (text_strings + 1) * 8;
    // Every id of the patterns is gathered (in a vector that may double)
    // before the sort leaves the distinct ones.
    if (facts.as_ids) bytes += facts.items * 8 + facts.ids.size() * 4;
    if (direct_ids(facts)) bytes += (uint64_t{facts.ids.back()} + 1) * 4;
    return bytes + 4096;  // and the scanner's own record
}

}  // namespace

}  // namespace sfa_sa

struct SaScanner {
    const SaSource *patterns;
    int text_kind;
    bool ids;
    uint64_t pattern_count;
    uint64_t nodes;
    uint64_t longest;
    unsigned shift;
    uint32_t other;         // the symbol of items no pattern holds
    uint32_t *table;        // nodes << shift cells: row offsets
    uint32_t *fail;         // per node
    uint32_t *order;        // nodes, breadth first
    uint32_t *depth;        // items
    uint32_t *chars;        // characters (UTF-8 patterns), else items
    uint32_t *first;        // first pattern ending at the node, or kNone
    uint32_t *emit;         // the node itself when a pattern ends there, else its dict link
    uint32_t *dict;         // the nearest proper suffix where a pattern ends; 0: none
    uint32_t *pattern_node; // per pattern
    uint8_t byte_map[256];
    uint32_t *id_values;    // sorted distinct ids of the patterns
    uint64_t id_count;
    uint32_t *id_direct;    // ids below id_direct_size, when used
    uint64_t id_direct_size;
    // The last count: each range's node counts, and its text's offsets.
    uint64_t *range_counts;
    int ranges;
    uint64_t *offsets;
    uint64_t text_strings;
    bool counted;
};

namespace sfa_sa {

namespace {

void release(SaScanner *s) {
    if (s == nullptr) return;
    sfa_mem_free(s->table);
    sfa_mem_free(s->fail);
    sfa_mem_free(s->order);
    sfa_mem_free(s->depth);
    sfa_mem_free(s->chars);
    sfa_mem_free(s->first);
    sfa_mem_free(s->emit);
    sfa_mem_free(s->dict);
    sfa_mem_free(s->pattern_node);
    sfa_mem_free(s->id_values);
    sfa_mem_free(s->id_direct);
    sfa_mem_free(s->range_counts);
    sfa_mem_free(s->offsets);
    sfa_mem_free(s);
}

template <typename T>
bool take(T **p, uint64_t count) {
    if (count > SIZE_MAX / sizeof(T)) return false;
    *p = static_cast<T *>(sfa_mem_alloc(static_cast<size_t>(count > 0 ? count : 1) * sizeof(T)));
    return *p != nullptr;
}

inline uint32_t symbol_of_id(const SaScanner &s, uint32_t id) {
    if (s.id_direct != nullptr) return id < s.id_direct_size ? s.id_direct[id] : s.other;
    const uint32_t *begin = s.id_values, *end = begin + s.id_count;
    const uint32_t *at = std::lower_bound(begin, end, id);
    return at != end && *at == id ? static_cast<uint32_t>(at - s.id_values) : s.other;
}

// The build's work is a table row per node, filled once as the trie grows
// and once as the failure links complete it: the poller is asked in phase
// 0 every poll_interval() cells, out of two passes over them all.
int build(const SaSource *patterns, int text_kind, const Poller &poll, SaScanner *s) {
    PatternFacts facts;
    int status = read_patterns(patterns, text_kind, &facts);
    if (status != SFA_SA_OK) return status;
    s->patterns = patterns;
    s->text_kind = text_kind;
    s->ids = patterns->kind == SFA_SA_IDS;
    s->pattern_count = patterns->string_count;
    s->longest = facts.longest;
    s->shift = facts.shift;
    s->other = static_cast<uint32_t>(facts.symbols);
    const uint64_t bound = facts.items + 1;
    const uint64_t width = facts.width;
    if (!take(&s->table, bound * width) || !take(&s->fail, bound) || !take(&s->order, bound) ||
        !take(&s->depth, bound) || !take(&s->chars, bound) || !take(&s->first, bound) ||
        !take(&s->emit, bound) || !take(&s->dict, bound) ||
        !take(&s->pattern_node, s->pattern_count))
        return SFA_SA_NOMEM;
    if (s->ids) {
        s->id_count = facts.ids.size();
        if (!take(&s->id_values, s->id_count)) return SFA_SA_NOMEM;
        std::copy(facts.ids.begin(), facts.ids.end(), s->id_values);
        if (direct_ids(facts)) {
            s->id_direct_size = uint64_t{facts.ids.back()} + 1;
            if (!take(&s->id_direct, s->id_direct_size)) return SFA_SA_NOMEM;
            std::fill(s->id_direct, s->id_direct + s->id_direct_size, s->other);
            for (uint64_t k = 0; k < s->id_count; ++k)
                s->id_direct[s->id_values[k]] = static_cast<uint32_t>(k);
        }
    } else {
        // With all 256 bytes in the patterns no byte needs the "other"
        // symbol, so every symbol fits in a byte.
        uint32_t next = 0;
        for (int b = 0; b < 256; ++b) s->byte_map[b] = facts.bytes[b] ? next++ : 0;
        for (int b = 0; b < 256; ++b)
            if (!facts.bytes[b]) s->byte_map[b] = static_cast<uint8_t>(s->other);
    }
    std::fill(s->table, s->table + width, kNone);
    s->depth[0] = s->chars[0] = 0;
    s->first[0] = kNone;
    uint64_t nodes = 1;
    const uint64_t work = 2 * bound * width;
    uint64_t done = 0, next = poll_interval();
    auto stop = [&](uint64_t cells) {
        done += cells;
        if (done < next) return false;
        next = done + poll_interval();
        return poll.stop(0, done, work);
    };
    if (poll.stop(0, 0, work)) return SFA_SA_INTERRUPTED;
    for (uint64_t i = 0; i < s->pattern_count; ++i) {
        if (stop(patterns->lengths[i] * width)) return SFA_SA_INTERRUPTED;
        const size_t length = patterns->lengths[i];
        const void *data = patterns->data[i];
        const uint8_t *bytes = static_cast<const uint8_t *>(data);
        uint32_t v = 0;
        for (size_t k = 0; k < length; ++k) {
            const uint32_t c = s->ids ? symbol_of_id(*s, id_at(data, k)) : s->byte_map[bytes[k]];
            uint32_t &cell = s->table[(uint64_t{v} << s->shift) + c];
            if (cell == kNone) {
                const uint32_t u = static_cast<uint32_t>(nodes++);
                std::fill(s->table + (uint64_t{u} << s->shift),
                          s->table + (uint64_t{u + 1} << s->shift), kNone);
                s->depth[u] = s->depth[v] + 1;
                s->chars[u] = s->chars[v] + (s->ids || (bytes[k] & 0xC0) != 0x80 ? 1 : 0);
                s->first[u] = kNone;
                cell = u;
            }
            v = cell;
        }
        if (s->first[v] == kNone) s->first[v] = static_cast<uint32_t>(i);
        s->pattern_node[i] = v;
    }
    s->nodes = nodes;
    // Breadth first: a node's failure row is complete before the node's.
    uint64_t head = 0, tail = 0;
    s->order[tail++] = 0;
    s->fail[0] = 0;
    s->dict[0] = 0;
    s->emit[0] = 0;
    while (head < tail) {
        if (stop(width)) return SFA_SA_INTERRUPTED;
        const uint32_t v = s->order[head++];
        uint32_t *row = s->table + (uint64_t{v} << s->shift);
        const uint32_t *back = s->table + (uint64_t{s->fail[v]} << s->shift);
        for (uint64_t c = 0; c < width; ++c) {
            const uint32_t u = row[c];
            if (u == kNone) {
                row[c] = v == 0 ? 0 : back[c];
                continue;
            }
            const uint32_t f = v == 0 ? 0 : back[c];
            s->fail[u] = f;
            s->dict[u] = s->first[f] != kNone ? f : s->dict[f];
            s->emit[u] = s->first[u] != kNone ? u : s->dict[u];
            s->order[tail++] = u;
        }
    }
    for (uint64_t j = 0, cells = nodes << s->shift; j < cells; ++j) s->table[j] <<= s->shift;
    return SFA_SA_OK;
}

// Where a range stands between its sub-ranges.
struct RangeState {
    bool started;
    uint64_t string;
    uint32_t state;   // a row offset
    uint64_t chars;   // UTF-8 locate: characters of the string before the position
};

struct Scan {
    const SaScanner *s;
    const SaSource *text;
    const uint64_t *off;
    uint64_t *counts;  // range r's node counts at r * nodes (cursors when locating)
    SaPosition *out;
    RangeState state[kMaxThreads];

    inline uint32_t symbol(uint64_t string, uint64_t i) const {
        const void *data = text->data[string];
        return s->ids ? symbol_of_id(*s, id_at(data, i))
                      : s->byte_map[static_cast<const uint8_t *>(data)[i]];
    }

    void start(RangeState &st, uint64_t b, bool utf8_locate) {
        st.started = true;
        st.string = static_cast<uint64_t>(
            std::upper_bound(off, off + text->string_count + 1, b) - off - 1);
        const uint64_t begin = off[st.string];
        const uint64_t back = s->longest - 1;
        const uint64_t from = b - begin > back ? b - back : begin;
        uint32_t state = 0;
        for (uint64_t p = from; p < b; ++p)
            state = s->table[state + symbol(st.string, p - begin)];
        st.state = state;
        st.chars = 0;
        if (utf8_locate) {
            const uint8_t *bytes = static_cast<const uint8_t *>(text->data[st.string]);
            for (uint64_t p = 0; p < b - begin; ++p) st.chars += (bytes[p] & 0xC0) != 0x80;
        }
    }

    // Counts bytes [i, stop) of one string from *state in four lanes read
    // in lockstep, each from its own warm start (the longest pattern less
    // one before it, which gives the very state a plain read would reach),
    // so that the loads of the table overlap instead of waiting on one
    // another; a step of one lane is a load that misses the first-level
    // cache once the table outgrows it.  Returns where it stopped, with
    // *state the state there: short stretches are left to the plain loop.
    uint64_t count_lanes(const uint8_t *bytes, uint64_t i, uint64_t stop, uint32_t *state,
                         uint64_t *cnt) const {
        constexpr int kLanes = 4;
        const uint64_t back = s->longest - 1;
        const uint64_t part = (stop - i) / kLanes;
        if (stop - i < 4096 || part < 16 * (back + 1)) return i;
        const uint32_t *table = s->table;
        const uint8_t *map = s->byte_map;
        const unsigned shift = s->shift;
        uint32_t lane[kLanes];
        const uint8_t *at[kLanes];
        lane[0] = *state;
        for (int k = 0; k < kLanes; ++k) {
            const uint64_t from = i + static_cast<uint64_t>(k) * part;
            at[k] = bytes + from;
            if (k == 0) continue;
            uint32_t warm = 0;
            for (uint64_t p = from > back ? from - back : 0; p < from; ++p)
                warm = table[warm + map[bytes[p]]];
            lane[k] = warm;
        }
        for (uint64_t j = 0; j < part; ++j) {
            lane[0] = table[lane[0] + map[at[0][j]]];
            lane[1] = table[lane[1] + map[at[1][j]]];
            lane[2] = table[lane[2] + map[at[2][j]]];
            lane[3] = table[lane[3] + map[at[3][j]]];
            ++cnt[lane[0] >> shift];
            ++cnt[lane[1] >> shift];
            ++cnt[lane[2] >> shift];
            ++cnt[lane[3] >> shift];
        }
        *state = lane[kLanes - 1];
        return i + kLanes * part;
    }

    // Items [b, e) of the text, for range r.
    template <bool kIds, bool kLocate, bool kUtf8>
    void run(int r, uint64_t b, uint64_t e) {
        RangeState &st = state[r];
        if (!st.started) start(st, b, kLocate && kUtf8);
        uint64_t *cnt = counts + static_cast<uint64_t>(r) * s->nodes;
        const uint32_t *table = s->table;
        const unsigned shift = s->shift;
        while (b < e) {
            while (b >= off[st.string + 1]) {
                ++st.string;
                st.state = 0;
                st.chars = 0;
            }
            const uint64_t begin = off[st.string];
            const uint64_t end = std::min(e, off[st.string + 1]);
            const void *data = text->data[st.string];
            const uint8_t *bytes = static_cast<const uint8_t *>(data);
            uint32_t state = st.state;
            uint64_t chars = st.chars;
            uint64_t i = b - begin;
            if (!kIds && !kLocate) i = count_lanes(bytes, i, end - begin, &state, cnt);
            for (uint64_t stop = end - begin; i < stop; ++i) {
                const uint32_t c = kIds ? symbol_of_id(*s, id_at(data, i)) : s->byte_map[bytes[i]];
                state = table[state + c];
                if (!kLocate) {
                    ++cnt[state >> shift];
                    continue;
                }
                if (kUtf8) chars += (bytes[i] & 0xC0) != 0x80;
                for (uint32_t t = s->emit[state >> shift]; t != 0; t = s->dict[t]) {
                    SaPosition &o = out[cnt[t]++];
                    o.string = st.string;
                    o.start = kUtf8 ? chars - s->chars[t] : i + 1 - s->depth[t];
                }
            }
            st.state = state;
            st.chars = chars;
            b = end;
        }
    }
};

template <bool kIds, bool kLocate, bool kUtf8>
bool scan_text(Scan &scan, uint64_t total, int threads, const Poller &poll) {
    auto body = [&scan](int r, uint64_t b, uint64_t e) {
        scan.template run<kIds, kLocate, kUtf8>(r, b, e);
    };
    return for_ranges(total, threads, poll, 1, body);
}

bool scan_any(Scan &scan, uint64_t total, int threads, const Poller &poll, bool locate) {
    const bool ids = scan.s->ids;
    const bool utf8 = scan.text->kind == SFA_SA_UTF8;
    if (ids) return locate ? scan_text<true, true, false>(scan, total, threads, poll)
                           : scan_text<true, false, false>(scan, total, threads, poll);
    if (!locate) return scan_text<false, false, false>(scan, total, threads, poll);
    return utf8 ? scan_text<false, true, true>(scan, total, threads, poll)
                : scan_text<false, true, false>(scan, total, threads, poll);
}

int check_text(const SaScanner *s, const SaSource *text) {
    if (s == nullptr || !source_ok(text) || text->kind != s->text_kind) return SFA_SA_INVALID;
    return SFA_SA_OK;
}

int count(SaScanner *s, const SaSource *text, const SaOptions *options, uint64_t *counts) {
    int status = check_text(s, text);
    if (status != SFA_SA_OK) return status;
    if (s->pattern_count > 0 && counts == nullptr) return SFA_SA_INVALID;
    const Poller poll(options);
    const int threads = thread_count(options);
    s->counted = false;
    sfa_mem_free(s->offsets);
    sfa_mem_free(s->range_counts);
    s->offsets = nullptr;
    s->range_counts = nullptr;
    const uint64_t strings = text->string_count;
    if (!take(&s->offsets, strings + 1) ||
        !take(&s->range_counts, static_cast<uint64_t>(threads) * s->nodes))
        return SFA_SA_NOMEM;
    s->text_strings = strings;
    s->ranges = threads;
    s->offsets[0] = 0;
    for (uint64_t i = 0; i < strings; ++i) s->offsets[i + 1] = s->offsets[i] + text->lengths[i];
    const uint64_t total = s->offsets[strings];
    if (text->kind == SFA_SA_UTF8) {
        uint64_t done = 0, next = poll_interval();
        for (uint64_t i = 0; i < strings; ++i) {
            if (!valid_utf8(static_cast<const uint8_t *>(text->data[i]), text->lengths[i]))
                return SFA_SA_INVALID;
            done += text->lengths[i];
            if (done >= next) {
                if (poll.stop(0, done, total)) return SFA_SA_INTERRUPTED;
                next = done + poll_interval();
            }
        }
    }
    std::fill(s->range_counts, s->range_counts + static_cast<uint64_t>(threads) * s->nodes, 0);
    Scan scan{s, text, s->offsets, s->range_counts, nullptr, {}};
    if (!scan_any(scan, total, threads, poll, false)) return SFA_SA_INTERRUPTED;
    // From the deepest node up, each count joins its failure node's.
    for (int r = 0; r < threads; ++r) {
        if (!scan.state[r].started) continue;
        uint64_t *cnt = s->range_counts + static_cast<uint64_t>(r) * s->nodes;
        for (uint64_t j = s->nodes; j-- > 1;) {
            const uint32_t v = s->order[j];
            cnt[s->fail[v]] += cnt[v];
        }
    }
    for (uint64_t i = 0; i < s->pattern_count; ++i) {
        uint64_t sum = 0;
        for (int r = 0; r < threads; ++r)
            sum += s->range_counts[static_cast<uint64_t>(r) * s->nodes + s->pattern_node[i]];
        counts[i] = sum;
    }
    s->counted = true;
    return SFA_SA_OK;
}

int locate(SaScanner *s, const SaSource *text, const SaOptions *options, SaPosition *out) {
    int status = check_text(s, text);
    if (status != SFA_SA_OK) return status;
    if (!s->counted || thread_count(options) != s->ranges || text->string_count != s->text_strings)
        return SFA_SA_INVALID;
    s->counted = false;
    const int ranges = s->ranges;
    const uint64_t nodes = s->nodes;
    uint64_t *row_of = nullptr;
    if (!take(&row_of, 2 * s->pattern_count)) return SFA_SA_NOMEM;
    uint64_t *size_of = row_of + s->pattern_count;
    uint64_t row = 0;
    for (uint64_t i = 0; i < s->pattern_count; ++i) {
        const uint32_t v = s->pattern_node[i];
        uint64_t all = 0;
        for (int r = 0; r < ranges; ++r) all += s->range_counts[static_cast<uint64_t>(r) * nodes + v];
        row_of[i] = row;
        size_of[i] = all;
        row += all;
    }
    // Within the rows of the first pattern of each node, each range's
    // share: the counts become the ranges' write cursors.
    for (uint64_t i = 0; i < s->pattern_count; ++i) {
        const uint32_t v = s->pattern_node[i];
        if (s->first[v] != i) continue;
        uint64_t base = row_of[i];
        for (int r = 0; r < ranges; ++r) {
            uint64_t &c = s->range_counts[static_cast<uint64_t>(r) * nodes + v];
            const uint64_t here = c;
            c = base;
            base += here;
        }
    }
    if (row > 0 && out == nullptr) {
        sfa_mem_free(row_of);
        return SFA_SA_INVALID;
    }
    const Poller poll(options);
    Scan scan{s, text, s->offsets, s->range_counts, out, {}};
    const bool done = scan_any(scan, s->offsets[s->text_strings], ranges, poll, true);
    if (done) {
        for (uint64_t i = 0; i < s->pattern_count; ++i) {
            const uint32_t original = s->first[s->pattern_node[i]];
            if (original == i) continue;
            if (size_of[i] > 0)
                std::memcpy(out + row_of[i], out + row_of[original], size_of[i] * sizeof(SaPosition));
        }
    }
    sfa_mem_free(row_of);
    return done ? SFA_SA_OK : SFA_SA_INTERRUPTED;
}

}  // namespace

}  // namespace sfa_sa

extern "C" int sfa_scan_shape(const SaSource *text, const SaSource *patterns,
                              const SaOptions *options, SaScanShape *out) {
    if (!sfa_sa::source_ok(text) || out == nullptr) return SFA_SA_INVALID;
    try {
        sfa_sa::PatternFacts facts;
        const int status = sfa_sa::read_patterns(patterns, text->kind, &facts);
        if (status != SFA_SA_OK) return status;
        uint64_t items = 0;
        for (size_t i = 0; i < text->string_count; ++i) items += text->lengths[i];
        out->text_items = items;
        out->pattern_items = facts.items;
        out->longest = facts.longest;
        out->symbols = facts.symbols;
        out->row_width = facts.width;
        out->memory = sfa_sa::memory_of(facts, patterns->string_count, text->string_count,
                                        sfa_sa::thread_count(options));
        return SFA_SA_OK;
    } catch (const std::bad_alloc &) {
        return SFA_SA_NOMEM;
    }
}

extern "C" int sfa_scan_new(const SaSource *patterns, int text_kind, const SaOptions *options,
                            SaScanner **out) {
    if (out == nullptr) return SFA_SA_INVALID;
    const sfa_sa::Poller poll(options);
    SaScanner *s = static_cast<SaScanner *>(sfa_mem_alloc(sizeof(SaScanner)));
    if (s == nullptr) return SFA_SA_NOMEM;
    std::memset(static_cast<void *>(s), 0, sizeof(SaScanner));
    int status;
    try {
        status = sfa_sa::build(patterns, text_kind, poll, s);
    } catch (const std::bad_alloc &) {
        status = SFA_SA_NOMEM;
    }
    if (status != SFA_SA_OK) {
        sfa_sa::release(s);
        return status;
    }
    *out = s;
    return SFA_SA_OK;
}

extern "C" int sfa_scan_count(SaScanner *scanner, const SaSource *text, const SaOptions *options,
                              uint64_t *counts) {
    return sfa_sa::count(scanner, text, options, counts);
}

extern "C" int sfa_scan_locate(SaScanner *scanner, const SaSource *text, const SaOptions *options,
                               SaPosition *out) {
    return sfa_sa::locate(scanner, text, options, out);
}

extern "C" void sfa_scan_free(SaScanner *scanner) { sfa_sa::release(scanner); }
