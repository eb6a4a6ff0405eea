// Small helpers shared by the engine tests.
#ifndef SFA_TEST_FIXTURES_H
#define SFA_TEST_FIXTURES_H

#include <memory>
#include <string>
#include <vector>

#include "strings.h"

namespace sfa_test {

// A one-byte-item string holding the bytes of text; null for "" (as
// sfa_string_new gives for a count of 0).
ItemString *make_string(const std::string &text);

// The stored items of a one-byte-item string as a std::string.
std::string text_of(const ItemString *s);

struct StringDeleter {
    void operator()(ItemString *s) const { sfa_string_free(s); }
};
using StringPtr = std::unique_ptr<ItemString, StringDeleter>;

struct SetDeleter {
    void operator()(StringSet *s) const { sfa_stringset_free(s); }
};
using SetPtr = std::unique_ptr<StringSet, SetDeleter>;

// Members' texts in walk order (head first).
std::vector<std::string> set_texts(StringSet *set);

// Disarms failure injection when a test ends, whatever happens in it.
struct FailureGuard {
    ~FailureGuard() { sfa_mem_fail_after(0); }
};

}  // namespace sfa_test

#endif
