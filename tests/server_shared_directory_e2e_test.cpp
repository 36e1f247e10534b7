// Two stand-in servers on one data directory, as an operator can bring about by deleting the lock
// file of a running server or by moving its data directory aside and copying it back: every alias
// either of them acknowledged is in aliases.ini, and none it refused, however their clients' adds
// interleave. A server whose lock file is gone or replaced stops at once, with one log line.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/testing/test_support.h"
#include "tests/data_client.h"
#include "tests/server_process.h"
#include "tests/test_server.h"

namespace {

namespace fs = std::filesystem;
using e2e::DataClient;
using e2e::ServerProcess;

constexpr char kUser[] = "MARIA";
constexpr char kPassword[] = "s3nha";
constexpr uint16_t kAliasExists = 0x3C20;

// How the data directory is taken from under a running server.
struct TakeAway {
  const char* how;
  std::function<void(const fs::path& data)> act;
  // What the server's line says of it.
  const char* said;
};

const TakeAway kTakeAways[] = {
    {"the lock file deleted", [](const fs::path& data) { fs::remove(data / "zesrv.lock"); },
     "was deleted"},
    {"the directory moved aside and copied back",
     [](const fs::path& data) {
       fs::rename(data, data.string() + ".old");
       fs::copy(data.string() + ".old", data, fs::copy_options::recursive);
     },
     "is another file than the one it locked"},
    {"the lock file replaced by another",
     [](const fs::path& data) {
       fs::remove(data / "zesrv.lock");
       std::ofstream(data / "zesrv.lock") << "";
     },
     "was deleted, and another file stands in its place"},
};

// One add and what the server answered.
struct Attempt {
  std::string name;
  std::string path;
  ze::TzeResult result = 0;
};

class SharedDirectoryE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    testServer_.WritePlatform("[Drives]\nC=" + drive_.str() + "\n");
  }
  fs::path DataDirectory() const { return testServer_.ConfigDir() / "data"; }
  std::unique_ptr<ServerProcess> Start(const std::string& address,
                                       const std::vector<std::string>& switches) {
    testServer_.SetAddress(address);
    return testServer_.Start(switches);
  }
  // aliases.ini as it is on disk, NAME=PATH lines.
  std::multiset<std::string> AliasLines() {
    std::ifstream in(DataDirectory() / "aliases.ini");
    std::multiset<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line != "[Aliases]") lines.insert(line);
    }
    return lines;
  }

  testing_support::ScopedConfigDir clientConfig_;
  e2e::TestServer testServer_{"E2ESHARED", kUser, kPassword};
  testing_support::TempDir drive_;
};

// A gate the client threads wait at until the test opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Clients of one server on threads of their own: each logs in, says so, waits at the gate, then
// adds every shared name (in an order of its own) and a few names of its own.
class AddingClients {
 public:
  AddingClients(const std::string& server, const std::string& tag, int clients,
                const std::vector<std::string>& shared, Gate& go)
      : go_(go) {
    attempts_.resize(static_cast<size_t>(clients));
    for (int c = 0; c < clients; ++c) {
      threads_.emplace_back([this, server, tag, c, shared, &go] {
        DataClient client(server, kUser, kPassword);
        EXPECT_EQ(client.Connected(), 0);
        std::vector<std::string> names = shared;
        for (int k = 0; k < 6; ++k)
          names.push_back(tag + std::to_string(c) + "_" + std::to_string(k));
        std::shuffle(names.begin(), names.end(),
                     std::mt19937(static_cast<uint32_t>(c * 31 + tag[0])));
        LoggedIn();
        go.Pass();
        std::vector<Attempt>& mine = attempts_[static_cast<size_t>(c)];
        for (size_t k = 0; k < names.size(); ++k) {
          // A path of this attempt alone: the file tells which add it came from.
          Attempt attempt{names[k],
                          "C:\\" + tag + "\\C" + std::to_string(c) + "\\" + std::to_string(k)};
          attempt.result = client.AddAlias(attempt.name, attempt.path);
          mine.push_back(attempt);
        }
      });
    }
    std::unique_lock<std::mutex> lock(mutex_);
    loggedIn_.wait(lock, [&] { return ready_ == clients; });
  }
  // A test that ends early lets its clients go first.
  ~AddingClients() {
    go_.Open();
    Join();
  }
  void Join() {
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }
  std::vector<Attempt> Attempts() const {
    std::vector<Attempt> all;
    for (const auto& mine : attempts_) all.insert(all.end(), mine.begin(), mine.end());
    return all;
  }

 private:
  void LoggedIn() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++ready_;
    loggedIn_.notify_all();
  }

  Gate& go_;
  std::vector<std::vector<Attempt>> attempts_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable loggedIn_;
  int ready_ = 0;
};

