// Backing of fresh memory ahead of its first writes, blocks of memory of
// their own for large lists, and an allocator whose containers leave the
// elements they add unset (kpgUncleared), for lists written whole before
// they are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

// Backs the pages wholly inside a block about to be written whole in one
// call: each first write to a fresh page is a fault of its own, and on a
// virtual machine the faults cost more than the writing. Where the call is
// not known or fails, the pages are backed as they are written.
void kpgBackPages(const void *first, size_t bytes);

// The pages of `page` bytes (a power of two) wholly inside the block of
// `bytes` at first, as addresses [from, end): from == end where none is.
struct kpgPageRange {
  uintptr_t from, end;
};
kpgPageRange kpgPagesInside(const void *first, size_t bytes, size_t page);

// Blocks from which the system's large pages are asked for where it hands
// them out on request: a list read at random all over its length (a mesh's
// triangles as a decimation works on them) then takes one address
// translation for each large page rather than for each small one, and
// those no longer fit the processor's cache of them. The request is a mark
// on a mapping, which outlives what lies in it: a block of KPG_LARGE_BLOCK
// bytes or more is a mapping of its own, starting on a large page and
// given back when freed, so that no other allocation ever shares the mark.
// Smaller ones, which seldom hold a large page whole, come from malloc
// (aligned to `align`, a power of two). The size freed is the size asked.
// A mapping the system refuses ends the program, as a failed malloc does.
constexpr size_t KPG_LARGE_BLOCK = size_t(4) << 20;
void *kpgLargeAlloc(size_t bytes, size_t align);
void kpgLargeFree(void *block, size_t bytes);

// An allocator of kpgLargeAlloc blocks for a standard container.
template <typename T>
struct kpgLargeAllocator {
  using value_type = T;
  kpgLargeAllocator() = default;
  template <typename U>
  kpgLargeAllocator(const kpgLargeAllocator<U> &) {}
  T *allocate(size_t n) { return static_cast<T *>(kpgLargeAlloc(n * sizeof(T), alignof(T))); }
  void deallocate(T *block, size_t n) { kpgLargeFree(block, n * sizeof(T)); }
  template <typename U>
  bool operator==(const kpgLargeAllocator<U> &) const {
    return true;
  }
};

// An allocator that makes the elements of a vector without clearing them
// first: a vector sized so and filled once touches its fresh memory once,
// where resize's zeroing would touch pages the system has just zeroed.
template <typename T>
struct kpgUncleared : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = kpgUncleared<U>;
  };
  kpgUncleared() = default;
  template <typename U>
  kpgUncleared(const kpgUncleared<U> &) {}
  template <typename U>
  void construct(U *p) {
    ::new (static_cast<void *>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U *p, Args &&...args) {
    ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
  }
};
