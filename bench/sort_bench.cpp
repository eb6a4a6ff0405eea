// The suffix sort alone: divsufsort against the engine's threaded sort, on
// DNA and English prose of a given size, at given thread counts, medians
// of `repeats` runs, the two orders compared once per input.  Prints one
// JSON line per measurement.
//
//   sort_bench DIR SIZE_MB THREADS,... [REPEATS [INPUTS]]
//
// DIR holds dna_16m.txt and english_all.txt (extract.R).  DNA past 16 MB
// is copies of it with one base in 100 changed; prose is the novels' lines
// in a new random order for each copy.  INPUTS, a comma-separated list,
// chooses among "dna", "prose" (the default: both) and paths of files,
// whose first SIZE_MB are taken as they are (the DNA stream of the R
// benchmarks, dna_64m.txt or genomes.R's larger copies of it).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <divsufsort.h>

#include "sa_internal.hpp"

namespace {

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string dna(const std::string &dir, size_t size) {
    const std::string base = read_file(dir + "/dna_16m.txt");
    std::mt19937 rng(1);
    std::string out;
    while (out.size() < size) {
        std::string copy = base;
        if (!out.empty())
            for (char &c : copy)
                if (rng() % 100 == 0) c = "ACGT"[rng() % 4];
        out += copy;
    }
    out.resize(size);
    return out;
}

std::string prose(const std::string &dir, size_t size) {
    const std::string all = read_file(dir + "/english_all.txt");
    std::vector<std::string> lines;
    std::stringstream s(all);
    for (std::string line; std::getline(s, line);) lines.push_back(line + "\n");
    std::mt19937 rng(2);
    std::string out;
    while (out.size() < size) {
        std::shuffle(lines.begin(), lines.end(), rng);
        for (const std::string &l : lines) out += l;
    }
    out.resize(size);
    return out;
}

// The joined text as the build makes it: ranks of the bytes from 1, a
// separator, 8 zero bytes.
std::vector<uint8_t> joined(const std::string &x) {
    bool present[256] = {};
    for (unsigned char c : x) present[c] = true;
    uint8_t rank[256] = {};
    int r = 0;
    for (int c = 0; c < 256; ++c)
        if (present[c]) rank[c] = static_cast<uint8_t>(++r);
    std::vector<uint8_t> text(x.size() + 9, 0);
    for (size_t i = 0; i < x.size(); ++i) text[i] = rank[static_cast<unsigned char>(x[i])];
    return text;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double seconds(F &&f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: sort_bench DIR SIZE_MB THREADS,... [REPEATS]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const size_t size = static_cast<size_t>(std::atof(argv[2]) * 1e6);
    std::vector<int> thread_counts;
    std::stringstream ts(argv[3]);
    for (std::string t; std::getline(ts, t, ',');) thread_counts.push_back(std::atoi(t.c_str()));
    const int repeats = argc > 4 ? std::atoi(argv[4]) : 3;
    std::vector<std::string> inputs;
    std::stringstream is(argc > 5 ? argv[5] : "dna,prose");
    for (std::string i; std::getline(is, i, ',');) inputs.push_back(i);
    const sfa_sa::Poller poll(nullptr);
    for (const std::string &input : inputs) {
        std::string x;
        if (input == "dna") {
            x = dna(dir, size);
        } else if (input == "prose") {
            x = prose(dir, size);
        } else {
            x = read_file(input);
            if (x.size() > size) x.resize(size);
        }
        const char *kind = input.c_str();
        const std::vector<uint8_t> text = joined(x);
        const uint64_t n = x.size() + 1;
        std::vector<int32_t> want(n), sa(n), rank(n);
        std::vector<double> times;
        for (int r = 0; r < repeats; ++r)
            times.push_back(seconds([&] { divsufsort(text.data(), want.data(), static_cast<int32_t>(n)); }));
        std::printf("{\"input\":\"%s\",\"mb\":%.0f,\"sort\":\"divsufsort\",\"threads\":1,\"seconds\":%.3f}\n",
                    kind, size / 1e6, median(times));
        std::fflush(stdout);
        for (int t : thread_counts) {
            times.clear();
            for (int r = 0; r < repeats; ++r) {
                times.push_back(seconds([&] {
                    sfa_sa::sort_parallel<int32_t>(text.data(), 1, n, sa.data(), rank.data(), t, poll);
                }));
                if (r == 0 && sa != want) {
                    std::fprintf(stderr, "%s: orders differ at %d threads\n", kind, t);
                    return 1;
                }
            }
            std::printf("{\"input\":\"%s\",\"mb\":%.0f,\"sort\":\"doubling\",\"threads\":%d,\"seconds\":%.3f}\n",
                        kind, size / 1e6, t, median(times));
            std::fflush(stdout);
        }
    }
    return 0;
}
