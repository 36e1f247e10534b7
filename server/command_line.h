// The zesrv program's command line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/server_options.h"

namespace zesrv {

struct CommandLine {
  std::optional<std::string> configDir;
  std::optional<std::string> address;
  std::optional<std::string> name;
  std::optional<std::vector<ServerTransport>> transports;
  std::optional<uint32_t> version;
  bool noPasswordMix = false;
  std::optional<std::array<int32_t, 3>> keepAlive;  // interval, sweep period, unanswered limit
  bool refuseLogin = false;
  bool silentAfterLogin = false;
  std::optional<uint32_t> packetSize;
  bool batchReplies = false;
  bool testRequests = false;
  std::optional<uint32_t> lockCheckMs;
  bool hashPassword = false;
  bool help = false;
};

// Raises std::invalid_argument naming what is wrong.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The command line overrides the settings file.
void ApplyCommandLine(const CommandLine& line, ServerOptions& options);

std::string Usage();

}  // namespace zesrv
