/*
 * Runs one NetBIOS session using two blocks, each with a 4096-byte buffer: one for receiving and
 * one for sending. Send starts a send only when the send block is done and nothing is waiting;
 * otherwise it queues the message. SendDone, called when the send completion reaches the owner,
 * starts the next queued message, so messages leave in the order they were given. The destructor
 * cancels both blocks and hangs up before passing them to FreeNCB.
 */
#include "zeclient/transport/netbios_connection.h"

#include <algorithm>
#include <cstring>

#include "zeclient/base/exceptions.h"

namespace ze {

// The byte count is passed as the message argument.
void RaiseNetBIOSOutOfMemory(size_t bytes) {
  throw EzeNetBIOSException(GeneralStrings(), kGenNetBIOSOutOfMemory,
                            {static_cast<int>(bytes)});
}

TzeNetBIOSConnection::TzeNetBIOSConnection(TzeBaseCommsProtocol& protocol, win::HWND window,
                                           uint8_t session, uint8_t lana, const std::string& name)
    : TzeConnection(protocol, name), lana_(lana), session_(session), window_(window) {
  send_ = NewNCB(kNetBIOSMaxMsgSize);
  if (!send_) RaiseNetBIOSOutOfMemory(kNetBIOSMaxMsgSize);
  receive_ = NewNCB(kNetBIOSMaxMsgSize);
  if (!receive_) RaiseNetBIOSOutOfMemory(kNetBIOSMaxMsgSize);
}

TzeNetBIOSConnection::~TzeNetBIOSConnection() {
  queue_.clear();
  CancelNCB(receive_.get());
  CancelNCB(send_.get());
  // Ends the session; whatever was still pending on it completes now.
  NBHangUp(lana_, session_);
  FreeNCB(std::move(receive_));
  FreeNCB(std::move(send_));
}

void TzeNetBIOSConnection::PostReceive() {
  CheckNetBIOSResult(NBReceive(receive_.get(), window_, lana_, receive_->Buffer.data(),
                               static_cast<uint16_t>(kNetBIOSMaxMsgSize), session_));
}

uint8_t TzeNetBIOSConnection::Send(std::vector<uint8_t> message) {
  // Truncating to the buffer size keeps the copy in Start within bounds.
  if (message.size() > kNetBIOSMaxMsgSize) message.resize(kNetBIOSMaxMsgSize);
  // Checking the queue too keeps the order: a new message must not overtake queued ones, even when
  // the block is already done.
  if (!NCBIsDone(send_.get()) || !queue_.empty()) {
    queue_.push_back(std::move(message));
    return 0;
  }
  return Start(message);
}

uint8_t TzeNetBIOSConnection::Start(const std::vector<uint8_t>& message) {
  std::copy(message.begin(), message.end(), send_->Buffer.begin());
  // The completion comes back to the window, which starts the next queued send.
  return NBSend(send_.get(), window_, lana_, send_->Buffer.data(),
                static_cast<uint16_t>(message.size()), session_);
}

uint8_t TzeNetBIOSConnection::SendDone() {
  MarkNCBDone(send_.get());
  const uint8_t code = NCBRetCode(send_.get());
  // After a failed send, the queued messages are dropped and the code is returned so the caller
  // can hang up.
  if (code != 0) {
    queue_.clear();
    return code;
  }
  if (queue_.empty()) return 0;
  std::vector<uint8_t> next = std::move(queue_.front());
  queue_.pop_front();
  return Start(next);
}

}  // namespace ze
