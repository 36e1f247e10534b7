// TzeBaseCommsProtocol: the transport under the comms engine. It owns the connections, moves whole
// messages between this end and its peers, answers and sweeps keep-alives, and turns network
// completions into events. All its work runs on the thread that made it, inside PumpMessages (or
// whatever loop dispatches that thread's messages): notifications and the keep-alive timer arrive
// as messages to its hidden notify window.
//
// Both roles live in the same classes. A client calls; a server listens:
//
//   auto server = std::make_unique<TzeTCPIPProtocol>("ZESERVER", /*isServer=*/true);
//   server->OnNewConnection = [](TzeBaseCommsProtocol&, uint32_t id) { /* a client came */ };
//   server->OnReceiveMsg = [](TzeBaseCommsProtocol& p, uint32_t id, uint8_t* msg, size_t len) {
//     // msg is one whole packet (header and data), already unscrambled; copy what you need.
//     p.SendMsg(id, reply, replyLength);   // scrambled on the way out
//     return true;
//   };
//   server->OnHangUp = [](TzeBaseCommsProtocol&, uint32_t id) { /* the client is gone */ };
//   server->OnReceiveDatagram = [](TzeBaseCommsProtocol& p, const std::string& sender,
//                                  const uint8_t* data, size_t len) {
//     // discovery: answer {u32 7, name, address} to the sender (discovery.h builds it)
//     p.SendDatagram(sender, answer.data(), answer.size());
//   };
//   server->Startup();                 // binds the listening socket
//   server->Listen();                  // accepts connections from here on
//   server->StartReceiveDatagrams();   // hears discovery broadcasts
//   for (;;) server->PumpMessages();   // or the thread's own message loop
//
// After a login the server calls SetSeed with the seed it sent (mixed with the password hash when
// it asked for that; LoginSeed in client_comms_engine.h), so that both ends scramble alike. The
// seed it sends must not be 0: SetSeed(0) takes the tick count, which the two ends do not share.
// Each connection is named by its id in every call and event; the keep-alive sweep hangs up a peer
// that stays silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages/messages.h"
#include "zeclient/base/elapsed_timer.h"
#include "zeclient/base/pad_lock.h"
#include "zeclient/base/ze_list.h"
#include "zeclient/transport/connection.h"
#include "zeclient/transport/scramble.h"

namespace ze {

// Why a connection ended, as an OnHangUp handler may ask (HangUpCause).
enum class TzeHangUpCause {
  kRequested,     // this end called HangUp
  kPeerClosed,    // the peer closed its end
  kNetworkError,  // the network reported a failure on the connection
  kBrokenStream,  // a packet length that cannot be framed: the stream cannot be read on
  kSilentPeer,    // the peer left keep-alives unanswered
  kSendFailed,    // a send failed
};
const char* HangUpCauseText(TzeHangUpCause cause);

class TzeBaseCommsProtocol {
 public:
  using ConnectionEvent = std::function<void(TzeBaseCommsProtocol& sender, uint32_t id)>;
  using IdleEvent = std::function<void(TzeBaseCommsProtocol& sender)>;
  // `name` is the sender's name or address text (at most 31 characters).
  using DatagramEvent = std::function<void(TzeBaseCommsProtocol& sender, const std::string& name,
                                           const uint8_t* data, size_t length)>;
  // Returns whether the message was taken. The buffer is valid only during the call.
  using ReceiveMsgEvent =
      std::function<bool(TzeBaseCommsProtocol& sender, uint32_t id, uint8_t* data, size_t length)>;

  // `text` is name '@' address; the name part becomes the local name.
  TzeBaseCommsProtocol(const std::string& text, bool isServer);
  virtual ~TzeBaseCommsProtocol();
  TzeBaseCommsProtocol(const TzeBaseCommsProtocol&) = delete;
  TzeBaseCommsProtocol& operator=(const TzeBaseCommsProtocol&) = delete;

  // --- Operations of every transport -------------------------------------------------------------

