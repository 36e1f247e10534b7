// One live connection of a transport. Its id (unique, non-zero, never reused while it lives) names
// it in every protocol operation and event; 0 means no connection.
#pragma once

#include <cstdint>
#include <string>

#include "zeclient/base/elapsed_timer.h"
#include "zeclient/base/ze_list.h"

namespace ze {

class TzeBaseCommsProtocol;

class TzeConnection : public TzeSelfListItem {
 public:
  // The name (server name, host name or empty) is cut to 63 characters.
  TzeConnection(TzeBaseCommsProtocol& protocol, const std::string& name);
  ~TzeConnection() override = default;

  TzeBaseCommsProtocol& Protocol() const { return protocol_; }
  const std::string& Name() const { return name_; }
  // Where the peer is, as a log line shows it: the address it came from when the transport knows
  // it, else the name.
  const std::string& PeerText() const { return peerText_.empty() ? name_ : peerText_; }
  void SetPeerText(const std::string& text) { peerText_ = text; }

  // The peer was heard: the unanswered count drops to 0, the keep-alive timer restarts, and
  // `owed` records whether the peer asked for a keep-alive in return.
  void HeardFrom(bool owed);
  void KeepAliveSent() { ++unanswered_; }
  bool MayRetry() const;
  // True while the peer has been heard from within the keep-alive interval. A timer never started
  // counts as expired.
  bool TimerRunning() const { return !HasTimerExpired(keepAliveTimer_); }
  // The owed flag, cleared.
  bool TakeKeepAliveOwed();
  int32_t Unanswered() const { return unanswered_; }

  // Server side: enter and leave the protocol's index of transport handles.
  virtual void AddToIndex(TzeList& index) {}
  virtual void RemoveFromIndex(TzeList& index) {}

  // Set while the connection is being hung up, so that a hang-up handler that hangs up again
  // does not report the same connection twice.
  bool HangingUp() const { return hangingUp_; }
  void SetHangingUp() { hangingUp_ = true; }

 private:
  TzeBaseCommsProtocol& protocol_;
  std::string name_;
  std::string peerText_;
  int32_t unanswered_ = 0;
  TzeElapsedTimer keepAliveTimer_;
  bool owed_ = false;
  bool hangingUp_ = false;
};

}  // namespace ze
