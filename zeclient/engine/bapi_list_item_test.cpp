/*
 * Tests how a handle's own result relates to the per-thread last-error word, including across
 * threads. They also check when the not-supported box appears and what it says, and how the base
 * property operations answer. The headless message boxes collect each box instead of showing it,
 * so a test can count and read them.
 */
#include "zeclient/engine/bapi_list_item.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/forms/headless_message_boxes.h"

namespace ze {
namespace {

TEST(BapiListItemTest, ASuccessAfterAFailureLeavesTheThreadsLastErrorAtTheFailure) {
  SetThreadLastResult(0);
  TttBapiListItem item(nullptr, nullptr);
  EXPECT_TRUE(item.Succeeded());
  item.SetLastError(kResultEof);
  EXPECT_FALSE(item.Succeeded());
  EXPECT_EQ(item.LastError(), kResultEof);
  // Setting 0 clears the item's own code, but the thread word is written only for nonzero codes,
  // so it still holds kResultEof.
  item.SetLastError(0);
  EXPECT_TRUE(item.Succeeded());
  EXPECT_EQ(ThreadLastResult(), kResultEof);
  // Another item's failure is the thread's too.
  TttBapiListItem other(nullptr, nullptr);
  // The failure of a second handle moves the thread word on, while the first handle's own code
  // stays at its last value.
  other.SetLastError(kResultInvalidHandle);
  EXPECT_EQ(ThreadLastResult(), kResultInvalidHandle);
  EXPECT_EQ(item.LastError(), 0);
}

TEST(BapiListItemTest, EachThreadHasItsOwnLastErrorWord) {
  SetThreadLastResult(0);
  TttBapiListItem item(nullptr, nullptr);
  // Seeded with 1 so that reading 0 proves the new thread starts with its own zeroed word rather
  // than this thread's.
  TzeResult seenInThread = 1;
  std::thread([&] {
    seenInThread = ThreadLastResult();
    item.SetLastError(kResultNotSupported);
  }).join();
  EXPECT_EQ(seenInThread, 0);
  // The failure set on the same item inside the other thread went to that thread's word, not to
  // this one.
  EXPECT_EQ(ThreadLastResult(), 0);
}

TEST(BapiListItemTest, NotSupportedShowsTheSystemMessageBoxWhenGivenAContext) {
  forms::TScopedHeadlessMessageBoxes boxes;
  TttBapiListItem item(nullptr, nullptr);
  EXPECT_EQ(item.NotSupported("TttBaseSession.AddPassword"), 0x3001);
  EXPECT_EQ(item.LastError(), 0x3001);
  // An empty context sets the result without a box, and the quiet form never shows one, so only
  // the first call is recorded.
  EXPECT_EQ(item.NotSupported(""), 0x3001);
  EXPECT_EQ(item.NotSupportedQuiet("TttBaseTable.SetToSeqNo"), 0x3001);
  const auto shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "A BDE routine is not supported [TttBaseSession.AddPassword].");
  EXPECT_EQ(shown[0].caption, "ZovadEzare System Message");
  EXPECT_EQ(shown[0].kind, forms::TMsgBoxKind::mbkInformation);
  EXPECT_EQ(shown[0].buttons, forms::TMsgBoxButtons::mbbOk);
}

TEST(BapiListItemTest, BasePropertyOperations) {
  forms::TScopedHeadlessMessageBoxes boxes;
  TttBapiListItem item(nullptr, nullptr);
  uint8_t buffer[4] = {};
  uint16_t length = 9;
  EXPECT_EQ(item.GetProp(0xFF070002, buffer, sizeof buffer, length), 0x3001);
  EXPECT_EQ(item.SetProp(0xFF070002, 7), 0);
  EXPECT_EQ(item.LastError(), 0);
  // The earlier failure is set here so the check below shows that SetPropCheck's 0 replaces it.
  item.SetLastError(kResultEof);
  EXPECT_EQ(item.SetPropCheck(1, true), 0);
  EXPECT_EQ(item.LastError(), 0);
  EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
}  // namespace ze
