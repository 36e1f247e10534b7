// The components across a lost connection, over a comms engine without a server: what each
// session had open comes back on a new connection at its next use, and nothing opened on the old
// one goes out on the new.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zeclient/components/components_fixture_testing.h"
#include "zeclient/components/database.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/session.h"
#include "zeclient/components/table.h"

namespace ze {
namespace {

using testing::ComponentsTest;
using testing::ErrorOf;
using testing::TableServerStub;

class LostConnectionTest : public ComponentsTest {
 protected:
  void SetUp() override {
    UseOwnEngine();
    prepare_ = [](TableServerStub& stub) { testing::FillAccounts(stub, {"1.1", "1.2"}); };
  }
  std::unique_ptr<TzeDatabase> NewDatabase(const std::string& session) {
    auto database = std::make_unique<TzeDatabase>();
    database->SetSessionName(session);
    database->SetDatabaseName("CONTABIL_" + session);
    database->SetAliasName("GERAIS");
    return database;
  }
  // The server goes and comes back: the next call makes a new connection.
  void LoseTheConnection() { Stub().connected = false; }
};

TEST_F(LostConnectionTest, ASecondSessionOfTheEngineKnowsItsConnectionWentOnceTheFirstMadeANewOne) {
  auto second = std::make_unique<TzeSession>();
  second->SetSessionName("S2");
  second->GetCommsEngine();  // into its engine's list, where the database finds it
  auto database = NewDatabase("S2");
  database->Open();
  ASSERT_EQ(Stub().connects.size(), 1u);

  LoseTheConnection();
  session_->GetClientSession();  // the first session logs in again
  ASSERT_EQ(Stub().connects.size(), 2u);
  EXPECT_FALSE(session_->ConnectionLost());
  EXPECT_TRUE(second->ConnectionLost());
  EXPECT_TRUE(database->Connected());

  // The second begins a server session on the new connection and opens its database there; its
  // old session and database end nothing on it.
  Stub().sent.clear();
  ASSERT_NE(database->GetDatabaseHandle(), nullptr);
  EXPECT_FALSE(second->ConnectionLost());
  EXPECT_EQ(RequestIds(), (std::vector<uint32_t>{0x200, 0x102, 0x105}));
  EXPECT_EQ(Stub().connects.size(), 2u);
  database.reset();
  second.reset();
}

TEST_F(LostConnectionTest, ATableOpenWhenTheConnectionWentFailsUntilItIsOpenedAgain) {
  auto database = NewDatabase("S");
  database->Open();
  auto table = std::make_unique<TzeTable>();
  table->SetName("Contas");
  table->SetDatabaseName(database->DatabaseName());
  table->SetTableName("CONTAS");
  table->Open();
  auto other = std::make_unique<TzeTable>();
  other->SetName("Outra");
  other->SetDatabaseName(database->DatabaseName());
  other->SetTableName("CONTAS");

  LoseTheConnection();
  // Another table of the database opens on the new connection...
  other->Open();
  EXPECT_EQ(Stub().connects.size(), 2u);
  EXPECT_EQ(other->FieldByName("CODIGO")->AsString(), "1.1");
  // ...while the one open across the loss says what happened, and sends nothing.
  Stub().sent.clear();
  int32_t code = 0;
  const std::string message = ErrorOf([&] { table->Edit(); }, &code);
  EXPECT_EQ(code, kResultConnectionLost) << message;
  EXPECT_TRUE(Stub().sent.empty());
  table->Close();
  EXPECT_TRUE(Stub().sent.empty());
  EXPECT_TRUE(database->Connected());

  table->Open();
  table->Next();
  EXPECT_EQ(table->FieldByName("CODIGO")->AsString(), "1.2");
  EXPECT_EQ(Stub().connects.size(), 2u);
  table->Close();
  other->Close();
  EXPECT_TRUE(database->Connected());  // the program's own open still holds it
  database->Close();
  EXPECT_EQ(Stub().SentWith(0x101).size(), 1u);  // the new one's close; the old one's never
}

}  // namespace
}  // namespace ze