TEST_F(SharedDirectoryE2E, AliasesAddedThroughTwoServersAreKeptExactlyAsAnswered) {
  // The first server looks at its lock only at new connections here, so that it goes on serving
  // the clients it has while the second one serves its own.
  const std::vector<std::string> slow = {"--lock-check", "3600000"};
  std::vector<std::string> shared;
  for (int i = 0; i < 30; ++i) shared.push_back("SHARED" + std::to_string(i));

  for (size_t t = 0; t < 2; ++t) {
    const TakeAway& takeAway = kTakeAways[t];
    SCOPED_TRACE(takeAway.how);
    fs::remove_all(DataDirectory());
    fs::remove_all(DataDirectory().string() + ".old");
    const std::string base = "127.77.40." + std::to_string(t * 2 + 1);
    const std::string other = "127.77.40." + std::to_string(t * 2 + 2);

    Gate go;
    auto first = Start(base, slow);
    AddingClients ofFirst("E2ESHARED@" + base, "A", 4, shared, go);
    takeAway.act(DataDirectory());
    auto second = Start(other, slow);
    AddingClients ofSecond("E2ESHARED@" + other, "B", 4, shared, go);
    go.Open();
    ofFirst.Join();
    ofSecond.Join();

    std::vector<Attempt> attempts = ofFirst.Attempts();
    const std::vector<Attempt> more = ofSecond.Attempts();
    attempts.insert(attempts.end(), more.begin(), more.end());
    ASSERT_EQ(attempts.size(), 8u * 36u);

    const std::multiset<std::string> present = AliasLines();
    std::multiset<std::string> acknowledged;
    std::map<std::string, int> acknowledgedPerName;
    for (const Attempt& a : attempts) {
      const std::string line = a.name + "=" + a.path;
      if (a.result == 0) {
        acknowledged.insert(line);
        ++acknowledgedPerName[a.name];
      } else {
        EXPECT_EQ(a.result, kAliasExists) << line;
        EXPECT_EQ(present.count(line), 0u) << "refused, yet kept: " << line;
      }
    }
    // The file holds what was acknowledged, each once, and nothing else; each name was
    // acknowledged to one client alone.
    EXPECT_EQ(present, acknowledged);
    EXPECT_EQ(acknowledgedPerName.size(), shared.size() + 8u * 6u);
    for (const auto& [name, count] : acknowledgedPerName) EXPECT_EQ(count, 1) << name;
    EXPECT_TRUE(first->Alive());
    EXPECT_TRUE(second->Alive());
  }
}

// Each way of taking the directory away, seen between connections (the check's timer, made short
// here) and at a new connection: the server ends with status 1 and says why in one line.
TEST_F(SharedDirectoryE2E, AServerWhoseLockFileIsGoneStopsAtOnceWithOneLine) {
  int address = 10;
  for (const TakeAway& takeAway : kTakeAways) {
    for (const bool atConnection : {false, true}) {
      SCOPED_TRACE(std::string(takeAway.how) +
                   (atConnection ? ", at a new connection" : ", between connections"));
      fs::remove_all(DataDirectory());
      fs::remove_all(DataDirectory().string() + ".old");
      const std::string at = "127.77.40." + std::to_string(address++);
      auto server = Start(at, {"--lock-check", atConnection ? "3600000" : "20"});
      // A client served before: its connection ends with the server.
      DataClient before("E2ESHARED@" + at, kUser, kPassword);
      ASSERT_EQ(before.Connected(), 0);

      // Its login line whole: what comes after it is what the server said of the loss.
      ASSERT_TRUE(server->WaitForLog("logged in from \"E2ECLIENT\" as client 1\n"));
      const size_t logged = server->Log().size();
      takeAway.act(DataDirectory());
      if (atConnection) {
        DataClient after("E2ESHARED@" + at, kUser, kPassword);
        EXPECT_NE(after.Connected(), 0) << "a server that lost its directory logged a client in";
      }
      before.killing = true;
      ASSERT_TRUE(server->WaitForExit(30000));
      EXPECT_EQ(server->ExitCode(), 1);
      EXPECT_NE(before.AddAlias("LATE", "C:\\LATE"), 0);

      // What it said once the directory was taken away.
      std::istringstream log(server->Log().substr(logged));
      std::vector<std::string> lines;
      for (std::string line; std::getline(log, line);) lines.push_back(line);
      ASSERT_EQ(lines.size(), 1u) << server->Log();
      EXPECT_NE(lines[0].find("stopping at once: the data directory " +
                              fs::path(DataDirectory()).lexically_normal().string() +
                              " is no longer this server's"),
                std::string::npos)
          << lines[0];
      EXPECT_NE(lines[0].find(takeAway.said), std::string::npos) << lines[0];
    }
  }
}

}  // namespace
