/*
 * Answers substring questions by trying lengths from the longest possible downwards and returning
 * at the first length with a hit, so all strings in a result have one length. Ordered containers
 * collect the hits, which drops duplicates and sorts the output. The mask for a plain list comes
 * from numbering its strings from 0 and calling the indexed overload.
 */
#include "brute_force.h"

#include <algorithm>
#include <map>
#include <set>

namespace sfa_test {

std::vector<std::string> brute_longest_repeated(const std::vector<std::string> &strings) {
    size_t longest = 0;
    for (const std::string &s : strings) longest = std::max(longest, s.size());
    // Overlapping occurrences count: for "banana", lengths 6 to 4 give only distinct pieces, then
    // length 3 finds "ana" at positions 1 and 3.
    for (size_t length = longest; length >= 1; --length) {
        std::map<std::string, int> seen;
        for (const std::string &s : strings)
            for (size_t i = 0; i + length <= s.size(); ++i) seen[s.substr(i, length)] += 1;
        std::vector<std::string> found;
        for (const auto &entry : seen)
            if (entry.second >= 2) found.push_back(entry.first);
        if (!found.empty()) return found;
    }
    return {};
}

std::vector<std::string> brute_longest_common(const std::vector<std::string> &strings) {
    if (strings.empty()) return {};
    if (strings.size() == 1) return {strings[0]};
    // No common substring can be longer than the shortest string, so its pieces are the only
    // candidates needed.
    const std::string *shortest = &strings[0];
    for (const std::string &s : strings)
        if (s.size() < shortest->size()) shortest = &s;
    for (size_t length = shortest->size(); length >= 1; --length) {
        std::set<std::string> found;
        for (size_t i = 0; i + length <= shortest->size(); ++i) {
            std::string candidate = shortest->substr(i, length);
            bool everywhere = std::all_of(strings.begin(), strings.end(), [&](const std::string &s) {
                return s.find(candidate) != std::string::npos;
            });
            if (everywhere) found.insert(candidate);
        }
        if (!found.empty()) return std::vector<std::string>(found.begin(), found.end());
    }
    return {};
}

uint32_t brute_mask(const std::vector<std::string> &strings, const std::string &text) {
    std::vector<std::pair<int32_t, std::string>> indexed;
    for (size_t i = 0; i < strings.size(); ++i)
        indexed.emplace_back(static_cast<int32_t>(i), strings[i]);
    return brute_mask(indexed, text);
}

uint32_t brute_mask(const std::vector<std::pair<int32_t, std::string>> &indexed,
                    const std::string &text) {
    uint32_t mask = 0;
    // Indexes 32 apart share a bit: 1 and 33 both set bit 1. An empty text is found in every
    // string.
    for (const auto &entry : indexed)
        if (entry.second.find(text) != std::string::npos)
            mask |= 1u << (static_cast<uint32_t>(entry.first) % 32u);
    return mask;
}

}  // namespace sfa_test
