/*
 * suffix_array.h: generalized suffix arrays with their LCP arrays, and the
 * longest repeated / shared substring searches over them.
 *
 * A suffix array is built over every string of a source at once.  Strings
 * are joined with a separator that orders before every item, so suffixes
 * sharing a prefix that lies inside their strings sit side by side, and every
 * common prefix stops at its strings' ends: no match runs from one string
 * into the next.  Items are ranked into the smallest alphabet that holds
 * them; when the ranks and the separator fit in a byte the joined text is
 * sorted as bytes, otherwise as a fixed-width big-endian encoding of the
 * ranks of which only the aligned suffixes are kept.
 *
 * Positions are (string, start): string is the 0-based index of the string
 * in the source, empty ones included, and start the 0-based index of the
 * first item.  Text order, the order of first occurrence, is string first,
 * then start.
 *
 * Threads: the build, the gathering of sfa_sa_matches, the whole of
 * sfa_sa_mems, the passages' pass and the pattern scans run on
 * options->threads threads; the other searches run on the calling thread.
 * Only the calling thread calls the poll function and the allocation layer;
 * workers touch nothing but the arrays they were handed, and none of the
 * process-wide state (listed in src/engine/STATE.md).
 *
 * Limits: positions are 64-bit from 2^31 - 1 of them on, so an index holds
 * up to 2^61 positions (items plus one separator per string), more than
 * memory allows; past that a build is refused with SFA_SA_TOO_LARGE.
 *
 * Failure convention: every operation returns an SFA_SA_* status; on any
 * status but SFA_SA_OK nothing is left allocated and outputs are untouched.
 */
#ifndef SUFARBO_SUFFIX_ARRAY_H
#define SUFARBO_SUFFIX_ARRAY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the items of a source are. */
enum {
    SFA_SA_BYTES = 1, /* one-byte items: data[i] holds lengths[i] bytes */
    SFA_SA_UTF8 = 2,  /* code points: data[i] holds lengths[i] bytes of UTF-8 text
                         (shortest forms, no surrogates, nothing above U+10FFFF) */
    SFA_SA_IDS = 4    /* four-byte items: data[i] holds lengths[i] uint32_t values */
};

/* Statuses. */
enum {
    SFA_SA_OK = 0,
    SFA_SA_NOMEM = 1,       /* memory ran out */
    SFA_SA_INTERRUPTED = 2, /* the poll function asked to stop */
    SFA_SA_INVALID = 3,     /* a null or malformed argument, or invalid UTF-8 */
    SFA_SA_TOO_LARGE = 4    /* more items than the index type can address */
};

/* The strings to index.  The source's memory is the caller's and must stay
 * unchanged while an index built from it lives: answers are positions, and
 * their texts are read from the source. */
typedef struct SaSource {
    int kind;                 /* SFA_SA_BYTES, SFA_SA_UTF8 or SFA_SA_IDS */
    size_t string_count;      /* strings, empty ones included */
    const void *const *data;  /* per string; may be null where the length is 0 */
    const size_t *lengths;    /* per string: bytes (BYTES, UTF8) or items (IDS) */
} SaSource;

/* Called on the calling thread between phases and at least every few
 * million items within a phase: done and total count work in the phase's
 * own units (done <= total), phase numbers the phase from 0.  A non-zero
 * result stops the operation, which returns SFA_SA_INTERRUPTED.  Phases
 * never go back within an operation.  The build's: 0 ranking the items,
 * 1 joining the strings, 2 the suffix sort (done 0 of 1 until it ends,
 * polled about every 50 ms on large inputs), 3 and 4 the LCP passes over
 * sampled positions, 5 the LCP in array order.  A search's: 0 finding the length, 1 the answers,
 * 2 their occurrences. */
typedef int (*SaPollFn)(int phase, uint64_t done, uint64_t total, void *data);

typedef struct SaOptions {
    int threads;     /* threads to run on; 0 or less reads as 1 */
    SaPollFn poll;   /* null: never stops */
    void *poll_data;
} SaOptions;

typedef struct SuffixArray SuffixArray; /* opaque */

