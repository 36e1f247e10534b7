// The dataset components of this process against the stand-in server in another, the way the
// programs use them: the "[automatic]" comms engine and session from the configuration, a table
// opened by alias through a database made for it, records appended, edited and emptied, read-only
// and exclusive opens, aliases added. Each test has its own loopback address and its own
// configuration directories and drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/components_e2e_fixture.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/database.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/session.h"
#include "zeclient/components/table.h"

namespace {

namespace fs = std::filesystem;

class ComponentsE2E : public e2e::ComponentsE2EFixture {
 protected:
  // CONTAS in the alias's directory: CODIGO (text of 10, required), NOME (text of 30), PAGO
  // (Boolean), SALDO (double); unique index BYCODE on CODIGO. Made through a database of its own,
  // which goes again, so that the tables find the alias by themselves.
  void CreateAccounts() {
    ze::TzeDataDictionary dictionary;
    dictionary.AddField("CODIGO", "", 48, 10, 0, true);
    dictionary.AddField("NOME", "", 48, 30, 0, false);
    dictionary.AddField("PAGO", "", 0, 0, 0, false);
    dictionary.AddField("SALDO", "", 11, 0, 0, false);
    const int32_t key[] = {0};
    dictionary.AddIndex("BYCODE", "", 0, 1, key, false, true, false);
    CreateTable("CONTAS", dictionary);
  }
  std::unique_ptr<ze::TzeTable> Accounts(const std::string& name) { return Table(name, "CONTAS"); }
  void Add(ze::TzeTable& table, const std::string& code, const std::string& name) {
    table.Append();
    table.FieldByName("CODIGO")->SetAsString(code);
    table.FieldByName("NOME")->SetAsString(name);
    table.Post();
  }
  std::vector<std::string> Codes(ze::TzeTable& table) { return Column(table, "CODIGO"); }
};

TEST_F(ComponentsE2E, TablesByAliasShareADatabaseMadeForItThatClosesAfterTheSecond) {
  auto server = Start("127.77.60.1");
  EXPECT_EQ(ze::FindDefaultCommsEngine()->CommsEngineName(), "[automatic]");
  EXPECT_EQ(ze::FindDefaultSession()->SessionName(), "[automatic]");
  CreateAccounts();
  requests_.clear();

  auto first = Accounts("T1");
  auto second = Accounts("T2");
  first->Open();
  ze::TzeDatabase* database = first->GetDatabase();
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->DatabaseName(), kAlias);
  EXPECT_EQ(database->Owner(), nullptr);
  EXPECT_EQ(database->SessionName(), "[automatic]");
  second->Open();
  EXPECT_EQ(second->GetDatabase(), database);
  EXPECT_EQ(Sent(0x105).size(), 1u);
  EXPECT_EQ(Sent(0x500).size(), 2u);

  first->Close();
  EXPECT_TRUE(database->Connected());
  EXPECT_TRUE(Sent(0x101).empty());
  second->Close();
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(Sent(0x101).size(), 1u);
  EXPECT_EQ(Sent(0x702).size(), 2u);
}

TEST_F(ComponentsE2E, AppendPostsAnInsertEditLocksPostModifiesCancelReleases) {
  auto server = Start("127.77.60.2");
  CreateAccounts();
  auto table = Accounts("Contas");
  table->Open();
  requests_.clear();
  Add(*table, "1.1", "Ativo");
  table->Append();
  table->FieldByName("CODIGO")->SetAsString("2.1");
  table->FieldByName("PAGO")->SetAsBoolean(true);
  table->FieldByName("SALDO")->SetAsFloat(1234.5);
  table->Post();
  EXPECT_EQ(Sent(0x805).size(), 2u);

  // A second cursor on the table tells whether the first one holds the record's lock.
  auto other = Accounts("Other");
  other->Open();
  auto otherCanLock = [&] {
    other->First();
    try {
      other->Edit();
    } catch (const ze::EzeDatabaseError&) {
      return false;
    }
    other->Cancel();
    return true;
  };

  table->First();
  requests_.clear();
  table->Edit();
  ASSERT_FALSE(Sent(0x800).empty());
  EXPECT_EQ(Sent(0x800).back().body[12], 2);  // fetched under a write lock
  EXPECT_FALSE(otherCanLock());
  table->FieldByName("NOME")->SetAsString("Ativo circulante");
  table->Post();
  ASSERT_EQ(Sent(0x806).size(), 1u);
  EXPECT_EQ(Sent(0x806)[0].body[12], 1);  // the lock goes with the change
  EXPECT_TRUE(otherCanLock());

  table->Edit();
  EXPECT_FALSE(otherCanLock());
  const size_t releases = Sent(0x803).size();
  table->Cancel();
  EXPECT_EQ(Sent(0x803).size(), releases + 1);
  EXPECT_TRUE(otherCanLock());
  table->Close();

  // What the server keeps.
  other->First();
  EXPECT_EQ(Codes(*other), (std::vector<std::string>{"1.1", "2.1"}));
  other->First();
  EXPECT_EQ(other->FieldByName("NOME")->AsString(), "Ativo circulante");
  EXPECT_FALSE(other->FieldByName("PAGO")->AsBoolean());
  other->Next();
  EXPECT_TRUE(other->FieldByName("PAGO")->AsBoolean());
  EXPECT_DOUBLE_EQ(other->FieldByName("SALDO")->AsFloat(), 1234.5);
  EXPECT_TRUE(other->FieldByName("NOME")->IsNull());
}

