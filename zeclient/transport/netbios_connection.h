// TzeNetBIOSConnection: one NetBIOS session of the NetBIOS transport. It keeps a receive posted
// on its session and sends one message at a time: a message given while a send is still in
// flight waits its turn in order, so a keep-alive or an acknowledgement never overwrites a data
// send's buffer.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "zeclient/transport/connection.h"
#include "zeclient/transport/netbios_access.h"

namespace ze {

constexpr size_t kNetBIOSMaxMsgSize = 4096;

class TzeNetBIOSConnection : public TzeConnection {
 public:
  // Raises EzeNetBIOSException 133 when its buffers cannot be had.
  TzeNetBIOSConnection(TzeBaseCommsProtocol& protocol, win::HWND window, uint8_t session,
                       uint8_t lana, const std::string& name);
  // Cancels what is pending and ends the session; blocks that are still reachable are released
  // once their completion has been handed over.
  ~TzeNetBIOSConnection() override;

  uint8_t Lana() const { return lana_; }
  uint8_t Session() const { return session_; }
  TzeNCB* ReceiveBlock() const { return receive_.get(); }
  TzeNCB* SendBlock() const { return send_.get(); }

  // Posts the receive; raises on a refused submission.
  void PostReceive();
  // Sends a message that is already scrambled (at most 4096 bytes), or queues it behind the send
  // in flight. The immediate code of the submission (0 when queued).
  uint8_t Send(std::vector<uint8_t> message);
  // The send in flight completed: its code when it failed, else the code of the next queued send
  // (0 when none).
  uint8_t SendDone();
  size_t QueuedSends() const { return queue_.size(); }

 private:
  uint8_t Start(const std::vector<uint8_t>& message);

  uint8_t lana_;
  uint8_t session_;
  win::HWND window_;
  std::unique_ptr<TzeNCB> receive_;
  std::unique_ptr<TzeNCB> send_;
  std::deque<std::vector<uint8_t>> queue_;
};

// Raises EzeNetBIOSException 133 for `bytes`.
[[noreturn]] void RaiseNetBIOSOutOfMemory(size_t bytes);

}  // namespace ze
