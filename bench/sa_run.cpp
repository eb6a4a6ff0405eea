// The suffix-array reference as a whole process, to time from outside (wall
// clock and peak memory of the run, reading the input included) against a
// whole search from R.
//
//   sa_run repeated <input file> [answers file]
//   sa_run repeated_lines <input file> [answers file]
//   sa_run shared <input file> <k | all> [answers file]
//   sa_run shared_groups <input file> <k> <group size>
//
// repeated takes the file as one string; repeated_lines and shared take it
// as one string per line, empty lines included (n newlines make n + 1
// strings).  repeated_lines finds the longest repeats within and across
// lines; shared the longest substrings that occur in at least k of them
// (all: in every one).  Prints one JSON object: the answer length and the number of distinct
// answers.  The answers file, if given, gets the distinct answer texts in
// byte order, each followed by a NUL byte.  shared_groups cuts the lines
// into groups of `group size` consecutive lines (the last may be shorter)
// and runs the shared search on each, one after another in this process, as
// many small searches from R do; it prints the number of groups, and the
// answers and their lengths summed over the groups.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sa_reference.h"

namespace {

std::string read_file(const char *path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "sa_run: cannot read %s\n", path);
        std::exit(1);
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (;;) {
        size_t at = text.find('\n', from);
        if (at == std::string::npos) {
            lines.push_back(text.substr(from));
            return lines;
        }
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
}

}  // namespace

int shared_groups(const char *path, size_t k, size_t group_size) {
    const std::vector<std::string> lines = lines_of(read_file(path));
    size_t groups = 0, answers = 0, lengths = 0;
    for (size_t from = 0; from < lines.size(); from += group_size) {
        const size_t to = std::min(lines.size(), from + group_size);
        const std::vector<std::string> docs(lines.begin() + static_cast<std::ptrdiff_t>(from),
                                            lines.begin() + static_cast<std::ptrdiff_t>(to));
        const sfa_bench::Answers a = sfa_bench::sa_longest_shared(docs, k);
        ++groups;
        answers += a.texts.size();
        lengths += a.texts.empty() ? 0 : a.length;
    }
    std::printf("{\"groups\": %zu, \"answers\": %zu, \"lengths\": %zu}\n", groups, answers, lengths);
    return 0;
}

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "shared_groups" && argc >= 5) {
        return shared_groups(argv[2], std::strtoull(argv[3], nullptr, 10),
                             std::max<size_t>(1, std::strtoull(argv[4], nullptr, 10)));
    }
    const bool repeated = mode == "repeated" || mode == "repeated_lines";
    if (!((repeated && argc >= 3) || (mode == "shared" && argc >= 4))) {
        std::fprintf(stderr, "usage: sa_run repeated|repeated_lines <file> [answers] | "
                             "sa_run shared <file> <k|all> [answers] | "
                             "sa_run shared_groups <file> <k> <group size>\n");
        return 2;
    }
    const std::string text = read_file(argv[2]);
    sfa_bench::Answers answers;
    const char *answers_path = nullptr;
    size_t strings = 1;
    if (repeated) {
        const bool lines = mode == "repeated_lines";
        if (lines) strings = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        answers = sfa_bench::sa_longest_repeated(text, lines ? '\n' : -1);
        if (argc > 3) answers_path = argv[3];
    } else {
        const std::vector<std::string> docs = lines_of(text);
        strings = docs.size();
        const std::string k_arg = argv[3];
        const size_t k = k_arg == "all" ? docs.size() : std::strtoull(k_arg.c_str(), nullptr, 10);
        answers = sfa_bench::sa_longest_shared(docs, k);
        if (argc > 4) answers_path = argv[4];
    }
    if (answers_path != nullptr) {
        FILE *out = std::fopen(answers_path, "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "sa_run: cannot write %s\n", answers_path);
            return 1;
        }
        for (const std::string &t : answers.texts) {
            std::fwrite(t.data(), 1, t.size(), out);
            std::fputc(0, out);
        }
        std::fclose(out);
    }
    std::printf("{\"strings\": %zu, \"bytes\": %zu, \"length\": %u, \"answers\": %zu}\n", strings,
                text.size(), answers.length, answers.texts.size());
    return 0;
}
