#include "zeclient/transport/client_comms_engine.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>

#include "platform/netbios/netbios.h"
#include "zeclient/base/elf_hash.h"
#include "zeclient/base/exceptions.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/short_str.h"
#include "zeclient/transport/discovery.h"
#include "zeclient/transport/ipxspx_protocol.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/netbios_protocol.h"
#include "zeclient/transport/server_name.h"
#include "zeclient/transport/single_user_protocol.h"
#include "zeclient/transport/transport_factories.h"

namespace ze {
namespace {

constexpr size_t kServerNameMax = 31;
constexpr int32_t kMaxResendPeriodMs = 500;
const char kLocalServer[] = "local server";

std::unique_ptr<TzeBaseCommsProtocol> MakeTransport(const std::string& clientName,
                                                    TzeProtocolClass protocolClass) {
  RegisterTransportFactories();
  if (!protocolClass || !protocolClass->Create) {
    const std::string shown = protocolClass ? protocolClass->DisplayName : std::string("?");
    throw EzeCommsException("Communications: the " + shown + " transport is not available", 0);
  }
  return protocolClass->Create(clientName.substr(0, kServerNameMax), false);
}

// Removes the head of the queue when the scope ends, unless there is nothing to remove: whatever
// leaves a request, the message it took is gone and the next request starts clean.
class HeadRemover {
 public:
  explicit HeadRemover(TzeDataMessageQueue& queue) : queue_(queue) {}
  ~HeadRemover() {
    if (armed_) queue_.RemoveHead();
  }
  void Arm() { armed_ = true; }

 private:
  TzeDataMessageQueue& queue_;
  bool armed_ = false;
};

}  // namespace

uint32_t LoginSeed(uint32_t serverSeed, bool passwordMix, const std::string& password) {
  return passwordMix ? serverSeed ^ ElfHash(password) : serverSeed;
}

void RegisterTransportFactories() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterTCPIPProtocol();
    RegisterIPXSPXProtocol();
    // The NetBIOS interface is reached through LoadLibrary, as on a machine that has it.
    win::RegisterNetapi32();
    RegisterNetBIOSProtocol();
    RegisterSingleUserProtocol();
  });
}

TzeClientCommsEngine::TzeClientCommsEngine(const std::string& clientName,
                                           TzeProtocolClass protocolClass)
    : TzeClientCommsEngine(clientName, MakeTransport(clientName, protocolClass), protocolClass) {}

TzeClientCommsEngine::TzeClientCommsEngine(const std::string& clientName,
                                           std::unique_ptr<TzeBaseCommsProtocol> transport,
                                           TzeProtocolClass protocolClass)
    : clientName_(clientName.substr(0, kServerNameMax)),
      protocolClass_(protocolClass),
      transport_(std::move(transport)) {
  sendBuffer_.assign(static_cast<size_t>(std::max<int32_t>(
                         transport_->MaxMsgSize(), static_cast<int32_t>(kPacketHeaderSize + 1))),
                     0);
  queue_.SetLargestPacket(sendBuffer_.size());
  HookTransport();
}

TzeClientCommsEngine::~TzeClientCommsEngine() {
  // The transport's events point here: it goes first.
  transport_.reset();
}

void TzeClientCommsEngine::HookTransport() {
  TzeBaseCommsProtocol& t = *transport_;
  t.OnHangUp = [this](TzeBaseCommsProtocol&, uint32_t id) { HandleHangUp(id); };
  t.OnNewConnection = nullptr;
  t.OnIdle = [this](TzeBaseCommsProtocol&) {
    if (OnIdle) OnIdle(*this);
  };
  t.OnReceiveDatagram = [this](TzeBaseCommsProtocol&, const std::string& sender,
                               const uint8_t* data,
                               size_t length) { HandleDatagram(sender, data, length); };
  t.OnReceiveMsg = [this](TzeBaseCommsProtocol&, uint32_t id, uint8_t* data, size_t length) {
    return HandleReceiveMsg(id, data, length);
  };
}

std::string TzeClientCommsEngine::GetLocalName() const {
  return transport_->GetLocalName().substr(0, kServerNameMax);
}

std::string TzeClientCommsEngine::GetNetName() const {
  return transport_->GetNetName().substr(0, kServerNameMax);
}

void TzeClientCommsEngine::Startup() { transport_->Startup(); }

