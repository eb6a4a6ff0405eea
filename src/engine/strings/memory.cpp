/*
 * The engine's one allocation layer.  Every record, buffer and scratch area of
 * the engine comes from sfa_mem_alloc, which is what lets the tests fail the
 * Nth allocation from now and check that each caller degrades to its neutral
 * result without leaking.
 */
#include "strings.h"
#include "strings_internal.h"
#include "sfa_alloc.hpp"

#include <atomic>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Countdown to the injected failure: 0 means disarmed, 1 means the next call
// fails.
uint64_t fail_countdown = 0;
int failure_fired = 0;
uint64_t alloc_count = 0;
// Relaxed atomics: counting must not make a worker's stray allocation a
// data race, and nothing is ordered by them.
std::atomic<uint64_t> live_bytes{0};
std::atomic<uint64_t> peak_bytes{0};
// The few blocks kept after handing pages back (the suffix array after the
// sort, the ranks' copy of sparse ids), with the bytes handed back.
constexpr int kReturnedSlots = 8;
std::atomic<void *> returned_block[kReturnedSlots];
std::atomic<uint64_t> returned_bytes[kReturnedSlots];

uint64_t block_size(void *block) {
#if defined(__GLIBC__)
    return malloc_usable_size(block);
#else
    (void)block;
    return 0;
#endif
}

}  // namespace

extern "C" void *sfa_mem_alloc(size_t size) {
    if (size == 0) return nullptr;
    if (fail_countdown != 0) {
        if (--fail_countdown == 0) {
            failure_fired = 1;
            return nullptr;
        }
    }
    void *block = std::calloc(1, size);
    if (block != nullptr) {
        ++alloc_count;
        const uint64_t now =
            live_bytes.fetch_add(block_size(block), std::memory_order_relaxed) + block_size(block);
        uint64_t seen = peak_bytes.load(std::memory_order_relaxed);
        while (now > seen && !peak_bytes.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
        }
    }
    return block;
}

extern "C" void sfa_mem_returned(void *block, uint64_t bytes) {
    if (block == nullptr || block_size(block) == 0) return;
    for (int i = 0; i < kReturnedSlots; ++i) {
        void *empty = nullptr;
        if (returned_block[i].compare_exchange_strong(empty, block, std::memory_order_relaxed)) {
            returned_bytes[i].store(bytes, std::memory_order_relaxed);
            live_bytes.fetch_sub(bytes, std::memory_order_relaxed);
            return;
        }
    }
    // No slot: the count keeps the whole block, which only overstates.
}

extern "C" void sfa_mem_free(void *block) {
    if (block == nullptr) return;
    uint64_t size = block_size(block);
    for (int i = 0; i < kReturnedSlots; ++i) {
        void *held = block;
        if (returned_block[i].load(std::memory_order_relaxed) == block &&
            returned_block[i].compare_exchange_strong(held, nullptr, std::memory_order_relaxed)) {
            size -= returned_bytes[i].load(std::memory_order_relaxed);
            break;
        }
    }
    live_bytes.fetch_sub(size, std::memory_order_relaxed);
    std::free(block);
}

extern "C" uint64_t sfa_mem_peak_bytes(void) { return peak_bytes.load(std::memory_order_relaxed); }

extern "C" void sfa_mem_peak_reset(void) {
    peak_bytes.store(live_bytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

extern "C" void sfa_mem_fail_after(uint64_t n) {
    fail_countdown = n;
    failure_fired = 0;
}

extern "C" int sfa_mem_failure_fired(void) { return failure_fired; }

extern "C" uint64_t sfa_mem_alloc_count(void) { return alloc_count; }
