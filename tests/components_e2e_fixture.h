// For the end-to-end tests of the dataset components: the stand-in server started as a process on
// the test's own loopback address with its own configuration and drive, the components started on
// the "[automatic]" engine and session, and a record of every request the client comms engines
// send. A test may answer a request in the server's stead (`interceptor`), to play what the
// stand-in does not do on its own: a lost connection, a server filter that times out.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/headless_forms.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/testing/test_support.h"
#include "tests/server_process.h"
#include "tests/test_server.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/database.h"
#include "zeclient/components/session.h"
#include "zeclient/components/table.h"
#include "zeclient/engine/client_database.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/keep_alive.h"

namespace e2e {

// The client comms engines the components open, with a record of their requests.
class RecordingEngine : public ze::TzeClientCommsEngine {
 public:
  struct SentRequest {
    uint32_t id;
    std::vector<uint8_t> body;  // empty for a stream body
    uint32_t connection;        // the engine's connection number as it went (0: none)
  };
  // Answers a request instead of the server (a result), or lets it go (nothing).
  using Interceptor = std::function<std::optional<ze::TzeResult>(const SentRequest& request)>;

  RecordingEngine(const std::string& name, ze::TzeProtocolClass protocol,
                  std::vector<SentRequest>& log, const Interceptor& interceptor)
      : TzeClientCommsEngine(name, protocol), log_(log), interceptor_(interceptor) {}

  ze::TzeResult Request(uint32_t msgId, const void* request, uint32_t requestLength,
                        bool requestIsStream, void* reply, uint32_t replySize,
                        bool replyIsStream) override {
    std::vector<uint8_t> body;
    if (!requestIsStream && request != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(request);
      body.assign(bytes, bytes + requestLength);
    }
    log_.push_back({msgId, std::move(body), ConnectionNumber()});
    if (interceptor_) {
      if (std::optional<ze::TzeResult> result = interceptor_(log_.back())) return *result;
    }
    return TzeClientCommsEngine::Request(msgId, request, requestLength, requestIsStream, reply,
                                         replySize, replyIsStream);
  }

 private:
  std::vector<SentRequest>& log_;
  const Interceptor& interceptor_;
};

// Pumps the engine's transport, as a program's passes of messages between its requests do, until
// the engine has heard that its connection ended; false when it has not within 30 s.
inline bool NoticeTheLoss(ze::TzeClientCommsEngine& engine) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (engine.IsConnected()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    engine.Transport().PumpMessages();
  }
  return true;
}

class ComponentsE2EFixture : public ::testing::Test {
 protected:
  static constexpr const char* kUser = "PRADEL";
  static constexpr const char* kPassword = "p4ss";
  static constexpr const char* kAlias = "ZWN_GERAIS";

  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    std::filesystem::create_directories(drive_.path() / "DADOS" / "GERAIS");
    testServer_.WriteAliases(std::string(kAlias) + "=C:\\DADOS\\GERAIS\n");
    ze::SetClientCommsEngineMaker(
        [this](const std::string& name,
               ze::TzeProtocolClass protocol) -> std::unique_ptr<ze::TzeClientCommsEngine> {
          auto engine = std::make_unique<RecordingEngine>(name, protocol, requests_, interceptor_);
          engine_ = engine.get();
          return engine;
        });
    ze::SetLoginPreset(kUser, kPassword);
  }
  void TearDown() override {
    unit_.reset();
    ze::SetClientCommsEngineMaker(nullptr);
    ze::SetLoginPreset("", "");
    ze::ResetKeepAliveSettings();
  }

  // The server on its own loopback address, named in the client's configuration; then the
  // components start (the "[automatic]" engine takes the configured protocol).
  std::unique_ptr<ServerProcess> Start(const std::string& address) {
    testServer_.SetAddress(address);
    testServer_.WritePlatform("[Drives]\nC=" + drive_.str() + "\n");
    std::ofstream(clientConfig_.path() / "platform.ini") << ClientTcpIpSection(address);
    WriteClientRegistry(clientConfig_.path(), "TCP/IP", ServerText());
    auto server = testServer_.Start();
    unit_ = std::make_unique<ze::TzeZedbUnit>();
    return server;
  }
  std::string ServerText() const { return testServer_.Text(); }

  // Creates a table in the alias's directory through a database of its own, which goes again, so
  // that the tables find the alias by themselves.
  void CreateTable(const std::string& name, ze::TzeDataDictionary& dictionary) {
    auto database = std::make_unique<ze::TzeDatabase>();
    database->SetDatabaseName("SETUP");
    database->SetAliasName(kAlias);
    ASSERT_EQ(ze::ClientDatabaseCreateTable(database->GetDatabaseHandle(), true, name.c_str(),
                                            dictionary),
              0);
  }
  // A table component on a table of the alias, in the "[automatic]" session.
  std::unique_ptr<ze::TzeTable> Table(const std::string& componentName,
                                      const std::string& tableName) {
    auto table = std::make_unique<ze::TzeTable>();
    table->SetName(componentName);
    table->SetSessionName("[automatic]");
    table->SetDatabaseName(kAlias);
    table->SetTableName(tableName);
    return table;
  }
  // The values of a field, record by record from the first.
  static std::vector<std::string> Column(ze::TzeTable& table, const std::string& field) {
    std::vector<std::string> values;
    for (table.First(); !table.Eof(); table.Next()) {
      values.push_back(table.FieldByName(field)->AsString());
    }
    return values;
  }
  std::vector<RecordingEngine::SentRequest> Sent(uint32_t id) const {
    std::vector<RecordingEngine::SentRequest> out;
    for (const auto& r : requests_) {
      if (r.id == id) out.push_back(r);
    }
    return out;
  }

  testing_support::ScopedConfigDir clientConfig_;
  TestServer testServer_{"E2ECOMP", kUser, kPassword};
  testing_support::TempDir drive_;
  forms::TScopedHeadlessForms face_;
  forms::TScopedHeadlessMessageBoxes boxes_;
  std::vector<RecordingEngine::SentRequest> requests_;
  RecordingEngine::Interceptor interceptor_;
  RecordingEngine* engine_ = nullptr;  // the one made last, owned by the components
  std::unique_ptr<ze::TzeZedbUnit> unit_;
};

}  // namespace e2e
