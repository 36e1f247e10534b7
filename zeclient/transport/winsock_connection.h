// A connection of the Winsock transports: the connected stream socket, the bytes received but not
// yet framed, and the messages waiting to be sent while the socket cannot take them.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/messages/messages.h"
#include "zeclient/transport/connection.h"
#include "zeclient/transport/stream_framer.h"
#include "zeclient/transport/winsock_access.h"

namespace ze {

enum class TzeWinsockKind : uint8_t { kTcp = 0, kIpx = 1 };

class TzeWinsockConnection : public TzeConnection {
 public:
  // SO_SNDBUF and SO_RCVBUF of every connection.
  static constexpr int32_t kSocketBufferSize = 32768;
  // Room for received bytes beside an unfinished message: as much as the host keeps for the
  // socket (twice the buffer asked for), so one receive takes everything that has come.
  static constexpr size_t kReceiveRoom = 2 * kSocketBufferSize;

  // Takes the socket over once constructed (a constructor that raises leaves it to the caller).
  // TCP keeps Nagle's algorithm; both buffers are set to 32768 bytes.
  TzeWinsockConnection(TzeBaseCommsProtocol& protocol, win::HWND window, TzeWinsockKind kind,
                       TzeSocket socket, const std::string& name, size_t maxMessage);
  // Closes the socket (errors ignored) and drops what was still queued.
  ~TzeWinsockConnection() override;

  TzeSocket Socket() const { return socket_; }
  TzeStreamFramer& Framer() { return framer_; }
  bool Blocked() const { return blocked_; }
  // Set while the messages of a receive are handed out; a nested receive only asks the outer one
  // to read again.
  bool Receiving() const { return receiving_; }
  void SetReceiving(bool on) { receiving_ = on; }
  void SetReadAgain() { readAgain_ = true; }
  bool TakeReadAgain() {
    const bool again = readAgain_;
    readAgain_ = false;
    return again;
  }
  size_t QueuedMessages() const { return queue_.size(); }

  // Asks for read, write and close notifications.
  void StartEvents();

  // Sends a scrambled copy of the message, or queues it behind what is waiting. Returns 0, or the
  // Winsock error that ended the send (WSAEWOULDBLOCK is not an error: the rest goes on write
  // readiness). Only what the socket does not take at once is kept (and allocated for).
  // With `more`, the next message follows at once: this one is kept and goes with it, in one send
  // (one wake-up of the peer and one system call for the packets of a long message).
  int Send(const uint8_t* data, size_t length, bool more = false);
  // Write readiness: sends what is queued. Returns 0 or the Winsock error that ended the drain.
  int SendPending();

  // Asks that what has arrived be acknowledged at once (TCP), once the bytes of this receive are
  // all handled: the peer holds the rest of a long message back until then. Data sent meanwhile
  // carry the acknowledgement themselves.
  void OweAck() { ackOwed_ = true; }
  // Acknowledges now if that was asked for; a failure only leaves it to the host's own timing.
  void SendOwedAck();

  void AddToIndex(TzeList& index) override;
  void RemoveFromIndex(TzeList& index) override;

 private:
  struct Pending {
    std::vector<uint8_t> data;
    size_t sent = 0;
  };
  int PushQueue();
  // Keeps bytes the socket did not take, to go on write readiness.
  void Keep(const uint8_t* data, size_t length);

  TzeSocket socket_;
  TzeWinsockKind kind_;
  win::HWND window_;
  TzeStreamFramer framer_;
  std::deque<Pending> queue_;
  bool blocked_ = false;
  bool receiving_ = false;
  bool readAgain_ = false;
  bool ackOwed_ = false;
  // The scrambled copy of the message being sent, reused for every message; messages sent with
  // `more` gather at its front until the one that ends the run.
  std::vector<uint8_t> scrambled_;
  size_t gathered_ = 0;
};

// Server-side index entry: a socket number leading to its connection.
class TzeSocketIndexItem : public TzeIntListItem {
 public:
  TzeSocketIndexItem(TzeSocket socket, TzeWinsockConnection& connection)
      : TzeIntListItem(KeyOf(socket)), connection_(connection) {}
  TzeWinsockConnection& Connection() const { return connection_; }
  static int32_t KeyOf(TzeSocket socket) { return static_cast<int32_t>(socket); }

 private:
  TzeWinsockConnection& connection_;
};

}  // namespace ze
