/*
 * Checks a suffix tree's pointers, lists and contents against the strings it should hold, and
 * prints trees or finds nodes for the tests. check_tree runs a Checker, whose stages go from raw
 * structure to meaning and end at the first failure with a message, or with an empty string when
 * all holds. The structure stage records each node's depth and counts the leaves; spelling the
 * suffixes then notes for each node a suffix that passes it, from which the suffix links are
 * verified. The dump functions and node_at do not use the Checker and do no such checks, so they
 * expect a tree whose pointers can be followed.
 */
#include "tree_checker.h"
#include "tree_internal.h"

#include <cstdio>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace sfa_test {

namespace {

struct NodeInfo {
    // Items on the path from the root, with the end marker counted on a leaf's path.
    uint64_t depth = 0;
    // One suffix whose path passes the node: its path is rep[rep_start ..].
    ItemString *rep = nullptr;
    uint32_t rep_start = 0;
    bool claimed = false;  // leaves: already reached by a suffix
};

std::string node_name(const TreeNode *node) {
    std::ostringstream out;
    out << "node #" << node->id;
    return out.str();
}

// Ends are inclusive and read through the pointer, since leaf edges take theirs from a LeafEnd.
// The wide signed type lets the range checks compare without wrapping.
int64_t label_end(const TreeEdge *e) { return *e->label.end; }

// Good for one run: info_ and leaves_ build up during the stages and are not reset.
class Checker {
public:
    Checker(SuffixTree *tree, const std::vector<ItemString *> &strings, const CheckOptions &options)
        : tree_(tree), options_(options) {
        // Null entries and repeated pointers are dropped, so the string numbers in messages count
        // the strings that remain, not the caller's positions. Two separate objects with equal
        // text both stay.
        std::unordered_set<const ItemString *> seen;
        for (ItemString *s : strings)
            if (s != nullptr && seen.insert(s).second) strings_.push_back(s);
    }

