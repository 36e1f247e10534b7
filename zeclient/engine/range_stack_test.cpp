/*
 * Drives TzeTableRangeStack through its public calls: a range put aside and restored, an absent
 * range saved as none, popping an empty stack, handing the top over without making it current, and
 * clearing everything. Lengths are checked beside the pointers, since -1 and 0 tell a range saved
 * as none from an empty stack.
 */
#include "zeclient/engine/range_stack.h"

#include <gtest/gtest.h>

namespace ze {
namespace {

using Block = TzeTableRangeStack::Block;

TEST(RangeStackTest, ARangeIsPutAsideAndComesBack) {
  TzeTableRangeStack stack;
  EXPECT_FALSE(stack.HasCurrent());
  // No current range reads as length -1, not 0.
  EXPECT_EQ(stack.CurrentLength(), -1);
  stack.SetCurrent(Block{1, 2, 3});
  EXPECT_EQ(stack.CurrentLength(), 3);
  EXPECT_EQ(stack.Push(), 0);
  EXPECT_FALSE(stack.HasCurrent());
  EXPECT_FALSE(stack.IsEmpty());
  stack.SetCurrent(Block{9});  // the narrowed range
  // Dropping the narrowed range must leave untouched the saved one that Pop brings back.
  stack.ClearCurrent();
  int32_t length = 0;
  const Block* back = stack.Pop(length);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(*back, (Block{1, 2, 3}));
  EXPECT_EQ(length, 3);
  EXPECT_TRUE(stack.IsEmpty());
  // Pop returns a pointer to the new current range, so it is the same address Current gives.
  EXPECT_EQ(stack.Current(), back);
}

TEST(RangeStackTest, NoRangeIsSavedAsNone) {
  TzeTableRangeStack stack;
  stack.Push();
  int32_t length = 0;
  EXPECT_EQ(stack.Pop(length), nullptr);
  EXPECT_EQ(length, -1);
  stack.Push();
  EXPECT_FALSE(stack.PopSaved(length).has_value());
  EXPECT_EQ(length, -1);
}

TEST(RangeStackTest, PoppingAnEmptyStackChangesNothing) {
  TzeTableRangeStack stack;
  stack.SetCurrent(Block{5, 6});
  // Starting at 7 shows that Pop and PopSaved really write 0.
  int32_t length = 7;
  EXPECT_EQ(stack.Pop(length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_FALSE(stack.PopSaved(length).has_value());
  EXPECT_EQ(length, 0);
  ASSERT_TRUE(stack.HasCurrent());
  EXPECT_EQ(*stack.Current(), (Block{5, 6}));
}

TEST(RangeStackTest, PopSavedHandsTheTopOverWithoutMakingItCurrent) {
  TzeTableRangeStack stack;
  stack.SetCurrent(Block{1});
  stack.Push();
  stack.SetCurrent(Block{2, 2});
  stack.Push();
  stack.SetCurrent(Block{3});
  int32_t length = 0;
  auto top = stack.PopSaved(length);
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(*top, (Block{2, 2}));
  EXPECT_EQ(length, 2);
  EXPECT_EQ(*stack.Current(), (Block{3}));
  EXPECT_EQ(stack.SavedCount(), 1);
}

TEST(RangeStackTest, ClearAllDropsTheSavedRangesAndTheCurrentOne) {
  TzeTableRangeStack stack;
  for (uint8_t i = 1; i <= 3; ++i) {
    // Block(i, i) is i bytes of value i, so the pushes save {1}, {2, 2} and {3, 3, 3}.
    stack.SetCurrent(Block(i, i));
    stack.Push();
  }
  stack.SetCurrent(Block{4});
  EXPECT_EQ(stack.SavedCount(), 3);
  stack.ClearAll();
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_FALSE(stack.HasCurrent());
}

}  // namespace
}  // namespace ze