/* Builds the index of every string of `source` into *out (release with
 * sfa_sa_free).  options may be null (one thread, no poll).  Returns
 * SFA_SA_INVALID for a null source or out, an unknown kind, null data or
 * lengths with strings to read, a null string of non-zero length, or
 * malformed UTF-8 (U+0000 is an item like any other).  Cost: the suffix
 * sort (O(n log n), libdivsufsort, on one thread) and linear LCP passes,
 * where n is the number of items plus one per string.  Peak memory above
 * the source, per item, with 32-bit positions: about 5.8 bytes for bytes,
 * ids and ASCII UTF-8 with one-byte ranks (at most 255 distinct items),
 * whose LCP passes read the source in place (text 1 + array 4 while
 * sorting, then the array with 1.8 bytes of LCP data and separators);
 * other UTF-8 keeps its one-byte text to the end (6.8).  Wider ranks sort
 * aligned groups of 2, 3 or 4 bytes (10, 15 or 20 bytes per item during
 * the sort); 64-bit positions add 4 bytes per sorted position.  Joined
 * texts from 2^22 to 2^28 items sort over 4 threads or more with a rank
 * per item beside the array (about 9.5 bytes).  The index itself holds about
 * 5.6 bytes per item (32-bit): the array, a one-byte LCP copy, and longer
 * LCP values as two bits per position.
 * A stop during divsufsort returns at once: the sort goes on alone on a
 * thread of its own, which frees its text and array when it ends
 * (sfa_sa_abandoned_bytes counts them until then); the threaded sort
 * stops within its next stretch of work. */
int sfa_sa_build(const SaSource *source, const SaOptions *options, SuffixArray **out);

/* The first string of a UTF-8 source that is not valid UTF-8 in the sense
 * sfa_sa_build reads it (shortest forms, no surrogates, nothing above
 * U+10FFFF), to name it when a build was refused; SIZE_MAX when every
 * string is valid, or for a null source or one of another kind.  Reads each
 * string once. */
size_t sfa_sa_first_invalid(const SaSource *source);

/* Bytes still held by suffix sorts that a stopped build left to finish on
 * their own thread; each gives its text and array back, and its bytes are
 * taken off, when it returns.  A memory guard adds them to what the next
 * call will take. */
uint64_t sfa_sa_abandoned_bytes(void);

/* Releases the index; null is ignored.  The source is not touched. */
void sfa_sa_free(SuffixArray *index);

/* Upper bound, in bytes, of the peak memory that building the index of
 * `source` and searching it can take (the source itself not counted, nor a
 * result's arrays: 16 bytes per answer and, located, 24 per occurrence plus
 * 24 per answer while they are gathered); 0 for a null or malformed source.
 * Reads the whole source to count its distinct items. */
uint64_t sfa_sa_memory_estimate(const SaSource *source);

/* The estimate for the widest ranks the source's kind allows, worked out
 * from the lengths alone, without reading the items: at least
 * sfa_sa_memory_estimate.  A caller with a limit asks for the exact
 * estimate only when this bound passes it.  0 for a null or malformed
 * source (text that is not UTF-8 is not seen here, as nothing is read). */
uint64_t sfa_sa_memory_bound(const SaSource *source);

/* What a search holds beside the index it reads, for the estimates below. */
enum {
    SFA_SA_HOLDS_INDEX = 0,    /* nothing: an index built or restored to keep */
    SFA_SA_HOLDS_LONGEST = 1,  /* sfa_sa_longest, repeated or in every string */
    SFA_SA_HOLDS_SHARED = 2,   /* sfa_sa_longest in min_strings >= 2 of the strings */
    SFA_SA_HOLDS_PASSAGES = 3, /* sfa_sa_passages */
    SFA_SA_HOLDS_MATCHES = 4,  /* sfa_sa_matches */
    SFA_SA_HOLDS_PATTERNS = 5  /* sfa_sa_find */
};

/* sfa_sa_memory_estimate and sfa_sa_memory_bound for building the index of
 * `source` and running one kind of search on it (SFA_SA_HOLDS_*): each kind
 * counts only the scratch that search draws (the marks of its answers, the
 * text decoded to code points, the suffixes' left items), where the two
 * above take the largest over every kind.  A search's answers, rows and
 * occurrences are not counted.  0 for an unknown kind, or as above. */
uint64_t sfa_sa_search_estimate(const SaSource *source, int search);
uint64_t sfa_sa_search_bound(const SaSource *source, int search);

/* Items indexed (separators not counted), strings of the source, and bytes
 * held by the index now (a borrowed order, see SaOrder, is the caller's and
 * not counted); 0 for null. */
uint64_t sfa_sa_item_count(const SuffixArray *index);
uint64_t sfa_sa_string_count(const SuffixArray *index);
uint64_t sfa_sa_memory_used(const SuffixArray *index);

