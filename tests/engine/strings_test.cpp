// Item strings, item operations, spans, printers and string sets.
#include <cstring>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "strings.h"
#include "strings_internal.h"

using sfa_test::FailureGuard;
using sfa_test::make_string;
using sfa_test::SetPtr;
using sfa_test::StringPtr;
using sfa_test::text_of;

namespace {

// Span over string[start .. end] (inclusive) with an optional extra item.
StringSpan span_of(ItemString *s, int32_t start, int32_t end, int32_t extra = 0) {
    // An extra of 0 means that there is no extra item, so item 0 cannot be shown as one.
    StringSpan span;
    sfa_span_init(&span);
    span.string = s;
    span.start = start;
    span.own_end = end;
    span.extra = extra;
    return span;
}

// item_count includes the end marker, so the marker's index is one less and equals the length:
// "abc" has an item_count of 4 and its marker at 3.
int32_t end_marker(const ItemString *s) { return static_cast<int32_t>(s->item_count - 1); }

// Takes 'a' and 'A' as equal, which the built-in compare does not, so a test can see whose compare
// was called. The bytes are read as unsigned because std::tolower accepts no negative values other
// than EOF.
int case_blind_compare(const void *a, const void *b) {
    const int x = std::tolower(*static_cast<const unsigned char *>(a));
    const int y = std::tolower(*static_cast<const unsigned char *>(b));
    return x - y;
}

// Writes the upper-case form, so a test can tell which ops did the copy.
void upper_copy(const void *src, void *dst) {
    *static_cast<unsigned char *>(dst) =
        static_cast<unsigned char>(std::toupper(*static_cast<const unsigned char *>(src)));
}

// The counterpart of upper_copy: with one on the source and the other on the destination, the case
// of the copied letter names the record that was used.
void lower_copy(const void *src, void *dst) {
    *static_cast<unsigned char *>(dst) =
        static_cast<unsigned char>(std::tolower(*static_cast<const unsigned char *>(src)));
}

// Puts the built-in operations back into the shared record when a test ends.
struct DefaultsGuard {
    // Runs on each way out of a test, also when an ASSERT returns early; otherwise the changed
    // record would affect the tests that follow. Null arguments select the built-ins.
    ~DefaultsGuard() { sfa_ops_set_defaults(nullptr, nullptr, nullptr); }
};

// A string given such a record stores just the pointer, so the record needs an owner of its own in
// the test.
struct OpsDeleter {
    void operator()(ItemOps *ops) const { sfa_ops_free(ops); }
};
using OpsPtr = std::unique_ptr<ItemOps, OpsDeleter>;

// For texts that the hexadecimal printer allocates. Texts from the default printer live in its
// ring, and "<eos>" is a constant, so neither may be put in a TextPtr.
struct TextDeleter {
    void operator()(char *text) const { sfa_mem_free(text); }
};
using TextPtr = std::unique_ptr<char, TextDeleter>;

// ---------------------------------------------------------------------------
// Ids, creation and release
// ---------------------------------------------------------------------------

TEST(ItemStringIds, EveryCreationDrawsTheNextIdEvenWhenItFails) {
    FailureGuard guard;
    StringPtr a(make_string("a"));
    ASSERT_TRUE(a);
    // The ids expected from here: a has base, the borrowed record base + 1, the failed "b" uses up
    // base + 2, "c" draws none, d gets base + 3 and e base + 4.
    const int64_t base = a->id;

    char items[2] = {'x', 'y'};
    ItemString borrowed;
    sfa_string_init_borrowed(&borrowed, items, 1, 2);
    EXPECT_EQ(borrowed.id, base + 1);

    sfa_mem_fail_after(2);  // the record succeeds, its item buffer fails
    EXPECT_EQ(make_string("b"), nullptr);
    EXPECT_TRUE(sfa_mem_failure_fired());

    sfa_mem_fail_after(1);  // the record itself fails: no id drawn
    EXPECT_EQ(make_string("c"), nullptr);
    EXPECT_TRUE(sfa_mem_failure_fired());

    StringPtr d(make_string("d"));
    ASSERT_TRUE(d);
    // A gap of one after the borrowed record shows that the id is drawn between the two
    // allocations: "b" got that far and "c" did not.
    EXPECT_EQ(d->id, base + 3);

    // Ids are not reused after a release.
    a.reset();
    StringPtr e(make_string("e"));
    EXPECT_EQ(e->id, base + 4);
}

// The arguments are the items, the size of one item in bytes and the number of items. A zero for
// either number gives null, whether or not items are passed.
TEST(SfaStringNew, RejectsEmptyShapesAndCopiesOrZeroFills) {
    EXPECT_EQ(sfa_string_new("abc", 1, 0), nullptr);
    EXPECT_EQ(sfa_string_new("abc", 0, 3), nullptr);
    EXPECT_EQ(sfa_string_new(nullptr, 0, 0), nullptr);

    // Null items with a valid shape are no error: the string is created with zeroed items, to be
    // filled later.
    StringPtr zeros(sfa_string_new(nullptr, 1, 3));
    ASSERT_TRUE(zeros);
    EXPECT_EQ(sfa_string_length(zeros.get()), 3u);
    // One more than the length, because the end marker is counted although it has no storage.
    EXPECT_EQ(zeros->item_count, 4u);
    EXPECT_EQ(text_of(zeros.get()), std::string(3, '\0'));

    // Items of four bytes: the size is kept per string, and the 12 bytes compared below are the
    // three stored items without the end marker.
    const uint32_t wide[3] = {0x01020304u, 0xA0B0C0D0u, 7u};
    StringPtr w(sfa_string_new(wide, 4, 3));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->item_size, 4u);
    EXPECT_EQ(w->item_count, 4u);
    EXPECT_EQ(std::memcmp(w->items, wide, sizeof wide), 0);
    EXPECT_EQ(w->borrowed, 0);
    // The string points at the shared record itself and has no copy of it, so a later change of
    // the defaults reaches it.
    EXPECT_EQ(w->ops, sfa_default_ops());
    EXPECT_EQ(w->set_next, nullptr);
    EXPECT_EQ(w->set_prev_link, nullptr);
}

