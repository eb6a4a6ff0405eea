/*
 * prefix.cpp: lengths of longest common prefixes, of all strings of a vector
 * or of strings taken pairwise, in bytes, whole characters or tokens.
 *
 * R_commonPrefixLength reads each CHARSXP's bytes as R holds them, with no
 * translation: R's own converters would turn text that the locale cannot
 * show into "<U+..>" escapes (whose bytes then match by accident) and refuse
 * strings marked "bytes".  For whole characters the R caller has converted
 * the text to UTF-8 first; a common prefix of UTF-8 bytes becomes characters
 * by dropping a character it cuts and counting the lead bytes left.
 *
 * R_getLongestPrefix is the older .C entry point, kept as it is: .C hands it
 * copies of the strings translated to the native encoding.
 */
#include <climits>
#include <cstring>

#include "binding.h"

namespace {

enum Unit { kBytes, kChars, kTokens };

Unit unit_of(SEXP unit)
{
    if (TYPEOF(unit) != STRSXP || Rf_length(unit) != 1)
        Rf_error("the unit must be \"byte\", \"char\" or \"token\"");
    const char *name = R_CHAR(STRING_ELT(unit, 0));
    if (std::strcmp(name, "byte") == 0) return kBytes;
    if (std::strcmp(name, "char") == 0) return kChars;
    if (std::strcmp(name, "token") == 0) return kTokens;
    Rf_error("the unit must be \"byte\", \"char\" or \"token\"");
}

// Raises an R error unless `x` is a character vector without NA (byte and
// character units) or a list of integer vectors of at most INT_MAX ids.
void check_items(SEXP x, Unit unit, const char *arg)
{
    R_xlen_t n = Rf_xlength(x);
    if (unit != kTokens) {
        if (TYPEOF(x) != STRSXP) Rf_error("`%s` must be a character vector", arg);
        for (R_xlen_t i = 0; i < n; ++i)
            if (STRING_ELT(x, i) == NA_STRING)
                Rf_error("element %ld of `%s` is NA", static_cast<long>(i + 1), arg);
        return;
    }
    if (TYPEOF(x) != VECSXP) Rf_error("`%s` must be a list of integer vectors of token ids", arg);
    for (R_xlen_t i = 0; i < n; ++i) {
        SEXP ids = VECTOR_ELT(x, i);
        if (TYPEOF(ids) != INTSXP)
            Rf_error("element %ld of `%s` is not an integer vector", static_cast<long>(i + 1), arg);
        if (Rf_xlength(ids) > INT_MAX)
            Rf_error("element %ld of `%s` holds more than %d tokens", static_cast<long>(i + 1), arg,
                     INT_MAX);
    }
}

// The items of element i: bytes of a string, or token ids.
struct Items {
    const void *data;
    R_xlen_t size;
};

Items items_at(SEXP x, R_xlen_t i, Unit unit)
{
    if (unit == kTokens) {
        SEXP ids = VECTOR_ELT(x, i);
        return Items{INTEGER(ids), Rf_xlength(ids)};
    }
    SEXP s = STRING_ELT(x, i);
    return Items{R_CHAR(s), LENGTH(s)};
}

// Leading items `a` and `b` share, at most `bound`.
R_xlen_t shared(Items a, Items b, R_xlen_t bound, Unit unit)
{
    if (a.size < bound) bound = a.size;
    if (b.size < bound) bound = b.size;
    R_xlen_t i = 0;
    if (unit == kTokens) {
        const int *p = static_cast<const int *>(a.data), *q = static_cast<const int *>(b.data);
        while (i < bound && p[i] == q[i]) ++i;
    } else {
        const unsigned char *p = static_cast<const unsigned char *>(a.data);
        const unsigned char *q = static_cast<const unsigned char *>(b.data);
        while (i < bound && p[i] == q[i]) ++i;
    }
    return i;
}

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Whole characters among the first `bytes` bytes of the UTF-8 text `a`.
// Valid texts that share those bytes have their character boundaries at the
// same places, so `a` alone tells whether the prefix cuts a character: it
// does when the byte after it continues one.  Invalid text gives some count
// and reads nothing out of bounds.
R_xlen_t whole_chars(Items a, R_xlen_t bytes)
{
    const unsigned char *p = static_cast<const unsigned char *>(a.data);
    if (bytes < a.size)
        while (bytes > 0 && continuation(p[bytes])) --bytes;
    R_xlen_t chars = 0;
    for (R_xlen_t i = 0; i < bytes; ++i) chars += !continuation(p[i]);
    return chars;
}

R_xlen_t in_unit(Items a, R_xlen_t length, Unit unit)
{
    return unit == kChars ? whole_chars(a, length) : length;
}

}  // namespace

