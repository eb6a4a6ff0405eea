// The suffix sort of large inputs: the threaded prefix-doubling sort must
// give divsufsort's order exactly (separators and ranks wider than a byte
// included), in the build as on its own, and both sorts must answer a stop
// request at once, the threaded one with its memory freed, divsufsort by
// leaving its thread to finish alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <divsufsort.h>

#include "sa_internal.hpp"
#include "sa_sources.h"
#include "strings.h"
#include "suffix_array.h"

namespace {

using namespace sfa_test;

struct SortGuard {
    ~SortGuard() {
        sfa_sa_set_sort_threshold(0);
        sfa_sa_set_wide_threshold(0);
        sfa_sa_set_tuning(0, 0);
    }
};

// A joined text as the build makes it: values (0 the separator) as
// big-endian groups of `width` bytes, then 8 zero bytes.
std::vector<uint8_t> joined(const std::vector<uint32_t> &values, int width) {
    std::vector<uint8_t> text(values.size() * static_cast<size_t>(width) + 8, 0);
    for (size_t i = 0; i < values.size(); ++i) {
        uint32_t v = values[i];
        for (int b = width - 1; b >= 0; --b) {
            text[i * static_cast<size_t>(width) + static_cast<size_t>(b)] = static_cast<uint8_t>(v);
            v >>= 8;
        }
    }
    return text;
}

// divsufsort over the bytes, the suffixes starting an item kept, as items.
std::vector<int64_t> by_divsufsort(const std::vector<uint8_t> &text, size_t n, int width) {
    const size_t bytes = n * static_cast<size_t>(width);
    std::vector<int32_t> sa(bytes);
    EXPECT_EQ(divsufsort(text.data(), sa.data(), static_cast<int32_t>(bytes)), 0);
    std::vector<int64_t> items;
    for (int32_t p : sa)
        if (p % width == 0) items.push_back(p / width);
    return items;
}

template <typename Idx>
std::vector<int64_t> by_doubling(const std::vector<uint8_t> &text, size_t n, int width,
                                 int threads) {
    std::vector<Idx> sa(n), rank(n);
    const sfa_sa::Poller poll(nullptr);
    EXPECT_EQ(sfa_sa::sort_parallel<Idx>(text.data(), width, n, sa.data(), rank.data(), threads,
                                         poll),
              SFA_SA_OK);
    return std::vector<int64_t>(sa.begin(), sa.end());
}

// Strings of values in 1..top, each followed by a separator.
struct Shape {
    const char *name;
    std::vector<uint32_t> (*make)(std::mt19937 &rng, size_t n);
};

std::vector<uint32_t> ended(std::vector<uint32_t> v) {
    v.push_back(0);
    return v;
}

const Shape kShapes[] = {
    {"random bytes", [](std::mt19937 &rng, size_t n) {
         std::vector<uint32_t> v(n);
         for (auto &x : v) x = 1 + rng() % 255;
         return ended(v);
     }},
    {"dna", [](std::mt19937 &rng, size_t n) {
         std::vector<uint32_t> v(n);
         for (auto &x : v) x = 1 + rng() % 4;
         return ended(v);
     }},
    {"one letter", [](std::mt19937 &, size_t n) { return ended(std::vector<uint32_t>(n, 1)); }},
    {"ab repeated", [](std::mt19937 &, size_t n) {
         std::vector<uint32_t> v(n);
         for (size_t i = 0; i < n; ++i) v[i] = 1 + i % 2;
         return ended(v);
     }},
    {"fibonacci", [](std::mt19937 &, size_t n) {
         std::vector<uint32_t> a{1}, b{1, 2};
         while (b.size() < n) {
             std::vector<uint32_t> c = b;
             c.insert(c.end(), a.begin(), a.end());
             a = b;
             b = c;
         }
         b.resize(n);
         return ended(b);
     }},
    {"many strings, some empty", [](std::mt19937 &rng, size_t n) {
         std::vector<uint32_t> v;
         while (v.size() < n) {
             const size_t length = rng() % 4 == 0 ? 0 : 1 + rng() % 30;
             for (size_t i = 0; i < length; ++i) v.push_back(1 + rng() % 3);
             v.push_back(0);
         }
         return v;
     }},
    {"copies with changes", [](std::mt19937 &rng, size_t n) {
         std::vector<uint32_t> base(700);
         for (auto &x : base) x = 1 + rng() % 4;
         std::vector<uint32_t> v;
         while (v.size() < n) {
             for (uint32_t x : base) v.push_back(rng() % 200 == 0 ? 1 + rng() % 4 : x);
             if (rng() % 2) v.push_back(0);
         }
         return ended(v);
     }},
    {"runs of one letter", [](std::mt19937 &rng, size_t n) {
         // Groups far larger than a worker's scratch, with a few keys each.
         std::vector<uint32_t> v;
         while (v.size() < n) v.insert(v.end(), 1 + rng() % 9000, 1 + rng() % 2);
         v.resize(n);
         return ended(v);
     }},
    {"wide ranks", [](std::mt19937 &rng, size_t n) {
         std::vector<uint32_t> v(n);
         for (auto &x : v) x = rng() % 8 == 0 ? 1 + rng() % 70000 : 1 + rng() % 3;
         return ended(v);
     }},
};

// Sizes on both sides of a worker's scratch (4096 pairs): a bucket or a
// group larger than it is sorted in place.
TEST(ThreadedSort, GivesDivsufsortsOrder) {
    std::mt19937 rng(26);
    for (const Shape &shape : kShapes) {
        for (size_t size : {1, 2, 7, 300, 5000, 40000}) {
            const std::vector<uint32_t> values = shape.make(rng, size);
            uint32_t most = 0;
            for (uint32_t v : values) most = std::max(most, v);
            const int width = most < 0x100 ? 1 : most < 0x10000 ? 2 : 3;
            const std::vector<uint8_t> text = joined(values, width);
            const size_t n = values.size();
            SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(n) + " items");
            const std::vector<int64_t> want = by_divsufsort(text, n, width);
            for (int threads : {1, 4}) {
                EXPECT_EQ(by_doubling<int32_t>(text, n, width, threads), want) << threads;
            }
            EXPECT_EQ(by_doubling<int64_t>(text, n, width, 3), want);
        }
    }
}

