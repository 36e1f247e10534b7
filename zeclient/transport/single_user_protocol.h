// TzeSingleUserProtocol: a client and a server on the same machine, without a network. The two
// ends find each other with registered window messages and exchange each whole message as one
// WM_COPYDATA sent from notify window to notify window (across processes through the platform's
// messages, platform/messages/messages.h). There is at most one single-user server to find: the
// address part of a server name is ignored.
//
// Client: Call confirms the remembered server window (SingleUserServerWindow) with the call
// message, whose answer must be SingleUserMagic; failing that it broadcasts the discovery message,
// takes the first server that posts zewmServerFound within 3000 ms (later answers are ignored),
// confirms it and remembers it.
//
// Server side, in short (a server protocol publishes its window in SingleUserServerWindow when it
// is made, and every call message it answers makes a connection):
//   TzeSingleUserProtocol server("ZESERVER", /*isServer=*/true);
//   server.OnNewConnection = [](TzeBaseCommsProtocol&, uint32_t id) { /* a client called */ };
//   server.OnReceiveMsg = [](TzeBaseCommsProtocol& p, uint32_t id, uint8_t* msg, size_t len) {
//     // one whole packet, unscrambled; the client waits until this returns. Replies may be sent
//     // from here: the client serves them while it waits.
//     p.SendMsg(id, reply, replyLength);
//     return true;
//   };
//   server.OnHangUp = [](TzeBaseCommsProtocol&, uint32_t id) { /* closed, or silent too long */ };
//   for (;;) server.PumpMessages();   // or the thread's own message loop
// Startup, Listen and the datagram calls do nothing here (discovery needs no datagrams). After a
// login the server calls SetSeed as on the other transports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages/messages.h"
#include "zeclient/transport/comms_protocol.h"
#include "zeclient/transport/connection.h"

namespace ze {

// The answer of a server to the call message, and the lParam of discovery and its answer.
constexpr win::LRESULT SingleUserMagic = 0x4646;
// Posted by a server to the window that asked for discovery: wParam the server's notify window.
constexpr win::UINT zewmServerFound = 0x13F8;
// dwData of the WM_COPYDATA between the two notify windows.
constexpr win::ULONG_PTR CopyDataMessage = 0x4647;  // one whole message
constexpr win::ULONG_PTR CopyDataClose = 0x4648;    // the sender closes the connection

constexpr char kSingleUserCallName[] = "ZovadEzareSingleUser";
constexpr char kSingleUserDiscoveryName[] = "ZovadEzareSingleUserPostMessage";

constexpr int32_t kSingleUserMaxMsgSize = 65536;
constexpr win::UINT kSingleUserCallWaitMs = 10000;   // confirming the remembered server
constexpr win::UINT kSingleUserSearchMs = 3000;      // waiting for answers to the broadcast
constexpr win::UINT kSingleUserAnswerWaitMs = 3000;  // confirming the server found
constexpr win::UINT kSingleUserSendFlags = win::SMTO_BLOCK | win::SMTO_ABORTIFHUNG;

// The notify window of the known server, for the whole process: set by a server-side protocol
// when it is made and by a client after a search; 0 at start.
win::HWND SingleUserServerWindow();
void SetSingleUserServerWindow(win::HWND window);

class TzeSingleUserConnection : public TzeConnection {
 public:
  TzeSingleUserConnection(TzeBaseCommsProtocol& protocol, win::HWND peer, win::HWND own);
  // Tells a live peer that the connection closes, unless the peer closed it first.
  ~TzeSingleUserConnection() override;

  win::HWND PeerWindow() const { return peer_; }
  bool PeerGone() const { return peerGone_; }
  void SetPeerGone() { peerGone_ = true; }

  // Sends one message: the message is scrambled into the send buffer and sent as CopyDataMessage,
  // and the peer's answer is returned; a peer window that is gone gets nothing and answers 0.
  win::LRESULT Send(const uint8_t* data, size_t length);

  void AddToIndex(TzeList& index) override;
  void RemoveFromIndex(TzeList& index) override;

 private:
  win::HWND peer_;
  win::HWND own_;
  bool peerGone_ = false;
  std::vector<uint8_t> sendBuffer_;
};

class TzeSingleUserProtocol : public TzeBaseCommsProtocol {
 public:
  // Raises EzeCommsException 128 when the notify window cannot be made.
  TzeSingleUserProtocol(const std::string& text, bool isServer);
  ~TzeSingleUserProtocol() override;

  void DoStartup() override {}
  // The address is ignored. 0 when no server was found or confirmed.
  uint32_t Call(const std::string& address) override;
  void Listen() override {}
  // Sends nothing for an unknown id or a peer window that is gone; never raises or hangs up.
  void SendMsg(uint32_t id, const uint8_t* data, size_t length) override;
  void StartReceiveDatagrams() override { receivingDatagrams_ = true; }
  void SendDatagram(const std::string&, const uint8_t*, size_t) override {}
  void StopReceiveDatagrams() override { receivingDatagrams_ = false; }
  using TzeBaseCommsProtocol::PumpMessages;
  void PumpMessages(win::DWORD maxWaitMs) override;

  bool ReceivingDatagrams() const { return receivingDatagrams_; }
  win::UINT CallMessage() const { return callMessage_; }
  win::UINT DiscoveryMessage() const { return discoveryMessage_; }

 protected:
  bool CreateNotifyWindow() override;

 private:
  win::LRESULT WndProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
  // Broadcasts the discovery message and confirms the first server that answers; 0 for none.
  win::HWND FindServer();
  // Asks a server window to take this end; true when it answered SingleUserMagic.
  bool Confirm(win::HWND server, win::UINT waitMs);
  uint32_t AcceptPeer(win::HWND peer);
  void ReceiveData(win::HWND sender, const win::COPYDATASTRUCT& copy);
  void PeerClosed(win::HWND sender);
  TzeSingleUserConnection* FindByWindow(win::HWND peer);

  win::UINT callMessage_ = 0;
  win::UINT discoveryMessage_ = 0;
  win::HWND found_ = 0;
  bool receivingDatagrams_ = false;
  bool closing_ = false;
};

// Gives the single-user protocol class its factory.
void RegisterSingleUserProtocol();

}  // namespace ze
