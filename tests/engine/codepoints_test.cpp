// Four-byte items: UTF-8 validation and decoding, the two printers and their
// ring, item comparison, and trees over code points that never split a
// character.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "analysis_internal.h"
#include "fixtures.h"
#include "reference_walks.h"
#include "tree_checker.h"
#include "strings_internal.h"
#include "tree_internal.h"

using namespace sfa_test;

namespace {

std::string print_whole(ItemString *s) {
    const char *text = sfa_string_print(s);
    return text == nullptr ? std::string("<null>") : std::string(text);
}

std::vector<uint32_t> items_of(const ItemString *s) {
    std::vector<uint32_t> out(sfa_string_length(s));
    if (!out.empty()) std::memcpy(out.data(), s->items, out.size() * 4);
    return out;
}

TEST(Codepoints, Utf8ValidationTable) {
    struct Case {
        const char *bytes;
        int64_t count;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9t\xC3\xA9", 3},          // été
        {"\xE2\x82\xAC", 1},               // euro sign
        {"\xF0\x9F\x98\x80", 1},           // U+1F600
        {"\xF4\x8F\xBF\xBF", 1},           // U+10FFFF, the last code point
        {"\xC3", -1},                      // truncated
        {"\xE2\x82", -1},                  // truncated
        {"\x80", -1},                      // lone continuation
        {"\xC0\xAF", -1},                  // overlong '/'
        {"\xE0\x80\xAF", -1},              // overlong
        {"\xF0\x80\x80\xAF", -1},          // overlong
        {"\xED\xA0\x80", -1},              // surrogate U+D800
        {"\xF4\x90\x80\x80", -1},          // above U+10FFFF
        {"\xFF", -1},
        {"a\xC3(b", -1},                   // continuation byte missing
        {"\xE9t\xE9", -1},                 // Latin-1, not UTF-8
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sfa_utf8_count(c.bytes, std::strlen(c.bytes)), c.count) << c.bytes;
        ItemString *s = sfa_string_from_utf8(c.bytes, std::strlen(c.bytes));
        if (c.count <= 0) {
            EXPECT_EQ(s, nullptr) << c.bytes;
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->item_size, 4u);
        EXPECT_EQ(s->ops, sfa_codepoint_ops());
        EXPECT_EQ(sfa_string_length(s), static_cast<uint32_t>(c.count));
        EXPECT_EQ(print_whole(s), c.bytes);  // decoding then printing gives the text back
        sfa_string_free(s);
    }
    // A NUL byte is no character of an R string.
    EXPECT_EQ(sfa_utf8_count("a\0b", 3), -1);
    EXPECT_EQ(sfa_utf8_count(nullptr, 0), 0);
    EXPECT_EQ(sfa_utf8_count(nullptr, 2), -1);
}

TEST(Codepoints, DecodedValues) {
    StringPtr s(sfa_string_from_utf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 10));
    ASSERT_TRUE(s);
    EXPECT_EQ(items_of(s.get()), (std::vector<uint32_t>{0x61, 0xE9, 0x20AC, 0x1F600}));
}

TEST(Codepoints, ItemsCompareByUnsignedValue) {
    uint32_t values[] = {0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x10FFFF, 0xFFFFFFFFu};
    for (uint32_t a : values)
        for (uint32_t b : values) {
            int want = a < b ? -1 : (a > b ? 1 : 0);
            EXPECT_EQ(sfa_item32_compare(&a, &b), want) << a << " " << b;
        }
    // Unaligned items read and write correctly.
    unsigned char buffer[9] = {};
    uint32_t v = 0x12345678;
    std::memcpy(buffer + 1, &v, 4);
    sfa_item32_copy(buffer + 1, buffer + 5);
    EXPECT_EQ(std::memcmp(buffer + 1, buffer + 5, 4), 0);
    EXPECT_EQ(sfa_item32_compare(buffer + 1, buffer + 5), 0);
}

TEST(Codepoints, PrintersShowSpansEndMarkersAndExtras) {
    StringPtr s(sfa_string_from_utf8("\xC3\xA9t\xC3\xA9", 5));  // été
    ASSERT_TRUE(s);
    StringSpan span;
    sfa_span_init(&span);
    span.string = s.get();
    struct Case {
        int32_t start, end, extra;
        std::string want;
    } cases[] = {
        {0, 3, 0, "\xC3\xA9t\xC3\xA9"},  // through the end marker, which prints nothing
        {1, 1, 0, "t"},
        {0, 0, 1, "\xC3\xA9[t]"},
        {0, 0, 3, "\xC3\xA9"},            // extra at the end marker: no bracket
        {3, 3, 0, "<eos>"},
        {2, 1, 0, ""},                    // empty range
    };
    for (const Case &c : cases) {
        span.start = c.start;
        span.own_end = c.end;
        span.extra = c.extra;
        EXPECT_EQ(std::string(sfa_print_span_utf8(&span)), c.want) << c.start << " " << c.end;
    }

    uint32_t ids[] = {7, 42, 4000000000u};
    StringPtr tokens(sfa_string_from_ids(ids, 3));
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->ops, sfa_token_ops());
    EXPECT_EQ(print_whole(tokens.get()), "7 42 4000000000");
    span.string = tokens.get();
    span.start = 0;
    span.own_end = 0;
    span.extra = 2;
    EXPECT_EQ(std::string(sfa_print_span_ids(&span)), "7[4000000000]");
    EXPECT_EQ(sfa_string_from_ids(ids, 0), nullptr);
    EXPECT_EQ(sfa_string_from_ids(nullptr, 3), nullptr);
}