TEST(SfaStringInitBorrowed, FillsTheRecordOrLeavesItUntouched) {
    char items[3] = {'a', 'b', 'c'};

    ItemString empty;
    // Filled with a nonzero pattern so that the null links checked below must have been written by
    // the call.
    std::memset(&empty, 0xAB, sizeof empty);
    // Length 0 is accepted here, unlike in sfa_string_new, and leaves a string that consists of
    // its end marker alone.
    sfa_string_init_borrowed(&empty, items, 1, 0);
    EXPECT_EQ(sfa_string_length(&empty), 0u);
    EXPECT_EQ(empty.item_count, 1u);
    EXPECT_EQ(empty.borrowed, 1);
    EXPECT_EQ(empty.items, reinterpret_cast<unsigned char *>(items));
    EXPECT_EQ(empty.ops, sfa_default_ops());
    EXPECT_EQ(empty.set_next, nullptr);  // the whole record is cleared first
    EXPECT_EQ(empty.set_prev_link, nullptr);

    struct Row {
        void *items;
        uint32_t item_size;
    } rows[] = {{nullptr, 1}, {items, 0}};
    // Null items or an item size of 0 make the call a no-op. The whole record is compared byte by
    // byte with its earlier state, so even a partly filled record would show.
    for (const Row &row : rows) {
        ItemString record;
        std::memset(&record, 0x5A, sizeof record);
        ItemString before = record;
        sfa_string_init_borrowed(&record, row.items, row.item_size, 3);
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    }
    sfa_string_init_borrowed(nullptr, items, 1, 3);  // ignored
}

TEST(SfaStringFree, BorrowedItemsSurviveAndKeepItemsHandsOverTheBuffer) {
    char items[4] = {'w', 'x', 'y', 'z'};
    // The record comes from sfa_mem_alloc because sfa_string_free releases the record itself, even
    // when it leaves borrowed items alone. A record on the stack could not be passed to it.
    auto *record = static_cast<ItemString *>(sfa_mem_alloc(sizeof(ItemString)));
    ASSERT_NE(record, nullptr);
    sfa_string_init_borrowed(record, items, 1, 4);
    sfa_string_free(record);  // ASan reports a bad free if the items were released
    EXPECT_EQ(std::string(items, 4), "wxyz");

    ItemString *owned = make_string("keep");
    // Releases the record and passes the item buffer to the caller, who must give it to
    // sfa_mem_free. The buffer holds bare items without a terminating NUL, hence the explicit
    // length of 4.
    void *buffer = sfa_string_free_keep_items(owned);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(static_cast<char *>(buffer), 4), "keep");
    sfa_mem_free(buffer);

    EXPECT_EQ(sfa_string_free_keep_items(nullptr), nullptr);
    sfa_string_free(nullptr);
    EXPECT_EQ(sfa_string_length(nullptr), 0u);
}

// Valid indexes run from 0 to the length, where the last is the end marker. Its address lies just
// behind the stored items and may be compared but not read.
TEST(SfaStringItem, AddressesItemsAndTheEndMarkerOnly) {
    StringPtr s(make_string("abc"));
    EXPECT_EQ(sfa_string_item(s.get(), 0), s->items);
    EXPECT_EQ(sfa_string_item(s.get(), 3), s->items + 3);  // end marker: no storage
    EXPECT_EQ(sfa_string_item(s.get(), 4), nullptr);
    // The largest index must be refused as well; a range check that first added 1 to it would wrap
    // to 0 and let it through.
    EXPECT_EQ(sfa_string_item(s.get(), UINT32_MAX), nullptr);

    const uint16_t wide[2] = {1, 2};
    StringPtr w(sfa_string_new(wide, 2, 2));
    // Addresses advance by item_size bytes: item 1 of a string with two-byte items is 2 bytes in.
    EXPECT_EQ(sfa_string_item(w.get(), 1), w->items + 2);
}

// ---------------------------------------------------------------------------
// Comparison and copying
// ---------------------------------------------------------------------------

TEST(SfaStringItemsEqual, EndMarkersEqualOnlyTheirOwnRecord) {
    StringPtr s(make_string("abc"));
    StringPtr twin(make_string("abc"));
    StringPtr other(make_string("abd"));
    // A copy with the same items and the same id is still another record.
    StringPtr copy(make_string("abc"));
    // With equal ids and equal items, only the address still tells the two records apart, so a
    // comparison of end markers by id would fail the row that uses copy.
    copy->id = s->id;
    struct Row {
        const ItemString *a;
        uint32_t i;
        const ItemString *b;
        uint32_t j;
        int expected;
    } rows[] = {
        {s.get(), 3, s.get(), 3, 1},       // own end marker
        {s.get(), 3, twin.get(), 3, 0},    // same items, other record
        {s.get(), 3, copy.get(), 3, 0},
        {s.get(), 3, s.get(), 2, 0},       // end marker vs stored item
        {s.get(), 2, s.get(), 3, 0},
        {s.get(), 0, twin.get(), 0, 1},
        {s.get(), 1, other.get(), 1, 1},
        {s.get(), 2, other.get(), 2, 0},
        {s.get(), 0, s.get(), 1, 0},
        {s.get(), 4, s.get(), 0, 0},       // out of range
        {s.get(), 0, s.get(), 4, 0},
        {nullptr, 0, s.get(), 0, 0},
        {s.get(), 0, nullptr, 0, 0},
    };
    // Stored items compare by value across records, end markers by identity. Index 3 is the marker
    // of a three-item string and 4 lies beyond it; anything out of range or null counts as
    // unequal.
    for (const Row &r : rows) {
        EXPECT_EQ(sfa_string_items_equal(r.a, r.i, r.b, r.j), r.expected)
            << "i=" << r.i << " j=" << r.j;
    }
}