/* Common prefix lengths, in the unit "byte", "char" (text in UTF-8) or
 * "token" (`x` a list of integer vectors of ids).  With `y` NULL, one
 * integer: the items at the start of every element of `x` that all of them
 * share (0 for no elements, the length of the only one for one).  Otherwise
 * `y` is of the same kind and the answer holds, for each i, the prefix length
 * of x[i] and y[i], both recycled to the longer length (none when either is
 * empty); the caller checks that the lengths fit.  Type errors and NA are R
 * errors raised before anything is allocated. */
ZZR_EXPORT SEXP R_commonPrefixLength(SEXP x, SEXP y, SEXP unit_name)
{
    Unit unit = unit_of(unit_name);
    check_items(x, unit, "x");
    bool pairwise = y != R_NilValue;
    if (pairwise) check_items(y, unit, "y");
    R_xlen_t nx = Rf_xlength(x);

    if (!pairwise) {
        R_xlen_t length = 0;
        if (nx > 0) {
            Items first = items_at(x, 0, unit);
            length = first.size;
            for (R_xlen_t j = 1; j < nx && length > 0; ++j)
                length = shared(first, items_at(x, j, unit), length, unit);
            length = in_unit(first, length, unit);
        }
        return Rf_ScalarInteger(static_cast<int>(length));
    }

    R_xlen_t ny = Rf_xlength(y);
    R_xlen_t n = nx == 0 || ny == 0 ? 0 : (nx > ny ? nx : ny);
    SEXP result = Rf_protect(Rf_allocVector(INTSXP, n));
    int *out = INTEGER(result);
    for (R_xlen_t i = 0, ix = 0, iy = 0; i < n; ++i) {
        Items a = items_at(x, ix, unit);
        out[i] = static_cast<int>(in_unit(a, shared(a, items_at(y, iy, unit), a.size, unit), unit));
        if (++ix == nx) ix = 0;
        if (++iy == ny) iy = 0;
        // Only R objects are live here, so an interrupt may unwind.
        if ((i & 0xFFFF) == 0xFFFF) R_CheckUserInterrupt();
    }
    Rf_unprotect(1);
    return result;
}

/* .C entry point: `*result` becomes the number of leading bytes that the
 * first `*count` strings share (0 for a count of 0, the first string's
 * length for 1).  Bytes are compared for equality only, so with multi-byte
 * text the prefix may end inside a character.  A shorter string ends the
 * prefix at its own NUL, which differs from the first string's byte there:
 * no string is read past its end. */
ZZR_EXPORT void R_getLongestPrefix(char **strings, int *count, int *result)
{
    // With no strings there is no first entry to read.
    if (*count == 0 || strings[0] == nullptr) {
        *result = 0;
        return;
    }
    const char *first = strings[0];
    const int n = *count;
    int i = 0;
    for (; first[i] != '\0'; ++i) {
        if (n > 1 && strings[1][i] != first[i]) break;
        bool differs = false;
        for (int j = 2; j < n && !differs; ++j) differs = strings[j][i] != strings[1][i];
        if (differs) break;
    }
    *result = i;
}
