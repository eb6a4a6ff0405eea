/*
 * strands.cpp: the reverse complements that a match on both strands
 * indexes, made by the engine, and the alphabet they are made in.
 *
 * The alphabet belongs to the whole search, query and reference together,
 * yet only the query is complemented.  So the R caller asks
 * R_nucleotideAlphabet what the reference is written in ("dna", "rna", or
 * NA when it holds neither T nor U), or takes it from a Bioconductor
 * class, and hands that to R_reverseComplement for the query; NA there
 * lets the query decide alone.  A T in RNA or a U in DNA is then refused
 * where it stands, naming its element, which is all that refusing a mix
 * across the two inputs takes: no third entry point, and no attribute on
 * the answer to carry back.
 *
 * Matching nucleotides also reads them as alignment tools do: case folded
 * (R_nucleotideFold), and on request cut into runs of plain bases
 * (R_basePieces), so that N and the ambiguity codes match nothing.  R
 * maps the rows found in the pieces back to the strings.
 *
 * Every error is raised from a frame that holds no C++ object with a
 * destructor, and all the memory of a call is R's (the answer's vector
 * and one R_alloc buffer), so an error strands nothing.
 */
#include <cstdio>
#include <cstring>

#include "binding.h"
#include "suffix_array.h"

namespace {

const char *argument_name(SEXP arg)
{
    if (TYPEOF(arg) == STRSXP && Rf_length(arg) == 1 && STRING_ELT(arg, 0) != NA_STRING)
        return R_CHAR(STRING_ELT(arg, 0));
    return "x";
}

void check_text(SEXP x, const char *arg)
{
    if (TYPEOF(x) != STRSXP) Rf_error("`%s` must be a character vector", arg);
    const R_xlen_t n = Rf_xlength(x);
    for (R_xlen_t i = 0; i < n; ++i)
        if (STRING_ELT(x, i) == NA_STRING)
            Rf_error("element %ld of `%s` is NA: `both_strands` needs nucleotide text",
                     static_cast<long>(i + 1), arg);
}

// The letter at `offset` as a message shows it: printable ASCII as it is,
// any other byte as <hex>, with the continuation bytes of a multi-byte
// character after its lead byte.
void show_letter(const char *text, size_t length, size_t offset, char *out, size_t size)
{
    const unsigned char c = static_cast<unsigned char>(text[offset]);
    if (c >= 0x20 && c < 0x7f) {
        std::snprintf(out, size, c == '"' || c == '\\' ? "\\%c" : "%c", c);
        return;
    }
    size_t used = static_cast<size_t>(std::snprintf(out, size, "<%02x>", c));
    if (c < 0xc0) return;
    for (size_t i = offset + 1; i < length && i <= offset + 3 && used + 5 <= size; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[i]);
        if ((next & 0xc0) != 0x80) break;
        used += static_cast<size_t>(std::snprintf(out + used, size - used, "<%02x>", next));
    }
}

bool is_letter(char c, char upper)
{
    return c == upper || c == upper + ('a' - 'A');
}

// The refusal of the byte at `offset` of element i (0-based).  alphabet 0:
// no alphabet chosen yet, so the byte is no nucleotide code at all.
[[noreturn]] void refuse_letter(SEXP x, R_xlen_t i, size_t offset, const char *arg, int alphabet)
{
    SEXP s = STRING_ELT(x, i);
    const char *text = R_CHAR(s);
    char shown[32];
    show_letter(text, static_cast<size_t>(LENGTH(s)), offset, shown, sizeof shown);
    const long element = static_cast<long>(i + 1), position = static_cast<long>(offset + 1);
    const char c = text[offset];
    if ((alphabet == SFA_RNA && is_letter(c, 'T')) || (alphabet == SFA_DNA && is_letter(c, 'U')))
        Rf_error("`%s` holds \"%s\" (element %ld, position %ld), which is not %s letter: "
                 "`both_strands` needs DNA (T) or RNA (U) text, not both",
                 arg, shown, element, position, alphabet == SFA_RNA ? "an RNA" : "a DNA");
    Rf_error("`%s` holds \"%s\" (element %ld, position %ld), which is not a DNA or RNA letter: "
             "`both_strands` needs nucleotide text (IUPAC codes allowed)",
             arg, shown, element, position);
}

