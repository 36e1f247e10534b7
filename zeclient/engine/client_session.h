// TzeClientSession: the ZovadEzare session handle, a TttBaseSession bound to one client comms
// engine. It chooses the server (configuration, discovery, or the pick-server dialog), logs in
// (retrying through the login dialog while the server refuses), begins and ends its server
// session, and sends the session-level requests: alias list, add alias, open and close database.
//
// Requests (message id; body, offsets in bytes; reply). Short strings are a length byte and the
// characters in a field of fixed width; bytes after the text are not significant.
//   0x200 begin session   empty                                          4: server session id
//   0x201 end session     0 server session id (4)                        none
//   0x101 close database  0 server database id (4)                       none
//   0x102 alias list      empty                                          rows of 252 bytes
//   0x104 add alias       0 alias (1+31); 32 path (1+219); 252 bytes     none
//   0x105 open database   0 path (1+219); 220 open mode (1 read-write,   4: server database id
//                         0 read-only); 221 share mode (1 shared,
//                         0 exclusive); 222 bytes
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zeclient/base/protocol_class.h"
#include "zeclient/engine/base_session.h"

namespace ze {

class TzeClientCommsEngine;
class TzeClientSession;

inline constexpr uint32_t kMsgBeginSession = 0x200;
inline constexpr uint32_t kMsgEndSession = 0x201;
inline constexpr uint32_t kMsgCloseDatabase = 0x101;
inline constexpr uint32_t kMsgAddAlias = 0x104;
inline constexpr uint32_t kMsgOpenDatabase = 0x105;

inline constexpr size_t kAddAliasRequestSize = 252;
inline constexpr size_t kOpenDatabaseRequestSize = 222;
inline constexpr size_t kRequestNameWidth = 32;   // 31 characters
inline constexpr size_t kRequestPathWidth = 220;  // 219 characters
// Server and user names a session keeps; names and passwords a login sends.
inline constexpr size_t kSessionNameMax = 63;
inline constexpr size_t kLoginNameMax = 31;

// Asked to pick one of several servers: set serverName (63 characters) and chosen.
using TzeChooseServerEvent = std::function<void(
    TzeClientSession& sender, const std::vector<std::string>& serverNames,
    std::string& serverName, bool& chosen)>;
// Told before (started true) and after the server search.
using TzeFindServersEvent = std::function<void(TzeClientSession& sender, bool started)>;
// Asked for a user name and password (31 characters each) after a refused login: set accepted to
// try again with them.
using TzeLoginEvent = std::function<void(TzeClientSession& sender, std::string& userName,
                                         std::string& password, bool& accepted)>;
// Told when a session starts opening (starting true, result 0) and how the open ended.
using TzeSessionOpenNotification =
    std::function<void(TzeClientSession& session, bool starting, TzeResult result)>;
// Makes the comms engine of a session that is given none (the session starts it).
using TzeCommsEngineMaker = std::function<std::unique_ptr<TzeClientCommsEngine>(
    const std::string& clientName, TzeProtocolClass protocolClass)>;

// Process-wide settings of the client sessions. Nothing in the programs changes them, so their
// defaults are the behaviour: no preset login (the login loop runs), 3 retries, no notification,
// the comms engine made for the configured protocol class.
void SetLoginPreset(std::string_view userName, std::string_view password);
void SetLoginRetryCount(uint8_t count);
void SetSessionOpenNotification(TzeSessionOpenNotification notification);
// None puts the default back.
void SetCommsEngineMaker(TzeCommsEngineMaker maker);

class TzeClientSession : public TttBaseSession {
 public:
  // commsEngine: the engine to talk through (kept by the caller), or none: the session makes one
  // for the configured protocol with its user name as the client name, starts it and owns it.
  TzeClientSession(TttBapiListItem* engine, TzeClientCommsEngine* commsEngine,
                   const char* networkDirectory, const char* sessionName,
                   TttCollection* sessions);
  // Ends the server session (0x201, whatever the id), frees the databases and lists, then the
  // comms engine when the session made it. A session whose connection went sends nothing.
  ~TzeClientSession() override;

