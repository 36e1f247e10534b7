// TzeClientSession: server choice, login, the server session and the session-level requests.
#include "zeclient/engine/client_session.h"

#include <algorithm>
#include <mutex>

#include "platform/forms/message_boxes.h"
#include "platform/kernel/text.h"
#include "zeclient/base/client_config.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/short_str.h"
#include "zeclient/base/small_text.h"
#include "zeclient/engine/client_database.h"
#include "zeclient/engine/database_list_table.h"
#include "zeclient/engine/field_conversion.h"
#include "zeclient/engine/login_dialog.h"
#include "zeclient/engine/pick_server_dialog.h"
#include "zeclient/transport/client_comms_engine.h"

namespace ze {
namespace {

// The number of times LoginLoop asks for credentials again after the server rejects them, unless
// SetLoginRetryCount changes it.
constexpr uint8_t kDefaultLoginRetries = 3;
constexpr size_t kIdSize = 4;
// Room for GetNetUserName to write a name of up to kSessionNameMax characters plus its terminator.
constexpr size_t kUserNameBuffer = kSessionNameMax + 1;

// Returns at most max characters from the front; shorter text comes back whole.
std::string Cut(std::string_view text, size_t max) {
  return std::string(text.substr(0, std::min(text.size(), max)));
}

// The process-wide settings. Never destroyed: a session may still open while the process ends.
struct SessionSettings {
  // Guards every field below. Readers copy what they need under it and use the copy after
  // unlocking.
  std::mutex lock;
  std::string presetUserName;
  std::string presetPassword;
  uint8_t loginRetries = kDefaultLoginRetries;
  TzeSessionOpenNotification openNotification;
  TzeCommsEngineMaker engineMaker;
};

SessionSettings& Settings() {
  static auto* settings = new SessionSettings;
  return *settings;
}

// The maker is copied under the lock and called after it is released, so a maker may itself call
// SetCommsEngineMaker without deadlocking on the non-recursive mutex. Without a maker, the real
// comms engine is built.
std::unique_ptr<TzeClientCommsEngine> MakeCommsEngine(const std::string& clientName) {
  TzeCommsEngineMaker maker;
  {
    std::lock_guard guard(Settings().lock);
    maker = Settings().engineMaker;
  }
  const TzeProtocolClass protocolClass = GetProtocolClassFromConfig();
  if (maker) return maker(clientName, protocolClass);
  return std::make_unique<TzeClientCommsEngine>(clientName, protocolClass);
}

// Same copy-then-call pattern as MakeCommsEngine: the notification runs unlocked, so it may change
// the settings.
void Notify(TzeClientSession& session, bool starting, TzeResult result) {
  TzeSessionOpenNotification notification;
  {
    std::lock_guard guard(Settings().lock);
    notification = Settings().openNotification;
  }
  if (notification) notification(session, starting, result);
}

// One server answering several broadcasts is one choice; the choice is offered in name order.
void SortWithoutDuplicates(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return rtl::CompareText(a, b) < 0;
  });
  // std::unique only drops neighbours, hence the sort first. stable_sort keeps equal names in
  // arrival order, so the first received spelling of each server survives.
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::string& a, const std::string& b) {
                            return rtl::SameText(a, b);
                          }),
              names.end());
}

// The path of the add-alias parameters: what follows "PATH:" (or the whole text), up to the first
// ';', without a leading and a trailing double quote.
std::string AliasPath(const char* parameters) {
  std::string text = parameters != nullptr ? parameters : "";
  // The marker is the client string for kClientPath plus ':', cut to five characters. With marker
  // "PATH:", the text PATH:"C:\data";RO becomes "C:\data";RO, then "C:\data", then C:\data;
  // without the marker the whole text is used.
  const std::string marker = Cut(ClientStrings().GetString(kClientPath) + ":", 5);
  const size_t at = text.find(marker);
  std::string path = at == std::string::npos ? text : text.substr(at + marker.size());
  CutAtChar(path, ';');
  // At most one quote is removed at each end, and only if present.
  if (!path.empty() && path.front() == '"') path.erase(0, 1);
  if (!path.empty() && path.back() == '"') path.pop_back();
  return path;
}

}  // namespace

void SetLoginPreset(std::string_view userName, std::string_view password) {
  std::lock_guard guard(Settings().lock);
  // Both values are cut to kLoginNameMax characters. An empty user name later means no preset, so
  // opening goes through LoginLoop.
  Settings().presetUserName = Cut(userName, kLoginNameMax);
  Settings().presetPassword = Cut(password, kLoginNameMax);
}

