#include "zeclient/transport/winsock_protocol.h"

#include <array>
#include <memory>

#include "zeclient/base/exceptions.h"

namespace ze {
namespace {

constexpr int kListenBacklog = 5;
// The notify window's second timer: taking connections again after a pause.
constexpr win::UINT_PTR kAcceptRetryTimerId = 2;

const std::string& RequireWinsock(const std::string& text) {
  if (!LoadWinsock()) throw EzeWinsockException(GeneralStrings(), kGenWinsockNotFound);
  return text;
}

// Closes a socket when the scope ends, unless released.
class SocketCloser {
 public:
  explicit SocketCloser(TzeSocket socket) : socket_(socket) {}
  ~SocketCloser() { WsClose(socket_); }
  TzeSocket Release() {
    const TzeSocket s = socket_;
    socket_ = kNoSocket;
    return s;
  }

 private:
  TzeSocket socket_;
};

}  // namespace

TzeWinsockProtocol::TzeWinsockProtocol(const std::string& text, bool isServer, TzeWinsockKind kind)
    : TzeBaseCommsProtocol(RequireWinsock(text), isServer), kind_(kind) {
  SetLimits(kMaxMsgSize, /*needsAck=*/false);
  if (!CreateNotifyWindow()) throw EzeCommsException(GeneralStrings(), kGenNoNotifyWindow);
}

TzeWinsockProtocol::~TzeWinsockProtocol() {
  StopReceiveDatagrams();
  WsClose(listenSocket_);
  listenSocket_ = kNoSocket;
  DestroyAllConnections();
  DestroyNotifyWindow();
}

bool TzeWinsockProtocol::CreateNotifyWindow() {
  return MakeNotifyWindow(
      [this](win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
        return WndProc(hwnd, message, wParam, lParam);
      });
}

win::LRESULT TzeWinsockProtocol::WndProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam,
                                         win::LPARAM lParam) {
  // Socket failures inside a notification end that notification only; the connection concerned
  // has been hung up where that was needed.
  try {
    if (message == zewmSocketEvent) {
      HandleSocketEvent(static_cast<TzeSocket>(wParam), lParam);
      return 0;
    }
    if (message == win::WM_TIMER) {
      if (wParam == kAcceptRetryTimerId)
        ResumeAccepting();
      else
        KeepAliveSweep();
      return 0;
    }
  } catch (...) {
    return 0;  // nothing may leave a window procedure
  }
  return win::DefWindowProc(hwnd, message, wParam, lParam);
}

void TzeWinsockProtocol::PumpMessages(win::DWORD maxWaitMs) {
  TzeBaseCommsProtocol::PumpMessages(maxWaitMs);
  // Every message of the notify window waiting now, dispatched without translation.
  const win::HWND window = NotifyWindow();
  win::MSG msg;
  while (win::PeekMessage(&msg, window, 0, 0, win::PM_REMOVE)) win::DispatchMessage(&msg);
}

void TzeWinsockProtocol::DoStartup() {
  if (!IsServer()) return;
  const TzeSocket socket = MakeStreamSocket();
  SocketCloser closer(socket);
  // A server started again at once must be able to bind while connections of its previous run
  // still linger in TIME_WAIT, as it can on Windows; on this host that takes SO_REUSEADDR, which
  // still refuses a second live listener on the port.
  const int32_t reuse = 1;
  WsSetSockOpt(socket, win::SOL_SOCKET, win::SO_REUSEADDR, sizeof reuse, &reuse);
  const TzeSockAddr address = StreamBindAddress();
  CheckWinsockResult(Ws().bind(socket, address.Get(), address.Length()));
  listenSocket_ = closer.Release();
}

void TzeWinsockProtocol::Listen() {
  if (!IsServer()) throw EzeCommsException(GeneralStrings(), kGenClientCannotListen);
  if (listening_) return;
  if (listenSocket_ == kNoSocket) Startup();
  WsAsyncSelect(listenSocket_, NotifyWindow(), win::FD_ACCEPT);
  CheckWinsockResult(Ws().listen(listenSocket_, kListenBacklog));
  listening_ = true;
}