// Equality is not symmetric when two strings have different ops. With the case-blind record on "a"
// alone, asking "a" against "A" gives 1, while the swapped question goes through the default
// compare and gives 0.
TEST(SfaStringItemsEqual, UsesOnlyTheFirstStringsCompare) {
    OpsPtr blind(sfa_ops_new(case_blind_compare, nullptr, nullptr));
    ASSERT_TRUE(blind);
    StringPtr lower(make_string("a"));
    StringPtr upper(make_string("A"));
    sfa_string_set_ops(lower.get(), blind.get());
    EXPECT_EQ(sfa_string_items_equal(lower.get(), 0, upper.get(), 0), 1);
    EXPECT_EQ(sfa_string_items_equal(upper.get(), 0, lower.get(), 0), 0);
}

TEST(SfaStringCommonRun, Table) {
    // A run within one record can include its end marker, so "abc" against itself from 0 gives 3 +
    // 1 = 4, while an equal string in another record stops at 3.
    StringPtr s(make_string("abc"));
    StringPtr twin(make_string("abc"));
    StringPtr abd(make_string("abd"));
    StringPtr abab(make_string("abab"));
    struct Row {
        const ItemString *a;
        uint32_t i;
        const ItemString *b;
        uint32_t j;
        uint32_t maximum;
        uint32_t expected;
    } rows[] = {
        {s.get(), 0, s.get(), 0, 100, 4},          // the end marker counts for the same record
        {s.get(), 2, s.get(), 2, 100, 2},
        {s.get(), 3, s.get(), 3, 100, 1},
        {s.get(), 0, twin.get(), 0, 100, 3},       // other record: stops at the end
        {s.get(), 0, twin.get(), 0, 2, 2},
        {s.get(), 0, twin.get(), 0, 0, 0},
        {s.get(), 0, abd.get(), 0, 100, 2},
        {s.get(), 1, twin.get(), 0, 100, 0},
        {abab.get(), 0, abab.get(), 2, 100, 2},    // self overlap ends at one end marker
        {s.get(), 4, s.get(), 0, 100, 0},
        {s.get(), 0, s.get(), 4, 100, 0},
        {nullptr, 0, s.get(), 0, 100, 0},
        {s.get(), 0, nullptr, 0, 100, 0},
    };
    // In "abab" from 0 and 2 the items a and b match; then position 2 meets the end marker at 4,
    // so the run is 2. maximum caps the result, and a maximum of 0 gives 0.
    for (const Row &r : rows) {
        EXPECT_EQ(sfa_string_common_run(r.a, r.i, r.b, r.j, r.maximum), r.expected)
            << "i=" << r.i << " j=" << r.j << " max=" << r.maximum;
    }
}

// Against a brute force over a two-letter alphabet, where long runs are common.
TEST(SfaStringCommonRun, MatchesBruteForce) {
    // The fixed seed makes each run draw the same strings, so a reported failure can be repeated.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 200; ++round) {
        std::string x, y;
        const int nx = 1 + static_cast<int>(rng() % 12), ny = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < nx; ++k) x += static_cast<char>('a' + rng() % 2);
        for (int k = 0; k < ny; ++k) y += static_cast<char>('a' + rng() % 2);
        StringPtr a(make_string(x));
        StringPtr b(make_string(y));
        // One round in three compares a string with itself, the case in which an end marker may
        // match. Equal text in two records must not have that effect, which is why bb has to be
        // the very same record as a.
        const bool same = rng() % 3 == 0;
        ItemString *bb = same ? a.get() : b.get();
        const std::string &ytext = same ? x : y;
        // The + 1 lets a start fall on the end marker itself, which is a valid position.
        const uint32_t i = rng() % (x.size() + 1), j = rng() % (ytext.size() + 1);
        // A run is at most 13 long, 12 items and a marker, so a maximum of 0 to 15 sometimes cuts
        // it and sometimes does not.
        const uint32_t maximum = rng() % 16;

        uint32_t expected = 0;
        while (expected < maximum) {
            const size_t p = i + expected, q = j + expected;
            const bool a_end = p == x.size(), b_end = q == ytext.size();
            // A run ends at the first end marker on either side. It counts one more step only if
            // both sides stand on the marker of the same record, which requires equal starts.
            if (a_end || b_end) {
                if (a_end && b_end && same) ++expected;
                break;
            }
            if (x[p] != ytext[q]) break;
            ++expected;
        }
        ASSERT_EQ(sfa_string_common_run(a.get(), i, bb, j, maximum), expected)
            << x << " " << ytext << " i=" << i << " j=" << j << " max=" << maximum;
    }
}

// The source's ops do the copy: item 1 of "ab" arrives in dst as 'B'. Had dst's ops been used, it
// would be 'b'.
TEST(SfaStringCopyItem, CopiesWithTheSourceOpsAndNeverAtEndMarkers) {
    OpsPtr upper(sfa_ops_new(nullptr, upper_copy, nullptr));
    OpsPtr lower(sfa_ops_new(nullptr, lower_copy, nullptr));
    StringPtr src(make_string("ab"));
    StringPtr dst(make_string("XY"));
    sfa_string_set_ops(src.get(), upper.get());
    sfa_string_set_ops(dst.get(), lower.get());

    sfa_string_copy_item(src.get(), 1, dst.get(), 0);
    EXPECT_EQ(text_of(dst.get()), "BY");

    struct Row {
        // For strings of two items, 2 is the end marker and 3 is out of range. On either side such
        // an index must leave the destination as it was, since the marker has no storage to read
        // or write.
        uint32_t i, j;
    } ignored[] = {{2, 0}, {0, 2}, {3, 0}, {0, 3}};
    for (const Row &r : ignored) {
        sfa_string_copy_item(src.get(), r.i, dst.get(), r.j);
        EXPECT_EQ(text_of(dst.get()), "BY") << r.i << "," << r.j;
    }
    sfa_string_copy_item(nullptr, 0, dst.get(), 0);
    sfa_string_copy_item(src.get(), 0, nullptr, 0);
    EXPECT_EQ(text_of(dst.get()), "BY");

    // A zero-filled string filled item by item, as the searches build paths.
    StringPtr path(sfa_string_new(nullptr, 1, 2));
    // This source has the default ops, so the letters arrive unchanged, and filling both items
    // turns the zeroed string into "qr".
    StringPtr plain(make_string("qr"));
    sfa_string_copy_item(plain.get(), 0, path.get(), 0);
    sfa_string_copy_item(plain.get(), 1, path.get(), 1);
    EXPECT_EQ(text_of(path.get()), "qr");
}