void SetLoginRetryCount(uint8_t count) {
  std::lock_guard guard(Settings().lock);
  Settings().loginRetries = count;
}

void SetSessionOpenNotification(TzeSessionOpenNotification notification) {
  std::lock_guard guard(Settings().lock);
  Settings().openNotification = std::move(notification);
}

void SetCommsEngineMaker(TzeCommsEngineMaker maker) {
  std::lock_guard guard(Settings().lock);
  Settings().engineMaker = std::move(maker);
}

TzeClientSession::TzeClientSession(TttBapiListItem* engine, TzeClientCommsEngine* commsEngine,
                                   const char* networkDirectory, const char* sessionName,
                                   TttCollection* sessions)
    : TttBaseSession(engine, networkDirectory, sessionName, sessions) {
  // Zero-filled so the name is terminated even when GetNetUserName writes nothing.
  char name[kUserNameBuffer] = {};
  GetNetUserName(name, sizeof name);
  userName_ = name;
  // A comms engine passed in is borrowed and never freed here. Otherwise one is made and owned
  // through ownedEngine_, and it is started only if the maker returned one.
  if (commsEngine != nullptr) {
    commsEngine_ = commsEngine;
  } else {
    ownedEngine_ = MakeCommsEngine(userName_);
    commsEngine_ = ownedEngine_.get();
    if (commsEngine_ != nullptr) commsEngine_->Startup();
  }
}

TzeClientSession::~TzeClientSession() {
  uint8_t request[kIdSize];
  StoreU32(request, serverSessionId_);
  // The end-session request goes out before anything is freed, carrying the server session id; its
  // result is kept as the last error since a destructor returns nothing.
  SetLastError(SendRequest(kMsgEndSession, request, kIdSize, false, nullptr, 0, false));
  // The cursors of the databases may still speak to the server while they close, so they go
  // while the comms engine is there.
  ListCursors().Clear();
  Databases().Clear();
  // The owned engine goes only after the databases. commsEngine_ is nulled so any later request
  // answers kResultUnknownNetworkError instead of reaching a freed engine.
  ownedEngine_.reset();
  commsEngine_ = nullptr;
}

void TzeClientSession::SetServerName(std::string_view name) {
  serverName_ = Cut(name, kSessionNameMax);
}

bool TzeClientSession::IsConnected() const {
  // The session counts as connected only when there is an engine, that engine reports a
  // connection, and this session's own connection number gets kResultOk from it.
  return commsEngine_ != nullptr && commsEngine_->IsConnected() &&
         ConnectionAnswer() == kResultOk;
}

TzeResult TzeClientSession::ConnectionAnswer() const {
  // Without an engine there is nothing to report as lost, so the answer is kResultOk.
  return commsEngine_ != nullptr ? commsEngine_->ConnectionAnswer(connection_) : kResultOk;
}

TzeResult TzeClientSession::SendRequest(uint32_t msgId, const void* request,
                                        uint32_t requestLength, bool requestIsStream,
                                        void* reply, uint32_t replySize, bool replyIsStream) {
  if (commsEngine_ == nullptr) return Answer(kResultUnknownNetworkError);
  return commsEngine_->RequestOn(connection_, msgId, request, requestLength, requestIsStream,
                                 reply, replySize, replyIsStream);
}

// ----- Opening