TEST(Codepoints, RingKeepsTheLastThreeTextsAndGrowsForLongOnes) {
    std::string long_text;
    for (int i = 0; i < 3000; ++i) long_text += "\xE2\x82\xAC";  // 9000 bytes
    StringPtr a(sfa_string_from_utf8("a", 1));
    StringPtr b(sfa_string_from_utf8("b", 1));
    StringPtr c(sfa_string_from_utf8(long_text.data(), long_text.size()));
    const char *ta = sfa_string_print(a.get());
    const char *tb = sfa_string_print(b.get());
    const char *tc = sfa_string_print(c.get());
    EXPECT_STREQ(ta, "a");
    EXPECT_STREQ(tb, "b");
    EXPECT_EQ(std::string(tc), long_text);
    const char *td = sfa_string_print(b.get());  // reuses a's slot
    EXPECT_EQ(td, ta);
    EXPECT_STREQ(tb, "b");
    EXPECT_EQ(std::string(tc), long_text);

    FailureGuard guard;
    // A slot that must grow and cannot gives null and leaves the ring alone.
    sfa_mem_fail_after(1);
    std::string longer = long_text + long_text;
    StringPtr d(sfa_string_from_utf8(longer.data(), longer.size()));  // the failed allocation
    sfa_mem_fail_after(0);
    EXPECT_FALSE(d);
    StringPtr e(sfa_string_from_utf8(longer.data(), longer.size()));
    ASSERT_TRUE(e);
    sfa_mem_fail_after(1);
    EXPECT_EQ(sfa_string_print(e.get()), nullptr);
    sfa_mem_fail_after(0);
    EXPECT_EQ(std::string(sfa_string_print(e.get())), longer);
}

ItemString *chars(const char *utf8) { return sfa_string_from_utf8(utf8, std::strlen(utf8)); }

TEST(Codepoints, SearchesNeverSplitACharacter) {
    // é (C3 A9) and è (C3 A8) share their first byte, so the byte trees find
    // a one-byte common substring that is half a character.
    struct Case {
        std::vector<const char *> texts;
        std::vector<std::string> common;
    } cases[] = {
        {{"x\xC3\xA9", "y\xC3\xA8"}, {}},
        {{"caf\xC3\xA9s", "le caf\xC3\xA9"}, {"caf\xC3\xA9"}},
        {{"\xE2\x82\xAC" "10", "10\xE2\x82\xAC"}, {"10"}},  // 1, 0 and € are one item each
    };
    for (const Case &c : cases) {
        std::vector<StringPtr> strings;
        std::vector<ItemString *> raw;
        TreePtr tree(sfa_tree_new(nullptr));
        for (const char *t : c.texts) {
            strings.emplace_back(chars(t));
            raw.push_back(strings.back().get());
            sfa_tree_add_string(tree.get(), strings.back().get());
        }
        EXPECT_EQ(check_tree(tree.get(), raw), "");
        std::vector<std::string> got;
        StringSet *found = sfa_longest_common_substring(tree.get(), 1, 0);
        for (ItemString *m = found ? found->first : nullptr; m != nullptr; m = m->set_next) {
            EXPECT_EQ(m->item_size, 4u);
            EXPECT_EQ(m->ops, sfa_codepoint_ops());
            got.push_back(print_whole(m));
        }
        sfa_stringset_free(found);
        EXPECT_EQ(got, c.common) << c.texts[0];
    }
}

TEST(Codepoints, RandomCodePointTreesAgreeWithTheirByteImages) {
    // Strings over a few one-byte code points give the same answers whether
    // held as code points or as bytes.
    std::mt19937 rng(99);
    for (int round = 0; round < 60; ++round) {
        std::vector<std::string> texts;
        size_t count = 1 + rng() % 5;
        for (size_t i = 0; i < count; ++i) {
            std::string s;
            for (size_t j = 0, n = 1 + rng() % 10; j < n; ++j) s += "abc"[rng() % 3];
            texts.push_back(s);
        }
        TextTree bytes(texts);
        std::vector<StringPtr> strings;
        TreePtr tree(sfa_tree_new(nullptr));
        for (const std::string &t : texts) {
            strings.emplace_back(chars(t.c_str()));
            sfa_tree_add_string(tree.get(), strings.back().get());
        }
        for (int mode : {0, 1}) {
            Answer want = take_answer(sfa_longest_substrings(bytes.get(), 0, 0, mode));
            Answer got;
            StringSet *found = sfa_longest_substrings(tree.get(), 0, 0, mode);
            got.is_null = found == nullptr;
            for (ItemString *m = found ? found->first : nullptr; m != nullptr; m = m->set_next)
                got.texts.push_back(sfa_string_length(m) == 0 ? "" : print_whole(m));
            sfa_stringset_free(found);
            EXPECT_EQ(got, want) << "round " << round << " mode " << mode;
        }
    }
}

}  // namespace
