// TzeWinsockProtocol: ZovadEzare messages over Windows Sockets. Streams carry whole messages back
// to back, framed by the packet length in each header; discovery travels as datagrams. Socket
// readiness arrives as zewmSocketEvent at the notify window; sends the socket cannot take at once
// are queued per connection and finished on write readiness, so a send never blocks.
//
// The address family (TCP/IP with UDP, or IPX/SPX) is supplied by the derived class: how local and
// remote addresses are made, bound and shown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zeclient/base/elapsed_timer.h"
#include "zeclient/transport/comms_protocol.h"
#include "zeclient/transport/winsock_access.h"
#include "zeclient/transport/winsock_connection.h"

namespace ze {

// A socket address of either family, in the form the entry points take.
struct TzeSockAddr {
  win::SOCKADDR_IN in;
  win::SOCKADDR_IPX ipx;
  bool isIpx = false;

  win::SOCKADDR* Get() {
    return isIpx ? reinterpret_cast<win::SOCKADDR*>(&ipx) : reinterpret_cast<win::SOCKADDR*>(&in);
  }
  const win::SOCKADDR* Get() const {
    return isIpx ? reinterpret_cast<const win::SOCKADDR*>(&ipx)
                 : reinterpret_cast<const win::SOCKADDR*>(&in);
  }
  int Length() const { return isIpx ? 14 : 16; }
};

class TzeWinsockProtocol : public TzeBaseCommsProtocol {
 public:
  static constexpr int32_t kMaxMsgSize = 24576;
  static constexpr int32_t kConnectWaitMs = 15000;
  static constexpr size_t kDatagramBufferSize = 128;
  // A server out of descriptors stops taking connections until one is freed or this long has
  // passed.
  static constexpr win::UINT kAcceptRetryMs = 100;

  ~TzeWinsockProtocol() override;

  void DoStartup() override;
  uint32_t Call(const std::string& address) override;
  // A hang-up frees a descriptor: a server that ran out of them takes connections again.
  void HangUp(uint32_t id) override;
  void Listen() override;
  void SendMsg(uint32_t id, const uint8_t* data, size_t length) override;
  void SendMsgPart(uint32_t id, const uint8_t* data, size_t length, bool more) override;
  void StartReceiveDatagrams() override;
  void SendDatagram(const std::string& name, const uint8_t* data, size_t length) override;
  void StopReceiveDatagrams() override;
  using TzeBaseCommsProtocol::PumpMessages;
  void PumpMessages(win::DWORD maxWaitMs) override;

  TzeWinsockKind Kind() const { return kind_; }
  bool Listening() const { return listening_; }
  bool ReceivingDatagrams() const { return receivingDatagrams_; }
  // False when this end wanted a socket of its own for broadcasts and could not bind it.
  bool HearsBroadcasts() const { return !broadcastMissing_; }
  // Server side: told when connections stop being taken for want of descriptors (true), and
  // when one is taken again (false).
  std::function<void(bool starved)> OnAcceptStarved;

 protected:
  // Raises EzeWinsockException 136 when Winsock is missing, and EzeCommsException 128 when the
  // notify window cannot be made.
  TzeWinsockProtocol(const std::string& text, bool isServer, TzeWinsockKind kind);

  bool CreateNotifyWindow() override;

  // --- What the address family supplies ----------------------------------------------------------

  virtual TzeSocket MakeStreamSocket() = 0;
  virtual TzeSocket MakeDatagramSocket() = 0;
  // Where a server's listening socket is bound.
  virtual TzeSockAddr StreamBindAddress() = 0;
  // Where this end's datagram socket is bound (client and server ports differ).
  virtual TzeSockAddr DatagramBindAddress() = 0;
  // Where a second datagram socket hears broadcasts, for an end whose own datagram socket is bound
  // to one address (where broadcasts are not delivered); false for none.
  virtual bool BroadcastBindAddress(TzeSockAddr& address) { return false; }
  // Prepares a temporary datagram socket before it sends (for example binds its source).
  virtual void PrepareSendSocket(TzeSocket socket) {}
  // The server's stream address for an address text; false when the text names nothing. `name`
  // receives the looked-up host name, if any.
  virtual bool ResolveCallAddress(const std::string& text, TzeSockAddr& address,
                                  std::string& name) = 0;
  // The datagram destination for a name (empty: the broadcast); false when it names nothing.
  virtual bool ResolveDatagramAddress(const std::string& name, TzeSockAddr& address) = 0;
  // The text of a datagram sender's address as recvfrom gave it.
  virtual std::string SenderText(const TzeSockAddr& address) = 0;
  // The text of a connected peer's address, for logs.
  virtual std::string PeerText(const TzeSockAddr& address) { return SenderText(address); }

 private:
  win::LRESULT WndProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
  void HandleSocketEvent(TzeSocket socket, win::LPARAM word);
  TzeWinsockConnection* FindBySocket(TzeSocket socket);
  void HangUpSocket(TzeSocket socket, TzeHangUpCause cause);
  void ReceiveStream(TzeSocket socket);
  // Hands on every whole message the connection's buffer holds; false once the connection has
  // ended. `connection` is looked up again after every message a handler got (it may hang up).
  bool DeliverFramed(uint32_t id, TzeWinsockConnection*& connection);
  void ReceiveDatagram(TzeSocket socket);
  void SendPending(TzeSocket socket);
  void AcceptConnection();
  // No descriptor was left for an accepted connection: accept notices stop until a connection
  // ends or the retry timer fires, instead of coming back at once for ever.
  void PauseAccepting();
  void ResumeAccepting();
  bool WaitConnect();
  TzeSocket OpenDatagramSocket(const TzeSockAddr& address);

  TzeWinsockKind kind_;
  bool listening_ = false;
  TzeSocket listenSocket_ = kNoSocket;
  TzeSocket datagramSocket_ = kNoSocket;
  TzeSocket broadcastSocket_ = kNoSocket;
  bool broadcastMissing_ = false;
  bool receivingDatagrams_ = false;
  bool acceptPaused_ = false;
  bool acceptStarved_ = false;
  // Stream receives under way, and the buffers of connections hung up meanwhile.
  int delivering_ = 0;
  std::vector<std::vector<uint8_t>> retiredBuffers_;
  // The call under way: its socket, whether it is still connecting, and the error it ended with.
  TzeSocket connectingSocket_ = kNoSocket;
  bool connecting_ = false;
  uint16_t connectError_ = 0;
};

}  // namespace ze
