// Every fixture table read through TTable: field names and types, record counts and values, all
// as the format notes list them for these files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bde/bde_test_support.h"
#include "platform/dataset/fields.h"
#include "platform/kernel/datetime.h"

namespace bde {
namespace {

using db::Variant;
using testing::Crc32;
using testing::ParadoxFixtures;

// One expected field: its name, its data type and the size it reports, which is 0 for the
// non-string types listed here.
struct FieldExpect {
  const char* name;
  db::TFieldType type;
  int size;
};

// Reads the fixture tables through TTable as a program would and checks their fields and values.
class FixtureTablesTest : public ::testing::Test {
 protected:
  // Encrypted tables depend on the process session, so every test starts and ends with no
  // passwords in it.
  void SetUp() override { Session().RemoveAllPasswords(); }
  void TearDown() override { Session().RemoveAllPasswords(); }

  // Opens folder/name under the fixture root; the caller owns the returned table.
  std::unique_ptr<TTable> Open(const std::string& folder, const std::string& name) {
    auto table = testing::TableOf(ParadoxFixtures() / folder, name);
    table->Open();
    return table;
  }

  static void ExpectFields(TTable& table, const std::vector<FieldExpect>& expected) {
    // ASSERT stops the comparison on a count mismatch, so the loop never indexes past the fields
    // the table has.
    ASSERT_EQ(table.FieldCount(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
      db::TField* field = table.Fields()[static_cast<int>(i)];
      EXPECT_EQ(field->FieldName(), expected[i].name) << "field " << i + 1;
      EXPECT_EQ(field->DataType(), expected[i].type) << expected[i].name;
      // Size is compared for every field, including the 0 listed for dates, numbers and
      // auto-increment fields.
      EXPECT_EQ(field->Size(), expected[i].size) << expected[i].name;
    }
  }

  // Moves to record n (from 1) by First and Next, as a program reading the table would.
  static void MoveTo(TTable& table, int n) {
    table.First();
    for (int i = 1; i < n; ++i) table.Next();
    // A failed ASSERT here returns only from MoveTo; the test goes on, and its later checks report
    // the wrong values.
    ASSERT_FALSE(table.Eof());
  }

  // Counts records by walking them, independently of what RecordCount reports, so the two counts
  // must agree.
  static int CountByScan(TTable& table) {
    int n = 0;
    for (table.First(); !table.Eof(); table.Next()) ++n;
    return n;
  }

  // Returns the field's Variant, which tells a blank field (IsNull) apart from a zero or empty
  // one.
  static Variant V(TTable& table, const char* field) { return table.FieldByName(field)->Value(); }
  static std::string S(TTable& table, const char* field) {
    return table.FieldByName(field)->AsString();
  }
  // Dates and times are TDateTime values, so a timestamp is a date plus a time, as the Timestamp
  // test adds them; Time has no milliseconds.
  static db::TDateTime Date(int y, int m, int d) { return rtl::EncodeDate(y, m, d); }
  static db::TDateTime Time(int h, int n, int s) { return rtl::EncodeTime(h, n, s, 0); }

  // No test here writes a bde.ini into this directory.
  testing_support::ScopedConfigDir config_;
};

TEST_F(FixtureTablesTest, AreaCodes) {
  auto t = Open("db", "AREACODES.DB");
  ExpectFields(
      *t, {{"AC", db::ftString, 5}, {"State", db::ftString, 3}, {"Cities", db::ftString, 157}});
  EXPECT_EQ(t->RecordCount(), 370);
  EXPECT_EQ(CountByScan(*t), 370);
  MoveTo(*t, 1);
  EXPECT_EQ(S(*t, "AC"), "201");
  EXPECT_EQ(S(*t, "State"), "NJ");
  EXPECT_EQ(S(*t, "Cities"), "Hackensack, Jersey City (201/551 overlay)");
  // Reaching record 370 walks every record with Next.
  MoveTo(*t, 370);
  EXPECT_EQ(S(*t, "AC"), "989");
  EXPECT_EQ(S(*t, "State"), "MI");
  EXPECT_EQ(S(*t, "Cities"), "Saginaw");
}

TEST_F(FixtureTablesTest, CustomerWithMemos) {
  auto t = Open("db", "CUSTOMER.DB");
  // Comments reports a size of 100 although its memos run to 56864 bytes, so a memo field's size
  // is not its length.
  ExpectFields(*t, {{"CustNo", db::ftAutoInc, 0},
                    {"FirstName", db::ftString, 51},
                    {"LastName", db::ftString, 50},
                    {"EMail", db::ftString, 100},
                    {"Street", db::ftString, 30},
                    {"City", db::ftString, 15},
                    {"State/Prov", db::ftString, 20},
                    {"Zip/Postal Code", db::ftString, 10},
                    {"Comments", db::ftMemo, 100},
                    {"DateEntered", db::ftDate, 0}});
  EXPECT_EQ(t->RecordCount(), 20);
  EXPECT_EQ(CountByScan(*t), 20);

  MoveTo(*t, 1);
  EXPECT_EQ(V(*t, "CustNo"), Variant(1));
  EXPECT_EQ(S(*t, "FirstName"), "Luke");
  EXPECT_EQ(S(*t, "LastName"), "Justice");
  EXPECT_EQ(S(*t, "EMail"), "luke@fun.com");
  EXPECT_EQ(S(*t, "Street"), "4-976 Sugarloaf Hwy");
  EXPECT_EQ(S(*t, "City"), "Santa Cruz");
  EXPECT_EQ(S(*t, "State/Prov"), "CA");
  EXPECT_EQ(S(*t, "Zip/Postal Code"), "94766");
  EXPECT_EQ(S(*t, "Comments"), "Small comment (less 100 symbols)");
  EXPECT_EQ(t->FieldByName("DateEntered")->AsDateTime(), Date(1996, 2, 2));

  // Memos kept in the memo file: sub-allocated slots and one block of its own.
  struct MemoExpect {
    int record;
    size_t length;
    uint32_t crc;
    const char* start;
  };
  for (const MemoExpect& m :
       {MemoExpect{2, 518, 0x9ABD6BBC, "\tThe length of the"},
        MemoExpect{3, 318, 0x5BF65561, "mvn versions:set -DgenerateBackupPoms=false"},
        MemoExpect{4, 56864, 0x39A86823, " The PARADOX File Structure"},
        MemoExpect{5, 426, 0xE5A8952E, "private static String readFile"}}) {
    MoveTo(*t, m.record);
    const std::string memo = S(*t, "Comments");
    EXPECT_EQ(memo.size(), m.length) << "record " << m.record;
    EXPECT_EQ(Crc32(memo), m.crc) << "record " << m.record;
    // rfind from position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(memo.rfind(m.start, 0), 0u) << "record " << m.record;
  }

  MoveTo(*t, 20);
  EXPECT_EQ(V(*t, "CustNo"), Variant(20));
  EXPECT_EQ(S(*t, "FirstName"), "Trent");
  EXPECT_EQ(S(*t, "LastName"), "Romar");
  EXPECT_EQ(S(*t, "EMail"), "tromar@bellevue.org");
  EXPECT_EQ(S(*t, "Street"), "PO Box Q-8874");
  EXPECT_EQ(S(*t, "City"), "Santa Cruz");
  EXPECT_EQ(S(*t, "State/Prov"), "CA");
  EXPECT_EQ(S(*t, "Zip/Postal Code"), "90427");
  // Record 20 has no memo, and both the Variant and the field report null.
  EXPECT_TRUE(V(*t, "Comments").IsNull());
  EXPECT_TRUE(t->FieldByName("Comments")->IsNull());
  EXPECT_EQ(t->FieldByName("DateEntered")->AsDateTime(), Date(1996, 4, 8));
}

TEST_F(FixtureTablesTest, DecimalNumbers) {
  auto t = Open("db", "DECIMAL.DB");
  ExpectFields(*t, {{"DECIMAL", db::ftFloat, 0}});
  EXPECT_EQ(t->RecordCount(), 9);
  std::vector<double> values;
  for (t->First(); !t->Eof(); t->Next()) values.push_back(V(*t, "DECIMAL").AsDouble());
  // Doubles are compared exactly: each value must decode to the nearest double of its decimal
  // literal, in the order a scan returns them.
  EXPECT_EQ(values, (std::vector<double>{-200, -20, -1, 1, 20, 200, 200.36, 1.37, -1.387}));
}

TEST_F(FixtureTablesTest, HerculesMemosInTheLeaderAndTheMemoFile) {
  auto t = Open("db", "HERCULES.DB");
  ExpectFields(*t, {{"TEMPLATE", db::ftString, 80}, {"HTML", db::ftMemo, 100}});
  EXPECT_EQ(t->RecordCount(), 20);
  EXPECT_EQ(CountByScan(*t), 20);
  MoveTo(*t, 1);
  EXPECT_EQ(S(*t, "TEMPLATE"), "CUSTTF_HEADER");
  // Record 1's memo is 62 bytes, fewer than the field's size of 100, and is short enough to
  // compare whole.
  EXPECT_EQ(S(*t, "HTML"), "<TABLE BORDER=2>\n<TR><TH>Name</TH><TH>EMail Address</TH></TR>\n");
  EXPECT_EQ(Crc32(S(*t, "HTML")), 0x53841093u);
  MoveTo(*t, 2);
  EXPECT_EQ(S(*t, "TEMPLATE"), "FILTERED_MAIL_LIST1");
  const std::string memo = S(*t, "HTML");
  // Record 2's memo is 106 bytes, more than the field's size of 100, so both sides of that limit
  // are read.
  EXPECT_EQ(memo.size(), 106u);
  EXPECT_EQ(Crc32(memo), 0x67FAF370u);
  EXPECT_EQ(memo.rfind("<TABLE>\n<TR>\n<TD><IMG SRC=\"IMAGES/MAIL1.GIF\"></TD>\n<TD VALIGN=TOP>"
                       "<B>The following is a list of people in ",
                       0),
            0u);
  MoveTo(*t, 4);
  EXPECT_EQ(S(*t, "HTML").size(), 347u);
  EXPECT_EQ(Crc32(S(*t, "HTML")), 0x8D3EF71Eu);
  MoveTo(*t, 20);
  EXPECT_EQ(S(*t, "TEMPLATE"), "SEARCH_LIST2");
}

TEST_F(FixtureTablesTest, OrdersInKeyOrderOverEightBlocks) {
  auto t = Open("db", "ORDERS.DB");
  // Numbers come back as ftFloat and money as ftCurrency; both are read through AsDouble below.
  ExpectFields(*t, {{"Order No", db::ftFloat, 0},
                    {"Customer No", db::ftFloat, 0},
                    {"Sale Date", db::ftDate, 0},
                    {"Ship Date", db::ftDate, 0},
                    {"Ship VIA", db::ftString, 7},
                    {"Total Invoice", db::ftCurrency, 0},
                    {"Amount Paid", db::ftCurrency, 0},
                    {"Balance Due", db::ftCurrency, 0},
                    {"Terms", db::ftString, 6},
                    {"Payment Method", db::ftString, 7},
                    {"Month", db::ftString, 3}});
  EXPECT_EQ(t->RecordCount(), 224);
  EXPECT_EQ(CountByScan(*t), 224);
  // One expected record; the first and the last records are checked field by field.
  struct Row {
    int record;
    double order, customer;
    db::TDateTime sale, ship;
    const char* via;
    double total, paid, balance;
    const char *terms, *method, *month;
  };
  for (const Row& r : {Row{1, 1001, 1221, Date(1988, 4, 3), Date(1988, 4, 5), "UPS", 7320, 7320, 0,
                           "FOB", "Credit", "Apr"},
                       Row{224, 1669, 1221, Date(1992, 5, 5), Date(1992, 5, 7), "UPS", 325, 18, 307,
                           "FOB", "Credit", "May"}}) {
    MoveTo(*t, r.record);
    EXPECT_EQ(V(*t, "Order No").AsDouble(), r.order);
    EXPECT_EQ(V(*t, "Customer No").AsDouble(), r.customer);
    EXPECT_EQ(t->FieldByName("Sale Date")->AsDateTime(), r.sale);
    EXPECT_EQ(t->FieldByName("Ship Date")->AsDateTime(), r.ship);
    EXPECT_EQ(S(*t, "Ship VIA"), r.via);
    EXPECT_EQ(V(*t, "Total Invoice").AsDouble(), r.total);
    EXPECT_EQ(V(*t, "Amount Paid").AsDouble(), r.paid);
    EXPECT_EQ(V(*t, "Balance Due").AsDouble(), r.balance);
    EXPECT_EQ(S(*t, "Terms"), r.terms);
    EXPECT_EQ(S(*t, "Payment Method"), r.method);
    EXPECT_EQ(S(*t, "Month"), r.month);
  }
  // The last record is also reached from the end.
  t->Last();
  EXPECT_EQ(V(*t, "Order No").AsDouble(), 1669);
  // RecNo counts from 1, so Last reports the same 224 that the forward walk counted.
  EXPECT_EQ(t->RecNo(), 224);
}

TEST_F(FixtureTablesTest, Bcd) {
  auto t = Open("fields", "bcd.db");
  // A has size 2 and B size 0; both come back as db::Currency Variants.
  ExpectFields(*t, {{"A", db::ftBCD, 2}, {"B", db::ftBCD, 0}, {"C", db::ftFloat, 0}});
  ASSERT_EQ(t->RecordCount(), 3);
  MoveTo(*t, 1);
  // The values are compared as exact Currency values, not as doubles.
  EXPECT_EQ(V(*t, "A"), Variant(db::Currency{12300}));
  EXPECT_EQ(V(*t, "B"), Variant(db::Currency{10000}));
  EXPECT_EQ(V(*t, "C").AsDouble(), 0.123);
  MoveTo(*t, 2);
  EXPECT_EQ(V(*t, "A"), Variant(db::Currency{-12300}));
  EXPECT_EQ(V(*t, "B"), Variant(db::Currency{-10000}));
  EXPECT_EQ(V(*t, "C").AsDouble(), -0.123);
  MoveTo(*t, 3);
  EXPECT_EQ(V(*t, "A"), Variant(db::Currency{0}));  // zero, not blank
  // In record 3, B is blank while A holds zero.
  EXPECT_TRUE(V(*t, "B").IsNull());
  EXPECT_EQ(V(*t, "C").AsDouble(), 0.9999);
}

TEST_F(FixtureTablesTest, Bytes) {
  auto t = Open("fields", "bytes.db");
  ExpectFields(*t, {{"BYTES", db::ftBytes, 255}});
  ASSERT_EQ(t->RecordCount(), 1);
  // The length argument keeps the embedded NULs, where a plain literal would end at the first one;
  // the field's 255 bytes are NUL-padded after the six written.
  std::string expected("\x31\x00\x32\x00\x33\x00", 6);
  expected.resize(255, '\0');
  EXPECT_EQ(S(*t, "BYTES"), expected);
}

TEST_F(FixtureTablesTest, DatesOfThreeVersions) {
  // Two date files must give the same three dates, in scan order.
  for (const char* name : {"date35.db", "date4.db"}) {
    auto t = Open("fields", name);
    ExpectFields(*t, {{"DATE", db::ftDate, 0}});
    std::vector<db::TDateTime> dates;
    for (t->First(); !t->Eof(); t->Next()) dates.push_back(V(*t, "DATE").AsDateTime());
    EXPECT_EQ(dates,
              (std::vector<db::TDateTime>{Date(2018, 1, 1), Date(2018, 2, 1), Date(2018, 1, 2)}))
        << name;
  }
  auto t = Open("fields", "date7.db");
  ExpectFields(*t, {{"DATE", db::ftDate, 0}, {"TIME", db::ftTime, 0}});
  ASSERT_EQ(t->RecordCount(), 5);
  // Blank dates and times compare equal to this null Variant.
  const Variant null = db::Null();
  const std::vector<std::pair<Variant, Variant>> expected = {
      {Variant::FromDateTime(Date(2018, 1, 1)), Variant::FromDateTime(Time(10, 0, 0))},
      {Variant::FromDateTime(Date(2018, 2, 1)), Variant::FromDateTime(Time(10, 30, 0))},
      {Variant::FromDateTime(Date(2018, 1, 2)), Variant::FromDateTime(Time(9, 25, 25))},
      {null, Variant::FromDateTime(Time(10, 0, 0))},
      {Variant::FromDateTime(Date(2018, 1, 1)), null}};
  int n = 0;
  // n counts records from 0 alongside Next; RecordCount was asserted to be 5 first, matching the
  // five expected rows.
  for (t->First(); !t->Eof(); t->Next(), ++n) {
    EXPECT_EQ(V(*t, "DATE"), expected[n].first) << "record " << n + 1;
    EXPECT_EQ(V(*t, "TIME"), expected[n].second) << "record " << n + 1;
  }
}

TEST_F(FixtureTablesTest, LogicalLongAndTime) {
  auto logical = Open("fields", "logical.db");
  ExpectFields(*logical, {{"BOOL", db::ftBoolean, 0}});
  std::vector<Variant> values;
  for (logical->First(); !logical->Eof(); logical->Next()) values.push_back(V(*logical, "BOOL"));
  EXPECT_EQ(values, (std::vector<Variant>{true, false, true, true}));

  auto longs = Open("fields", "long.db");
  ExpectFields(*longs, {{"Id", db::ftAutoInc, 0}, {"LONG", db::ftInteger, 0}});
  values.clear();
  for (longs->First(); !longs->Eof(); longs->Next()) {
    values.push_back(V(*longs, "Id"));
    values.push_back(V(*longs, "LONG"));
  }
  // long.db's third record has Id 3 but a blank LONG, so the values alternate Id and LONG and end
  // with a null.
  EXPECT_EQ(values, (std::vector<Variant>{1, 1, 2, 2, 3, db::Null()}));

  auto times = Open("fields", "time.db");
  ExpectFields(*times, {{"Time", db::ftTime, 0}});
  values.clear();
  for (times->First(); !times->Eof(); times->Next()) values.push_back(V(*times, "Time"));
  // The second time value is blank.
  EXPECT_EQ(values, (std::vector<Variant>{Variant::FromDateTime(Time(1, 0, 1)), db::Null(),
                                          Variant::FromDateTime(Time(3, 0, 3))}));
}

TEST_F(FixtureTablesTest, Timestamp) {
  auto t = Open("fields", "timestamp.db");
  ExpectFields(*t, {{"Timestamp", db::ftDateTime, 0}});
  ASSERT_EQ(t->RecordCount(), 2);
  MoveTo(*t, 1);
  EXPECT_TRUE(V(*t, "Timestamp").IsNull());
  MoveTo(*t, 2);
  // Record 2 holds both a date and a time of day, so both parts must decode.
  EXPECT_EQ(t->FieldByName("Timestamp")->AsDateTime(), Date(2020, 2, 1) + Time(1, 0, 1));
}

TEST_F(FixtureTablesTest, MemoOverTheLeaderAndWithinIt) {
  auto t = Open("fields", "memo.db");
  ExpectFields(*t, {{"Id", db::ftAutoInc, 0}, {"MEMO", db::ftMemo, 240}});
  ASSERT_EQ(t->RecordCount(), 2);
  std::string line;
  // 11 characters times 10 plus a newline make a 111-byte line. Five lines give 555 bytes, beyond
  // the field's size of 240, while record 2's 12 bytes fit within it.
  for (int i = 0; i < 10; ++i) line += "01234567890";
  line += "\n";
  MoveTo(*t, 1);
  EXPECT_EQ(V(*t, "Id"), Variant(1));
  EXPECT_EQ(S(*t, "MEMO"), line + line + line + line + line);
  EXPECT_EQ(Crc32(S(*t, "MEMO")), 0xCAD8063Au);
  MoveTo(*t, 2);
  EXPECT_EQ(V(*t, "Id"), Variant(2));
  EXPECT_EQ(S(*t, "MEMO"), "01234567890\n");
}

TEST_F(FixtureTablesTest, EncryptedTablesOpenWithThePasswordOfTheSession) {
  // The session gets the password before any encrypted table opens, since SetUp emptied it.
  Session().AddPassword("123");
  auto t = Open("encrypt", "encrypted.db");
  ExpectFields(*t, {{"Id", db::ftAutoInc, 0}, {"Text", db::ftString, 30}});
  std::vector<Variant> values;
  for (t->First(); !t->Eof(); t->Next()) {
    values.push_back(V(*t, "Id"));
    values.push_back(V(*t, "Text"));
  }
  EXPECT_EQ(values,
            (std::vector<Variant>{1, "Value 1", 2, "Value 2", 3, "Value 3", 4, "Last one"}));

  // A second encrypted file, with a number field and a string field, opens with the same session
  // password.
  auto old = Open("encrypt", "encrypted35.db");
  ExpectFields(*old, {{"A", db::ftFloat, 0}, {"B", db::ftString, 30}});
  values.clear();
  for (old->First(); !old->Eof(); old->Next()) {
    values.push_back(V(*old, "A"));
    values.push_back(V(*old, "B"));
  }
  EXPECT_EQ(values, (std::vector<Variant>{1.0, "Test 1", 2.0, "Test2"}));

  // The memos of this table are read from its memo file, which the cipher test shows is encrypted
  // too.
  auto memo = Open("encrypt", "encryptedmemo.db");
  ExpectFields(*memo, {{"TEXT", db::ftMemo, 240}});
  ASSERT_EQ(memo->RecordCount(), 2);
  MoveTo(*memo, 1);
  std::string text = S(*memo, "TEXT");
  // 55855 bytes, the length that the decrypted BLOB header in the cipher test also holds.
  EXPECT_EQ(text.size(), 55855u);
  EXPECT_EQ(Crc32(text), 0x7E8A28BBu);
  EXPECT_EQ(text.rfind(" The PARADOX File Structure", 0), 0u);
  // Checking the tail as well as the start shows that the whole memo was decrypted, not just its
  // first chunks.
  EXPECT_EQ(text.substr(text.size() - 18), "Stream.Done;\nEnd.\n");
  MoveTo(*memo, 2);
  text = S(*memo, "TEXT");
  // Record 2's memo is 494832 bytes, so it spans many 256-byte chunks.
  EXPECT_EQ(text.size(), 494832u);
  EXPECT_EQ(Crc32(text), 0xEFBDD929u);
  EXPECT_EQ(text.rfind("(This is stale and", 0), 0u);
}

}  // namespace
}  // namespace bde
