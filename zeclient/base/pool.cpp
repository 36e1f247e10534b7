#include "zeclient/base/pool.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ze {

namespace {

// One pool per size class, made on first use. The table is filled without a lock: a thread that
// loses the race to install a class's pool throws its own away. The pools live until the process
// ends, so objects released during static destruction still find theirs.
std::array<std::atomic<TzeMemoryPool*>, kPoolClassCount>& PoolTable() {
  static auto* table = new std::array<std::atomic<TzeMemoryPool*>, kPoolClassCount>{};
  return *table;
}

TzeMemoryPool& PoolFor(int32_t sizeClass) {
  std::atomic<TzeMemoryPool*>& slot = PoolTable()[static_cast<std::size_t>(sizeClass)];
  TzeMemoryPool* pool = slot.load(std::memory_order_acquire);
  if (pool != nullptr) return *pool;
  auto fresh = std::make_unique<TzeMemoryPool>(PoolClassItemSize(sizeClass), kPoolItemsPerBlock);
  if (slot.compare_exchange_strong(pool, fresh.get(), std::memory_order_acq_rel)) {
    return *fresh.release();
  }
  return *pool;  // another thread installed it first
}

}  // namespace

int32_t PoolSizeClass(std::size_t n) {
  if (n > kPoolLargestRequest) return -1;
  if (n <= 1024) return n == 0 ? 0 : static_cast<int32_t>((n - 1) / 32);
  return static_cast<int32_t>((n - 1) / 256 + 28);
}

std::size_t PoolClassItemSize(int32_t sizeClass) {
  if (sizeClass < 0 || sizeClass >= kPoolClassCount) return 0;
  if (sizeClass < 32) return static_cast<std::size_t>(sizeClass + 1) * 32;
  return static_cast<std::size_t>(sizeClass - 27) * 256;
}

std::size_t PoolItemSize(std::size_t n) { return PoolClassItemSize(PoolSizeClass(n)); }

void* PoolAllocate(std::size_t n) {
  const int32_t sizeClass = PoolSizeClass(n);
  if (sizeClass < 0) return ::operator new(n);
  return PoolFor(sizeClass).Alloc();
}

void PoolReleaseRaw(void*& p, std::size_t n) {
  if (p == nullptr) return;
  const int32_t sizeClass = PoolSizeClass(n);
  if (sizeClass < 0) {
    ::operator delete(p);
    p = nullptr;
    return;
  }
  PoolFor(sizeClass).Dispose(p);
}

const TzeMemoryPool* PoolOfClass(int32_t sizeClass) {
  if (sizeClass < 0 || sizeClass >= kPoolClassCount) return nullptr;
  return PoolTable()[static_cast<std::size_t>(sizeClass)].load(std::memory_order_acquire);
}

std::unique_ptr<uint8_t[]> AllocZeroed(std::size_t n) {
  return std::make_unique<uint8_t[]>(n);  // value-initialised: all zero
}

}  // namespace ze
