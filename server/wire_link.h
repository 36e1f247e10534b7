// What the wire core needs from the transport under it. The server hands it a link over its
// protocol object; tests hand it one that records what was sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zesrv {

class WireLink {
 public:
  virtual ~WireLink() = default;

  // Sends one whole message exactly as given (the wire core has scrambled it already). May raise
  // when the transport fails, after it has hung the connection up.
  virtual void Send(uint32_t connection, const uint8_t* data, size_t length) = 0;
  // The same for a packet whose message goes on at once with the next (a transport without
  // acknowledgements may send them together).
  virtual void SendPart(uint32_t connection, const uint8_t* data, size_t length, bool more) {
    Send(connection, data, length);
  }
  // Ends a connection; the transport reports it back through the hang-up event.
  virtual void HangUp(uint32_t connection) = 0;
  // Whether each non-final packet waits for the receiver's acknowledgement.
  virtual bool NeedsAck() const = 0;
  // The largest message the transport carries in one send.
  virtual size_t MaxMsgSize() const = 0;
  // Stops the keep-alives of every connection, sent and answered (the silent test switch).
  virtual void StopKeepAlives() = 0;
  // Acknowledges at once, on a transport that keeps no acknowledgements of its own, what has
  // arrived on the connection: the client holds the rest of a long request back until then.
  virtual void AcknowledgeNow(uint32_t connection) {}
  // Where the peer of a connection is, for log lines (empty when unknown).
  virtual std::string PeerText(uint32_t connection) const { return std::string(); }
};

}  // namespace zesrv