  // Opens the session: on an engine already connected, begins a server session (0x200);
  // otherwise chooses the server and logs in. 0x2C0E when no server was named, found or chosen.
  // Either way the session is on the engine's connection from then on.
  TzeResult ClientSessionOpen();
  // The engine is connected, on the connection the session opened on (any, before it opened).
  bool IsConnected() const;
  // The number of the engine's connection the session opened on; 0 before it opened.
  uint32_t Connection() const { return connection_; }
  // What the session's requests meet now (TzeClientCommsEngine::ConnectionAnswer): 0 while the
  // connection it opened on is there; once it has gone, 0x2C0C, also when another session on the
  // same engine has made a new one.
  TzeResult ConnectionAnswer() const;
  // The comms engine's Request, on the session's connection alone; its result is not stored. No
  // comms engine: 0x2C07 (stored).
  TzeResult SendRequest(uint32_t msgId, const void* request, uint32_t requestLength,
                        bool requestIsStream, void* reply, uint32_t replySize,
                        bool replyIsStream);

  TzeClientCommsEngine* CommsEngine() const { return commsEngine_; }
  bool OwnsEngine() const { return ownedEngine_ != nullptr; }
  const std::string& UserName() const { return userName_; }
  const std::string& ServerName() const { return serverName_; }
  // Cut to 63 characters; a name set before the open is used without searching.
  void SetServerName(std::string_view name);
  uint32_t ServerSessionId() const { return serverSessionId_; }

  TzeChooseServerEvent OnChooseServer;
  TzeFindServersEvent OnFindServers;
  TzeLoginEvent OnLogin;

  // ----- Operations that go to the server
  // The path is the parameters' text after "PATH:" (or all of it), up to its first ';', without
  // surrounding double quotes. Driver type and persistence are not used.
  TzeResult AddAlias(uintptr_t config, const char* aliasName, const char* driverType,
                     const char* parameters, bool persistent) override;
  // Closes the database on the server (0x101, on the database's own connection) and frees it.
  // 0x2706 for none or one the server never opened (kept). A lost connection also frees it: there
  // is nothing left to close.
  TzeResult CloseDatabase(TttBaseDatabase*& database) override;
  TzeResult GetErrorString(TzeResult code, char* buffer) override;
  TzeResult OpenDatabaseList(TttBaseTable*& cursor) override;
  // Not connected: 0x2706. A database the server refuses is freed.
  TzeResult OpenDatabaseInternal(std::span<const uint8_t> description, uint32_t openMode,
                                 uint32_t shareMode, const char* password, uint16_t optionCount,
                                 std::span<const uint8_t> optionDescs,
                                 std::span<const uint8_t> optionValues,
                                 TttBaseDatabase*& database) override;

  // ----- The user's part of the open
  // Picks one of several servers: OnChooseServer when set, else the pick-server dialog.
  virtual void DoChooseServer(const std::vector<std::string>& serverNames,
                              std::string& serverName, bool& chosen);
  virtual void DoFindServers(bool started);
  // Asks for a user name and password: OnLogin when set, else the login dialog.
  virtual void DoLogin(std::string& userName, std::string& password, bool& accepted);

 private:
  // The server by discovery: one found is taken, several are offered to choose from.
  void FindServer();
  TzeResult LoginLoop();

  TzeClientCommsEngine* commsEngine_ = nullptr;
  std::unique_ptr<TzeClientCommsEngine> ownedEngine_;
  std::string userName_;
  std::string serverName_;
  uint32_t serverSessionId_ = 0;
  uint32_t connection_ = 0;
};

// Makes a client session in `sessions` and opens it. On success the session is handed back; on a
// failed open it is freed (with a comms engine it made) and none is handed back, so that a retry
// starts afresh; an exception frees it too and passes on.
TzeResult StartClientSession(TttBapiListItem* engine, TttCollection* sessions,
                             TzeClientCommsEngine* commsEngine, const char* sessionName,
                             TzeClientSession*& session);

}  // namespace ze
