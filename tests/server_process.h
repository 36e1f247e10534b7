// The stand-in server as a child process of a test: started from the built zesrv program with the
// test's switches, ready once it prints its "listening" line, stopped (or killed) at will. Its
// log (standard error) is kept for the test and passed on to the test's own standard error; once
// the process is known to have ended, the log holds everything it wrote.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// What a child is started under besides its arguments.
struct ChildLimits {
  // Its file size limit (RLIMIT_FSIZE, as `ulimit -f` sets it) in bytes, with SIGXFSZ at its
  // default action as a shell leaves it, whatever this test ignores; none: the test's own.
  std::optional<uint64_t> fileSizeBytes;
};

class ServerProcess {
 public:
  // Runs `program` with `args` and waits up to `readyMs` for its "zesrv listening" line. Raises
  // std::runtime_error when it ends or stays quiet before that.
  ServerProcess(const std::string& program, const std::vector<std::string>& args,
                int readyMs = 30000);
  ServerProcess(const std::string& program, const std::vector<std::string>& args,
                const ChildLimits& limits, int readyMs = 30000);
  // Stops the server (SIGTERM, then SIGKILL when it lingers) and reaps it.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t Pid() const { return pid_; }
  const std::string& ReadyLine() const { return readyLine_; }
  // True while the process has not ended. Once false, Log() is whole.
  bool Alive();
  // Ends it at once, as a crash would (async-signal-safe: usable from any callback).
  void KillNow();
  // Waits up to `waitMs` for it to end (by itself, or after KillNow); true once it has, and then
  // Log() holds all it wrote.
  bool WaitForExit(int waitMs);
  // Its exit status once it has ended by itself; -1 while it runs or when a signal ended it.
  int ExitCode() const { return exitCode_; }

  // The log so far (all of it once the process has ended), and a wait (up to `waitMs`) for a line
  // holding `text`.
  std::string Log();
  bool WaitForLog(const std::string& text, int waitMs = 30000);

 private:
  void Reap(int waitMs);
  void Reaped(int status);
  void DrainLog();

  pid_t pid_ = -1;
  int output_ = -1;
  int log_ = -1;
  bool reaped_ = false;
  int exitCode_ = -1;
  std::string readyLine_;
  std::mutex logMutex_;
  std::condition_variable logChanged_;
  std::string logText_;
  bool logEnded_ = false;
  std::thread logReader_;
};

// A program that is expected to end by itself (a server that refuses to start): run to its end,
// or killed after `waitMs`.
struct EndedProgram {
  int exitCode = -1;      // -1: it did not exit by itself (a signal, or the limit)
  std::string log;        // all it wrote to its standard error, up to its end or its kill
};
EndedProgram RunToEnd(const std::string& program, const std::vector<std::string>& args,
                      int waitMs = 30000, const ChildLimits& limits = {});

}  // namespace e2e
