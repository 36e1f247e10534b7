#include "zeclient/transport/single_user_protocol.h"

#include <atomic>
#include <exception>

#include "platform/kernel/exception.h"
#include "zeclient/base/elapsed_timer.h"
#include "zeclient/base/exceptions.h"
#include "zeclient/base/protocol_class.h"
#include "zeclient/transport/comms_errors.h"

namespace ze {
namespace {

std::atomic<win::HWND> g_serverWindow{0};

// Server-side index entry: a peer's notify window leading to its connection.
class TzeWindowIndexItem : public TzeListItem {
 public:
  TzeWindowIndexItem(win::HWND window, TzeSingleUserConnection& connection)
      : window_(window), connection_(connection) {}
  int Compare(const void* key) const override {
    const win::HWND other = *static_cast<const win::HWND*>(key);
    return other < window_ ? -1 : (other > window_ ? 1 : 0);
  }
  const void* Key() const override { return &window_; }
  TzeSingleUserConnection& Connection() const { return connection_; }

 private:
  win::HWND window_;
  TzeSingleUserConnection& connection_;
};

}  // namespace

win::HWND SingleUserServerWindow() { return g_serverWindow.load(); }
void SetSingleUserServerWindow(win::HWND window) { g_serverWindow.store(window); }

// --- Connection --------------------------------------------------------------------------------

TzeSingleUserConnection::TzeSingleUserConnection(TzeBaseCommsProtocol& protocol, win::HWND peer,
                                                 win::HWND own)
    : TzeConnection(protocol, std::string()), peer_(peer), own_(own) {
  sendBuffer_.reserve(static_cast<size_t>(kSingleUserMaxMsgSize));
  // A window handle names its process in its upper half.
  SetPeerText("process " + std::to_string(static_cast<uint64_t>(peer) >> 32));
}

TzeSingleUserConnection::~TzeSingleUserConnection() {
  if (peerGone_ || !win::IsWindow(peer_)) return;
  win::COPYDATASTRUCT close{CopyDataClose, 0, nullptr};
  try {
    win::SendMessage(peer_, win::WM_COPYDATA, own_, reinterpret_cast<win::LPARAM>(&close));
  } catch (...) {
    // A peer in this thread whose handler fails has still been told; nothing may leave here.
  }
}

win::LRESULT TzeSingleUserConnection::Send(const uint8_t* data, size_t length) {
  // A peer window that is gone answers 0 and gets nothing, as the send below finds out by itself:
  // asking first would cost a peer in another process a whole exchange more for every message.
  // The peer gets the whole message, however long: the copy grows rather than cut anything.
  sendBuffer_.assign(data, data + length);
  Protocol().Scramble(sendBuffer_.data(), length);
  win::COPYDATASTRUCT copy{CopyDataMessage, static_cast<win::DWORD>(length),
                           length > 0 ? sendBuffer_.data() : nullptr};
  return win::SendMessage(peer_, win::WM_COPYDATA, own_, reinterpret_cast<win::LPARAM>(&copy));
}

void TzeSingleUserConnection::AddToIndex(TzeList& index) {
  auto item = std::make_unique<TzeWindowIndexItem>(peer_, *this);
  index.Insert(item);
}

void TzeSingleUserConnection::RemoveFromIndex(TzeList& index) { index.Delete(&peer_); }

// --- Protocol ----------------------------------------------------------------------------------

TzeSingleUserProtocol::TzeSingleUserProtocol(const std::string& text, bool isServer)
    : TzeBaseCommsProtocol(text, isServer) {
  SetLimits(kSingleUserMaxMsgSize, /*needsAck=*/true);
  callMessage_ = win::RegisterWindowMessage(kSingleUserCallName);
  discoveryMessage_ = win::RegisterWindowMessage(kSingleUserDiscoveryName);
  if (!CreateNotifyWindow()) RaiseCommsError(kGenNoNotifyWindow);
  if (isServer) SetSingleUserServerWindow(NotifyWindow());
}

TzeSingleUserProtocol::~TzeSingleUserProtocol() {
  // Closing notices to the peers are sent while this object is still whole: a peer in another
  // thread or process may send to this window while they are under way, and the procedure then
  // ignores it.
  closing_ = true;
  OnHangUp = nullptr;
  OnNewConnection = nullptr;
  OnIdle = nullptr;
  OnReceiveDatagram = nullptr;
  OnReceiveMsg = nullptr;
  DestroyAllConnections();
  DestroyNotifyWindow();
}

bool TzeSingleUserProtocol::CreateNotifyWindow() {
  return MakeNotifyWindow(
      [this](win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
        return WndProc(hwnd, message, wParam, lParam);
      });
}

win::LRESULT TzeSingleUserProtocol::WndProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam,
                                            win::LPARAM lParam) {
  if (closing_)
    return message == win::WM_COPYDATA ? 0 : win::DefWindowProc(hwnd, message, wParam, lParam);
  // A failure inside one notification ends that notification only; it never travels back to the
  // peer that sent it.
  try {
    if (message == callMessage_) {
      if (!IsServer()) return 0;
      AcceptPeer(static_cast<win::HWND>(lParam));
      return SingleUserMagic;
    }
    if (message == discoveryMessage_) {
      const auto caller = static_cast<win::HWND>(wParam);
      if (IsServer() && lParam == SingleUserMagic && win::IsWindow(caller))
        win::PostMessage(caller, zewmServerFound, NotifyWindow(), SingleUserMagic);
      return 0;
    }
    if (message == zewmServerFound) {
      const auto server = static_cast<win::HWND>(wParam);
      if (!IsServer() && found_ == 0 && lParam == SingleUserMagic && win::IsWindow(server))
        found_ = server;
      return 0;
    }
    if (message == win::WM_COPYDATA) {
      const auto* copy = reinterpret_cast<const win::COPYDATASTRUCT*>(lParam);
      if (!copy) return 0;
      if (copy->dwData == CopyDataMessage)
        ReceiveData(static_cast<win::HWND>(wParam), *copy);
      else if (copy->dwData == CopyDataClose)
        PeerClosed(static_cast<win::HWND>(wParam));
      return 0;
    }
    if (message == win::WM_TIMER) {
      KeepAliveSweep();
      return 0;
    }
  } catch (const rtl::Exception&) {
    return 0;
  } catch (const std::exception&) {
    return 0;
  }
  return win::DefWindowProc(hwnd, message, wParam, lParam);
}

