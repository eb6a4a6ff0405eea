/*
 * The engine's one allocation layer.  Every record, buffer and scratch area of
 * the engine comes from sfa_mem_alloc, which is what lets the tests fail the
 * Nth allocation from now and check that each caller degrades to its neutral
 * result without leaking.
 */
#include "strings.h"
#include "strings_internal.h"

#include <cstdlib>

namespace {

// Countdown to the injected failure: 0 means disarmed, 1 means the next call
// fails.
uint64_t fail_countdown = 0;
int failure_fired = 0;
uint64_t alloc_count = 0;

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
    if (block != nullptr) ++alloc_count;
    return block;
}

extern "C" void sfa_mem_free(void *block) { std::free(block); }

extern "C" void sfa_mem_fail_after(uint64_t n) {
    fail_countdown = n;
    failure_fired = 0;
}

extern "C" int sfa_mem_failure_fired(void) { return failure_fired; }

extern "C" uint64_t sfa_mem_alloc_count(void) { return alloc_count; }
