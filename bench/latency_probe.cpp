// Latency of dependent random reads on this machine: a pointer chase over
// one cache line per step through working sets from 1 MB to 1 GB, with small
// pages and, for the largest set, with huge pages advised as the tree's
// slabs are.  A suffix tree walk is such a chase, so these figures bound what
// a build or a search over records of a given total size can cost per step.
// Prints one JSON object per line.
#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

namespace {

double chase_ns(size_t bytes, bool huge) {
    const size_t lines = bytes / 64;
    void *map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return -1;
#ifdef MADV_HUGEPAGE
    if (huge) madvise(map, bytes, MADV_HUGEPAGE);
#else
    (void)huge;
#endif
    char *base = static_cast<char *>(map);
    // One random cycle through every line, so each step depends on the last.
    std::vector<uint32_t> order(lines);
    for (size_t i = 0; i < lines; i++) order[i] = static_cast<uint32_t>(i);
    std::mt19937_64 rng(42);
    for (size_t i = lines - 1; i > 0; i--) std::swap(order[i], order[rng() % (i + 1)]);
    for (size_t i = 0; i < lines; i++)
        *reinterpret_cast<uint64_t *>(base + order[i] * 64ull) = order[(i + 1) % lines] * 64ull;
    const size_t steps = 4000000;
    uint64_t at = 0;
    for (size_t s = 0; s < steps / 4; s++) at = *reinterpret_cast<uint64_t *>(base + at);  // warm up
    auto t0 = std::chrono::steady_clock::now();
    for (size_t s = 0; s < steps; s++) at = *reinterpret_cast<uint64_t *>(base + at);
    auto t1 = std::chrono::steady_clock::now();
    volatile uint64_t sink = at;
    (void)sink;
    munmap(map, bytes);
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / steps;
}

}  // namespace

int main() {
    const std::pair<size_t, bool> sets[] = {{1ull << 20, false},  {8ull << 20, false},
                                            {64ull << 20, false}, {256ull << 20, false},
                                            {1ull << 30, false},  {1ull << 30, true}};
    for (const auto &[bytes, huge] : sets)
        std::printf("{\"bytes\": %zu, \"pages\": \"%s\", \"ns_per_read\": %.1f}\n", bytes,
                    huge ? "huge" : "small", chase_ns(bytes, huge));
    return 0;
}
