// Operation interpreter shared by the libFuzzer target and the corpus replay.
//
// Every string made by a program outlives the tree (the tree refers to their
// items), so the model owns them all and releases them after the tree.  The
// oracles: the tree checker after every step, brute force for unbounded
// searches and masks, the literal search for bounded ones, and a dump of the
// whole tree where an operation must leave it exactly as it was.
#include "fuzz_ops.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "analysis.h"
#include "analysis_internal.h"
#include "brute_force.h"
#include "fixtures.h"
#include "reference_walks.h"
#include "tree_checker.h"
#include "strings_internal.h"
#include "tree_internal.h"

namespace sfa_fuzz {
namespace {

using sfa_test::StringPtr;
using sfa_test::TreePtr;

// Bounds one program's work: input left over after this many steps is not read.
constexpr int kMaxSteps = 160;
constexpr int32_t kMaxIndexes = 48;      // string indexes per tree
constexpr int32_t kExactRemoval = 32;    // removal is exact up to this many indexes

// Reads past the end give zeros instead of failing, so an operation cut short by the end of the
// input still runs in full. A string started on the last byte, for instance, gets zeros for its
// missing bytes.
struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool done() const { return at >= size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
};

// Thrown by fail() and caught in Program::run, which puts the step number and operation name in
// front of the text.
struct Fault {
    std::string what;
};

struct ProgressState {
    uint32_t calls = 0;
    uint32_t stop_after = 0;
};

// Asks for a stop on call number stop_after + 1 and on later ones. With stop_after 0 the first
// call stops the insertion, with 3 the fourth does.
int progress_hook(uint64_t, void *data) {
    auto *state = static_cast<ProgressState *>(data);
    return ++state->calls > state->stop_after ? 1 : 0;
}

// Takes a copy, so the caller's answer keeps its order. The brute force lists it is compared with
// are not sorted here and have to arrive in sorted order.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::string join(const std::vector<std::string> &v) {
    std::string out = "{";
    for (const std::string &s : v) out += "\"" + s + "\" ";
    return out + "}";
}

int count_visit(TreeNode *, void *data) {
    ++*static_cast<size_t *>(data);
    return 1;
}

// Runs one program against one tree and keeps a model beside it. present_ and removed_ only point
// at records; owned_ keeps those records until the program ends, even after their tree is gone. A
// step changes the tree and the model together, and verify_tree then compares the two. stats_ may
// point at own_stats_ inside the object, so a copied or moved Program would refer to the wrong
// one.
class Program {
  public:
    Program(const uint8_t *data, size_t size, RunStats *stats)
        : in_{data, size}, stats_(stats ? stats : &own_stats_) {}

    ~Program() {
        // Neither setting belongs to a tree, so one left on would reach the release calls below
        // and then the next program.
        sfa_mem_fail_after(0);
        sfa_set_progress(nullptr, nullptr, 0);
        tree_.reset();  // before the strings its labels refer to
        owned_.clear();
    }

    // Gives the first fault or "". A fault ends the program, since after it the tree and the model
    // may disagree.
    std::string run() {
        tree_.reset(sfa_tree_new(nullptr));
        if (!tree_) return "no tree";
        try {
            // The end of input is tested between steps only; a step that has begun finishes on the
            // reader's zeros.
            for (step_ = 0; step_ < kMaxSteps && !in_.done(); ++step_) {
                uint8_t op = in_.next();
                one_step(op);
                // one_step sets op_name_, so the count has to follow it. A step that throws is not
                // counted.
                ++stats_->steps[op_name_];
                verify_tree();
            }
        } catch (const Fault &f) {
            std::ostringstream out;
            out << "step " << step_ << " (" << op_name_ << "): " << f.what;
            return out.str();
        }
        return "";
    }

  private:
    Reader in_;
    RunStats own_stats_;
    RunStats *stats_;
    int step_ = 0;
    const char *op_name_ = "";
    std::vector<StringPtr> owned_;
    std::vector<ItemString *> present_;  // inserted, in insertion order
    std::vector<ItemString *> removed_;
    TreePtr tree_;

    // Leaves the step through an exception, so code that arms an engine setting should disarm it
    // before the next require.
    [[noreturn]] void fail(const std::string &what) { throw Fault{what}; }
    void require(bool ok, const std::string &what) {
        if (!ok) fail(what);
    }

