// An index that reads a caller's order in place instead of a copy, and the
// index's own array handed out for the same purpose.
//
// The borrowed order goes through the same check as a copied one: a
// damaged one must be refused, since the index would trust it.  The index
// must neither write the caller's array nor free it (ASan reports a free
// of a vector's storage, and the array is compared after the index is
// gone).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sa_internal.hpp"
#include "support/sa_sources.h"

namespace {

using namespace sfa_test;

std::vector<uint64_t> order_of(const SuffixArray *index) {
    std::vector<uint64_t> order(sfa_sa_item_count(index));
    EXPECT_EQ(sfa_sa_order(index, 0, order.size(), order.data()), SFA_SA_OK);
    return order;
}

// What a search reads of the index: every longest repeat's occurrences,
// and its LCP values through a passage search.
std::vector<uint64_t> digest(const SuffixArray *index, const Source &source) {
    std::vector<uint64_t> out;
    SaPassages got{};
    const SaPassageQuery q{1, 1, 1};
    EXPECT_EQ(sfa_sa_passages(index, source.get(), &q, nullptr, &got), SFA_SA_OK);
    for (size_t i = 0; i < got.count; ++i) {
        const SaPassage &p = got.passages[i];
        out.insert(out.end(), {p.first.string, p.first.start, p.length, p.occurrences});
    }
    sfa_sa_passages_free(&got);
    SaResult longest{};
    const SaQuery lq{SFA_SA_REPEATED, 1, 0, 0, 1};
    EXPECT_EQ(sfa_sa_longest(index, &lq, nullptr, &longest), SFA_SA_OK);
    out.push_back(longest.length);
    for (size_t i = 0; i < longest.occurrence_count; ++i)
        out.insert(out.end(), {longest.occurrences[i].string, longest.occurrences[i].start});
    sfa_sa_result_free(&longest);
    return out;
}

// The index's own array as entries of its width.
std::vector<uint64_t> positions_of(const SuffixArray *index) {
    int width = -1;
    const void *at = sfa_sa_order_array(index, &width);
    std::vector<uint64_t> out;
    const uint64_t m = sfa_sa_item_count(index);
    EXPECT_TRUE(width == 4 || width == 8);
    if (m == 0) {
        EXPECT_EQ(at, nullptr);
        return out;
    }
    for (uint64_t j = 0; j < m; ++j) {
        if (width == 4) out.push_back(static_cast<uint64_t>(static_cast<const int32_t *>(at)[j]));
        else out.push_back(static_cast<uint64_t>(static_cast<const int64_t *>(at)[j]));
    }
    return out;
}

struct Case {
    const char *name;
    int kind;
    std::vector<std::string> strings;
};

TEST(BorrowedOrder, RestoredInPlaceAnswersAsBuilt) {
    std::string periodic;
    for (int i = 0; i < 700; ++i) periodic += "ab";
    const std::vector<Case> cases = {
        {"bytes", SFA_SA_BYTES, {"abracadabra", "cadabra", "", "a"}},
        {"long repeats", SFA_SA_BYTES, {periodic, periodic.substr(3, 600)}},
        {"utf8", SFA_SA_UTF8, {"caf\xc3\xa9 caf\xc3\xa9", "\xc3\xa9t\xc3\xa9"}},
        {"empty strings only", SFA_SA_BYTES, {"", ""}},
    };
    TuningGuard guard;
    for (const Setting &setting : kSettings)
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(setting.name) + ": " + c.name);
        apply(setting);
        const SaOptions options{setting.threads, nullptr, nullptr};
        Source source(c.kind, c.strings);
        IndexPtr built;
        ASSERT_EQ(sfa_sa_build(source.get(), &options, &built.p), SFA_SA_OK);
        const std::vector<uint64_t> order = order_of(built.p);
        EXPECT_EQ(positions_of(built.p), order);
        int width = 0;
        sfa_sa_order_array(built.p, &width);
        // The caller's array, in the index's width.
        std::vector<int32_t> narrow(order.begin(), order.end());
        std::vector<int64_t> wide(order.begin(), order.end());
        const void *mine = width == 4 ? static_cast<const void *>(narrow.data())
                                      : static_cast<const void *>(wide.data());
        {
            IndexPtr restored;
            SaOrder saved{width, order.size(), mine, 1};
            ASSERT_EQ(sfa_sa_restore(source.get(), &saved, &options, &restored.p), SFA_SA_OK);
            int got_width = 0;
            // The index reads the caller's array itself.
            const void *read = sfa_sa_order_array(restored.p, &got_width);
            EXPECT_EQ(read, order.empty() ? nullptr : mine);
            EXPECT_EQ(got_width, width);
            EXPECT_EQ(order_of(restored.p), order);
            EXPECT_EQ(digest(restored.p, source), digest(built.p, source));
            // The borrowed array is not the index's to count.
            EXPECT_EQ(sfa_sa_memory_used(restored.p) + order.size() * static_cast<uint64_t>(width),
                      sfa_sa_memory_used(built.p));
            // The other width cannot be read in place.
            IndexPtr refused;
            SaOrder other{12 - width, order.size(), width == 4 ? static_cast<const void *>(wide.data())
                                                               : static_cast<const void *>(narrow.data()), 1};
            EXPECT_EQ(sfa_sa_restore(source.get(), &other, &options, &refused.p), SFA_SA_INVALID);
            EXPECT_EQ(refused.p, nullptr);
        }
        // Untouched once the index is gone.
        EXPECT_EQ(std::vector<uint64_t>(narrow.begin(), narrow.end()), order);
        EXPECT_EQ(std::vector<uint64_t>(wide.begin(), wide.end()), order);
    }
    int width = -1;
    EXPECT_EQ(sfa_sa_order_array(nullptr, &width), nullptr);
    EXPECT_EQ(width, 0);
}

