// For tests: a transport without a network. It records what is sent, hands queued messages to the
// protocol one per pump pass (scrambled first, as a peer would send them), and can play a server
// through a send hook. Its notify window and keep-alive timer are real.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zeclient/transport/comms_protocol.h"
#include "zeclient/transport/packet.h"

namespace ze::testing {

class ScriptedTransport : public TzeBaseCommsProtocol {
 public:
  ScriptedTransport(bool needsAck, int32_t maxMsgSize, bool isServer = false)
      : TzeBaseCommsProtocol("SCRIPTED@scripted", isServer) {
    SetLimits(maxMsgSize, needsAck);
    MakeNotifyWindow([this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
      if (m == win::WM_TIMER) {
        KeepAliveSweep();
        return win::LRESULT{0};
      }
      return win::DefWindowProc(h, m, w, l);
    });
  }
  ~ScriptedTransport() override {
    DestroyAllConnections();
    DestroyNotifyWindow();
  }

  void DoStartup() override {}
  void Listen() override {}
  void StartReceiveDatagrams() override {}
  void StopReceiveDatagrams() override {}
  void SendDatagram(const std::string&, const uint8_t*, size_t) override {}

  uint32_t Call(const std::string& address) override {
    if (refuseCalls) return 0;
    lastId = AddConnection(std::make_unique<TzeConnection>(*this, ""));
    return lastId;
  }
  // A connection as if a peer had called in.
  uint32_t AddPeer() { return lastId = AddConnection(std::make_unique<TzeConnection>(*this, "")); }

  void SendMsg(uint32_t id, const uint8_t* data, size_t length) override {
    if (!FindConnection(id) || length == 0) return;
    if (length == kKeepAliveSize && data[0] == MsgKeepAlive) {
      ++keepAlivesSent;  // kept apart, so that a sweep never disturbs a test's packets
      keepAlive.assign(data, data + length);
      return;
    }
    // As a real transport would put it on the wire: scrambled.
    wire.emplace_back(data, data + length);
    Scramble(wire.back().data(), wire.back().size());
    sent.emplace_back(data, data + length);
    sentTo.push_back(id);
    if (onSend) onSend(*this, sent.back());
  }

  using TzeBaseCommsProtocol::PumpMessages;
  void PumpMessages(win::DWORD maxWaitMs) override {
    // What the script holds arrives in this pass, without waiting for anything else.
    TzeBaseCommsProtocol::PumpMessages(incoming.empty() ? maxWaitMs : 0);
    win::MSG msg;
    while (win::PeekMessage(&msg, NotifyWindow(), 0, 0, win::PM_REMOVE)) win::DispatchMessage(&msg);
    if (!incoming.empty()) {
      std::vector<uint8_t> m = std::move(incoming.front());
      incoming.pop_front();
      Scramble(m.data(), m.size());
      DoReceiveMsg(lastId, m.data(), m.size());
    }
  }

  // Hands a message to the protocol at once (as received; plain text, scrambled on the way).
  bool Deliver(uint32_t id, std::vector<uint8_t> m) {
    Scramble(m.data(), m.size());
    return DoReceiveMsg(id, m.data(), m.size());
  }
  void Sweep() { KeepAliveSweep(); }

  bool refuseCalls = false;
  uint32_t lastId = 0;
  int keepAlivesSent = 0;
  std::vector<std::vector<uint8_t>> sent;  // as given to SendMsg
  std::vector<std::vector<uint8_t>> wire;  // the same, scrambled
  std::vector<uint8_t> keepAlive;          // the last keep-alive, as sent
  std::vector<uint32_t> sentTo;
  std::deque<std::vector<uint8_t>> incoming;
  std::function<void(ScriptedTransport&, const std::vector<uint8_t>&)> onSend;
};

// A packet with a header and data.
inline std::vector<uint8_t> MakePacket(uint32_t id, const std::string& data, uint16_t error = 0,
                                       bool first = true, bool last = true, uint32_t total = ~0u,
                                       bool isStream = false) {
  std::vector<uint8_t> p(kPacketHeaderSize + data.size());
  TzePacketHeader h;
  h.msgId = id;
  h.packetLength = static_cast<uint32_t>(p.size());
  h.totalLength = total == ~0u ? static_cast<uint32_t>(data.size()) : total;
  h.errorCode = error;
  h.firstPacket = first;
  h.lastPacket = last;
  h.isStream = isStream;
  WritePacketHeader(h, p.data());
  std::copy(data.begin(), data.end(), p.begin() + kPacketHeaderSize);
  return p;
}

}  // namespace ze::testing
