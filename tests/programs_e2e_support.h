// What the end-to-end tests of Pradel and Vasko share: a stand-in server started as a process on
// the test's own loopback address, drives C: and D: that client and server map to the same
// directories, the client's configuration naming that server, a headless face for windows and
// boxes, and the dataset components started afresh.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/strings.h"
#include "platform/testing/test_support.h"
#include "tests/program_e2e_fixture.h"
#include "tests/server_process.h"
#include "tests/test_server.h"
#include "zeclient/components/session.h"

namespace e2e {

namespace fs = std::filesystem;

class ProgramsE2E : public ProgramE2E {
 protected:
  static constexpr const char* kUser = "BREVANT";
  static constexpr const char* kPassword = "c0nv3rte";

  ProgramsE2E() : ProgramE2E(kUser, kPassword) {}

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
    StartComponents();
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

  TestServer testServer_{"PROGS", kUser, kPassword};
  testing_support::TempDir driveC_;
  testing_support::TempDir driveD_;
};

}  // namespace e2e
