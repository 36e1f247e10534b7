// TzeClientCommsEngine: the client's single road to a ZovadEzare server. It owns one client-side
// transport, logs in over it, sends every request as packets, waits for the reply while pumping
// the transport, and hands back the reply's data and 16-bit result. It also finds servers by
// broadcast.
//
// Everything runs on the thread that made the engine: replies arrive only while a wait pumps the
// transport. A Request made from inside another one's wait (an idle handler, a timer) gets 8455 at
// once and the request under way goes on undisturbed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/stream.h"
#include "zeclient/base/elapsed_timer.h"
#include "zeclient/base/pad_lock.h"
#include "zeclient/base/protocol_class.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/transport/comms_protocol.h"
#include "zeclient/transport/data_message_queue.h"
#include "zeclient/transport/packet.h"
#include "zeclient/transport/transport_factories.h"

namespace ze {

// Login request, 64 bytes, zero-filled: client name and user name, short strings of 32 bytes.
constexpr size_t kLoginRequestSize = 64;
constexpr size_t kLoginClientNameOffset = 0;
constexpr size_t kLoginUserNameOffset = 32;
constexpr size_t kLoginNameWidth = 32;

// Login reply, 25 bytes, little-endian:
//    0 u32 client id          4 u32 server version     8 u32 scrambling seed
//   12 u32 keep-alive ms     16 u32 sweep period ms   20 u32 unanswered keep-alive limit
//   24 u8  password mix flag (nonzero: the password's hash is mixed into the seed)
constexpr size_t kLoginReplySize = 25;
constexpr size_t kLoginReplyClientId = 0;
constexpr size_t kLoginReplyVersion = 4;
constexpr size_t kLoginReplySeed = 8;
constexpr size_t kLoginReplyKeepAlive = 12;
constexpr size_t kLoginReplySweep = 16;
constexpr size_t kLoginReplyMaxUnanswered = 20;
constexpr size_t kLoginReplyPasswordMix = 24;

constexpr uint32_t kClientVersion = 15600;
constexpr int32_t kReplyWaitMs = 3600000;

// The seed both ends use after a login: the server's seed, mixed with the password's ELF hash when
// the server asks for it. The password itself never travels.
uint32_t LoginSeed(uint32_t serverSeed, bool passwordMix, const std::string& password);

class TzeClientCommsEngine {
 public:
  // Makes the transport of the class as a client. Raises EzeCommsException when the class has no
  // transport in this build.
  TzeClientCommsEngine(const std::string& clientName, TzeProtocolClass protocolClass);
  // Takes a ready client-side transport.
  TzeClientCommsEngine(const std::string& clientName,
                       std::unique_ptr<TzeBaseCommsProtocol> transport,
                       TzeProtocolClass protocolClass = nullptr);
  virtual ~TzeClientCommsEngine();
  TzeClientCommsEngine(const TzeClientCommsEngine&) = delete;
  TzeClientCommsEngine& operator=(const TzeClientCommsEngine&) = delete;

  std::string GetLocalName() const;
  std::string GetNetName() const;

  // Calls the server (text: name '@' address) and logs in: 0, the server's refusal code, 11278 when
  // no connection could be made, 12039 for a server too old, 10036 when the server refuses the
  // login check. A connection that ends at the check while the server no longer takes calls
  // answers its own failure (11276) instead: the server went, not the password.
  virtual TzeResult Connect(const std::string& server, const std::string& userName,
                            const std::string& password);
  // Fills the list with the servers that answered a discovery broadcast ("name@address", or the
  // name alone when both are equal), as often as they answered. The broadcast lasts waitMs, or the
  // transport's DiscoveryTime when waitMs is kDiscoveryTimeWait (or below it).
  static constexpr int32_t kDiscoveryTimeWait = 0;
  virtual void GetServerNames(std::vector<std::string>& list,
                              int32_t waitMs = kDiscoveryTimeWait);
  // Logs out (when no request is under way) and hangs up.
  virtual void Disconnect();
  virtual bool IsConnected() const { return connectionId_ != 0; }
  // Which connection the engine holds: every connection it makes has a number of its own, never
  // given again; 0 while it holds none. A handle keeps the number of the connection it was opened
  // on: its server ids mean something on that connection alone.
  virtual uint32_t ConnectionNumber() const { return IsConnected() ? connectionNumber_ : 0; }
  // What a request made for a handle opened on `connection` meets: 0 while the engine still holds
  // that connection (or for 0, a handle tied to none); 11276 once it has gone, whether the engine
  // holds a later one or none (11278 is for a server tried and not reached).
  TzeResult ConnectionAnswer(uint32_t connection) const;