// Where a letter first appears in a vector: element (-1: nowhere) and byte.
struct Place {
    R_xlen_t element;
    size_t offset;
};

// The alphabet that x is written in: SFA_DNA, SFA_RNA, or 0 when it holds
// neither T nor U.  Raises an R error for a byte that is no nucleotide code
// or for T and U both, naming where each first appears.
int alphabet_of(SEXP x, const char *arg)
{
    Place t{-1, 0}, u{-1, 0};
    const R_xlen_t n = Rf_xlength(x);
    for (R_xlen_t i = 0; i < n; ++i) {
        SEXP s = STRING_ELT(x, i);
        const size_t length = static_cast<size_t>(LENGTH(s));
        SaNucleotideScan scan;
        sfa_nucleotide_scan(R_CHAR(s), length, &scan);
        if (scan.invalid < length) refuse_letter(x, i, scan.invalid, arg, 0);
        if (t.element < 0 && scan.first_t < length) t = Place{i, scan.first_t};
        if (u.element < 0 && scan.first_u < length) u = Place{i, scan.first_u};
    }
    if (t.element >= 0 && u.element >= 0) {
        const char *tt = R_CHAR(STRING_ELT(x, t.element)), *ut = R_CHAR(STRING_ELT(x, u.element));
        Rf_error("`%s` mixes DNA and RNA letters: \"%c\" (element %ld, position %ld) and \"%c\" "
                 "(element %ld, position %ld); `both_strands` needs DNA (T) or RNA (U) text, "
                 "not both",
                 arg, tt[t.offset], static_cast<long>(t.element + 1),
                 static_cast<long>(t.offset + 1), ut[u.offset], static_cast<long>(u.element + 1),
                 static_cast<long>(u.offset + 1));
    }
    return u.element >= 0 ? SFA_RNA : t.element >= 0 ? SFA_DNA : 0;
}

// SFA_DNA, SFA_RNA, or 0 for NA or "auto": decided by the text.
int alphabet_argument(SEXP alphabet)
{
    if (TYPEOF(alphabet) == LGLSXP && Rf_length(alphabet) == 1 && LOGICAL(alphabet)[0] == NA_LOGICAL)
        return 0;
    if (TYPEOF(alphabet) == STRSXP && Rf_length(alphabet) == 1) {
        SEXP a = STRING_ELT(alphabet, 0);
        if (a == NA_STRING || std::strcmp(R_CHAR(a), "auto") == 0) return 0;
        if (std::strcmp(R_CHAR(a), "dna") == 0) return SFA_DNA;
        if (std::strcmp(R_CHAR(a), "rna") == 0) return SFA_RNA;
    }
    Rf_error("the alphabet must be \"dna\", \"rna\", \"auto\" or NA");
}

// Bytes complemented between two checks for an interrupt.
constexpr size_t kInterruptEvery = size_t(1) << 26;

}  // namespace

/* The alphabet of the character vector x: "dna" when it holds T (either
 * case), "rna" when it holds U, NA when neither.  Raises an R error, naming
 * `arg`, for an input that is not a character vector, an NA, a byte that
 * is no IUPAC nucleotide code, or T and U both. */
ZZR_EXPORT SEXP R_nucleotideAlphabet(SEXP x, SEXP arg)
{
    const char *name = argument_name(arg);
    check_text(x, name);
    const int alphabet = alphabet_of(x, name);
    if (alphabet == 0) return Rf_ScalarString(NA_STRING);
    return Rf_mkString(alphabet == SFA_RNA ? "rna" : "dna");
}