/* ---------------------------------------------------------------------------
 * Longest substrings
 *
 * A substring qualifies in repeated mode when it occurs at least twice
 * (overlaps count, in one string or in several), in shared mode when it
 * occurs in at least min_strings different strings.  L is the greatest
 * length of a qualifying substring, and T = min(L, max_length) (T = L when
 * max_length is 0).  The answers are every distinct qualifying substring of
 * exactly T items, in the order of their first occurrence; there are none
 * when T is 0 or T < min_length.  min_strings larger than the number of
 * strings gives no answer.
 * ------------------------------------------------------------------------- */

enum {
    SFA_SA_REPEATED = 0, /* occurs at least twice */
    SFA_SA_SHARED = 2    /* occurs in at least min_strings strings */
};

typedef struct SaQuery {
    int mode;             /* SFA_SA_REPEATED or SFA_SA_SHARED */
    uint64_t min_strings; /* shared mode: 1 or more */
    uint64_t min_length;  /* answers shorter than this are not given */
    uint64_t max_length;  /* 0: no bound */
    int locate;           /* non-zero: every occurrence too */
} SaQuery;

typedef struct SaPosition {
    uint64_t string; /* index of the string in the source */
    uint64_t start;  /* index of the first item in that string */
} SaPosition;

typedef struct SaOccurrence {
    uint64_t answer; /* index of the answer in SaResult.answers */
    uint64_t string;
    uint64_t start;
} SaOccurrence;

/* A search's answer.  Zero-fill before the first use; the arrays are
 * released with sfa_sa_result_free.  A search that succeeds releases what a
 * result held before filling it anew. */
typedef struct SaResult {
    uint64_t length;            /* items of every answer (T); 0 with no answer */
    size_t answer_count;
    SaPosition *answers;        /* first occurrence of each answer, in text order */
    size_t occurrence_count;    /* locate only; otherwise 0 */
    SaOccurrence *occurrences;  /* by answer, then string, then start; overlaps all listed */
} SaResult;

/* Runs `query` over the index into *result.  options may be null.  Returns
 * SFA_SA_INVALID for a null index, query or result, an unknown mode, or
 * min_strings 0 in shared mode.  Cost: linear in the number of items, plus
 * the size of the answer (and sorting each answer's occurrences); repeated
 * mode skips every stretch of the array that cannot hold an answer. */
int sfa_sa_longest(const SuffixArray *index, const SaQuery *query, const SaOptions *options,
                   SaResult *result);

/* Releases the arrays of a result and zero-fills it; null is ignored. */
void sfa_sa_result_free(SaResult *result);

/* ---------------------------------------------------------------------------
 * Passages: every maximal repeat
 *
 * A passage is a substring w of at least min_length items that occurs at
 * least twice (overlaps count) and is maximal: every extension of w by one
 * item, to the right or to the left, occurs at fewer places than w.  (An
 * occurrence at the start of a string has no item to its left, one at the
 * end none to its right: neither extends.)  These are the right-maximal
 * substrings, the LCP intervals, whose occurrences do not all follow the
 * same item.  With min_strings k >= 2, only passages whose occurrences lie
 * in at least k different strings are given.
 *
 * Passages come in the order of their first occurrence; two with the same
 * first occurrence, the longer first.  Each carries its number of
 * occurrences and of distinct strings.  Located, every occurrence is listed,
 * by passage, then string, then start.
 * ------------------------------------------------------------------------- */

typedef struct SaPassageQuery {
    uint64_t min_length;  /* 1 or more */
    uint64_t min_strings; /* 1 (any) or more */
    int locate;           /* non-zero: every occurrence too */
} SaPassageQuery;

typedef struct SaPassage {
    SaPosition first;     /* first occurrence, in text order */
    uint64_t length;      /* items */
    uint64_t occurrences; /* 2 or more */
    uint64_t strings;     /* distinct strings among the occurrences */
} SaPassage;

/* Zero-fill before the first use; release with sfa_sa_passages_free.  A
 * search that succeeds releases what the record held before. */
typedef struct SaPassages {
    size_t count;
    SaPassage *passages;
    size_t occurrence_count;   /* located only; otherwise 0 */
    SaOccurrence *occurrences; /* .answer indexes passages */
} SaPassages;

