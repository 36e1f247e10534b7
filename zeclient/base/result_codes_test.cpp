/*
 * Checks code texts from the built-in table, cutting at 127 bytes when a table with a longer text
 * is put in its place, the per-thread keeping of the last result, and reading the client string
 * table.
 */
#include "zeclient/base/result_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/resources.h"
#include "zeclient/base/exceptions.h"
#include "zeclient/base/strtab/str0_writer.h"

namespace ze {
namespace {

TEST(ResultCodesTest, BdeErrorTextGivesTheCodesTextOrNothing) {
  struct Case {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0x2202, "At end of table."},
      {0x2C0C, "The connection to the network server was lost."},
      {0, ""},
      {0x3C54, "ZE SERVER ERROR: The server-side filter timed out."},
      {0x2734, "Unknown user name or password."},
      {0x3001, "Capability not supported."},
      {0x12202, "At end of table."},  // only the low 16 bits count
      {0xFFFF, ""},
  };
  for (const Case& c : cases) {
    char buffer[kBdeErrorTextSize];
    // Filling the buffer with 'x' first shows that an empty text still writes its closing #0.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(BdeErrorText(c.code, buffer), 0);
    EXPECT_STREQ(buffer, c.text) << std::hex << c.code;
    EXPECT_EQ(BdeErrorString(c.code), c.text);
  }
}

TEST(ResultCodesTest, BdeErrorTextCutsLongTextsTo127Bytes) {
  // A server table with a text longer than the buffer stands in for the built-in one.
  ExceptionTablesShutDown();
  EnsureStringTablesRegistered();  // so that the swap below is not undone by it
  std::vector<unsigned char> blob =
      strtab::BuildStr0({{0x3C00, u"ZE SERVER ERROR: " + std::u16string(200, u'z')}});
  win::RegisterResource(kBdeErrorStrings, win::RT_RCDATA, blob.data(), blob.size());
  char buffer[kBdeErrorTextSize + 1];
  buffer[kBdeErrorTextSize] = 'G';  // guard byte just past the buffer
  EXPECT_EQ(BdeErrorText(0x3C00, buffer), 0);
  EXPECT_EQ(std::strlen(buffer), 127u);
  EXPECT_EQ(std::string(buffer, 17), "ZE SERVER ERROR: ");
  // An unchanged guard byte shows that nothing was written past kBdeErrorTextSize bytes.
  EXPECT_EQ(buffer[kBdeErrorTextSize], 'G');

  ExceptionTablesShutDown();
  // Restoring the built-in tables lets later tests see the usual 0x3C00 text.
  RegisterBuiltInStringTables();
  EXPECT_EQ(BdeErrorString(0x3C00), "ZE SERVER ERROR: General server failure.");
}

TEST(ResultCodesTest, LastResultIsKeptPerThread) {
  EXPECT_EQ(ThreadLastResult(), kResultOk);
  SetThreadLastResult(kResultEof);
  TzeResult seenByOther = 1;
  TzeResult otherAfterSet = 0;
  std::thread other([&] {
    seenByOther = ThreadLastResult();
    SetThreadLastResult(kResultNoSuchTable);
    otherAfterSet = ThreadLastResult();
  });
  other.join();
  // A new thread starts at kResultOk even though the main thread had just set kResultEof.
  EXPECT_EQ(seenByOther, kResultOk);
  EXPECT_EQ(otherAfterSet, kResultNoSuchTable);
  EXPECT_EQ(ThreadLastResult(), kResultEof);
  // Reset to 0 so later tests on this thread start from the thread's initial value.
  SetThreadLastResult(kResultOk);
}

TEST(ResultCodesTest, ClientStringsAreReadable) {
  EXPECT_EQ(ClientStrings().GetString(kClientNotSupported), "A BDE routine is not supported [%s].");
  EXPECT_EQ(ClientStrings().GetString(kClientSystemMessageCaption), "ZovadEzare System Message");
  // 0x3C54 shifted right by 8 gives the server category 0x3C.
  EXPECT_EQ(ResultCategory(kResultServerFilterTimedOut), 0x3C);
}

}  // namespace
}  // namespace ze