    std::vector<std::string> present_texts() const {
        std::vector<std::string> texts;
        for (ItemString *s : present_) texts.push_back(sfa_test::text_of(s));
        return texts;
    }

    // A new string from the program: a header byte picks the alphabet (small
    // ones mostly, so that repeats are common) and a length byte the length.
    ItemString *new_string(bool long_one = false) {
        // Six of the eight choices have at most four letters. An alphabet of 1 gives runs of a
        // single letter, and 256 takes the bytes as they are, zero bytes included.
        static const int kAlphabets[8] = {2, 2, 3, 4, 1, 26, 256, 2};
        const int alphabet = kAlphabets[in_.next() & 7];
        size_t length = in_.next() % 41;
        // Replaces the short length with 64 to 303, from a further byte: 250 gives 64 + 250 % 240
        // = 74. The first length byte has been read either way.
        if (long_one) length = 64 + in_.next() % 240;
        std::string text(length, 'a');
        for (char &c : text) {
            uint8_t b = in_.next();
            // With an alphabet of 3, byte 7 gives 7 % 3 = 1, so 'b'.
            c = alphabet == 256 ? static_cast<char>(b) : static_cast<char>('a' + b % alphabet);
        }
        ItemString *s = sfa_test::make_text_string(text);
        require(s != nullptr, "string of " + std::to_string(length) + " items not made");
        // From here the record lives until the program ends, whether or not it ever enters a tree.
        owned_.emplace_back(s);
        return s;
    }

    // The empty text lies on a path from the root of any tree, even an empty one.
    bool occurs_in_present(const std::string &text) const {
        if (text.empty()) return true;
        for (ItemString *s : present_)
            if (sfa_test::text_of(s).find(text) != std::string::npos) return true;
        return false;
    }

    // Inserts s and checks the outcome against the model; `result` is what the
    // insertion reported, `before` the tree's dump from just before it.
    void account_insertion(ItemString *s, int32_t result, const std::string &before,
                           bool may_fail) {
        // Read after the insertion, so it is one past the new string's index: when the third
        // string goes into a new tree it is 3 and the string's index must be 2.
        const int32_t expected_index = tree_->next_string_index;
        if (result == SFA_INSERT_DONE) {
            // Has to come before s joins present_, or s would be found in its own text.
            require(tree_->allow_duplicates != 0 || !occurs_in_present(sfa_test::text_of(s)),
                    "inserted a string that already occurs, duplicates disallowed");
            require(sfa_tree_string_index(tree_.get(), s) == expected_index - 1,
                    "new string's index is not the next one");
            ++stats_->inserted;
            present_.push_back(s);
            // A removed record may be inserted again; it must then leave removed_, or a later step
            // would take it for an absent one. For a new record this does nothing.
            removed_.erase(std::remove(removed_.begin(), removed_.end(), s), removed_.end());
        } else if (result == SFA_INSERT_SKIPPED) {
            ++stats_->skipped;
            // Comes before the dump comparison because insert() passes an empty dump when
            // duplicates are allowed.
            require(tree_->allow_duplicates == 0, "skipped with duplicates allowed");
            require(occurs_in_present(sfa_test::text_of(s)),
                    "skipped a string that does not occur");
            require(sfa_test::dump_tree(tree_.get()) == before, "a skip changed the tree");
        } else if ((result == SFA_INSERT_NOMEM && may_fail) || result == SFA_INSERT_INTERRUPTED) {
            ++(result == SFA_INSERT_NOMEM ? stats_->out_of_memory : stats_->interrupted);
            require(sfa_test::dump_tree(tree_.get()) == before,
                    "failed insertion changed the tree");
        } else {
            fail("insertion reported " + std::to_string(result));
        }
        // Holds for each accepted outcome: one string more after a completed insertion, the same
        // number after a skip or a failure.
        require(tree_->string_count == static_cast<int32_t>(present_.size()),
                "string_count differs from the model");
    }

    void insert(ItemString *s) {
        // Only a skip must leave the tree as it was (the dump is costly).
        const std::string before =
            tree_->allow_duplicates ? std::string() : sfa_test::dump_tree(tree_.get());
        account_insertion(s, sfa_tree_add_string_checked(tree_.get(), s), before, false);
    }

    // Goes by the next index to be given out, not by the number of strings now in the tree.
    bool room() const { return tree_->next_string_index < kMaxIndexes; }

