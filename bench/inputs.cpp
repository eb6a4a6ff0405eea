/*
 * Supplies the benchmark texts by name, either generated in memory or read from a file. Both
 * lookups keep their results in function-local maps, so an input is made once and the returned
 * reference stays valid as others are added. A file that cannot be opened throws, and nothing is
 * cached for that name.
 */
#include "inputs.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace sfa_bench {

namespace {

// The default is relative, so it depends on the working directory.
std::string directory() {
    const char *dir = std::getenv("SFA_BENCH_INPUTS");
    return dir != nullptr ? dir : "bench/out";
}

// Binary mode keeps the bytes as they are in the file, with no newline translation.
std::string read_file(const std::string &name) {
    std::ifstream in(directory() + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("missing input " + directory() + "/" + name);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Each word is the last one followed by the one before it: a, ab, aba, abaab. For length 4 the
// loop stops at abaab, and the cut gives abaa.
std::string fibonacci_word(size_t length) {
    std::string a = "a", b = "ab";
    while (b.size() < length) {
        std::string next = b + a;
        a = std::move(b);
        b = std::move(next);
    }
    return b.substr(0, length);
}

std::string make_single(const std::string &name) {
    const size_t mega = 1000000;
    if (name == "a_1m") return std::string(mega, 'a');
    // mega is even, so appending pairs ends at exactly that size.
    if (name == "ab_1m") {
        std::string s;
        s.reserve(mega);
        while (s.size() < mega) s += "ab";
        return s;
    }
    if (name == "fib_1m") return fibonacci_word(mega);
    // The reads as one string, newlines and all.
    if (name == "reads_joined") return read_file("reads_100k.txt");
    return read_file(name + ".txt");
}

}  // namespace

const std::vector<std::string> &single_inputs() {
    static const std::vector<std::string> names = {
        "english_100k", "english_1m", "english_all", "dna_1m", "dna_4m", "a_1m", "ab_1m", "fib_1m"};
    return names;
}

const std::vector<std::string> &document_inputs() {
    static const std::vector<std::string> names = {"docs_8", "docs_32", "docs_200"};
    return names;
}

const std::vector<std::string> &sa_single_inputs() {
    static const std::vector<std::string> names = {"dna_16m", "dna_64m", "reads_joined"};
    return names;
}

const std::vector<std::string> &sa_document_inputs() {
    static const std::vector<std::string> names = {"lines_austen", "reads_100k"};
    return names;
}

const std::string &single_text(const std::string &name) {
    static std::map<std::string, std::string> cache;
    auto it = cache.find(name);
    if (it == cache.end()) it = cache.emplace(name, make_single(name)).first;
    return it->second;
}

const std::vector<std::string> &documents(const std::string &name) {
    static std::map<std::string, std::vector<std::string>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        // Split at every newline: n newlines make n + 1 documents, so an
        // empty last line counts as getline would not count it.
        const std::string bytes = read_file(name + ".txt");
        std::vector<std::string> docs;
        size_t from = 0;
        // "a\n\nb\n" gives "a", "", "b" and ""; an empty file gives one empty document.
        for (;;) {
            size_t at = bytes.find('\n', from);
            docs.push_back(bytes.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos) break;
            from = at + 1;
        }
        it = cache.emplace(name, std::move(docs)).first;
    }
    return it->second;
}

}  // namespace sfa_bench