// As a signed byte 0x80 is -128 and 0xFF is -1, so both sort before 0x00 and 0x7F. The rows check
// for exactly -1, 0 or 1, not just for the sign.
TEST(SfaDefaultCompare, ReadsTheFirstByteAsSigned) {
    struct Row {
        unsigned char a, b;
        int expected;
    } rows[] = {
        {0x80, 0x7F, -1}, {0x7F, 0x80, 1}, {0xFF, 0x00, -1}, {0x00, 0xFF, 1},
        {'a', 'b', -1},   {'b', 'a', 1},   {0x80, 0x80, 0},  {0, 0, 0},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(sfa_default_compare(&r.a, &r.b), r.expected) << int(r.a) << " " << int(r.b);
    }
    const unsigned char x[2] = {'a', 1}, y[2] = {'a', 2};
    EXPECT_EQ(sfa_default_compare(x, y), 0);  // only the first byte counts
    // The second byte is a sentinel: the built-in copy moves one byte, so the 9 must survive.
    unsigned char dst[2] = {0, 9};
    sfa_default_copy(x, dst);
    EXPECT_EQ(dst[0], 'a');
    EXPECT_EQ(dst[1], 9);
}

// ---------------------------------------------------------------------------
// Ops records and the shared default record
// ---------------------------------------------------------------------------

TEST(SfaOpsNew, NullArgumentsBecomeBuiltIns) {
    OpsPtr ops(sfa_ops_new(nullptr, nullptr, nullptr));
    ASSERT_TRUE(ops);
    EXPECT_EQ(ops->compare_items, sfa_default_compare);
    EXPECT_EQ(ops->copy_item, sfa_default_copy);
    EXPECT_EQ(ops->print_span, sfa_default_print);

    // Declared before the defaults are changed, so that its destructor undoes the change however
    // the test ends.
    DefaultsGuard restore;
    sfa_ops_set_defaults(case_blind_compare, upper_copy, sfa_print_span_hex);
    OpsPtr later(sfa_ops_new(nullptr, nullptr, nullptr));  // built-ins, not the shared record's
    EXPECT_EQ(later->compare_items, sfa_default_compare);
    EXPECT_EQ(later->copy_item, sfa_default_copy);
    EXPECT_EQ(later->print_span, sfa_default_print);
    sfa_ops_free(nullptr);
}

// Strings refer to the shared record by pointer, so changing its contents also changes strings
// made earlier. own_lower was given a record of its own and must not notice.
TEST(SfaOpsSetDefaults, ChangesEveryStringOnTheSharedRecordAtOnce) {
    DefaultsGuard restore;
    StringPtr lower(make_string("a"));
    StringPtr upper(make_string("A"));
    OpsPtr own(sfa_ops_new(nullptr, nullptr, nullptr));
    StringPtr own_lower(make_string("a"));
    sfa_string_set_ops(own_lower.get(), own.get());

    EXPECT_EQ(sfa_string_items_equal(lower.get(), 0, upper.get(), 0), 0);
    // The nulls reset the other two operations to the built-ins; they do not mean "leave as it
    // is".
    sfa_ops_set_defaults(case_blind_compare, nullptr, nullptr);
    EXPECT_EQ(sfa_string_items_equal(lower.get(), 0, upper.get(), 0), 1);
    // own_lower is the first argument, so its own compare decides, although the second string is
    // on the changed shared record.
    EXPECT_EQ(sfa_string_items_equal(own_lower.get(), 0, upper.get(), 0), 0);
    EXPECT_EQ(sfa_default_ops()->copy_item, sfa_default_copy);

    // Restored here and not just by the guard, because the checks below are about this call
    // putting the built-ins back.
    sfa_ops_set_defaults(nullptr, nullptr, nullptr);
    EXPECT_EQ(sfa_string_items_equal(lower.get(), 0, upper.get(), 0), 0);
    EXPECT_EQ(sfa_default_ops()->compare_items, sfa_default_compare);
    EXPECT_EQ(sfa_default_ops()->print_span, sfa_default_print);
}

// The previous record is returned, so a caller can put it back later. Passing null selects the
// shared record and never leaves a string without ops; a null string gives null.
TEST(SfaStringSetOps, ReturnsThePreviousRecordAndNullMeansShared) {
    OpsPtr own(sfa_ops_new(nullptr, nullptr, nullptr));
    StringPtr s(make_string("a"));
    EXPECT_EQ(sfa_string_set_ops(s.get(), own.get()), sfa_default_ops());
    EXPECT_EQ(s->ops, own.get());
    EXPECT_EQ(sfa_string_set_ops(s.get(), nullptr), own.get());
    EXPECT_EQ(s->ops, sfa_default_ops());
    EXPECT_EQ(sfa_string_set_ops(nullptr, own.get()), nullptr);
}

// ---------------------------------------------------------------------------
// Spans
// ---------------------------------------------------------------------------