TzeResult TzeClientCommsEngine::Connect(const std::string& server, const std::string& userName,
                                        const std::string& password) {
  transport_->SetIdleHandled(static_cast<bool>(OnIdle));
  if (IsConnected()) Disconnect();
  std::string name, address;
  SplitServerName(server, name, address);

  const uint32_t id = transport_->Call(address);
  if (id == 0) return kResultServerNotFound;
  connectionId_ = id;
  // 0 stands for "none": a number wraps past it.
  if (++connectionNumber_ == 0) connectionNumber_ = 1;
  transport_->AfterCall(id);

  uint8_t request[kLoginRequestSize] = {};
  PutShortStr(std::span<uint8_t>(request), kLoginClientNameOffset, kLoginNameWidth, clientName_);
  PutShortStr(std::span<uint8_t>(request), kLoginUserNameOffset, kLoginNameWidth, userName);
  // A reply shorter than its layout leaves the rest zero, never stale bytes.
  uint8_t reply[kLoginReplySize] = {};
  TzeResult result = Request(MsgLogin, request, sizeof request, false, reply, sizeof reply, false);
  if (result != kResultOk) {
    transport_->HangUp(id);
    return result;
  }
  if (LoadU32(reply + kLoginReplyVersion) / 100 < kClientVersion / 100) {
    transport_->HangUp(id);
    return kResultServerVersion;
  }
  clientId_ = LoadU32(reply + kLoginReplyClientId);
  transport_->SetSeed(
      LoginSeed(LoadU32(reply + kLoginReplySeed), reply[kLoginReplyPasswordMix] != 0, password));
  SetKeepAliveSettingsFromLogin(LoadI32(reply + kLoginReplyKeepAlive),
                                LoadI32(reply + kLoginReplySweep),
                                LoadI32(reply + kLoginReplyMaxUnanswered));
  transport_->RestartSweepTimer();

  result = Request(MsgLoginCheck, nullptr, 0, false, nullptr, 0, false);
  if (result != kResultOk) {
    // A check that went unanswered because its connection ended is a refusal only when the
    // server is still there: one that cannot read the check (a wrong password mixed into the
    // seed) hangs up, and so does, seen from here, one that has just died. A server gone is the
    // connection's failure, and asking for the password again would not bring it back.
    const bool unanswered =
        connectionId_ != id && (result == kResultConnectionLost || result == kResultServerNotFound);
    if (unanswered && !ServerTakesCalls(address)) return result;
    // Refused: a connection the server kept stays open (the next Connect closes it first).
    return kResultInvalidUserPassword;
  }

  serverName_ = name;
  if (transport_->NeedsAck()) WritePacketHeader(MakeAckHeader(clientId_), ackHeader_);
  return kResultOk;
}

void TzeClientCommsEngine::Disconnect() {
  TzePadLockGuard guard(lock_);
  if (!IsConnected()) return;
  try {
    Request(MsgLogout, nullptr, 0, false, nullptr, 0, false);  // the answer does not matter
  } catch (const rtl::Exception&) {
    // A logout that cannot be sent must not keep the connection alive.
  }
  if (connectionId_ != 0) transport_->HangUp(connectionId_);
  serverName_.clear();
}

bool TzeClientCommsEngine::ServerTakesCalls(const std::string& address) {
  const uint32_t id = transport_->Call(address);
  if (id == 0) return false;
  transport_->HangUp(id);
  return true;
}

TzeResult TzeClientCommsEngine::ConnectionAnswer(uint32_t connection) const {
  // Whether the engine holds a later connection or none, nothing has tried the server for this
  // handle since: its connection was lost.
  return connection == 0 || connection == ConnectionNumber() ? kResultOk : kResultConnectionLost;
}

TzeResult TzeClientCommsEngine::RequestOn(uint32_t connection, uint32_t msgId,
                                          const void* request, uint32_t requestLength,
                                          bool requestIsStream, void* reply, uint32_t replySize,
                                          bool replyIsStream) {
  // The ids a request carries were given on the handle's connection; on another one they name
  // nothing, or someone else's session, database or cursor.
  if (const TzeResult gone = ConnectionAnswer(connection); gone != kResultOk) return gone;
  return Request(msgId, request, requestLength, requestIsStream, reply, replySize, replyIsStream);
}

