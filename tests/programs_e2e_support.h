// What the end-to-end tests of Pradel and Vasko share: a stand-in server started as a process on
// the test's own loopback address, drives C: and D: that client and server map to the same
// directories, the client's configuration naming that server, a headless face for windows and
// boxes, and the dataset components started afresh.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/application.h"
#include "platform/forms/headless_forms.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/forms/strings.h"
#include "platform/testing/test_support.h"
#include "tests/server_process.h"
#include "tests/test_server.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/session.h"
#include "zeclient/engine/client_session.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/keep_alive.h"

namespace e2e {

namespace fs = std::filesystem;

// Called with the message id before each request the programs send: a test acts there as a user
// would while a program waits for the server.
using RequestHook = std::function<void(uint32_t msgId)>;

class HookedEngine : public ze::TzeClientCommsEngine {
 public:
  HookedEngine(const std::string& name, ze::TzeProtocolClass protocol, const RequestHook& hook)
      : TzeClientCommsEngine(name, protocol), hook_(hook) {}

  ze::TzeResult Request(uint32_t msgId, const void* request, uint32_t requestLength,
                        bool requestIsStream, void* reply, uint32_t replySize,
                        bool replyIsStream) override {
    if (hook_) hook_(msgId);
    return TzeClientCommsEngine::Request(msgId, request, requestLength, requestIsStream, reply,
                                         replySize, replyIsStream);
  }

 private:
  const RequestHook& hook_;
};

class ProgramsE2E : public ::testing::Test {
 protected:
  static constexpr const char* kUser = "BREVANT";
  static constexpr const char* kPassword = "c0nv3rte";

  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ze::SetLoginPreset(kUser, kPassword);
    ze::SetClientCommsEngineMaker([this](const std::string& name, ze::TzeProtocolClass protocol) {
      return std::make_unique<HookedEngine>(name, protocol, hook_);
    });
  }
  void TearDown() override {
    // The windows and their tables go before the components they use.
    forms::Application().Reset();
    unit_.reset();
    ze::SetClientCommsEngineMaker(nullptr);
    ze::SetLoginPreset("", "");
    ze::ResetKeepAliveSettings();
  }

  // Aliases the server knows before the programs run (NAME=PATH lines).
  void SeedAliases(const std::string& lines) { testServer_.WriteAliases(lines); }

  // The server on its own loopback address; the client's configuration names it and maps the
  // same drives. Then the components start.
  std::unique_ptr<ServerProcess> Start(const std::string& address) {
    const std::string drives = "[Drives]\nC=" + driveC_.str() + "\nD=" + driveD_.str() + "\n";
    testServer_.SetAddress(address);
    testServer_.WritePlatform(drives);
    std::ofstream(clientConfig_.path() / "platform.ini") << drives << ClientTcpIpSection(address);
    WriteClientRegistry(clientConfig_.path(), "TCP/IP", testServer_.Text());
    auto server = testServer_.Start();
    unit_ = std::make_unique<ze::TzeZedbUnit>();
    return server;
  }

  // Every alias the server knows, by upper-case name, with its path.
  std::map<std::string, std::string> ServerAliases() {
    ze::TzeSession& session = ze::DefaultSession();
    forms::TStrings names;
    session.GetAliasNames(names);
    std::map<std::string, std::string> aliases;
    for (const std::string& name : names.Items()) {
      std::string upper = name;
      std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
      aliases[upper] = session.GetAliasPath(name);
    }
    return aliases;
  }

  // The boxes shown so far, as "<caption>: <text>" for a readable failure.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes_.Boxes()) texts.push_back(box.caption + ": " + box.text);
    return texts;
  }

  testing_support::ScopedConfigDir clientConfig_;
  TestServer testServer_{"PROGS", kUser, kPassword};
  testing_support::TempDir driveC_;
  testing_support::TempDir driveD_;
  forms::TScopedHeadlessForms face_;
  forms::TScopedHeadlessMessageBoxes boxes_;
  RequestHook hook_;
  std::unique_ptr<ze::TzeZedbUnit> unit_;
};

}  // namespace e2e