TEST(SfaSpan, InitAndCopyCaptureTheEndValue) {
    StringSpan span;
    // Garbage in each field, so the values checked below can come only from sfa_span_init.
    std::memset(&span, 0x7F, sizeof span);
    sfa_span_init(&span);
    EXPECT_EQ(span.string, nullptr);
    EXPECT_EQ(span.start, 0);
    EXPECT_EQ(span.own_end, 0);
    EXPECT_EQ(span.extra, 0);
    // An initialized span reads its end from its own field through this pointer. Redirecting the
    // pointer lets several spans share one end that moves.
    EXPECT_EQ(span.end, &span.own_end);
    sfa_span_init(nullptr);

    StringPtr s(make_string("abcdef"));
    // The label takes its end from this variable, not from its own_end of 0. A copy must therefore
    // read 4 through the pointer.
    int32_t shared_end = 4;
    StringSpan label = span_of(s.get(), 2, 0, 5);
    label.end = &shared_end;

    StringSpan copy;
    sfa_span_init(&copy);
    // Copying stores the end value that holds at this moment and does not take over the source's
    // pointer, so the copy is frozen while the label can still grow.
    sfa_span_copy(&label, &copy);
    EXPECT_EQ(copy.string, s.get());
    EXPECT_EQ(copy.start, 2);
    EXPECT_EQ(copy.extra, 5);
    EXPECT_EQ(copy.end, &copy.own_end);
    EXPECT_EQ(copy.own_end, 4);
    shared_end = 5;  // the label grows, the copy does not
    EXPECT_EQ(*copy.end, 4);

    // The destination's end pointer is kept and written through.
    int32_t outside = -9;
    // sfa_span_copy writes the end through the destination's pointer, so the destination has to be
    // initialized first. Here the current value 5 lands in outside, and own_end keeps its 0.
    StringSpan target;
    sfa_span_init(&target);
    target.end = &outside;
    sfa_span_copy(&label, &target);
    EXPECT_EQ(outside, 5);
    EXPECT_EQ(target.own_end, 0);

    // A null source or destination makes the call do nothing, so the end copied earlier is still
    // 4.
    sfa_span_copy(nullptr, &copy);
    sfa_span_copy(&label, nullptr);
    EXPECT_EQ(copy.own_end, 4);
}

// ---------------------------------------------------------------------------
// The default printer and whole-string printing
// ---------------------------------------------------------------------------

TEST(SfaDefaultPrint, Table) {
    struct Row {
        std::string items;
        int32_t start, end, extra;  // end -1 here means "the end marker"
        std::string expected;
    } rows[] = {
        {"abc", 0, -1, 0, "abc"},           // end marker prints nothing
        {"abc", 0, 2, 0, "abc"},
        {"abc", 1, 1, 0, "b"},
        {"abz", 0, 1, 2, "ab[z]"},
        {"abz", 1, 0, 2, "[z]"},            // end value start - 1: empty text
        {"abc", 2, 1, 0, ""},
        {"abc", -1, 0, 0, ""},              // empty span marker
        {"abz", -1, 0, 2, "[z]"},
        {"abc", 0, -1, 3, "abc"},           // extra at the end marker: no bracket
        {std::string("a\0bc", 4), 0, -1, 0, "a"},       // item 0 ends the text
        {std::string("a\0bz", 4), 0, 2, 3, "a[z]"},     // bracket follows what precedes it
        {std::string("ab\0", 3), 0, 1, 2, "ab["},        // "[%c]" of byte 0 leaves "["
        {"\x80\xff", 0, -1, 0, "\x80\xff"},
    };
    // Items start to end are printed as characters, then the extra item in brackets: "abz" with 0,
    // 1 and extra 2 gives "ab[z]". A zero item ends the text in front of it but does not suppress
    // the bracket.
    for (const Row &r : rows) {
        StringPtr s(make_string(r.items));
        // The table cannot know an end marker's index before the string exists, so -1 stands in
        // for it. A start of -1 is passed on as it is and means an empty span.
        StringSpan span = span_of(s.get(), r.start, r.end == -1 ? end_marker(s.get()) : r.end,
                                  r.extra);
        const char *text = sfa_default_print(&span);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), r.expected) << "start=" << r.start << " end=" << r.end;
    }
}

// The printed text belongs to the printer and stays valid for two more ring prints. Callers that
// need it longer must copy it, since the slot is then written again.
TEST(SfaDefaultPrint, RingRotatesThroughThreeSlotsAndEosLeavesItAlone) {
    StringPtr s(make_string("abcdef"));
    StringSpan a = span_of(s.get(), 0, 0), b = span_of(s.get(), 1, 1),
               c = span_of(s.get(), 2, 2), d = span_of(s.get(), 3, 3),
               eos = span_of(s.get(), 6, 6);

    // The prints run in the order a, eos, b, c. Had the eos print taken a slot, c would have
    // overwritten a's text and the check that pa still reads "a" would fail.
    const char *pa = sfa_default_print(&a);
    const char *pe = sfa_default_print(&eos);
    const char *pb = sfa_default_print(&b);
    const char *pc = sfa_default_print(&c);
    EXPECT_EQ(std::string(pe), "<eos>");
    EXPECT_NE(pa, pb);
    EXPECT_NE(pb, pc);
    EXPECT_NE(pa, pc);
    EXPECT_EQ(std::string(pa), "a");

    const char *pd = sfa_default_print(&d);  // the fourth ring print reuses a's slot
    EXPECT_EQ(pd, pa);
    EXPECT_EQ(std::string(pa), "d");
    EXPECT_EQ(std::string(pb), "b");
    EXPECT_EQ(std::string(pc), "c");
    // The eos text has one fixed address, so it can be recognized by pointer and does not expire
    // with the ring.
    EXPECT_EQ(sfa_default_print(&eos), pe);  // one constant text
}

TEST(SfaStringPrint, WholeStringsThroughTheirOwnPrinter) {
    StringPtr abc(make_string("abc"));
    EXPECT_EQ(std::string(sfa_string_print(abc.get())), "abc");
    EXPECT_EQ(sfa_string_print(nullptr), nullptr);

    char items[1] = {'q'};
    ItemString empty;
    // A length of 0 puts the start of the whole-string span on the end marker, which prints as
    // "<eos>".
    sfa_string_init_borrowed(&empty, items, 1, 0);
    StringPtr x(make_string("x")), y(make_string("y")), z(make_string("z"));
    const char *px = sfa_string_print(x.get());
    EXPECT_EQ(std::string(sfa_string_print(&empty)), "<eos>");  // ring not advanced
    sfa_string_print(y.get());
    sfa_string_print(z.get());
    // x, y, z and abc are the four ring prints since px, so abc comes back in the slot of x. If
    // the eos print had moved the ring, the address would differ.
    EXPECT_EQ(sfa_string_print(abc.get()), px);

    OpsPtr hex(sfa_ops_new(nullptr, nullptr, sfa_print_span_hex));
    // The string's own printer decides who owns the result: with the hexadecimal printer the text
    // is allocated and has to be released, while the default printer's text must not be.
    sfa_string_set_ops(abc.get(), hex.get());
    TextPtr codes(sfa_string_print(abc.get()));
    ASSERT_TRUE(codes);
    EXPECT_EQ(std::string(codes.get()), "61 62 63 ");
}

