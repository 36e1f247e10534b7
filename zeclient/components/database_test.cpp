/*
 * Tests how tables find, share, open and give back their TzeDatabase, using the fixture's own
 * default engine and its session "S" on a table server stub. A table names a database. That name
 * is either a database component in the same session or a server alias, for which a database with
 * no owner is made. Several tests count the requests of one id that the latest stub was sent,
 * before and after a step, to show what that step sent to the server.
 */
#include "zeclient/components/database.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zeclient/components/components_fixture_testing.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/table.h"
#include "zeclient/components/table_proxy.h"

namespace ze {
namespace {

using testing::ComponentsTest;
using testing::ErrorOf;
using testing::TableServerStub;

// Each stub the engine opens has the aliases GERAIS and OUTRA and one account, "1.1".
class DatabaseTest : public ComponentsTest {
 protected:
  void SetUp() override {
    UseOwnEngine();
    // Set after the fixture's constructor, yet before any stub is made: a stub is made only when
    // an engine opens.
    prepare_ = [](TableServerStub& stub) { testing::FillAccounts(stub, {"1.1"}); };
  }
  std::unique_ptr<TzeTable> NewTable(const std::string& name, const std::string& database) {
    auto table = std::make_unique<TzeTable>();
    table->SetName(name);
    table->SetDatabaseName(database);
    table->SetTableName("CONTAS");
    return table;
  }
  // Counts the requests of that id sent to the most recent stub.
  size_t Requests(uint32_t id) { return Stub().SentWith(id).size(); }
};

TEST_F(DatabaseTest, TablesOnAnAliasShareOneDatabaseThatClosesAfterTheLast) {
  auto first = NewTable("T1", "GERAIS");
  // The lower-case name reaches the same database, since names are compared without regard to
  // case.
  auto second = NewTable("T2", "gerais");
  first->Open();
  TzeDatabase* database = first->GetDatabase();
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->DatabaseName(), "GERAIS");
  EXPECT_EQ(database->Owner(), nullptr);
  EXPECT_EQ(database->SessionName(), "S");
  EXPECT_TRUE(database->Connected());

  second->Open();
  EXPECT_EQ(second->GetDatabase(), database);
  EXPECT_EQ(database->GetProxyCount(), 2);
  // A single 0x105 request for both tables: the second open reused the database the first made.
  EXPECT_EQ(Requests(0x105), 1u);

  first->Close();
  EXPECT_TRUE(database->Connected());
  // While one table still uses the database it stays connected and no 0x101 request is sent; the
  // last close sends it.
  EXPECT_EQ(Requests(0x101), 0u);
  second->Close();
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(Requests(0x101), 1u);
}

TEST_F(DatabaseTest, ClosingTheSessionClosesItsDatabasesAndTheirTables) {
  auto table = NewTable("T1", "GERAIS");
  table->Open();
  TzeDatabase* database = table->GetDatabase();
  // The session's close goes down through its databases to their tables and proxies, and the table
  // gives its database use back.
  session_->Close();
  EXPECT_FALSE(table->Active());
  EXPECT_FALSE(table->Proxy().Active());
  EXPECT_EQ(table->DatabaseUses(), 0);
  EXPECT_FALSE(database->Connected());
  EXPECT_FALSE(session_->Active());
}

TEST_F(DatabaseTest, FreeingADatabaseClosesItsTablesWhichLeaveItAlone) {
  classes::TComponent form;
  // A database on a form under its own name, over the alias GERAIS; the table names CONTABIL and
  // so finds this one rather than making one for an alias.
  auto* database = new TzeDatabase(&form);
  database->SetDatabaseName("CONTABIL");
  database->SetAliasName("GERAIS");
  auto table = NewTable("T1", "CONTABIL");
  table->Open();
  ASSERT_EQ(table->GetDatabase(), database);
  EXPECT_EQ(Stub().SentWith(0x105).size(), 1u);
  // Taken before the delete, so that the check after it shows the delete listed no aliases.
  const size_t listings = Stub().SentWith(0x102).size();
  delete database;
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(table->DatabaseUses(), 0);
  EXPECT_EQ(table->Proxy().LinkedOwner(), nullptr);
  // The release gave back the database it had taken, looking nothing up.
  EXPECT_EQ(Stub().SentWith(0x102).size(), listings);
  EXPECT_EQ(Stub().SentWith(0x101).size(), 1u);

  // Linked to a database again, the table uses and gives back that one as any other.
  auto* again = new TzeDatabase(&form);
  again->SetDatabaseName("CONTABIL");
  again->SetAliasName("GERAIS");
  table->SetDatabaseName("CONTABIL");
  table->Open();
  EXPECT_EQ(table->GetDatabase(), again);
  EXPECT_FALSE(table->Proxy().DatabaseGone());
  table->Close();
  EXPECT_FALSE(again->Connected());
}

TEST_F(DatabaseTest, ATableReadFromAFormOpensWhenTheFormIsLoaded) {
  classes::TComponent form;
  auto* table = new TzeTable(&form);
  table->SetName("Contas");
  {
    // While the form loads, SetActive(true) waits for Finish: no engine opens, so no stub is made
    // until then.
    classes::TComponentLoading loading(form);
    table->SetSessionName("S");
    table->SetDatabaseName("GERAIS");
    table->SetTableName("CONTAS");
    table->SetActive(true);
    EXPECT_FALSE(table->Active());
    EXPECT_TRUE(stubs_.empty());  // nothing asked of the server yet
    loading.Finish();
  }
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->SessionName(), "S");
  EXPECT_EQ(table->GetSession(), session_.get());
  EXPECT_EQ(table->FieldByName("CODIGO")->AsString(), "1.1");
}

