// The dataset components of this process while the stand-in server in another is killed and
// started again: a transaction that was in progress, the client sessions a loss leaves behind,
// and a session freed while what it owns is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/classes/component.h"
#include "tests/lost_server_e2e_fixture.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/engine_access.h"
#include "zeclient/engine/client_database.h"

namespace {

class LostServerSessionsE2E : public e2e::LostServerFixture {
 protected:
  // A table component on CONTAS through the database component of that name.
  std::unique_ptr<ze::TzeTable> AccountsOn(const std::string& componentName,
                                           const std::string& databaseName) {
    auto table = Table(componentName, "CONTAS");
    table->SetDatabaseName(databaseName);
    return table;
  }
  // The highest connection any request went on so far.
  uint32_t LatestConnection() const {
    uint32_t latest = 0;
    for (const auto& r : requests_) latest = std::max(latest, r.connection);
    return latest;
  }
};

using e2e::ExpectLost;
using e2e::TriesUntilItWorks;

// A transaction does not vanish with its connection: until the program ends it, the database
// answers the loss to everything and nothing goes out on a new connection; ended, by either end
// or by closing the database, the database opens again and holds none of the transaction.
TEST_F(LostServerSessionsE2E, ATransactionCutByALossHoldsTheDatabaseUntilTheProgramEndsIt) {
  auto server = Start("127.77.64.1");
  CreateAccounts();
  // The table a row was written through in the transaction.
  std::unique_ptr<ze::TzeTable> table;
  const std::vector<std::pair<const char*, std::function<void(ze::TzeDatabase&, void*)>>> ends = {
      {"rolled back",
       [](ze::TzeDatabase& database, void* transaction) {
         const ze::TzeResult result =
             database.GetDatabaseHandle()->EndTran(transaction, ze::kEndTranRollback);
         EXPECT_EQ(result, ze::kResultConnectionLost);
       }},
      {"committed",
       [](ze::TzeDatabase& database, void* transaction) {
         const ze::TzeResult result = database.GetDatabaseHandle()->EndTran(transaction, 0);
         EXPECT_EQ(result, ze::kResultConnectionLost);
       }},
      {"the database closed, after its table",
       [&](ze::TzeDatabase& database, void*) {
         table->Close();
         database.Close();
         EXPECT_FALSE(database.Connected());
       }},
  };
  int round = 0;
  for (const auto& [how, end] : ends) {
    SCOPED_TRACE(how);
    const std::string name = "CONTABIL" + std::to_string(++round);
    ze::TzeDatabase database;
    database.SetDatabaseName(name);
    database.SetAliasName(kAlias);
    database.Open();
    void* transaction = nullptr;
    ASSERT_EQ(database.GetDatabaseHandle()->BeginTran(0, transaction), 0);
    table = AccountsOn("Contas", name);
    table->Open();
    AddAccount(*table, "2." + std::to_string(round));
    const uint32_t old = LatestConnection();

    Crash(server);
    Restart(server);
    // Every use answers the loss, however often it is tried: a table opened on the database,
    // a request through its handle, a write through the table that was open.
    for (int tries = 0; tries < 3; ++tries) {
      ExpectLost([&] { AccountsOn("Outra", name)->Open(); });
      ExpectLost([&] {
        ze::TzeDataDictionary dictionary;
        dictionary.AddField("NOME", "", 48, 20, 0, false);
        ze::RaiseIfError(
            ze::ClientDatabaseCreateTable(database.GetDatabaseHandle(), true, "NOVA", dictionary));
      });
    }
    ExpectLost([&] {
      table->Append();
      table->FieldByName("CODIGO")->SetAsString("3.1");
      table->Post();
    });
    table->Cancel();
    EXPECT_TRUE(database.Connected());
    EXPECT_EQ(LatestConnection(), old) << "a request went out on a new connection";

    end(database, transaction);
    EXPECT_EQ(LatestConnection(), old);
    // Ended, the database opens again on a new connection, without the transaction.
    auto check = AccountsOn("Conferencia", name);
    EXPECT_LE(TriesUntilItWorks([&] { check->Open(); }, 2), 2);
    EXPECT_GT(LatestConnection(), old);
    EXPECT_EQ(Column(*check, "CODIGO"), std::vector<std::string>{"1.1"});
    EXPECT_EQ(database.GetDatabaseHandle()->TransactionState(), 0u);
    table.reset();
  }
  EXPECT_FALSE(std::filesystem::exists(drive_.path() / "DADOS" / "GERAIS" / "NOVA.ZED"));
}

// A table open across a loss holds the old client session only while it is open: closed, the
// session goes, however many losses come.
TEST_F(LostServerSessionsE2E, AClientSessionALossLeftIsFreedOnceTheTablesOpenThroughItClose) {
  auto server = Start("127.77.64.2");
  CreateAccounts();
  ze::TzeDatabase database;
  database.SetDatabaseName("CONTABIL");
  database.SetAliasName(kAlias);
  database.Open();
  auto table = AccountsOn("Contas", "CONTABIL");
  table->Open();
  ASSERT_EQ(ze::Engine().Sessions().Count(), 1);
  for (int loss = 1; loss <= 10; ++loss) {
    SCOPED_TRACE("loss " + std::to_string(loss));
    Crash(server);
    Restart(server);
    // The database comes back for another table; the one that was open keeps the old client
    // session while it is open.
    auto other = AccountsOn("Outra", "CONTABIL");
    ASSERT_LE(TriesUntilItWorks([&] { other->Open(); }, 2), 2);
    EXPECT_EQ(ze::Engine().Sessions().Count(), 2);
    table->Close();
    EXPECT_EQ(ze::Engine().Sessions().Count(), 1);
    table->Open();
  }
  EXPECT_EQ(Column(*table, "CODIGO"), std::vector<std::string>{"1.1"});
}

// A session on a form with its database and an open table freed first: they close and let go of
// it while it is still whole, also when it holds a client session a loss left behind.
TEST_F(LostServerSessionsE2E, ASessionFreedBeforeItsDatabaseAndOpenTableLeavesThemClosed) {
  auto server = Start("127.77.64.3");
  CreateAccounts();
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "across a lost connection" : "the server there");
    classes::TComponent form;
    auto* session = new ze::TzeSession(&form);
    session->SetSessionName("FORMULARIO");
    session->GetCommsEngine();  // into the engine's list, where its database finds it
    auto* database = new ze::TzeDatabase(&form);
    database->SetSessionName("FORMULARIO");
    database->SetDatabaseName("CONTABIL");
    database->SetAliasName(kAlias);
    auto* table = new ze::TzeTable(&form);
    table->SetSessionName("FORMULARIO");
    table->SetDatabaseName("CONTABIL");
    table->SetTableName("CONTAS");
    table->Open();
    if (lost) {
      Crash(server);
      Restart(server);
      // The database comes back for a second table, and the session with it; the first table's
      // cursor stays in the client session the loss left.
      auto* other = new ze::TzeTable(&form);
      other->SetSessionName("FORMULARIO");
      other->SetDatabaseName("CONTABIL");
      other->SetTableName("CONTAS");
      ASSERT_LE(TriesUntilItWorks([&] { other->Open(); }, 2), 2);
      ASSERT_EQ(ze::Engine().Sessions().Count(), 3);
    }
    delete session;
    EXPECT_FALSE(table->Active());
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(ze::Engine().Sessions().Count(), 1) << "the default session's alone";
  }
}

}  // namespace