    // The remainder by 12 picks the operation and higher bits of the same byte set its options.
    // Byte 0x18 is 24, so it inserts, and its bit 0x10 disallows duplicates; 0x60 is 96, a long
    // string with duplicates allowed. Insertion has two of the twelve remainders.
    void one_step(uint8_t op) {
        switch (op % 12) {
            case 0:
            case 1: {
                op_name_ = "insert";
                sfa_tree_allow_duplicates(tree_.get(), (op & 0x10) ? 0 : 1);
                // Made before room() is asked, so the bytes this step reads do not depend on how
                // full the tree is.
                ItemString *s = new_string((op & 0x20) != 0 && (op & 0x40) != 0);
                if (room()) insert(s);
                break;
            }
            case 2: {
                op_name_ = "insert again";
                // A new record equal to a present one, or a removed record.
                sfa_tree_allow_duplicates(tree_.get(), (op & 0x10) ? 0 : 1);
                if (!room()) break;
                if ((op & 0x20) && !removed_.empty()) {
                    // Inserts the very record that was taken out, not a copy; account_insertion
                    // moves it back to present_.
                    insert(removed_[in_.next() % removed_.size()]);
                } else if (!present_.empty()) {
                    // A separate record with the same text. With duplicates disallowed it must be
                    // skipped, and it then stays in owned_ only.
                    ItemString *twin = sfa_test::make_text_string(
                        sfa_test::text_of(present_[in_.next() % present_.size()]));
                    owned_.emplace_back(twin);
                    insert(twin);
                }
                break;
            }
            case 3:
                op_name_ = "remove";
                remove_one(op, false);
                break;
            case 4:
                op_name_ = "search";
                search_unbounded();
                break;
            case 5:
                op_name_ = "bounded search";
                search_bounded();
                break;
            case 6:
                op_name_ = "walks";
                walks();
                break;
            case 7:
                op_name_ = "masks";
                masks();
                break;
            case 8:
                op_name_ = "print";
                print();
                break;
            case 9:
                op_name_ = "failing allocation";
                failing_allocation();
                break;
            case 10:
                op_name_ = "interrupted insertion";
                interrupted_insertion();
                break;
            default:
                op_name_ = "new tree";
                new_tree(op);
                break;
        }
    }

    void remove_one(uint8_t op, bool under_failure) {
        // A next index of 32 still passes, as indexes 0 to 31 are then the ones given out. Beyond
        // that the step reads nothing and leaves the tree alone.
        if (tree_->next_string_index > kExactRemoval) return;
        const uint8_t pick = in_.next();
        // Needs both bits, as in byte 0x33 (51, remainder 3). failing_allocation passes 0 and so
        // gets a real removal.
        if ((op & 0x30) == 0x30 && !under_failure) {
            // An absent record: nothing changes.
            ItemString *absent = !removed_.empty() ? removed_[pick % removed_.size()] : new_string();
            sfa_tree_update_masks(tree_.get());  // removal may bring masks up to date
            const std::string before = sfa_test::dump_tree(tree_.get());
            sfa_tree_remove_string(tree_.get(), absent);
            require(sfa_test::dump_tree(tree_.get()) == before, "removing an absent string changed the tree");
            return;
        }
        if (present_.empty()) return;
        const size_t k = pick % present_.size();
        ItemString *victim = present_[k];
        if (under_failure) {
            // Fails somewhere from the first to the 64th allocation. The count is never 0, which
            // would disarm the injection.
            sfa_mem_fail_after(1 + in_.next() % 64);
            sfa_tree_remove_string(tree_.get(), victim);
            sfa_mem_fail_after(0);
            // The removal reports no result here, so the index lookup decides. A victim still
            // indexed stays in the model; otherwise the removal counts as complete, and
            // verify_tree checks the tree on that footing.
            if (sfa_tree_string_index(tree_.get(), victim) >= 0) return;  // nothing done
        } else {
            sfa_tree_remove_string(tree_.get(), victim);
            require(sfa_tree_string_index(tree_.get(), victim) < 0, "removed string still indexed");
        }
        // Erasing in place keeps the others in insertion order, which swapping with the last one
        // would not.
        present_.erase(present_.begin() + static_cast<long>(k));
        removed_.push_back(victim);
        ++stats_->removed;
    }

