/*
 * Private to the analysis subsystem: the one longest-substring search, over
 * a depth-first layout, that the repeated, common, shared and located
 * searches wrap.
 *
 * A node qualifies, by the caller's test, when it has children (repeated),
 * when at least `need` different strings have leaves below it (shared), or
 * when its mask is `need`, the full mask (common while masks tell strings
 * apart).  Counted exactly, the common search is the shared one with `need`
 * the number of strings below the root: no node holds more.
 */
#ifndef SUFARBO_SEARCH_HPP
#define SUFARBO_SEARCH_HPP

#include <cstdint>

#include "analysis.h"
#include "distinct.hpp"

namespace sfa {

// One step of the candidate rule for a node that passed the mode test, lying
// `depth` items deep: whether it is a candidate, and whether it is the first
// of a new best depth (the candidates counted so far then no longer count).
// `bound` is the caller's max_len, INT32_MAX for none.  Once the best passes
// the bound, every node at least `bound` deep is a candidate of equal rank,
// since their paths all read the same once cut.
struct RuleStep {
    bool take;
    bool deeper;
};
inline RuleStep candidate_step(int best_length, int bound, int depth) {
    if (best_length > bound) return RuleStep{depth >= bound, false};
    return RuleStep{depth >= best_length, depth > best_length};
}

// Which nodes qualify; every test is monotone (a child never passes when its
// parent fails), so a failing node prunes its subtree.
enum class NodeTest {
    kInner,    // has child edges
    kAtLeast,  // values[i] >= need: values are counts of strings below
    kEqual     // values[i] == need: values are masks, need the full mask
};

// A search's answers in walk order, owned until handed to a set.
struct Located {
    Vector<ItemString *> strings;  // answers in walk order
    Vector<uint32_t> tops;         // layout position whose leaves are an answer's occurrences
    ~Located() {
        for (ItemString *s : strings) sfa_string_free(s);
    }
};

// The search over the layout, nodes qualifying by `test` (values and need
// unread for kInner): the paths of the counted candidates that pass min_len,
// cut to max_len (0: no cut), with the locus of each one's text (the
// shallowest node at least as deep as it; 0 for an empty text).  False when
// no counted candidate passes min_len (no answer, not even an empty one).
// Throws std::bad_alloc.
bool longest_substrings(const FlatTree &flat, NodeTest test, const Vector<uint32_t> &values,
                        uint32_t need, uint32_t min_len, int max_len, Located &out);

// The answers as a new set, newest first as the sets read (so in walk order
// from the set's first member); the strings then belong to it.  Null when
// the set cannot be made, the strings still in `found`.
StringSet *answer_set(Located &found);

}  // namespace sfa

#endif
