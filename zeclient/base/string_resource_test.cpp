/*
 * Tests TzeStringResource on STR0 blobs that each test builds with BuildStr0, sometimes corrupts
 * with PutStr0U32, and registers under its own name through ScopedTable. The cases cover present
 * and absent ids, Windows-1252 conversion, cutting in GetStringBuf, index entries and counts that
 * point outside the blob, refused signatures, load and lock failures injected with
 * SetResourceFailure, reopening, and failure messages while ZESRMGR_STRINGS itself is
 * unregistered.
 */
#include "zeclient/base/string_resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/resources.h"
#include "zeclient/base/strtab/str0_writer.h"

namespace ze {
namespace {

using strtab::BuildStr0;
using strtab::PutStr0U32;

// A blob registered under a test name for the life of the object.
class ScopedTable {
 public:
  ScopedTable(std::string name, std::vector<unsigned char> blob)
      : name_(std::move(name)), blob_(std::move(blob)) {
    // The pointer passed is the blob_ member's storage, which stays alive until the destructor
    // unregisters the name.
    win::RegisterResource(name_, win::RT_RCDATA, blob_.data(), blob_.size());
  }
  ~ScopedTable() { win::UnregisterResource(name_, win::RT_RCDATA); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::vector<unsigned char> blob_;
};

std::u16string Repeat(char16_t c, size_t n) { return std::u16string(n, c); }

TEST(StringResourceTest, LooksUpEveryIdAndGivesEmptyTextForAbsentOnes) {
  // Ids are signed, so -5 sorts first in the index and must still be found; 54528 checks an id
  // above the 16-bit range.
  ScopedTable t("TEST_LOOKUP", BuildStr0({{-5, u"minus five"},
                                          {3, u"three"},
                                          {7, u"seven"},
                                          {1000, u"thousand"},
                                          {54528, u"ZovadEzare: %s [no error code]"}}));
  TzeStringResource table(0, t.name());
  struct Case {
    int32_t id;
    const char* text;
  } cases[] = {
      {-5, "minus five"},
      {3, "three"},
      {7, "seven"},
      {1000, "thousand"},
      {54528, "ZovadEzare: %s [no error code]"},
      // absent: below the first, between entries, above the last
      {INT32_MIN, ""},
      {-6, ""},
      {0, ""},
      {4, ""},
      {999, ""},
      {54529, ""},
      {INT32_MAX, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(table.GetString(c.id), c.text) << "id " << c.id;
}

TEST(StringResourceTest, EmptyTableGivesEmptyTextForEveryId) {
  ScopedTable t("TEST_EMPTY", BuildStr0({}));
  TzeStringResource table(0, t.name());
  // Filled in advance so that EXPECT_STREQ only passes if a terminator was really written.
  char buf[8] = "xxxxxxx";
  for (int32_t id : {INT32_MIN, -1, 0, 1, INT32_MAX}) {
    EXPECT_EQ(table.GetString(id), "");
    EXPECT_STREQ(table.GetStringBuf(id, buf, sizeof buf), "");
  }
}

TEST(StringResourceTest, ConvertsToWindows1252) {
  // a-tilde, euro sign, and a character the code page lacks
  ScopedTable t("TEST_ANSI", BuildStr0({{1, u"PADR\u00C3O \u20AC"}, {2, u"\u4E2D"}}));
  TzeStringResource table(0, t.name());
  // In Windows-1252, U+00C3 keeps its byte 0xC3 and the euro sign U+20AC becomes 0x80.
  EXPECT_EQ(table.GetString(1), "PADR\xC3O \x80");
  // A character with no Windows-1252 byte comes out as "?".
  EXPECT_EQ(table.GetString(2), "?");
}

TEST(StringResourceTest, GetStringBufCutsToFitWithItsTerminator) {
  ScopedTable t("TEST_BUF", BuildStr0({{1, Repeat(u'a', 200)}, {2, u"short"}}));
  TzeStringResource table(0, t.name());

  char big[128];
  std::memset(big, 'x', sizeof big);
  // 200 units into 128 bytes: 127 characters plus the #0, and the buffer itself is returned.
  EXPECT_EQ(table.GetStringBuf(1, big, sizeof big), big);
  EXPECT_EQ(std::string(big), std::string(127, 'a'));

  char one[1] = {'x'};
  // A one-byte buffer has room for the terminator only.
  EXPECT_STREQ(table.GetStringBuf(1, one, 1), "");

  char six[6];
  EXPECT_STREQ(table.GetStringBuf(2, six, sizeof six), "short");
  char five[5];
  // "short" needs 6 bytes with its #0, so 5 bytes give "shor".
  EXPECT_STREQ(table.GetStringBuf(2, five, sizeof five), "shor");

  // A missing id writes only the terminator; no room at all writes nothing.
  char missing[4] = {'x', 'y', 'z', 'w'};
  EXPECT_STREQ(table.GetStringBuf(99, missing, sizeof missing), "");
  // Only buffer[0] was written; the rest keeps its earlier bytes.
  EXPECT_EQ(missing[1], 'y');
  char untouched = 'q';
  table.GetStringBuf(1, &untouched, 0);
  EXPECT_EQ(untouched, 'q');
  // With no buffer nothing is written and the null pointer is returned.
  EXPECT_EQ(table.GetStringBuf(1, nullptr, 10), nullptr);
}

TEST(StringResourceTest, EntriesReachingPastTheBlobReadAsNoText) {
  std::vector<unsigned char> blob = BuildStr0({{1, u"one"}, {2, u"two"}, {3, u"three"}});
  const size_t size = blob.size();
  // Entry 0 now starts 10 bytes past the end of the blob.
  PutStr0U32(blob, 8 + 12 * 0 + 4, static_cast<uint32_t>(size + 10));  // offset past the end
  // Entry 1 keeps its offset but claims 0x7FFFFFFF units, far more than remain.
  PutStr0U32(blob, 8 + 12 * 1 + 8, 0x7FFFFFFF);                        // length past the end
  // Entry 2 starts at 0xFFFFFFFF, so adding its length to the offset overflows 32 bits.
  PutStr0U32(blob, 8 + 12 * 2 + 4, 0xFFFFFFFF);                        // offset wraps
  ScopedTable t("TEST_BAD_ENTRIES", blob);
  TzeStringResource table(0, t.name());
  char buf[16];
  for (int32_t id : {1, 2, 3}) {
    EXPECT_EQ(table.GetString(id), "") << id;
    EXPECT_STREQ(table.GetStringBuf(id, buf, sizeof buf), "") << id;
  }
}

TEST(StringResourceTest, CountLargerThanTheBlobSearchesOnlyTheEntriesPresent) {
  std::vector<unsigned char> blob = BuildStr0({{1, u"one"}, {2, u"two"}});
  // Claims 0xFFFFFFFF entries, far more 12-byte index entries than the blob holds.
  PutStr0U32(blob, 4, 0xFFFFFFFF);
  ScopedTable t("TEST_BAD_COUNT", blob);
  TzeStringResource table(0, t.name());
  // The index area now runs into the texts: whatever is found there is checked against the blob.
  for (int32_t id : {0, 1, 2, 3, 1000000, INT32_MAX, INT32_MIN}) (void)table.GetString(id);

  // Eight bytes: signature and a count of 5, with no index bytes at all.
  std::vector<unsigned char> header = {'S', 'T', 'R', '0', 5, 0, 0, 0};
  ScopedTable bare("TEST_HEADER_ONLY", header);
  TzeStringResource headerOnly(0, bare.name());
  EXPECT_EQ(headerOnly.GetString(1), "");
}

TEST(StringResourceTest, RefusesWhatIsNotAStringTable) {
  std::vector<unsigned char> wrong = BuildStr0({{1, u"one"}});
  // The signature becomes "STR1".
  wrong[3] = '1';
  // Five bytes: the signature and only one byte of the count.
  std::vector<unsigned char> tooShort = {'S', 'T', 'R', '0', 0};
  std::vector<unsigned char> tiny = {'S', 'T'};
  ScopedTable a("TEST_WRONG_SIG", wrong);
  ScopedTable b("TEST_TOO_SHORT", tooShort);
  ScopedTable c("TEST_TINY", tiny);
  for (const ScopedTable* t : {&a, &b, &c}) {
    try {
      TzeStringResource table(0, t->name());
      ADD_FAILURE() << t->name() << " was accepted";
    } catch (const EzeStringResourceError& e) {
      // All three give the text of kSrInvalidResource.
      EXPECT_STREQ(e.what(), "Invalid TPString resource");
    }
  }
}

TEST(StringResourceTest, MissingAndFailingResourcesNameTheTable) {
  try {
    TzeStringResource table(0, "NO_SUCH_TABLE");
    ADD_FAILURE();
  } catch (const EzeStringResourceError& e) {
    EXPECT_STREQ(e.what(), "String resource not found: NO_SUCH_TABLE");
  }

  ScopedTable load("TEST_FAIL_LOAD", BuildStr0({{1, u"one"}}));
  // The first flag makes loading fail and the second locking, as the messages expected below show.
  win::SetResourceFailure(load.name(), true, false);
  try {
    TzeStringResource table(0, load.name());
    ADD_FAILURE();
  } catch (const EzeStringResourceError& e) {
    EXPECT_STREQ(e.what(), "Unable to open string resource: TEST_FAIL_LOAD");
  }
  // Clears the injected failure for the rest of the run.
  win::SetResourceFailure(load.name(), false, false);

  ScopedTable lock("TEST_FAIL_LOCK", BuildStr0({{1, u"one"}}));
  win::SetResourceFailure(lock.name(), false, true);
  try {
    TzeStringResource table(0, lock.name());
    ADD_FAILURE();
  } catch (const EzeStringResourceError& e) {
    EXPECT_STREQ(e.what(), "Cannot lock resource");
  }
  win::SetResourceFailure(lock.name(), false, false);
}

TEST(StringResourceTest, OpenTakesTheNameUpToItsTerminatorAndReopens) {
  ScopedTable a("TEST_REOPEN_A", BuildStr0({{1, u"from a"}}));
  ScopedTable b("TEST_REOPEN_B", BuildStr0({{1, u"from b"}}));
  // 18 characters with an #0 after the name; only the part before it is kept.
  TzeStringResource table(0, std::string_view("TEST_REOPEN_A\0junk", 18));
  EXPECT_EQ(table.Name(), "TEST_REOPEN_A");
  EXPECT_EQ(table.GetString(1), "from a");
  // Open on an open table closes it first, so the texts come from B.
  table.Open(0, b.name());
  EXPECT_EQ(table.GetString(1), "from b");
  table.Close();
  EXPECT_FALSE(table.IsOpen());
  EXPECT_THROW(table.GetString(1), EzeStringResourceError);  // nothing to lock
  // An empty name only closes: no error, and the table stays unopened.
  table.Open(0, "");
  EXPECT_FALSE(table.IsOpen());
}

TEST(StringResourceTest, ReportsFailuresEvenWhenItsOwnMessageTableIsGone) {
  // Registers first, so that the registration done by Open cannot put the table back after it is
  // removed.
  EnsureStringTablesRegistered();
  win::UnregisterResource(kZesrmgrStrings, win::RT_RCDATA);
  std::string message;
  try {
    TzeStringResource table(0, "STILL_NO_SUCH_TABLE");
  } catch (const EzeStringResourceError& e) {
    message = e.what();
  }
  // Restored before checking, so tests that run later find the table again.
  RegisterBuiltInStringTables();
  // The message still reads correctly from the compiled-in copy of the texts.
  EXPECT_EQ(message, "String resource not found: STILL_NO_SUCH_TABLE");
}

}  // namespace
}  // namespace ze
