// Engine benchmarks: building trees, the two searches, the masks and removal,
// next to the suffix-array reference for the searches.  Every search
// benchmark first checks that the tree and the reference agree on the
// answers and fails when they do not.
#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis.h"
#include "inputs.h"
#include "sa_reference.h"
#include "strings.h"
#include "tree.h"

using sfa_bench::Answers;

namespace {

// The strings of one input, newest first in a set as the binding builds it:
// the set is filled from the last document to the first, so that the first
// document gets string index 0.
struct Strings {
    StringSet *set = nullptr;
    explicit Strings(const std::vector<std::string> &texts) {
        set = sfa_stringset_new();
        for (size_t k = texts.size(); k-- > 0;)
            sfa_stringset_add(set, sfa_string_new(texts[k].data(), 1,
                                                  static_cast<uint32_t>(texts[k].size())));
    }
    ~Strings() { sfa_stringset_free(set); }
    Strings(const Strings &) = delete;
    Strings &operator=(const Strings &) = delete;
};

std::vector<std::string> texts_of_input(const std::string &name, bool documents) {
    if (documents) return sfa_bench::documents(name);
    return {sfa_bench::single_text(name)};
}

uint64_t bytes_of(const std::vector<std::string> &texts) {
    uint64_t n = 0;
    for (const std::string &t : texts) n += t.size();
    return n;
}

Answers engine_answers(StringSet *found) {
    Answers a;
    for (ItemString *s = found != nullptr ? found->first : nullptr; s != nullptr; s = s->set_next) {
        std::string text(reinterpret_cast<const char *>(s->items), s->item_count - 1);
        a.length = static_cast<uint32_t>(text.size());
        a.texts.push_back(text);
    }
    std::sort(a.texts.begin(), a.texts.end());
    a.texts.erase(std::unique(a.texts.begin(), a.texts.end()), a.texts.end());
    return a;
}

bool same(const Answers &a, const Answers &b) { return a.length == b.length && a.texts == b.texts; }

void set_rate(benchmark::State &state, uint64_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["input_bytes"] = static_cast<double>(bytes);
}

void build(benchmark::State &state, std::string name, bool documents) {
    const std::vector<std::string> texts = texts_of_input(name, documents);
    Strings strings(texts);
    for (auto _ : state) {
        SuffixTree *tree = sfa_tree_new_checked(strings.set);
        if (tree == nullptr) {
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
    std::string name;
    Strings *strings = nullptr;
    SuffixTree *tree = nullptr;
    bool agrees = false;
    uint32_t answer_length = 0;
    void drop() {
        sfa_tree_free(tree);
        delete strings;
        tree = nullptr;
        strings = nullptr;
        name.clear();
    }
};
SearchedTree searched;

StringSet *run_search(SuffixTree *tree, bool documents) {
    tree->masks_stale = 1;  // a fresh tree's search computes its masks
    return documents ? sfa_longest_common_substring(tree, 0, 0)
                     : sfa_longest_repeated_substring(tree, 0, 0);
}

void search(benchmark::State &state, std::string name, bool documents) {
    const std::vector<std::string> texts = texts_of_input(name, documents);
    if (searched.name != name) {
        searched.drop();
        searched.strings = new Strings(texts);
        searched.tree = sfa_tree_new_checked(searched.strings->set);
        if (searched.tree == nullptr) {
            searched.drop();
            state.SkipWithError("out of memory");
            return;
        }
        searched.name = name;
        StringSet *first = run_search(searched.tree, documents);
        Answers mine = engine_answers(first);
        sfa_stringset_free(first);
        Answers reference = documents ? sfa_bench::sa_longest_common(texts)
                                      : sfa_bench::sa_longest_repeated(texts[0]);
        searched.agrees = same(mine, reference);
        searched.answer_length = mine.length;
    }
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
    if (searched.name != name) {
        state.SkipWithError("runs only right after the common-substring benchmark");
        return;
    }
    for (auto _ : state) {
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
        sfa_tree_remove_string(tree, strings.set->first);
        state.PauseTiming();
        sfa_tree_free(tree);
        state.ResumeTiming();
    }
    set_rate(state, texts.empty() ? 0 : texts[0].size());
}

void reference(benchmark::State &state, std::string name, bool documents) {
    const std::vector<std::string> texts = texts_of_input(name, documents);
    for (auto _ : state) {
        Answers a = documents ? sfa_bench::sa_longest_common(texts)
                              : sfa_bench::sa_longest_repeated(texts[0]);
        benchmark::DoNotOptimize(a.length);
    }
    set_rate(state, bytes_of(texts));
}

}  // namespace

int main(int argc, char **argv) {
    using benchmark::RegisterBenchmark;
    for (const std::string &name : sfa_bench::single_inputs()) {
        RegisterBenchmark(("build/" + name).c_str(), build, name, false)->Unit(benchmark::kMillisecond)->Iterations(1);
        RegisterBenchmark(("repeated/" + name).c_str(), search, name, false)->Unit(benchmark::kMillisecond)->Iterations(1);
        RegisterBenchmark(("sa_repeated/" + name).c_str(), reference, name, false)->Unit(benchmark::kMillisecond)->Iterations(1);
    }
    for (const std::string &name : sfa_bench::document_inputs()) {
        RegisterBenchmark(("build_many/" + name).c_str(), build, name, true)->Unit(benchmark::kMillisecond)->Iterations(1);
        RegisterBenchmark(("common/" + name).c_str(), search, name, true)->Unit(benchmark::kMillisecond)->Iterations(1);
        RegisterBenchmark(("sa_common/" + name).c_str(), reference, name, true)->Unit(benchmark::kMillisecond)->Iterations(1);
        RegisterBenchmark(("masks/" + name).c_str(), masks, name)->Unit(benchmark::kMillisecond)->Iterations(1);
        // Removal rebuilds the whole tree for each run, and takes long on
        // any tree: one run on the fewest documents only.
        if (name == "docs_8")
            RegisterBenchmark(("remove_first/" + name).c_str(), removal, name)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    searched.drop();
    return 0;
}
