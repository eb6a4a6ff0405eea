// Exhausted memory across whole lifecycles: a scripted run of every
// allocating operation (strings, a set, a tree over it, both searches,
// removal, insertion, the default, long and hex printers) is repeated with
// the nth allocation of the run failing, for n = 1, 2, ... until a run no
// longer reaches n.  Each operation either gives its whole, exact answer or
// reports the failure with the structure exactly as before the call: never a
// smaller answer, a tree missing a member, or a search that passes for
// "nothing found".  After every step the tree must pass the checker against
// a model of what it holds, and once the failure has passed the same tree
// must still give exact answers.  LeakSanitizer at exit catches anything a
// failure stranded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "analysis_internal.h"
#include "brute_force.h"
#include "fixtures.h"
#include "reference_walks.h"
#include "tree_checker.h"
#include "strings_internal.h"
#include "tree_internal.h"

using namespace sfa_test;

namespace {

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<std::string> random_texts(std::mt19937 &rng, size_t count, int alphabet,
                                      size_t max_length) {
    std::vector<std::string> texts(count);
    for (std::string &s : texts) {
        s.resize(1 + rng() % max_length);
        for (char &c : s) c = static_cast<char>('a' + rng() % alphabet);
    }
    return texts;
}

struct Lifecycle {
    std::vector<std::string> texts;  // members of the set
    std::string added;               // inserted into the built tree
    size_t removed;                  // index into texts of the member taken out
};

// One run of the script; failures are reported through gtest.  `n` is the
// allocation of the run that fails (0: none).  Returns whether it fired.
bool run_lifecycle(const Lifecycle &life, uint64_t n) {
    SCOPED_TRACE("failing allocation " + std::to_string(n));
    std::vector<StringPtr> strings;
    sfa_mem_fail_after(n);

    // Strings and the set: a failed string is null, a failed set is null and
    // takes nothing.
    StringSet *set = sfa_stringset_new();
    std::vector<ItemString *> members;  // in the set's order, head first
    for (const std::string &text : life.texts) {
        ItemString *s = make_string(text);
        strings.emplace_back(s);
        if (s) {
            EXPECT_EQ(text_of(s), text);
        }
        if (s && set) {
            sfa_stringset_add(set, s);
            members.insert(members.begin(), s);
        }
    }
    EXPECT_EQ(static_cast<size_t>(set ? set->count : 0), members.size());

    // The tree: null, or holding every member.
    TreePtr tree(sfa_tree_new(set));
    sfa_mem_free(set);  // the record only; `strings` owns the members
    if (!tree) {
        const bool fired = sfa_mem_failure_fired();
        EXPECT_TRUE(fired) << "sfa_tree_new gave null without a failure";
        sfa_mem_fail_after(0);
        return fired;
    }
    std::vector<ItemString *> model = members;
    for (ItemString *s : members)
        EXPECT_GE(sfa_tree_string_index(tree.get(), s), 0) << "a member was left out";
    EXPECT_EQ(check_tree(tree.get(), model), "");
    auto model_texts = [&model] {
        std::vector<std::string> t;
        for (ItemString *s : model) t.push_back(text_of(s));
        return t;
    };

    // Both searches: the exact answer, or a reported failure with no answer
    // and the tree untouched.
    for (int mode : {0, 1}) {
        const std::vector<std::string> want =
            mode ? brute_longest_common(model_texts()) : brute_longest_repeated(model_texts());
        // The masks are a cache that a common search refreshes, failed or not.
        if (mode) sfa_tree_update_masks(tree.get());
        const std::string before = dump_tree(tree.get());
        StringSet *found = reinterpret_cast<StringSet *>(1);
        const int32_t ok = sfa_longest_substrings_checked(tree.get(), 0, 0, mode, &found);
        Answer got = take_answer(found);
        if (ok) {
            EXPECT_EQ(sorted(got.texts), want) << "mode " << mode;
        } else {
            EXPECT_TRUE(sfa_mem_failure_fired()) << "mode " << mode;
            EXPECT_TRUE(got.is_null) << "mode " << mode;
            EXPECT_EQ(dump_tree(tree.get()), before) << "mode " << mode;
        }
        EXPECT_EQ(check_tree(tree.get(), model), "");
    }

    // Removal needs no memory: the string is always gone.
    ItemString *victim = strings[life.removed].get();
    if (victim && sfa_tree_string_index(tree.get(), victim) >= 0) {
        sfa_tree_remove_string(tree.get(), victim);
        EXPECT_LT(sfa_tree_string_index(tree.get(), victim), 0) << "the removal did not happen";
        model.erase(std::find(model.begin(), model.end(), victim));
        EXPECT_EQ(check_tree(tree.get(), model), "");
    }

    // Insertion into the built tree: NOMEM leaves it exactly as it was.
    ItemString *extra = make_string(life.added);
    strings.emplace_back(extra);
    if (extra) {
        const std::string before = dump_tree(tree.get());
        const int32_t result = sfa_tree_add_string_checked(tree.get(), extra);
        if (result == SFA_INSERT_DONE) {
            model.push_back(extra);
        } else {
            EXPECT_EQ(result, SFA_INSERT_NOMEM);
            EXPECT_EQ(dump_tree(tree.get()), before);
        }
        EXPECT_EQ(check_tree(tree.get(), model), "");
    }

    // A bounded search (checked against the same search once the failure has
    // passed), and the printers.
    Answer cut = take_answer(sfa_longest_common_substring(tree.get(), 1, 2));
    for (const StringPtr &s : strings) {
        if (!s) continue;
        const char *text = sfa_string_print(s.get());
        if (text) {
            EXPECT_EQ(std::string(text), text_of(s.get()));
        }
        StringSpan span;
        sfa_span_init(&span);
        span.string = s.get();
        const uint32_t length = sfa_string_length(s.get());
        span.own_end = static_cast<int32_t>(length) - 1;
        span.extra = static_cast<int32_t>(length) - 1;  // the last item, bracketed
        char *hex = sfa_print_span_hex(&span);
        if (hex) {
            EXPECT_EQ(std::strlen(hex), 3 * length + (length - 1) / 16 + (length > 1 ? 4 : 0));
        }
        sfa_mem_free(hex);
    }

    const bool fired = sfa_mem_failure_fired();
    sfa_mem_fail_after(0);

    // The failure has passed: the same tree answers exactly, and the bounded
    // search gave this answer or none.
    EXPECT_EQ(check_tree(tree.get(), model), "");
    const Answer cut_after = take_answer(sfa_longest_common_substring(tree.get(), 1, 2));
    if (!cut.is_null || cut_after.is_null) {
        EXPECT_EQ(cut, cut_after);
    } else {
        EXPECT_TRUE(fired) << "the bounded search gave null without a failure";
    }
    EXPECT_EQ(sorted(take_answer(sfa_longest_repeated_substring(tree.get(), 0, 0)).texts),
              brute_longest_repeated(model_texts()));
    EXPECT_EQ(sorted(take_answer(sfa_longest_common_substring(tree.get(), 0, 0)).texts),
              brute_longest_common(model_texts()));
    tree.reset();  // before the strings its labels refer to
    return fired;
}

void sweep(const Lifecycle &life) {
    FailureGuard guard;
    uint64_t n = 1;
    while (run_lifecycle(life, n) && !::testing::Test::HasFatalFailure()) ++n;
    EXPECT_GT(n, life.texts.size());
}

}  // namespace

