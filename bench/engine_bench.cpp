// Engine benchmarks: building trees, the two searches, the masks and removal,
// the suffix-array engine's build and search, and the suffix-array reference
// for the searches.  Every search benchmark first checks that its engine and
// the reference agree on the answers and fails when they do not.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis.h"
#include "analysis_internal.h"
#include "inputs.h"
#include "sa_reference.h"
#include "strings.h"
#include "tree.h"
#if SFA_BENCH_HAS_SA_ENGINE
#include "suffix_array.h"
#include "tree_internal.h"
#endif

using sfa_bench::Answers;

namespace {

// The strings of one input, newest first in a set as the binding builds it:
// the set is filled from the last document to the first, so that the first
// document gets string index 0.
struct Strings {
    // Owned by this object and freed in the destructor, so a Strings must outlive the use of its
    // set.
    StringSet *set = nullptr;
    explicit Strings(const std::vector<std::string> &texts) {
        set = sfa_stringset_new();
        // The test reads k before lowering it, so the body sees size - 1 down to 0: with three
        // texts, k is 2, 1, 0. An empty list skips the loop without wrapping the unsigned index.
        for (size_t k = texts.size(); k-- > 0;)
            sfa_stringset_add(set, sfa_string_new(texts[k].data(), 1,
                                                  static_cast<uint32_t>(texts[k].size())));
    }
    ~Strings() { sfa_stringset_free(set); }
    // A copy would hold the same set pointer, and both destructors would free it.
    Strings(const Strings &) = delete;
    Strings &operator=(const Strings &) = delete;
};

// Gives one element for a single text, which is why callers without documents may read texts[0].
std::vector<std::string> texts_of_input(const std::string &name, bool documents) {
    if (documents) return sfa_bench::documents(name);
    return {sfa_bench::single_text(name)};
}

// Counts text bytes only; the newlines at which a collection was split are not in the sum.
uint64_t bytes_of(const std::vector<std::string> &texts) {
    uint64_t n = 0;
    for (const std::string &t : texts) n += t.size();
    return n;
}

// Copies the engine's answers into the form the reference returns: distinct and in byte order. A
// null or empty set gives length 0 and no texts, which is also the reference's result when nothing
// is found.
Answers engine_answers(StringSet *found) {
    Answers a;
    for (ItemString *s = found != nullptr ? found->first : nullptr; s != nullptr; s = s->set_next) {
        // item_count is one more than the number of text bytes: a count of 4 yields a text of 3
        // bytes.
        std::string text(reinterpret_cast<const char *>(s->items), s->item_count - 1);
        a.length = static_cast<uint32_t>(text.size());
        a.texts.push_back(text);
    }
    // unique drops only adjacent duplicates, so the sort has to come first.
    std::sort(a.texts.begin(), a.texts.end());
    a.texts.erase(std::unique(a.texts.begin(), a.texts.end()), a.texts.end());
    return a;
}

// Compares the texts position by position, so both sides must already be sorted and free of
// duplicates.
bool same(const Answers &a, const Answers &b) { return a.length == b.length && a.texts == b.texts; }

// Call after the timing loop: the total is the bytes of one run times the iterations done.
void set_rate(benchmark::State &state, uint64_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["input_bytes"] = static_cast<double>(bytes);
}

// The strings are made before the loop and the tree is freed with the timer paused, so only the
// construction of the tree is timed.
void build(benchmark::State &state, std::string name, bool documents) {
    const std::vector<std::string> texts = texts_of_input(name, documents);
    Strings strings(texts);
    for (auto _ : state) {
        SuffixTree *tree = sfa_tree_new_checked(strings.set);
        if (tree == nullptr) {
            // SkipWithError only records the failure; the loop has to be left explicitly.
            state.SkipWithError("out of memory");
            break;
        }
        state.PauseTiming();
        sfa_tree_free(tree);
        state.ResumeTiming();
    }
    set_rate(state, bytes_of(texts));
}

// The tree of the input last searched, kept across the repetitions of one
// benchmark together with the outcome of its check against the reference.
struct SearchedTree {
    // Empty while nothing is kept. It is set only once the tree exists, so a matching name implies
    // a usable tree.
    std::string name;
    Strings *strings = nullptr;
    SuffixTree *tree = nullptr;
    bool agrees = false;
    uint32_t answer_length = 0;
    // Frees the tree before the strings it was built from. agrees and answer_length keep their old
    // values, but search() writes both for a new name before it reads them.
    void drop() {
        sfa_tree_free(tree);
        delete strings;
        tree = nullptr;
        strings = nullptr;
        name.clear();
    }
};
// Holds one tree at a time: search() fills it, masks() borrows it, and main() drops it after the
// last run.
SearchedTree searched;

// Marks the masks stale before each search, so that repetitions on the kept tree include the mask
// work too. The caller frees the returned set.
StringSet *run_search(SuffixTree *tree, bool documents) {
    tree->masks_stale = 1;  // a fresh tree's search computes its masks
    return documents ? sfa_longest_common_substring(tree, 0, 0)
                     : sfa_longest_repeated_substring(tree, 0, 0);
}

// The first repetition for a name builds the tree and checks its answers, all untimed; later ones
// find the name in searched and go straight to the timed search.
void search(benchmark::State &state, std::string name, bool documents) {
    const std::vector<std::string> texts = texts_of_input(name, documents);
    // The name alone is enough as a key, since no registered single text shares its name with a
    // collection.
    if (searched.name != name) {
        searched.drop();
        searched.strings = new Strings(texts);
        searched.tree = sfa_tree_new_checked(searched.strings->set);
        if (searched.tree == nullptr) {
            // Releases the strings and leaves the name empty, so the next repetition tries the
            // build again.
            searched.drop();
            state.SkipWithError("out of memory");
            return;
        }
        searched.name = name;
        // This extra search serves the check only. Its answers are copied out before the set is
        // freed.
        StringSet *first = run_search(searched.tree, documents);
        Answers mine = engine_answers(first);
        sfa_stringset_free(first);
        Answers reference = documents ? sfa_bench::sa_longest_common(texts)
                                      : sfa_bench::sa_longest_repeated(texts[0]);
        searched.agrees = same(mine, reference);
        searched.answer_length = mine.length;
    }
    // Tested on every repetition, so a disagreement found in the first one fails the later ones as
    // well.
    if (!searched.agrees) {
        state.SkipWithError("tree and suffix array disagree");
        return;
    }
    SuffixTree *tree = searched.tree;
    for (auto _ : state) {
        StringSet *found = run_search(tree, documents);
        benchmark::DoNotOptimize(found);
        state.PauseTiming();
        sfa_stringset_free(found);
        state.ResumeTiming();
    }
    state.counters["answer_length"] = searched.answer_length;
    set_rate(state, bytes_of(texts));
}

// On the tree of the common-substring benchmark just before.
void masks(benchmark::State &state, std::string name) {
    const std::vector<std::string> texts = sfa_bench::documents(name);
    // A benchmark filter can leave out the search, or its build can fail; then searched holds no
    // tree for this name.
    if (searched.name != name) {
        state.SkipWithError("runs only right after the common-substring benchmark");
        return;
    }
    for (auto _ : state) {
        // Set inside the loop, so that each iteration has masks to recompute.
        searched.tree->masks_stale = 1;
        benchmark::DoNotOptimize(sfa_tree_update_masks(searched.tree));
    }
    set_rate(state, bytes_of(texts));
}

// Takes the first document back out of the tree of all of them.
void removal(benchmark::State &state, std::string name) {
    const std::vector<std::string> texts = sfa_bench::documents(name);
    Strings strings(texts);
    for (auto _ : state) {
        state.PauseTiming();
        SuffixTree *tree = sfa_tree_new_checked(strings.set);
        if (tree == nullptr) {
            state.SkipWithError("out of memory");
            break;
        }
        state.ResumeTiming();
        // Strings adds the documents last to first, so the newest entry, at the head of the set,
        // is texts[0].
        sfa_tree_remove_string(tree, strings.set->first);
        state.PauseTiming();
        sfa_tree_free(tree);
        state.ResumeTiming();
    }
    // The rate counts only the removed document, not the whole collection.
    set_rate(state, texts.empty() ? 0 : texts[0].size());
}

// k: the documents a common substring must occur in (0: every one).
void reference(benchmark::State &state, std::string name, bool documents, size_t k) {
    const std::vector<std::string> texts = texts_of_input(name, documents);
    for (auto _ : state) {
        Answers a = documents ? sfa_bench::sa_longest_shared(texts, k == 0 ? texts.size() : k)
                              : sfa_bench::sa_longest_repeated(texts[0]);
        benchmark::DoNotOptimize(a.length);
    }
    set_rate(state, bytes_of(texts));
}

#if SFA_BENCH_HAS_SA_ENGINE
// The suffix-array engine over one-byte items, on one thread, as the R
// binding calls it for unit = "byte".
struct SaInput {
    std::vector<const void *> data;
    std::vector<size_t> lengths;
    SaSource source{};
    // source holds plain pointers into data, lengths and the caller's texts, so the texts and this
    // object must outlive every use of it.
    explicit SaInput(const std::vector<std::string> &texts) {
        for (const std::string &t : texts) {
            data.push_back(t.data());
            lengths.push_back(t.size());
        }
        source.kind = SFA_SA_BYTES;
        source.string_count = texts.size();
        // Taken only after both vectors are filled, because a push_back may move their storage.
        source.data = data.data();
        source.lengths = lengths.data();
    }
};

// A repeat may lie within a single string, so that mode asks for 1. For documents, k = 0 becomes
// the number of strings: with 8 strings, k = 0 asks for 8 and k = 2 for 2.
SaQuery sa_query(bool documents, size_t k, size_t strings) {
    SaQuery q{};
    q.mode = documents ? SFA_SA_SHARED : SFA_SA_REPEATED;
    q.min_strings = documents ? (k == 0 ? strings : k) : 1;
    return q;
}

// The engine reports answers as a string index and a start, so the texts are cut from the input
// here. texts must be the list the index was built from, and r must not be freed yet.
Answers sa_engine_answers(const std::vector<std::string> &texts, const SaResult &r) {
    Answers a;
    a.length = static_cast<uint32_t>(r.length);
    for (size_t i = 0; i < r.answer_count; i++)
        a.texts.push_back(texts[r.answers[i].string].substr(r.answers[i].start, r.length));
    std::sort(a.texts.begin(), a.texts.end());
    a.texts.erase(std::unique(a.texts.begin(), a.texts.end()), a.texts.end());
    return a;
}

void sa_engine_build(benchmark::State &state, std::string name, bool documents) {
    const std::vector<std::string> texts = texts_of_input(name, documents);
    SaInput input(texts);
    SaOptions options{};
    options.threads = 1;
    for (auto _ : state) {
        SuffixArray *index = nullptr;
        if (sfa_sa_build(&input.source, &options, &index) != SFA_SA_OK) {
            state.SkipWithError("suffix array build failed");
            break;
        }
        // Reading the memory figure and freeing the index stay out of the build time.
        state.PauseTiming();
        state.counters["index_bytes"] = static_cast<double>(sfa_sa_memory_used(index));
        sfa_sa_free(index);
        state.ResumeTiming();
    }
    set_rate(state, bytes_of(texts));
}

// The index of the input last searched, kept across the repetitions of one
// benchmark, with the outcome of its check against the reference.
struct SearchedIndex {
    // Name and k together, as in "docs_200/100": the answers depend on k, so another k on the same
    // texts needs its own check.
    std::string key;
    // Kept here because input points into these strings.
    std::vector<std::string> texts;
    SaInput *input = nullptr;
    SuffixArray *index = nullptr;
    bool agrees = false;
    uint64_t answer_length = 0;
    // Goes from the index to its input to the texts, so nothing is released while something built
    // on it remains.
    void drop() {
        sfa_sa_free(index);
        delete input;
        index = nullptr;
        input = nullptr;
        texts.clear();
        key.clear();
    }
};
SearchedIndex searched_index;

void sa_engine_longest(benchmark::State &state, std::string name, bool documents, size_t k) {
    const std::string key = name + "/" + std::to_string(k);
    SaOptions options{};
    options.threads = 1;
    if (searched_index.key != key) {
        searched_index.drop();
        // Stored in the global before SaInput takes pointers, so that they stay valid after this
        // function returns.
        searched_index.texts = texts_of_input(name, documents);
        searched_index.input = new SaInput(searched_index.texts);
        if (sfa_sa_build(&searched_index.input->source, &options, &searched_index.index) != SFA_SA_OK) {
            searched_index.drop();
            state.SkipWithError("suffix array build failed");
            return;
        }
        // Set before the check has run, so a failed search below must drop the slot; otherwise the
        // next repetition would take it as already checked.
        searched_index.key = key;
        const SaQuery q = sa_query(documents, k, searched_index.texts.size());
        SaResult first{};
        if (sfa_sa_longest(searched_index.index, &q, &options, &first) != SFA_SA_OK) {
            searched_index.drop();
            state.SkipWithError("suffix array search failed");
            return;
        }
        const std::vector<std::string> &texts = searched_index.texts;
        Answers mine = sa_engine_answers(texts, first);
        sfa_sa_result_free(&first);
        Answers ref = documents ? sfa_bench::sa_longest_shared(texts, k == 0 ? texts.size() : k)
                                : sfa_bench::sa_longest_repeated(texts[0]);
        searched_index.agrees = same(mine, ref);
        searched_index.answer_length = mine.length;
    }
    if (!searched_index.agrees) {
        state.SkipWithError("suffix-array engine and reference disagree");
        return;
    }
    // Built again here because later repetitions skip the block above.
    const SaQuery q = sa_query(documents, k, searched_index.texts.size());
    for (auto _ : state) {
        SaResult r{};
        if (sfa_sa_longest(searched_index.index, &q, &options, &r) != SFA_SA_OK) {
            state.SkipWithError("suffix array search failed");
            break;
        }
        state.PauseTiming();
        sfa_sa_result_free(&r);
        state.ResumeTiming();
    }
    state.counters["answer_length"] = static_cast<double>(searched_index.answer_length);
    set_rate(state, bytes_of(searched_index.texts));
}
#endif

}  // namespace

