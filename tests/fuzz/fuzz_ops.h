// An interpreter that reads a byte stream as a program of operations on one
// suffix tree (make and insert strings, with and without duplicates, remove,
// search with and without bounds, walk, print, fail an allocation, interrupt
// an insertion, start a new tree) and checks the tree and every answer after
// each step against a model of the strings it should hold.  The libFuzzer
// target and the corpus replay test both run it.
#ifndef SFA_FUZZ_OPS_H
#define SFA_FUZZ_OPS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace sfa_fuzz {

// What a program did, for checks that a corpus reaches every operation:
// steps by operation name, and outcomes that only some inputs reach.
struct RunStats {
    std::map<std::string, int> steps;
    int inserted = 0;     // insertions reported done
    int skipped = 0;      // insertions skipped as duplicates
    int removed = 0;      // strings taken out
    int out_of_memory = 0;   // operations that met an injected failure
    int interrupted = 0;  // insertions stopped by the progress hook
};

// "" when every step of the program behaved, else a description of the first
// fault (the step number, the operation and what went wrong).  Leaves no
// engine memory allocated and failure injection disarmed.
std::string run_program(const uint8_t *data, size_t size, RunStats *stats = nullptr);

}  // namespace sfa_fuzz

#endif