    void search_unbounded() {
        const std::vector<std::string> texts = present_texts();
        sfa_test::Answer repeated =
            sfa_test::take_answer(sfa_longest_repeated_substring(tree_.get(), 0, 0));
        sfa_test::Answer common =
            sfa_test::take_answer(sfa_longest_common_substring(tree_.get(), 0, 0));
        // An empty tree may answer null, but its list of texts must still equal the brute force
        // one.
        if (!texts.empty()) {
            require(!repeated.is_null, "repeated search gave null");
            require(!common.is_null, "common search gave null");
        }
        const std::vector<std::string> want_repeated = sfa_test::brute_longest_repeated(texts);
        const std::vector<std::string> want_common = sfa_test::brute_longest_common(texts);
        require(sorted(repeated.texts) == want_repeated,
                "repeated " + join(sorted(repeated.texts)) + " expected " + join(want_repeated));
        require(sorted(common.texts) == want_common,
                "common " + join(sorted(common.texts)) + " expected " + join(want_common));
    }

    void search_bounded() {
        const uint32_t min_len = in_.next() % 8;
        // Gives -2 to 7, so limits that are zero, negative or below min_len come up too. Bytes 5
        // and 3 make min 5 and max 1.
        const int max_len = static_cast<int>(in_.next() % 10) - 2;
        for (int mode : {0, 1}) {
            // Past 32 string indexes masks alias and the engine counts exactly,
            // so the literal search is an oracle for repeated mode only.
            if (mode == 1 && tree_->next_string_index > 32) continue;
            sfa_test::Answer got =
                sfa_test::take_answer(sfa_longest_substrings(tree_.get(), min_len, max_len, mode));
            sfa_test::Answer want =
                sfa_test::reference_longest_substrings(tree_.get(), min_len, max_len, mode);
            std::ostringstream what;
            what << "mode " << mode << " min " << min_len << " max " << max_len << ": " << got
                 << " expected " << want;
            require(got == want, what.str());
        }
    }

    void walks() {
        auto breadth = sfa_test::visit_order(sfa_walk_breadth_first, tree_.get());
        auto depth = sfa_test::visit_order(sfa_walk_depth_first, tree_.get());
        require(breadth.size() == depth.size(), "walks disagree on the node count");
        size_t leaves = 0;
        sfa_tree_foreach_leaf(tree_.get(), count_visit, &leaves);
        size_t childless = 0;
        // A root without children is left out, so an empty tree is expected to have no leaves.
        for (TreeNode *n : breadth)
            if (sfa_node_is_leaf(n) && !sfa_node_is_root(n)) ++childless;
        require(leaves == childless, "leaf loop misses leaves");
        // The upward walk is compared only when the tree has a leaf list. Its order must match the
        // literal walk node for node, and its length the breadth-first count.
        if (tree_->leaves) {
            auto upward = sfa_test::visit_order(sfa_walk_leaves_upward, tree_.get());
            auto literal = sfa_test::visit_order(sfa_test::reference_walk_leaves_upward, tree_.get());
            require(upward == literal, "leaves-upward order differs from the literal walk");
            require(upward.size() == breadth.size(), "leaves-upward walk misses nodes");
        }
    }

    void masks() {
        uint32_t full = 0;
        std::vector<std::pair<int32_t, std::string>> indexed;
        for (ItemString *s : present_) {
            int32_t index = sfa_tree_string_index(tree_.get(), s);
            // Indexes 32 apart share a bit: strings 1 and 33 both set bit 1, giving a full mask of
            // 2.
            full |= 1u << (index % 32);
            indexed.emplace_back(index, sfa_test::text_of(s));
        }
        // Also brings the masks up to date, so it must run before the loop reads n->mask.
        require(sfa_tree_update_masks(tree_.get()) == full, "full mask");
        for (TreeNode *n : sfa_test::visit_order(sfa_walk_breadth_first, tree_.get())) {
            if (sfa_node_is_leaf(n) || sfa_node_is_root(n)) continue;
            const std::string path = sfa_test::path_text(n);
            require(n->mask == sfa_test::brute_mask(indexed, path), "mask of \"" + path + "\"");
        }
    }