// A text longer than a ring slot comes back whole, and keeps its slot's
// lifetime: intact through the next two ring prints.
TEST(SfaStringPrint, LongStringsAreNeverCut) {
    std::string text(10000, ' ');
    // The letters repeat every 26 items, so a cut, shifted or partly overwritten text shows up as
    // a mismatch; a uniform filling would hide some of these.
    for (size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>('a' + k % 26);
    StringPtr s(make_string(text));
    StringPtr t(make_string(text.substr(0, 4095)));  // 4095 bytes + NUL: exactly a slot
    StringPtr u(make_string(text.substr(1, 5000)));

    const char *first = sfa_string_print(s.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first), text);
    const char *second = sfa_string_print(t.get());
    const char *third = sfa_string_print(u.get());
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    // Read again after the two other prints: growing their slots must not move or overwrite the
    // first text.
    EXPECT_EQ(std::string(first), text);
    EXPECT_EQ(std::string(second), text.substr(0, 4095));
    EXPECT_EQ(std::string(third), text.substr(1, 5000));

    // Long, short and long again through every slot: each text whole.
    for (int round = 0; round < 6; ++round) {
        ItemString *which = round % 2 == 0 ? s.get() : t.get();
        const char *p = sfa_string_print(which);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::strlen(p), sfa_string_length(which)) << round;
    }

    // With the bracket the text needs one byte more than the slot.
    StringSpan span = span_of(t.get(), 0, 4093, 4094);
    // Items 0 to 4093 are 4094 characters and the bracket adds three more, so the slot is too
    // small although the items alone would fit. The extra is the last of the 4095 items.
    const char *bracketed = sfa_default_print(&span);
    ASSERT_NE(bracketed, nullptr);
    EXPECT_EQ(std::string(bracketed), text.substr(0, 4094) + "[" + text[4094] + "]");
}

// ---------------------------------------------------------------------------
// The hexadecimal printer
// ---------------------------------------------------------------------------

std::string hex_oracle(const std::string &bytes) {
    // The line break is put before items 16, 32 and so on, not after a full line, so exactly 16
    // bytes end without a newline. The cast to unsigned char keeps a byte such as E9 from being
    // widened to FFFFFFE9.
    std::string out;
    char code[8];
    for (size_t k = 0; k < bytes.size(); ++k) {
        if (k != 0 && k % 16 == 0) out += '\n';
        std::snprintf(code, sizeof code, "%.2X ", static_cast<unsigned char>(bytes[k]));
        out += code;
    }
    return out;
}

TEST(SfaPrintSpanHex, LinesOfSixteenAgainstAnOracle) {
    std::string all;
    // The step 37 is odd, so the 40 values stay distinct modulo 256, and they fall on both sides
    // of 128. Swapped bytes and signed reads would both be seen.
    for (int k = 0; k < 40; ++k) all += static_cast<char>(k * 37 + 200);
    StringPtr s(make_string(all));
    // Lengths 1 to 40 cover the last byte of a line and the first of the next at 16, 17, 32 and
    // 33.
    for (int32_t n = 1; n <= 40; ++n) {
        StringSpan span = span_of(s.get(), 0, n - 1);
        TextPtr text(sfa_print_span_hex(&span));
        ASSERT_TRUE(text);
        EXPECT_EQ(std::string(text.get()), hex_oracle(all.substr(0, n))) << n;
    }
    // Lines are counted from the start of the span: with start 3 the first break comes after item
    // 18, not after item 15. The end marker at the end adds no code.
    StringSpan whole = span_of(s.get(), 3, end_marker(s.get()));
    TextPtr text(sfa_print_span_hex(&whole));
    EXPECT_EQ(std::string(text.get()), hex_oracle(all.substr(3)));
}

TEST(SfaPrintSpanHex, Table) {
    const std::string sixteen(16, 'A'), seventeen(17, 'A');
    const std::string line16 = "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 ";
    struct Row {
        std::string items;
        int32_t start, end, extra;  // end -1 here means "the end marker"
        std::string expected;
    } rows[] = {
        {"abc", 0, -1, 0, "61 62 63 "},
        {"abz", 0, 1, 2, "61 62 [7A]"},
        {"abc", -1, 0, 0, ""},
        {"abz", -1, 0, 2, "[7A]"},
        {std::string("\0\xff", 2), 0, -1, 0, "00 FF "},   // bytes, not a C string
        {"a\xe9", 0, 0, 1, "61 [E9]"},                     // extra read as unsigned
        {sixteen, 0, -1, 0, line16},
        {seventeen, 0, -1, 0, line16 + "\n41 "},
        {sixteen + sixteen, 0, -1, 0, line16 + "\n" + line16},
    };
    // The extra item follows the last code and its space directly, without a space of its own: "61
    // 62 [7A]". Zero bytes are printed as "00" and do not end the output as they do in the default
    // printer.
    for (const Row &r : rows) {
        StringPtr s(make_string(r.items));
        StringSpan span = span_of(s.get(), r.start, r.end == -1 ? end_marker(s.get()) : r.end,
                                  r.extra);
        TextPtr text(sfa_print_span_hex(&span));
        // An empty span still gives an allocated empty text, so null is left to mean that memory
        // ran out.
        ASSERT_TRUE(text);
        EXPECT_EQ(std::string(text.get()), r.expected) << "start=" << r.start;
    }
}

