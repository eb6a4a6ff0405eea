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

// The bytes of a single-string input (cached).
const std::string &single_text(const std::string &name);
// The documents of a collection (cached).
const std::vector<std::string> &documents(const std::string &name);

}  // namespace sfa_bench

#endif
