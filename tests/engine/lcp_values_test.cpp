// The LCP of every array entry against a direct comparison of the strings.
//
// Values below 255 come from the one-byte copy, the rest from select over
// the PLCP bits, and both are worked out from sampled bounds and from the
// caller's strings or the joined text depending on the kind.  So the
// fixtures put values around 254/255/256 and far past them (runs, periods,
// Fibonacci words, planted repeats), make the bits cross words, blocks
// and sampled ones, and go through every kind of source, both position
// widths and threads in short ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sa_internal.hpp"
#include "support/sa_sources.h"

namespace {

using namespace sfa_test;

// Common prefix of the suffixes at (string, start) pairs, items compared
// as the caller gave them, within the strings.
uint64_t direct_lcp(const Strings &strings, const std::vector<uint64_t> &starts, uint64_t p,
                    uint64_t q) {
    auto place = [&](uint64_t x) {
        const size_t s = static_cast<size_t>(
            std::upper_bound(starts.begin(), starts.end(), x) - starts.begin() - 1);
        return std::make_pair(s, x - starts[s]);
    };
    const auto a = place(p), b = place(q);
    const Items &x = strings[a.first], &y = strings[b.first];
    uint64_t h = 0;
    while (a.second + h < x.size() && b.second + h < y.size() && x[a.second + h] == y[b.second + h]) ++h;
    return h;
}

template <typename Idx>
void check_view(const SuffixArray *index, const Strings &strings) {
    const sfa_sa::View<Idx> v(index->index);
    std::vector<uint64_t> starts{0};
    for (const Items &s : strings) starts.push_back(starts.back() + s.size() + 1);
    uint64_t most = 0;
    for (uint64_t j = 0; j < v.m; ++j) {
        const uint64_t want = j == 0 ? 0 : direct_lcp(strings, starts, v.position(j), v.position(j - 1));
        ASSERT_EQ(v.lcp(j), want) << "entry " << j;
        for (uint64_t t : {want, want + 1, uint64_t{255}, uint64_t{256}})
            ASSERT_EQ(v.at_least(j, t), want >= t) << "entry " << j << ", t " << t;
        ASSERT_FALSE(v.chunk_below(j, want));
        most = std::max(most, want);
    }
    for (uint64_t c = 0; c * sfa_sa::kChunk < v.m; ++c) {
        uint64_t chunk = 0;
        for (uint64_t j = c * sfa_sa::kChunk; j < std::min(v.m, (c + 1) * sfa_sa::kChunk); ++j)
            chunk = std::max(chunk, v.lcp(j));
        ASSERT_TRUE(v.chunk_below(c * sfa_sa::kChunk, chunk + 1));
    }
    EXPECT_EQ(index->index.max_lcp, most);
}

void check_index(const SuffixArray *index, const Strings &strings) {
    if (index->index.wide) check_view<int64_t>(index, strings);
    else check_view<int32_t>(index, strings);
}

Items run(uint32_t letter, size_t n) { return Items(n, letter); }

Items period(const Items &unit, size_t n) {
    Items out;
    while (out.size() < n) out.push_back(unit[out.size() % unit.size()]);
    return out;
}

Items fibonacci(uint32_t a, uint32_t b, size_t n) {
    Items x{a}, y{a, b};
    while (y.size() < n) {
        Items z = y;
        z.insert(z.end(), x.begin(), x.end());
        x = y;
        y = z;
    }
    y.resize(n);
    return y;
}

// Random letters with copies of one stretch planted at random places.
Items planted(uint32_t seed, const Items &letters, size_t n, size_t copy, int copies) {
    std::mt19937 rng(seed);
    Items out(n);
    for (uint32_t &x : out) x = letters[rng() % letters.size()];
    const Items stretch(out.begin(), out.begin() + static_cast<long>(copy));
    for (int c = 0; c < copies; ++c) {
        const size_t at = rng() % (n - copy);
        std::copy(stretch.begin(), stretch.end(), out.begin() + static_cast<long>(at));
        // A changed item a little past 255 ends some copies early.
        if (c % 2 == 1 && copy > 300) out[at + 256 + static_cast<size_t>(c % 3)] ^= 1;
    }
    return out;
}

// Maps letters a.. onto another alphabet, so that one shape serves every kind.
Strings spell(const Strings &in, const std::vector<uint32_t> &alphabet) {
    Strings out = in;
    for (Items &s : out)
        for (uint32_t &x : s) x = alphabet[(x - 'a') % alphabet.size()];
    return out;
}

struct Shape {
    const char *name;
    Strings strings;
};

std::vector<Shape> shapes() {
    std::vector<Shape> out;
    out.push_back({"one run past two samples", {run('a', 9000)}});
    out.push_back({"runs of 254, 255, 256 and 257", {run('a', 255), run('a', 256), run('a', 257), run('a', 258)}});
    out.push_back({"runs around a block's bits", {run('a', 255), run('a', 256), run('b', 600), run('b', 255)}});
    out.push_back({"period two", {period({'a', 'b'}, 5000), period({'b', 'a'}, 1300)}});
    out.push_back({"period three and a shorter copy", {period({'a', 'b', 'c'}, 4100), period({'a', 'b', 'c'}, 700)}});
    out.push_back({"fibonacci", {fibonacci('a', 'b', 6000)}});
    out.push_back({"planted repeats of 300", {planted(1, {'a', 'c', 'g', 't'}, 8000, 300, 9)}});
    out.push_back({"planted repeats of 2000 in two strings",
                   {planted(2, {'a', 'c', 'g', 't'}, 6000, 2000, 2), planted(2, {'a', 'c', 'g', 't'}, 5000, 2000, 1)}});
    Strings many;
    std::mt19937 rng(3);
    for (int s = 0; s < 300; ++s) {
        const int pick = static_cast<int>(rng() % 5);
        if (pick == 0) many.push_back({});
        else if (pick == 1) many.push_back({'a'});
        else if (pick == 2) many.push_back(run('a', 250 + rng() % 12));
        else many.push_back(planted(static_cast<uint32_t>(s), {'a', 'b'}, 20 + rng() % 40, 8, 1));
    }
    out.push_back({"many strings, empty and one-item ones among them", many});
    out.push_back({"empty and one-item strings only", {{}, {'a'}, {}, {'a'}, {'b'}, {}}});
    return out;
}

struct Kind {
    const char *name;
    int kind;
    std::vector<uint32_t> alphabet;
};

// Every way the LCP reads items: bytes, ASCII UTF-8 and ids from the
// caller's strings; UTF-8 beyond ASCII from the joined text, with one-byte
// ranks and (a filler of 300 code points) two-byte ones.
const std::vector<Kind> &kinds() {
    static const std::vector<Kind> k = {
        {"bytes", SFA_SA_BYTES, {'a', 'b', 'c', 'd'}},
        {"bytes 0 and 255", SFA_SA_BYTES, {0, 255, 1, 254}},
        {"ASCII UTF-8", SFA_SA_UTF8, {'a', 'b', 'c', 'd'}},
        {"UTF-8 beyond ASCII", SFA_SA_UTF8, {0xE9, 'b', 0x20AC, 0x1F600}},
        {"ids", SFA_SA_IDS, {0, 7, 0xFFFFFFFFu, 1u << 24}},
    };
    return k;
}

TEST(LcpValues, EveryEntryAsComparedDirectly) {
    TuningGuard guard;
    for (const Setting &setting : kSettings)
    for (const Kind &kind : kinds())
    for (const Shape &shape : shapes()) {
        SCOPED_TRACE(std::string(setting.name) + ", " + kind.name + ": " + shape.name);
        apply(setting);
        const Strings strings = spell(shape.strings, kind.alphabet);
        const Source source(kind.kind, strings);
        const SaOptions options{setting.threads, nullptr, nullptr};
        IndexPtr index;
        ASSERT_EQ(sfa_sa_build(source.get(), &options, &index.p), SFA_SA_OK);
        check_index(index.p, strings);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Wider ranks than a byte: bytes of all 256 values (read in place), and
// code points of more than 255 values (read from a text of two-byte
// ranks), and ids of more than 65535 values.
TEST(LcpValues, WideRanks) {
    TuningGuard guard;
    Strings bytes{planted(4, {'a', 'c'}, 3000, 400, 3), {}};
    for (uint32_t b = 0; b < 256; ++b) bytes[1].push_back(b);
    Strings code_points{planted(5, {0x4E00, 0x4E01}, 3000, 400, 3), {}};
    for (uint32_t c = 0; c < 300; ++c) code_points[1].push_back(0x3000 + c);
    Strings ids{planted(6, {5, 6}, 3000, 400, 3), {}};
    for (uint32_t c = 0; c < 70000; ++c) ids[1].push_back(1000 + 3 * c);
    const std::vector<std::pair<int, Strings>> cases = {
        {SFA_SA_BYTES, bytes}, {SFA_SA_UTF8, code_points}, {SFA_SA_IDS, ids}};
    for (const Setting &setting : {kSettings[0], kSettings[3]})
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(setting.name) + ", kind " + std::to_string(c.first));
        apply(setting);
        const Source source(c.first, c.second);
        const SaOptions options{setting.threads, nullptr, nullptr};
        IndexPtr index;
        ASSERT_EQ(sfa_sa_build(source.get(), &options, &index.p), SFA_SA_OK);
        check_index(index.p, c.second);
    }
}

// A restored index works its LCP out again, from the caller's strings
// where it can, with no joined text.
TEST(LcpValues, RestoredAsBuilt) {
    TuningGuard guard;
    for (const Setting &setting : {kSettings[0], kSettings[2], kSettings[3]})
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(std::string(setting.name) + ", " + kind.name);
        apply(setting);
        const Strings strings =
            spell({period({'a', 'b', 'c'}, 1000), planted(7, {'a', 'b'}, 2000, 600, 3), {}, {'a'}},
                  kind.alphabet);
        const Source source(kind.kind, strings);
        const SaOptions options{setting.threads, nullptr, nullptr};
        IndexPtr built;
        ASSERT_EQ(sfa_sa_build(source.get(), &options, &built.p), SFA_SA_OK);
        int width = 0;
        const void *array = sfa_sa_order_array(built.p, &width);
        for (int borrowed : {0, 1}) {
            IndexPtr restored;
            const SaOrder order{width, sfa_sa_item_count(built.p), array, borrowed};
            ASSERT_EQ(sfa_sa_restore(source.get(), &order, &options, &restored.p), SFA_SA_OK);
            check_index(restored.p, strings);
        }
    }
}

}  // namespace
