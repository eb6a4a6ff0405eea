// Matches streamed against a sampled table, checked two ways: against a
// brute force over every pair of positions on small inputs, and against the
// joint suffix array's matches (itself checked by a brute force in
// matches_test) on larger random ones: DNA, prose-like words, UTF-8, token
// ids up to 2^32 - 1, many short and empty strings, mutated copies whose
// matches are long, min_length from 1, one and several query sources (the
// two strands), on one thread and on several in short ranges.  Then the
// bound on the rows, the refusal of repetitive input, interrupts, failed
// allocations and malformed arguments; and both strands of nucleotides in
// one pass, against the joint index over the reverse complements.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "sa_internal.hpp"
#include "sa_sources.h"
#include "strings.h"
#include "suffix_array.h"

namespace {

using namespace sfa_test;

using Match = std::tuple<uint64_t, uint64_t, uint64_t, uint64_t, uint64_t>;

std::vector<Match> rows_of(const SaMatches &m) {
    std::vector<Match> out;
    for (size_t i = 0; i < m.count; ++i) {
        const SaMatch &x = m.matches[i];
        out.emplace_back(x.query_string, x.query_start, x.ref_string, x.ref_start, x.length);
    }
    return out;
}

struct Held {
    SaMatches m{};
    ~Held() { sfa_sa_matches_free(&m); }
};

// Every pair of positions, one per side, whose items agree and whose left
// items differ (or one starts its string), extended to the right.
std::vector<Match> brute(const Strings &query, const Strings &ref, uint64_t min_length) {
    std::vector<Match> out;
    for (size_t qs = 0; qs < query.size(); ++qs)
        for (size_t i = 0; i < query[qs].size(); ++i)
            for (size_t rs = 0; rs < ref.size(); ++rs)
                for (size_t j = 0; j < ref[rs].size(); ++j) {
                    const Items &a = query[qs], &b = ref[rs];
                    if (i > 0 && j > 0 && a[i - 1] == b[j - 1]) continue;
                    uint64_t l = 0;
                    while (i + l < a.size() && j + l < b.size() && a[i + l] == b[j + l]) ++l;
                    if (l >= min_length) out.emplace_back(qs, i, rs, j, l);
                }
    std::sort(out.begin(), out.end());
    return out;
}

// The joint suffix array's matches of the query against the reference.
std::vector<Match> joint(int kind, const Strings &query, const Strings &ref, uint64_t min_length) {
    Strings all = query;
    all.insert(all.end(), ref.begin(), ref.end());
    Source source(kind, all);
    IndexPtr index;
    EXPECT_EQ(sfa_sa_build(source.get(), nullptr, &index.p), SFA_SA_OK);
    SaMatchQuery q{min_length, query.size(), SFA_SA_ALL_MATCHES, 0, 0};
    Held held;
    EXPECT_EQ(sfa_sa_matches(index.p, source.get(), &q, nullptr, &held.m), SFA_SA_OK);
    std::vector<Match> out = rows_of(held.m);
    for (Match &m : out) std::get<2>(m) -= query.size();
    return out;
}

// sfa_sa_mems over any number of query sources.
struct Outcome {
    int status;
    std::vector<std::vector<Match>> rows;
    std::vector<uint64_t> totals;
};

Outcome streamed(int kind, const std::vector<Strings> &queries, const Strings &ref,
             uint64_t min_length, const SaOptions *options = nullptr, int count_only = 0,
             uint64_t max_listed = 0) {
    std::vector<Source> sources;
    sources.reserve(queries.size());
    for (const Strings &q : queries) sources.emplace_back(kind, q);
    std::vector<const SaSource *> ptrs;
    for (const Source &s : sources) ptrs.push_back(s.get());
    Source reference(kind, ref);
    std::vector<SaMatches> results(queries.size(), SaMatches{});
    const SaMemQuery q{min_length, count_only, max_listed, 0, 0};
    Outcome run;
    run.status = sfa_sa_mems(reference.get(), ptrs.data(), ptrs.size(), &q, options, results.data());
    for (SaMatches &r : results) {
        run.rows.push_back(rows_of(r));
        run.totals.push_back(r.total);
        sfa_sa_matches_free(&r);
    }
    return run;
}

Items random_items(std::mt19937 &rng, const std::vector<uint32_t> &alphabet, size_t n) {
    Items out(n);
    for (uint32_t &x : out) x = alphabet[rng() % alphabet.size()];
    return out;
}

// Words of a few letters between spaces, as prose repeats them.
Items prose(std::mt19937 &rng, size_t n) {
    static const char *words[] = {"the", "cat", "sat", "on", "a", "mat", "and", "then", "it", "ran"};
    Items out;
    while (out.size() < n) {
        for (const char *c = words[rng() % 10]; *c; ++c) out.push_back(static_cast<uint8_t>(*c));
        out.push_back(' ');
    }
    out.resize(n);
    return out;
}

Items mutated(std::mt19937 &rng, const Items &base, const std::vector<uint32_t> &alphabet,
              int changes) {
    Items out = base;
    for (int c = 0; c < changes && !out.empty(); ++c)
        out[rng() % out.size()] = alphabet[rng() % alphabet.size()];
    return out;
}

const std::vector<uint32_t> kDna = {'a', 'c', 'g', 't'};
const std::vector<uint32_t> kUtf8 = {'a', 0xE9, 0x4E2D, 0x1F600, 'b'};
const std::vector<uint32_t> kIds = {0, 7, 0xFFFFFFFFu, 123456789, 1};

struct Case {
    const char *name;
    int kind;
    // Query and reference strings from a seed.
    void (*make)(std::mt19937 &, Strings *, Strings *, uint64_t small);
};

void make_dna(std::mt19937 &rng, Strings *q, Strings *r, uint64_t n) {
    r->push_back(random_items(rng, kDna, n));
    q->push_back(mutated(rng, (*r)[0], kDna, static_cast<int>(n / 20)));
    q->push_back(random_items(rng, kDna, n / 2));
}
void make_prose(std::mt19937 &rng, Strings *q, Strings *r, uint64_t n) {
    r->push_back(prose(rng, n));
    r->push_back(prose(rng, n / 3));
    q->push_back(prose(rng, n));
}
void make_utf8(std::mt19937 &rng, Strings *q, Strings *r, uint64_t n) {
    r->push_back(random_items(rng, kUtf8, n));
    q->push_back(mutated(rng, (*r)[0], kUtf8, static_cast<int>(n / 10)));
}
void make_ids(std::mt19937 &rng, Strings *q, Strings *r, uint64_t n) {
    r->push_back(random_items(rng, kIds, n));
    r->push_back({});
    r->push_back(random_items(rng, kIds, n / 4));
    q->push_back(random_items(rng, kIds, n));
}
// Many short strings and empty ones on both sides: matches at every string
// end, and k-mers that do not fit.
void make_short(std::mt19937 &rng, Strings *q, Strings *r, uint64_t n) {
    for (uint64_t i = 0; i < n / 4; ++i) {
        q->push_back(random_items(rng, {'a', 'b'}, rng() % 7));
        r->push_back(random_items(rng, {'a', 'b'}, rng() % 7));
    }
}
// A query longer than the reference, which samples the query instead.
void make_long_query(std::mt19937 &rng, Strings *q, Strings *r, uint64_t n) {
    r->push_back(random_items(rng, kDna, n / 3));
    q->push_back(mutated(rng, (*r)[0], kDna, 3));
    q->push_back(random_items(rng, kDna, n));
}

const Case kCases[] = {
    {"dna", SFA_SA_BYTES, make_dna},        {"prose", SFA_SA_BYTES, make_prose},
    {"utf8", SFA_SA_UTF8, make_utf8},       {"ids", SFA_SA_IDS, make_ids},
    {"short", SFA_SA_BYTES, make_short},    {"long query", SFA_SA_BYTES, make_long_query},
};

const uint64_t kLengths[] = {1, 2, 3, 5, 8, 13, 20};

TEST(Mems, AgreesWithBruteForce) {
    std::mt19937 rng(11);
    for (const Case &c : kCases) {
        for (int trial = 0; trial < 6; ++trial) {
            Strings q, r;
            c.make(rng, &q, &r, 40 + rng() % 60);
            for (uint64_t l : kLengths) {
                const Outcome run = streamed(c.kind, {q}, r, l);
                ASSERT_EQ(run.status, SFA_SA_OK) << c.name;
                EXPECT_EQ(run.rows[0], brute(q, r, l)) << c.name << " trial " << trial << " L " << l;
                EXPECT_EQ(run.totals[0], run.rows[0].size());
            }
        }
    }
}

// Larger inputs against the joint index, on one thread and on four in
// ranges of a few hundred items, with both strands as two sources.
TEST(Mems, AgreesWithTheJointIndex) {
    TuningGuard guard;
    std::mt19937 rng(5);
    for (int threads : {1, 4}) {
        sfa_sa_set_tuning(threads == 1 ? 0 : 50, threads == 1 ? 0 : 64);
        const SaOptions options{threads, nullptr, nullptr};
        for (const Case &c : kCases) {
            for (int trial = 0; trial < 3; ++trial) {
                Strings q, r, other;
                c.make(rng, &q, &r, 2000 + rng() % 3000);
                c.make(rng, &other, &r, 500);  // another query source, more reference
                for (uint64_t l : {uint64_t{3}, uint64_t{6}, uint64_t{12}, uint64_t{30}}) {
                    const Outcome run = streamed(c.kind, {q, other}, r, l, &options);
                    const std::vector<Match> want = joint(c.kind, q, r, l);
                    if (run.status == SFA_SA_DECLINED) {
                        // Only an answer far past linear is handed over.
                        uint64_t items = 0;
                        for (const Strings *side : {&q, &other, &r})
                            for (const Items &x : *side) items += x.size();
                        EXPECT_GT(want.size(), items) << c.name << " L " << l;
                        continue;
                    }
                    ASSERT_EQ(run.status, SFA_SA_OK) << c.name << " L " << l;
                    EXPECT_EQ(run.rows[0], want) << c.name << " L " << l;
                    EXPECT_EQ(run.rows[1], joint(c.kind, other, r, l)) << c.name << " L " << l;
                }
            }
        }
    }
}

// Items mapped by an involution and reversed, string by string.
Strings mirrored(const Strings &x, uint32_t (*map)(uint32_t)) {
    Strings out;
    for (const Items &s : x) {
        Items m(s.rbegin(), s.rend());
        for (uint32_t &c : m) c = map(c);
        out.push_back(m);
    }
    return out;
}
uint32_t complement(uint32_t c) {
    switch (c) {
    case 'a': return 't';
    case 't': return 'a';
    case 'c': return 'g';
    case 'g': return 'c';
    default: return c;
    }
}
uint32_t swap_ab(uint32_t c) { return c == 'a' ? 'b' : c == 'b' ? 'a' : c; }

// The two strands as two sources: a reverse complement, with a
// palindrome, an empty string and letters only the reference holds, the
// matches of the minus strand planted in the reference; the same through
// another involution of the letters, and through a minus strand with one
// letter changed.
TEST(Mems, BothStrands) {
    TuningGuard guard;
    std::mt19937 rng(8);
    for (int threads : {1, 4}) {
        sfa_sa_set_tuning(threads == 1 ? 0 : 50, threads == 1 ? 0 : 64);
        const SaOptions options{threads, nullptr, nullptr};
        for (int trial = 0; trial < 4; ++trial) {
            Strings q, r;
            make_dna(rng, &q, &r, 1500 + rng() % 2000);
            q.push_back({});
            q.push_back({'a', 'c', 'g', 't', 'a', 'c', 'g', 't'});  // its own reverse complement
            r.push_back(mirrored({q[0]}, complement)[0]);            // the minus strand's matches
            r.push_back(random_items(rng, {'a', 'c', 'n'}, 300));    // n: only the reference
            for (uint64_t l : {uint64_t{3}, uint64_t{8}, uint64_t{20}}) {
                const Strings minus = mirrored(q, complement);
                const Outcome run = streamed(SFA_SA_BYTES, {q, minus}, r, l, &options);
                ASSERT_EQ(run.status, SFA_SA_OK);
                EXPECT_EQ(run.rows[0], joint(SFA_SA_BYTES, q, r, l)) << trial << " L " << l;
                EXPECT_EQ(run.rows[1], joint(SFA_SA_BYTES, minus, r, l)) << trial << " L " << l;
                const Strings ab = {random_items(rng, {'a', 'b', 'c'}, 700)};
                const Strings ab_minus = mirrored(ab, swap_ab);
                const Strings ab_ref = {random_items(rng, {'a', 'b', 'c'}, 900), ab_minus[0]};
                const Outcome other = streamed(SFA_SA_BYTES, {ab, ab_minus}, ab_ref, l, &options);
                ASSERT_EQ(other.status, SFA_SA_OK);
                EXPECT_EQ(other.rows[0], joint(SFA_SA_BYTES, ab, ab_ref, l));
                EXPECT_EQ(other.rows[1], joint(SFA_SA_BYTES, ab_minus, ab_ref, l));
                Strings broken = minus;
                broken[0][0] = broken[0][0] == 'a' ? 'c' : 'a';  // no longer a mirror
                const Outcome two = streamed(SFA_SA_BYTES, {q, broken}, r, l, &options);
                ASSERT_EQ(two.status, SFA_SA_OK);
                EXPECT_EQ(two.rows[1], joint(SFA_SA_BYTES, broken, r, l));
            }
        }
    }
}

// Both strands in one pass of the engine's own: each query source's rows,
// then its reverse complement's.
Outcome both_pass(const Strings &query, const Strings &ref, uint64_t min_length,
                  const SaOptions *options, int alphabet = 0, int kind = SFA_SA_BYTES) {
    Source q(kind, query), reference(kind, ref);
    const SaSource *ptrs[] = {q.get()};
    SaMatches results[2] = {};
    const SaMemQuery mq{min_length, 0, 0, 1, alphabet};
    Outcome run;
    run.status = sfa_sa_mems(reference.get(), ptrs, 1, &mq, options, results);
    for (SaMatches &r : results) {
        run.rows.push_back(rows_of(r));
        run.totals.push_back(r.total);
        sfa_sa_matches_free(&r);
    }
    return run;
}

uint32_t folded(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
uint32_t iupac_complement(uint32_t c) {
    switch (folded(c)) {
    case 'a': return 't';
    case 't': return 'a';
    case 'c': return 'g';
    case 'g': return 'c';
    case 'r': return 'y';
    case 'y': return 'r';
    default: return folded(c);  // n
    }
}
uint32_t rna_complement(uint32_t c) {
    const uint32_t f = folded(c);
    return f == 'a' ? 'u' : f == 'u' ? 'a' : iupac_complement(f);
}

// The engine's both strands in one pass against the joint index over the
// folded query and its reverse complement as two sources: soft-masked
// letters, N and ambiguity codes, planted palindromes (k-mers that are
// their own reverse complement), several strings and an empty one, the
// table of either side, RNA, one thread and four.
TEST(Mems, BothStrandsInOnePass) {
    TuningGuard guard;
    std::mt19937 rng(21);
    const std::vector<uint32_t> letters = {'a', 'c', 'g', 't', 'A', 'C', 'G', 'T', 'n', 'r', 'Y'};
    for (int threads : {1, 4}) {
        sfa_sa_set_tuning(threads == 1 ? 0 : 50, threads == 1 ? 0 : 64);
        const SaOptions options{threads, nullptr, nullptr};
        for (int trial = 0; trial < 6; ++trial) {
            const bool rna = trial == 5;
            std::vector<uint32_t> alphabet = letters;
            if (rna) std::replace(alphabet.begin(), alphabet.end(), uint32_t{'t'}, uint32_t{'u'});
            if (rna) std::replace(alphabet.begin(), alphabet.end(), uint32_t{'T'}, uint32_t{'U'});
            uint32_t (*comp)(uint32_t) = rna ? rna_complement : iupac_complement;
            Strings q, r;
            const size_t n = 800 + rng() % 1500;
            r.push_back(random_items(rng, alphabet, n));
            r.push_back(mirrored({mutated(rng, r[0], alphabet, 30)}, comp)[0]);
            q.push_back(mutated(rng, r[0], alphabet, 40));
            q.push_back({});
            Items palindrome = random_items(rng, {'a', 'c', 'g', 'A'}, 40);
            const Items back = mirrored({palindrome}, comp)[0];
            palindrome.insert(palindrome.end(), back.begin(), back.end());
            q.push_back(palindrome);
            r.push_back(palindrome);
            // The query shorter than the reference (its table) or longer.
            if (trial % 2 == 1) q.push_back(random_items(rng, alphabet, 3 * n));
            const Strings fq = mirrored(mirrored(q, folded), folded);
            const Strings fr = mirrored(mirrored(r, folded), folded);
            for (uint64_t l : {uint64_t{3}, uint64_t{8}, uint64_t{20}, uint64_t{45}}) {
                const Outcome run = both_pass(q, r, l, &options);
                ASSERT_EQ(run.status, SFA_SA_OK) << trial << " L " << l;
                EXPECT_EQ(run.rows[0], joint(SFA_SA_BYTES, fq, fr, l)) << trial << " L " << l;
                EXPECT_EQ(run.rows[1], joint(SFA_SA_BYTES, mirrored(q, comp), fr, l))
                    << trial << " L " << l;
                EXPECT_EQ(run.totals[1], run.rows[1].size());
                if (l <= 20) {
                    EXPECT_FALSE(run.rows[1].empty()) << trial << " L " << l;
                }
            }
        }
    }
}

// What one pass of both strands refuses, for R to say in its own words,
// and what it hands back.
TEST(Mems, BothStrandsRefuse) {
    const Strings dna = {{'a', 'c', 'g', 't'}}, rna = {{'a', 'c', 'g', 'u'}};
    const Strings bad = {{'a', 'c', 'x'}}, mixed = {{'a', 't', 'u'}};
    EXPECT_EQ(both_pass(bad, dna, 2, nullptr).status, SFA_SA_INVALID);    // no letter
    EXPECT_EQ(both_pass(dna, bad, 2, nullptr).status, SFA_SA_INVALID);
    EXPECT_EQ(both_pass(dna, mixed, 2, nullptr).status, SFA_SA_INVALID);  // T and U
    EXPECT_EQ(both_pass(rna, dna, 2, nullptr).status, SFA_SA_INVALID);    // U in DNA
    EXPECT_EQ(both_pass(dna, rna, 2, nullptr).status, SFA_SA_INVALID);    // T in RNA
    EXPECT_EQ(both_pass(dna, dna, 2, nullptr, SFA_RNA).status, SFA_SA_INVALID);
    EXPECT_EQ(both_pass(dna, {{'a', 'c', 'g'}}, 2, nullptr).status, SFA_SA_OK);
    EXPECT_EQ(both_pass(rna, {{'a', 'c', 'g'}}, 2, nullptr).status, SFA_SA_OK);  // the query's U
    EXPECT_EQ(both_pass(dna, dna, 2, nullptr, 0, SFA_SA_IDS).status, SFA_SA_DECLINED);
}

TEST(Mems, EmptySides) {
    const Strings some = {{'a', 'c', 'g'}, {}};
    for (const Strings &q : {Strings{}, Strings{{}}, some})
        for (const Strings &r : {Strings{}, Strings{{}, {}}, some}) {
            const Outcome run = streamed(SFA_SA_BYTES, {q}, r, 1);
            ASSERT_EQ(run.status, SFA_SA_OK);
            EXPECT_EQ(run.rows[0], brute(q, r, 1));
        }
}

// A count, and listing under a bound: past it, only the count of all the
// sources, in the first.
TEST(Mems, BoundedRows) {
    TuningGuard guard;
    std::mt19937 rng(3);
    Strings q, r, other;
    make_prose(rng, &q, &r, 3000);
    make_prose(rng, &other, &r, 1000);
    const uint64_t l = 6;
    const uint64_t all = joint(SFA_SA_BYTES, q, r, l).size() + joint(SFA_SA_BYTES, other, r, l).size();
    ASSERT_GT(all, 20000u);  // several blocks of rows per range
    for (int threads : {1, 3}) {
        sfa_sa_set_tuning(0, threads == 1 ? 0 : 64);
        const SaOptions options{threads, nullptr, nullptr};
        const Outcome count = streamed(SFA_SA_BYTES, {q, other}, r, l, &options, 1);
        ASSERT_EQ(count.status, SFA_SA_OK);
        EXPECT_EQ(count.totals[0], all);
        EXPECT_EQ(count.totals[1], 0u);
        EXPECT_TRUE(count.rows[0].empty());
        for (uint64_t bound : {all - 1, uint64_t{1}, all, all + 1}) {
            const Outcome run = streamed(SFA_SA_BYTES, {q, other}, r, l, &options, 0, bound);
            ASSERT_EQ(run.status, SFA_SA_OK);
            if (bound < all) {
                EXPECT_EQ(run.totals[0], all) << bound;
                EXPECT_TRUE(run.rows[0].empty() && run.rows[1].empty()) << bound;
            } else {
                EXPECT_EQ(run.totals[0] + run.totals[1], all) << bound;
                EXPECT_EQ(run.rows[0].size() + run.rows[1].size(), all) << bound;
            }
        }
    }
}

// One letter repeated: the hits of every sample at every position would be
// quadratic, so the search hands over to the joint index.
TEST(Mems, DeclinesRepetitiveInput) {
    const Strings run = {Items(3000, 'a')};
    EXPECT_EQ(streamed(SFA_SA_BYTES, {run}, run, 2).status, SFA_SA_DECLINED);
    const Strings some = {Items(300, 'a')};
    const Outcome small = streamed(SFA_SA_BYTES, {some}, some, 2);
    ASSERT_EQ(small.status, SFA_SA_OK);  // within the budget's floor
    EXPECT_EQ(small.rows[0], brute(some, some, 2));
}

TEST(Mems, Interrupts) {
    TuningGuard guard;
    std::mt19937 rng(9);
    Strings q, r;
    make_dna(rng, &q, &r, 20000);
    for (int threads : {1, 4}) {
        sfa_sa_set_tuning(64, threads == 1 ? 0 : 64);
        for (uint64_t stop_at = 1;; ++stop_at) {
            PollLog log;
            log.stop_at = stop_at;
            log.max_phase = 2;
            const SaOptions options{threads, poll_log, &log};
            const Outcome run = streamed(SFA_SA_BYTES, {q}, r, 20, &options);
            EXPECT_TRUE(log.ordered);
            if (run.status == SFA_SA_OK) {
                EXPECT_GT(stop_at, 3u);
                break;
            }
            ASSERT_EQ(run.status, SFA_SA_INTERRUPTED) << stop_at;
            EXPECT_TRUE(run.rows[0].empty());
        }
    }
}

// Rows far past one sorted run, in pieces of every size, come out in the
// joint index's order on any number of threads.
TEST(Mems, OrdersManyRows) {
    TuningGuard guard;
    std::mt19937 rng(12);
    Strings q, r;
    make_prose(rng, &q, &r, 4000);
    const std::vector<Match> want = joint(SFA_SA_BYTES, q, r, 4);
    ASSERT_GT(want.size(), 5u * 16384 + 1);
    for (int threads : {1, 3, 8}) {
        sfa_sa_set_tuning(threads == 8 ? 1000 : 0, 64);
        const SaOptions options{threads, nullptr, nullptr};
        const Outcome run = streamed(SFA_SA_BYTES, {q}, r, 4, &options);
        ASSERT_EQ(run.status, SFA_SA_OK) << threads;
        EXPECT_EQ(run.rows[0], want) << threads;
    }
}

// While the rows are put in order, the calling thread keeps polling: no
// wait between two polls of that phase is more than a small part of it.
// One sort of all the rows in one go was most of the phase.
struct GapLog {
    std::chrono::steady_clock::time_point first, last;
    double longest = 0;
    bool seen = false;
};

int gap_poll(int phase, uint64_t, uint64_t, void *data) {
    GapLog *log = static_cast<GapLog *>(data);
    if (phase != 2) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (!log->seen) {
        log->first = now;
        log->seen = true;
    } else {
        log->longest = std::max(log->longest, std::chrono::duration<double>(now - log->last).count());
    }
    log->last = now;
    return 0;
}

TEST(Mems, PollsWhileOrderingRows) {
    TuningGuard guard;
    std::mt19937 rng(13);
    // Random bases match by chance every few thousand pairs of places; the
    // shorter query is sampled, so that its rows come out of order.
    const Strings q = {random_items(rng, kDna, 150000)}, r = {random_items(rng, kDna, 1200000)};
    for (int threads : {1, 4}) {
        sfa_sa_set_tuning(1 << 14, 64);
        // The best of three, so that a thread of this test put aside by a
        // busy machine is not taken for a sort that does not poll.
        double least = 1;
        for (int round = 0; round < 3; ++round) {
            GapLog log;
            const SaOptions options{threads, gap_poll, &log};
            const Outcome run = streamed(SFA_SA_BYTES, {q}, r, 9, &options);
            ASSERT_EQ(run.status, SFA_SA_OK);
            ASSERT_GT(run.rows[0].size(), 400000u);
            const double phase = std::chrono::duration<double>(log.last - log.first).count();
            least = std::min(least, log.longest / phase);
        }
        EXPECT_LT(least, 0.4) << threads << " threads";
    }
}

TEST(Mems, FailedAllocations) {
    std::mt19937 rng(4);
    Strings q, r;
    make_dna(rng, &q, &r, 3000);
    const std::vector<Match> want = joint(SFA_SA_BYTES, q, r, 10);
    for (uint64_t n = 1;; ++n) {
        sfa_mem_fail_after(n);
        const Outcome run = streamed(SFA_SA_BYTES, {q}, r, 10);
        const bool fired = sfa_mem_failure_fired() != 0;
        sfa_mem_fail_after(0);
        if (!fired) {
            ASSERT_EQ(run.status, SFA_SA_OK);
            EXPECT_EQ(run.rows[0], want);
            break;
        }
        EXPECT_EQ(run.status, SFA_SA_NOMEM) << n;
        EXPECT_TRUE(run.rows[0].empty()) << n;
    }
}

TEST(Mems, RefusesMalformedArguments) {
    const Strings s = {{'a', 'b'}};
    Source bytes(SFA_SA_BYTES, s), ids(SFA_SA_IDS, s);
    Source bad(SFA_SA_UTF8, std::vector<std::string>{"ab\xff"});
    const SaSource *one[] = {bytes.get()};
    const SaSource *mixed[] = {ids.get()};
    const SaSource *broken[] = {bad.get()};
    SaMatches out[1] = {};
    const SaMemQuery q{2, 0, 0, 0, 0}, zero{0, 0, 0, 0, 0};
    EXPECT_EQ(sfa_sa_mems(nullptr, one, 1, &q, nullptr, out), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_mems(bytes.get(), nullptr, 1, &q, nullptr, out), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_mems(bytes.get(), one, 0, &q, nullptr, out), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_mems(bytes.get(), one, 1, &zero, nullptr, out), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_mems(bytes.get(), mixed, 1, &q, nullptr, out), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_mems(bad.get(), broken, 1, &q, nullptr, out), SFA_SA_INVALID);
    EXPECT_EQ(sfa_sa_mems(bytes.get(), one, 1, &q, nullptr, nullptr), SFA_SA_INVALID);
    EXPECT_EQ(out[0].count, 0u);
    EXPECT_EQ(sfa_sa_mems_memory(nullptr, one, 1, 2, 1), 0u);
    EXPECT_GT(sfa_sa_mems_memory(bytes.get(), one, 1, 2, 1), 0u);
}

}  // namespace