TEST(SfaPrintSpanHex, EosIsTheSharedConstant) {
    StringPtr s(make_string("ab"));
    StringSpan eos = span_of(s.get(), 2, 2);
    // Held as a plain pointer and not as a TextPtr, since releasing the constant would be an
    // error. Code that frees hexadecimal texts has to treat a span on the end marker separately.
    const char *hex = sfa_print_span_hex(&eos);
    EXPECT_EQ(std::string(hex), "<eos>");
    EXPECT_EQ(hex, sfa_default_print(&eos));  // never allocated, so never released
}

// ---------------------------------------------------------------------------
// String sets
// ---------------------------------------------------------------------------

// Checks the links of every member and returns the ids head first.
std::vector<int32_t> checked_ids(StringSet *set) {
    // set_prev_link is the address of the pointer that leads to a member: &set->first for the
    // head, otherwise the set_next field of the member before. With it a member can be unlinked
    // without treating the head separately. A wrong link would show only at a later removal, so
    // each one is checked here, and the count as well.
    std::vector<int32_t> ids;
    ItemString **link = &set->first;
    for (ItemString *m = set->first; m != nullptr; m = m->set_next) {
        EXPECT_EQ(m->set_prev_link, link);
        link = &m->set_next;
        ids.push_back(m->id);
    }
    EXPECT_EQ(static_cast<size_t>(set->count), ids.size());
    return ids;
}

// data points at the caller's counter, which is added to and not reset, so totals continue over
// several walks.
int count_visits(ItemString *, void *data) {
    ++*static_cast<int *>(data);
    return 1;
}

// New members go in at the head: adding x, y, x, z walks as z, x, y, x. Members are records, not
// values, so a second "x" is kept beside the first.
TEST(SfaStringSet, AddWalksNewestFirstAndIgnoresNulls) {
    SetPtr set(sfa_stringset_new());
    ASSERT_TRUE(set);
    EXPECT_EQ(set->first, nullptr);
    EXPECT_EQ(set->count, 0);
    int visits = 0;
    sfa_stringset_foreach(set.get(), count_visits, &visits);
    EXPECT_EQ(visits, 0);

    sfa_stringset_add(set.get(), make_string("x"));
    sfa_stringset_add(set.get(), make_string("y"));
    sfa_stringset_add(set.get(), nullptr);
    sfa_stringset_add(set.get(), make_string("x"));  // equal content: a second member
    sfa_stringset_add(set.get(), make_string("z"));
    EXPECT_EQ(sfa_test::set_texts(set.get()), (std::vector<std::string>{"z", "x", "y", "x"}));
    checked_ids(set.get());

    sfa_stringset_foreach(set.get(), count_visits, &visits);
    EXPECT_EQ(visits, 4);
    // Without a callback or a set there is nothing to walk, so the counter stays at 4.
    sfa_stringset_foreach(set.get(), nullptr, &visits);
    sfa_stringset_foreach(nullptr, count_visits, &visits);
    EXPECT_EQ(visits, 4);
    sfa_stringset_add(nullptr, nullptr);
}

TEST(SfaStringSet, RemoveUnlinksTheMemberWithThatId) {
    struct Row {
        const char *name;
        int remove;  // position from the head, in the set z y x
        std::vector<std::string> expected;
    } rows[] = {
        {"first", 0, {"y", "x"}},
        {"middle", 1, {"z", "x"}},
        {"last", 2, {"z", "y"}},
    };
    for (const Row &r : rows) {
        SetPtr set(sfa_stringset_new());
        ItemString *members[3] = {make_string("x"), make_string("y"), make_string("z")};
        for (ItemString *m : members) sfa_stringset_add(set.get(), m);
        // Adding x, y, z puts z at the head, so position p from the head is members[2 - p]. The
        // StringPtr takes over ownership because the set no longer frees a string once it has been
        // removed.
        StringPtr removed(members[2 - r.remove]);
        sfa_stringset_remove(set.get(), removed.get());
        EXPECT_EQ(sfa_test::set_texts(set.get()), r.expected) << r.name;
        checked_ids(set.get());
        // The search by id finds no match the second time. The count must stay at 2, so it may be
        // lowered only when a member is really unlinked.
        sfa_stringset_remove(set.get(), removed.get());  // twice: nothing left to match
        EXPECT_EQ(set->count, 2) << r.name;
        EXPECT_EQ(sfa_test::set_texts(set.get()), r.expected) << r.name;
    }

    SetPtr set(sfa_stringset_new());
    StringPtr only(make_string("only"));
    sfa_stringset_add(set.get(), only.get());
    // The string is still owned by only, so it has to leave the set before both go out of scope;
    // otherwise it would be released twice.
    sfa_stringset_remove(set.get(), only.get());
    EXPECT_EQ(set->first, nullptr);
    EXPECT_EQ(set->count, 0);
    sfa_stringset_remove(set.get(), only.get());  // empty set
    EXPECT_EQ(set->count, 0);

    // Any record carrying the member's id will do.
    ItemString *member = make_string("m");
    sfa_stringset_add(set.get(), member);
    ItemString stand_in;
    std::memset(&stand_in, 0, sizeof stand_in);
    stand_in.id = member->id;
    sfa_stringset_remove(set.get(), &stand_in);
    EXPECT_EQ(set->count, 0);
    // The removed member has no owner left, and the set will not release it, so the test has to.
    sfa_string_free(member);
    sfa_stringset_remove(set.get(), nullptr);
    sfa_stringset_remove(nullptr, &stand_in);
}