TzeResult TzeClientCommsEngine::Request(uint32_t msgId, const void* request, uint32_t requestLength,
                                        bool requestIsStream, void* reply, uint32_t replySize,
                                        bool replyIsStream) {
  TzePadLockGuard guard(lock_);
  if (!IsConnected()) return kResultServerNotFound;
  if (busy_) return kResultReentered;  // the request under way keeps the flag
  busy_ = true;
  transport_->SetIdleHandled(static_cast<bool>(OnIdle));
  struct BusyReset {
    bool& busy;
    ~BusyReset() { busy = false; }
  } busyReset{busy_};

  // A reply left from an earlier request is stale, unless it carries this request's id: then it is
  // taken as the reply and nothing is sent.
  HeadRemover remover(queue_);
  const TzeQueuedMessage* message = nullptr;
  while (!queue_.IsEmpty()) {
    const TzeQueuedMessage* head = queue_.Peek();
    if (head && head->msgId == msgId) {
      message = head;
      break;
    }
    queue_.RemoveHead();  // stale, or handed out earlier and never removed
  }

  if (!message) {
    TzeResult result = SendRequest(msgId, request, requestLength, requestIsStream);
    if (result != kResultOk) return result;
    if (replyIsStream && reply) static_cast<rtl::TStream*>(reply)->SetPosition(0);
    result = WaitForMessage(message);
    if (result != kResultOk) return result;
  }
  remover.Arm();
  if (message->errorCode != 0) return message->errorCode;
  CopyReply(*message, reply, replySize, replyIsStream);
  return kResultOk;
}

TzeResult TzeClientCommsEngine::SendRequest(uint32_t msgId, const void* request,
                                            uint32_t requestLength, bool requestIsStream) {
  rtl::TStream* stream = nullptr;
  const auto* block = static_cast<const uint8_t*>(request);
  if (requestIsStream) {
    stream = static_cast<rtl::TStream*>(const_cast<void*>(request));
    requestLength = stream ? static_cast<uint32_t>(stream->Size()) : 0;
    if (stream) stream->SetPosition(0);
  } else if (!block) {
    requestLength = 0;
  }

  TzePacketHeader header;
  header.msgId = msgId;
  header.totalLength = requestLength;
  header.clientId = clientId_;
  header.errorCode = 0;
  header.timeout = kRequestTimeoutMs;
  header.isStream = requestIsStream;

  const uint32_t room = static_cast<uint32_t>(sendBuffer_.size() - kPacketHeaderSize);
  uint32_t remaining = requestLength;
  uint32_t offset = 0;
  bool first = true;
  for (;;) {
    const uint32_t n = std::min(remaining, room);
    header.packetLength = n + static_cast<uint32_t>(kPacketHeaderSize);
    header.firstPacket = first;
    header.lastPacket = n == remaining;
    WritePacketHeader(header, sendBuffer_.data());
    uint8_t* data = sendBuffer_.data() + kPacketHeaderSize;
    if (n > 0) {
      if (stream)
        stream->ReadBuffer(data, n);
      else
        std::memcpy(data, block + offset, n);
    }
    // Without acknowledgements the next packet follows at once: the transport may send them
    // together.
    const uint32_t id = connectionId_;
    try {
      transport_->SendMsgPart(id, sendBuffer_.data(), n + kPacketHeaderSize,
                              !header.lastPacket && !transport_->NeedsAck());
    } catch (const EzeCommsException&) {
      // A transport hangs up the connection it could not send on (a reset by the peer, a
      // session the network ended): the same lost connection as one met waiting for the reply.
      // A failure that leaves the connection standing is not the connection's, and goes on.
      if (connectionId_ == id) throw;
      return kResultConnectionLost;
    }
    if (header.lastPacket) return kResultOk;
    if (transport_->NeedsAck()) {
      // The peer acknowledges every packet but the last before it takes the next.
      const TzeQueuedMessage* ack = nullptr;
      const TzeResult result = WaitForMessage(ack);
      if (result != kResultOk) return result;
      queue_.RemoveHead();
    }
    remaining -= n;
    offset += n;
    first = false;
  }
}

TzeResult TzeClientCommsEngine::WaitForMessage(const TzeQueuedMessage*& message) {
  message = nullptr;
  StartTimer(replyTimer_, replyWait_);
  // The limit just started cannot have passed yet: the first pass pumps without asking the clock
  // (a limit that passes meanwhile ends that pass, and the next asks).
  bool started = true;
  for (;;) {
    if (!IsConnected()) return kResultConnectionLost;
    if (!queue_.IsEmpty()) {
      message = queue_.Peek();
      if (message) return kResultOk;
      queue_.RemoveHead();  // a head handed out earlier and never removed
      continue;
    }
    if (!started && HasTimerExpired(replyTimer_)) {
      Disconnect();  // busy: no logout, just the hang-up
      return kResultConnectionLost;
    }
    started = false;
    transport_->PumpMessagesUntil(replyTimer_);
  }
}