TEST(AllocationSweep, SmallLifecycle) {
    sweep({{"abracadabra", "cadabra", "abra", "dab"}, "bracab", 1});
}

// Short texts over a tiny alphabet: many repeats, many splits, and
// duplicate texts in separate records.
TEST(AllocationSweep, RepetitiveTexts) {
    sweep({{"abab", "abab", "bbbb", "a", "babab"}, "ababab", 0});
}

// Past 32 strings the common search counts distinct strings in scratch
// memory of its own; a failure there must leave the next search exact.
TEST(AllocationSweep, PastThirtyTwoStrings) {
    std::mt19937 rng(33);
    Lifecycle life{random_texts(rng, 36, 2, 6), "abba", 35};
    for (std::string &t : life.texts) t += "ab";
    sweep(life);
}

// Texts longer than a print slot: the default printer's long buffer and a
// multi-line hex text, each null while its allocation fails, exact after.
TEST(AllocationSweep, PrintsLongerThanASlot) {
    FailureGuard guard;
    std::string text(9000, 'a');
    for (size_t i = 0; i < text.size(); i += 7) text[i] = 'b';
    StringPtr big(make_string(text));
    ASSERT_TRUE(big);
    StringSpan span;
    sfa_span_init(&span);
    span.string = big.get();
    span.own_end = static_cast<int32_t>(text.size()) - 1;
    for (bool hex : {false, true}) {
        for (uint64_t n = 1;; ++n) {
            sfa_mem_fail_after(n);
            char *out = hex ? sfa_print_span_hex(&span) : sfa_string_print(big.get());
            const bool fired = sfa_mem_failure_fired();
            sfa_mem_fail_after(0);
            if (!fired) {
                ASSERT_NE(out, nullptr);
                EXPECT_EQ(std::strlen(out), hex ? 3 * text.size() + (text.size() - 1) / 16
                                                : text.size());
                if (hex) sfa_mem_free(out);
                break;
            }
            EXPECT_EQ(out, nullptr) << (hex ? "hex" : "default") << " n = " << n;
        }
    }
}

// The helpers the search builds its answer with.
TEST(AllocationSweep, SearchHelpersFailCleanly) {
    FailureGuard guard;
    TextTree t({"xabcabq", "zabcab"});
    TreeNode *node = node_at(t.get(), "abcab");
    ASSERT_NE(node, nullptr);

    for (uint64_t n = 1;; ++n) {
        sfa_mem_fail_after(n);
        ItemString *path = sfa_node_path_string(node, 3);
        const bool fired = sfa_mem_failure_fired();
        sfa_mem_fail_after(0);
        StringPtr owned(path);
        if (!fired) {
            EXPECT_EQ(text_of(path), "abc");
            break;
        }
        EXPECT_EQ(path, nullptr) << "n = " << n;
    }
    sfa_mem_fail_after(1);
    EXPECT_EQ(sfa_queue_item_new(node), nullptr);
    sfa_mem_fail_after(0);

    // A candidate that cannot be recorded leaves the search as it was and
    // says so: its candidates are no answer.
    SubstringSearch search{};
    search.tree = t.get();
    search.mode = 0;
    search.candidates_tail = &search.candidates;
    search.max_len = INT32_MAX;
    sfa_mem_fail_after(1);
    const int visited = sfa_candidate_visit(node, &search);
    const bool fired = sfa_mem_failure_fired();
    sfa_mem_fail_after(0);
    ASSERT_TRUE(fired);
    EXPECT_EQ(visited, 0);
    EXPECT_EQ(search.out_of_memory, 1);
    EXPECT_EQ(search.candidates, nullptr);
    EXPECT_EQ(search.candidates_tail, &search.candidates);
    EXPECT_EQ(search.best_length, 0);
    EXPECT_EQ(search.best_count, 0);
    for (NodeQueueItem *item = search.candidates; item;) {
        NodeQueueItem *next = item->next;
        sfa_queue_item_free(item);
        item = next;
    }
}
