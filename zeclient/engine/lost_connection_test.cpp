// Handles opened on a connection that went, over a comms engine without a server: whatever they
// are asked, nothing of theirs goes out on the engine's next connection, where their server ids
// would name nothing or another session's database or cursor.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/headless_message_boxes.h"
#include "platform/testing/test_support.h"
#include "zeclient/engine/client_cursors.h"
#include "zeclient/engine/client_table_testing.h"
#include "zeclient/engine/database_list_table.h"

namespace ze {
namespace {

using testing::FakeCommsEngine;
using testing::kAccountsCursorId;
using testing::kAccountsDatabaseId;

class LostConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallClientCursors();
    SetLoginPreset("MARIA", "s3nha");
    comms_.answer = [this](const FakeCommsEngine::Sent& request, std::vector<uint8_t>& reply) {
      if (request.id == kMsgBeginSession) reply = testing::U32Bytes(0x5E55);
      if (request.id == kMsgOpenDatabase) reply = testing::U32Bytes(kAccountsDatabaseId);
      if (request.id == kMsgOpenCursor) reply = openReply_;
      return kResultOk;
    };
    auto dictionary = testing::AccountsDictionary();
    openReply_ = testing::OpenReply(kAccountsCursorId, *dictionary, 1);
  }
  void TearDown() override { SetLoginPreset("", ""); }

  // A session logged in on the engine's connection of the moment, with a database by path and
  // an accounts cursor on it.
  struct Opened {
    std::unique_ptr<TzeClientSession> session;
    TZEClientDatabase* database = nullptr;  // the session's
    TttBaseTable* cursor = nullptr;         // the database's
  };
  Opened Open(const char* name) {
    Opened opened;
    opened.session = std::make_unique<TzeClientSession>(nullptr, &comms_, nullptr, name, nullptr);
    opened.session->SetServerName("SRV@10.0.0.1");
    EXPECT_EQ(opened.session->ClientSessionOpen(), kResultOk);
    TttBaseDatabase* database = nullptr;
    EXPECT_EQ(
        opened.session->OpenDatabase("C:\\DADOS", nullptr, 0, 0, nullptr, 0, {}, {}, database),
        kResultOk);
    opened.database = dynamic_cast<TZEClientDatabase*>(database);
    EXPECT_NE(opened.database, nullptr);
    EXPECT_EQ(opened.database->OpenTable("ACCOUNTS", nullptr, nullptr, nullptr, 0, 0, 0, 0, false,
                                         nullptr, opened.cursor),
              kResultOk);
    return opened;
  }
  // The connection goes; another session of the engine logs in again.
  Opened LoseAndLogInAgain() {
    comms_.connected = false;
    Opened renewed = Open("NEW");
    comms_.sent.clear();
    return renewed;
  }

  testing_support::ScopedConfigDir config_;
  forms::TScopedHeadlessMessageBoxes boxes_;
  FakeCommsEngine comms_;
  std::vector<uint8_t> openReply_;
};

TEST_F(LostConnectionTest, WhatWasOpenOnAConnectionThatWentSendsNothingOnTheNextOne) {
  Opened old = Open("OLD");
  ASSERT_EQ(old.session->Connection(), 1u);
  EXPECT_EQ(old.database->Connection(), 1u);
  EXPECT_TRUE(old.session->IsConnected());
  Opened renewed = LoseAndLogInAgain();
  EXPECT_EQ(renewed.session->Connection(), 2u);
  EXPECT_FALSE(old.session->IsConnected());
  EXPECT_TRUE(renewed.session->IsConnected());

  std::vector<uint8_t> record(testing::kAccountsRecordSize);
  TttBaseTable* list = nullptr;
  TttBaseTable* cursor = nullptr;
  TzeDataDictionary dictionary;
  dictionary.AddField("CODE", "", 8, 0, 0, false);
  struct Case {
    const char* what;
    std::function<TzeResult()> ask;
    TzeResult expected;
  };
  const Case cases[] = {
      {"the alias list", [&] { return old.session->OpenDatabaseList(list); },
       kResultConnectionLost},
      {"adding an alias", [&] { return old.session->AddAlias(0, "ZWN_X", nullptr, "C:\\X", true); },
       kResultConnectionLost},
      {"an alias's description",
       [&] {
         std::vector<uint8_t> desc(kDbDescSize);
         return old.session->GetDatabaseDesc("GERAIS", desc);
       },
       kResultConnectionLost},
      // Not connected, as the open says it.
      {"a database opened",
       [&] {
         TttBaseDatabase* database = nullptr;
         return old.session->OpenDatabase("C:\\OUTRA", nullptr, 0, 0, nullptr, 0, {}, {}, database);
       },
       kResultInvalidHandle},
      {"a table deleted", [&] { return old.database->DeleteTable("CONTAS", nullptr); },
       kResultConnectionLost},
      {"a table made",
       [&] { return ClientDatabaseCreateTable(old.database, true, "CONTAS", dictionary); },
       kResultConnectionLost},
      {"a table opened",
       [&] {
         return old.database->OpenTable("ACCOUNTS", nullptr, nullptr, nullptr, 0, 0, 0, 0, false,
                                        nullptr, cursor);
       },
       kResultConnectionLost},
      {"the table list", [&] { return old.database->OpenTableList(false, false, "*", list); },
       kResultConnectionLost},
      {"the next record",
       [&] { return old.cursor->GetNextRecord(kNoLock, record.data(), nullptr); },
       kResultConnectionLost},
      // A cursor of the old connection named through a database of the new one.
      {"emptying through the old cursor",
       [&] { return renewed.database->EmptyTable(old.cursor, nullptr, nullptr); },
       kResultConnectionLost},
      {"the old cursor closed", [&] { return old.cursor->CloseCursor(); }, kResultConnectionLost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.ask(), c.expected);
    EXPECT_TRUE(comms_.sent.empty());
    comms_.sent.clear();
  }

  // Closed, the old database is freed all the same; freed, the old session ends nothing.
  TttBaseDatabase* database = old.database;
  EXPECT_EQ(old.session->CloseDatabase(database), kResultConnectionLost);
  EXPECT_EQ(database, nullptr);
  old.session.reset();
  EXPECT_TRUE(comms_.sent.empty());

  // The new connection's own handles are untouched by all this.
  EXPECT_EQ(renewed.cursor->GetNextRecord(kNoLock, record.data(), nullptr), kResultOk);
  ASSERT_EQ(comms_.sent.size(), 1u);
  EXPECT_EQ(comms_.sent[0].id, kMsgFetchNext);
}