  // Registers this end on the network (a server binds its listening socket). Run once by Startup.
  virtual void DoStartup() = 0;
  // Client side: connects to a server and returns the connection id, 0 when no connection was
  // made without an error (bad address, no answer). A server side raises EzeCommsException 129.
  virtual uint32_t Call(const std::string& address) = 0;
  // Fires OnHangUp (id), then removes and destroys the connection, which releases what it holds.
  // An unknown id only fires the event.
  virtual void HangUp(uint32_t id);
  // Server side: starts accepting connections (twice does nothing).
  virtual void Listen() = 0;
  // Run by the comms engine right after a successful Call.
  virtual void AfterCall(uint32_t id) {}
  // Sends one whole message of at most MaxMsgSize() bytes: copied, scrambled and sent. An unknown
  // id sends nothing. A transport failure hangs the connection up and raises.
  virtual void SendMsg(uint32_t id, const uint8_t* data, size_t length) = 0;
  // The same for one packet of a message whose next packet follows at once (`more`): a stream
  // transport may then hold it back to send the packets together (one wake-up of the peer, not
  // one per packet). The bytes and their order are those of SendMsg.
  virtual void SendMsgPart(uint32_t id, const uint8_t* data, size_t length, bool more) {
    SendMsg(id, data, length);
  }
  virtual void StartReceiveDatagrams() = 0;
  // An empty name broadcasts. Datagrams are never scrambled.
  virtual void SendDatagram(const std::string& name, const uint8_t* data, size_t length) = 0;
  virtual void StopReceiveDatagrams() = 0;
  // One wait-and-dispatch pass: waits at most `maxWaitMs` for input (waking as soon as any
  // arrives: a message, a socket's news, a timer falling due), fires OnIdle, then dispatches what
  // is waiting for the notify window.
  virtual void PumpMessages(win::DWORD maxWaitMs);
  // A pass of at most about a millisecond.
  void PumpMessages() { PumpMessages(kPassMs); }
  // A pass of a wait that ends when `deadline` expires. With nothing to do between arrivals, it
  // sleeps until something arrives or the deadline is due. With an idle handler it keeps the pace
  // of a millisecond for the handler, and so it does under a test clock, which does not move with
  // real time (anyone may move it, an idle handler among them).
  void PumpMessagesUntil(const TzeElapsedTimer& deadline);
  static constexpr win::DWORD kPassMs = 1;
  // Whether OnIdle leads to a handler that wants the pace: an owner whose forward of the event is
  // always hooked (the comms engine) says whether anything is behind it.
  void SetIdleHandled(bool handled) { idleHandled_ = handled; }

  // Runs DoStartup once.
  void Startup();

  // Why the connection being reported to OnHangUp ends (kRequested outside a hang-up).
  TzeHangUpCause HangUpCause() const { return hangUpCause_; }

  // --- Properties --------------------------------------------------------------------------------

  bool IsServer() const { return isServer_; }
  int32_t MaxMsgSize() const { return maxMsgSize_; }
  bool NeedsAck() const { return needsAck_; }
  int32_t DiscoveryTime() const { return discoveryTime_; }
  win::HWND NotifyWindow() const { return notifyWindow_; }
  std::string GetLocalName() const { return localName_; }
  std::string GetNetName() const { return netName_; }
  uint32_t Seed() const { return seed_; }
  const TzeScrambleTable& ScrambleTable() const { return scrambleTable_; }

  // --- Connections -------------------------------------------------------------------------------

  TzeConnection* FindConnection(uint32_t id);
  int32_t ConnectionCount() const { return connections_->Count(); }
  // Restarts the keep-alive timer with the current sweep period (after a login changed it).
  void RestartSweepTimer();

  // --- Scrambling --------------------------------------------------------------------------------

  // Scrambles or unscrambles one message in place.
  void Scramble(uint8_t* message, size_t length) const;
  // Scrambles a copy of the message into `out` (length bytes); the message stays as it is.
  void ScrambleInto(const uint8_t* message, size_t length, uint8_t* out) const;
  // Whether scrambling changes anything: false until a seed is set (and on a server, whose
  // sessions scramble with tables of their own).
  bool Scrambling() const { return scrambling_; }
  // Stores the seed (0 takes the tick count) and rebuilds the key table.
  void SetSeed(uint32_t seed);

  // --- Events ------------------------------------------------------------------------------------

