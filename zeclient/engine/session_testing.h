// For tests of the session and database handles: a comms engine without a server. It records every
// request (id and body bytes, a stream body read whole), answers them through a script, and plays
// connects, discovery and the connection state as a test sets them. Request does not check the
// handle's connection: RequestOn (of the real engine) does, before it calls Request.
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/stream.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/scripted_transport_testing.h"

namespace ze::testing {

class FakeCommsEngine : public TzeClientCommsEngine {
 public:
  struct Sent {
    uint32_t id;
    std::vector<uint8_t> body;
  };
  struct ConnectCall {
    std::string server;
    std::string userName;
    std::string password;
  };
  // The answer to a request: its result, and the reply's bytes when the result is 0.
  using Answerer = std::function<TzeResult(const Sent& request, std::vector<uint8_t>& reply)>;

  FakeCommsEngine()
      : TzeClientCommsEngine("CLIENT", std::make_unique<ScriptedTransport>(false, 24576)) {}
  ~FakeCommsEngine() override {
    if (destroyed != nullptr) *destroyed = true;
  }

  TzeResult Connect(const std::string& server, const std::string& userName,
                    const std::string& password) override {
    connects.push_back({server, userName, password});
    TzeResult result = kResultOk;
    if (!connectResults.empty()) {
      result = connectResults.front();
      if (connectResults.size() > 1) connectResults.pop_front();
    }
    connected = result == kResultOk;
    if (connected) ++connectionNumber;
    return result;
  }
  void GetServerNames(std::vector<std::string>& list, int32_t waitMs) override {
    ++searches;
    lastWait = waitMs;
    list = servers;
  }
  bool IsConnected() const override { return connected; }
  // A connection made by Connect has a number of its own; one a test declares by setting
  // `connected` has none (0), and handles opened on it are tied to no connection in particular.
  uint32_t ConnectionNumber() const override { return connected ? connectionNumber : 0; }
  void Startup() override { ++startups; }

  TzeResult Request(uint32_t msgId, const void* request, uint32_t requestLength,
                    bool requestIsStream, void* reply, uint32_t replySize,
                    bool replyIsStream) override {
    if (!connected) return kResultServerNotFound;
    Sent sentRequest{msgId, {}};
    if (requestIsStream) {
      auto& stream = *static_cast<rtl::TStream*>(const_cast<void*>(request));
      sentRequest.body.resize(static_cast<size_t>(stream.Size()));
      stream.SetPosition(0);
      stream.Read(sentRequest.body.data(), stream.Size());
    } else if (request != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(request);
      sentRequest.body.assign(bytes, bytes + requestLength);
    }
    sent.push_back(sentRequest);
    std::vector<uint8_t> replyBytes;
    const TzeResult result = answer ? answer(sentRequest, replyBytes) : kResultOk;
    if (result != kResultOk) return result;
    if (replyIsStream) {
      auto& stream = *static_cast<rtl::TStream*>(reply);
      stream.SetPosition(0);
      if (!replyBytes.empty()) stream.Write(replyBytes.data(), replyBytes.size());
    } else if (reply != nullptr && !replyBytes.empty()) {
      std::memcpy(reply, replyBytes.data(), std::min<size_t>(replySize, replyBytes.size()));
    }
    return kResultOk;
  }

  // The requests sent with this id.
  std::vector<Sent> SentWith(uint32_t id) const {
    std::vector<Sent> out;
    for (const Sent& s : sent) {
      if (s.id == id) out.push_back(s);
    }
    return out;
  }

  bool connected = false;
  uint32_t connectionNumber = 0;  // of the last connection Connect made
  std::deque<TzeResult> connectResults;  // the last one repeats
  std::vector<ConnectCall> connects;
  std::vector<std::string> servers;
  int searches = 0;
  int32_t lastWait = -1;
  int startups = 0;
  std::vector<Sent> sent;
  Answerer answer;
  bool* destroyed = nullptr;
};

// Little-endian bytes of a 32-bit value, for literal request images.
inline std::vector<uint8_t> U32Bytes(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// A short-string field written by hand: the length byte, the characters, zeros to the width.
inline std::vector<uint8_t> ShortField(const std::string& text, size_t width) {
  std::vector<uint8_t> field(width, 0);
  field[0] = static_cast<uint8_t>(text.size());
  std::memcpy(field.data() + 1, text.data(), text.size());
  return field;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace ze::testing
