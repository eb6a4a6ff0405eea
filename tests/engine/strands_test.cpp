// The reverse complement of nucleotide text, and the scan that classifies
// it.  A table of cases pins the letters, the cases and where invalid bytes
// are reported; random strings are checked against a plain letter-by-letter
// reference that knows nothing of the tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "suffix_array.h"

namespace {

constexpr size_t kNone = SIZE_MAX;

// The complement of one letter in `alphabet`, or 0 for a byte that is not
// one of its letters.
char reference_complement(char c, int alphabet) {
    const bool low = c >= 'a' && c <= 'z';
    const char up = low ? static_cast<char>(c - 'a' + 'A') : c;
    char to = 0;
    switch (up) {
    case 'A': to = alphabet == SFA_DNA ? 'T' : 'U'; break;
    case 'T': to = alphabet == SFA_DNA ? 'A' : 0; break;
    case 'U': to = alphabet == SFA_RNA ? 'A' : 0; break;
    case 'C': to = 'G'; break;
    case 'G': to = 'C'; break;
    case 'R': to = 'Y'; break;
    case 'Y': to = 'R'; break;
    case 'K': to = 'M'; break;
    case 'M': to = 'K'; break;
    case 'B': to = 'V'; break;
    case 'V': to = 'B'; break;
    case 'D': to = 'H'; break;
    case 'H': to = 'D'; break;
    case 'S': case 'W': case 'N': to = up; break;
    default: return 0;
    }
    if (to == 0) return 0;
    return low ? static_cast<char>(to - 'A' + 'a') : to;
}

// The reverse complement, or the offset of the first invalid byte.
struct Complemented {
    std::string text;
    size_t invalid;
};

Complemented reference_rc(const std::string &s, int alphabet) {
    for (size_t i = 0; i < s.size(); ++i)
        if (reference_complement(s[i], alphabet) == 0) return {"", i};
    std::string out;
    for (size_t i = s.size(); i-- > 0;) out += reference_complement(s[i], alphabet);
    return {out, s.size()};
}

Complemented engine_rc(const std::string &s, int alphabet) {
    std::string out(s.size(), '\0');
    const size_t r = sfa_reverse_complement(s.data(), s.size(), alphabet, &out[0]);
    return {r == s.size() ? out : "", r};
}

struct RcCase {
    const char *name;
    std::string in;
    int alphabet;
    std::string want; // when valid
    size_t invalid;   // offset of the first invalid byte; kNone: valid
};

TEST(ReverseComplement, TableOfCases) {
    const RcCase cases[] = {
        {"dna", "ACGTTGCA", SFA_DNA, "TGCAACGT", kNone},
        {"dna_lower", "aacgt", SFA_DNA, "acgtt", kNone},
        {"mixed_case", "AcGt", SFA_DNA, "aCgT", kNone},
        {"rna", "GGUAA", SFA_RNA, "UUACC", kNone},
        {"rna_lower", "gguaa", SFA_RNA, "uuacc", kNone},
        {"rna_without_u", "AAAAC", SFA_RNA, "GUUUU", kNone},
        {"iupac", "RYKMBVDHSWN", SFA_DNA, "NWSDHBVKMRY", kNone},
        {"iupac_lower", "rykmbvdhswn", SFA_RNA, "nwsdhbvkmry", kNone},
        {"one_letter", "a", SFA_DNA, "t", kNone},
        {"empty", "", SFA_DNA, "", kNone},
        {"u_in_dna", "ACGU", SFA_DNA, "", 3},
        {"t_in_rna", "tACG", SFA_RNA, "", 0},
        {"invalid_start", "xACGT", SFA_DNA, "", 0},
        {"h_is_a_code", "hACGT", SFA_DNA, "ACGTd", kNone},
        {"invalid_middle", "AC-GT", SFA_DNA, "", 2},
        {"invalid_end", "ACGTX", SFA_DNA, "", 4},
        {"first_of_several", "AC.G*T", SFA_DNA, "", 2},
        {"space", "AC GT", SFA_DNA, "", 2},
        {"nul_byte", std::string("AC\0GT", 5), SFA_DNA, "", 2},
        {"non_ascii", "AC\xc3\xa9", SFA_DNA, "", 2},
        {"high_byte", "\xff" "A", SFA_RNA, "", 0},
        {"protein", "MKVLA", SFA_DNA, "", 3},
        {"prose", "dlrow olleh", SFA_DNA, "", 1},
    };
    for (const RcCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Complemented got = engine_rc(c.in, c.alphabet);
        if (c.invalid == kNone) {
            EXPECT_EQ(got.invalid, c.in.size());
            EXPECT_EQ(got.text, c.want);
        } else {
            EXPECT_EQ(got.invalid, c.invalid);
        }
    }
}

TEST(ReverseComplement, RefusesBadArguments) {
    char out[4];
    EXPECT_EQ(sfa_reverse_complement("ACGT", 4, 0, out), SIZE_MAX);
    EXPECT_EQ(sfa_reverse_complement("ACGT", 4, 3, out), SIZE_MAX);
    EXPECT_EQ(sfa_reverse_complement(nullptr, 4, SFA_DNA, out), SIZE_MAX);
    EXPECT_EQ(sfa_reverse_complement("ACGT", 4, SFA_DNA, nullptr), SIZE_MAX);
    EXPECT_EQ(sfa_reverse_complement(nullptr, 0, SFA_DNA, nullptr), 0u);
}

struct ScanCase {
    const char *name;
    std::string in;
    size_t invalid, first_t, first_u; // kNone: the string's length
};

TEST(NucleotideScan, TableOfCases) {
    const ScanCase cases[] = {
        {"empty", "", kNone, kNone, kNone},
        {"dna", "ACGT", kNone, 3, kNone},
        {"rna", "ACGU", kNone, kNone, 3},
        {"lower", "acgtu", kNone, 3, 4},
        {"neither", "ACGNRYKMBVDHSW", kNone, kNone, kNone},
        {"mixed_t_u", "uAt", kNone, 2, 0},
        {"invalid_start", "-ACGT", 0, kNone, kNone},
        {"invalid_middle", "ACGXT", 3, kNone, kNone},
        {"letters_before_invalid", "TUZ", 2, 0, 1},
        {"invalid_end", "ACGT ", 4, 3, kNone},
        {"protein", "MKVLA", 3, kNone, kNone},
        {"non_ascii", "AC\xe9", 2, kNone, kNone},
        // Events past the first block of bytes, and two in one block.
        {"late_t", std::string(1000, 'A') + "T" + std::string(300, 'C'), kNone, 1000, kNone},
        {"late_u_then_invalid", std::string(700, 'G') + "uu!" + "T", 702, kNone, 700},
        {"t_early_u_late", "T" + std::string(600, 'N') + "U", kNone, 0, 601},
    };
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(c.name);
        SaNucleotideScan got{};
        sfa_nucleotide_scan(c.in.data(), c.in.size(), &got);
        const size_t n = c.in.size();
        EXPECT_EQ(got.invalid, c.invalid == kNone ? n : c.invalid);
        EXPECT_EQ(got.first_t, c.first_t == kNone ? n : c.first_t);
        EXPECT_EQ(got.first_u, c.first_u == kNone ? n : c.first_u);
    }
}