// Random adds and removes against a plain list model, links checked each step.
TEST(SfaStringSet, MatchesAListModel) {
    // model mirrors the set from the head on, outside holds the removed strings. The letters
    // repeat every 26 steps, so ids and not texts are compared.
    std::mt19937 rng(7);
    SetPtr set(sfa_stringset_new());
    std::vector<ItemString *> model;   // head first
    std::vector<ItemString *> outside;
    for (int step = 0; step < 400; ++step) {
        const unsigned op = rng() % 3;
        // With no member there is nothing to remove, so each operation becomes an add until the
        // set has one.
        if (op == 0 || model.empty()) {
            ItemString *s;
            // A removed string carries links from its former place; adding it again must set both
            // of them anew.
            if (!outside.empty() && rng() % 2 == 0) {  // re-add a removed string
                const size_t k = rng() % outside.size();
                s = outside[k];
                outside.erase(outside.begin() + static_cast<long>(k));
            } else {
                s = make_string(std::string(1, static_cast<char>('a' + step % 26)));
            }
            sfa_stringset_add(set.get(), s);
            model.insert(model.begin(), s);
        } else if (op == 1) {
            const size_t k = rng() % model.size();
            sfa_stringset_remove(set.get(), model[k]);
            outside.push_back(model[k]);
            model.erase(model.begin() + static_cast<long>(k));
        } else if (!outside.empty()) {
            // The id of a string that was removed earlier must match nothing and leave both list
            // and count alone.
            sfa_stringset_remove(set.get(), outside[rng() % outside.size()]);  // no member
        }
        std::vector<int32_t> expected;
        for (ItemString *m : model) expected.push_back(m->id);
        ASSERT_EQ(checked_ids(set.get()), expected) << "step " << step;
    }
    // Strings still in the set are released together with it; those in outside belong to the test.
    for (ItemString *s : outside) sfa_string_free(s);
}

TEST(SfaStringSetFree, ReleasesMembersButNotBorrowedItems) {
    char items[3] = {'b', 'o', 'r'};
    // sfa_stringset_free releases the records of its members, so this one also has to come from
    // sfa_mem_alloc. Its items are a local array, which must stay untouched.
    auto *record = static_cast<ItemString *>(sfa_mem_alloc(sizeof(ItemString)));
    ASSERT_NE(record, nullptr);
    sfa_string_init_borrowed(record, items, 1, 3);

    StringSet *set = sfa_stringset_new();
    sfa_stringset_add(set, make_string("owned"));
    sfa_stringset_add(set, record);
    sfa_stringset_add(set, make_string("more"));
    sfa_stringset_free(set);  // leaks or a bad free show up under ASan
    EXPECT_EQ(std::string(items, 3), "bor");
    sfa_stringset_free(nullptr);
}

// ---------------------------------------------------------------------------
// Exhausted memory
// ---------------------------------------------------------------------------

TEST(AllocationFailure, EveryAllocatingOperationGivesNull) {
    FailureGuard guard;
    StringPtr s(make_string("abz"));
    StringSpan span = span_of(s.get(), 0, 1, 2);

    // Fail the nth allocation for n = 1, 2, ... until one call no longer hits
    // it; each failing call must give null (ASan's leak check covers the rest).
    auto sweep = [](const char *name, auto call) {
        // An operation makes a limited number of allocations, so n finally passes the last of them
        // and the call succeeds. Starting at 1 without gaps means that each allocation fails once,
        // the ones after a partial success included.
        for (uint64_t n = 1;; ++n) {
            sfa_mem_fail_after(n);
            void *result = call();
            // The flag is read and the failure switched off before anything is checked, so the
            // countdown covers the call under test alone.
            const bool fired = sfa_mem_failure_fired();
            sfa_mem_fail_after(0);
            if (!fired) {
                EXPECT_NE(result, nullptr) << name;
                // The successful result goes to the caller, since each kind of record needs its
                // own release function.
                return result;
            }
            EXPECT_EQ(result, nullptr) << name << " n=" << n;
        }
    };
    sfa_string_free(static_cast<ItemString *>(
        sweep("sfa_string_new", [] { return static_cast<void *>(make_string("abc")); })));
    sfa_string_free(static_cast<ItemString *>(sweep(
        "zero-filled sfa_string_new", [] { return static_cast<void *>(sfa_string_new(nullptr, 4, 2)); })));
    sfa_ops_free(static_cast<ItemOps *>(sweep(
        "sfa_ops_new", [] { return static_cast<void *>(sfa_ops_new(nullptr, nullptr, nullptr)); })));
    sfa_stringset_free(static_cast<StringSet *>(
        sweep("sfa_stringset_new", [] { return static_cast<void *>(sfa_stringset_new()); })));
    // The span is captured by reference and has to outlive the sweep. It has a bracket item, so
    // that part of the printer is run under failure too.
    sfa_mem_free(sweep("sfa_print_span_hex",
                       [&span] { return static_cast<void *>(sfa_print_span_hex(&span)); }));
}

// A long text whose buffer cannot be had gives null and leaves the ring where
// it was; the next print of the same text succeeds in that same slot.
TEST(AllocationFailure, LongDefaultPrintGivesNullAndKeepsTheRing) {
    FailureGuard guard;
    // Larger than any other print of this program, so every slot must grow.
    StringPtr big(sfa_string_new(nullptr, 1, 1u << 21));
    ASSERT_TRUE(big);
    // The string was created with zero items, and the default printer would stop at the first one.
    // With 'k' everywhere the text is 2097152 characters long.
    std::memset(big->items, 'k', 1u << 21);
    StringPtr a(make_string("a")), b(make_string("b")), c(make_string("c"));

    // Three prints fill the ring once, so the next print is due in a's slot. That makes pa the
    // place where a wrong write or a wrong advance would show.
    const char *pa = sfa_string_print(a.get());
    sfa_string_print(b.get());
    sfa_string_print(c.get());
    // Growing the slot's buffer is the first allocation of the print that follows, and this makes
    // it fail.
    sfa_mem_fail_after(1);
    EXPECT_EQ(sfa_string_print(big.get()), nullptr);
    EXPECT_TRUE(sfa_mem_failure_fired());
    sfa_mem_fail_after(0);
    EXPECT_EQ(std::string(pa), "a");  // a's slot was not written

    // This print takes the slot after c, which is a's. Then b, c and a follow in their old slots.
    // Had the failed print advanced the ring, the last print would land elsewhere and not at pa.
    const char *whole = sfa_string_print(big.get());
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::strlen(whole), 1u << 21);
    EXPECT_EQ(std::string(sfa_string_print(b.get())), "b");
    EXPECT_EQ(std::string(sfa_string_print(c.get())), "c");
    EXPECT_EQ(sfa_string_print(a.get()), pa);  // a short text goes to the slot itself
}

}  // namespace