/* Every passage of the index under `query` into *result.  The index's
 * source must still be the one it was built from: the items left of the
 * occurrences are read from it.  SFA_SA_INVALID for nulls, min_length 0 or
 * min_strings 0, or a source whose kind, strings or item counts are not the
 * index's.  Cost: one pass over the array, O(m log d) for a longest string
 * of d items, plus the answer (the occurrences when located, sorted within
 * each passage); scratch of a few bytes per item (4 more for UTF-8, decoded
 * once), and a stack as deep as the longest repeat.  The pass runs on
 * options->threads threads from parallel sizes on, over ranges of the
 * array cut where no passage of min_length crosses (a few KiB more per
 * thread, within the marks' share); the rest on the calling thread.  Polls
 * in phase 0 (the pass, UTF-8 decoding first), 1 (ordering) and 2
 * (occurrences).  A caller that must bound the rows of a
 * located answer asks first without locate and sums the occurrences. */
int sfa_sa_passages(const SuffixArray *index, const SaSource *source, const SaPassageQuery *query,
                    const SaOptions *options, SaPassages *result);

void sfa_sa_passages_free(SaPassages *result);

/* ---------------------------------------------------------------------------
 * Shared coverage
 *
 * For two strings s and t (t may be s), the coverage of s by t is the
 * number of items of s that lie in a substring of at least min_length items
 * occurring in t too (for t = s, at another place of s).  It is the size of
 * the union, over the maximal exact matches between s and t, of the
 * stretches of s they cover.  Cells with a coverage of 0 are left out.
 *
 * Work goes by pieces: for each interval of the array of depth at least
 * min_length whose suffixes do not all follow one item, each suffix of
 * string s has one piece per string t it meets there in another child with
 * a different item before (or at a string start).  Pieces are counted
 * always and held only up to max_pieces, so that a caller bounds the memory
 * of the search before it is spent.
 * ------------------------------------------------------------------------- */

typedef struct SaCoverageQuery {
    uint64_t min_length; /* 1 or more */
    uint64_t max_pieces; /* past this many pieces, only SaCoverage.pieces is filled */
} SaCoverageQuery;

typedef struct SaCoverageCell {
    uint64_t of;     /* the string covered */
    uint64_t with;   /* the string it shares with */
    uint64_t shared; /* items of `of` covered */
} SaCoverageCell;

/* Zero-fill before the first use; release with sfa_sa_coverage_free. */
typedef struct SaCoverage {
    uint64_t pieces; /* the pieces of the coverage, also past max_pieces */
    size_t count;    /* cells: 0 past max_pieces */
    SaCoverageCell *cells; /* by of, then with */
} SaCoverage;

/* The non-zero cells of the coverage of the index's strings with one
 * another into *result; the source as for sfa_sa_passages.  SFA_SA_INVALID
 * for nulls, min_length 0 or a source that is not the index's.  Cost: one
 * walk of the array, plus the maximal exact matches of min_length items or
 * more; memory of up to 72 bytes a piece held (24 of them in the cells),
 * 8 a string, one position an item, and for UTF-8 4 more an item.
 * Runs on the calling thread alone; polls in phase 0 (UTF-8 decoding, then
 * the walk) and 1 (the cells). */
int sfa_sa_coverage(const SuffixArray *index, const SaSource *source, const SaCoverageQuery *query,
                    const SaOptions *options, SaCoverage *result);

void sfa_sa_coverage_free(SaCoverage *result);

/* ---------------------------------------------------------------------------
 * Maximal exact matches
 *
 * The strings of the index split into a query, strings [0, query_strings),
 * and a reference, the rest.  A match is a pair of occurrences of one
 * substring of at least min_length items, one in the query and one in the
 * reference, that extends neither left nor right: the items before the two
 * differ (or one of them starts its string), and so do the items after (or
 * one of them ends its string).  With no reference (query_strings equal to
 * the number of strings) the pairs are two different occurrences within the
 * query, each pair once, its earlier occurrence (in text order) first.
 * unique keeps only some matches (SFA_SA_UNIQUE...): those whose substring
 * occurs exactly once in the whole query and once in the reference (with no
 * reference: exactly twice), or, per query string, those whose substring
 * occurs exactly once in the reference and once in the match's own query
 * string, however often the other query strings hold it (as MUMmer's
 * `mummer -mum` matches each query record on its own).
 *
 * Matches come sorted by query string, query start, reference string,
 * reference start.
 * ------------------------------------------------------------------------- */

enum {
    SFA_SA_ALL_MATCHES = 0,
    SFA_SA_UNIQUE = 1,          /* unique in the query and in the reference */
    SFA_SA_UNIQUE_PER_QUERY = 2 /* unique in its query string and in the reference;
                                   needs a reference */
};

