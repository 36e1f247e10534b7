/*
 * Tests of the size-class arithmetic, the process-wide class pools and TzeMemoryPool on its own.
 * They cover class boundaries, a zero-byte first request, reuse of a released item, heap requests,
 * block geometry, chaining, reuse and AllocZeroed. The class pools persist for the whole process,
 * so one test may find a class already made by another.
 */
#include "zeclient/base/pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "zeclient/base/memory_pool.h"

namespace ze {
namespace {

TEST(PoolSizeClassTest, ClassesAndItemSizes) {
  struct Case {
    std::size_t n;
    int32_t sizeClass;
    std::size_t itemSize;
  };
  // Boundaries traced: 1024 gives 1023/32 = 31, with items of 32 x 32 = 1024. 1025 gives 1024/256
  // + 28 = 32, with (32 - 27) x 256 = 1280. 16384 gives 63 + 28 = 91, with 64 x 256.
  const Case cases[] = {
      {0, 0, 32},         {1, 0, 32},         {32, 0, 32},      {33, 1, 64},
      {1024, 31, 1024},   {1025, 32, 1280},   {1280, 32, 1280}, {1281, 33, 1536},
      {16383, 91, 16384}, {16384, 91, 16384}, {16385, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PoolSizeClass(c.n), c.sizeClass) << c.n;
    EXPECT_EQ(PoolItemSize(c.n), c.itemSize) << c.n;
  }
  // Every request fits the item of its class.
  for (std::size_t n = 0; n <= kPoolLargestRequest; ++n) {
    // The exhaustive pass guarantees that no request gets an item smaller than itself.
    ASSERT_GE(PoolItemSize(n), n) << n;
  }
}

TEST(PoolTest, AZeroByteFirstRequestDoesNotShrinkItsClass) {
  // Class 0 is made by a request of 0 bytes; later 32-byte requests of the same class must still
  // get 32 bytes each.
  void* empty = PoolAllocate(0);
  // Non-null whether this call made the class or an earlier test did.
  ASSERT_NE(PoolOfClass(0), nullptr);
  EXPECT_EQ(PoolOfClass(0)->ItemSize(), 32u);

  std::vector<void*> items;
  for (int i = 0; i < 8; ++i) {
    void* p = PoolAllocate(32);
    // Each item gets its own fill, so any overlap would show as a wrong byte in the check below.
    std::memset(p, 0xA0 + i, 32);
    items.push_back(p);
  }
  for (int i = 0; i < 8; ++i) {
    const auto* bytes = static_cast<const uint8_t*>(items[static_cast<std::size_t>(i)]);
    for (int k = 0; k < 32; ++k) ASSERT_EQ(bytes[k], 0xA0 + i);
  }
  for (void*& p : items) {
    PoolRelease(p, 32);
    EXPECT_EQ(p, nullptr);
  }
  PoolRelease(empty, 0);
}

TEST(PoolTest, ReleasedItemIsReusedAndLargeRequestsUseTheHeap) {
  void* p = PoolAllocate(200);
  void* const first = p;
  PoolRelease(p, 200);
  // 200 and 224 both give class 6 (199/32 and 223/32). The released item is the free-list head, so
  // the next Alloc returns it.
  void* q = PoolAllocate(224);  // same class (193..224)
  EXPECT_EQ(q, first);
  PoolRelease(q, 224);

  // 20000 is above 16384, so it comes from operator new, and releasing with the same count goes to
  // operator delete.
  void* big = PoolAllocate(20000);
  std::memset(big, 1, 20000);
  PoolRelease(big, 20000);
  EXPECT_EQ(big, nullptr);

  void* none = nullptr;
  PoolRelease(none, 10);  // nothing
  EXPECT_EQ(none, nullptr);
}

TEST(PoolTest, ClassPoolsHaveTheirBlockGeometry) {
  void* a = PoolAllocate(64);
  void* b = PoolAllocate(16384);
  ASSERT_NE(PoolOfClass(1), nullptr);
  // 1024 x 64 = 65536 exceeds 32768, so the count becomes 32768/64 = 512; 32768/16384 gives 2 for
  // class 91.
  EXPECT_EQ(PoolOfClass(1)->ItemsPerBlock(), 512);
  EXPECT_EQ(PoolOfClass(91)->ItemsPerBlock(), 2);
  PoolRelease(a, 64);
  PoolRelease(b, 16384);
}

TEST(MemoryPoolTest, BlockGeometry) {
  struct Case {
    std::size_t itemSize;
    int32_t requested;
    std::size_t expectItem;
    int32_t expectPerBlock;
  };
  // For 40000 bytes, 32768/40000 = 0 is raised to one item; a requested count of 0 is taken as 1.
  const Case cases[] = {
      {32, 1024, 32, 1024},       {64, 1024, 64, 512}, {16384, 1024, 16384, 2},
      {4, 10, sizeof(void*), 10},  // an item holds at least the free-list link
      {12, 10, 16, 10},            // and a whole number of links
      {40000, 1024, 40000, 1},     // wider than a block's payload: one a block, not none
      {100, 0, 104, 1},
  };
  for (const Case& c : cases) {
    TzeMemoryPool pool(c.itemSize, c.requested);
    EXPECT_EQ(pool.ItemSize(), c.expectItem) << c.itemSize;
    EXPECT_EQ(pool.ItemsPerBlock(), c.expectPerBlock) << c.itemSize;
    EXPECT_EQ(pool.BlockSize(), TzeMemoryPool::kBlockHeader +
                                    c.expectItem * static_cast<std::size_t>(c.expectPerBlock));
    // Construction allocates nothing; the first block comes with the first Alloc.
    EXPECT_EQ(pool.BlockCount(), 0);
  }
}

TEST(MemoryPoolTest, BlocksFillThenChainAndItemsDoNotOverlap) {
  // Four items a block: nine allocations need three blocks (4 + 4 + 1).
  TzeMemoryPool pool(48, 4);
  std::vector<void*> items;
  for (int i = 0; i < 9; ++i) items.push_back(pool.Alloc());
  EXPECT_EQ(pool.BlockCount(), 3);
  // A block hands out its last item first.
  EXPECT_EQ(static_cast<uint8_t*>(items[0]) - static_cast<uint8_t*>(items[3]), 3 * 48);
  std::set<uintptr_t> starts;
  for (void* p : items) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
    starts.insert(reinterpret_cast<uintptr_t>(p));
  }
  ASSERT_EQ(starts.size(), items.size());
  for (auto it = starts.begin(); std::next(it) != starts.end(); ++it) {
    // Sorted starts at least 48 apart mean that no two items overlap.
    EXPECT_GE(*std::next(it) - *it, 48u);
  }
  for (std::size_t i = 0; i < items.size(); ++i) std::memset(items[i], static_cast<int>(i), 48);
  for (void*& p : items) pool.Dispose(p);
  // Freed items are used again before any new block.
  std::vector<void*> again;
  // After nine disposals, nine allocations come off the free list, so BlockCount stays 3.
  for (int i = 0; i < 9; ++i) again.push_back(pool.Alloc());
  EXPECT_EQ(pool.BlockCount(), 3);
  for (void*& p : again) pool.Dispose(p);
}

TEST(MemoryPoolTest, DisposeOfNullDoesNothing) {
  TzeMemoryPool pool(32, 8);
  void* p = nullptr;
  pool.Dispose(p);
  // Dispose returns at null before taking the lock, and no block is made.
  EXPECT_EQ(pool.BlockCount(), 0);
}

TEST(AllocZeroedTest, IsAllZero) {
  auto p = AllocZeroed(1000);
  // make_unique of an array value-initialises, so every byte is zero.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0);
}

}  // namespace
}  // namespace ze
