// For the components' tests: the components started for one test, with a configuration directory
// of its own, headless message boxes, and every client comms engine an engine component opens made
// as a table server stub (table_server_stub_testing.h) that the test can reach.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/headless_message_boxes.h"
#include "platform/testing/test_support.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/session.h"
#include "zeclient/components/table_server_stub_testing.h"

namespace ze::testing {

// The message of the dataset error an action raises ("(nothing raised)" when none), and its code.
template <typename Action>
std::string ErrorOf(Action action, int32_t* code = nullptr) {
  try {
    action();
  } catch (const EzeDatabaseError& e) {
    if (code != nullptr) *code = e.ErrorCode();
    return e.what();
  } catch (const db::EDatabaseError& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// The accounts table: CODIGO (text of 10), NOME (text of 30), PAGO (Boolean), SALDO (double),
// with the records of `codes` (names "Conta <code>", unpaid, balance 0). The stub lists the aliases
// GERAIS and OUTRA.
inline void FillAccounts(TableServerStub& stub, const std::vector<std::string>& codes) {
  stub.aliases = {{"GERAIS", "C:\\DADOS\\GERAIS"}, {"OUTRA", "C:\\DADOS\\OUTRA"}};
  stub.dictionary.AddField("CODIGO", "", 48, 10, 0, true);
  stub.dictionary.AddField("NOME", "", 48, 30, 0, false);
  stub.dictionary.AddField("PAGO", "", 0, 0, 0, false);
  stub.dictionary.AddField("SALDO", "", 11, 0, 0, false);
  for (const std::string& code : codes) {
    std::string codeField(11, '\0');
    std::string nameField(31, '\0');
    codeField.replace(0, code.size(), code);
    const std::string name = "Conta " + code;
    nameField.replace(0, name.size(), name);
    const uint8_t unpaid = 0;
    const double balance = 0;
    stub.records.push_back(stub.Record({codeField.data(), nameField.data(), &unpaid, &balance}));
  }
}

class ComponentsTest : public ::testing::Test {
 protected:
  ComponentsTest() {
    SetClientCommsEngineMaker([this](const std::string&, TzeProtocolClass) {
      auto stub = std::make_unique<TableServerStub>();
      stubs_.push_back(stub.get());
      if (prepare_) prepare_(*stub);
      return stub;
    });
    ZedbStartup();
  }
  ~ComponentsTest() override {
    // Ours go first: what the list still holds at the end it frees itself.
    session_.reset();
    engine_.reset();
    ZedbShutdown();
    SetClientCommsEngineMaker(nullptr);
  }

  // A comms engine of the test's own, made the default, on a named server (so its sessions
  // search for none), with one session "S".
  void UseOwnEngine() {
    engine_ = std::make_unique<TzeCommsEngine>();
    engine_->SetCommsEngineName("TEST");
    engine_->SetProtocol(TzeProtocolType::ptTCPIP);
    engine_->SetServerName("STUB@stub");
    engine_->SetIsDefault(true);
    session_ = std::make_unique<TzeSession>();
    session_->SetSessionName("S");
    session_->SetIsDefault(true);
  }
  // The stub of the most recently opened engine.
  TableServerStub& Stub() {
    EXPECT_FALSE(stubs_.empty());
    return *stubs_.back();
  }
  // Ids of the requests the latest stub was sent, in order.
  std::vector<uint32_t> RequestIds() {
    std::vector<uint32_t> ids;
    for (const auto& sent : Stub().sent) ids.push_back(sent.id);
    return ids;
  }

  testing_support::ScopedConfigDir config_;
  forms::TScopedHeadlessMessageBoxes boxes_;
  std::vector<TableServerStub*> stubs_;  // owned by their engine components
  std::function<void(TableServerStub&)> prepare_;  // run on each new stub
  std::unique_ptr<TzeCommsEngine> engine_;
  std::unique_ptr<TzeSession> session_;
};

}  // namespace ze::testing
