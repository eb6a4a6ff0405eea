// Reference answers from a suffix array (libdivsufsort) and its LCP array
// (Kasai et al.), to time and check the suffix tree's searches against.
#ifndef SFA_BENCH_SA_REFERENCE_H
#define SFA_BENCH_SA_REFERENCE_H

#include <cstdint>
#include <string>
#include <vector>

namespace sfa_bench {

struct Answers {
    uint32_t length = 0;
    std::vector<std::string> texts;  // distinct, sorted
};

// Longest substrings that occur at least twice in text; with a separator
// (a byte value), in the strings between separators: no repeat reaches
// across one.
Answers sa_longest_repeated(const std::string &text, int separator = -1);

// Longest substrings that occur in every document.  The documents are
// concatenated, each followed by `separator` (which none may contain); the
// LCP array stops at separators, so no common prefix reaches across one.
Answers sa_longest_common(const std::vector<std::string> &docs, char separator = '\n');

// Longest substrings that occur in at least k of the documents (1 <= k <=
// number of documents; none for any other k), joined as above.
Answers sa_longest_shared(const std::vector<std::string> &docs, size_t k, char separator = '\n');

}  // namespace sfa_bench

#endif