std::vector<uint64_t> order_of(const SuffixArray *index) {
    std::vector<uint64_t> order(sfa_sa_item_count(index));
    EXPECT_EQ(sfa_sa_order(index, 0, order.size(), order.data()), SFA_SA_OK);
    return order;
}

// Through the build: the order, and the searches over the index built
// once the sort's ranks are gone, are those of divsufsort's.
TEST(ThreadedSort, BuildsTheSameIndex) {
    SortGuard guard;
    std::mt19937 rng(9);
    for (int kind : {SFA_SA_BYTES, SFA_SA_UTF8}) {
        for (uint64_t wide : {uint64_t{0}, uint64_t{1}}) {
            Strings strings;
            for (int s = 0; s < 40; ++s) {
                Items x(rng() % 3 == 0 ? 0 : rng() % 900);
                for (auto &v : x)
                    v = kind == SFA_SA_UTF8 && rng() % 5 == 0 ? 0x400 + rng() % 600 : 'a' + rng() % 3;
                strings.push_back(x);
                if (s % 7 == 0) strings.push_back(x);  // a repeat as long as a string
            }
            SCOPED_TRACE(std::to_string(kind) + (wide ? ", 64-bit" : ", 32-bit"));
            sfa_sa_set_wide_threshold(wide);
            Source source(kind, strings);
            SaOptions options{4, nullptr, nullptr};
            IndexPtr reference, threaded;
            sfa_sa_set_sort_threshold(UINT64_MAX);
            ASSERT_EQ(sfa_sa_build(source.get(), &options, &reference.p), SFA_SA_OK);
            sfa_sa_set_sort_threshold(1);
            ASSERT_EQ(sfa_sa_build(source.get(), &options, &threaded.p), SFA_SA_OK);
            EXPECT_EQ(order_of(threaded.p), order_of(reference.p));
            const SaQuery q{SFA_SA_REPEATED, 0, 0, 0, 1};
            SaResult a{}, b{};
            ASSERT_EQ(sfa_sa_longest(reference.p, &q, &options, &a), SFA_SA_OK);
            ASSERT_EQ(sfa_sa_longest(threaded.p, &q, &options, &b), SFA_SA_OK);
            EXPECT_EQ(a.length, b.length);
            EXPECT_EQ(a.answer_count, b.answer_count);
            EXPECT_EQ(a.occurrence_count, b.occurrence_count);
            sfa_sa_result_free(&a);
            sfa_sa_result_free(&b);
        }
    }
}

TEST(ThreadedSort, EveryAllocationFailureIsNomemWithoutLeaks) {
    SortGuard guard;
    sfa_sa_set_sort_threshold(1);
    Source source(SFA_SA_BYTES, from_text({"abracadabra", "", "cadabra", "abab"}));
    SaOptions options{4, nullptr, nullptr};
    bool fired = true;
    for (uint64_t n = 1; fired; ++n) {
        sfa_mem_fail_after(n);
        SuffixArray *index = nullptr;
        const int status = sfa_sa_build(source.get(), &options, &index);
        fired = sfa_mem_failure_fired() != 0;
        sfa_mem_fail_after(0);
        if (fired) {
            EXPECT_EQ(status, SFA_SA_NOMEM) << n;
            EXPECT_EQ(index, nullptr);
        } else {
            EXPECT_EQ(status, SFA_SA_OK);
        }
        sfa_sa_free(index);
    }
}

