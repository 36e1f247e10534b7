// zesrv: the stand-in ZovadEzare server as a program. See Usage() for its command line.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/codepage.h"
#include "platform/kernel/settings.h"
#include "server/command_line.h"
#include "server/password_hash.h"
#include "server/server.h"

namespace {

// Sent by the server thread to the main thread when the server stopped by itself.
constexpr int kLostSignal = SIGUSR1;

std::mutex g_logMutex;

void LogLine(const std::string& ansiLine) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
  std::lock_guard<std::mutex> lock(g_logMutex);
  std::cerr << stamp << " zesrv: " << win::AnsiToUtf8(ansiLine) << std::endl;
}

int HashPassword() {
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  std::cout << zesrv::FormatPasswordHash(win::Utf8ToAnsi(password)) << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A client that vanishes must cost its connection, not the server.
  signal(SIGPIPE, SIG_IGN);
  // A write past the file size limit (ulimit -f) fails with EFBIG, as a full disk fails it: the
  // request is answered with the error and the server goes on serving.
  signal(SIGXFSZ, SIG_IGN);
  // Every thread inherits the blocked stop signals; the main thread waits for them below, and
  // for the server's own word (kLostSignal) that it stopped by itself.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, kLostSignal);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  zesrv::CommandLine line;
  try {
    line = zesrv::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "zesrv: " << e.what() << "\n\n" << zesrv::Usage();
    return 2;
  }
  if (line.help) {
    std::cout << zesrv::Usage();
    return 0;
  }
  if (line.hashPassword) return HashPassword();
  if (line.configDir) setenv("ZE_CONFIG_DIR", line.configDir->c_str(), 1);

  std::vector<std::string> warnings;
  zesrv::ServerOptions options;
  try {
    options = zesrv::LoadServerOptions(win::ConfigFile(zesrv::kServerSettingsFile), &warnings);
  } catch (const std::exception& e) {
    LogLine(std::string("cannot read the settings: ") + e.what());
    return 1;
  }
  for (const std::string& warning : warnings) LogLine(warning);
  zesrv::ApplyCommandLine(line, options);

  zesrv::Server server(options);
  server.log = LogLine;
  const pthread_t mainThread = pthread_self();
  server.onLostDataDirectory = [mainThread] { pthread_kill(mainThread, kLostSignal); };
  try {
    server.Start();
  } catch (const std::exception& e) {
    LogLine(e.what());
    return 1;
  }
  // The line a parent process waits for.
  std::cout << "zesrv listening on " << server.Address() << " as "
            << win::AnsiToUtf8(options.name) << std::endl;

  int signal = 0;
  do {
    sigwait(&stopSignals, &signal);
  } while (signal == kLostSignal && !server.LostDataDirectory());
  if (server.LostDataDirectory()) {
    // The server said why, in its one line. The directory may be another server's now: nothing
    // more is written to it.
    server.Stop();
    return 1;
  }
  LogLine("stopping");
  server.Stop();
  return 0;
}
