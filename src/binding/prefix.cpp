/*
 * prefix.cpp: length of the longest common prefix of byte strings, for R's
 * .C interface (every argument arrives as a pointer to a copy).
 *
 * Bytes are compared for equality only, so with multi-byte text the prefix
 * may end inside a character.  A shorter string ends the prefix at its own
 * NUL, which differs from the first string's byte there: no string is read
 * past its end.
 */
#include "binding.h"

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