uint32_t TzeWinsockProtocol::Call(const std::string& addressText) {
  if (IsServer()) throw EzeCommsException(GeneralStrings(), kGenServerCannotCall);
  if (addressText.empty()) return 0;
  TzeSockAddr destination;
  std::string name;
  if (!ResolveCallAddress(addressText, destination, name)) return 0;

  // From here on any failure closes the socket.
  const TzeSocket socket = MakeStreamSocket();
  SocketCloser closer(socket);
  WsAsyncSelect(socket, NotifyWindow(), win::FD_CONNECT);
  connectingSocket_ = socket;
  connecting_ = true;
  connectError_ = 0;
  struct CallState {
    TzeWinsockProtocol& p;
    ~CallState() {
      p.connectingSocket_ = kNoSocket;
      p.connecting_ = false;
    }
  } callState{*this};
  CheckWinsockResult(Ws().connect(socket, destination.Get(), destination.Length()));
  if (!WaitConnect()) return 0;  // the closer closes the socket

  auto connection = std::make_unique<TzeWinsockConnection>(*this, NotifyWindow(), kind_, socket,
                                                           name, static_cast<size_t>(MaxMsgSize()));
  closer.Release();  // the connection owns the socket now
  const uint32_t id = AddConnection(std::move(connection));
  try {
    static_cast<TzeWinsockConnection*>(FindConnection(id))->StartEvents();
  } catch (...) {
    RemoveConnection(id);
    throw;
  }
  return id;
}

bool TzeWinsockProtocol::WaitConnect() {
  TzeElapsedTimer timer;
  StartTimer(timer, kConnectWaitMs);
  while (connecting_ && !HasTimerExpired(timer)) PumpMessagesUntil(timer);
  // Still connecting: no answer in time. A refused or failed connect ends the wait at once with
  // its error.
  return !connecting_ && connectError_ == 0;
}

void TzeWinsockProtocol::HandleSocketEvent(TzeSocket socket, win::LPARAM word) {
  const uint16_t event = WsSelectEvent(word);
  const uint16_t error = WsSelectError(word);
  if (event == win::FD_CONNECT && connecting_ && socket == connectingSocket_) {
    connectError_ = error;
    connecting_ = false;
    return;
  }
  if (error != 0) {
    HangUpSocket(socket, event == win::FD_CLOSE ? TzeHangUpCause::kPeerClosed
                                                : TzeHangUpCause::kNetworkError);
    return;
  }
  switch (event) {
    case win::FD_READ:
      if (socket != kNoSocket && (socket == datagramSocket_ || socket == broadcastSocket_))
        ReceiveDatagram(socket);
      else
        ReceiveStream(socket);
      break;
    case win::FD_WRITE:
      SendPending(socket);
      break;
    case win::FD_ACCEPT:
      AcceptConnection();
      break;
    case win::FD_CLOSE:
      HangUpSocket(socket, TzeHangUpCause::kPeerClosed);
      break;
    default:
      break;
  }
}

TzeWinsockConnection* TzeWinsockProtocol::FindBySocket(TzeSocket socket) {
  if (socket == kNoSocket) return nullptr;
  const auto onSocket = [socket](TzeConnection& c) {
    return static_cast<TzeWinsockConnection&>(c).Socket() == socket;
  };
  if (IsServer()) {
    if (TzeConnection* last = LastFoundIf(onSocket)) return static_cast<TzeWinsockConnection*>(last);
    const int32_t key = TzeSocketIndexItem::KeyOf(socket);
    const int32_t index = Index()->Index(&key);
    if (index < 0) return nullptr;
    return &static_cast<TzeSocketIndexItem*>(Index()->Items(index))->Connection();
  }
  return static_cast<TzeWinsockConnection*>(FindConnectionIf(onSocket));
}

void TzeWinsockProtocol::HangUpSocket(TzeSocket socket, TzeHangUpCause cause) {
  if (TzeWinsockConnection* connection = FindBySocket(socket)) HangUpFor(connection->Id(), cause);
}

void TzeWinsockProtocol::HangUp(uint32_t id) {
  // A message is handed to its handler where it lies in the connection's stream buffer: when the
  // handler hangs up, the buffer outlives the connection until the delivery is over.
  if (delivering_ > 0) {
    if (auto* connection = static_cast<TzeWinsockConnection*>(FindConnection(id)))
      retiredBuffers_.push_back(connection->Framer().Release());
  }
  TzeBaseCommsProtocol::HangUp(id);
  if (acceptPaused_) ResumeAccepting();
}

