// libFuzzer entry: runs the operation interpreter over the input and aborts
// on the first fault so that libFuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

#include "fuzz_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string fault = sfa_fuzz::run_program(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "sufarbo fuzz fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