TEST_F(ComponentsE2E, ATableOfAReadOnlyDatabaseReopensReadOnly) {
  auto server = Start("127.77.60.3");
  CreateAccounts();
  auto database = std::make_unique<ze::TzeDatabase>();
  database->SetDatabaseName("LEITURA");
  database->SetAliasName(kAlias);
  database->SetReadOnly(true);
  database->Open();
  requests_.clear();
  auto table = Accounts("Contas");
  table->SetDatabaseName("LEITURA");
  ASSERT_FALSE(table->ReadOnly());
  table->Open();
  EXPECT_TRUE(table->ReadOnly());
  EXPECT_FALSE(table->CanModify());
  const auto opens = Sent(0x500);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].body[72], 1);  // read-write, refused 0x2A0B
  EXPECT_EQ(opens[1].body[72], 0);
  EXPECT_THROW(table->Append(), db::EDatabaseError);
}

TEST_F(ComponentsE2E, EmptyTableOpenAndClosed) {
  auto server = Start("127.77.60.4");
  CreateAccounts();
  auto table = Accounts("Contas");
  table->Open();
  for (const char* code : {"1", "2", "3"}) Add(*table, code, "x");
  table->EmptyTable();
  EXPECT_TRUE(table->IsEmpty());
  EXPECT_EQ(table->RecordCount(), 0);
  Add(*table, "4", "y");
  Add(*table, "5", "z");
  table->Close();
  ze::TzeDatabase* database = table->GetDatabase();
  ASSERT_FALSE(database->Connected());

  table->EmptyTable();
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(table->DatabaseUses(), 0);
  table->Open();
  EXPECT_TRUE(table->IsEmpty());
  EXPECT_EQ(Codes(*table), std::vector<std::string>{});
}

TEST_F(ComponentsE2E, AnExclusiveTableKeepsOtherConnectionsOut) {
  auto server = Start("127.77.60.5");
  CreateAccounts();
  auto mine = Accounts("Mine");
  mine->SetExclusive(true);
  mine->Open();
  EXPECT_EQ(Sent(0x500).back().body[73], 0);  // not shared

  // Another engine is another connection to the server.
  auto engine = std::make_unique<ze::TzeCommsEngine>();
  engine->SetCommsEngineName("OUTRO");
  engine->SetProtocol(ze::TzeProtocolType::ptTCPIP);
  engine->SetServerName(ServerText());
  auto session = std::make_unique<ze::TzeSession>();
  session->SetCommsEngineName("OUTRO");
  session->SetSessionName("S2");
  session->GetCommsEngine();
  auto theirs = Accounts("Theirs");
  theirs->SetSessionName("S2");
  try {
    theirs->Open();
    ADD_FAILURE() << "opened a table held exclusively elsewhere";
  } catch (const ze::EzeDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), 0x280B) << e.what();
  }
  EXPECT_FALSE(theirs->Active());
  mine->Close();
  theirs->Open();
  EXPECT_TRUE(theirs->Active());
  theirs.reset();
  session.reset();
}

TEST_F(ComponentsE2E, AnAddedAliasIsFoundWithItsPath) {
  auto server = Start("127.77.60.6");
  fs::create_directories(drive_.path() / "DADOS" / "EMPRESA1");
  ze::TzeSession& session = ze::DefaultSession();
  EXPECT_THROW(session.AddAlias("ZWN_EMPRESA1", "C:\\DADOS\\EMPRESA1"), ze::EzeDatabaseError);
  session.Open();
  EXPECT_FALSE(session.IsAlias("zwn_empresa1"));
  session.AddAlias("ZWN_EMPRESA1", "C:\\DADOS\\EMPRESA1");
  EXPECT_TRUE(session.IsAlias("zwn_empresa1"));
  EXPECT_EQ(session.GetAliasPath("ZWN_EMPRESA1"), "C:\\DADOS\\EMPRESA1");
  // The name is taken now: the server's refusal comes back with its code.
  try {
    session.AddAlias("ZWN_EMPRESA1", "C:\\DADOS\\EMPRESA1");
    ADD_FAILURE() << "a second alias of the same name";
  } catch (const ze::EzeDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), 0x3C20) << e.what();
  }
}

// The alias look-ups ask the server. While it is gone they raise the transport's error, whatever
// the name (never "no such alias", never an empty path); once it is back the session logs in
// again at its next look-up, and the answers are the server's.
TEST_F(ComponentsE2E, AliasLookUpsRaiseWhileTheServerIsGoneAndAskAgainOnceItIsBack) {
  auto server = Start("127.77.60.7");
  ze::TzeSession& session = ze::DefaultSession();
  session.Open();
  ASSERT_TRUE(session.IsAlias(kAlias));
  server->KillNow();  // as a crash would
  server.reset();

  const std::vector<std::pair<const char*, std::function<void()>>> lookUps = {
      {"IsAlias of an alias", [&] { session.IsAlias(kAlias); }},
      {"IsAlias of another name", [&] { session.IsAlias("NENHUM"); }},
      {"GetAliasPath of an alias", [&] { session.GetAliasPath(kAlias); }},
      {"GetAliasPath of another name", [&] { session.GetAliasPath("NENHUM"); }},
  };
  for (const auto& [what, lookUp] : lookUps) {
    SCOPED_TRACE(what);
    try {
      lookUp();
      ADD_FAILURE() << "answered without a server";
    } catch (const ze::EzeDatabaseError& e) {
      EXPECT_EQ(ze::ResultCategory(static_cast<ze::TzeResult>(e.ErrorCode())), 0x2C) << e.what();
    }
  }

  server = testServer_.Start();
  EXPECT_TRUE(session.IsAlias(kAlias));
  EXPECT_FALSE(session.IsAlias("NENHUM"));
  EXPECT_EQ(session.GetAliasPath(kAlias), "C:\\DADOS\\GERAIS");
  EXPECT_EQ(session.GetAliasPath("NENHUM"), "");
  EXPECT_TRUE(server->WaitForLog("user \"PRADEL\" logged in"));
}

}  // namespace
