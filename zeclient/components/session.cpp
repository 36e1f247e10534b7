// TzeSession.
#include "zeclient/components/session.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/dataset/try_finally.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/component_errors.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/database.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/engine_access.h"
#include "zeclient/engine/bde_records.h"
#include "zeclient/engine/client_engine.h"

namespace ze {
namespace {

// A database description as the session reads it; its path field (kDescriptionPathMax
// characters) sits at this offset.
constexpr size_t kDescriptionBufferSize = 360;
constexpr size_t kDescriptionPathOffset = 64;
// The alias name at the head of each row of the alias list.
constexpr size_t kAliasRowNameWidth = 32;

std::string ZeroTerminated(const uint8_t* text, size_t max) {
  const auto* start = reinterpret_cast<const char*>(text);
  return std::string(start, strnlen(start, max));
}

}  // namespace

TzeSession::TzeSession(classes::TComponent* owner) : TzeDBListItem(owner) {
  SetLevel(2);
  SetCommsEngineName(GetDefaultCommsEngineChecked().CommsEngineName());
}

TzeSession::~TzeSession() {
  try {
    if (IsDefault()) SetIsDefault(false);
    // Still default: the engine's only session, which the engine marked again. When that engine
    // is the default one, the role goes back to "[automatic]".
    if (IsDefault()) {
      TzeCommsEngine* engine = GetCommsEngine();
      if (engine != nullptr && engine->IsDefault()) engine->SetIsDefault(false);
      if (IsDefault()) SetIsDefault(false);
    }
  } catch (...) {
    db::HandleApplicationException();
  }
  CloseAndLeave();
  // Its databases let go of it now, while it is still a session: one placed on a form passes the
  // cleared session name on to its tables, which ask this session for its name as they go.
  FreeChildList();
}

void TzeSession::SetSessionName(const std::string& name) {
  if (FindSession(name) != nullptr) {
    RaiseComponentError(this, DatasetTextFmt(kDsSessionExists, {name}));
  }
  SetDBName(name);
}

bool TzeSession::IsDefault() {
  TzeCommsEngine* engine = GetCommsEngine();
  return engine != nullptr && engine->IsDefault() && defaultMark_;
}

void TzeSession::SetIsDefault(bool value) {
  if (value == defaultMark_) return;
  if (TzeCommsEngine* engine = GetCommsEngine()) {
    engine->SetDefaultSession(this, value);
  } else {
    defaultMark_ = false;
  }
}

TzeClientSession* TzeSession::GetClientSession() {
  if (!Active()) Open();
  if (ConnectionLost()) RenewConnection();
  return clientSession_;
}

TzeCommsEngine* TzeSession::GetCommsEngine() { return static_cast<TzeCommsEngine*>(GetOwner()); }

bool TzeSession::ConnectionLost() const {
  return clientSession_ != nullptr && !clientSession_->IsConnected();
}

void TzeSession::GetAliasNames(forms::TStrings& list) {
  TzeCommsEngine* engine = GetCommsEngine();
  const bool engineWasOpen = engine != nullptr && engine->Active();
  const bool wasOpen = Active();
  auto closeAgain = [&] {
    if (!wasOpen && Active()) Close();
    if (!engineWasOpen && engine != nullptr && engine->Active()) engine->Close();
  };
  db::TryFinally(
      [&] {
        // Opens a closed session, and connects again one whose connection has gone.
        TzeClientSession* client = GetClientSession();
        list.BeginUpdate();
        TttBaseTable* cursor = nullptr;
        db::TryFinally(
            [&] {
              RaiseIfError(Engine().OpenDatabaseList(client, cursor));
              std::vector<uint8_t> row(kDbDescSize);
              // Only the end of the list ends the walk; any other answer is an error, never a
              // shorter list.
              for (;;) {
                const TzeResult result =
                    Engine().GetNextRecord(cursor, kNoLock, row.data(), nullptr);
                if (result == kResultEof) break;
                RaiseIfError(result);
                const std::string name = ZeroTerminated(row.data(), kAliasRowNameWidth);
                if (list.IndexOf(name) < 0) list.Add(name);
              }
            },
            [&] {
              if (cursor != nullptr) Engine().CloseCursor(cursor);
              list.EndUpdate();
            });
      },
      closeAgain);
}

bool TzeSession::IsAlias(const std::string& name) { return IsAliasName(this, name); }

std::string TzeSession::GetAliasPath(const std::string& alias) {
  if (!IsAlias(alias)) return {};
  std::vector<uint8_t> description(kDescriptionBufferSize, 0);
  // The server knows the alias: a description it could not give is an error, not an empty path.
  RaiseIfError(Engine().GetDatabaseDesc(GetClientSession(), alias.c_str(), description));
  return ZeroTerminated(description.data() + kDescriptionPathOffset, kDescriptionPathMax);
}

void TzeSession::DoOnStartup() {
  if (OnStartup) OnStartup(*this);
}

// ----- Overrides of the base

void TzeSession::CloseChildren() {
  TzeDBListItem::CloseChildren();
  FreeClientSession();
}

void TzeSession::FreeClientSession() {
  delete clientSession_;  // leaves the client engine's sessions as it goes
  clientSession_ = nullptr;
  FreeGoneSessions(true);
}

void TzeSession::FreeGoneSessions(bool all) {
  std::erase_if(goneSessions_, [all](const std::unique_ptr<TzeClientSession>& gone) {
    return all || (gone->Databases().Count() == 0 && gone->ListCursors().Count() == 0);
  });
}

std::unique_ptr<TzeDBList> TzeSession::CreateChildList() {
  return std::make_unique<TzeDatabaseList>();
}

TzeDBListItem* TzeSession::FindOwnerItem(const std::string& name) {
  return name.empty() ? FindDefaultCommsEngine() : FindCommsEngine(name);
}

void TzeSession::RaiseNotClosed() {
  RaiseComponentError(this, DatasetText(kDsSessionMustBeClosed));
}

void TzeSession::RaiseNotOpen() { RaiseComponentError(this, DatasetText(kDsSessionMustBeOpen)); }

void TzeSession::DoOpen() {
  DoOnStartup();
  if (!ClientEngineStarted() && StartClientEngine() != kResultOk) {
    RaiseComponentError(this, DatasetText(kDsCannotStartEngine));
  }
  clientSession_ = ConnectClientSession();
}

TzeClientSession* TzeSession::ConnectClientSession() {
  TzeCommsEngine* engine = GetCommsEngine();
  TzeClientSession* made = nullptr;
  RaiseIfError(Engine().NewSession(nullptr, made,
                                   engine != nullptr ? engine->ClientCommsEngine() : nullptr));
  std::unique_ptr<TzeClientSession> session(made);
  session->OnChooseServer = OnChooseServer;
  session->OnFindServers = OnFindServers;
  session->OnLogin = OnLogin;
  if (engine != nullptr && !engine->ServerName().empty()) {
    session->SetServerName(engine->ServerName());
  }
  const TzeResult result = session->ClientSessionOpen();
  if (result != kResultOk) RaiseResultError(result);
  return session.release();
}

void TzeSession::RenewConnection() {
  // Until a new client session is open the old one stays: the next use tries again.
  TzeClientSession* renewed = ConnectClientSession();
  // What was opened through the old one stays in it, and nothing of it goes out on the new
  // connection: each database component opens its database again at its next use, and a table
  // that was open fails until it is opened again (its cursor's place on the server is gone).
  goneSessions_.emplace_back(clientSession_);
  clientSession_ = renewed;
  FreeGoneSessions(false);
}

}  // namespace ze