typedef struct SaMatchQuery {
    uint64_t min_length;    /* 1 or more */
    uint64_t query_strings; /* 1 .. number of strings */
    int unique;             /* one of SFA_SA_ALL_MATCHES, SFA_SA_UNIQUE...*/
    int count_only;         /* non-zero: only SaMatches.total is filled */
    uint64_t max_listed;    /* listing: 0 lists every match; otherwise the matches are
                               listed only when there are at most this many, and past it
                               only SaMatches.total is filled, as with count_only */
} SaMatchQuery;

typedef struct SaMatch {
    uint64_t query_string;  /* with no reference: the earlier occurrence */
    uint64_t query_start;
    uint64_t ref_string;    /* an index among all the strings of the index */
    uint64_t ref_start;
    uint64_t length;
} SaMatch;

/* Zero-fill before the first use; release with sfa_sa_matches_free. */
typedef struct SaMatches {
    uint64_t total;  /* number of matches, also when count_only */
    size_t count;    /* matches in the array: total, or 0 when count_only */
    SaMatch *matches;
} SaMatches;

/* The matches of the index under `query` into *result; the source as for
 * sfa_sa_passages.  SFA_SA_INVALID for nulls, min_length 0, query_strings 0
 * or past the number of strings, an unknown unique (or unique per query
 * string with no reference), or a source that is not the index's.
 * Cost: linear in the items, plus the matches and their sort when they are
 * listed.  A count is worked out from the sizes of groups without listing
 * them, which is how max_listed bounds an answer before a row of it is
 * made.  Scratch of 4 bytes per item for the items left of the suffixes
 * (bytes and UTF-8; UTF-8 is decoded first, 4 more while it is gathered),
 * gathered on options->threads threads; the scans run on the calling
 * thread.  Unique per query string adds a log factor to the scan, and
 * scratch of 8 bytes per query string and about 64 per entry of the largest
 * run of the array whose adjacent LCPs reach min_length.  Polls in phase 0
 * (reading the source), 1 (the gathering and the scans) and 2 (writing the
 * matches). */
int sfa_sa_matches(const SuffixArray *index, const SaSource *source, const SaMatchQuery *query,
                   const SaOptions *options, SaMatches *result);

void sfa_sa_matches_free(SaMatches *result);

/* ---------------------------------------------------------------------------
 * Maximal exact matches without an index
 *
 * The matches of sfa_sa_matches with a reference and without unique (every
 * match, MUMmer's -maxmatch rows), between each of `query_count` query
 * sources and one reference source, found without a suffix array: the
 * smaller side is sampled into a table of k-mers (k-mers at every step-th
 * item, the step being what min_length leaves beyond k), and the other
 * side is read past it once, every position looked up, split over
 * options->threads threads.  Several query sources (the two strands of a
 * query) are one side together, so the reference is read or sampled once
 * for all of them.
 *
 * results[i] receives the matches of queries[i], sorted as sfa_sa_matches
 * sorts them, query_string counting within queries[i] and ref_string
 * within the reference.  count_only and max_listed apply to all the
 * sources together: when the matches are not listed, results[0].total
 * holds the count of all of them and the others 0.
 *
 * Every source must be of one kind (ASCII text given as bytes reads the
 * same as UTF-8: pass it as UTF-8 beside a UTF-8 side).  SFA_SA_INVALID for
 * nulls, no query source, min_length 0, mixed or unknown kinds, or
 * malformed UTF-8.  SFA_SA_DECLINED, with nothing filled, when the input
 * is so repetitive that the table's hits would outgrow a budget of a few
 * dozen per item: the joint suffix array of sfa_sa_matches is then the
 * cheaper way, and the caller takes it.
 *
 * Memory: the items of both sides (one byte each for bytes, four
 * otherwise), a table of about 16 bytes per sample, and 24 bytes per
 * match found, then 40 per match listed (twice while they are split by
 * source); sfa_sa_mems_memory bounds all but the matches.  Polls in phase
 * 0 (reading and sampling), 1 (the lookups) and 2 (writing the matches).
 * ------------------------------------------------------------------------- */

enum { SFA_SA_DECLINED = 5 }; /* sfa_sa_mems only: the joint index is the way */

typedef struct SaMemQuery {
    uint64_t min_length; /* 1 or more */
    int count_only;      /* as in SaMatchQuery */
    uint64_t max_listed; /* as in SaMatchQuery, over all the query sources */
    /* Non-zero: the sources are nucleotide bytes, matched whatever their
     * case, and each query source is matched on both strands in one pass;
     * `results` then holds 2 * query_count entries, the reverse
     * complements' after the sources' own, their starts counted along the
     * reverse complement.  The alphabet is SFA_DNA, SFA_RNA, or 0 for that
     * of the reference's letters (T or U), else the query's.  Letters that
     * are no IUPAC code, T and U both where the alphabet is read, or a
     * query letter without a complement give SFA_SA_INVALID; sources not
     * of bytes give SFA_SA_DECLINED. */
    int both_strands;
    int alphabet;
} SaMemQuery;

