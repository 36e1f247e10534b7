#include "zeclient/transport/comms_protocol.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/tick.h"
#include "zeclient/base/exceptions.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/packet.h"
#include "zeclient/transport/server_name.h"

namespace ze {
namespace {

// The notify window's only timer: the keep-alive sweep.
constexpr win::UINT_PTR kSweepTimerId = 1;

const uint8_t kKeepAliveMessage[kKeepAliveSize] = {MsgKeepAlive, 0, 0, 0};

// Connections are keyed by their id, read as a signed 32-bit value.
int32_t KeyOf(uint32_t id) { return static_cast<int32_t>(id); }

}  // namespace

const char* HangUpCauseText(TzeHangUpCause cause) {
  switch (cause) {
    case TzeHangUpCause::kRequested:
      return "hung up by this end";
    case TzeHangUpCause::kPeerClosed:
      return "the peer closed the connection";
    case TzeHangUpCause::kNetworkError:
      return "the network reported an error";
    case TzeHangUpCause::kBrokenStream:
      return "a packet length that cannot be framed";
    case TzeHangUpCause::kSilentPeer:
      return "keep-alives left unanswered";
    case TzeHangUpCause::kSendFailed:
      return "a send failed";
  }
  return "unknown";
}

TzeBaseCommsProtocol::TzeBaseCommsProtocol(const std::string& text, bool isServer)
    : isServer_(isServer), connections_(std::make_unique<TzeList>()) {
  std::string name, address;
  SplitServerName(text, name, address);
  localName_ = name;
  if (isServer_) index_ = std::make_unique<TzeList>();
}

TzeBaseCommsProtocol::~TzeBaseCommsProtocol() {
  started_ = false;
  DestroyAllConnections();
  DestroyNotifyWindow();
}

void TzeBaseCommsProtocol::Startup() {
  if (started_) return;
  DoStartup();
  started_ = true;
}

bool TzeBaseCommsProtocol::CreateNotifyWindow() {
  notifyWindow_ = 0;
  return false;
}

bool TzeBaseCommsProtocol::MakeNotifyWindow(win::WindowProc proc) {
  notifyWindow_ = win::AllocateHWnd(std::move(proc));
  if (notifyWindow_ == 0) return false;
  win::SetTimer(notifyWindow_, kSweepTimerId, static_cast<win::UINT>(KeepAliveSweepPeriod()));
  return true;
}

void TzeBaseCommsProtocol::DestroyNotifyWindow() {
  if (notifyWindow_ == 0) return;
  win::KillTimer(notifyWindow_, kSweepTimerId);
  win::DeallocateHWnd(notifyWindow_);
  notifyWindow_ = 0;
}

void TzeBaseCommsProtocol::RestartSweepTimer() {
  if (notifyWindow_ == 0) return;
  win::KillTimer(notifyWindow_, kSweepTimerId);
  win::SetTimer(notifyWindow_, kSweepTimerId, static_cast<win::UINT>(KeepAliveSweepPeriod()));
}

void TzeBaseCommsProtocol::PumpMessages(win::DWORD maxWaitMs) {
  win::MsgWaitForMultipleObjects(0, nullptr, win::FALSE, maxWaitMs, win::QS_ALLINPUT);
  DoIdle();
}

void TzeBaseCommsProtocol::PumpMessagesUntil(const TzeElapsedTimer& deadline) {
  win::DWORD ms = win::INFINITE;
  if (!deadline.neverExpires) {
    // Before the expiry, what is left lies within the time-out (the counter's wrap or not); once
    // past it, the difference wraps beyond it.
    const uint32_t left = deadline.expiryTick - win::GetTickCount();
    ms = left <= deadline.expiryTick - deadline.startTick ? left : 0;
  }
  if ((OnIdle && idleHandled_) || win::TickClockIsManual()) ms = std::min(ms, kPassMs);
  PumpMessages(ms);
}

void TzeBaseCommsProtocol::HangUp(uint32_t id) {
  const TzeHangUpCause cause = pendingCause_;
  pendingCause_ = TzeHangUpCause::kRequested;
  TzeConnection* connection = FindConnection(id);
  if (connection) {
    // A hang-up handler that hangs the same connection up again must not report it twice.
    if (connection->HangingUp()) return;
    connection->SetHangingUp();
  }
  // A handler that hangs another connection up meanwhile sees that one's cause, then this one's.
  const TzeHangUpCause outer = hangUpCause_;
  hangUpCause_ = cause;
  struct Restore {
    TzeHangUpCause& slot;
    TzeHangUpCause value;
    ~Restore() { slot = value; }
  } restore{hangUpCause_, outer};
  DoHangUp(id);
  RemoveConnection(id);
}

void TzeBaseCommsProtocol::HangUpFor(uint32_t id, TzeHangUpCause cause) {
  pendingCause_ = cause;
  HangUp(id);
}

void TzeBaseCommsProtocol::DoHangUp(uint32_t id) {
  if (OnHangUp) OnHangUp(*this, id);
}

void TzeBaseCommsProtocol::DoNewConnection(uint32_t id) {
  if (OnNewConnection) OnNewConnection(*this, id);
}

void TzeBaseCommsProtocol::DoIdle() {
  if (OnIdle) OnIdle(*this);
}

void TzeBaseCommsProtocol::DoDatagram(const std::string& name, const uint8_t* data, size_t length) {
  if (OnReceiveDatagram) OnReceiveDatagram(*this, name.substr(0, 31), data, length);
}

bool TzeBaseCommsProtocol::DoReceiveMsg(uint32_t id, uint8_t* data, size_t length,
                                        TzeConnection* known) {
  // Nothing shorter than a message id is a message.
  if (length < kKeepAliveSize) return true;
  if (LoadU32(data) == MsgKeepAlive) {
    KeepAliveReceived(id);
    return true;
  }
  // Every other message is a packet: one too short for its header, or whose header disagrees
  // with what arrived, cannot be read safely by any handler.
  if (length < kPacketHeaderSize || LoadU32(data + 4) != length) return true;
  if (TzeConnection* connection = known ? known : FindConnection(id)) connection->HeardFrom(false);
  if (!OnReceiveMsg) return true;
  Scramble(data, length);
  return OnReceiveMsg(*this, id, data, length);
}

void TzeBaseCommsProtocol::KeepAliveReceived(uint32_t id) {
  if (TzeConnection* connection = FindConnection(id)) connection->HeardFrom(true);
}

void TzeBaseCommsProtocol::KeepAliveSweep() {
  for (uint32_t id : ConnectionIdsLastToFirst()) {
    TzeConnection* connection = FindConnection(id);
    if (!connection) continue;  // gone while the walk ran
    try {
      if (!connection->MayRetry()) {
        HangUpFor(id, TzeHangUpCause::kSilentPeer);
      } else if (connection->TakeKeepAliveOwed() || !connection->TimerRunning()) {
        SendMsg(id, kKeepAliveMessage, sizeof kKeepAliveMessage);
        // A failed send hangs the connection up: look it up again.
        if (TzeConnection* still = FindConnection(id)) still->KeepAliveSent();
      }
    } catch (const EzeCommsException&) {
      // The send failed and the connection is already hung up; go on with the others.
    }
  }
}

TzeConnection* TzeBaseCommsProtocol::FindConnection(uint32_t id) {
  if (id == 0) return nullptr;
  TzePadLockGuard guard(lock_);
  if (lastFound_ && lastFound_->Id() == id) return lastFound_;
  const int32_t key = KeyOf(id);
  const int32_t index = connections_->Index(&key);
  if (index < 0) return nullptr;
  lastFound_ = static_cast<TzeConnection*>(connections_->Items(index));
  return lastFound_;
}

uint32_t TzeBaseCommsProtocol::AddConnection(std::unique_ptr<TzeConnection> connection) {
  TzePadLockGuard guard(lock_);
  TzeConnection* raw = connection.get();
  const uint32_t id = raw->Id();
  connections_->Insert(connection);  // ids are unique: never refused
  if (isServer_) raw->AddToIndex(*index_);
  return id;
}

void TzeBaseCommsProtocol::RemoveConnection(uint32_t id) {
  TzePadLockGuard guard(lock_);
  const int32_t key = KeyOf(id);
  const int32_t index = connections_->Index(&key);
  if (index < 0) return;
  auto* connection = static_cast<TzeConnection*>(connections_->Items(index));
  if (isServer_) connection->RemoveFromIndex(*index_);
  if (lastFound_ == connection) lastFound_ = nullptr;
  connections_->DeleteAt(index);
}

void TzeBaseCommsProtocol::DestroyAllConnections() {
  TzePadLockGuard guard(lock_);
  lastFound_ = nullptr;
  if (index_) index_->Empty();
  connections_->Empty();
}

std::vector<uint32_t> TzeBaseCommsProtocol::ConnectionIdsLastToFirst() const {
  TzePadLockGuard guard(lock_);
  std::vector<uint32_t> ids;
  for (int32_t i = connections_->Count() - 1; i >= 0; --i)
    ids.push_back(static_cast<TzeConnection*>(connections_->Items(i))->Id());
  return ids;
}

void TzeBaseCommsProtocol::Scramble(uint8_t* message, size_t length) const {
  // An all-zero table changes nothing: no pass over the bytes for it.
  if (scrambling_) ScrambleMessage(scrambleTable_, message, length);
}

void TzeBaseCommsProtocol::ScrambleInto(const uint8_t* message, size_t length,
                                        uint8_t* out) const {
  if (scrambling_)
    ScrambleMessageCopy(scrambleTable_, message, length, out);
  else if (length > 0)
    std::memcpy(out, message, length);
}

void TzeBaseCommsProtocol::SetSeed(uint32_t seed) {
  seed_ = EffectiveSeed(seed);
  BuildScrambleTable(static_cast<int32_t>(seed_), scrambleTable_);
  scrambling_ = TableScrambles(scrambleTable_);
}

}  // namespace ze
