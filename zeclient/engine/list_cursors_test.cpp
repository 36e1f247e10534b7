// The client database's list cursors over a comms engine without a server: the table list's
// request and rows, and the field, index and validity lists read from a table's dictionary.
#include "zeclient/engine/list_cursors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zeclient/engine/client_cursors.h"
#include "zeclient/engine/client_table_testing.h"

namespace ze {
namespace {

using testing::ClientTableRig;
using testing::Concat;
using testing::ShortField;
using testing::U32Bytes;

using Bytes = std::vector<uint8_t>;

Bytes ServerTableRow(const std::string& name, const std::string& extension, uint32_t size) {
  return Concat({ShortField(name, 32), ShortField(extension, 4), U32Bytes(size), Bytes(8, 0x99)});
}

class ListCursorsTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallClientCursors(); }

  // Every row a list hands out, until it answers something else (kept in end_).
  std::vector<Bytes> Rows(TttBaseTable& list, size_t rowSize) {
    std::vector<Bytes> rows;
    for (;;) {
      Bytes row(rowSize, 0xCC);
      end_ = list.GetNextRecord(kNoLock, row.data(), nullptr);
      if (end_ != kResultOk) return rows;
      rows.push_back(row);
    }
  }

  ClientTableRig rig_;
  TzeResult end_ = kResultOk;
};

TEST_F(ListCursorsTest, TheTableListAsksWithTheWildcardAndDescribesEachTable) {
  rig_.Reply(kMsgTableList, kResultOk,
             Concat({ServerTableRow("CUSTOMER", "ZE2", 4096),
                     ServerTableRow("PLANO_DE_CONTAS_DA_EMPRESA_2024", "ZED", 77),
                     Bytes(20, 0x11)}));
  TttBaseTable* list = nullptr;
  ASSERT_EQ(rig_.database->OpenTableList(false, false, "CUST*", list), kResultOk);
  EXPECT_EQ(rig_.comms.SentWith(kMsgTableList).back().body,
            Concat({U32Bytes(7), ShortField("CUST*", 36)}));

  const std::vector<Bytes> rows = Rows(*list, kTableRowSize);
  // The third row is cut short: the list ends there.
  EXPECT_EQ(end_, kResultEof);
  ASSERT_EQ(rows.size(), 2u);
  const TableListRow customer = ReadTableListRow(rows[0]);
  EXPECT_EQ(customer.tableName, "CUSTOMER");
  EXPECT_EQ(customer.fileName, "CUSTOMER.ZE2");
  EXPECT_EQ(customer.extension, "ZE2");
  EXPECT_EQ(customer.tableType, "ZE");
  EXPECT_EQ(customer.size, 4096u);
  EXPECT_EQ(customer.date, 0u);
  EXPECT_EQ(ReadTableListRow(rows[1]).fileName, "PLANO_DE_CONTAS_DA_EMPRESA_2024.ZED");

  EXPECT_EQ(list->CloseCursor(), kResultOk);
  EXPECT_EQ(list->CloseCursor(), kResultInvalidHandle);

  // No wildcard: an empty one. A refused list is no cursor.
  rig_.Reply(kMsgTableList, 0x3C09);
  EXPECT_EQ(rig_.database->OpenTableList(false, false, nullptr, list), 0x3C09);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(rig_.comms.SentWith(kMsgTableList).back().body,
            Concat({U32Bytes(7), Bytes(36, 0)}));
}