TEST_F(LostConnectionTest, WithNoConnectionAtAllTheHandlesAnswerThatTheirConnectionWasLost) {
  Opened old = Open("OLD");
  comms_.connected = false;
  comms_.sent.clear();
  std::vector<uint8_t> record(testing::kAccountsRecordSize);
  EXPECT_EQ(old.database->DeleteTable("CONTAS", nullptr), kResultConnectionLost);
  EXPECT_EQ(old.cursor->GetNextRecord(kNoLock, record.data(), nullptr), kResultConnectionLost);
  EXPECT_TRUE(comms_.sent.empty());
}

// The server rolls a transaction back when its connection goes: the end answers the loss and
// the transaction is over, whether the end met the loss or found it already known, and whichever
// connection the engine holds by then. An end the server refuses on a connection still there
// leaves the transaction as it was.
TEST_F(LostConnectionTest, ATransactionIsOverOnceItsConnectionHasGone) {
  const auto usual = comms_.answer;
  std::vector<Opened> opened;
  void* transaction = nullptr;
  for (const char* name : {"MET", "ALONE", "LATER"}) {
    opened.push_back(Open(name));
    ASSERT_EQ(opened.back().database->BeginTran(0, transaction), kResultOk);
  }
  TZEClientDatabase* met = opened[0].database;
  TzeResult endAnswer = 0x2811;
  comms_.answer = [&](const FakeCommsEngine::Sent& request, std::vector<uint8_t>&) {
    return request.id == kMsgEndTransaction ? endAnswer : kResultOk;
  };
  EXPECT_EQ(met->EndTran(transaction, kEndTranRollback), 0x2811);
  EXPECT_EQ(met->TransactionState(), 1u);
  endAnswer = kResultConnectionLost;
  EXPECT_EQ(met->EndTran(transaction, 0), kResultConnectionLost);
  comms_.answer = usual;

  comms_.connected = false;
  comms_.sent.clear();
  // No connection at all: the transaction's own connection was lost all the same.
  EXPECT_EQ(opened[1].database->EndTran(transaction, kEndTranRollback), kResultConnectionLost);
  Opened renewed = LoseAndLogInAgain();
  EXPECT_EQ(opened[2].database->EndTran(transaction, 0), kResultConnectionLost);
  EXPECT_TRUE(comms_.sent.empty());
  for (const Opened& each : opened) {
    EXPECT_EQ(each.database->TransactionState(), 0u);
    EXPECT_EQ(each.database->TransactionId(), kNoServerId);
  }
}

// A session that begins its server session on a connection another made is tied to that one.
TEST_F(LostConnectionTest, ASessionOnAConnectedEngineIsOnThatConnection) {
  Opened first = Open("FIRST");
  TzeClientSession second(nullptr, &comms_, nullptr, "SECOND", nullptr);
  ASSERT_EQ(second.ClientSessionOpen(), kResultOk);
  EXPECT_EQ(second.ServerSessionId(), 0x5E55u);
  EXPECT_EQ(second.Connection(), first.session->Connection());
  Opened renewed = LoseAndLogInAgain();
  EXPECT_FALSE(second.IsConnected());
  EXPECT_EQ(second.ConnectionAnswer(), kResultConnectionLost);
}

}  // namespace
}  // namespace ze