void TzeSingleUserProtocol::PumpMessages(win::DWORD maxWaitMs) {
  TzeBaseCommsProtocol::PumpMessages(maxWaitMs);
  // Every message of the notify window waiting now, dispatched without translation.
  win::MSG msg;
  while (win::PeekMessage(&msg, NotifyWindow(), 0, 0, win::PM_REMOVE)) win::DispatchMessage(&msg);
}

bool TzeSingleUserProtocol::Confirm(win::HWND server, win::UINT waitMs) {
  win::DWORD_PTR answer = 0;
  return win::SendMessageTimeout(server, callMessage_, 0, static_cast<win::LPARAM>(NotifyWindow()),
                                 kSingleUserSendFlags, waitMs, &answer) != 0 &&
         answer == static_cast<win::DWORD_PTR>(SingleUserMagic);
}

uint32_t TzeSingleUserProtocol::Call(const std::string&) {
  if (IsServer()) RaiseCommsError(kGenServerCannotCall);
  win::HWND peer = SingleUserServerWindow();
  if (peer == 0 || !Confirm(peer, kSingleUserCallWaitMs)) {
    peer = FindServer();
    SetSingleUserServerWindow(peer);
  }
  if (peer == 0) return 0;
  return AddConnection(std::make_unique<TzeSingleUserConnection>(*this, peer, NotifyWindow()));
}

win::HWND TzeSingleUserProtocol::FindServer() {
  found_ = 0;
  win::PostMessage(win::HWND_BROADCAST, discoveryMessage_, NotifyWindow(), SingleUserMagic);
  TzeElapsedTimer search;
  StartTimer(search, static_cast<int32_t>(kSingleUserSearchMs));
  while (found_ == 0 && !HasTimerExpired(search)) {
    win::MSG msg;
    if (win::PeekMessage(&msg, NotifyWindow(), zewmServerFound, zewmServerFound, win::PM_REMOVE)) {
      win::TranslateMessage(&msg);
      win::DispatchMessage(&msg);
    }
    if (found_ == 0) PumpMessagesUntil(search);
  }
  const win::HWND server = found_;
  if (server == 0 || !Confirm(server, kSingleUserAnswerWaitMs)) return 0;
  return server;
}

uint32_t TzeSingleUserProtocol::AcceptPeer(win::HWND peer) {
  const uint32_t id =
      AddConnection(std::make_unique<TzeSingleUserConnection>(*this, peer, NotifyWindow()));
  DoNewConnection(id);
  return id;
}

TzeSingleUserConnection* TzeSingleUserProtocol::FindByWindow(win::HWND peer) {
  if (IsServer()) {
    const int32_t index = Index()->Index(&peer);
    if (index < 0) return nullptr;
    return &static_cast<TzeWindowIndexItem*>(Index()->Items(index))->Connection();
  }
  return static_cast<TzeSingleUserConnection*>(FindConnectionIf([peer](TzeConnection& c) {
    return static_cast<TzeSingleUserConnection&>(c).PeerWindow() == peer;
  }));
}

void TzeSingleUserProtocol::ReceiveData(win::HWND sender, const win::COPYDATASTRUCT& copy) {
  TzeSingleUserConnection* connection = FindByWindow(sender);
  if (!connection) return;
  // An empty message (no data) goes on with length 0, which nothing reads.
  const size_t length = copy.lpData ? copy.cbData : 0;
  DoReceiveMsg(connection->Id(), static_cast<uint8_t*>(copy.lpData), length);
}

void TzeSingleUserProtocol::PeerClosed(win::HWND sender) {
  TzeSingleUserConnection* connection = FindByWindow(sender);
  if (!connection) return;
  connection->SetPeerGone();
  HangUpFor(connection->Id(), TzeHangUpCause::kPeerClosed);
}

void TzeSingleUserProtocol::SendMsg(uint32_t id, const uint8_t* data, size_t length) {
  auto* connection = static_cast<TzeSingleUserConnection*>(FindConnection(id));
  if (!connection) return;
  connection->Send(data, length);
}

void RegisterSingleUserProtocol() {
  RegisterProtocolFactory(TzeProtocolType::ptSingleUser,
                          [](const std::string& name, bool isServer) {
                            return std::unique_ptr<TzeBaseCommsProtocol>(
                                std::make_unique<TzeSingleUserProtocol>(name, isServer));
                          });
}

}  // namespace ze