// Random strings over the letters, with now and then a byte of any value,
// across block boundaries: the engine must agree with the reference byte by
// byte, and complementing twice must give the string back.
TEST(ReverseComplement, AgreesWithReferenceOnRandomStrings) {
    std::mt19937 rng(20240611);
    const std::string letters = "ACGTUacgtuRYSWKMBDHVNryswkmbdhvn";
    for (int round = 0; round < 2000; ++round) {
        const size_t n = std::uniform_int_distribution<size_t>(0, round % 50 == 0 ? 3000 : 40)(rng);
        const bool dirty = round % 3 == 0;
        std::string s(n, 'A');
        for (char &c : s) {
            if (dirty && rng() % 200 == 0)
                c = static_cast<char>(rng() % 256);
            else
                c = letters[rng() % letters.size()];
        }
        // Most strings keep to one alphabet, so that the valid path is taken.
        const int alphabet = round % 2 == 0 ? SFA_DNA : SFA_RNA;
        if (round % 5 != 0) {
            for (char &c : s) {
                if (alphabet == SFA_DNA && (c == 'U' || c == 'u')) c = static_cast<char>(c - 1);
                if (alphabet == SFA_RNA && (c == 'T' || c == 't')) c = static_cast<char>(c + 1);
            }
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << " length " << n);
        const Complemented want = reference_rc(s, alphabet);
        const Complemented got = engine_rc(s, alphabet);
        ASSERT_EQ(got.invalid, want.invalid);
        ASSERT_EQ(got.text, want.text);
        if (want.invalid == n) {
            ASSERT_EQ(engine_rc(got.text, alphabet).text, s);
        }

        SaNucleotideScan scan{};
        sfa_nucleotide_scan(s.data(), s.size(), &scan);
        size_t invalid = n, first_t = n, first_u = n;
        for (size_t i = 0; i < n && invalid == n; ++i) {
            const char c = s[i];
            if (reference_complement(c, SFA_DNA) == 0 && reference_complement(c, SFA_RNA) == 0)
                invalid = i;
            else if ((c == 'T' || c == 't') && first_t == n)
                first_t = i;
            else if ((c == 'U' || c == 'u') && first_u == n)
                first_u = i;
        }
        ASSERT_EQ(scan.invalid, invalid);
        ASSERT_EQ(scan.first_t, first_t);
        ASSERT_EQ(scan.first_u, first_u);
    }
}

}  // namespace
