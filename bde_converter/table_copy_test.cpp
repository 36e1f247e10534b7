// The record copy from Paradox tables into a dataset: which fields go across, a damaged value,
// a value the target cannot hold, and errors that end the copy.
#include "bde_converter/table_copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/bde/bde_test_support.h"
#include "platform/dataset/fields.h"
#include "platform/dataset/memory_dataset.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/datetime.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/components/database_error.h"

namespace pradel {
namespace {

using ::testing::HasSubstr;
using bde::testing::ParadoxFixtures;
using bde::testing::TableOf;

// Each test gets its own config directory for the test's life. `unread_` collects the lines
// CopyRecords adds for blanked values, and `steps_` counts its beforeRecord calls.
class TableCopyTest : public ::testing::Test {
 protected:
  // Walks from First to Eof, so it leaves the cursor at the end and returns one value per record
  // in record order.
  std::vector<db::Variant> Column(db::TDataSet& table, const char* field) {
    std::vector<db::Variant> values;
    for (table.First(); !table.Eof(); table.Next()) {
      values.push_back(table.FieldByName(field)->Value());
    }
    return values;
  }
  // Rewinds first because CopyRecords copies only from the source's current record on. Each
  // beforeRecord call bumps steps_, so steps_ ends equal to the number of records copied.
  void Copy(bde::TTable& source, db::TDataSet& target) {
    source.First();
    CopyRecords(source, source.TableName(), target, [this] { ++steps_; }, unread_);
  }

