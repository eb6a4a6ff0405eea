// Replays every input of the committed fuzz corpus through the operation
// interpreter, so that each fault the fuzzer once found stays fixed.  The
// environment variable SFA_FUZZ_CORPUS names another directory to replay (a
// fuzzer's working corpus, say) under this build's sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_ops.h"

namespace fs = std::filesystem;

TEST(FuzzReplay, EveryCorpusInputRunsClean) {
    const char *other = std::getenv("SFA_FUZZ_CORPUS");
    const std::string dir = other && *other ? other : SFA_FUZZ_CORPUS_DIR;
    std::vector<fs::path> inputs;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << "no corpus in " << dir;
    sfa_fuzz::RunStats stats;
    for (const fs::path &path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        EXPECT_EQ(sfa_fuzz::run_program(reinterpret_cast<const uint8_t *>(bytes.data()),
                                        bytes.size(), &stats),
                  "")
            << path.filename();
    }

    // A corpus (or an interpreter) that never reached an operation or an
    // outcome would pass without testing it.
    for (const char *op : {"insert", "insert again", "remove", "search", "bounded search",
                           "walks", "masks", "print", "failing allocation",
                           "interrupted insertion", "new tree"})
        EXPECT_GT(stats.steps[op], 0) << op;
    EXPECT_GT(stats.inserted, 0);
    EXPECT_GT(stats.skipped, 0);
    EXPECT_GT(stats.removed, 0);
    EXPECT_GT(stats.out_of_memory, 0);
    EXPECT_GT(stats.interrupted, 0);
}
