// The compiled-in tables: which ids each holds, and the texts other code depends on verbatim.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "zeclient/base/string_resource.h"

namespace ze {
namespace {

// Missing ids read as empty and the sources forbid empty texts, so the ids with a non-empty text
// are exactly the ids in the table; from and to are both inclusive.
std::set<int32_t> IdsWithText(const TzeStringResource& table, int32_t from, int32_t to) {
  std::set<int32_t> ids;
  for (int32_t id = from; id <= to; ++id) {
    if (!table.GetString(id).empty()) ids.insert(id);
  }
  return ids;
}

// Inclusive at both ends: AddRange(s, 10035, 10071) adds 37 ids.
void AddRange(std::set<int32_t>& ids, int32_t from, int32_t to) {
  for (int32_t id = from; id <= to; ++id) ids.insert(id);
}

// Each id is category * 256 + code; for example {0x27, 0x01, 0x48} stands for 0x2701 to 0x2748,
// and gaps between ranges must have no text.
TEST(StringTablesTest, ResultCodeTableHoldsExactlyTheCodesOfEachCategory) {
  struct Range {
    int category;
    int lo;
    int hi;
  } ranges[] = {
      {0x21, 0x01, 0x0B}, {0x22, 0x01, 0x0B}, {0x23, 0x01, 0x03}, {0x23, 0x05, 0x09},
      {0x24, 0x01, 0x06}, {0x25, 0x01, 0x18}, {0x25, 0x1A, 0x1D}, {0x26, 0x01, 0x17},
      {0x27, 0x01, 0x48}, {0x27, 0x4A, 0x52}, {0x28, 0x01, 0x14}, {0x29, 0x01, 0x08},
      {0x2A, 0x01, 0x14}, {0x2B, 0x01, 0x0D}, {0x2B, 0x0F, 0x16}, {0x2B, 0x21, 0x23},
      {0x2B, 0x27, 0x27}, {0x2B, 0x32, 0x35}, {0x2B, 0x64, 0x69}, {0x2C, 0x01, 0x0E},
      {0x2D, 0x01, 0x02}, {0x2E, 0x01, 0x7A}, {0x2E, 0x96, 0xA1}, {0x2E, 0xAA, 0xB9},
      {0x2F, 0x01, 0x08}, {0x30, 0x01, 0x06}, {0x31, 0x01, 0x06}, {0x32, 0x01, 0x07},
      {0x32, 0x09, 0x0C}, {0x33, 0x01, 0x06}, {0x34, 0x01, 0x03}, {0x35, 0x01, 0x0E},
      {0x35, 0x10, 0x1A}, {0x3C, 0x00, 0x0C}, {0x3C, 0x20, 0x22}, {0x3C, 0x31, 0x31},
      {0x3C, 0x33, 0x35}, {0x3C, 0x3D, 0x49}, {0x3C, 0x50, 0x54}, {0x3C, 0xA0, 0xA1},
  };
  std::set<int32_t> expected;
  for (const Range& r : ranges)
    AddRange(expected, r.category * 256 + r.lo, r.category * 256 + r.hi);
  // Checks that the ranges add up as intended before they are compared with the table.
  ASSERT_EQ(expected.size(), 522u);

  TzeStringResource table(0, kBdeErrorStrings);
  // The scan runs from -1 to 0x10000, past every category on both sides, so a stray id anywhere
  // nearby also fails.
  EXPECT_EQ(IdsWithText(table, -1, 0x10000), expected);
  for (int32_t id = 0x3C00; id <= 0x3CFF; ++id) {
    std::string text = table.GetString(id);
    if (!text.empty()) {
      // rfind with position 0 only matches at the start, so this checks the prefix of each
      // category 0x3C text.
      EXPECT_EQ(text.rfind("ZE SERVER ERROR: ", 0), 0u) << std::hex << id;
    }
  }
}

TEST(StringTablesTest, ErrorNumberTablesHoldTheirCodes) {
  std::set<int32_t> winsock = {10004, 10009, 10013, 10014, 10022,
                               10024, 10091, 10092, 10093, 10101};
  AddRange(winsock, 10035, 10071);
  AddRange(winsock, 11001, 11004);
  // 10 single codes, 37 from 10035 to 10071 and 4 from 11001 to 11004 make 51.
  ASSERT_EQ(winsock.size(), 51u);
  // The temporary table lives until the end of the full expression, long enough for the scan.
  EXPECT_EQ(IdsWithText(TzeStringResource(0, kWinsockErrorStrings), 0, 20000), winsock);

  std::set<int32_t> netbios = {0,  1,  3,  5,  6,  8,  9,  10, 11, 13, 14, 15, 17,  18, 19,
                               20, 21, 22, 23, 24, 25, 33, 34, 35, 36, 37, 38, 240, 255};
  EXPECT_EQ(IdsWithText(TzeStringResource(0, kNetBIOSErrorStrings), -1, 1000), netbios);

  std::set<int32_t> dataset;
  // 54528 to 54579 is 52 ids, and the scan up to 70000 finds no others.
  AddRange(dataset, 54528, 54579);
  EXPECT_EQ(IdsWithText(TzeStringResource(0, kDatasetErrorStrings), 0, 70000), dataset);

  // For these three tables only the number of entries is fixed, not which ids they hold.
  EXPECT_EQ(IdsWithText(TzeStringResource(0, kGeneralStrings), -1, 1000).size(), 44u);
  EXPECT_EQ(IdsWithText(TzeStringResource(0, kClientStrings), -1, 2000).size(), 41u);
  EXPECT_EQ(IdsWithText(TzeStringResource(0, kZesrmgrStrings), -1, 100).size(), 5u);
}

// Compares whole texts byte for byte after the ANSI conversion, spelling and blanks included, for
// texts that other code uses as they are.
TEST(StringTablesTest, TextsKeepTheirExactBytes) {
  struct Case {
    std::string_view table;
    int32_t id;
    const char* text;
  } cases[] = {
      {kGeneralStrings, 258, "\\Software\\RivozEdedi\\ZovadEzare\\"},
      {kGeneralStrings, 256, "Seq. Access Index"},
      {kGeneralStrings, 134,
       "NetBIOS communications: Name [%s] could not be added to lana %d "
       "[error $%x]"},
      {kClientStrings, 774, " - Key = ["},
      {kClientStrings, 1037, "Error in schema file: %s  has invalid field decimal places %s"},
      {kClientStrings, 759, "\\Software\\RivozEdedi\\ZovadEzare"},
      {kNetBIOSErrorStrings, 15, "Name has active sessions & is deregistered"},
      {kWinsockErrorStrings, 10041, "WSAEPROTOTYPE"},
      {kWinsockErrorStrings, 10092,
       "Version requested by WSAStartUp not supported by loaded Winsock DLL"},
      {kDatasetErrorStrings, 54536,
       "The %s object [%s] has no owner in the database heirarchy or it cannot be found"},
      {kZesrmgrStrings, 5, "Invalid TPString resource"},
      {kBdeErrorStrings, 0x2734, "Unknown user name or password."},
      {kBdeErrorStrings, 0x2740, "Invalid index type"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TzeStringResource(0, c.table).GetString(c.id), c.text)
        << c.table << " " << c.id;
  }
}

}  // namespace
}  // namespace ze