// Benchmarks run in the order they are registered, and masks/ depends on that: it needs the tree
// common/ left behind.
int main(int argc, char **argv) {
    using benchmark::RegisterBenchmark;
    const auto ms = benchmark::kMillisecond;
    // The largest inputs take seconds a run: SFA_BIG_REPEATS runs of those
    // (0: as many as the others).
    const char *big_env = std::getenv("SFA_BIG_REPEATS");
    // Text that is not a number gives 0, the same as an unset variable.
    const int big_repeats = big_env != nullptr ? std::atoi(big_env) : 0;
    auto sized = [&](benchmark::internal::Benchmark *b, const std::string &name) {
        b->Unit(ms)->Iterations(1);
        if (big_repeats > 0 && (name == "dna_16m" || name == "dna_64m")) b->Repetitions(big_repeats);
    };
    // The suffix arrays' cases of one input: reference, then the engine's
    // build (once per input) and search (k as in reference()).
    auto sa_cases = [&](const std::string &name, bool documents, size_t k, const std::string &suffix,
                        bool with_build = true) {
        const std::string ref_name = documents ? "sa_common/" : "sa_repeated/";
        sized(RegisterBenchmark((ref_name + name + suffix).c_str(), reference, name, documents, k), name);
#if !SFA_BENCH_HAS_SA_ENGINE
        (void)with_build;
#else
        // A second search on an input passes false, so that its build is not registered twice
        // under one name.
        if (with_build)
            sized(RegisterBenchmark(("sa_build/" + name).c_str(), sa_engine_build, name, documents), name);
        sized(RegisterBenchmark(("sa_longest/" + name + suffix).c_str(), sa_engine_longest, name, documents, k),
              name);
#endif
    };
    for (const std::string &name : sfa_bench::single_inputs()) {
        RegisterBenchmark(("build/" + name).c_str(), build, name, false)->Unit(ms)->Iterations(1);
        RegisterBenchmark(("repeated/" + name).c_str(), search, name, false)->Unit(ms)->Iterations(1);
        sa_cases(name, false, 0, "");
    }
    for (const std::string &name : sfa_bench::document_inputs()) {
        RegisterBenchmark(("build_many/" + name).c_str(), build, name, true)->Unit(ms)->Iterations(1);
        RegisterBenchmark(("common/" + name).c_str(), search, name, true)->Unit(ms)->Iterations(1);
        // These cases use searched_index and leave searched alone, so the tree of common/ is still
        // there for masks/.
        sa_cases(name, true, 0, "");
        RegisterBenchmark(("masks/" + name).c_str(), masks, name)->Unit(ms)->Iterations(1);
        // Removal rebuilds the whole tree for each run, and takes long on
        // any tree: one run on the fewest documents only.
        if (name == "docs_8")
            RegisterBenchmark(("remove_first/" + name).c_str(), removal, name)->Unit(ms)->Iterations(1)->Repetitions(1);
    }
    // The loop above has already registered the build of docs_200.
    sa_cases("docs_200", true, 100, "/k100", false);
    for (const std::string &name : sfa_bench::sa_single_inputs()) sa_cases(name, false, 0, "");
    for (const std::string &name : sfa_bench::sa_document_inputs()) sa_cases(name, true, 2, "/k2");
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv; anything left over ends the program before
    // a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The kept structures have no destructors of their own, so they are released here.
    searched.drop();
#if SFA_BENCH_HAS_SA_ENGINE
    searched_index.drop();
#endif
    return 0;
}
