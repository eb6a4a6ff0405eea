// Brute-force answers for the analysis tests: substring searches and
// membership masks computed straight from the texts, with no tree.
#ifndef SFA_TEST_BRUTE_FORCE_H
#define SFA_TEST_BRUTE_FORCE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sfa_test {

// The distinct non-empty substrings that occur at two or more positions
// (within one string or across several) and are longest among such, sorted.
// Empty when no item occurs twice.
std::vector<std::string> brute_longest_repeated(const std::vector<std::string> &strings);

// The distinct longest substrings that occur in every string, sorted.  One
// string gives itself (even when empty); no strings, or a longest common
// substring of length 0, give an empty result.
std::vector<std::string> brute_longest_common(const std::vector<std::string> &strings);

// OR of the bits (1 << (index mod 32)) of the strings containing text, where
// strings[i] carries string index i.
uint32_t brute_mask(const std::vector<std::string> &strings, const std::string &text);

// As above with explicit string indexes (for trees that lost strings).
uint32_t brute_mask(const std::vector<std::pair<int32_t, std::string>> &indexed,
                    const std::string &text);

}  // namespace sfa_test

#endif