TzeResult TzeClientSession::ClientSessionOpen() {
  Notify(*this, true, kResultOk);
  // An engine that is already connected skips server choice and login. The session adopts that
  // connection and begins a server session on it, taking its id from the 4-byte reply, or 0 when
  // the request fails.
  if (commsEngine_ != nullptr && commsEngine_->IsConnected()) {
    connection_ = commsEngine_->ConnectionNumber();
    uint8_t reply[kIdSize] = {};
    const TzeResult result =
        SendRequest(kMsgBeginSession, nullptr, 0, false, reply, kIdSize, false);
    serverSessionId_ = result == kResultOk ? LoadU32(reply) : 0;
    return Answer(result);
  }
  // The server name comes, in order, from a name set before opening, then the configured one, then
  // a search that may ask the user.
  if (serverName_.empty()) serverName_ = Cut(GetServerNameFromConfig(), kSessionNameMax);
  if (serverName_.empty()) FindServer();
  TzeResult result = kResultServerNotFound;
  if (serverName_.empty()) {
    result = kResultServerNotFound;
  } else if (commsEngine_ == nullptr) {
    result = kResultUnknownNetworkError;
  } else {
    std::string presetUser;
    std::string presetPassword;
    {
      std::lock_guard guard(Settings().lock);
      presetUser = Settings().presetUserName;
      presetPassword = Settings().presetPassword;
    }
    // With a preset user, the connection is tried once with the preset pair and no dialog;
    // otherwise LoginLoop may ask.
    result = presetUser.empty() ? LoginLoop()
                                : commsEngine_->Connect(serverName_, presetUser, presetPassword);
    // The connection number is taken only after a successful connect; on failure connection_ keeps
    // its earlier value.
    if (result == kResultOk) connection_ = commsEngine_->ConnectionNumber();
  }
  SetLastError(result);
  // The notification's second call reports the result of choosing a server and connecting.
  Notify(*this, false, result);
  return LastError();
}

void TzeClientSession::FindServer() {
  // Cleared first, so with no engine, no server found or no choice made, the name stays empty and
  // opening answers kResultServerNotFound.
  serverName_.clear();
  if (commsEngine_ == nullptr) return;
  std::vector<std::string> names;
  // The find-servers handler is told before and after the engine collects names.
  DoFindServers(true);
  commsEngine_->GetServerNames(names);
  DoFindServers(false);
  SortWithoutDuplicates(names);
  // A single server is taken without asking; only two or more distinct names go to the chooser.
  if (names.size() == 1) {
    serverName_ = Cut(names.front(), kSessionNameMax);
  } else if (names.size() > 1) {
    std::string chosenName;
    bool chosen = false;
    DoChooseServer(names, chosenName, chosen);
    if (chosen) serverName_ = Cut(chosenName, kSessionNameMax);
  }
}

TzeResult TzeClientSession::LoginLoop() {
  uint8_t retries;
  {
    std::lock_guard guard(Settings().lock);
    retries = Settings().loginRetries;
  }
  std::string userName;
  std::string password;
  bool accepted = false;
  // The first attempt uses an empty name and password, and only kResultInvalidUserPassword leads
  // to asking. Each retry beeps, asks, and stops when the user declines. With three retries at
  // most four connects are made; with zero, just the first.
  TzeResult result = commsEngine_->Connect(serverName_, userName, password);
  for (uint8_t retry = 0; retry < retries && result == kResultInvalidUserPassword; ++retry) {
    forms::MessageBeep(forms::kBeepDefault);
    DoLogin(userName, password, accepted);
    if (!accepted) break;
    result = commsEngine_->Connect(serverName_, userName, password);
    // A failed retry beeps here and, if the loop goes on, again before the next prompt.
    if (result != kResultOk) forms::MessageBeep(forms::kBeepDefault);
  }
  return result;
}

void TzeClientSession::DoChooseServer(const std::vector<std::string>& serverNames,
                                      std::string& serverName, bool& chosen) {
  chosen = false;
  // A set OnChooseServer handler replaces the dialog entirely. Its chosen name is not cut here,
  // but FindServer cuts it.
  if (OnChooseServer) {
    OnChooseServer(*this, serverNames, serverName, chosen);
    return;
  }
  chosen = RunPickServerDialog(serverNames, serverName);
  if (chosen) serverName = Cut(serverName, kSessionNameMax);
}

void TzeClientSession::DoFindServers(bool started) {
  if (OnFindServers) OnFindServers(*this, started);
}

void TzeClientSession::DoLogin(std::string& userName, std::string& password, bool& accepted) {
  accepted = false;
  if (OnLogin) {
    OnLogin(*this, userName, password, accepted);
  } else {
    accepted = RunLoginDialog(serverName_, userName, password);
  }
  // Whatever the handler or dialog left, both values are cut to kLoginNameMax before they reach
  // Connect.
  userName = Cut(userName, kLoginNameMax);
  password = Cut(password, kLoginNameMax);
}

// ----- Requests