    // The order matters: later stages follow pointers and use labels that structure has checked,
    // and both leaf_list and suffixes compare against its leaf count.
    std::string run() {
        if (tree_ == nullptr) return "null tree";
        if (tree_->root == nullptr) return "tree without root";
        std::string err;
        if (!(err = structure()).empty()) return err;
        if (!(err = leaf_list()).empty()) return err;
        if (!(err = leaf_ends()).empty()) return err;
        if (!(err = string_table()).empty()) return err;
        // Links can't be checked without spelling, because links needs the rep that spell stores
        // in each node's info. Turning off spell_suffixes therefore turns off the link targets
        // too, though structure still wants a link on each inner node if suffix_links is set.
        if (!options_.spell_suffixes) return "";
        if (!(err = suffixes()).empty()) return err;
        if (options_.suffix_links && !(err = links()).empty()) return err;
        return "";
    }

private:
    // Walks the tree with a stack of its own, so a deep chain of nodes can't exhaust the call
    // stack. A node is fully checked before its children are taken up.
    std::string structure() {
        std::unordered_set<const int32_t *> leaf_end_values;
        for (LeafEnd *le = tree_->leaf_ends; le != nullptr;
             le = le->next)
            leaf_end_values.insert(&le->value);

        // A tree has fewer than twice as many nodes as leaves.
        size_t listed = 0;
        // This count only sizes the hash table. The bound ends it on a cyclic list, which
        // leaf_list reports later.
        for (TreeNode *n = tree_->leaves; n != nullptr && listed < (size_t{1} << 28); n = n->leaf_next)
            listed++;
        info_.reserve(2 * listed + 2);
        TreeNode *root = tree_->root;
        if (root->up_edge != nullptr) return "root has an up edge";
        if (root->index != -1) return "root index is not -1";
        if (root->suffix_link != nullptr) return "root has a suffix link";
        if (root->leaf_prev_link != nullptr) return "root is in the leaf list";
        info_[root] = NodeInfo{};
        std::vector<TreeNode *> stack{root};
        std::vector<TreeEdge *> list;
        while (!stack.empty()) {
            TreeNode *node = stack.back();
            stack.pop_back();
            const uint64_t depth = info_[node].depth;
            uint32_t count = 0;
            // A back link holds the address of the pointer that leads to the edge: the node's
            // edges field for the first edge, the previous edge's sibling_next for the others.
            // Unlinking needs no special case for the head that way, and the check follows the
            // same rule.
            TreeEdge **expect_prev = &node->edges;
            list.clear();
            for (TreeEdge *e = node->edges; e != nullptr; e = e->sibling_next) {
                if (count > node->edge_count) break;  // also ends a cyclic list
                if (e->sibling_prev_link != expect_prev)
                    return node_name(node) + ": edge " + std::to_string(count) +
                           " has a wrong sibling_prev_link";
                expect_prev = &e->sibling_next;
                count++;
                list.push_back(e);
            }
            // The loop stops one edge past edge_count, so a list that is too long shows up here as
            // a mismatch as well.
            if (count != node->edge_count)
                return node_name(node) + ": edge_count " + std::to_string(node->edge_count) +
                       " but " + std::to_string(count) + " edges listed";
            // The root is exempt because it may have no children, as in an empty tree, or just
            // one; its index and links were checked before the loop.
            if (node != root) {
                if (count == 0) {
                    leaves_++;
                    if (node->index < 0) return node_name(node) + ": leaf with index < 0";
                    if (node->suffix_link != nullptr)
                        return node_name(node) + ": leaf with a suffix link";
                    if (node->leaf_prev_link == nullptr)
                        return node_name(node) + ": leaf not in the leaf list";
                } else {
                    // A node with a single child marks no branching, so its two edges should have
                    // been one.
                    if (count < 2) return node_name(node) + ": inner node with one child";
                    if (node->index != -1) return node_name(node) + ": inner node index not -1";
                    if (node->leaf_prev_link != nullptr)
                        return node_name(node) + ": inner node in the leaf list";
                    if (options_.suffix_links && node->suffix_link == nullptr)
                        return node_name(node) + ": inner node without suffix link";
                }
            }
            for (size_t a = 0; a < list.size(); a++) {
                TreeEdge *e = list[a];
                auto at = [node, a](const std::string &what) {
                    return node_name(node) + ", edge " + std::to_string(a) + ": " + what;
                };
                if (e->src != node) return at("src is not the node");
                if (e->dst == nullptr) return at("no dst");
                if (e->dst->up_edge != e) return at("dst's up_edge is not the edge");
                if (e->label.string == nullptr) return at("label without string");
                if (e->label.end == nullptr) return at("label without end");
                if (e->label.extra != 0) return at("label extra is not 0");
                // Requires 0 <= start <= end <= item_count - 1. Each label thus holds at least one
                // item, which also guarantees that the walks in spell and locate move forward on
                // every edge.
                if (e->label.start < 0 || label_end(e) < e->label.start ||
                    label_end(e) >= static_cast<int64_t>(e->label.string->item_count))
                    return at("label [" + std::to_string(e->label.start) + ".." +
                           std::to_string(label_end(e)) + "] out of range");
                if (e->dst->edges == nullptr) {
                    // Compared by address, not by value: the edge has to share a LeafEnd of this
                    // tree, and an equal number stored elsewhere does not count.
                    if (leaf_end_values.count(e->label.end) == 0)
                        return at("leaf edge end is not a LeafEnd value of the tree");
                    // The end marker is the last item, so with an item_count of 5 a leaf edge must
                    // end at 4.
                    if (label_end(e) != static_cast<int64_t>(e->label.string->item_count) - 1)
                        return at("leaf edge does not end at its string's end marker");
                } else if (e->label.end != &e->label.own_end) {
                    return at("inner edge end does not point at own_end");
                }
                // Siblings must differ in their first item, or the choice of an edge by its first
                // item would be ambiguous. Only earlier edges are compared, as their labels have
                // already passed the range check.
                for (size_t b = 0; b < a; b++) {
                    TreeEdge *f = list[b];
                    if (sfa_string_items_equal(e->label.string,
                                               static_cast<uint32_t>(e->label.start),
                                               f->label.string,
                                               static_cast<uint32_t>(f->label.start)))
                        return node_name(node) + ": edges " + std::to_string(b) + " and " +
                               std::to_string(a) + " begin with the same item";
                }
                // Catches shared children and cycles, including an edge back to the root, which is
                // in info_ from the start. Without it the walk might not end.
                if (info_.count(e->dst) != 0)
                    return at("dst reached twice");
                NodeInfo child;
                // Both ends are included: a label 2..4 adds 3 items to the depth.
                child.depth = depth + static_cast<uint64_t>(label_end(e) - e->label.start + 1);
                info_[e->dst] = child;
                stack.push_back(e->dst);
            }
        }
        return "";
    }

