/*
 * Tests the NetBIOS access functions: behaviour without the library, adapter enumeration and its
 * probing fallback, cancel and hang-up when nothing is pending, how completed blocks are delivered
 * to a window or only to the Done flag, parking of a block freed while still pending, the name
 * helpers and result checking. Each fixture test registers the library, clears any earlier load
 * and writes the adapter settings into a per-test configuration directory, and TearDown unloads
 * again, so no loaded state carries over from one test to the next.
 */
#include "zeclient/transport/netbios_access.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "platform/kernel/library.h"
#include "platform/netbios/netbios_testing.h"
#include "platform/testing/test_support.h"
#include "zeclient/base/exceptions.h"

namespace ze {
namespace {

class NetBIOSAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win::RegisterNetapi32();
    // The load state is cleared so that each test starts with the library not yet tried; the first
    // test relies on this when it counts loads.
    UnloadNetBIOS();
    win::nb_testing::WriteNetbiosSettings(config_.str(), settings_);
  }
  void TearDown() override { UnloadNetBIOS(); }

  testing_support::ScopedConfigDir config_;
  // Two adapters, 0 and 1, which the enumeration test expects in that order.
  std::string settings_ = "Adapters=0,1";
};

TEST_F(NetBIOSAccessTest, WithoutTheLibraryNothingIsAvailableAndSubmissionsAnswer3) {
  win::ScopedMissingLibrary missing("NETAPI32.DLL");
  EXPECT_FALSE(NetBIOSAvailable());
  // A count of zero shows that no load of the library succeeded, even though a submission was
  // still attempted later.
  EXPECT_EQ(win::LibraryLoadCount("NETAPI32.DLL"), 0);
  auto ncb = NewNCB();
  ASSERT_TRUE(ncb);
  // An asynchronous block is completed all the same, so its waiter ends and it can be freed.
  EXPECT_EQ(NBAddName(ncb.get(), 0, 0, "NAME"), 3);
  EXPECT_TRUE(NCBIsComplete(ncb.get()));
  FreeNCB(std::move(ncb));
  // Polls up to 1000 times at 5 ms, about 5 seconds, so that the waiter can hand the block over
  // and the parked block can be released.
  for (int i = 0; i < 1000 && ParkedNCBCount() != 0; ++i) ::usleep(5000);
  EXPECT_EQ(ParkedNCBCount(), 0u);
}

TEST_F(NetBIOSAccessTest, AdaptersComeFromEnumerationOrFromTheProbe) {
  ASSERT_TRUE(NetBIOSAvailable());
  TzeLanaList list;
  EnumLanas(list);
  ASSERT_EQ(list.Count, 2);
  EXPECT_EQ(list.Lanas[0], 0);
  EXPECT_EQ(list.Lanas[1], 1);

  // With enumeration made to fail, the list can only come from probing, which should find adapters
  // 3 and 7 in ascending order.
  win::nb_testing::WriteNetbiosSettings(config_.str(), "Adapters=3,7\nEnumFails=1");
  EnumLanas(list);  // falls back to probing 0-15
  ASSERT_EQ(list.Count, 2);
  EXPECT_EQ(list.Lanas[0], 3);
  EXPECT_EQ(list.Lanas[1], 7);
}

TEST_F(NetBIOSAccessTest, NothingToCancelOrHangUpAnswersZero) {
  auto ncb = NewNCB();
  ASSERT_TRUE(ncb);
  // A new block is already marked done, so it has nothing to cancel; nullptr gives the same
  // answer.
  EXPECT_EQ(CancelNCB(ncb.get()), 0);
  EXPECT_EQ(CancelNCB(nullptr), 0);
  EXPECT_EQ(NBHangUp(0, 0), 0);
  // Session numbers 0 and 255 answer 0 without reaching the interface.
  EXPECT_EQ(NBHangUp(0, 255), 0);
  EXPECT_EQ(NBHangUp(0, 17), win::NRC_SNUMOUT);  // a real number reaches the interface
  FreeNCB(std::move(ncb));
}