int sfa_sa_mems(const SaSource *reference, const SaSource *const *queries, size_t query_count,
                const SaMemQuery *query, const SaOptions *options, SaMatches *results);

/* Upper bound, in bytes, of what sfa_sa_mems holds on `threads` threads
 * besides the blocks of its matches (4096 a block, 24 bytes each, taken as
 * they are found); reads a byte source's items to count them.  0 for nulls
 * or min_length 0. */
uint64_t sfa_sa_mems_memory(const SaSource *reference, const SaSource *const *queries,
                            size_t query_count, uint64_t min_length, int threads);

/* ---------------------------------------------------------------------------
 * Saving and restoring an index
 *
 * The order of an index is its array of suffixes: entry j is the position,
 * in the joined text, of the j-th smallest suffix that starts an item.  In
 * the joined text string s begins at the sum, over the strings before it,
 * of their items plus one.  Saved with the strings, it restores the index
 * without the suffix sort; the LCP arrays are worked out again, in linear
 * time, which is cheaper than reading and checking them.
 * ------------------------------------------------------------------------- */

/* Writes entries [from, from + count) of the order into out.
 * SFA_SA_INVALID for a null index, a null out with count > 0, or a range
 * past sfa_sa_item_count(index). */
int sfa_sa_order(const SuffixArray *index, uint64_t from, uint64_t count, uint64_t *out);

/* The index's own array of positions, entry j as sfa_sa_order gives it, for
 * a caller that shows the order without copying it: *width (when width is
 * not null) is set to 4 (int32_t entries) or 8 (int64_t), and the array
 * holds sfa_sa_item_count(index) entries and lives as long as the index.
 * Null for a null index (*width then 0) and for an index of no items. */
const void *sfa_sa_order_array(const SuffixArray *index, int *width);

typedef struct SaOrder {
    int width;             /* 4: positions are uint32_t; 8: uint64_t */
    uint64_t count;        /* the items of the source */
    const void *positions;
    /* Non-zero: the index keeps reading `positions` as its own array
     * instead of a copy, which spares 4 or 8 bytes per item.  The caller
     * keeps the array unchanged and alive for the index's whole life (until
     * sfa_sa_free).  Only with the position width of the index built from
     * the same source, the one sfa_sa_order_array gives (8 once the sorted
     * text reaches 2^31 - 1 positions, else 4), else SFA_SA_INVALID.
     * Zero: the order is copied. */
    int borrowed;
} SaOrder;

/* Builds the index of `source` as sfa_sa_build does, taking `order` for the
 * suffix sort.  The order is checked first, in linear time (scratch
 * below): it must be a permutation of the source's item positions in
 * sorted order (suffixes equal up to their strings' ends in any order).
 * SFA_SA_INVALID for anything sfa_sa_build refuses, a null order, or an
 * order that is not the source's.  Same phases as the build, phase 2
 * being the check; the answers of the restored index are those of a built
 * one.  Memory: the order's copy (none when borrowed), and during the
 * check a bit per position for items of at most 256 values (bytes, ASCII
 * UTF-8, UTF-8 of one-byte ranks) or else an inverse of n positions; then
 * the LCP phases as in the build.  Bytes, ids and ASCII UTF-8 are read in
 * place throughout, without a joined text: a borrowed order of DNA peaks
 * at about 1.8 bytes per item beside the order itself. */
int sfa_sa_restore(const SaSource *source, const SaOrder *order, const SaOptions *options,
                   SuffixArray **out);

/* ---------------------------------------------------------------------------
 * Pattern look-ups
 *
 * The occurrences of a pattern (a string of items, inside one string of the
 * index) are the entries of one range of the array.
 * ------------------------------------------------------------------------- */

typedef struct SaRange {
    uint64_t first; /* array entry of the first occurrence */
    uint64_t count; /* occurrences, overlaps included; 0: first is where it would be */
} SaRange;

