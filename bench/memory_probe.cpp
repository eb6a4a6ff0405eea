// Peak memory of building one tree, in its own process: prints one JSON
// object with the input size, the growth of the peak resident set while the
// tree was built, and the floor of its records (nodes, edges, and the tree's
// string copies).  Usage: memory_probe <input name> [docs]
#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "inputs.h"
#include "strings.h"
#include "tree.h"
#include "tree_internal.h"

namespace {

long peak_kb() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: memory_probe <input> [docs]\n");
        return 2;
    }
    const std::string name = argv[1];
    const bool documents = argc > 2 && std::string(argv[2]) == "docs";
    std::vector<std::string> texts =
        documents ? sfa_bench::documents(name) : std::vector<std::string>{sfa_bench::single_text(name)};
    StringSet *set = sfa_stringset_new();
    uint64_t bytes = 0;
    for (size_t k = texts.size(); k-- > 0;) {
        sfa_stringset_add(set, sfa_string_new(texts[k].data(), 1, static_cast<uint32_t>(texts[k].size())));
        bytes += texts[k].size();
    }
    const long before = peak_kb();
    SuffixTree *tree = sfa_tree_new_checked(set);
    const long after = peak_kb();
    if (tree == nullptr) return 1;
    // Count the records without recursion.
    uint64_t nodes = 0, edges = 0;
    std::vector<TreeNode *> stack{tree->root};
    while (!stack.empty()) {
        TreeNode *node = stack.back();
        stack.pop_back();
        nodes++;
        for (TreeEdge *e = node->edges; e != nullptr; e = e->sibling_next) {
            edges++;
            stack.push_back(e->dst);
        }
    }
    uint64_t copies = 0;
    for (int b = 0; b < SFA_STRING_TABLE_SIZE; b++)
        for (TreeStringEntry *e = tree->string_table[b]; e != nullptr; e = e->next)
            copies += sizeof(TreeStringEntry) + sizeof(ItemString) + (e->string->item_count - 1);
    const uint64_t floor = nodes * sizeof(TreeNode) + edges * sizeof(TreeEdge) + copies;
    std::printf("{\"input\": \"%s\", \"bytes\": %llu, \"nodes\": %llu, \"edges\": %llu, "
                "\"floor_bytes\": %llu, \"peak_growth_bytes\": %llu}\n",
                name.c_str(), static_cast<unsigned long long>(bytes),
                static_cast<unsigned long long>(nodes), static_cast<unsigned long long>(edges),
                static_cast<unsigned long long>(floor),
                static_cast<unsigned long long>(after - before) * 1024ull);
    sfa_tree_free(tree);
    sfa_stringset_free(set);
    return 0;
}