  ConnectionEvent OnHangUp;
  ConnectionEvent OnNewConnection;
  IdleEvent OnIdle;
  DatagramEvent OnReceiveDatagram;
  ReceiveMsgEvent OnReceiveMsg;

 protected:
  // Makes the hidden notify window and starts its keep-alive timer (id 1); false when no window
  // could be made. The base makes none.
  virtual bool CreateNotifyWindow();
  // Kills the timer and frees the window; each transport's destructor calls it.
  void DestroyNotifyWindow();
  // Makes a hidden window whose procedure is `proc` and starts the sweep timer on it.
  bool MakeNotifyWindow(win::WindowProc proc);

  // HangUp for a reason of the transport's own, which OnHangUp handlers see in HangUpCause.
  void HangUpFor(uint32_t id, TzeHangUpCause cause);
  void DoHangUp(uint32_t id);
  void DoNewConnection(uint32_t id);
  void DoIdle();
  void DoDatagram(const std::string& name, const uint8_t* data, size_t length);
  // Handles one whole received message: a keep-alive is answered by the sweep and goes no further;
  // a packet whose size disagrees with its header is dropped; anything else counts as a sign of
  // life, is unscrambled in place and handed to OnReceiveMsg. `known` is the connection of `id`
  // when the caller holds it already.
  bool DoReceiveMsg(uint32_t id, uint8_t* data, size_t length, TzeConnection* known = nullptr);

  // Sends keep-alives to silent peers, answers owed ones, and hangs up peers that stayed silent
  // too long. Run for every timer message of the notify window.
  void KeepAliveSweep();
  void KeepAliveReceived(uint32_t id);

  // Takes a new connection into the list (and on a server side into the index); returns its id.
  uint32_t AddConnection(std::unique_ptr<TzeConnection> connection);
  // Takes the connection out of the index and the list and destroys it.
  void RemoveConnection(uint32_t id);
  // Destroys every connection without events (transport destructors run this first).
  void DestroyAllConnections();
  // The connections, last to first, as ids (a walk that survives hang-ups).
  std::vector<uint32_t> ConnectionIdsLastToFirst() const;
  // The first connection for which `match` is true, or nullptr. Looked up for every message a
  // transport receives: the one found last is tried first.
  template <typename Match>
  TzeConnection* FindConnectionIf(const Match& match) {
    TzePadLockGuard guard(lock_);
    if (lastFound_ && match(*lastFound_)) return lastFound_;
    for (int32_t i = 0; i < connections_->Count(); ++i) {
      auto* connection = static_cast<TzeConnection*>(connections_->Items(i));
      if (match(*connection)) return lastFound_ = connection;
    }
    return nullptr;
  }
  // The connection found last when `match` is true for it, else nullptr.
  template <typename Match>
  TzeConnection* LastFoundIf(const Match& match) {
    TzePadLockGuard guard(lock_);
    return lastFound_ && match(*lastFound_) ? lastFound_ : nullptr;
  }
  TzeList* Index() { return index_.get(); }

  void SetLimits(int32_t maxMsgSize, bool needsAck) {
    maxMsgSize_ = maxMsgSize;
    needsAck_ = needsAck;
  }
  void SetDiscoveryTime(int32_t ms) { discoveryTime_ = ms; }
  void SetNetName(const std::string& name) { netName_ = name.substr(0, 31); }

 private:
  uint32_t seed_ = 0;
  bool isServer_;
  std::string localName_;
  int32_t maxMsgSize_ = 0;
  std::string netName_;
  win::HWND notifyWindow_ = 0;
  bool needsAck_ = true;
  int32_t discoveryTime_ = 500;
  bool started_ = false;
  TzeHangUpCause pendingCause_ = TzeHangUpCause::kRequested;
  TzeHangUpCause hangUpCause_ = TzeHangUpCause::kRequested;
  TzeScrambleTable scrambleTable_{};
  bool scrambling_ = false;
  bool idleHandled_ = true;
  std::unique_ptr<TzeList> connections_;
  std::unique_ptr<TzeList> index_;  // server side only
  // The connection found last: a message's handling looks the same one up again and again.
  TzeConnection* lastFound_ = nullptr;
  mutable TzePadLock lock_;
};

}  // namespace ze
