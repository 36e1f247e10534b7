// A child's log is whole once the child is known to have ended, however it ended. The child here
// is a shell that leaves behind a process of its own holding the log: its line comes only once the
// shell has ended, so a log read as soon as the shell is reaped would lack it.
#include "tests/server_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace e2e {
namespace {

constexpr int kLimitMs = 30000;

// Writes "first", then leaves a process that writes "last" once the shell is `gone`, says it is
// ready as the server does, and ends with `ending`.
std::string Script(const std::string& gone, const std::string& ending) {
  return "echo first >&2\n"
         "(while " + gone + "; do sleep 0.01; done; echo last >&2) &\n"
         "echo 'zesrv listening on 127.0.0.1 as SHELL'\n" +
         ending + "\n";
}
// Until the shell is reaped: a dead process waits as a zombie until its parent reaps it.
const std::string kUntilReaped = "kill -0 $$ 2>/dev/null";
// Until the shell has ended, reaped or not.
const std::string kUntilEnded =
    "state=$(cut -d' ' -f3 /proc/$$/stat 2>/dev/null) && [ \"$state\" != Z ]";

TEST(ServerProcess, TheLogIsWholeOnceTheProcessIsKnownToHaveEnded) {
  struct Ending {
    const char* how;
    const char* ending;
    std::function<void(ServerProcess&)> end;
    int exitCode;
  };
  const Ending endings[] = {
      {"it exits by itself", "exit 3",
       [](ServerProcess& p) { ASSERT_TRUE(p.WaitForExit(kLimitMs)); }, 3},
      {"it is killed and waited for", "exec sleep 600",
       [](ServerProcess& p) {
         p.KillNow();
         ASSERT_TRUE(p.WaitForExit(kLimitMs));
       },
       -1},
      {"it is killed and seen gone", "exec sleep 600",
       [](ServerProcess& p) {
         p.KillNow();
         const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
         while (p.Alive()) {
           ASSERT_LT(std::chrono::steady_clock::now(), limit);
           std::this_thread::sleep_for(std::chrono::milliseconds(1));
         }
       },
       -1},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.how);
    ServerProcess shell("/bin/sh", {"-c", Script(kUntilReaped, ending.ending)});
    ending.end(shell);
    EXPECT_EQ(shell.ExitCode(), ending.exitCode);
    EXPECT_EQ(shell.Log(), "first\nlast\n");
  }
}

TEST(RunToEnd, TheLogIsWholeAlsoWhenTheProgramIsKilledAtTheLimit) {
  struct Run {
    const char* how;
    const char* ending;
    int waitMs;
    int exitCode;
  };
  // The limit of the killed run only has to outlast the shell's first two lines.
  const Run runs[] = {
      {"it exits by itself", "exit 4", kLimitMs, 4},
      {"it is killed at the limit", "exec sleep 600", 3000, -1},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.how);
    const EndedProgram ended =
        RunToEnd("/bin/sh", {"-c", Script(kUntilEnded, run.ending)}, run.waitMs);
    EXPECT_EQ(ended.exitCode, run.exitCode);
    EXPECT_EQ(ended.log, "first\nlast\n");
  }
}

}  // namespace
}  // namespace e2e
