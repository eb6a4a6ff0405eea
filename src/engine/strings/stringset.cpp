/*
 * String sets: an intrusive doubly linked list through the members' own
 * set_next / set_prev_link fields, newest member first.  A member's
 * set_prev_link addresses whichever pointer leads to it (the set's first or
 * its predecessor's set_next), so unlinking needs only the member.
 */
#include "strings.h"
#include "strings_internal.h"

namespace {

void unlink_member(ItemString *member) {
    if (member->set_next != nullptr) member->set_next->set_prev_link = member->set_prev_link;
    *member->set_prev_link = member->set_next;
}

}  // namespace

extern "C" {

StringSet *sfa_stringset_new(void) {
    return static_cast<StringSet *>(sfa_mem_alloc(sizeof(StringSet)));
}

void sfa_stringset_add(StringSet *set, ItemString *string) {
    if (set == nullptr || string == nullptr) return;
    string->set_next = set->first;
    if (set->first != nullptr) set->first->set_prev_link = &string->set_next;
    ++set->count;
    set->first = string;
    string->set_prev_link = &set->first;
}

void sfa_stringset_remove(StringSet *set, ItemString *string) {
    if (set == nullptr || string == nullptr) return;
    // Matched by id: the caller may hold any record carrying the member's id.
    const int64_t id = string->id;
    for (ItemString *member = set->first; member != nullptr; member = member->set_next) {
        if (member->id == id) {
            unlink_member(member);
            --set->count;
            return;
        }
    }
}

void sfa_stringset_foreach(StringSet *set, SfaStringVisitor visit, void *data) {
    if (set == nullptr || visit == nullptr) return;
    ItemString *member = set->first;
    while (member != nullptr) {
        visit(member, data);
        member = member->set_next;
    }
}

void sfa_stringset_free(StringSet *set) {
    if (set == nullptr) return;
    while (set->first != nullptr) {
        ItemString *member = set->first;
        unlink_member(member);
        sfa_string_free(member);
    }
    sfa_mem_free(set);
}

}  // extern "C"
