/*
 * strands.cpp: the reverse complement of nucleotide text, and the scan that
 * tells a caller which alphabet a text is in.
 *
 * Both read each byte through one 256-entry table made when the library is
 * compiled: inputs run to hundreds of megabytes, and a branch per letter
 * would cost more than the look-up.  A zero entry marks a byte that is not
 * a letter, so the copy checks validity by or-ing one flag per byte and
 * looks for the offending byte only once it knows there is one.
 */
#include <array>
#include <cstdint>

#include "sa_internal.hpp"
#include "suffix_array.h"

namespace {

using Table = std::array<uint8_t, 256>;

// Upper-case codes and their complements; lower case follows.
constexpr char kCodes[] = "ACGTURYSWKMBDHVN";
constexpr char kDnaComplements[] = "TGCA\0YRSWMKVHDBN";
constexpr char kRnaComplements[] = "UGC\0AYRSWMKVHDBN";

constexpr uint8_t lower(uint8_t c) { return static_cast<uint8_t>(c + ('a' - 'A')); }

constexpr Table complement_table(const char *complements) {
    Table t{};
    for (int i = 0; kCodes[i] != '\0'; ++i) {
        const uint8_t code = static_cast<uint8_t>(kCodes[i]);
        const uint8_t to = static_cast<uint8_t>(complements[i]);
        t[code] = to;
        t[lower(code)] = to == 0 ? 0 : lower(to);
    }
    return t;
}

constexpr Table kDna = complement_table(kDnaComplements);
constexpr Table kRna = complement_table(kRnaComplements);

enum : uint8_t { kCode = 1, kT = 2, kU = 4 };

constexpr Table class_table() {
    Table t{};
    for (int i = 0; kCodes[i] != '\0'; ++i) {
        const uint8_t code = static_cast<uint8_t>(kCodes[i]);
        uint8_t flags = kCode;
        if (code == 'T') flags |= kT;
        if (code == 'U') flags |= kU;
        t[code] = flags;
        t[lower(code)] = flags;
    }
    return t;
}

constexpr Table kClasses = class_table();

// ASCII letters to lower case, every other byte to itself.
constexpr Table fold_table() {
    Table t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? lower(c) : c);
    return t;
}

constexpr Table kFold = fold_table();

// The plain bases of each alphabet, in either case: 1 for a base.
constexpr Table base_table(const char *bases) {
    Table t{};
    for (int i = 0; bases[i] != '\0'; ++i) {
        const uint8_t code = static_cast<uint8_t>(bases[i]);
        t[code] = 1;
        t[lower(code)] = 1;
    }
    return t;
}

constexpr Table kDnaBases = base_table("ACGT");
constexpr Table kRnaBases = base_table("ACGU");

// Bytes read between checks of the flags gathered over them.
constexpr size_t kBlock = 256;

}  // namespace

namespace sfa_sa {
const uint8_t *nucleotide_classes() { return kClasses.data(); }
const uint8_t *nucleotide_fold() { return kFold.data(); }
const uint8_t *nucleotide_complements(int alphabet) {
    return alphabet == SFA_RNA ? kRna.data() : kDna.data();
}
}  // namespace sfa_sa

extern "C" void sfa_nucleotide_scan(const void *bytes, size_t length, SaNucleotideScan *out) {
    if (out == nullptr) return;
    *out = SaNucleotideScan{length, length, length};
    if (bytes == nullptr) return;
    const uint8_t *b = static_cast<const uint8_t *>(bytes);
    for (size_t from = 0; from < length; from += kBlock) {
        const size_t to = length - from < kBlock ? length : from + kBlock;
        uint8_t any = 0, every = kCode;
        for (size_t i = from; i < to; ++i) {
            any |= kClasses[b[i]];
            every &= kClasses[b[i]];
        }
        const bool new_t = (any & kT) != 0 && out->first_t == length;
        const bool new_u = (any & kU) != 0 && out->first_u == length;
        if (every != 0 && !new_t && !new_u) continue;
        // Something happens in this block: find where, byte by byte.
        for (size_t i = from; i < to; ++i) {
            const uint8_t c = kClasses[b[i]];
            if (c == 0) {
                out->invalid = i;
                return;
            }
            if ((c & kT) != 0 && out->first_t == length) out->first_t = i;
            if ((c & kU) != 0 && out->first_u == length) out->first_u = i;
        }
    }
}

extern "C" size_t sfa_reverse_complement(const void *bytes, size_t length, int alphabet,
                                         void *out) {
    if (alphabet != SFA_DNA && alphabet != SFA_RNA) return SIZE_MAX;
    if (length == 0) return 0;
    if (bytes == nullptr || out == nullptr) return SIZE_MAX;
    const Table &table = alphabet == SFA_DNA ? kDna : kRna;
    const uint8_t *in = static_cast<const uint8_t *>(bytes);
    uint8_t *to = static_cast<uint8_t *>(out);
    uint8_t missing = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = table[in[length - 1 - i]];
        to[i] = c;
        missing |= static_cast<uint8_t>(c == 0);
    }
    if (missing == 0) return length;
    size_t i = 0;
    while (table[in[i]] != 0) ++i;
    return i;
}

extern "C" size_t sfa_nucleotide_fold(const void *bytes, size_t length, void *out) {
    if (length == 0) return 0;
    if (bytes == nullptr || out == nullptr) return SIZE_MAX;
    const uint8_t *in = static_cast<const uint8_t *>(bytes);
    uint8_t *to = static_cast<uint8_t *>(out);
    // Validity is gathered as one flag over the whole copy, and the first
    // offending byte looked for only when there is one.
    uint8_t every = kCode;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = in[i];
        every &= kClasses[c];
        to[i] = kFold[c];
    }
    if (every != 0) return length;
    size_t i = 0;
    // `to` holds the folded bytes, which classify as the given ones do,
    // and stays readable when the two ranges are one.
    while (kClasses[to[i]] != 0) ++i;
    return i;
}

extern "C" size_t sfa_base_run(const void *bytes, size_t length, size_t from, int alphabet,
                               size_t *end) {
    if ((alphabet != SFA_DNA && alphabet != SFA_RNA) || end == nullptr) return SIZE_MAX;
    if (from >= length) {
        *end = length;
        return length;
    }
    if (bytes == nullptr) return SIZE_MAX;
    const Table &bases = alphabet == SFA_DNA ? kDnaBases : kRnaBases;
    const uint8_t *b = static_cast<const uint8_t *>(bytes);
    size_t start = from;
    while (start < length && bases[b[start]] == 0) ++start;
    size_t stop = start;
    while (stop < length && bases[b[stop]] != 0) ++stop;
    *end = stop;
    return start;
}
