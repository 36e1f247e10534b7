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
  // With `more`, the next message follows at once: the host may hold this one back to send both
  // together.
  int Send(const uint8_t* data, size_t length, bool more = false);
  // Write readiness: sends what is queued. Returns 0 or the Winsock error that ended the drain.
  int SendPending();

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
  // The scrambled copy of the message being sent, reused for every message.
  std::vector<uint8_t> scrambled_;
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