  // Sends one request and takes its reply; returns the reply's result (or the engine's own code).
  // With requestIsStream, `request` points to an rtl::TStream whose whole content is sent (the
  // length is ignored); otherwise to requestLength bytes. With replyIsStream, `reply` points to an
  // rtl::TStream that receives the reply's data from position 0; otherwise to replySize bytes, of
  // which the reply fills at most replySize (the rest of the block is left as it was). A reply with
  // a nonzero result leaves the target untouched.
  virtual TzeResult Request(uint32_t msgId, const void* request, uint32_t requestLength,
                            bool requestIsStream, void* reply, uint32_t replySize,
                            bool replyIsStream);
  // Request for a handle opened on `connection`: once that connection has gone nothing is sent,
  // also when the engine holds a later one (ConnectionAnswer says what).
  TzeResult RequestOn(uint32_t connection, uint32_t msgId, const void* request,
                      uint32_t requestLength, bool requestIsStream, void* reply,
                      uint32_t replySize, bool replyIsStream);
  // Starts the transport (once).
  virtual void Startup();

  // Drops every reply waiting in the queue.
  void DropQueuedReplies();

  uint32_t ConnectionId() const { return connectionId_; }
  uint32_t ClientId() const { return clientId_; }
  const std::string& ClientName() const { return clientName_; }
  const std::string& ServerName() const { return serverName_; }
  TzeBaseCommsProtocol& Transport() { return *transport_; }
  TzeProtocolClass ProtocolClass() const { return protocolClass_; }
  TzeDataMessageQueue& Queue() { return queue_; }
  int32_t ReplyWait() const { return replyWait_; }
  void SetReplyWait(int32_t ms) { replyWait_ = ms; }

  // Fired on every pass of every wait.
  std::function<void(TzeClientCommsEngine& sender)> OnIdle;

  // Transport events.
  bool HandleReceiveMsg(uint32_t id, const uint8_t* message, size_t length);
  void HandleHangUp(uint32_t id);
  void HandleDatagram(const std::string& sender, const uint8_t* data, size_t length);

 private:
  void HookTransport();
  // Whether the server at `address` takes a new call (hung up at once).
  bool ServerTakesCalls(const std::string& address);
  // Sends the request in packets. A connection the transport hangs up while a packet is being
  // sent is lost: 11276.
  TzeResult SendRequest(uint32_t msgId, const void* request, uint32_t requestLength,
                        bool requestIsStream);
  // Pumps until a whole message is at the head of the queue and hands it out. 11276 when the
  // connection is lost or the reply wait runs out (which also hangs up).
  TzeResult WaitForMessage(const TzeQueuedMessage*& message);
  void CopyReply(const TzeQueuedMessage& message, void* reply, uint32_t replySize,
                 bool replyIsStream);

  std::string clientName_;
  TzeProtocolClass protocolClass_;
  std::unique_ptr<TzeBaseCommsProtocol> transport_;
  uint32_t connectionId_ = 0;
  uint32_t connectionNumber_ = 0;  // of the last connection made
  std::string serverName_;
  uint32_t clientId_ = 0;
  int32_t replyWait_ = kReplyWaitMs;
  TzeElapsedTimer replyTimer_;
  bool busy_ = false;
  uint8_t ackHeader_[kPacketHeaderSize] = {};
  std::vector<uint8_t> sendBuffer_;
  TzeDataMessageQueue queue_;
  std::vector<std::string> serverList_;
  TzePadLock lock_;
};

}  // namespace ze