TEST_F(DatabaseTest, NamesOfDatabasesOnAFormMayNotBeAliasesAndAreUniqueInTheirSession) {
  classes::TComponent form;
  auto* placed = new TzeDatabase(&form);
  placed->SetName("Db1");
  // A database owned by a form may not take an alias name, and the name stays empty after the
  // error.
  EXPECT_EQ(ErrorOf([&] { placed->SetDatabaseName("Gerais"); }),
            "ZovadEzare: Db1: Database name Gerais matches an alias name [no error code]");
  EXPECT_EQ(placed->DatabaseName(), "");
  placed->SetDatabaseName("CONTABIL");

  // Without an owner the alias check is skipped, but the name check is not: "contabil" matches the
  // form's CONTABIL in the same session.
  auto loose = std::make_unique<TzeDatabase>();
  loose->SetName("Db2");
  loose->SetDatabaseName("OUTRA");  // no form: an alias name is fine
  EXPECT_EQ(ErrorOf([&] { loose->SetDatabaseName("contabil"); }),
            "ZovadEzare: Db2: Database name contabil already exists [no error code]");
}

TEST_F(DatabaseTest, ExclusiveAndReadOnlyOfADatabaseHoldForItsTables) {
  auto database = std::make_unique<TzeDatabase>();
  database->SetName("Db1");
  database->SetDatabaseName("CONTABIL");
  database->SetAliasName("GERAIS");
  auto table = NewTable("T1", "CONTABIL");
  table->Open();
  table->Close();
  ASSERT_EQ(table->GetDatabase(), database.get());
  ASSERT_FALSE(database->Connected());

  // Allowed because the table's close closed the database; each setter passes its flag on to the
  // table.
  database->SetExclusive(true);
  database->SetReadOnly(true);
  EXPECT_TRUE(table->Exclusive());
  EXPECT_TRUE(table->ReadOnly());
  // The table's own false does not undo what its database forces.
  table->SetExclusive(false);
  table->SetReadOnly(false);
  EXPECT_TRUE(table->Exclusive());
  EXPECT_TRUE(table->ReadOnly());

  table->Open();
  const auto opens = Stub().SentWith(0x105);
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens.back().body[220], 0);  // read-only
  EXPECT_EQ(opens.back().body[221], 0);  // exclusive
  const auto cursors = Stub().SentWith(0x500);
  EXPECT_EQ(cursors.back().body[72], 0);
  EXPECT_EQ(cursors.back().body[73], 0);

  const std::string closedOnly =
      "ZovadEzare: Db1: The database must be closed before performing this operation "
      "[no error code]";
  // The table's open reopened the database, so its setters now raise the must-be-closed error and
  // leave the flag as it was.
  EXPECT_EQ(ErrorOf([&] { database->SetExclusive(false); }), closedOnly);
  EXPECT_EQ(ErrorOf([&] { database->SetAliasName("OUTRA"); }), closedOnly);
  EXPECT_TRUE(database->Exclusive());
  // A table's own flag closes the table instead.
  table->SetExclusive(true);
  EXPECT_FALSE(table->Active());
}

