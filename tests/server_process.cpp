#include "tests/server_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

constexpr char kReadyPrefix[] = "zesrv listening on ";
// A child's output pipe ends as soon as the last process that holds it has ended: once the child
// is gone, what it wrote is still to be read to that end. The limit only keeps a test from hanging
// on a process the child left behind holding the pipe.
constexpr int kOutputEndLimitMs = 30000;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Forks and runs `program` with `args`, its standard output to `outputFd` (none when negative)
// and its standard error to `logFd`. The child ends with the test program, even one that
// crashes: a server left behind would keep its loopback address and port from the next test that
// wants them. Returns the child's pid, or -1 with errno set.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, int outputFd,
            int logFd, const ChildLimits& limits = {}) {
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe after a fork of a threaded program until exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (limits.fileSizeBytes) {
      const rlimit fileSize{static_cast<rlim_t>(*limits.fileSizeBytes),
                            static_cast<rlim_t>(*limits.fileSizeBytes)};
      if (signal(SIGXFSZ, SIG_DFL) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
        _exit(127);
    }
    if (outputFd >= 0) dup2(outputFd, STDOUT_FILENO);
    dup2(logFd, STDERR_FILENO);
    execve(program.c_str(), argv.data(), environ);
    _exit(127);
  }
  return pid;
}

}  // namespace

ServerProcess::ServerProcess(const std::string& program, const std::vector<std::string>& args,
                             int readyMs)
    : ServerProcess(program, args, ChildLimits{}, readyMs) {}

ServerProcess::ServerProcess(const std::string& program, const std::vector<std::string>& args,
                             const ChildLimits& limits, int readyMs) {
  int pipeFds[2];
  int logFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(logFds, O_CLOEXEC) != 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    throw std::runtime_error("pipe failed");
  }
  pid_ = Spawn(program, args, pipeFds[1], logFds[1], limits);
  const int spawned = pid_ > 0 ? 0 : errno;
  close(pipeFds[1]);
  close(logFds[1]);
  output_ = pipeFds[0];
  log_ = logFds[0];
  if (spawned != 0) {
    close(output_);
    close(log_);
    throw std::runtime_error("cannot start " + program);
  }
  // Read from the start: a server that logs much must never stall on a full pipe.
  logReader_ = std::thread([this] { DrainLog(); });

  // The ready line, within the limit.
  std::string text;
  const int64_t deadline = NowMs() + readyMs;
  for (;;) {
    const size_t newline = text.find('\n');
    if (newline != std::string::npos) {
      readyLine_ = text.substr(0, newline);
      if (readyLine_.rfind(kReadyPrefix, 0) == 0) return;
      text.erase(0, newline + 1);
      continue;
    }
    const int64_t left = deadline - NowMs();
    pollfd p{output_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[256];
    const ssize_t n = read(output_, buffer, sizeof buffer);
    if (n <= 0) break;  // the server ended
    text.append(buffer, static_cast<size_t>(n));
  }
  KillNow();
  Reap(5000);
  close(output_);
  logReader_.join();  // the pipe ends with the process
  close(log_);
  throw std::runtime_error("zesrv did not start: " + (text.empty() ? "no output" : text));
}

void ServerProcess::DrainLog() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(log_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    fwrite(buffer, 1, static_cast<size_t>(n), stderr);
    std::lock_guard<std::mutex> lock(logMutex_);
    logText_.append(buffer, static_cast<size_t>(n));
    logChanged_.notify_all();
  }
  std::lock_guard<std::mutex> lock(logMutex_);
  logEnded_ = true;
  logChanged_.notify_all();
}

std::string ServerProcess::Log() {
  std::lock_guard<std::mutex> lock(logMutex_);
  return logText_;
}

bool ServerProcess::WaitForLog(const std::string& text, int waitMs) {
  std::unique_lock<std::mutex> lock(logMutex_);
  return logChanged_.wait_for(lock, std::chrono::milliseconds(waitMs),
                              [&] { return logText_.find(text) != std::string::npos; });
}

ServerProcess::~ServerProcess() {
  if (!reaped_) {
    kill(pid_, SIGTERM);
    Reap(10000);
  }
  if (!reaped_) {
    KillNow();
    Reap(10000);
  }
  close(output_);
  // The log pipe ends with the process.
  if (logReader_.joinable()) logReader_.join();
  close(log_);
}

bool ServerProcess::Alive() {
  if (reaped_) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) Reaped(status);
  if (r < 0 && errno == ECHILD) Reaped(-1);
  return !reaped_;
}

bool ServerProcess::WaitForExit(int waitMs) {
  Reap(waitMs);
  return reaped_;
}

void ServerProcess::KillNow() {
  if (!reaped_) kill(pid_, SIGKILL);
}

void ServerProcess::Reap(int waitMs) {
  const int64_t deadline = NowMs() + waitMs;
  while (!reaped_) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      Reaped(r == pid_ ? status : -1);
      break;
    }
    if (NowMs() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// `status` as waitpid gave it; -1: none (the process was reaped elsewhere).
void ServerProcess::Reaped(int status) {
  reaped_ = true;
  if (status != -1 && WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
  // Its last lines may still be in the pipe, or on their way through the reading thread.
  std::unique_lock<std::mutex> lock(logMutex_);
  logChanged_.wait_for(lock, std::chrono::milliseconds(kOutputEndLimitMs),
                       [&] { return logEnded_; });
}

EndedProgram RunToEnd(const std::string& program, const std::vector<std::string>& args,
                      int waitMs, const ChildLimits& limits) {
  int logFds[2];
  if (pipe2(logFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = Spawn(program, args, quiet, logFds[1], limits);
  if (quiet >= 0) close(quiet);
  close(logFds[1]);
  if (pid < 0) {
    close(logFds[0]);
    throw std::runtime_error("cannot start " + program);
  }
  EndedProgram ended;
  // Read to the pipe's end, also after a kill at the limit: what the program wrote before it
  // ended is part of its log.
  int64_t deadline = NowMs() + waitMs;
  bool killed = false;
  for (;;) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) {
      if (killed) break;  // something it left behind holds the pipe
      kill(pid, SIGKILL);
      killed = true;
      deadline = NowMs() + kOutputEndLimitMs;
      continue;
    }
    pollfd p{logFds[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) {
      kill(pid, SIGKILL);
      break;
    }
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(logFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the pipe's end: the program (and all that held the pipe) ended
    ended.log.append(buffer, static_cast<size_t>(n));
  }
  close(logFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) ended.exitCode = WEXITSTATUS(status);
  fwrite(ended.log.data(), 1, ended.log.size(), stderr);
  return ended;
}

}  // namespace e2e