TEST(BorrowedOrder, DamagedBorrowedOrdersAreRefused) {
    // "abab": array ab(2) abab(0) b(3) bab(1).
    struct Damage {
        const char *name;
        std::vector<int32_t> order;
    };
    const std::vector<Damage> cases = {
        {"out of order", {0, 2, 3, 1}},
        {"a position twice", {2, 2, 3, 1}},
        {"a separator", {2, 0, 3, 4}},
        {"past the text", {2, 0, 3, 9}},
        {"negative", {2, 0, 3, -1}},
    };
    Source source(SFA_SA_BYTES, from_text({"abab"}));
    for (const Damage &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int32_t> before = c.order;
        IndexPtr restored;
        SaOrder saved{4, c.order.size(), c.order.data(), 1};
        EXPECT_EQ(sfa_sa_restore(source.get(), &saved, nullptr, &restored.p), SFA_SA_INVALID);
        EXPECT_EQ(restored.p, nullptr);
        EXPECT_EQ(c.order, before);
    }
    // "ab|ba|": a|(4) ab|(0) b|(1) ba|(3).  The two strings' last items
    // swapped leave every suffix one item on where it was: only the order
    // of the first items tells.
    Source two(SFA_SA_BYTES, from_text({"ab", "ba"}));
    for (int borrowed : {0, 1}) {
        const std::vector<int32_t> order = {1, 0, 4, 3};
        IndexPtr restored;
        SaOrder saved{4, order.size(), order.data(), borrowed};
        EXPECT_EQ(sfa_sa_restore(two.get(), &saved, nullptr, &restored.p), SFA_SA_INVALID) << borrowed;
        const std::vector<int32_t> good = {4, 0, 1, 3};
        SaOrder right{4, good.size(), good.data(), borrowed};
        EXPECT_EQ(sfa_sa_restore(two.get(), &right, nullptr, &restored.p), SFA_SA_OK) << borrowed;
    }
}

// Every kind checks an order its own way (items of at most 256 values by
// their buckets, the others through an inverse), copied or borrowed: on
// one string there are no ties, so every swap of two entries, a repeated
// entry and one past the text are all refused, and the order as built
// restores.
TEST(BorrowedOrder, EveryKindRefusesEverySwap) {
    struct Kind {
        const char *name;
        int kind;
        std::vector<uint32_t> alphabet;
    };
    std::vector<uint32_t> many;
    for (uint32_t c = 0; c < 300; ++c) many.push_back(0x3000 + c);
    const std::vector<Kind> kinds = {
        {"bytes", SFA_SA_BYTES, {'a', 'b', 0, 255}},
        {"ASCII UTF-8", SFA_SA_UTF8, {'a', 'b', 'c', 0}},
        {"UTF-8 beyond ASCII", SFA_SA_UTF8, {0xE9, 'b', 0x20AC}},
        {"UTF-8, two-byte ranks", SFA_SA_UTF8, many},
        {"ids", SFA_SA_IDS, {7, 0xFFFFFFFFu, 3}},
    };
    TuningGuard guard;
    std::mt19937 rng(11);
    for (const Setting &setting : {kSettings[0], kSettings[3]})
    for (const Kind &k : kinds) {
        SCOPED_TRACE(std::string(setting.name) + ": " + k.name);
        apply(setting);
        const SaOptions options{setting.threads, nullptr, nullptr};
        Strings strings(1);
        // Runs and repeats, so that buckets hold long stretches.
        for (int i = 0; i < 70; ++i) strings[0].push_back(k.alphabet[(i % 7 < 3 ? 0 : rng()) % k.alphabet.size()]);
        if (k.alphabet.size() > 3) strings[0].insert(strings[0].end(), k.alphabet.begin(), k.alphabet.end());
        const Source source(k.kind, strings);
        IndexPtr built;
        ASSERT_EQ(sfa_sa_build(source.get(), &options, &built.p), SFA_SA_OK);
        int width = 0;
        sfa_sa_order_array(built.p, &width);
        const std::vector<uint64_t> order = order_of(built.p);
        std::vector<std::vector<uint64_t>> damaged;
        for (size_t j = 0; j + 1 < order.size(); ++j) {
            damaged.push_back(order);
            std::swap(damaged.back()[j], damaged.back()[j + 1]);
        }
        damaged.push_back(order);
        std::swap(damaged.back().front(), damaged.back().back());
        damaged.push_back(order);
        damaged.back()[order.size() / 2] = damaged.back()[order.size() / 2 + 1];
        damaged.push_back(order);
        damaged.back()[0] = order.size() + 1;  // the separator
        for (int borrowed : {0, 1}) {
            for (size_t d = 0; d <= damaged.size(); ++d) {
                const std::vector<uint64_t> &o = d < damaged.size() ? damaged[d] : order;
                std::vector<int32_t> narrow(o.begin(), o.end());
                std::vector<int64_t> wide(o.begin(), o.end());
                const SaOrder saved{width, o.size(),
                                    width == 4 ? static_cast<const void *>(narrow.data())
                                               : static_cast<const void *>(wide.data()),
                                    borrowed};
                IndexPtr restored;
                const int want = d < damaged.size() ? SFA_SA_INVALID : SFA_SA_OK;
                ASSERT_EQ(sfa_sa_restore(source.get(), &saved, &options, &restored.p), want)
                    << "damage " << d << ", borrowed " << borrowed;
                if (want == SFA_SA_OK) {
                    EXPECT_EQ(digest(restored.p, source), digest(built.p, source));
                }
            }
        }
    }
}

}  // namespace
