// TzeMemoryPool: fixed-size items carved from large blocks, handed out and taken back through a
// free list. Blocks go back to the heap only when the pool is destroyed.
//
// Block geometry: a block is a header (the link to the next block, padded so that the items after
// it are aligned for any type) followed by ItemsPerBlock() items of ItemSize() bytes. A free item
// holds the link to the next free item in its first bytes, so an item is at least one pointer wide
// and its size a whole number of pointers. The items of one block never take more than 32768
// bytes, except that a block always holds at least one item.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zeclient/base/pad_lock.h"

namespace ze {

class TzeMemoryPool {
 public:
  // Most bytes of items in one block, and the link area in front of them.
  static constexpr std::size_t kMaxBlockPayload = 32768;
  static constexpr std::size_t kBlockHeader = alignof(std::max_align_t) > sizeof(void*)
                                                  ? alignof(std::max_align_t)
                                                  : sizeof(void*);

  TzeMemoryPool(std::size_t itemSize, int32_t itemsPerBlock);
  ~TzeMemoryPool();  // frees every block; items still in use become invalid
  TzeMemoryPool(const TzeMemoryPool&) = delete;
  TzeMemoryPool& operator=(const TzeMemoryPool&) = delete;

  // One item, not cleared. Adds a block when the free list is empty; std::bad_alloc when the
  // heap is exhausted.
  void* Alloc();
  // Gives an item back and sets the caller's pointer to null; nothing for null.
  void Dispose(void*& item);

  std::size_t ItemSize() const { return itemSize_; }
  int32_t ItemsPerBlock() const { return itemsPerBlock_; }
  std::size_t BlockSize() const { return blockSize_; }
  int32_t BlockCount() const;

 private:
  void AddBlock();

  std::size_t itemSize_;
  int32_t itemsPerBlock_;
  std::size_t blockSize_;
  void* blocks_ = nullptr;    // chain through each block's header
  void* freeList_ = nullptr;  // chain through each free item's first bytes
  int32_t blockCount_ = 0;
  mutable TzePadLock lock_;
};

}  // namespace ze
