// Nucleotide text read as alignment tools read it: case folded, and cut into
// runs of plain bases.  Random strings over every byte are checked against
// plain per-byte references that know nothing of the tables.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "suffix_array.h"

namespace {

// The ASCII test comes first because bytes from 0x80 up are never codes. The zero test matters
// because strchr also matches the terminator of its string, so a NUL byte would otherwise count as
// a code.
bool reference_code(unsigned char c) {
    return c < 0x80 && std::strchr("ACGTURYSWKMBDHVN", std::toupper(c)) != nullptr && c != 0;
}

// Either letter case counts. T is a base just for SFA_DNA; with the other alphabet U takes its
// place, so the wrong one of the two ends a run.
bool reference_base(unsigned char c, int alphabet) {
    const int up = c < 0x80 ? std::toupper(c) : c;
    return up == 'A' || up == 'C' || up == 'G' || up == (alphabet == SFA_DNA ? 'T' : 'U');
}

// Collects half-open runs by feeding each run's end back as the next start. For "acNNgt" the calls
// start from 0, 2 and 6, giving (0,2), (4,6) and then 6, the length, which stops the loop.
std::vector<std::pair<size_t, size_t>> engine_runs(const std::string &s, int alphabet) {
    std::vector<std::pair<size_t, size_t>> runs;
    size_t from = 0, end = 0;
    for (;;) {
        const size_t start = sfa_base_run(s.data(), s.size(), from, alphabet, &end);
        // An error also ends the loop, since SIZE_MAX is at least the length.
        EXPECT_NE(start, SIZE_MAX);
        if (start >= s.size()) {
            EXPECT_EQ(end, s.size());
            break;
        }
        runs.emplace_back(start, end);
        from = end;
    }
    return runs;
}

std::vector<std::pair<size_t, size_t>> reference_runs(const std::string &s, int alphabet) {
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < s.size();) {
        if (!reference_base(static_cast<unsigned char>(s[i]), alphabet)) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size() && reference_base(static_cast<unsigned char>(s[j]), alphabet)) ++j;
        runs.emplace_back(i, j);
        // Position j is either the end of the text or a byte that is no base, so each run is as
        // long as it can be.
        i = j;
    }
    return runs;
}

TEST(NucleotideFold, FoldsLettersOnlyAndReportsTheFirstNonCode) {
    struct Case {
        std::string in, folded;
        size_t invalid;
    };
    const Case cases[] = {
        {"", "", 0},
        {"ACGTacgtNn", "acgtacgtnn", 10},
        {"RYSWKMBDHVU", "ryswkmbdhvu", 11},
        {"ACXGT", "acxgt", 2},
        {"AC-GT.", "ac-gt.", 2},
        {"acg\xc3\xa9T", "acg\xc3\xa9t", 3},
        {std::string("AC\0G", 4), std::string("ac\0g", 4), 2},
    };
    for (const Case &c : cases) {
        // The filler makes a byte the fold failed to write show up in the comparison.
        std::string out(c.in.size(), '?');
        EXPECT_EQ(sfa_nucleotide_fold(c.in.data(), c.in.size(), &out[0]), c.invalid) << c.in;
        EXPECT_EQ(out, c.folded) << c.in;
        // In place, as a caller folding its own buffer does.
        std::string same = c.in;
        EXPECT_EQ(sfa_nucleotide_fold(same.data(), same.size(), &same[0]), c.invalid) << c.in;
        EXPECT_EQ(same, c.folded) << c.in;
    }
    char out[4];
    EXPECT_EQ(sfa_nucleotide_fold(nullptr, 4, out), SIZE_MAX);
    EXPECT_EQ(sfa_nucleotide_fold("ACGT", 4, nullptr), SIZE_MAX);
    // Null pointers are accepted when the length is zero; the result is then the length, as for
    // text without an invalid byte.
    EXPECT_EQ(sfa_nucleotide_fold(nullptr, 0, nullptr), 0u);
}

TEST(NucleotideFold, AgreesWithAPerByteReferenceOnRandomBytes) {
    std::mt19937 rng(26);
    const std::string letters = "ACGTNacgtnRyU-x";
    for (int round = 0; round < 500; ++round) {
        const size_t n = rng() % 700;
        std::string s(n, 'A');
        // Every third round lets about one byte in 50 take any value. The other picks come from
        // the first 13 letters, all valid codes, so the remaining rounds expect n.
        const bool any_byte = round % 3 == 0;
        for (char &c : s)
            c = any_byte && rng() % 50 == 0 ? static_cast<char>(rng() % 256)
                                            : letters[rng() % (letters.size() - 2)];
        std::string out(n, '?');
        size_t invalid = n;
        std::string folded = s;
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            // The value n doubles as "none found yet", so later invalid bytes don't replace the
            // first. Folding still covers the whole text.
            if (invalid == n && !reference_code(c)) invalid = i;
            if (c >= 'A' && c <= 'Z') folded[i] = static_cast<char>(c - 'A' + 'a');
        }
        ASSERT_EQ(sfa_nucleotide_fold(s.data(), n, &out[0]), invalid) << round;
        ASSERT_EQ(out, folded) << round;
    }
}

// Positions count bytes: the two-byte é in the last case puts g at 3.
TEST(BaseRuns, CutAtEveryOtherLetter) {
    using Runs = std::vector<std::pair<size_t, size_t>>;
    struct Case {
        std::string in;
        int alphabet;
        Runs runs;
    };
    const Case cases[] = {
        {"", SFA_DNA, {}},
        {"NNNN", SFA_DNA, {}},
        {"acgtACGT", SFA_DNA, {{0, 8}}},
        {"acNNgt", SFA_DNA, {{0, 2}, {4, 6}}},
        {"NacgRtY", SFA_DNA, {{1, 4}, {5, 6}}},
        {"ACGU", SFA_DNA, {{0, 3}}},
        {"ACGU", SFA_RNA, {{0, 4}}},
        {"ACGT", SFA_RNA, {{0, 3}}},
        {"a\xc3\xa9g", SFA_DNA, {{0, 1}, {3, 4}}},
    };
    for (const Case &c : cases) EXPECT_EQ(engine_runs(c.in, c.alphabet), c.runs) << c.in;
    size_t end = 7;
    EXPECT_EQ(sfa_base_run("ACGT", 4, 0, 0, &end), SIZE_MAX);
    EXPECT_EQ(sfa_base_run("ACGT", 4, 0, SFA_DNA, nullptr), SIZE_MAX);
    EXPECT_EQ(sfa_base_run(nullptr, 4, 0, SFA_DNA, &end), SIZE_MAX);
    // A start past the end is no error: 9 on four bytes gives 4 for both start and end.
    EXPECT_EQ(sfa_base_run("ACGT", 4, 9, SFA_DNA, &end), 4u);
    EXPECT_EQ(end, 4u);
}

TEST(BaseRuns, AgreeWithAPerByteReferenceOnRandomText) {
    std::mt19937 rng(27);
    const std::string letters = "ACGTUNacgtunRX";
    for (int round = 0; round < 500; ++round) {
        std::string s(rng() % 300, 'A');
        // Even rounds draw from "ACGTUN" alone, odd ones add lower case, R and X. T and U both
        // occur, so each alphabet meets the other's letter as a cut.
        for (char &c : s) c = letters[rng() % (round % 2 == 0 ? 6 : letters.size())];
        for (int alphabet : {SFA_DNA, SFA_RNA})
            ASSERT_EQ(engine_runs(s, alphabet), reference_runs(s, alphabet)) << s;
    }
}

}  // namespace