    // Shows that the list holds exactly the tree's leaves: each entry is new, in the tree and
    // childless, and the number of entries equals the count from structure.
    std::string leaf_list() {
        TreeNode **expect_prev = &tree_->leaves;
        std::unordered_set<const TreeNode *> listed;
        for (TreeNode *n = tree_->leaves; n != nullptr; n = n->leaf_next) {
            auto at = [n](const char *what) { return "leaf list, " + node_name(n) + ": " + what; };
            // Tested first so that a cyclic list ends here.
            if (!listed.insert(n).second) return at("listed twice");
            if (n->leaf_prev_link != expect_prev) return at("wrong leaf_prev_link");
            expect_prev = &n->leaf_next;
            if (info_.count(n) == 0) return at("not in the tree");
            if (n == tree_->root) return at("is the root");
            if (n->edges != nullptr) return at("has children");
        }
        if (listed.size() != leaves_)
            return "leaf list holds " + std::to_string(listed.size()) + " nodes, tree has " +
                   std::to_string(leaves_) + " leaves";
        return "";
    }

    // The list is known to end, since structure has already walked it to null. The newest LeafEnd
    // is at the head, and phase_end must point at its value; with an empty list phase_end is not
    // looked at.
    std::string leaf_ends() {
        LeafEnd **expect_prev = &tree_->leaf_ends;
        for (LeafEnd *le = tree_->leaf_ends; le != nullptr; le = le->next) {
            if (le->prev_link != expect_prev) return "LeafEnd list: wrong prev_link";
            expect_prev = &le->next;
        }
        if (tree_->leaf_ends != nullptr && tree_->phase_end != &tree_->leaf_ends->value)
            return "phase_end is not the newest LeafEnd value";
        return "";
    }

    std::string string_table() {
        if (tree_->string_table == nullptr) return "no string table";
        int64_t entries = 0;
        for (uint32_t b = 0; b < SFA_STRING_TABLE_SIZE; b++) {
            TreeStringEntry **expect_prev = &tree_->string_table[b];
            for (TreeStringEntry *e = tree_->string_table[b]; e != nullptr; e = e->next) {
                auto at = [b](const char *what) {
                    return "string table bucket " + std::to_string(b) + ": " + what;
                };
                if (e->prev_link != expect_prev) return at("wrong prev_link");
                expect_prev = &e->next;
                if (e->string == nullptr) return at("entry without string copy");
                // The remainder of a negative id is negative and is moved up by the table size:
                // were the size 8, id -3 would give -3 and then bucket 5.
                int32_t r = e->string->id % SFA_STRING_TABLE_SIZE;
                if (static_cast<uint32_t>(r < 0 ? r + SFA_STRING_TABLE_SIZE : r) != b)
                    return at("entry in the wrong bucket");
                if (e->index < 0 || e->index >= tree_->next_string_index)
                    return at("index beyond next_string_index");
                entries++;
            }
        }
        // Entries are counted over all buckets, whichever strings the caller passed; the loop
        // below then asks that each passed string can be looked up.
        if (entries != tree_->string_count)
            return "string table holds " + std::to_string(entries) + " entries, string_count is " +
                   std::to_string(tree_->string_count);
        for (size_t k = 0; k < strings_.size(); k++)
            if (sfa_tree_string_index(tree_, strings_[k]) < 0)
                return "string " + std::to_string(k) + " has no string index";
        return "";
    }