void TzeWinsockProtocol::ReceiveStream(TzeSocket socket) {
  // No look at FIONREAD first: a receive on the non-blocking socket tells the same (nothing
  // waiting fails with WSAEWOULDBLOCK, a closed stream gives 0 and FD_CLOSE follows), with one
  // system call less for every notification.
  TzeWinsockConnection* connection = FindBySocket(socket);
  if (!connection) return;
  const uint32_t id = connection->Id();
  // A handler that leads back here for the same connection (a nested pump) must not move the
  // message being handed out: the outer receive reads on for it.
  if (connection->Receiving()) {
    connection->SetReadAgain();
    return;
  }
  ++delivering_;
  struct Delivery {
    TzeWinsockProtocol& p;
    ~Delivery() {
      if (--p.delivering_ == 0) p.retiredBuffers_.clear();
    }
  } delivery{*this};
  for (;;) {
    TzeStreamFramer& framer = connection->Framer();
    uint8_t* space = framer.FreeSpace();
    const size_t room = framer.FreeSize();
    const int received = Ws().recv(socket, reinterpret_cast<char*>(space), static_cast<int>(room),
                                   0);
    if (received == win::SOCKET_ERROR) return;
    framer.Commit(static_cast<size_t>(received));
    connection->SetReceiving(true);
    if (!DeliverFramed(id, connection) || connection->Socket() != socket) return;
    connection->SetReceiving(false);
    connection->SendOwedAck();
    // A receive that filled the buffer has probably left more behind it (a long message travels
    // as several full packets): read on now rather than wait for another notification round.
    // The receive re-armed the notification, so whatever this loop leaves is still announced.
    const bool full = received > 0 && static_cast<size_t>(received) == room;
    if (!full && !connection->TakeReadAgain()) return;
  }
}

bool TzeWinsockProtocol::DeliverFramed(uint32_t id, TzeWinsockConnection*& connection) {
  for (;;) {
    std::span<uint8_t> message;
    switch (connection->Framer().Next(message)) {
      case TzeStreamFramer::Item::kNone:
        return true;
      case TzeStreamFramer::Item::kKeepAlive:
        connection->HeardFrom(true);
        break;
      case TzeStreamFramer::Item::kMessage:
        // Handed on where it lies in the stream buffer; one the handler does not take is dropped
        // rather than left to block every message behind it.
        DoReceiveMsg(id, message.data(), message.size(), connection);
        // The handler may have hung the connection up.
        connection = static_cast<TzeWinsockConnection*>(FindConnection(id));
        if (!connection) return false;
        break;
      case TzeStreamFramer::Item::kBroken:
        HangUpFor(id, TzeHangUpCause::kBrokenStream);
        return false;
    }
  }
}

void TzeWinsockProtocol::SendPending(TzeSocket socket) {
  TzeWinsockConnection* connection = FindBySocket(socket);
  if (!connection) return;
  // A queued message that cannot be sent would wait for ever: end the connection instead, as a
  // failed SendMsg does.
  if (connection->SendPending() != 0) HangUpFor(connection->Id(), TzeHangUpCause::kSendFailed);
}

void TzeWinsockProtocol::AcceptConnection() {
  if (listenSocket_ == kNoSocket) return;
  TzeSockAddr peer;
  peer.isIpx = kind_ == TzeWinsockKind::kIpx;
  int peerLength = peer.Length();
  const TzeSocket socket = Ws().accept(listenSocket_, peer.Get(), &peerLength);
  if (socket == kNoSocket) {
    const int code = Ws().WSAGetLastError();
    if (code == win::WSAEMFILE || code == win::WSAENOBUFS) PauseAccepting();
    return;
  }
  std::unique_ptr<TzeWinsockConnection> connection;
  try {
    connection = std::make_unique<TzeWinsockConnection>(*this, NotifyWindow(), kind_, socket, "",
                                                        static_cast<size_t>(MaxMsgSize()));
  } catch (...) {
    WsClose(socket);
    throw;
  }
  connection->SetPeerText(PeerText(peer));
  if (acceptStarved_) {
    acceptStarved_ = false;
    if (OnAcceptStarved) OnAcceptStarved(false);
  }
  const uint32_t id = AddConnection(std::move(connection));
  try {
    static_cast<TzeWinsockConnection*>(FindConnection(id))->StartEvents();
  } catch (...) {
    RemoveConnection(id);
    throw;
  }
  DoNewConnection(id);
}

void TzeWinsockProtocol::PauseAccepting() {
  if (acceptPaused_ || listenSocket_ == kNoSocket) return;
  WsAsyncSelect(listenSocket_, NotifyWindow(), 0);
  acceptPaused_ = true;
  win::SetTimer(NotifyWindow(), kAcceptRetryTimerId, kAcceptRetryMs);
  if (!acceptStarved_) {
    acceptStarved_ = true;
    if (OnAcceptStarved) OnAcceptStarved(true);
  }
}