    void print() {
        if (in_.next() & 1) {
            // Longer than a print slot.
            const size_t length = 4096 + static_cast<size_t>(in_.next()) * 37;
            std::string text(length, 'x');
            // The letters repeat every 23 characters, which does not divide 4096, so a text that
            // restarted at that point would not match.
            for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 23);
            StringPtr big(sfa_test::make_string(text));
            const char *p = sfa_string_print(big.get());
            require(p != nullptr && std::string(p) == text, "long print");
            return;
        }
        if (owned_.empty()) return;
        // Picks from all strings made so far, so it may be one that is in no tree.
        ItemString *s = owned_[in_.next() % owned_.size()].get();
        const std::string text = sfa_test::text_of(s);
        const char *p = sfa_string_print(s);
        // Raw bytes may include zeros and the printed text is a C string, so the comparison stops
        // at the first zero. Only a string with no items prints as the end marker; one that begins
        // with a zero byte is expected to print as nothing.
        const std::string want = text.empty() ? "<eos>" : text.substr(0, text.find('\0'));
        require(p != nullptr && want == p, "print of a string");

        StringSpan span;
        sfa_span_init(&span);
        span.string = s;
        const uint32_t length = sfa_string_length(s);
        // The + 1 lets the span start at the end marker and avoids a remainder by zero for an
        // empty string.
        span.start = static_cast<int32_t>(in_.next() % (length + 1));
        // Never lies before the start. With length 5, bytes 9 and 2 give start 3 and a raw end of
        // 2, which is raised to 3.
        span.own_end = std::max(span.start, static_cast<int32_t>(in_.next() % (length + 1)));
        span.extra = in_.next() & 1 ? 'q' : 0;
        char *hex = sfa_print_span_hex(&span);
        require(hex != nullptr, "hex print gave null");
        if (static_cast<uint32_t>(span.start) == length) {
            require(std::string(hex) == "<eos>", "hex print of the end marker");
        } else {
            char first[4];
            // Without the unsigned cast, a byte such as 0xE9 could widen to a negative number and
            // print as FFFFFFE9. Just the first two digits are compared, so own_end and extra do
            // not enter into the expectation.
            snprintf(first, sizeof first, "%.2X", static_cast<unsigned char>(text[span.start]));
            require(std::string(hex).compare(0, 2, first) == 0, "hex print's first byte");
            sfa_mem_free(hex);
        }
    }

    // Arms a single failure around one engine call. Dumps and expected answers are made before
    // arming, and whether the failure fired is read before disarming. A call that needs fewer than
    // n allocations meets no failure and must behave as usual.
    void failing_allocation() {
        const uint8_t what = in_.next() % 4;
        const uint64_t n = 1 + in_.next() % 64;
        switch (what) {
            case 0: {
                ItemString *s = new_string();
                if (!room()) return;
                sfa_tree_allow_duplicates(tree_.get(), 1);
                const std::string before = sfa_test::dump_tree(tree_.get());
                sfa_mem_fail_after(n);
                const int32_t result = sfa_tree_add_string_checked(tree_.get(), s);
                const bool fired = sfa_mem_failure_fired();
                sfa_mem_fail_after(0);
                // Checked one way only: a failure may fire and the insertion still report success,
                // which account_insertion then checks like any other.
                require(result != SFA_INSERT_NOMEM || fired, "out of memory without a failure");
                account_insertion(s, result, before, true);
                break;
            }
            case 1: {
                const uint32_t min_len = in_.next() % 4;
                const int max_len = static_cast<int>(in_.next() % 6) - 1;
                const int mode = in_.next() & 1;
                sfa_test::Answer want =
                    sfa_test::take_answer(sfa_longest_substrings(tree_.get(), min_len, max_len, mode));
                sfa_mem_fail_after(n);
                StringSet *set = sfa_longest_substrings(tree_.get(), min_len, max_len, mode);
                const bool fired = sfa_mem_failure_fired();
                sfa_mem_fail_after(0);
                // Read after disarming, so that taking the answer apart cannot meet the failure
                // itself.
                sfa_test::Answer got = sfa_test::take_answer(set);
                if (!fired) {
                    // A null answer after a failure that fired is accepted without further checks.
                    require(got == want, "search without a failure differs");
                } else if (!got.is_null) {
                    // What is left is the answer with some members missing.
                    size_t k = 0;
                    // Matches got against want in order. With want ab, bc, cd and got ab, cd, k
                    // ends at 2 and passes. With got cd, ab it stops at 1, so members out of order
                    // fail as invented ones do.
                    for (const std::string &text : want.texts)
                        if (k < got.texts.size() && got.texts[k] == text) ++k;
                    require(k == got.texts.size(), "search under failure invented members");
                }
                break;
            }
            case 2:
                // n is not used here, as remove_one reads its own count from the program.
                remove_one(0, true);
                break;
            default: {
                if (!tree_->leaves) return;
                auto want = sfa_test::visit_order(sfa_walk_leaves_upward, tree_.get());
                sfa_mem_fail_after(n);
                auto got = sfa_test::visit_order(sfa_walk_leaves_upward, tree_.get());
                const bool fired = sfa_mem_failure_fired();
                sfa_mem_fail_after(0);
                // The walk either visits the nodes in full or visits none; a partial visit is a
                // fault.
                require(fired ? got.empty() : got == want, "leaves-upward walk under failure");
                break;
            }
        }
    }