    // Proves a one-to-one match of suffixes and leaves: the totals agree, and spell lets no leaf
    // be claimed twice, so no leaf is left over. The end marker alone counts as a suffix, so
    // strings with item_count 4 and 3 need 7 leaves.
    std::string suffixes() {
        uint64_t expected = 0;
        for (ItemString *s : strings_) expected += s->item_count;
        if (expected != leaves_)
            return "tree has " + std::to_string(leaves_) + " leaves, strings have " +
                   std::to_string(expected) + " suffixes";
        for (size_t k = 0; k < strings_.size(); k++) {
            ItemString *s = strings_[k];
            for (uint32_t start = 0; start < s->item_count; start++) {
                std::string err = spell(s, start, k);
                if (!err.empty()) return err;
            }
        }
        return "";
    }

    // Follows s[start..] from the root, comparing every item.
    std::string spell(ItemString *s, uint32_t start, size_t which) {
        auto at = [which, start](const std::string &what) {
            return "string " + std::to_string(which) + ", suffix " + std::to_string(start) + ": " +
                   what;
        };
        const uint32_t n = s->item_count;
        TreeNode *node = tree_->root;
        uint32_t pos = start;
        while (pos < n) {
            // The edge is chosen by its first item only; the loop below compares the whole label.
            TreeEdge *e = sfa_node_find_edge(node, s, pos);
            if (e == nullptr)
                return at("leaves the tree after " + std::to_string(pos - start) + " items");
            uint32_t len = sfa_edge_length(e);
            for (uint32_t t = 0; t < len; t++) {
                // The length test comes first, as a label may run past the end of s, where there
                // is no item to compare.
                if (pos + t >= n ||
                    !sfa_string_items_equal(e->label.string,
                                            static_cast<uint32_t>(e->label.start) + t, s, pos + t))
                    return at("differs from the tree after " + std::to_string(pos + t - start) +
                           " items");
            }
            pos += len;
            node = e->dst;
            NodeInfo &ni = info_[node];
            // The first suffix to pass is kept, and any would do, since all suffixes through a
            // node share the path down to it. It is set only after the label has matched, so rep
            // really spells that path.
            if (ni.rep == nullptr) {
                ni.rep = s;
                ni.rep_start = start;
            }
        }
        if (node->edges != nullptr) return at("ends at an inner node");
        NodeInfo &ni = info_[node];
        if (ni.claimed) return at("ends at a leaf reached by another suffix");
        ni.claimed = true;
        // A leaf's index is the start of its suffix within its own string.
        if (node->index != static_cast<int32_t>(start))
            return at("ends at a leaf with index " + std::to_string(node->index));
        // The label must name this very object, not one with equal items. up_edge can't be null
        // here: start is below n, so at least one edge was followed.
        if (node->up_edge->label.string != s) return at("leaf edge names another string");
        return "";
    }

    // Where s[from .. from+count-1] ends when followed from the root, if at a
    // node; null when it ends inside an edge or leaves the tree.
    TreeNode *locate(ItemString *s, uint32_t from, uint64_t count) {
        // A count of 0 skips the loop and gives the root, which is the right link target for a
        // node of depth 1.
        TreeNode *node = tree_->root;
        uint64_t done = 0;
        while (done < count) {
            TreeEdge *e = sfa_node_find_edge(node, s, from + static_cast<uint32_t>(done));
            if (e == nullptr) return nullptr;
            uint32_t len = sfa_edge_length(e);
            // The edge reaches beyond the wanted path, which therefore ends inside it and not at a
            // node.
            if (done + len > count) return nullptr;
            for (uint32_t t = 0; t < len; t++)
                if (!sfa_string_items_equal(e->label.string,
                                            static_cast<uint32_t>(e->label.start) + t, s,
                                            from + static_cast<uint32_t>(done) + t))
                    return nullptr;
            done += len;
            node = e->dst;
        }
        return node;
    }