TEST_F(NetBIOSAccessTest, ACompletedBlockReachesItsWindowOrOnlySetsDone) {
  // Adapter 0 is reset with 254 sessions and 254 names, so the name additions below can succeed.
  ResetLana(0, 254, 254);
  TzeNCB* seen = nullptr;
  // The procedure records the block it receives and marks it done, which is the owner's part of
  // the block's life.
  const win::HWND window = win::AllocateHWnd(
      [&](win::HWND, win::UINT message, win::WPARAM, win::LPARAM lParam) -> win::LRESULT {
        if (message == zewmNetBIOSDone) {
          seen = reinterpret_cast<TzeNCB*>(lParam);
          MarkNCBDone(seen);
        }
        return 0;
      });
  auto add = NewNCB();
  ASSERT_EQ(NBAddName(add.get(), window, 0, "WINDOWED"), 0);
  win::MSG msg;
  // Pumps up to 10000 waits of 1 ms each until the completion message has arrived.
  for (int i = 0; i < 10000 && !seen; ++i) {
    win::MsgWaitForMultipleObjects(0, nullptr, win::FALSE, 1, win::QS_ALLINPUT);
    win::PeekMessage(&msg, window, 0, 0, win::PM_REMOVE);
  }
  EXPECT_EQ(seen, add.get());
  EXPECT_EQ(NCBRetCode(add.get()), 0);
  EXPECT_GE(add->ncb_num, 2);

  // With no window, no message is posted: the test can only poll Done.
  auto quiet = NewNCB();
  ASSERT_EQ(NBAddName(quiet.get(), 0, 0, "QUIET"), 0);
  for (int i = 0; i < 10000 && !NCBIsDone(quiet.get()); ++i) ::usleep(1000);
  EXPECT_TRUE(NCBIsDone(quiet.get()));
  FreeNCB(std::move(add));
  FreeNCB(std::move(quiet));
  win::DeallocateHWnd(window);
}

TEST_F(NetBIOSAccessTest, APendingBlockIsKeptUntilItCompletes) {
  ResetLana(0, 254, 254);
  auto add = NewNCB();
  ASSERT_EQ(NBAddName(add.get(), 0, 0, "LISTENER"), 0);
  // The name must be registered before a listen on it can stay pending.
  for (int i = 0; i < 10000 && !NCBIsDone(add.get()); ++i) ::usleep(1000);
  auto listen = NewNCB();
  ASSERT_EQ(NBListen(listen.get(), 0, 0, 0, 0, "LISTENER", "*"), 0);
  TzeNCB* raw = listen.get();
  const size_t before = ParkedNCBCount();
  FreeNCB(std::move(listen));
  EXPECT_EQ(ParkedNCBCount(), before + 1);  // still pending: not released
  // The interface can still complete it: the memory must still be there.
  win::NCB cancel;
  cancel.ncb_command = win::NCBCANCEL;
  cancel.ncb_buffer = reinterpret_cast<win::UCHAR*>(static_cast<win::NCB*>(raw));
  EXPECT_EQ(SubmitNCB(&cancel), 0);
  // Once the cancelled listen has completed and been handed over, the parked count drops back to
  // its earlier value.
  for (int i = 0; i < 10000 && ParkedNCBCount() != before; ++i) ::usleep(1000);
  EXPECT_EQ(ParkedNCBCount(), before);
  FreeNCB(std::move(add));
}

TEST(NetBIOSNames, ServerAndFieldNames) {
  EXPECT_EQ(ServerNetBIOSName("ZESERVER.example.com"), "ZESERVER");
  // The 19-character name is cut to its first 15 characters.
  EXPECT_EQ(ServerNetBIOSName("AVERYLONGSERVERNAME"), "AVERYLONGSERVER");
  EXPECT_EQ(ServerNetBIOSName(""), "");
  const uint8_t padded[16] = {'A', 'B', ' ', ' ', ' ', ' ', ' ', ' ',
                              ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  EXPECT_EQ(NameFromNCBField(padded), "AB              ");
  // The zero byte ends the name, so the 'C' after it is ignored.
  const uint8_t stopped[16] = {'A', 'B', 0, 'C'};
  EXPECT_EQ(NameFromNCBField(stopped), "AB");
}

TEST(NetBIOSResults, OnlyZeroAnd36PassAndOthersRaiseWithTheirText) {
  EXPECT_EQ(CheckNetBIOSResult(0), 0);
  EXPECT_EQ(CheckNetBIOSResult(36), 36);
  try {
    CheckNetBIOSResult(24);
    FAIL() << "24 must raise";
  } catch (const EzeNetBIOSException& e) {
    EXPECT_EQ(e.ErrorCode(), 131);
    EXPECT_EQ(std::string(e.Message()),
              "NetBIOS communications: Unexpected error $18 [Abnormal termination of session]");
  }
  // CreateNB builds the same message as the raised exception, without throwing.
  EXPECT_EQ(std::string(EzeNetBIOSException::CreateNB(24).Message()),
            "NetBIOS communications: Unexpected error $18 [Abnormal termination of session]");
}

}  // namespace
}  // namespace ze