void TzeWinsockProtocol::ResumeAccepting() {
  if (!acceptPaused_) return;
  win::KillTimer(NotifyWindow(), kAcceptRetryTimerId);
  acceptPaused_ = false;
  // Selecting again re-arms the notice: a connection still waiting is announced at once.
  if (listenSocket_ != kNoSocket) WsAsyncSelect(listenSocket_, NotifyWindow(), win::FD_ACCEPT);
}

void TzeWinsockProtocol::SendMsg(uint32_t id, const uint8_t* data, size_t length) {
  SendMsgPart(id, data, length, false);
}

void TzeWinsockProtocol::SendMsgPart(uint32_t id, const uint8_t* data, size_t length, bool more) {
  if (length == 0) return;
  auto* connection = static_cast<TzeWinsockConnection*>(FindConnection(id));
  if (!connection) return;
  const int code = connection->Send(data, length, more);
  if (code != 0) {
    HangUpFor(id, TzeHangUpCause::kSendFailed);
    throw EzeWinsockException::CreateWS(code);
  }
}

TzeSocket TzeWinsockProtocol::OpenDatagramSocket(const TzeSockAddr& address) {
  const TzeSocket socket = MakeDatagramSocket();
  SocketCloser guard(socket);
  if (kind_ == TzeWinsockKind::kIpx) {
    const int32_t on = -1;
    WsSetSockOpt(socket, win::SOL_SOCKET, win::SO_BROADCAST, sizeof on, &on);
  }
  CheckWinsockResult(Ws().bind(socket, address.Get(), address.Length()));
  WsAsyncSelect(socket, NotifyWindow(), win::FD_READ | win::FD_WRITE);
  return guard.Release();
}

void TzeWinsockProtocol::StartReceiveDatagrams() {
  if (receivingDatagrams_) return;
  const TzeSocket socket = OpenDatagramSocket(DatagramBindAddress());
  SocketCloser guard(socket);
  TzeSockAddr everywhere;
  if (BroadcastBindAddress(everywhere)) {
    // An addition: datagrams to this end's own address are heard without it. A port another
    // program holds on every address only costs the broadcasts (HearsBroadcasts tells).
    try {
      broadcastSocket_ = OpenDatagramSocket(everywhere);
    } catch (const EzeWinsockException&) {
      broadcastSocket_ = kNoSocket;
      broadcastMissing_ = true;
    }
  }
  datagramSocket_ = guard.Release();
  receivingDatagrams_ = true;
}

void TzeWinsockProtocol::StopReceiveDatagrams() {
  if (!receivingDatagrams_) return;
  WsClose(datagramSocket_);
  WsClose(broadcastSocket_);
  datagramSocket_ = kNoSocket;
  broadcastSocket_ = kNoSocket;
  broadcastMissing_ = false;
  receivingDatagrams_ = false;
}

void TzeWinsockProtocol::ReceiveDatagram(TzeSocket socket) {
  win::u_long waiting = 0;
  if (Ws().ioctlsocket(socket, win::FIONREAD, &waiting) == win::SOCKET_ERROR || waiting == 0)
    return;
  std::array<uint8_t, kDatagramBufferSize> buffer{};
  TzeSockAddr sender;
  sender.isIpx = kind_ == TzeWinsockKind::kIpx;
  int senderLength = sender.Length();
  const int received =
      Ws().recvfrom(socket, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()),
                    0, sender.Get(), &senderLength);
  if (received == win::SOCKET_ERROR) return;
  DoDatagram(SenderText(sender), buffer.data(), static_cast<size_t>(received));
}

void TzeWinsockProtocol::SendDatagram(const std::string& name, const uint8_t* data, size_t length) {
  // A temporary socket, closed whatever happens.
  const TzeSocket socket = MakeDatagramSocket();
  SocketCloser closer(socket);
  TzeSockAddr destination;
  if (!ResolveDatagramAddress(name, destination)) return;
  if (name.empty()) {
    const int32_t on = -1;
    WsSetSockOpt(socket, win::SOL_SOCKET, win::SO_BROADCAST, sizeof on, &on);
  }
  PrepareSendSocket(socket);
  CheckWinsockResult(Ws().sendto(socket, reinterpret_cast<const char*>(data),
                                 static_cast<int>(length), 0, destination.Get(),
                                 destination.Length()));
}

}  // namespace ze
