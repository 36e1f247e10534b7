/*
 * Tests the loader and the raising wrappers: a missing library, a missing entry point or a failed
 * startup makes LoadWinsock answer false and the answer stays, the error texts CheckWinsockResult
 * raises, and the round trip of address text. The fixture unloads before and after each test, so
 * no test sees another's remembered answer.
 */
#include "zeclient/transport/winsock_access.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/kernel/exception.h"
#include "platform/kernel/library.h"
#include "zeclient/transport/tcp_test_support_testing.h"
#include "zeclient/transport/tcpip_protocol.h"

namespace ze {
namespace {

// Gives the message of the rtl::Exception the call raises, or an empty string when it raises
// nothing, so tests compare exact error texts.
std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "";
}

// Every test starts from an unloaded library and leaves it unloaded.
class WinsockAccess : public ::testing::Test {
 protected:
  void SetUp() override { UnloadWinsock(); }
  void TearDown() override { UnloadWinsock(); }
};

TEST_F(WinsockAccess, MissingLibraryIsRememberedWithoutTryingAgain) {
  {
    win::ScopedMissingLibrary missing("WSOCK32");
    EXPECT_FALSE(LoadWinsock());
  }
  // The library is present again here, yet the remembered failure stands and nothing is loaded
  // (count 0).
  EXPECT_FALSE(LoadWinsock()) << "no second attempt within the run";
  EXPECT_EQ(win::LibraryLoadCount("WSOCK32"), 0);
  testing::LoopbackConfig config("127.0.0.121");
  // A protocol built after that failure raises the not-found error from its constructor.
  EXPECT_EQ(ErrorText([] { TzeTCPIPProtocol p("C", false); }),
            "Winsock communications: Winsock not found, or DLL is invalid");
}

TEST_F(WinsockAccess, MissingEntryPointKeepsTheLibraryUntilUnload) {
  {
    win::ScopedMissingEntryPoint missing("WSOCK32", "WSAAsyncSelect");
    EXPECT_FALSE(LoadWinsock());
  }
  // A missing entry point leaves the loaded library held (count 1) until UnloadWinsock frees it.
  EXPECT_EQ(win::LibraryLoadCount("WSOCK32"), 1);
  UnloadWinsock();
  EXPECT_EQ(win::LibraryLoadCount("WSOCK32"), 0);
}

TEST_F(WinsockAccess, FailedStartupMeansUnavailable) {
  win::ScopedWinsockStartupFailure failure;
  EXPECT_FALSE(LoadWinsock());
}

TEST_F(WinsockAccess, WrappersAndAddressText) {
  ASSERT_TRUE(LoadWinsock());
  EXPECT_TRUE(LoadWinsock());
  Ws().WSASetLastError(win::WSAEWOULDBLOCK);
  // WSAEWOULDBLOCK counts as no error, and a result of 0 passes whatever the last error is.
  EXPECT_NO_THROW(CheckWinsockResult(-1));
  EXPECT_NO_THROW(CheckWinsockResult(0));
  Ws().WSASetLastError(win::WSAECONNREFUSED);
  // 10061 is WSAECONNREFUSED, shown also in hex as $274D.
  EXPECT_EQ(ErrorText([] { CheckWinsockResult(-1); }),
            "Winsock communications: Unexpected Winsock error 10061/$274D [The attempt to connect "
            "was forcibly refused]");
  WsClose(kNoSocket);  // nothing to close

  uint32_t address = 0;
  ASSERT_TRUE(TextToInAddr("10.1.2.3", address));
  EXPECT_EQ(InAddrToText(address), "10.1.2.3");
  // A part above 255 makes the text invalid; a host name also fails here, since only dotted
  // numbers convert.
  EXPECT_FALSE(TextToInAddr("10.1.2.300", address));
  EXPECT_FALSE(TextToInAddr("ZESERVER", address));  // a name is left to the look-up
  std::string name;
  EXPECT_FALSE(LookupHost("no.such.host.invalid", name, address));
}

}  // namespace
}  // namespace ze