/* The range of each string of `patterns` (of the index's kind) into
 * ranges[0 .. patterns->string_count), with the index's source as for
 * sfa_sa_passages.  An empty pattern matches at every item.  SFA_SA_INVALID
 * for nulls, a pattern source of another kind, malformed UTF-8, or a source
 * that is not the index's.  Cost: O(k log m) item reads for a pattern of k
 * items; a UTF-8 index decodes its source once per call (4 bytes per item
 * of scratch), so look many patterns up in one call.  The patterns are
 * split over options->threads threads once they cost about a million item
 * reads; polls in phase 0 (decoding) and 1 (the patterns). */
int sfa_sa_find(const SuffixArray *index, const SaSource *source, const SaSource *patterns,
                const SaOptions *options, SaRange *ranges);

/* The positions of array entries [first, first + count) into out, in text
 * order (string, then start).  SFA_SA_INVALID for nulls or a range past the
 * array.  Cost: O(c log c) for c entries. */
int sfa_sa_positions(const SuffixArray *index, uint64_t first, uint64_t count, SaPosition *out);

/* ---------------------------------------------------------------------------
 * Pattern scans, without an index
 *
 * The answers of sfa_sa_find and sfa_sa_positions over a source that has no
 * index: the text is read once by an automaton of all the patterns (Aho-
 * Corasick, its transitions a full table over the items the patterns hold),
 * which for many short patterns over a long text costs less than building
 * the index.  Patterns hold one item or more.  Text of bytes or UTF-8 is
 * matched as bytes, with patterns of kind SFA_SA_BYTES or SFA_SA_UTF8 alike:
 * valid UTF-8 meets valid UTF-8 only at character boundaries, so the
 * occurrences are those of the characters, and positions in UTF-8 text are
 * counted in characters.  Token ids (SFA_SA_IDS) are matched with patterns
 * of ids; an id that no string holds matches nothing.
 *
 * A scan is three calls on one scanner: sfa_scan_new reads the patterns,
 * sfa_scan_count reads the text and counts, and sfa_scan_locate, once,
 * after a count of the same text with the same options, lists the
 * occurrences.  The text runs on options->threads threads in contiguous
 * ranges, each read from the longest pattern's length before its start so
 * that no occurrence across a range boundary is lost or counted twice; only
 * the calling thread polls (phase 0 checking UTF-8 text, 1 the scan) and
 * allocates.
 * ------------------------------------------------------------------------- */

typedef struct SaScanner SaScanner; /* opaque */

/* What a scan of `patterns` over `text` takes, worked out before anything
 * is built: the text's items are not read (its lengths are), the patterns'
 * are. */
typedef struct SaScanShape {
    uint64_t text_items;   /* items of the text (bytes for UTF-8) */
    uint64_t pattern_items; /* items of all the patterns */
    uint64_t longest;      /* items of the longest pattern */
    uint64_t symbols;      /* distinct items in the patterns */
    uint64_t row_width;    /* cells of a row of the transition table */
    uint64_t memory;       /* upper bound, in bytes, of the scanner's peak, the
                              occurrences' array of a locate not counted
                              (16 bytes each) */
} SaScanShape;

/* The shape of a scan into *out.  SFA_SA_INVALID for nulls, a text kind
 * the patterns' kind cannot be matched with, an empty pattern, a null
 * string of non-zero length, or patterns that are malformed UTF-8 while
 * they or the text are UTF-8;
 * SFA_SA_TOO_LARGE when the table would pass 2^32 cells; SFA_SA_NOMEM.
 * Cost: one read of the patterns (sorting their ids, for tokens). */
int sfa_scan_shape(const SaSource *text, const SaSource *patterns, const SaOptions *options,
                   SaScanShape *out);

/* Builds the automaton of `patterns` (kept borrowed: they must outlive
 * the scanner) for text of kind text_kind into *out; release with
 * sfa_scan_free.  The statuses of sfa_scan_shape, and SFA_SA_INTERRUPTED
 * when options' poller asks to stop; it is polled in phase 0 as the
 * patterns go in and as their failure links are made.  options may be
 * null.  Cost: the patterns' items times the row width, in time and in
 * 4-byte cells. */
int sfa_scan_new(const SaSource *patterns, int text_kind, const SaOptions *options,
                 SaScanner **out);

/* Counts the occurrences (overlaps included) of every pattern in `text`
 * into counts[0 .. pattern count); duplicate patterns each get the count.
 * SFA_SA_INVALID for nulls, text of another kind than the scanner's, a
 * null string of non-zero length, or malformed UTF-8 text (checked before
 * the scan).  Cost: one read of the text, one table step an item, on the
 * threads. */
