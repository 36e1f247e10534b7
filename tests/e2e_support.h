// What every end-to-end fixture does the same way: start the built zesrv with a configuration
// directory and the test's switches, and run the echo test request.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "server/test_requests.h"
#include "tests/server_process.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/transport/client_comms_engine.h"

namespace e2e {

inline std::unique_ptr<ServerProcess> StartServer(const std::string& configDir,
                                                  const std::vector<std::string>& switches) {
  std::vector<std::string> args = {"--config", configDir};
  args.insert(args.end(), switches.begin(), switches.end());
  return std::make_unique<ServerProcess>(ZESRV_PROGRAM, args);
}

// Sends `data` as the echo test request; the server's answer lands in `reply`.
inline ze::TzeResult Echo(ze::TzeClientCommsEngine& engine, const std::vector<uint8_t>& data,
                          std::vector<uint8_t>& reply) {
  reply.assign(data.size(), 0);
  return engine.Request(zesrv::kMsgTestEcho, data.data(), static_cast<uint32_t>(data.size()),
                        false, reply.data(), static_cast<uint32_t>(reply.size()), false);
}

// The server dies while a request waits for its reply: the wait ends with 11276 at once, not when
// some keep-alive runs out (the caller sets them so slow that only the dead session can end it).
inline void ExpectServerDeathEndsThePendingRequest(ze::TzeClientCommsEngine& client,
                                                   ServerProcess& server) {
  bool killed = false;
  client.OnIdle = [&](ze::TzeClientCommsEngine&) {
    if (!killed) server.KillNow();
    killed = true;
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> reply;
  EXPECT_EQ(Echo(client, zesrv::TestPattern(100), reply), ze::kResultConnectionLost);
  EXPECT_TRUE(killed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_FALSE(client.IsConnected());
  client.OnIdle = nullptr;
}

}  // namespace e2e
