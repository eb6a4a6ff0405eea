/*
 * tree_memory.cpp: how much memory a suffix tree over a set may need, worked
 * out before the tree is built.
 *
 * Every suffix of every string, down to the end marker alone, ends at a leaf
 * of its own, so a string of n items (end marker included) brings n leaves,
 * at most n - 1 inner nodes, and one edge per node but the root: the bound is
 * two nodes and two edges per item.  Each string also brings the tree's own
 * copy of its items, a string record, a string-table entry and a LeafEnd
 * record.  Blocks are counted as the C allocator hands them out: a header
 * word, rounded up to 16 bytes, at least 32.  Nodes and edges really come
 * from the tree's slabs without headers; what their headers add here (about
 * a fifth) leaves room for the tree's child index.  The index of string ids
 * takes at most 16 bytes a slot and 8 slots for every 3 strings.
 */
#include "args.h"
#include "binding.h"
#include "tree.h"

namespace {

double block_bytes(double size)
{
    double chunk = 16.0 * static_cast<double>(static_cast<uint64_t>((size + 8.0 + 15.0) / 16.0));
    return chunk < 32.0 ? 32.0 : chunk;
}

struct Estimate {
    double bytes;
};

int estimateCallback(ItemString *member, void *data)
{
    Estimate *estimate = static_cast<Estimate *>(data);
    double items = static_cast<double>(member->item_count);
    double stored = static_cast<double>(member->item_count - 1) * member->item_size;
    estimate->bytes += 2.0 * items * (block_bytes(sizeof(TreeNode)) + block_bytes(sizeof(TreeEdge)));
    estimate->bytes += block_bytes(stored) + block_bytes(sizeof(ItemString)) +
                       block_bytes(sizeof(TreeStringEntry)) + block_bytes(sizeof(LeafEnd)) +
                       16.0 * 8.0 / 3.0;
    return 1;
}

}  // namespace

static double tree_bound(SEXP set_ref)
{
    StringSet *set = static_cast<StringSet *>(getRefAddress(set_ref, Rf_install(ZZR_STRING_SET_TAG)));
    Estimate estimate = {block_bytes(sizeof(SuffixTree)) + block_bytes(sizeof(TreeNode)) +
                         block_bytes(SFA_STRING_TABLE_SIZE * sizeof(TreeStringEntry *))};
    sfa_stringset_foreach(set, estimateCallback, &estimate);
    return estimate.bytes;
}

/* The bound in bytes, as a double, of the tree that R_newSuffixTree would
 * build over the set; the root and the string table's buckets included. */
ZZR_EXPORT SEXP R_streeMemoryEstimate(SEXP set_ref)
{
    return Rf_ScalarReal(tree_bound(set_ref));
}

/* NULL when the tree over the set fits the settings' memory limit; the
 * memory-limit error otherwise, as the suffix array's. */
ZZR_EXPORT SEXP R_zzrTreeMemory(SEXP set_ref, SEXP session)
{
    const double need = tree_bound(set_ref);
    const ZzrSettings settings = zzr_read_settings(session);
    zzr_check_memory(need, settings, "suffix tree",
                     "split the input into groups, or raise the limit with "
                     "options(zazirezo.max_memory = <bytes>)");
    return R_NilValue;
}