/* The reverse complement of every string of x, in order, with x's names,
 * each marked as its string was (the letters are ASCII).  alphabet is
 * "dna", "rna", or NA / "auto" for the alphabet of x itself (DNA when x
 * holds neither T nor U).  Raises an R error, naming `arg`, for what
 * R_nucleotideAlphabet refuses and for a T in RNA or a U in DNA.  Cost:
 * one pass over the text, two when the alphabet is decided here. */
ZZR_EXPORT SEXP R_reverseComplement(SEXP x, SEXP alphabet, SEXP arg)
{
    const char *name = argument_name(arg);
    check_text(x, name);
    int chosen = alphabet_argument(alphabet);
    if (chosen == 0) chosen = alphabet_of(x, name);
    if (chosen == 0) chosen = SFA_DNA;

    const R_xlen_t n = Rf_xlength(x);
    size_t longest = 0;
    for (R_xlen_t i = 0; i < n; ++i) {
        const size_t length = static_cast<size_t>(LENGTH(STRING_ELT(x, i)));
        if (length > longest) longest = length;
    }
    char *buffer = R_alloc(longest + 1, 1);
    SEXP out = Rf_protect(Rf_allocVector(STRSXP, n));
    size_t since_check = 0;
    for (R_xlen_t i = 0; i < n; ++i) {
        SEXP s = STRING_ELT(x, i);
        const size_t length = static_cast<size_t>(LENGTH(s));
        const size_t done = sfa_reverse_complement(R_CHAR(s), length, chosen, buffer);
        if (done != length) refuse_letter(x, i, done, name, chosen);
        SET_STRING_ELT(out, i, Rf_mkCharLenCE(buffer, static_cast<int>(length), Rf_getCharCE(s)));
        since_check += length + 1;
        if (since_check >= kInterruptEvery) {
            since_check = 0;
            R_CheckUserInterrupt();
        }
    }
    SEXP names = Rf_getAttrib(x, R_NamesSymbol);
    if (names != R_NilValue) Rf_setAttrib(out, R_NamesSymbol, names);
    Rf_unprotect(1);
    return out;
}

/* x with the ASCII letters in lower case, in order, with x's names, each
 * string marked as it was.  Raises an R error, naming `arg`, for an input
 * that is not a character vector, an NA, or a byte that is no IUPAC
 * nucleotide code.  Cost: one pass over the text. */
ZZR_EXPORT SEXP R_nucleotideFold(SEXP x, SEXP arg)
{
    const char *name = argument_name(arg);
    if (TYPEOF(x) != STRSXP) Rf_error("`%s` must be a character vector", name);
    const R_xlen_t n = Rf_xlength(x);
    size_t longest = 0;
    for (R_xlen_t i = 0; i < n; ++i) {
        SEXP s = STRING_ELT(x, i);
        if (s == NA_STRING)
            Rf_error("element %ld of `%s` is NA: nucleotide text has none",
                     static_cast<long>(i + 1), name);
        const size_t length = static_cast<size_t>(LENGTH(s));
        if (length > longest) longest = length;
    }
    char *buffer = R_alloc(longest + 1, 1);
    SEXP out = Rf_protect(Rf_allocVector(STRSXP, n));
    size_t since_check = 0;
    for (R_xlen_t i = 0; i < n; ++i) {
        SEXP s = STRING_ELT(x, i);
        const size_t length = static_cast<size_t>(LENGTH(s));
        const size_t invalid = sfa_nucleotide_fold(R_CHAR(s), length, buffer);
        if (invalid != length) {
            char shown[32];
            show_letter(R_CHAR(s), length, invalid, shown, sizeof shown);
            Rf_error("`%s` holds \"%s\" (element %ld, position %ld), which is not a DNA or RNA "
                     "letter: nucleotides are IUPAC codes; `acgt_only = TRUE` matches the "
                     "bases alone and lets any other letter match nothing",
                     name, shown, static_cast<long>(i + 1), static_cast<long>(invalid + 1));
        }
        SET_STRING_ELT(out, i, Rf_mkCharLenCE(buffer, static_cast<int>(length), Rf_getCharCE(s)));
        since_check += length + 1;
        if (since_check >= kInterruptEvery) {
            since_check = 0;
            R_CheckUserInterrupt();
        }
    }
    SEXP names = Rf_getAttrib(x, R_NamesSymbol);
    if (names != R_NilValue) Rf_setAttrib(out, R_NamesSymbol, names);
    Rf_unprotect(1);
    return out;
}

