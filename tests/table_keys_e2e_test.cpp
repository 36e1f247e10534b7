// The table component's indexes, key search and memo fields against the stand-in server in
// another process: what goes on the wire, where the table stands afterwards, and what the server
// keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/fields.h"
#include "tests/components_e2e_fixture.h"
#include "zeclient/components/components_fixture_testing.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/components/blob_stream.h"
#include "zeclient/components/database_error.h"

namespace {

using e2e::ComponentsE2EFixture;
using ze::testing::ErrorOf;

class TableKeysE2E : public ComponentsE2EFixture {
 protected:
  // CONTAS: CODIGO (text of 10, required), NOME (text of 30), SALDO (double), NOTAS (memo);
  // indexes BYCODE (CODIGO, unique) and BYNAME (NOME then CODIGO, case-insensitive).
  void CreateAccounts() {
    ze::TzeDataDictionary dictionary;
    dictionary.AddField("CODIGO", "", 48, 10, 0, true);
    dictionary.AddField("NOME", "", 48, 30, 0, false);
    dictionary.AddField("SALDO", "", 11, 0, 0, false);
    dictionary.AddField("NOTAS", "", 19, 0, 0, false);
    const int32_t byCode[] = {0};
    dictionary.AddIndex("BYCODE", "", 0, 1, byCode, false, true, false);
    const int32_t byName[] = {1, 0};
    dictionary.AddIndex("BYNAME", "", 0, 2, byName, false, true, true);
    CreateTable("CONTAS", dictionary);
  }
  std::unique_ptr<ze::TzeTable> OpenAccounts(const std::string& index,
                                             const std::vector<std::string>& codes) {
    auto table = Table("Contas", "CONTAS");
    table->SetIndexName(index);
    table->Open();
    for (const std::string& code : codes) {
      table->Append();
      table->FieldByName("CODIGO")->SetAsString(code);
      table->FieldByName("NOME")->SetAsString("Conta " + code);
      table->Post();
    }
    return table;
  }
  std::string Code(ze::TzeTable& table) { return table.FieldByName("CODIGO")->AsString(); }
};

TEST_F(TableKeysE2E, FindKeySendsOneSearchWithTheValuesGivenAndMovesThereOrStays) {
  auto server = Start("127.77.61.1");
  CreateAccounts();
  auto table = OpenAccounts("BYCODE", {"3.1", "1.1", "2.1", "1.2"});
  EXPECT_EQ(Column(*table, "CODIGO"), (std::vector<std::string>{"1.1", "1.2", "2.1", "3.1"}));

  table->First();
  requests_.clear();
  ASSERT_TRUE(table->FindKey({"2.1"}));
  ASSERT_EQ(Sent(0x808).size(), 1u);
  EXPECT_EQ(ze::LoadU32(Sent(0x808)[0].body.data() + 5), 1u);  // key fields
  EXPECT_EQ(Code(*table), "2.1");
  table->Next();
  EXPECT_EQ(Code(*table), "3.1");

  // A key the server does not have: false, and the table stays where it was.
  table->First();
  table->Next();
  requests_.clear();
  EXPECT_FALSE(table->FindKey({"9.9"}));
  EXPECT_EQ(Sent(0x808).size(), 1u);
  EXPECT_EQ(Code(*table), "1.2");
  table->Next();
  EXPECT_EQ(Code(*table), "2.1");

  // Two key fields: the name alone, then the name and the code.
  table->SetIndexName("BYNAME");
  requests_.clear();
  ASSERT_TRUE(table->FindKey({"conta 3.1"}));  // a case-insensitive index
  EXPECT_EQ(ze::LoadU32(Sent(0x808)[0].body.data() + 5), 1u);
  EXPECT_EQ(Code(*table), "3.1");
  ASSERT_TRUE(table->FindKey({"Conta 1.2", "1.2"}));
  EXPECT_EQ(ze::LoadU32(Sent(0x808)[1].body.data() + 5), 2u);
  EXPECT_EQ(Code(*table), "1.2");

  // More values than the index has fields.
  table->SetIndexName("BYCODE");
  requests_.clear();
  EXPECT_NE(ErrorOf([&] { table->FindKey({"1.1", "x"}); })
                .find("TzeTable.tcGetIndexField: field index out of range"),
            std::string::npos);
  EXPECT_TRUE(Sent(0x808).empty());
}

TEST_F(TableKeysE2E, IndexesByNameAndByFields) {
  auto server = Start("127.77.61.3");
  CreateAccounts();
  auto table = OpenAccounts("", {"2", "1", "3"});
  table->First();
  table->Edit();
  table->FieldByName("NOME")->SetAsString("Zeta");
  table->Post();
  EXPECT_EQ(Column(*table, "CODIGO"), (std::vector<std::string>{"2", "1", "3"}));

  // Every index of the table, the sequential one first.
  table->IndexDefs().Update();
  const db::TIndexDefs& defs = table->IndexDefs();
  ASSERT_EQ(defs.Count(), 3);
  EXPECT_EQ(defs[0].Name(), "Seq. Access Index");
  EXPECT_EQ(defs[0].Fields(), "");
  EXPECT_NE(defs[0].Options() & db::ixExpression, 0);
  EXPECT_EQ(defs[1].Name(), "BYCODE");
  EXPECT_EQ(defs[1].Fields(), "CODIGO");
  EXPECT_EQ(defs[1].Options(), db::ixUnique);
  EXPECT_EQ(defs[2].Fields(), "NOME;CODIGO");
  EXPECT_EQ(defs[2].Options(), db::ixUnique | db::ixCaseInsensitive);

  requests_.clear();
  table->SetIndexName("BYCODE");
  ASSERT_EQ(Sent(0x706).size(), 1u);
  EXPECT_EQ(Column(*table, "CODIGO"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(table->IndexName(), "BYCODE");
  EXPECT_EQ(table->IndexFieldNames(), "");

  // The same name again sends nothing; in other letters it is a change.
  requests_.clear();
  table->SetIndexName("BYCODE");
  EXPECT_TRUE(requests_.empty());
  table->SetIndexName("bycode");
  EXPECT_EQ(Sent(0x706).size(), 1u);

  // An unknown name: nothing changes.
  requests_.clear();
  EXPECT_NE(ErrorOf([&] { table->SetIndexName("BYDATE"); })
                .find("Contas: Index name [BYDATE] does not exist"),
            std::string::npos);
  EXPECT_TRUE(Sent(0x706).empty());
  EXPECT_EQ(table->IndexName(), "bycode");

  // By fields: the index they lead.
  table->SetIndexFieldNames("NOME");
  EXPECT_EQ(table->IndexName(), "");
  EXPECT_EQ(table->IndexFieldNames(), "NOME");
  EXPECT_EQ(Column(*table, "CODIGO"), (std::vector<std::string>{"1", "3", "2"}));
  EXPECT_THROW(table->SetIndexFieldNames("SALDO"), db::EDatabaseError);
  EXPECT_EQ(table->IndexFieldNames(), "NOME");

  // An empty field list is the sequential index, chosen by name.
  table->SetIndexFieldNames("");
  EXPECT_EQ(table->IndexName(), "");
  EXPECT_EQ(Column(*table, "CODIGO"), (std::vector<std::string>{"2", "1", "3"}));

  // The index is chosen again at the next open.
  table->Close();
  table->SetIndexName("BYCODE");
  table->Open();
  EXPECT_EQ(Column(*table, "CODIGO"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(TableKeysE2E, AnUnknownIndexAtOpenLeavesTheTableClosed) {
  auto server = Start("127.77.61.4");
  CreateAccounts();
  auto table = Table("Contas", "CONTAS");
  table->SetIndexName("NENHUM");
  EXPECT_NE(ErrorOf([&] { table->Open(); }).find("Index name [NENHUM] does not exist"),
            std::string::npos);
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(table->DatabaseUses(), 0);
  EXPECT_EQ(Sent(0x500).size(), Sent(0x702).size());  // every cursor opened was closed
}

// ----- Memo fields

class MemoE2E : public TableKeysE2E {
 protected:
  static std::string Memo(ze::TzeTable& table) {
    return table.FieldByName("NOTAS")->AsString();
  }
  std::unique_ptr<rtl::TStream> Stream(ze::TzeTable& table, db::TBlobStreamMode mode) {
    return table.CreateBlobStream(table.FieldByName("NOTAS"), mode);
  }
};

TEST_F(MemoE2E, AMemoWrittenThroughAStreamIsPostedAndReadBack) {
  const std::string note = "Saldo conferido em 31/12, pelo contador.";  // 40 bytes
  auto server = Start("127.77.61.5");
  CreateAccounts();
  auto table = OpenAccounts("BYCODE", {});
  std::string big(100000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  big[7] = '\0';  // any byte at all

  table->Append();
  table->FieldByName("CODIGO")->SetAsString("1");
  {
    auto stream = Stream(*table, db::bmWrite);
    EXPECT_EQ(stream->Write("Saldo conferido ", 16), 16);
    EXPECT_EQ(stream->Write("em 31/12, pelo contador.", 24), 24);
    EXPECT_EQ(stream->Position(), 40);
  }
  table->Post();
  table->Append();
  table->FieldByName("CODIGO")->SetAsString("2");
  rtl::TMemoryStream source;
  source.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
  static_cast<db::TBlobField*>(table->FieldByName("NOTAS"))->LoadFromStream(source);
  table->Post();
  table->Append();
  table->FieldByName("CODIGO")->SetAsString("3");
  table->Post();

  // What the server keeps, through another cursor.
  auto other = Table("Other", "CONTAS");
  other->SetIndexName("BYCODE");
  other->Open();
  EXPECT_EQ(Memo(*other), note);
  other->Next();
  EXPECT_EQ(Memo(*other), big);
  other->Next();
  EXPECT_TRUE(other->FieldByName("NOTAS")->IsNull());
  EXPECT_EQ(Memo(*other), "");

  // Reading past the end: what there is, then nothing.
  other->First();
  requests_.clear();
  auto stream = Stream(*other, db::bmRead);
  char buffer[100];
  EXPECT_EQ(stream->Read(buffer, 100), 40);
  EXPECT_EQ(std::string(buffer, 40), note);
  EXPECT_EQ(stream->Position(), 40);
  EXPECT_EQ(stream->Read(buffer, 100), 0);
  EXPECT_EQ(stream->Position(), 40);
  EXPECT_EQ(Sent(0x602).size(), 2u);  // one request a read

  EXPECT_EQ(stream->Seek(0, rtl::SeekOrigin::End), 40);
  EXPECT_EQ(stream->Seek(-10, rtl::SeekOrigin::End), 30);
  EXPECT_EQ(stream->Read(buffer, 100), 10);
  EXPECT_EQ(std::string(buffer, 10), " contador.");
  EXPECT_EQ(stream->Seek(-50, rtl::SeekOrigin::Current), 0);
  EXPECT_EQ(stream->Seek(-1, rtl::SeekOrigin::Beginning), 0);
}

TEST_F(MemoE2E, AWriteStreamEmptiesTheMemoFirst) {
  auto server = Start("127.77.61.6");
  CreateAccounts();
  auto table = OpenAccounts("BYCODE", {"1"});
  table->Edit();
  table->FieldByName("NOTAS")->SetAsString("uma nota bem comprida");
  table->Post();
  EXPECT_EQ(Memo(*table), "uma nota bem comprida");

  table->Edit();
  requests_.clear();
  {
    auto stream = Stream(*table, db::bmWrite);
    ASSERT_EQ(Sent(0x604).size(), 1u);
    EXPECT_EQ(ze::LoadU32(Sent(0x604)[0].body.data() + 8), 0u);  // the new length
    stream->WriteBuffer("curta", 5);
  }
  EXPECT_TRUE(table->Modified());
  table->Post();
  EXPECT_EQ(Memo(*table), "curta");

  // A read/write stream keeps what is there and writes over it.
  table->Edit();
  {
    auto stream = Stream(*table, db::bmReadWrite);
    stream->Seek(0, rtl::SeekOrigin::End);
    stream->WriteBuffer("!", 1);
  }
  table->Post();
  table->Close();
  table->Open();
  EXPECT_EQ(Memo(*table), "curta!");
}

TEST_F(MemoE2E, WritingOutsideAnEditOrToAReadOnlyFieldOpensNothing) {
  auto server = Start("127.77.61.7");
  CreateAccounts();
  auto table = OpenAccounts("BYCODE", {"1"});
  requests_.clear();
  EXPECT_NE(ErrorOf([&] { Stream(*table, db::bmWrite); })
                .find("NOTAS: The BLOB stream is being opened for read/write access but the "
                      "table is not being edited"),
            std::string::npos);
  EXPECT_NE(ErrorOf([&] { table->FieldByName("NOTAS")->SetAsString("x"); })
                .find("not being edited"),
            std::string::npos);
  table->Edit();
  table->FieldByName("NOTAS")->SetReadOnly(true);
  EXPECT_NE(ErrorOf([&] { Stream(*table, db::bmReadWrite); })
                .find("NOTAS: The field is readonly but BLOB stream is being opened for "
                      "read/write access"),
            std::string::npos);
  EXPECT_TRUE(Sent(0x600).empty());
  EXPECT_TRUE(Sent(0x604).empty());
  EXPECT_TRUE(Sent(0x605).empty());
  auto reading = Stream(*table, db::bmRead);  // reading is allowed
  EXPECT_EQ(reading->Size(), 0);
}

TEST_F(MemoE2E, AStreamEndsWithTheRecordItWasMadeFor) {
  auto server = Start("127.77.61.8");
  CreateAccounts();
  auto table = OpenAccounts("BYCODE", {"1", "2"});
  table->First();
  table->Edit();
  table->FieldByName("NOTAS")->SetAsString("primeira");
  table->Post();

  // Moved away: the stream reads nothing of the record that is now in its buffer.
  table->First();
  auto stream = Stream(*table, db::bmRead);
  table->Next();
  char buffer[16];
  EXPECT_EQ(stream->Read(buffer, 16), 0);
  EXPECT_EQ(stream->Size(), 0);
  stream.reset();

  // Posted with the stream still open: the record keeps what was written, and the stream's end
  // changes nothing of the record now in the buffer.
  table->Edit();
  stream = Stream(*table, db::bmWrite);
  stream->WriteBuffer("segunda", 7);
  table->Post();
  EXPECT_EQ(stream->Write("x", 1), 0);
  stream.reset();
  EXPECT_FALSE(table->Modified());
  EXPECT_EQ(Memo(*table), "segunda");

  // The index switch and the close free the buffers; the stream outlives them, harmlessly.
  stream = Stream(*table, db::bmRead);
  table->SetIndexName("BYNAME");
  EXPECT_EQ(stream->Read(buffer, 16), 0);
  stream = Stream(*table, db::bmRead);
  table->Close();
  EXPECT_EQ(stream->Read(buffer, 16), 0);
  stream.reset();
  table->Open();
  EXPECT_EQ(Column(*table, "NOTAS"), (std::vector<std::string>{"primeira", "segunda"}));
}

}  // namespace