    // Works out each inner node's link target afresh from the root instead of relying on other
    // links, so one wrong link can't hide another.
    std::string links() {
        for (auto &entry : info_) {
            TreeNode *node = const_cast<TreeNode *>(entry.first);
            if (node == tree_->root || node->edges == nullptr) continue;
            const NodeInfo &ni = entry.second;
            if (ni.rep == nullptr) return node_name(node) + ": on no suffix path";
            // Drops the first item of the node's path. For a node "ab" met on the suffix of "xabc"
            // that starts at 1, rep_start is 1 and depth 2, so one item is followed from index 2,
            // namely "b".
            TreeNode *target = locate(ni.rep, ni.rep_start + 1, ni.depth - 1);
            if (target == nullptr)
                return node_name(node) + ": its path without the first item is no node";
            if (node->suffix_link != target)
                return node_name(node) + ": suffix link to " +
                       (node->suffix_link ? node_name(node->suffix_link) : std::string("null")) +
                       ", expected " + node_name(target);
        }
        return "";
    }

    SuffixTree *tree_;
    CheckOptions options_;
    // Without nulls or repeats, in the caller's order.
    std::vector<ItemString *> strings_;
    // Holds the nodes reached from the root, so having an entry means being in the tree.
    std::unordered_map<const TreeNode *, NodeInfo> info_;
    uint64_t leaves_ = 0;
};

// The last item is the end marker and prints as "$" with the string's name, if it has one.
// One-byte items print as they are, wider ones as hex bytes in memory order, such as <0a00>.
std::string item_text(const ItemString *s, uint32_t index, const EndNames &names) {
    if (index + 1 == s->item_count) {
        auto it = names.find(s);
        return "$" + (it == names.end() ? std::string() : it->second);
    }
    // Widened before the multiplication, so that large strings don't overflow 32 bits.
    const unsigned char *item = s->items + static_cast<size_t>(index) * s->item_size;
    if (s->item_size == 1) return std::string(1, static_cast<char>(item[0]));
    std::string out = "<";
    char buf[3];
    for (uint32_t b = 0; b < s->item_size; b++) {
        std::snprintf(buf, sizeof buf, "%02x", item[b]);
        out += buf;
    }
    return out + ">";
}

}  // namespace

// Options other than suffix_links keep their defaults.
std::string check_tree(SuffixTree *tree, const std::vector<ItemString *> &strings,
                       bool check_suffix_links) {
    CheckOptions options;
    options.suffix_links = check_suffix_links;
    return check_tree(tree, strings, options);
}

std::string check_tree(SuffixTree *tree, const std::vector<ItemString *> &strings,
                       const CheckOptions &options) {
    return Checker(tree, strings, options).run();
}

// Shows one node's outgoing edges in list order without going deeper, for example "[ab] -> node,
// [$] -> leaf 2".
std::string dump_edges(const TreeNode *node, const EndNames &names) {
    if (node == nullptr) return "(null)";
    std::string out;
    for (const TreeEdge *e = node->edges; e != nullptr; e = e->sibling_next) {
        if (!out.empty()) out += ", ";
        out += "[";
        for (int64_t k = e->label.start; k <= *e->label.end; k++)
            out += item_text(e->label.string, static_cast<uint32_t>(k), names);
        out += "] -> ";
        out += e->dst->edges == nullptr ? "leaf " + std::to_string(e->dst->index) : "node";
    }
    return out;
}