  testing_support::ScopedConfigDir config_;
  std::vector<std::string> unread_;
  int steps_ = 0;
};

// The source has Id (auto-increment) and LONG. Target "id" meets Id despite the letter case but
// stays null, since auto-increment is never copied. EXTRA has no source field and keeps Append's
// null. Record 3's LONG is null and stays null.
TEST_F(TableCopyTest, FieldsMeetByNameAutoIncrementIsNeverCopiedNullsStayNull) {
  auto source = TableOf(ParadoxFixtures() / "fields", "long.db");  // Id auto-increment, LONG
  source->Open();
  db::TMemoryDataSet target;
  target.FieldDefs().Add("id", db::ftInteger);
  target.FieldDefs().Add("long", db::ftInteger);
  target.FieldDefs().Add("EXTRA", db::ftString, 10);
  target.Open();
  Copy(*source, target);
  // One beforeRecord call per record: three records, three steps.
  EXPECT_EQ(steps_, 3);
  EXPECT_TRUE(unread_.empty());
  EXPECT_EQ(target.RecordCount(), 3);
  EXPECT_EQ(Column(target, "long"), (std::vector<db::Variant>{1, 2, db::Null()}));
  EXPECT_EQ(Column(target, "id"), (std::vector<db::Variant>{db::Null(), db::Null(), db::Null()}));
  EXPECT_EQ(Column(target, "EXTRA"),
            (std::vector<db::Variant>{db::Null(), db::Null(), db::Null()}));
}

TEST_F(TableCopyTest, ADamagedValueIsReportedAndTheCopyGoesOn) {
  testing_support::TempDir dir;
  bde::testing::CopyFixture("fields", "date4", dir.path());
  bde::testing::Poke(dir / "date4.db", 0x806, {0xFF, 0xFF, 0xFF, 0xFF});  // record 1's DATE
  auto source = TableOf(dir.path(), "date4.db");
  source->Open();
  db::TMemoryDataSet target;
  target.FieldDefs().Add("DATE", db::ftDate);
  target.Open();
  Copy(*source, target);
  // Only record 1's DATE is unreadable, so exactly one line; that record gets a null while records
  // 2 and 3 still go across.
  ASSERT_EQ(unread_.size(), 1u);
  EXPECT_THAT(unread_[0], HasSubstr("date4.db"));
  EXPECT_THAT(unread_[0], HasSubstr("field 'DATE' of record 1"));
  EXPECT_EQ(Column(target, "DATE"),
            (std::vector<db::Variant>{db::Null(),
                                      db::Variant::FromDateTime(rtl::EncodeDate(2018, 2, 1)),
                                      db::Variant::FromDateTime(rtl::EncodeDate(2018, 1, 2))}));
}

TEST_F(TableCopyTest, ARefusedRecordEndsTheCopyNamingTheTable) {
  auto source = TableOf(ParadoxFixtures() / "fields", "long.db");
  source->Open();
  db::TMemoryDataSet target;
  // The fourth argument makes LONG required, so Post refuses record 3, whose LONG is null, and
  // that ends the whole copy.
  target.FieldDefs().Add("LONG", db::ftInteger, 0, true);  // record 3 has none
  target.Open();
  try {
    Copy(*source, target);
    ADD_FAILURE() << "a record without its required value was posted";
  } catch (const rtl::Exception& e) {
    // rfind(…, 0) == 0 checks that the message starts with the prefix. Utf8ToAnsi is needed
    // because the message is in Windows-1252.
    EXPECT_EQ(e.Message().rfind(win::Utf8ToAnsi("Não foi possível converter tabela [long.db] !\r"), 0),
              0u)
        << e.Message();
    EXPECT_THAT(e.Message(), HasSubstr("LONG"));
  }
  // Cancel drops the appended record 3 that Post refused, leaving only the two posted records, 1
  // and 2.
  target.Cancel();
  EXPECT_EQ(Column(target, "LONG"), (std::vector<db::Variant>{1, 2}));
}

// A source of accounts as a program would have read them: code, quantity, name and due date.
std::unique_ptr<db::TMemoryDataSet> Accounts(const std::vector<std::vector<db::Variant>>& rows) {
  auto source = std::make_unique<db::TMemoryDataSet>();
  source->FieldDefs().Add("CODIGO", db::ftInteger);
  source->FieldDefs().Add("QTD", db::ftInteger);
  source->FieldDefs().Add("NOME", db::ftString, 20);
  source->FieldDefs().Add("VENCE", db::ftDate);
  source->Open();
  for (const auto& row : rows) source->AppendRecord(row);
  // Left on the first record, since CopyRecords starts from the current one.
  source->First();
  return source;
}

// The target's date field refuses what the server's date cannot hold, as the client table does.
void RefuseDatesAfter3999(db::TField& field) {
  // Null dates pass; any date after 3999-12-31 raises the translate-error code, which the copy
  // must treat as a value the target cannot hold.
  if (!field.IsNull() && field.AsDateTime() > rtl::EncodeDate(3999, 12, 31)) {
    throw ze::EzeDatabaseError::CreateCode(ze::kResultTranslateError);
  }
}

// Record 1: "abc" is not an integer for NOME. Record 2: 100000 is outside smallint's
// -32768..32767, and 9999-12-31 fails the validator. Each gives one line and a null, while "12"
// and "8" convert to 12 and 8. Records are counted from 1.
TEST_F(TableCopyTest, AValueTheTargetCannotHoldIsLeftBlankNamedAndTheCopyGoesOn) {
  const db::Variant lastDay = db::Variant::FromDateTime(rtl::EncodeDate(9999, 12, 31));
  const db::Variant someDay = db::Variant::FromDateTime(rtl::EncodeDate(2018, 2, 1));
  auto source =
      Accounts({{1, 5, "abc", someDay}, {2, 100000, "12", lastDay}, {3, 7, "8", someDay}});
  db::TMemoryDataSet target;
  target.FieldDefs().Add("CODIGO", db::ftInteger);
  target.FieldDefs().Add("QTD", db::ftSmallint);
  target.FieldDefs().Add("NOME", db::ftInteger);
  target.FieldDefs().Add("VENCE", db::ftDate);
  target.Open();
  // Set after Open, so the validator applies to each value written during the copy.
  target.FieldByName("VENCE")->OnValidate = RefuseDatesAfter3999;
  // A null beforeRecord is accepted: no per-record callback.
  CopyRecords(*source, "CONTAS.DB", target, nullptr, unread_);

  const std::string notStored = win::Utf8ToAnsi("] não pôde ser gravado: ");
  EXPECT_EQ(unread_, (std::vector<std::string>{
                         "Tabela [CONTAS.DB], registro 1, campo [NOME]: o valor [abc" + notStored +
                             "'abc' is not a valid integer value for field 'NOME'",
                         "Tabela [CONTAS.DB], registro 2, campo [QTD]: o valor [100000" +
                             notStored +
                             "100000 is not a valid value for field 'QTD'. The allowed range is "
                             "-32768 to 32767",
                         "Tabela [CONTAS.DB], registro 2, campo [VENCE]: o valor [31/12/9999" +
                             notStored +
                             "ZovadEzare: Translate Error. Value out of bounds. [$2723/10019]",
                     }));
  EXPECT_EQ(Column(target, "CODIGO"), (std::vector<db::Variant>{1, 2, 3}));
  EXPECT_EQ(Column(target, "QTD"), (std::vector<db::Variant>{5, db::Null(), 7}));
  EXPECT_EQ(Column(target, "NOME"), (std::vector<db::Variant>{db::Null(), 12, 8}));
  EXPECT_EQ(Column(target, "VENCE"), (std::vector<db::Variant>{someDay, db::Null(), someDay}));
}

// A value is shown flattened and shortened. The CR LF becomes two spaces, and the text stops at 60
// characters (30 a's, 2 spaces, 28 b's) followed by "...". A memo is shown as its byte count, here
// "5000 bytes", not its text.
TEST_F(TableCopyTest, AValueIsShownAsReadOnOneShortLine) {
  auto source = std::make_unique<db::TMemoryDataSet>();
  source->FieldDefs().Add("TEXTO", db::ftString, 100);
  source->FieldDefs().Add("NOTA", db::ftMemo);
  source->Open();
  source->AppendRecord({std::string(30, 'a') + "\r\n" + std::string(40, 'b'),
                        std::string(5000, 'n')});
  source->First();
  db::TMemoryDataSet target;
  target.FieldDefs().Add("TEXTO", db::ftInteger);
  target.FieldDefs().Add("NOTA", db::ftInteger);
  target.Open();
  CopyRecords(*source, "NOTAS.DB", target, nullptr, unread_);
  ASSERT_EQ(unread_.size(), 2u);
  EXPECT_THAT(unread_[0],
              HasSubstr("o valor [" + std::string(30, 'a') + "  " + std::string(28, 'b') + "...]"));
  EXPECT_THAT(unread_[1], HasSubstr("campo [NOTA]: o valor [5000 bytes]"));
}

// Neither error is about the value itself, so neither is reported as a blank: each ends the copy.
// The message is exactly the prefix followed by the error's own message.
TEST_F(TableCopyTest, AnErrorThatIsNotAboutTheValueEndsTheCopyNamingTheTable) {
  const struct {
    const char* what;
    ze::EzeDatabaseError error;
  } cases[] = {
      {"a lost connection", ze::EzeDatabaseError::CreateCode(ze::kResultConnectionLost)},
      {"a field no record may change",
       ze::EzeDatabaseError::CreateMsg("Field cannot be changed: it is readonly")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // unread_ is a fixture member shared by both loop iterations, so it must be emptied before
    // each case.
    unread_.clear();
    auto source = Accounts({{1, 5, "a", db::Null()}, {2, 6, "b", db::Null()}});
    db::TMemoryDataSet target;
    target.FieldDefs().Add("CODIGO", db::ftInteger);
    target.FieldDefs().Add("QTD", db::ftInteger);
    target.Open();
    // Throws only on the second record, whose QTD is 6, so record 1 is posted first.
    target.FieldByName("QTD")->OnValidate = [&](db::TField& field) {
      if (field.AsInteger() == 6) throw c.error;
    };
    try {
      CopyRecords(*source, "CONTAS.DB", target, nullptr, unread_);
      ADD_FAILURE() << "the copy went on";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(),
                win::Utf8ToAnsi("Não foi possível converter tabela [CONTAS.DB] !\r") +
                    c.error.Message());
    }
    EXPECT_TRUE(unread_.empty());
    // Drops the second record, left pending when the copy stopped, so only QTD 5 remains.
    target.Cancel();
    EXPECT_EQ(Column(target, "QTD"), (std::vector<db::Variant>{5}));
  }
}

}  // namespace
}  // namespace pradel
