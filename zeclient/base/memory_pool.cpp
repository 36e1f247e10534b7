#include "zeclient/base/memory_pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZE_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZE_POOL_POISON 1
#endif
#endif

#ifdef ZE_POOL_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace ze {

namespace {

// Free items and blocks are chained through their first bytes. Under AddressSanitizer a free item
// is poisoned, so a use after Dispose is caught although the memory stays with the pool.
void Poison(void* p, std::size_t n) {
#ifdef ZE_POOL_POISON
  __asan_poison_memory_region(p, n);
#else
  (void)p;
  (void)n;
#endif
}

void Unpoison(void* p, std::size_t n) {
#ifdef ZE_POOL_POISON
  __asan_unpoison_memory_region(p, n);
#else
  (void)p;
  (void)n;
#endif
}

void* LoadLink(const void* at) {
  void* link;
  std::memcpy(&link, at, sizeof link);
  return link;
}

void StoreLink(void* at, void* link) { std::memcpy(at, &link, sizeof link); }

std::size_t RoundItemSize(std::size_t itemSize) {
  constexpr std::size_t kLink = sizeof(void*);
  if (itemSize < kLink) return kLink;
  return (itemSize + kLink - 1) / kLink * kLink;
}

int32_t FitItemsPerBlock(std::size_t itemSize, int32_t itemsPerBlock) {
  std::size_t n = itemsPerBlock > 0 ? static_cast<std::size_t>(itemsPerBlock) : 1;
  if (n * itemSize > TzeMemoryPool::kMaxBlockPayload)
    n = TzeMemoryPool::kMaxBlockPayload / itemSize;
  // An item wider than a whole block's payload still gets a block of its own.
  if (n == 0) n = 1;
  return static_cast<int32_t>(n);
}

}  // namespace

TzeMemoryPool::TzeMemoryPool(std::size_t itemSize, int32_t itemsPerBlock)
    : itemSize_(RoundItemSize(itemSize)),
      itemsPerBlock_(FitItemsPerBlock(itemSize_, itemsPerBlock)),
      blockSize_(kBlockHeader + static_cast<std::size_t>(itemsPerBlock_) * itemSize_) {}

TzeMemoryPool::~TzeMemoryPool() {
  void* block = blocks_;
  while (block != nullptr) {
    Unpoison(block, kBlockHeader);
    void* next = LoadLink(block);
    Unpoison(block, blockSize_);
    std::free(block);
    block = next;
  }
}

void TzeMemoryPool::AddBlock() {
  auto* block = static_cast<uint8_t*>(std::malloc(blockSize_));
  if (block == nullptr) throw std::bad_alloc();
  StoreLink(block, blocks_);
  blocks_ = block;
  ++blockCount_;
  // The block's last item becomes the head; the first item ends the chain (on what was free
  // before, which is nothing when a block is added).
  uint8_t* items = block + kBlockHeader;
  void* next = freeList_;
  for (int32_t i = 0; i < itemsPerBlock_; ++i) {
    uint8_t* item = items + static_cast<std::size_t>(i) * itemSize_;
    StoreLink(item, next);
    next = item;
  }
  freeList_ = next;
  Poison(block, blockSize_);
}

void* TzeMemoryPool::Alloc() {
  TzePadLockGuard guard(lock_);
  if (freeList_ == nullptr) AddBlock();
  void* item = freeList_;
  Unpoison(item, itemSize_);
  freeList_ = LoadLink(item);
  return item;
}

void TzeMemoryPool::Dispose(void*& item) {
  if (item == nullptr) return;
  {
    TzePadLockGuard guard(lock_);
    StoreLink(item, freeList_);
    freeList_ = item;
    Poison(item, itemSize_);
  }
  item = nullptr;
}

int32_t TzeMemoryPool::BlockCount() const {
  TzePadLockGuard guard(lock_);
  return blockCount_;
}

}  // namespace ze