// Writes out ids, indexes, links and list orders, so a change in any of these changes the text
// even if the tree spells the same suffixes. Nodes come off a stack, so the subtree of the last
// listed edge is printed first.
std::string dump_tree(const SuffixTree *tree) {
    if (tree == nullptr) return "(null)";
    std::ostringstream out;
    out << "strings " << tree->string_count << " next " << tree->next_string_index << " dup "
        << tree->allow_duplicates << " stale " << tree->masks_stale << " ext " << tree->extension
        << "\n";
    std::vector<const TreeNode *> stack;
    if (tree->root != nullptr) stack.push_back(tree->root);
    while (!stack.empty()) {
        const TreeNode *n = stack.back();
        stack.pop_back();
        out << "#" << n->id << " i" << n->index << " link "
            << (n->suffix_link ? std::to_string(n->suffix_link->id) : "-") << ":";
        for (const TreeEdge *e = n->edges; e != nullptr; e = e->sibling_next) {
            // "(s3 2..5* #7)" reads as string id 3, items 2 to 5, leading to node 7; the star
            // marks an end kept outside the edge. In the leaf ends below, a star marks the value
            // phase_end points at.
            out << " (s" << e->label.string->id << " " << e->label.start << ".." << *e->label.end
                << (e->label.end == &e->label.own_end ? "" : "*") << " #" << e->dst->id << ")";
            stack.push_back(e->dst);
        }
        out << "\n";
    }
    out << "leaves:";
    for (const TreeNode *n = tree->leaves; n != nullptr; n = n->leaf_next) out << " #" << n->id;
    out << "\nleaf ends:";
    for (const LeafEnd *le = tree->leaf_ends; le != nullptr; le = le->next)
        out << " " << le->value << (tree->phase_end == &le->value ? "*" : "");
    out << "\ntable:";
    if (tree->string_table != nullptr)
        for (int b = 0; b < SFA_STRING_TABLE_SIZE; b++)
            for (const TreeStringEntry *e = tree->string_table[b]; e != nullptr; e = e->next)
                out << " " << b << ":s" << (e->string ? e->string->id : 0) << "=" << e->index;
    out << "\n";
    return out.str();
}

// Follows path as one-byte items and returns null if it leaves the tree or stops inside an edge;
// an empty path gives the root. Leaves are not found this way, because their edges end in the end
// marker, which no character of path matches.
TreeNode *node_at(SuffixTree *tree, const std::string &path) {
    if (tree == nullptr || tree->root == nullptr) return nullptr;
    TreeNode *node = tree->root;
    size_t done = 0;
    while (done < path.size()) {
        TreeEdge *found = nullptr;
        for (TreeEdge *e = node->edges; e != nullptr && found == nullptr; e = e->sibling_next) {
            const ItemString *s = e->label.string;
            uint32_t first = static_cast<uint32_t>(e->label.start);
            // The last item is the end marker, so an edge that begins with it is passed over even
            // if its byte equals the wanted character.
            if (first + 1 < s->item_count && s->items[first] == static_cast<unsigned char>(path[done]))
                found = e;
        }
        if (found == nullptr) return nullptr;
        uint32_t len = sfa_edge_length(found);
        const ItemString *s = found->label.string;
        for (uint32_t t = 0; t < len; t++) {
            uint32_t k = static_cast<uint32_t>(found->label.start) + t;
            // The path ran out inside the label: with an edge "abc", the path "ab" stops at t = 2.
            if (done + t >= path.size()) return nullptr;
            if (k + 1 >= s->item_count || s->items[k] != static_cast<unsigned char>(path[done + t]))
                return nullptr;
        }
        done += len;
        node = found->dst;
    }
    return node;
}

// Keeps the order of the tree's leaf list from its head, not that of a walk over the edges. A null
// tree gives an empty result.
std::vector<int> leaf_indexes(const SuffixTree *tree) {
    std::vector<int> out;
    if (tree == nullptr) return out;
    for (const TreeNode *n = tree->leaves; n != nullptr; n = n->leaf_next) out.push_back(n->index);
    return out;
}

}  // namespace sfa_test
