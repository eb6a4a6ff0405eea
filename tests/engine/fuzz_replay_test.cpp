// Replays every input of the committed fuzz corpus through the operation
// interpreter, so that each fault the fuzzer once found stays fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_ops.h"

namespace fs = std::filesystem;

TEST(FuzzReplay, EveryCorpusInputRunsClean) {
    std::vector<fs::path> inputs;
    for (const fs::directory_entry &entry : fs::directory_iterator(SFA_FUZZ_CORPUS_DIR))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << "no corpus in " << SFA_FUZZ_CORPUS_DIR;
    for (const fs::path &path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        EXPECT_EQ(sfa_fuzz::run_program(reinterpret_cast<const uint8_t *>(bytes.data()),
                                        bytes.size()),
                  "")
            << path.filename();
    }
}

// Programs with a known meaning, so that the interpreter itself is seen to
// reach its operations (an interpreter that ignored its input would pass the
// corpus trivially).
TEST(FuzzReplay, HandWrittenProgramsRunClean) {
    const std::vector<std::vector<uint8_t>> programs = {
        // insert "abab", insert "bab" with duplicates disallowed (skipped),
        // search, walks, masks, remove, search.
        {0, 0, 4, 0, 1, 0, 1, 0x10, 0, 3, 1, 0, 1, 4, 6, 7, 3, 0, 4},
        // insert, fail allocations inside an insertion, a search, a removal
        // and a walk, then an interrupted insertion and a new tree.
        {0, 2, 9, 1, 2, 0, 1, 9, 0, 0, 0, 12, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
         9, 1, 3, 0, 0, 1, 9, 2, 5, 0, 9, 3, 2, 10, 0, 1, 0, 0, 30, 1, 0, 1, 0,
         1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
         0x1B, 3, 0, 5, 1, 2, 3, 4, 5, 0, 3, 9, 9, 9, 5, 2, 7},
        // prints: a long text, then a string and a hex span.
        {8, 1, 200, 0, 0, 3, 7, 8, 8, 0, 0, 1, 2, 1},
    };
    for (const std::vector<uint8_t> &p : programs)
        EXPECT_EQ(sfa_fuzz::run_program(p.data(), p.size()), "");
}
