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
#include <string>

namespace sfa_fuzz {

// "" when every step of the program behaved, else a description of the first
// fault (the step number, the operation and what went wrong).  Leaves no
// engine memory allocated and failure injection disarmed.
std::string run_program(const uint8_t *data, size_t size);

}  // namespace sfa_fuzz

#endif