    void interrupted_insertion() {
        ProgressState state;
        // With 0 to 3 calls let through, a short insertion may finish before the hook asks it to
        // stop, so both outcomes occur.
        state.stop_after = in_.next() % 4;
        const uint32_t every = 1 + in_.next() % 16;
        ItemString *s = new_string(in_.next() & 1);
        if (!room()) return;
        sfa_tree_allow_duplicates(tree_.get(), 1);
        const std::string before = sfa_test::dump_tree(tree_.get());
        sfa_set_progress(progress_hook, &state, every);
        const int32_t result = sfa_tree_add_string_checked(tree_.get(), s);
        // The hook holds a pointer to the local state, so it is taken off before the checks below
        // can throw.
        sfa_set_progress(nullptr, nullptr, 0);
        require(result != SFA_INSERT_INTERRUPTED || state.calls > state.stop_after,
                "interrupted without the hook asking");
        account_insertion(s, result, before, false);
    }

    // Drops the tree and the model but not owned_, so print can still pick strings from earlier
    // trees.
    void new_tree(uint8_t op) {
        tree_.reset();
        present_.clear();
        removed_.clear();
        // A tree built from a set of fresh strings, or an empty one.
        const size_t members = (op & 0x10) ? in_.next() % 6 : 0;
        StringSet *set = members ? sfa_stringset_new() : nullptr;
        std::vector<ItemString *> made;
        for (size_t i = 0; i < members; ++i) {
            ItemString *s = new_string();
            if (sfa_string_length(s) == 0) continue;  // keep the model's order simple
            sfa_stringset_add(set, s);
            made.push_back(s);
        }
        tree_.reset(sfa_tree_new(set));
        require(tree_ != nullptr, "sfa_tree_new gave null");
        sfa_mem_free(set);  // the record only; the strings stay owned here
        // Strings made as s0, s1, s2 are expected at indexes 2, 1, 0, so the model takes them in
        // reverse.
        present_.assign(made.rbegin(), made.rend());  // head of the set first
        for (size_t i = 0; i < present_.size(); ++i)
            require(sfa_tree_string_index(tree_.get(), present_[i]) == static_cast<int32_t>(i),
                    "set member's index");
    }

    // Spelling every suffix costs about the sum of the squared string
    // lengths times the edges met at each node (up to one per string on
    // repetitive texts); where that is large it runs only every sixteenth
    // step, and the structure is checked at every step.
    void verify_tree() {
        uint64_t spelling = 0;
        // Widened to 64 bits before multiplying, so that the sum cannot overflow 32 bits.
        for (ItemString *s : present_) spelling += uint64_t{sfa_string_length(s)} * sfa_string_length(s);
        spelling *= present_.size();
        sfa_test::CheckOptions options;
        // Ten strings of 30 items give 10 * 900 * 10 = 90000 and are spelled at each step. Five of
        // 300 give 2250000 and are spelled only at steps 0, 16, 32 and so on.
        options.spell_suffixes = spelling < 200000 || step_ % 16 == 0;
        // present_ goes in as it stands, in insertion order.
        const std::string problem = sfa_test::check_tree(tree_.get(), present_, options);
        if (!problem.empty()) fail("tree check: " + problem);
    }
};

}  // namespace

// Each call builds its own Program, so no tree or string carries over between inputs. The bytes
// are not copied and must stay valid until it returns.
std::string run_program(const uint8_t *data, size_t size, RunStats *stats) {
    Program program(data, size, stats);
    return program.run();
}

}  // namespace sfa_fuzz
