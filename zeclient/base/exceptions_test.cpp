/*
 * Checks the exception texts against the built-in string tables: the NetBIOS and Winsock
 * factories, the formatted and plain constructors, the fallback when arguments don't fit, and the
 * class chosen by the raise helpers. It also checks a start-up that fails on a broken or missing
 * table and then recovers. The tables live in process-wide state, so the last test puts the
 * built-in ones back.
 */
#include "zeclient/base/exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/resources.h"
#include "zeclient/base/strtab/str0_writer.h"

namespace ze {
namespace {

TEST(ExceptionsTest, NetBIOSMessagesCarryTheCodeAndItsText) {
  EzeNetBIOSException e = EzeNetBIOSException::CreateNB(24);
  // 24 is $18 in hex; the bracketed text is the NetBIOS table's entry for 24.
  EXPECT_EQ(e.Message(),
            "NetBIOS communications: Unexpected error $18 [Abnormal termination of session]");
  EXPECT_EQ(e.ErrorCode(), 131);

  EzeNetBIOSException unknown = EzeNetBIOSException::CreateNB(2);
  // Code 2 gives an empty text from the NetBIOS table, so the brackets stay empty.
  EXPECT_EQ(unknown.Message(), "NetBIOS communications: Unexpected error $2 []");
  EXPECT_EQ(unknown.ErrorCode(), 131);

  EXPECT_EQ(EzeNetBIOSException::CreateNB(255).Message(),
            "NetBIOS communications: Unexpected error $FF [Command pending]");
}

TEST(ExceptionsTest, WinsockMessagesCarryTheErrorTwiceAndItsText) {
  EzeWinsockException e = EzeWinsockException::CreateWS(10061);
  // 10061 is $274D; the Winsock error appears once in decimal and once in hex.
  EXPECT_EQ(e.Message(),
            "Winsock communications: Unexpected Winsock error 10061/$274D [The attempt to connect "
            "was forcibly refused]");
  EXPECT_EQ(e.ErrorCode(), 135);
  EXPECT_EQ(EzeWinsockException::CreateWS(12345).Message(),
            "Winsock communications: Unexpected Winsock error 12345/$3039 []");
}

TEST(ExceptionsTest, FormattedAndPlainConstructorsKeepTheTableId) {
  EzeException fmt(GeneralStrings(), kGenBadBlockSize, {5000});
  EXPECT_EQ(fmt.Message(), "The block size must be 4KB, 8KB, 16KB or 32KB only [size used: 5000]");
  EXPECT_EQ(fmt.ErrorCode(), 115);

  EzeException two(GeneralStrings(), kGenDuplicateFieldName, {"CUSTOMER", "NAME"});
  EXPECT_EQ(two.Message(),
            "There is a duplicate field name in the dictionary [CUSTOMER, field NAME]");

  EzeCommsException plain(GeneralStrings(), kGenServerCannotCall);
  EXPECT_EQ(plain.Message(), "Servers cannot issue call requests, they only listen");
  EXPECT_EQ(plain.ErrorCode(), 129);

  // An id without text: empty message, code kept.
  EzeException none(GeneralStrings(), 66, {"x"});
  EXPECT_EQ(none.Message(), "");
  EXPECT_EQ(none.ErrorCode(), 66);
}

TEST(ExceptionsTest, MismatchedArgumentsKeepTheTextUnformattedAndTheCode) {
  // %d given a text, and a missing argument
  EzeException wrongKind(GeneralStrings(), kGenBadBlockSize, {"big"});
  // The text has %d but gets a string, so formatting fails and the template stays as stored.
  EXPECT_EQ(wrongKind.Message(),
            "The block size must be 4KB, 8KB, 16KB or 32KB only [size used: %d]");
  EXPECT_EQ(wrongKind.ErrorCode(), 115);
  EzeException missing(GeneralStrings(), kGenDictNoSuchItem, {"TABLE"});
  EXPECT_EQ(missing.Message(),
            "Field, index or file number does not exist in the dictionary [%s, item %d]");
  EXPECT_EQ(missing.ErrorCode(), 96);
}

TEST(ExceptionsTest, RaiseHelpersThrowTheClassAsked) {
  try {
    // The class comes from the template argument, not from the id: a NetBIOS text is raised here
    // as a Winsock exception.
    RaiseZEFmt<EzeWinsockException>(GeneralStrings(), kGenNetBIOSOutOfMemory, {512});
    ADD_FAILURE();
  } catch (const EzeCommsException& e) {
    EXPECT_NE(dynamic_cast<const EzeWinsockException*>(&e), nullptr);
    EXPECT_EQ(e.Message(), "NetBIOS communications: Out of memory when allocating 512 bytes");
    EXPECT_EQ(e.ErrorCode(), 133);
  }
  try {
    RaiseZE(GeneralStrings(), kGenWinsockNoLocalAddress);
    ADD_FAILURE();
  } catch (const rtl::Exception& e) {
    const auto* ze = dynamic_cast<const EzeException*>(&e);
    ASSERT_NE(ze, nullptr);
    // RaiseZE defaults to EzeException, which is not a comms exception.
    EXPECT_EQ(dynamic_cast<const EzeCommsException*>(&e), nullptr);
    EXPECT_EQ(ze->ErrorCode(), 138);
    EXPECT_STREQ(e.what(), "Winsock communications: Cannot retrieve local address information");
  }
}

TEST(ExceptionsTest, TheUnitRefusesToStartWithABrokenTableAndRecovers) {
  // Shut down first so the next start really opens the tables again.
  ExceptionTablesShutDown();
  EnsureStringTablesRegistered();  // so that the swap below is not undone by it
  std::vector<unsigned char> broken = strtab::BuildStr0({{10061, u"refused"}});
  // Overwriting the first byte leaves a table that the open rejects.
  broken[0] = 'X';
  win::RegisterResource(kWinsockErrorStrings, win::RT_RCDATA, broken.data(), broken.size());
  EXPECT_THROW(ExceptionTablesStartUp(), EzeStringResourceError);
  // The general table is sound, but its lookup runs the whole start, which still fails on the
  // Winsock table.
  EXPECT_THROW(GeneralStrings(), EzeStringResourceError);

  win::UnregisterResource(kWinsockErrorStrings, win::RT_RCDATA);
  try {
    WinsockErrorStrings();
    ADD_FAILURE();
  } catch (const EzeStringResourceError& e) {
    EXPECT_STREQ(e.what(), "String resource not found: ZE_WINSOCK_ERROR_STRINGS");
  }

  // Putting the built-in tables back lets the next lookup start the unit again, because the failed
  // starts left it unstarted.
  RegisterBuiltInStringTables();
  EXPECT_EQ(EzeWinsockException::CreateWS(10060).Message(),
            "Winsock communications: Unexpected Winsock error 10060/$274C [The operation timed "
            "out]");
}

}  // namespace
}  // namespace ze