void TzeClientCommsEngine::CopyReply(const TzeQueuedMessage& message, void* reply,
                                     uint32_t replySize, bool replyIsStream) {
  if (!reply || message.totalLength == 0) return;
  // The data may sit in a stream or a block, whichever form the server chose for it.
  const uint8_t* bytes = message.stream ? message.stream->Memory() : message.block;
  if (!bytes) return;
  if (replyIsStream) {
    static_cast<rtl::TStream*>(reply)->WriteBuffer(bytes, message.totalLength);
  } else {
    const uint32_t count = std::min(replySize, message.totalLength);
    if (count > 0) std::memcpy(reply, bytes, count);
  }
}

void TzeClientCommsEngine::DropQueuedReplies() {
  TzePadLockGuard guard(lock_);
  while (!queue_.IsEmpty()) {
    queue_.Peek();
    queue_.RemoveHead();
  }
}

bool TzeClientCommsEngine::HandleReceiveMsg(uint32_t id, const uint8_t* message, size_t length) {
  TzePadLockGuard guard(lock_);
  // Only whole packets whose header agrees with what arrived are taken; anything else cannot be
  // read safely and is dropped.
  if (!message || length < kPacketHeaderSize) return true;
  const TzePacketHeader header = ReadPacketHeader(message);
  if (header.packetLength != length) return true;
  const uint8_t* data = message + kPacketHeaderSize;
  const auto dataLength = static_cast<uint32_t>(length - kPacketHeaderSize);
  const bool kept = header.firstPacket ? queue_.Append(header.msgId, id, header.isStream,
                                                      dataLength, header.totalLength, data,
                                                      header.errorCode)
                                        : queue_.AddData(header.msgId, id, dataLength, data);
  // A peer that leaves more unfinished than any reply needs is not listened to any longer.
  if (!kept) {
    transport_->HangUp(id);
    return true;
  }
  if (!header.lastPacket) {
    // The wait limit applies between packets.
    StartTimer(replyTimer_, replyWait_);
    if (transport_->NeedsAck() && connectionId_ != 0) {
      try {
        transport_->SendMsg(connectionId_, ackHeader_, sizeof ackHeader_);
      } catch (const rtl::Exception&) {
        // The transport has hung up; the wait ends on that.
      }
    }
  }
  return true;
}

void TzeClientCommsEngine::HandleHangUp(uint32_t id) {
  TzePadLockGuard guard(lock_);
  if (id == connectionId_) connectionId_ = 0;
  queue_.DropConnection(id);
  serverName_.clear();
}

void TzeClientCommsEngine::HandleDatagram(const std::string& sender, const uint8_t* data,
                                          size_t length) {
  TzePadLockGuard guard(lock_);
  std::string name, address;
  if (!ParseServerAnswer(data, length, name, address)) return;
  serverList_.push_back(JoinServerName(name, address));
}

void TzeClientCommsEngine::GetServerNames(std::vector<std::string>& list, int32_t waitMs) {
  // The transport itself tells: an engine may be given a ready transport without its class.
  if (ProtocolTypeOf(protocolClass_) == TzeProtocolType::ptSingleUser ||
      dynamic_cast<const TzeSingleUserProtocol*>(transport_.get()) != nullptr) {
    list.assign(1, kLocalServer);
    return;
  }
  transport_->SetIdleHandled(static_cast<bool>(OnIdle));
  transport_->StartReceiveDatagrams();
  struct StopReceiving {
    TzeBaseCommsProtocol& t;
    ~StopReceiving() {
      try {
        t.StopReceiveDatagrams();
      } catch (...) {
      }
    }
  } stop{*transport_};
  {
    TzePadLockGuard guard(lock_);
    serverList_.clear();
  }
  const int32_t discoveryTime = waitMs > kDiscoveryTimeWait ? waitMs : transport_->DiscoveryTime();
  const int32_t period = std::min(discoveryTime, kMaxResendPeriodMs);
  const std::vector<uint8_t> findServers = MakeFindServers();
  TzeElapsedTimer overall;
  StartTimer(overall, discoveryTime);
  do {
    transport_->SendDatagram("", findServers.data(), findServers.size());
    TzeElapsedTimer resend;
    StartTimer(resend, period);
    while (!HasTimerExpired(resend)) transport_->PumpMessagesUntil(resend);
  } while (!HasTimerExpired(overall));
  TzePadLockGuard guard(lock_);
  list = serverList_;
}

}  // namespace ze
