/*
 * Private to the engine: a standard-library allocator over the engine's
 * allocation layer, so that scratch containers obey failure injection.  A
 * failed allocation throws std::bad_alloc, which the engine catches before it
 * returns to its caller; no exception ever leaves an engine function.  Also
 * the assertion that a record drawn from a reserve exists: code that
 * reserves first never checks, nor falls back to allocating, afterwards.
 */
#ifndef SUFARBO_SFA_ALLOC_HPP
#define SUFARBO_SFA_ALLOC_HPP

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>
#include <deque>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "strings.h"

/* A fact that an earlier reservation guarantees, such as a record drawn from
 * a reserve that was sized for it.  Never compiled out: were the reservation
 * ever wrong, stopping at once is better than writing through a null
 * pointer.  __builtin_trap needs no library symbol, so the R build stays free
 * of calls that end the process by name. */
#define SFA_ASSERT(reserved_fact) \
    do { \
        if (__builtin_expect(!(reserved_fact), 0)) __builtin_trap(); \
    } while (0)

/* Notes that `bytes` of a live block from sfa_mem_alloc went back to the
 * system while the block is kept (pages released in place), so that the
 * count of bytes held, which the memory estimates are tested against,
 * follows what the process holds.  A block is noted once. */
extern "C" void sfa_mem_returned(void *block, uint64_t bytes);

namespace sfa {

template <typename T>
struct Allocator {
    using value_type = T;
    Allocator() noexcept = default;
    template <typename U>
    Allocator(const Allocator<U> &) noexcept {}
    T *allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        void *p = sfa_mem_alloc(n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, std::size_t) noexcept { sfa_mem_free(p); }
    template <typename U>
    bool operator==(const Allocator<U> &) const noexcept { return true; }
    template <typename U>
    bool operator!=(const Allocator<U> &) const noexcept { return false; }
};

template <typename T>
using Vector = std::vector<T, Allocator<T>>;

template <typename T>
using Deque = std::deque<T, Allocator<T>>;

/* Asks for huge pages over the whole 2 MB pages inside a large block that is
 * read at random: they spare most TLB misses.  Failure just leaves small
 * pages. */
inline void advise_huge(void *block, uint64_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t{1} << 21;
    if (bytes < 4 * kHuge) return;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
    if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace sfa

#endif