TzeResult TzeClientSession::AddAlias(uintptr_t, const char* aliasName, const char*,
                                     const char* parameters, bool) {
  // Zero-filled fixed layout: the alias name fills the first kRequestNameWidth bytes and the path
  // from AliasPath follows right after.
  uint8_t request[kAddAliasRequestSize] = {};
  PutShortStr(request, 0, kRequestNameWidth, aliasName != nullptr ? aliasName : "");
  PutShortStr(request, kRequestNameWidth, kRequestPathWidth, AliasPath(parameters));
  return Answer(SendRequest(kMsgAddAlias, request, kAddAliasRequestSize, false, nullptr, 0,
                            false));
}

TzeResult TzeClientSession::CloseDatabase(TttBaseDatabase*& database) {
  // Preset so that a handle that is not a client database, or one without a server id, answers
  // kResultInvalidHandle and leaves database untouched.
  SetLastError(kResultInvalidHandle);
  auto* client = dynamic_cast<TZEClientDatabase*>(database);
  if (client == nullptr || client->ServerDatabaseId() == kNoServerId) return LastError();
  uint8_t request[kIdSize];
  StoreI32(request, client->ServerDatabaseId());
  // The database's id belongs to the connection it was opened on: sent on no other.
  const TzeResult result =
      client->SendRequest(kMsgCloseDatabase, request, kIdSize, false, nullptr, 0, false);
  // With the connection gone the server has closed it already: keeping the object would only
  // leave a handle nobody can close.
  if (result == kResultOk || result == kResultConnectionLost ||
      result == kResultServerNotFound) {
    delete client;
    database = nullptr;
  }
  return Answer(result);
}

TzeResult TzeClientSession::GetErrorString(TzeResult code, char* buffer) {
  if (buffer == nullptr) return Answer(kResultInvalidParameter);
  BdeErrorText(code, buffer);
  return Answer(kResultOk);
}

TzeResult TzeClientSession::OpenDatabaseList(TttBaseTable*& cursor) {
  cursor = nullptr;
  // A session whose connection went asks nothing on a later one.
  if (const TzeResult gone = ConnectionAnswer(); gone != kResultOk) return Answer(gone);
  auto list = std::make_unique<TzeDatabaseListTable>(this, commsEngine_, &ListCursors());
  const TzeResult result = list->OpenCursor();
  // On failure the unique_ptr frees the list and cursor stays null.
  if (result == kResultOk) cursor = list.release();
  return Answer(result);
}

TzeResult TzeClientSession::OpenDatabaseInternal(std::span<const uint8_t> description,
                                                 uint32_t openMode, uint32_t shareMode,
                                                 const char* password, uint16_t optionCount,
                                                 std::span<const uint8_t> optionDescs,
                                                 std::span<const uint8_t> optionValues,
                                                 TttBaseDatabase*& database) {
  database = nullptr;
  // Preset so that a session that is not connected answers kResultInvalidHandle without building a
  // database.
  SetLastError(kResultInvalidHandle);
  if (!IsConnected()) return LastError();
  auto opened = std::make_unique<TZEClientDatabase>(
      this, commsEngine_, optionValues, optionDescs, optionCount, password, openMode, shareMode,
      description.size() >= kDbDescSize ? description.data() : nullptr, &Databases());
  uint8_t request[kOpenDatabaseRequestSize] = {};
  PutShortStr(request, 0, kRequestPathWidth, opened->GetPhysicalPath());
  // The request is the physical path, then one byte from ReadWriteFlag and one from SharedFlag
  // right after it.
  request[kRequestPathWidth] = ReadWriteFlag(openMode);
  request[kRequestPathWidth + 1] = SharedFlag(shareMode);
  uint8_t reply[kIdSize] = {};
  const TzeResult result = SendRequest(kMsgOpenDatabase, request, kOpenDatabaseRequestSize,
                                       false, reply, kIdSize, false);
  if (result == kResultOk) {
    // The database is handed out only once the server has given it an id; on failure the
    // unique_ptr deletes it.
    opened->SetServerDatabaseId(LoadI32(reply));
    database = opened.release();
  }
  return Answer(result);
}

TzeResult StartClientSession(TttBapiListItem* engine, TttCollection* sessions,
                             TzeClientCommsEngine* commsEngine, const char* sessionName,
                             TzeClientSession*& session) {
  session = nullptr;
  auto started =
      std::make_unique<TzeClientSession>(engine, commsEngine, nullptr, sessionName, sessions);
  // session is set only on success. A failed session is destroyed here, which runs its
  // destructor's end-session request.
  const TzeResult result = started->ClientSessionOpen();
  if (result == kResultOk) session = started.release();
  return result;
}

}  // namespace ze
