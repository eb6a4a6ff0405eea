/*
 * Converts between std::string and the engine's item strings, and copies a set's member texts out
 * through a foreach callback.
 */
#include "fixtures.h"

namespace sfa_test {

ItemString *make_string(const std::string &text) {
    return sfa_string_new(text.data(), 1, static_cast<uint32_t>(text.size()));
}

std::string text_of(const ItemString *s) {
    if (s == nullptr) return std::string();
    // The explicit length keeps zero bytes inside the text.
    return std::string(reinterpret_cast<const char *>(s->items), sfa_string_length(s));
}

static int collect(ItemString *member, void *data) {
    static_cast<std::vector<std::string> *>(data)->push_back(text_of(member));
    return 0;
}

std::vector<std::string> set_texts(StringSet *set) {
    std::vector<std::string> out;
    sfa_stringset_foreach(set, collect, &out);
    return out;
}

}  // namespace sfa_test
