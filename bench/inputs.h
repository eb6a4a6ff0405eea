// Benchmark inputs: the files that extract.R writes, and the repetitive
// strings made here.  SFA_BENCH_INPUTS names the directory of the files.
#ifndef SFA_BENCH_INPUTS_H
#define SFA_BENCH_INPUTS_H

#include <string>
#include <vector>

namespace sfa_bench {

// Names of single-string inputs, in the order of the tables.
const std::vector<std::string> &single_inputs();
// Names of document collections ("docs_8", ...).
const std::vector<std::string> &document_inputs();

// Inputs that only the suffix arrays run on: single strings too large for a
// tree, and collections of many short strings.
const std::vector<std::string> &sa_single_inputs();
const std::vector<std::string> &sa_document_inputs();

// The bytes of a single-string input (cached).
const std::string &single_text(const std::string &name);
// The documents of a collection, one per line of its file, empty lines
// included (cached).
const std::vector<std::string> &documents(const std::string &name);

}  // namespace sfa_bench

#endif