TEST_F(ListCursorsTest, FieldIndexAndValidityListsDescribeTheTablesDictionary) {
  auto dictionary = testing::AccountsDictionary();
  rig_.Reply(kMsgGetDictionary, kResultOk, testing::StreamBytes(*dictionary));

  TttBaseTable* fields = nullptr;
  ASSERT_EQ(rig_.database->OpenFieldList("ACCOUNTS", nullptr, true, fields), kResultOk);
  EXPECT_EQ(rig_.comms.SentWith(kMsgGetDictionary).back().body,
            Concat({U32Bytes(7), ShortField("ACCOUNTS", 32)}));
  std::vector<Bytes> rows = Rows(*fields, kFldDescSize);
  EXPECT_EQ(end_, kResultEof);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(ReadFldDesc(rows[2]).name, "BALANCE");
  EXPECT_EQ(ReadFldDesc(rows[2]).type, 14);  // as stored

  TttBaseTable* logical = nullptr;
  ASSERT_EQ(rig_.database->OpenFieldList("ACCOUNTS", nullptr, false, logical), kResultOk);
  rows = Rows(*logical, kFldDescSize);
  EXPECT_EQ(ReadFldDesc(rows[2]).type, fldFLOAT);
  EXPECT_EQ(ReadFldDesc(rows[2]).subType, fldstMONEY);
  // The long text is described as a memo.
  EXPECT_EQ(ReadFldDesc(rows[5]).type, fldBLOB);
  EXPECT_EQ(ReadFldDesc(rows[5]).subType, fldstMEMO);

  TttBaseTable* indexes = nullptr;
  ASSERT_EQ(rig_.database->OpenIndexList("ACCOUNTS", nullptr, indexes), kResultOk);
  rows = Rows(*indexes, kIdxDescSize);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(ReadIdxDesc(rows[0]).name, "Seq. Access Index");
  EXPECT_EQ(ReadIdxDesc(rows[1]).name, "BYCODE");
  EXPECT_EQ(ReadIdxDesc(rows[1]).keyFields[0], 1);

  // Only NAME is required, and no field has a validity record: one row, for field 2.
  TttBaseTable* checks = nullptr;
  ASSERT_EQ(rig_.database->OpenVchkList("ACCOUNTS", nullptr, checks), kResultOk);
  rows = Rows(*checks, kVchkDescSize);
  ASSERT_EQ(rows.size(), 1u);
  const VCHKDesc check = ReadVchkDesc(rows[0]);
  EXPECT_EQ(check.fieldNumber, 2);
  EXPECT_TRUE(check.required);
  EXPECT_FALSE(check.hasDefault);
  EXPECT_EQ(checks->CloseCursor(), kResultOk);
  EXPECT_EQ(checks->CloseCursor(), kResultInvalidHandle);
}

TEST_F(ListCursorsTest, AnOpenCursorOfTheTableAnswersForTheServer) {
  rig_.OpenAccounts();
  TttBaseTable* indexes = nullptr;
  ASSERT_EQ(rig_.database->OpenIndexList("accounts", nullptr, indexes), kResultOk);
  EXPECT_TRUE(rig_.comms.SentWith(kMsgGetDictionary).empty());
  EXPECT_EQ(Rows(*indexes, kIdxDescSize).size(), 2u);

  // A table the server does not know is no list.
  rig_.Reply(kMsgGetDictionary, 0x2728);
  TttBaseTable* fields = nullptr;
  EXPECT_EQ(rig_.database->OpenFieldList("NOWHERE", nullptr, false, fields), 0x2728);
  EXPECT_EQ(fields, nullptr);
}

// The open cursor holds the server's dictionary as it came; one the dictionary writer's checks
// refuse (a composite index without fields) is asked of the server instead, and the lists answer
// with codes rather than letting the writer's exception through.
TEST_F(ListCursorsTest, AnOpenCursorsDictionaryTheWriterRefusesIsAskedOfTheServer) {
  TZEClientTable& table = rig_.OpenAccounts();
  const int32_t none[1] = {0};
  table.Dictionary().AddIndex("EMPTY", "", 0, 0, none, true, true, false);

  auto dictionary = testing::AccountsDictionary();
  rig_.Reply(kMsgGetDictionary, kResultOk, testing::StreamBytes(*dictionary));
  TttBaseTable* indexes = nullptr;
  ASSERT_EQ(rig_.database->OpenIndexList("ACCOUNTS", nullptr, indexes), kResultOk);
  EXPECT_EQ(rig_.comms.SentWith(kMsgGetDictionary).size(), 1u);
  EXPECT_EQ(Rows(*indexes, kIdxDescSize).size(), 2u);
  EXPECT_EQ(end_, kResultEof);

  rig_.Reply(kMsgGetDictionary, 0x2C0C);
  TttBaseTable* fields = nullptr;
  EXPECT_EQ(rig_.database->OpenFieldList("ACCOUNTS", nullptr, true, fields), 0x2C0C);
  EXPECT_EQ(fields, nullptr);
}

}  // namespace
}  // namespace ze