int sfa_scan_count(SaScanner *scanner, const SaSource *text, const SaOptions *options,
                   uint64_t *counts);

/* Writes every occurrence, by pattern, then string, then start, to out:
 * the rows of pattern i follow those of patterns 0 .. i - 1, counts[i] of
 * them as the last sfa_scan_count gave.  SFA_SA_INVALID without such a
 * count before, or when called twice.  Interrupted, out is left partly
 * written.  Cost: one more read of the text. */
int sfa_scan_locate(SaScanner *scanner, const SaSource *text, const SaOptions *options,
                    SaPosition *out);

/* Releases the scanner; null is ignored. */
void sfa_scan_free(SaScanner *scanner);

/* ---------------------------------------------------------------------------
 * Both strands of nucleotide text
 *
 * Matching a query on both strands of a DNA or RNA reference indexes the
 * reverse complement of each query string.  The letters are the IUPAC
 * nucleotide codes, in either case: A C G T U, the two-base codes R Y S W
 * K M, the three-base codes B D H V, and N.  Anything else is refused, the
 * gap '-' and '.' included: a gap complemented is still a gap, but an
 * index would match runs of gaps against each other as if they were
 * sequence, and a caller that means to keep them should split its strings
 * there instead.
 *
 * The alphabet is the caller's to decide, once for all the strings of a
 * call: T belongs to DNA only and U to RNA only, and the other codes to
 * both.  sfa_nucleotide_scan tells what a string holds, so that a caller
 * can pick RNA when U appears and refuse text that mixes T and U.
 * ------------------------------------------------------------------------- */

enum {
    SFA_DNA = 1, /* A <-> T; U is not a letter */
    SFA_RNA = 2  /* A <-> U; T is not a letter */
};

typedef struct SaNucleotideScan {
    size_t invalid; /* offset of the first byte that is no nucleotide code; length when none */
    size_t first_t; /* offset of the first T or t before `invalid`; length when none */
    size_t first_u; /* offset of the first U or u before `invalid`; length when none */
} SaNucleotideScan;

/* Reads bytes[0 .. length) into *out, stopping at the first byte that is
 * not a nucleotide code.  Nothing is written for a null out; bytes may be
 * null only when length is 0.  Cost: one table look-up per byte, with no
 * allocation. */
void sfa_nucleotide_scan(const void *bytes, size_t length, SaNucleotideScan *out);

/* Writes the reverse complement of bytes[0 .. length) in `alphabet`
 * (SFA_DNA or SFA_RNA) to out[0 .. length): out[i] is the complement of
 * bytes[length - 1 - i], in its case (R <-> Y, K <-> M, B <-> V, D <-> H;
 * S, W and N are their own).  Returns length when every byte is a letter
 * of the alphabet; otherwise the offset in `bytes` of the first one that
 * is not (a T in RNA, a U in DNA, or no nucleotide code at all), with out
 * partly written.  Returns SIZE_MAX, writing nothing, for an unknown
 * alphabet or a null bytes or out with length > 0.  The two ranges must
 * not overlap.  Cost: one table look-up per byte, with no allocation. */
size_t sfa_reverse_complement(const void *bytes, size_t length, int alphabet, void *out);

/* Writes bytes[0 .. length) to out[0 .. length) with the ASCII letters in
 * lower case and every other byte as it is: soft-masked sequence (repeats
 * in lower case) then reads as the same bases as the rest, as alignment
 * tools read it.  Returns the offset of the first byte that is no
 * nucleotide code (length when every byte is one), having written all of
 * out either way; SIZE_MAX, writing nothing, for a null bytes or out with
 * length > 0.  bytes and out may be the same range.  Cost: one table
 * look-up per byte, with no allocation. */
size_t sfa_nucleotide_fold(const void *bytes, size_t length, void *out);

/* The first run of plain bases at or after offset `from` of
 * bytes[0 .. length): A, C, G and T for SFA_DNA, A, C, G and U for
 * SFA_RNA, in either case.  Returns where the run starts and sets *end to
 * where it ends (one past its last base); returns length, with *end =
 * length, when no base is left.  Matching only such runs is matching with
 * every other letter (N, the IUPAC ambiguity codes, anything) matching
 * nothing.  Returns SIZE_MAX for an unknown alphabet or a null bytes (with
 * length > 0) or end.  Cost: one table look-up per byte read. */
size_t sfa_base_run(const void *bytes, size_t length, size_t from, int alphabet, size_t *end);

#ifdef __cplusplus
}
#endif

#endif /* SUFARBO_SUFFIX_ARRAY_H */
