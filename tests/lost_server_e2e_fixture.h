// For the end-to-end tests of the dataset components across a lost server: the stand-in server
// killed as a crash would and started again on the same address and data, a table to use on it,
// and the checks that a failure is the connection's, in the library's words.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/components_e2e_fixture.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/components/database_error.h"

namespace e2e {

class LostServerFixture : public ComponentsE2EFixture {
 protected:
  // CONTAS in the alias's directory: CODIGO (text of 10), one record "1.1".
  void CreateAccounts() {
    ze::TzeDataDictionary dictionary;
    dictionary.AddField("CODIGO", "", 48, 10, 0, true);
    CreateTable("CONTAS", dictionary);
    auto table = Table("Setup", "CONTAS");
    table->Open();
    AddAccount(*table, "1.1");
  }
  static void AddAccount(ze::TzeTable& table, const std::string& code) {
    table.Append();
    table.FieldByName("CODIGO")->SetAsString(code);
    table.Post();
  }
  // Kills the server as a crash would, and starts it again on the same address and data.
  static void Crash(std::unique_ptr<ServerProcess>& server) {
    server->KillNow();
    server.reset();
  }
  void Restart(std::unique_ptr<ServerProcess>& server) { server = testServer_.Start(); }
};

// The error of a server that is gone or cannot be reached: one of the two connection codes, and
// a message that names it beside the error table's words for it.
inline void ExpectConnectionError(const ze::EzeDatabaseError& e) {
  EXPECT_TRUE(e.ErrorCode() == ze::kResultConnectionLost ||
              e.ErrorCode() == ze::kResultServerNotFound)
      << e.what();
  // In words, not the bare code.
  EXPECT_NE(std::string(e.what()).find(e.ErrorCode() == ze::kResultConnectionLost
                                           ? "The connection to the network server was lost. "
                                             "[$2C0C/11276]"
                                           : "Cannot locate or connect to network server. "
                                             "[$2C0E/11278]"),
            std::string::npos)
      << e.what();
}

// Runs `use`, which must fail with the lost connection, in words.
inline void ExpectLost(const std::function<void()>& use) {
  try {
    use();
    ADD_FAILURE() << "answered without its connection";
  } catch (const ze::EzeDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), ze::kResultConnectionLost) << e.what();
    ExpectConnectionError(e);
  }
}

// Runs `use` until it works, at most `limit` times; every failure must be the connection's.
inline int TriesUntilItWorks(const std::function<void()>& use, int limit) {
  for (int tries = 1; tries <= limit; ++tries) {
    try {
      use();
      return tries;
    } catch (const ze::EzeDatabaseError& e) {
      SCOPED_TRACE("try " + std::to_string(tries));
      ExpectConnectionError(e);
    }
  }
  return limit + 1;
}

}  // namespace e2e
