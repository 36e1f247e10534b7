// Pooled memory for the library's small objects (list items, connections, queue nodes,
// dictionaries, pooled strings): one TzeMemoryPool per size class, made on first use of its class.
//
// Requests of up to 16384 bytes come from the pools, larger ones from the heap. Memory is handed
// back with the same byte count it was taken with; that count picks the class again. Pooled memory
// stays with its pool for the life of the process.
//
// Size classes: n <= 1024 -> class (n - 1) / 32 (0..31), items of (class + 1) x 32 bytes;
// 1025..16384 -> class (n - 1) / 256 + 28 (32..91), items of (class - 27) x 256 bytes. A request of
// 0 bytes falls in class 0. Every pool is sized by its class, never by the request that made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zeclient/base/memory_pool.h"

namespace ze {

constexpr std::size_t kPoolLargestRequest = 16384;
constexpr int32_t kPoolClassCount = 92;
constexpr int32_t kPoolItemsPerBlock = 1024;

// The class of a request, or -1 when it is larger than kPoolLargestRequest.
int32_t PoolSizeClass(std::size_t n);
// The item size of a class (0 for a class outside 0..91).
std::size_t PoolClassItemSize(int32_t sizeClass);
// The item size a request is served with (0 when it goes to the heap).
std::size_t PoolItemSize(std::size_t n);

// n bytes, not cleared. std::bad_alloc when the heap is exhausted.
void* PoolAllocate(std::size_t n);
// Gives back memory taken with PoolAllocate(n) (the same n) and sets p to null; nothing for null.
void PoolReleaseRaw(void*& p, std::size_t n);
template <class T>
void PoolRelease(T*& p, std::size_t n) {
  void* raw = const_cast<void*>(static_cast<const void*>(p));
  PoolReleaseRaw(raw, n);
  p = nullptr;
}

// The pool of a class, or null while that class has not been used yet (for tests and figures).
const TzeMemoryPool* PoolOfClass(int32_t sizeClass);

// n bytes from the heap, all zero.
std::unique_ptr<uint8_t[]> AllocZeroed(std::size_t n);

}  // namespace ze
