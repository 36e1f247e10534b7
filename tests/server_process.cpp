#include "tests/server_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

constexpr char kReadyPrefix[] = "zesrv listening on ";

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ServerProcess::ServerProcess(const std::string& program, const std::vector<std::string>& args,
                             int readyMs) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  output_ = pipeFds[0];
  if (spawned != 0) {
    close(output_);
    throw std::runtime_error("cannot start " + program);
  }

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
  throw std::runtime_error("zesrv did not start: " + (text.empty() ? "no output" : text));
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
}

bool ServerProcess::Alive() {
  if (reaped_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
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
      reaped_ = true;
      break;
    }
    if (NowMs() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace e2e