/* The runs of plain bases of the strings of x (A, C, G and T, or U for
 * alphabet "rna"; either case), in order: list(pieces, member, offset),
 * the runs in lower case, the element of x each comes from (from 1) and
 * the number of bytes before it there, or with `chars` TRUE the number of
 * UTF-8 characters (the bytes that are no continuation byte).  Any other byte, N and the IUPAC
 * ambiguity codes included, parts two runs and belongs to none.  Raises an
 * R error for an input that is not a character vector or an NA.  Cost: two
 * passes over the text, one to count the runs and one to copy them. */
ZZR_EXPORT SEXP R_basePieces(SEXP x, SEXP alphabet, SEXP chars, SEXP arg)
{
    const bool in_chars = Rf_asLogical(chars) == TRUE;
    const char *name = argument_name(arg);
    if (TYPEOF(x) != STRSXP) Rf_error("`%s` must be a character vector", name);
    int chosen = alphabet_argument(alphabet);
    if (chosen == 0) chosen = SFA_DNA;
    const R_xlen_t n = Rf_xlength(x);
    R_xlen_t runs = 0;
    size_t longest = 0;
    for (R_xlen_t i = 0; i < n; ++i) {
        SEXP s = STRING_ELT(x, i);
        if (s == NA_STRING)
            Rf_error("element %ld of `%s` is NA: nucleotide text has none",
                     static_cast<long>(i + 1), name);
        const size_t length = static_cast<size_t>(LENGTH(s));
        size_t from = 0, end = 0;
        for (;;) {
            const size_t start = sfa_base_run(R_CHAR(s), length, from, chosen, &end);
            if (start >= length) break;
            ++runs;
            if (end - start > longest) longest = end - start;
            from = end;
        }
    }
    char *buffer = R_alloc(longest + 1, 1);
    SEXP pieces = Rf_protect(Rf_allocVector(STRSXP, runs));
    SEXP member = Rf_protect(Rf_allocVector(INTSXP, runs));
    SEXP offset = Rf_protect(Rf_allocVector(INTSXP, runs));
    R_xlen_t k = 0;
    size_t since_check = 0;
    for (R_xlen_t i = 0; i < n; ++i) {
        SEXP s = STRING_ELT(x, i);
        const char *text = R_CHAR(s);
        const size_t length = static_cast<size_t>(LENGTH(s));
        size_t from = 0, end = 0, counted = 0, before = 0;
        for (;;) {
            const size_t start = sfa_base_run(text, length, from, chosen, &end);
            if (start >= length) break;
            sfa_nucleotide_fold(text + start, end - start, buffer);
            SET_STRING_ELT(pieces, k,
                           Rf_mkCharLenCE(buffer, static_cast<int>(end - start), CE_NATIVE));
            INTEGER(member)[k] = static_cast<int>(i + 1);
            if (in_chars) {
                for (; counted < start; ++counted)
                    before += (static_cast<unsigned char>(text[counted]) & 0xc0) != 0x80;
                INTEGER(offset)[k] = static_cast<int>(before);
            } else {
                INTEGER(offset)[k] = static_cast<int>(start);
            }
            ++k;
            from = end;
        }
        since_check += length + 1;
        if (since_check >= kInterruptEvery) {
            since_check = 0;
            R_CheckUserInterrupt();
        }
    }
    const char *names[] = {"pieces", "member", "offset"};
    const SEXP values[] = {pieces, member, offset};
    SEXP out = zzr_named_list(3, names, values);
    Rf_unprotect(3);
    return out;
}
