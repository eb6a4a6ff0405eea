// Pattern scans without an index, against a look at every start of every
// string.
//
// The rows of the table cover what the scan does differently from a plain
// search: bytes matched inside UTF-8 text with positions counted in
// characters, ids looked up by table and by binary search, patterns that
// share prefixes and suffixes (the failure links), duplicates, patterns at
// string ends and longer than any string.  Each runs on one thread and on
// several ranges that cut strings in the middle, where an occurrence across
// a cut must be found once.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "strings.h"
#include "support/sa_sources.h"

namespace {

using namespace sfa_test;

struct Found {
    std::vector<uint64_t> counts;
    std::vector<Occ> rows;  // by pattern, then text order
};

Found brute(const Strings &text, const Strings &patterns) {
    Found f;
    for (const Items &p : patterns) {
        uint64_t n = 0;
        for (size_t s = 0; s < text.size(); ++s) {
            const Items &t = text[s];
            for (size_t i = 0; i + p.size() <= t.size(); ++i) {
                if (std::equal(p.begin(), p.end(), t.begin() + i)) {
                    f.rows.push_back({s, i});
                    ++n;
                }
            }
        }
        f.counts.push_back(n);
    }
    return f;
}

struct ScannerPtr {
    SaScanner *p = nullptr;
    ~ScannerPtr() { sfa_scan_free(p); }
};

int scan(const Source &text, const Source &patterns, const SaOptions *options, Found *out) {
    ScannerPtr scanner;
    int status = sfa_scan_new(patterns.get(), text.get()->kind, options, &scanner.p);
    if (status != SFA_SA_OK) return status;
    out->counts.assign(patterns.get()->string_count, 0);
    status = sfa_scan_count(scanner.p, text.get(), options, out->counts.data());
    if (status != SFA_SA_OK) return status;
    uint64_t rows = 0;
    for (uint64_t c : out->counts) rows += c;
    std::vector<SaPosition> at(rows);
    status = sfa_scan_locate(scanner.p, text.get(), options, at.data());
    out->rows.clear();
    for (const SaPosition &p : at) out->rows.push_back({p.string, p.start});
    return status;
}

struct ScanRow {
    const char *name;
    int kind;
    std::vector<uint32_t> pool;
    uint32_t absent;  // an item no text holds, put in some patterns
};

void PrintTo(const ScanRow &row, std::ostream *out) { *out << row.name; }

class ScanTable : public ::testing::TestWithParam<ScanRow> {};

TEST_P(ScanTable, CountsAndRowsAreThoseOfEveryStart) {
    const ScanRow &row = GetParam();
    std::mt19937 rng(20270103);
    const Setting settings[] = {{"one thread", 0, 1, 0, 0}, {"cut ranges", 0, 4, 7, 16}};
    for (const Setting &setting : settings) {
        TuningGuard guard;
        apply(setting);
        const SaOptions options{setting.threads, nullptr, nullptr};
        for (int round = 0; round < 60; ++round) {
            // Two to four letters of the pool, so that patterns recur.
            const size_t letters = 2 + rng() % 3;
            auto item = [&] { return row.pool[rng() % std::min(letters, row.pool.size())]; };
            Strings text(1 + rng() % 4);
            for (Items &t : text) {
                const size_t n = rng() % 5 == 0 ? 0 : rng() % 60;
                for (size_t i = 0; i < n; ++i) t.push_back(item());
            }
            Strings patterns;
            const size_t wanted = 1 + rng() % 12;
            while (patterns.size() < wanted) {
                Items p;
                const Items &t = text[rng() % text.size()];
                switch (rng() % 5) {
                case 0:  // random
                    for (size_t i = 0, n = 1 + rng() % 4; i < n; ++i) p.push_back(item());
                    break;
                case 1:  // a string's end
                    if (!t.empty()) p.assign(t.end() - 1 - rng() % std::min<size_t>(t.size(), 5), t.end());
                    break;
                case 2:  // longer than every string
                    for (size_t i = 0; i < 64; ++i) p.push_back(item());
                    break;
                case 3:  // a duplicate, or one with the absent item
                    if (!patterns.empty() && rng() % 2) p = patterns[rng() % patterns.size()];
                    else p = {item(), row.absent};
                    break;
                default:  // inside a string
                    if (!t.empty()) {
                        const size_t from = rng() % t.size();
                        p.assign(t.begin() + from,
                                 t.begin() + std::min(t.size(), from + 1 + rng() % 8));
                    }
                }
                if (!p.empty()) patterns.push_back(p);
            }
            const Source text_source(row.kind, text), pattern_source(row.kind, patterns);
            Found got;
            ASSERT_EQ(scan(text_source, pattern_source, &options, &got), SFA_SA_OK);
            const Found want = brute(text, patterns);
            ASSERT_EQ(got.counts, want.counts) << setting.name << ", round " << round;
            ASSERT_EQ(got.rows, want.rows) << setting.name << ", round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ScanTable,
    ::testing::Values(ScanRow{"bytes", SFA_SA_BYTES, {'a', 'b', 0xFF, 'c'}, 'z'},
                      ScanRow{"utf8 characters", SFA_SA_UTF8, {0xE9, 'a', 0x4E2D, 0x1F600}, 'q'},
                      ScanRow{"small ids", SFA_SA_IDS, {1, 2, 9, 4}, 0},
                      ScanRow{"large ids", SFA_SA_IDS, {5000000, 1, 0xFFFFFFF0u, 3}, 7}),
    ByName());

TEST(Scan, LongStringsCountedInLanes) {
    // Long stretches are counted in lanes with warm starts of their own;
    // the lanes' seams and the sub-ranges' must lose and double nothing.
    std::mt19937 rng(7);
    Strings text(3);
    const size_t sizes[] = {5000, 21000, 9001};
    for (size_t s = 0; s < 3; ++s)
        for (size_t i = 0; i < sizes[s]; ++i) text[s].push_back(rng() % 7 == 0 ? 'b' : 'a');
    Strings patterns{{'a'}, {'b'}, Items(30, 'a'), {'a', 'b', 'a'}};
    for (int k = 0; k < 12; ++k) {
        const Items &t = text[rng() % 3];
        const size_t from = rng() % (t.size() - 40);
        patterns.emplace_back(t.begin() + from, t.begin() + from + 1 + rng() % 40);
    }
    const Found want = brute(text, patterns);
    const Setting settings[] = {{"one thread", 0, 1, 0, 0}, {"cut ranges", 0, 3, 4099, 16}};
    for (const Setting &setting : settings) {
        TuningGuard guard;
        apply(setting);
        const SaOptions options{setting.threads, nullptr, nullptr};
        const Source ts(SFA_SA_BYTES, text), ps(SFA_SA_BYTES, patterns);
        Found got;
        ASSERT_EQ(scan(ts, ps, &options, &got), SFA_SA_OK);
        EXPECT_EQ(got.counts, want.counts) << setting.name;
        EXPECT_EQ(got.rows, want.rows) << setting.name;
    }
}

TEST(Scan, AllByteValuesInThePatterns) {
    // 256 distinct bytes leave no item outside the patterns.
    Strings patterns;
    for (uint32_t b = 0; b < 256; ++b) patterns.push_back({b});
    patterns.push_back({255, 0});
    Strings text{{255, 0, 255, 0, 7}};
    const Source t(SFA_SA_BYTES, text), p(SFA_SA_BYTES, patterns);
    Found got;
    ASSERT_EQ(scan(t, p, nullptr, &got), SFA_SA_OK);
    const Found want = brute(text, patterns);
    EXPECT_EQ(got.counts, want.counts);
    EXPECT_EQ(got.rows, want.rows);
}

TEST(Scan, RefusesWhatItCannotMatch) {
    const Source text(SFA_SA_BYTES, from_text({"abc"}));
    const Source ids(SFA_SA_IDS, Strings{{1, 2}});
    const Source empty(SFA_SA_BYTES, std::vector<std::string>{"a", ""});
    const Source stray(SFA_SA_BYTES, std::vector<std::string>{"\x80"});
    const Source utf8_text(SFA_SA_UTF8, std::vector<std::string>{"\xc3\xa9t\xc3\xa9"});
    const Source bad_text(SFA_SA_UTF8, std::vector<std::string>{"ok", "\xc3("});
    const Source good(SFA_SA_UTF8, std::vector<std::string>{"t"});
    SaScanner *s = nullptr;
    SaScanShape shape{};
    EXPECT_EQ(sfa_scan_new(ids.get(), SFA_SA_BYTES, nullptr, &s), SFA_SA_INVALID);
    EXPECT_EQ(sfa_scan_new(text.get(), SFA_SA_IDS, nullptr, &s), SFA_SA_INVALID);
    EXPECT_EQ(sfa_scan_new(empty.get(), SFA_SA_BYTES, nullptr, &s), SFA_SA_INVALID);
    EXPECT_EQ(sfa_scan_shape(text.get(), empty.get(), nullptr, &shape), SFA_SA_INVALID);
    // A stray continuation byte could match inside a character.
    EXPECT_EQ(sfa_scan_new(stray.get(), SFA_SA_UTF8, nullptr, &s), SFA_SA_INVALID);
    EXPECT_EQ(s, nullptr);

    ScannerPtr scanner;
    ASSERT_EQ(sfa_scan_new(good.get(), SFA_SA_UTF8, nullptr, &scanner.p), SFA_SA_OK);
    uint64_t count = 9;
    SaPosition at{};
    EXPECT_EQ(sfa_scan_locate(scanner.p, utf8_text.get(), nullptr, &at), SFA_SA_INVALID);
    EXPECT_EQ(sfa_scan_count(scanner.p, bad_text.get(), nullptr, &count), SFA_SA_INVALID);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(sfa_scan_count(scanner.p, text.get(), nullptr, &count), SFA_SA_INVALID);
    ASSERT_EQ(sfa_scan_count(scanner.p, utf8_text.get(), nullptr, &count), SFA_SA_OK);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(sfa_scan_locate(scanner.p, utf8_text.get(), nullptr, &at), SFA_SA_OK);
    EXPECT_EQ(at.start, 1u);  // the character after é, byte 2
    EXPECT_EQ(sfa_scan_locate(scanner.p, utf8_text.get(), nullptr, &at), SFA_SA_INVALID);
}

TEST(Scan, ShapeBoundsTheTable) {
    const Source text(SFA_SA_BYTES, from_text({"acgtacgt", ""}));
    const Source patterns(SFA_SA_BYTES, from_text({"acg", "gta", "tt"}));
    SaScanShape shape{};
    const SaOptions options{2, nullptr, nullptr};
    ASSERT_EQ(sfa_scan_shape(text.get(), patterns.get(), &options, &shape), SFA_SA_OK);
    EXPECT_EQ(shape.text_items, 8u);
    EXPECT_EQ(shape.pattern_items, 8u);
    EXPECT_EQ(shape.longest, 3u);
    EXPECT_EQ(shape.symbols, 4u);
    EXPECT_EQ(shape.row_width, 8u);
    // The table alone: a row for each pattern item and the root.
    EXPECT_GE(shape.memory, 9u * 8u * 4u);
}

TEST(Scan, StopsWhenAsked) {
    TuningGuard guard;
    apply({"cut ranges", 0, 3, 64, 16});
    std::string long_text(5000, 'a');
    const Source text(SFA_SA_BYTES, from_text({long_text}));
    const Source patterns(SFA_SA_BYTES, from_text({"aa", "a"}));
    for (uint64_t stop_at : {1u, 3u}) {
        PollLog log;
        log.stop_at = stop_at;
        log.max_phase = 1;
        const SaOptions options{3, poll_log, &log};
        ScannerPtr scanner;
        ASSERT_EQ(sfa_scan_new(patterns.get(), SFA_SA_BYTES, nullptr, &scanner.p), SFA_SA_OK);
        uint64_t counts[2] = {7, 7};
        EXPECT_EQ(sfa_scan_count(scanner.p, text.get(), &options, counts), SFA_SA_INTERRUPTED);
        EXPECT_EQ(counts[0], 7u);
        EXPECT_TRUE(log.ordered);
        // After a stopped count there is nothing to locate.
        SaPosition at{};
        EXPECT_EQ(sfa_scan_locate(scanner.p, text.get(), &options, &at), SFA_SA_INVALID);
    }
}

// Many patterns make a large automaton: its build stops at any of its
// polls, in the patterns' pass and the failure links' alike, leaves no
// scanner, and once let through counts as a scanner built without polls.
TEST(Scan, BuildStopsWhenAsked) {
    TuningGuard guard;
    apply({"short polls", 0, 1, 256, 0});
    std::mt19937 rng(21);
    auto bases = [&](size_t n) {
        Items out(n);
        for (uint32_t &x : out) x = "acgt"[rng() % 4];
        return out;
    };
    Strings patterns;
    for (int i = 0; i < 300; ++i) patterns.push_back(bases(12));
    const Strings text{bases(3000)};
    const Source ps(SFA_SA_BYTES, patterns), ts(SFA_SA_BYTES, text);
    const Found exact = brute(text, patterns);
    uint64_t stops = 0;
    for (uint64_t stop_at = 1;; ++stop_at) {
        PollLog log;
        log.stop_at = stop_at;
        log.max_phase = 0;
        const SaOptions options{1, poll_log, &log};
        SaScanner *scanner = nullptr;
        const int status = sfa_scan_new(ps.get(), SFA_SA_BYTES, &options, &scanner);
        EXPECT_TRUE(log.ordered);
        if (status == SFA_SA_OK) {
            ScannerPtr held;
            held.p = scanner;
            std::vector<uint64_t> counts(patterns.size());
            ASSERT_EQ(sfa_scan_count(scanner, ts.get(), nullptr, counts.data()), SFA_SA_OK);
            EXPECT_EQ(counts, exact.counts);
            break;
        }
        ASSERT_EQ(status, SFA_SA_INTERRUPTED) << stop_at;
        EXPECT_EQ(scanner, nullptr);
        ++stops;
    }
    // 3,600 pattern items in rows of 4 cells, twice over, every 256 cells.
    EXPECT_GE(stops, 40u);
}

TEST(Scan, FailedAllocationsGiveTheWholeAnswerOrNothing) {
    // Ids past the direct table's reach take the sorted ids; both kinds on
    // several ranges, so that every allocation of every call is reached.
    TuningGuard guard;
    apply({"cut ranges", 0, 3, 5, 8});
    const SaOptions options{3, nullptr, nullptr};
    const Strings text{{1, 2, 1, 2, 1}, {}, {2, 1, 9000000}};
    const Strings patterns{{1, 2}, {2}, {1, 2}, {9000000}};
    for (int kind : {SFA_SA_BYTES, SFA_SA_IDS}) {
        Strings t = text, p = patterns;
        if (kind == SFA_SA_BYTES) {
            t[2][2] = p[3][0] = 'z';
        }
        const Source ts(kind, t), ps(kind, p);
        const Found exact = brute(t, p);
        for (uint64_t n = 1;; ++n) {
            sfa_mem_fail_after(n);
            Found got;
            const int status = scan(ts, ps, &options, &got);
            const bool fired = sfa_mem_failure_fired() != 0;
            sfa_mem_fail_after(0);
            if (!fired) {
                ASSERT_EQ(status, SFA_SA_OK);
                EXPECT_EQ(got.counts, exact.counts);
                EXPECT_EQ(got.rows, exact.rows);
                break;
            }
            EXPECT_EQ(status, SFA_SA_NOMEM) << "allocation " << n;
        }
    }
}

}  // namespace