TEST_F(DatabaseTest, WhereATableIsTakesTheBareNameAndAChangeClosesIt) {
  auto table = NewTable("Contas", "GERAIS");
  // The path and the extension are dropped; a 40-character name keeps its first 31.
  table->SetTableName("C:\\DADOS\\GERAIS\\MOVIMENTO.ZED");
  EXPECT_EQ(table->TableName(), "MOVIMENTO");
  table->SetTableName(std::string(40, 'N'));
  EXPECT_EQ(table->TableName(), std::string(31, 'N'));
  // The proxy is named after the table plus "_Proxy", and the name follows a rename.
  EXPECT_EQ(table->Proxy().Name(), "Contas_Proxy");
  table->SetName("Lancamentos");
  EXPECT_EQ(table->Proxy().Name(), "Lancamentos_Proxy");

  table->SetTableName("CONTAS");
  table->Open();
  // A new table name, or a new database name, closes an open table.
  table->SetTableName("CONTAS2");
  EXPECT_FALSE(table->Active());
  table->SetTableName("CONTAS");
  table->Open();
  table->SetDatabaseName("OUTRA");
  EXPECT_FALSE(table->Active());
}

TEST_F(DatabaseTest, AnotherSessionNameKeepsTheDatabaseNameAndLooksTheDatabaseUpAgain) {
  auto table = NewTable("T1", "GERAIS");
  table->Open();
  TzeDatabase* before = table->GetDatabase();
  auto other = std::make_unique<TzeSession>();
  other->SetSessionName("Outra");
  // Found by name only once its engine lists it; "OUTRA" then resolves to the session's own
  // spelling, "Outra".
  other->GetCommsEngine();  // only a session its engine lists is found by name
  table->SetSessionName("OUTRA");
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(table->SessionName(), "Outra");
  // The proxy keeps the database name GERAIS, so the next open looks it up again in the other
  // session.
  EXPECT_EQ(table->Proxy().StoredOwnerName(), "GERAIS");
  table->Open();
  EXPECT_NE(table->GetDatabase(), before);
  EXPECT_EQ(table->GetDatabase()->SessionName(), "Outra");
  table->Close();
  // The session goes before the table: the table's link to it goes with it.
  other.reset();
  EXPECT_EQ(table->GetSession(), nullptr);
}

TEST_F(DatabaseTest, ATableWithoutDatabaseOrNameCannotOpenAndKeepsNothing) {
  // NENHUM is neither a database component nor an alias, so the open fails on the database.
  auto nowhere = NewTable("T1", "NENHUM");
  EXPECT_EQ(ErrorOf([&] { nowhere->Open(); }),
            "ZovadEzare: T1: Table cannot open its database: the database name is not set or "
            "doesn't exist [no error code]");
  auto unnamed = NewTable("T2", "GERAIS");
  // An empty table name fails on the proxy, after the database was found but left unconnected and
  // with no use taken.
  unnamed->SetTableName("");
  EXPECT_EQ(ErrorOf([&] { unnamed->Open(); }),
            "ZovadEzare: T2_Proxy: Cannot open DB object without specifying a DB name "
            "[no error code]");
  EXPECT_EQ(unnamed->DatabaseUses(), 0);
  ASSERT_NE(unnamed->GetDatabase(), nullptr);
  EXPECT_FALSE(unnamed->GetDatabase()->Connected());
}

TEST_F(DatabaseTest, ATableWhoseDatabaseTheServerCouldNotBeAskedAboutRaisesThatFailure) {
  prepare_ = [](TableServerStub& stub) {
    testing::FillAccounts(stub, {"1.1"});
    // Every request of id 0x102 is answered with a lost connection, so the alias check raises
    // rather than answering "no".
    stub.intercept = [](const testing::FakeCommsEngine::Sent& sent, std::vector<uint8_t>&) {
      return sent.id == 0x102 ? std::optional<TzeResult>(kResultConnectionLost) : std::nullopt;
    };
  };
  // Opening the session first makes the stub that Requests counts on.
  session_->Open();  // the stub stays for the count below
  auto table = NewTable("T1", "GERAIS");
  int32_t code = 0;
  const std::string message = ErrorOf([&] { table->Open(); }, &code);
  EXPECT_EQ(code, kResultConnectionLost) << message;
  EXPECT_EQ(table->DatabaseUses(), 0);
  EXPECT_FALSE(table->Active());
  // Its name is said as given, without asking again.
  const size_t lists = Requests(0x102);
  EXPECT_EQ(table->DatabaseName(), "GERAIS");
  EXPECT_EQ(Requests(0x102), lists);
}

}  // namespace
}  // namespace ze