// Stops at the `stop_at`-th poll of the sort phase and notes when.
struct SortStop {
    int stop_at;
    int seen = 0;
    std::chrono::steady_clock::time_point asked{};
};

int stop_in_sort(int phase, uint64_t, uint64_t, void *data) {
    SortStop *s = static_cast<SortStop *>(data);
    if (phase != 2 || ++s->seen < s->stop_at) return 0;
    if (s->seen == s->stop_at) s->asked = std::chrono::steady_clock::now();
    return 1;
}

double seconds_after_stop(const Source &source, int threads, int stop_at, int *status) {
    SortStop stop{stop_at};
    SaOptions options{threads, stop_in_sort, &stop};
    SuffixArray *index = nullptr;
    *status = sfa_sa_build(source.get(), &options, &index);
    const auto back = std::chrono::steady_clock::now();
    EXPECT_EQ(index, nullptr);
    EXPECT_EQ(stop.seen, stop_at);
    return std::chrono::duration<double>(back - stop.asked).count();
}

Strings random_dna(size_t n) {
    std::mt19937 rng(3);
    Items x(n);
    for (auto &v : x) v = "acgt"[rng() % 4];
    return {x};
}

// divsufsort cannot be stopped: the build returns at once and the sort's
// thread frees its blocks when it is done, which the leak check at exit
// sees (the blocks are not lost).  A few seconds of sorting, stopped two
// polls in.
TEST(SortInterrupt, DivsufsortIsLeftBehind) {
    SortGuard guard;
    sfa_sa_set_sort_threshold(UINT64_MAX);
    Source source(SFA_SA_BYTES, random_dna(24000000));
    int status = 0;
    const double waited = seconds_after_stop(source, 1, 3, &status);
    EXPECT_EQ(status, SFA_SA_INTERRUPTED);
    EXPECT_LT(waited, 0.5);
    // The engine is usable at once, the abandoned sort still running.
    Source small(SFA_SA_BYTES, from_text({"xabcq", "yabcr"}));
    IndexPtr index;
    ASSERT_EQ(sfa_sa_build(small.get(), nullptr, &index.p), SFA_SA_OK);
    EXPECT_EQ(sfa_sa_item_count(index.p), 10u);
}

// While a sort left behind runs, its text and array are counted as held,
// for the next call's memory guard; once it ends they are given back.
TEST(SortInterrupt, LeftSortCountsItsBytesUntilItEnds) {
    SortGuard guard;
    sfa_sa_set_sort_threshold(UINT64_MAX);
    const uint64_t before = sfa_sa_abandoned_bytes();
    Source source(SFA_SA_BYTES, random_dna(6000000));
    int status = 0;
    seconds_after_stop(source, 1, 3, &status);
    ASSERT_EQ(status, SFA_SA_INTERRUPTED);
    // A byte of text and four of array per item, at least.
    EXPECT_GE(sfa_sa_abandoned_bytes(), before + 5 * 6000000u);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (sfa_sa_abandoned_bytes() > before && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sfa_sa_abandoned_bytes(), before);
}

TEST(SortInterrupt, ThreadedSortStopsAtOnce) {
    SortGuard guard;
    sfa_sa_set_sort_threshold(1);
    Source source(SFA_SA_BYTES, random_dna(8000000));
    for (int stop_at : {2, 5, 12}) {
        int status = 0;
        const double waited = seconds_after_stop(source, 4, stop_at, &status);
        EXPECT_EQ(status, SFA_SA_INTERRUPTED) << stop_at;
        EXPECT_LT(waited, 0.5) << stop_at;
    }
}

// A run of one letter is one group of millions from the first sort to the
// last round: every part of the work on it looks at the stop flag.
TEST(SortInterrupt, ThreadedSortStopsWithinOneLongRun) {
    SortGuard guard;
    sfa_sa_set_sort_threshold(1);
    Source source(SFA_SA_BYTES, {Items(24000000, 'n')});
    for (int stop_at : {2, 15, 40}) {
        int status = 0;
        const double waited = seconds_after_stop(source, 4, stop_at, &status);
        EXPECT_EQ(status, SFA_SA_INTERRUPTED) << stop_at;
        EXPECT_LT(waited, 1.0) << stop_at;
    }
}

}  // namespace
