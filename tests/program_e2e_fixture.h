// What the end-to-end tests of the programs share on the client's side: the test's own client
// configuration directory, a headless face for windows and boxes, the dataset components started
// afresh once the test's server runs (the login preset, so no dialog asks), and the client comms
// engines they open, the real ones with two doors for the test. A request first tells the test,
// which may act there as a user would while a program waits for the server; and a server search
// may be answered from a list the test gives instead of listening for 4 seconds.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/forms/application.h"
#include "platform/forms/headless_forms.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/testing/test_support.h"
#include "tests/server_process.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/engine/client_session.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/keep_alive.h"

namespace e2e {

class HookedEngine : public ze::TzeClientCommsEngine {
 public:
  struct Hooks {
    std::function<void(uint32_t msgId)> onRequest;
    std::vector<std::string> servers;  // the answer to a search; empty: search for real
  };
  HookedEngine(const std::string& name, ze::TzeProtocolClass protocol, const Hooks& hooks)
      : TzeClientCommsEngine(name, protocol), hooks_(hooks) {}

  ze::TzeResult Request(uint32_t msgId, const void* request, uint32_t requestLength,
                        bool requestIsStream, void* reply, uint32_t replySize,
                        bool replyIsStream) override {
    if (hooks_.onRequest) hooks_.onRequest(msgId);
    return TzeClientCommsEngine::Request(msgId, request, requestLength, requestIsStream, reply,
                                         replySize, replyIsStream);
  }
  void GetServerNames(std::vector<std::string>& list, int32_t waitMs) override {
    if (hooks_.servers.empty()) {
      TzeClientCommsEngine::GetServerNames(list, waitMs);
    } else {
      list = hooks_.servers;
    }
  }

 private:
  const Hooks& hooks_;
};

class ProgramE2E : public ::testing::Test {
 protected:
  ProgramE2E(std::string user, std::string password)
      : user_(std::move(user)), password_(std::move(password)) {}

  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ze::SetLoginPreset(user_, password_);
    ze::SetClientCommsEngineMaker([this](const std::string& name, ze::TzeProtocolClass protocol) {
      return std::make_unique<HookedEngine>(name, protocol, hooks_);
    });
  }
  void TearDown() override {
    // The windows (and with them the programs' engines, sessions and tables) go before the
    // components they use.
    forms::Application().Reset();
    unit_.reset();
    ze::SetClientCommsEngineMaker(nullptr);
    ze::SetLoginPreset("", "");
    ze::ResetKeepAliveSettings();
  }

  // The components, once the server runs and the client's configuration names it.
  void StartComponents() { unit_ = std::make_unique<ze::TzeZedbUnit>(); }

#ifdef PROGRAM_DRIVER
  struct DrivenRun {
    int exitCode = -1;               // -1: ended by a signal (or killed at the limit)
    std::vector<std::string> boxes;  // "box <kind>: <caption>: <text>", in the order shown
  };
  // The program whole in a process of its own (tests/program_driver.cpp: `args` say which and
  // what the user does) under a limit on the size of the files it writes, as `ulimit -f` sets
  // it; it logs in as this test's user and reaches what this test's configuration names.
  DrivenRun RunUnderFileSizeLimit(uint64_t bytes, const std::vector<std::string>& args) {
    testing_support::ScopedEnv user("ZE_DRIVER_USER", user_);
    testing_support::ScopedEnv password("ZE_DRIVER_PASSWORD", password_);
    const EndedProgram ended = RunToEnd(PROGRAM_DRIVER, args, 60000, e2e::ChildLimits{bytes});
    DrivenRun run;
    run.exitCode = ended.exitCode;
    size_t start = 0;
    while (start < ended.log.size()) {
      size_t end = ended.log.find('\n', start);
      if (end == std::string::npos) end = ended.log.size();
      const std::string line = ended.log.substr(start, end - start);
      if (line.rfind("box ", 0) == 0) run.boxes.push_back(line);
      start = end + 1;
    }
    return run;
  }
#endif

  testing_support::ScopedConfigDir clientConfig_;
  forms::TScopedHeadlessForms face_;
  forms::TScopedHeadlessMessageBoxes boxes_;
  HookedEngine::Hooks hooks_;
  std::unique_ptr<ze::TzeZedbUnit> unit_;

 private:
  std::string user_;
  std::string password_;
};

}  // namespace e2e
