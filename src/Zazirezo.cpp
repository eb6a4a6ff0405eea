/*
 * Zazirezo.cpp: the platform facts the engine and the binding rely on,
 * checked when the library is compiled rather than discovered at run time.
 *
 * The only initialisation code is R_init_Zazirezo (binding/registry.cpp),
 * which registers the entry points with R; the engine's process-wide state
 * (string and node id counters, the shared item operations, the print
 * rings: all of it is listed in src/engine/STATE.md) starts at its
 * load-time values.
 */
#include <climits>
#include <cstdint>

// Items of one byte are read and copied as bytes; R's strings are bytes.
static_assert(CHAR_BIT == 8, "the engine reads one-byte items as 8-bit bytes");
// Indexes into strings are 32-bit and stored in signed fields; sizes and
// offsets that reach the allocator are size_t.
static_assert(sizeof(int32_t) == 4 && sizeof(uint32_t) == 4, "32-bit indexes");
static_assert(sizeof(std::size_t) >= sizeof(uint32_t),
              "a string's byte size must fit the allocator's size type");
// R hands .C integers over as pointers to int, which the prefix entry point
// reads as 32-bit counts.
static_assert(sizeof(int) == sizeof(int32_t), "R integers are 32-bit");
