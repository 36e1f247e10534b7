// TzeDatabase.
#include "zeclient/components/database.h"

#include <cstddef>
#include <utility>

#include "platform/dataset/dataset.h"
#include "platform/dataset/try_finally.h"
#include "zeclient/components/component_errors.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/engine_access.h"
#include "zeclient/components/session.h"
#include "zeclient/components/table.h"
#include "zeclient/components/table_proxy.h"
#include "zeclient/engine/client_database.h"
#include "zeclient/engine/client_session.h"

namespace ze {
namespace {

TzeTableProxy* ProxyOf(TzeDBListItem* item) { return static_cast<TzeTableProxy*>(item); }

}  // namespace

TzeDatabase::TzeDatabase(classes::TComponent* owner) : TzeDBListItem(owner) {
  SetLevel(3);
  if (TzeSession* session = FindDefaultSession()) SetSessionName(session->SessionName());
}

TzeDatabase::~TzeDatabase() {
  for (int32_t i = GetProxyCount(); i-- > 0;) ProxyOf(Children().GetItem(i))->SetDatabaseGone(true);
  CloseAndLeave();
}

void TzeDatabase::SetDatabaseName(const std::string& name) {
  if ((ComponentState() & classes::csReading) == 0) {
    TzeSession& session = GetSessionChecked();
    if (Owner() != nullptr && IsAliasName(&session, name)) {
      RaiseComponentError(this, DatasetTextFmt(kDsDatabaseNameIsAlias, {name}));
    }
    if (HasChildNamed(&session, name)) {
      RaiseComponentError(this, DatasetTextFmt(kDsDatabaseNameExists, {name}));
    }
  }
  SetDBName(name);
}

void TzeDatabase::SetAliasName(const std::string& value) {
  CheckInactive(false);
  aliasName_ = value;
}

template <typename Setter>
void TzeDatabase::ForEachTable(Setter setter) {
  for (int32_t i = GetProxyCount(); i-- > 0;) {
    if (i >= GetProxyCount()) continue;
    if (TzeTable* table = ProxyOf(Children().GetItem(i))->Table()) setter(*table);
  }
}

void TzeDatabase::SetExclusive(bool value) {
  CheckInactive(false);
  exclusive_ = value;
  if (value) ForEachTable([](TzeTable& table) { table.SetExclusive(true); });
}

void TzeDatabase::SetReadOnly(bool value) {
  CheckInactive(false);
  readOnly_ = value;
  if (value) ForEachTable([](TzeTable& table) { table.SetReadOnly(true); });
}

TttBaseDatabase* TzeDatabase::GetDatabaseHandle() {
  if (!Active()) {
    Open();
  } else if (HandleGone() && !TransactionHeld()) {
    // Kept open across a lost connection: what its tables and the program ask of it now goes to
    // the database opened again, never to the old one's id on another connection.
    ReleaseHandle();
    OpenHandle();
  }
  // With a transaction the program began, the old database stays until the program ends it or
  // closes the database: everything asked of it answers the loss, and no write meant for the
  // transaction reaches the server outside it.
  return handle_;
}

bool TzeDatabase::HandleGone() const {
  if (handle_ == nullptr) return true;
  const auto* client = dynamic_cast<const TZEClientDatabase*>(handle_);
  return client != nullptr && client->ConnectionAnswer() != kResultOk;
}

bool TzeDatabase::TransactionHeld() const {
  return handle_ != nullptr && handle_->TransactionState() != 0;
}

TzeSession& TzeDatabase::GetSessionChecked() {
  auto* session = static_cast<TzeSession*>(GetOwner());
  if (session == nullptr) {
    RaiseComponentError(this, DatasetTextFmt(kDsDatabaseNoSession, {DatabaseName()}));
  }
  return *session;
}

// ----- Overrides of the base

void TzeDatabase::CloseChildren() {
  TzeDBListItem::CloseChildren();
  // What cursors the program opened by itself still hold stays in its client session, which
  // frees it with itself.
  db::TryFinally([&] { ReleaseHandle(); }, [&] { strandedHandles_.clear(); });
}

void TzeDatabase::ReleaseHandle() {
  // A closed database has nothing to let go of: its session may itself be going.
  if (handle_ == nullptr && strandedHandles_.empty()) return;
  if (handle_ != nullptr) {
    const bool gone = HandleGone();
    // Forgotten before the close can fail: the client session keeps what it could not close and
    // frees it with itself.
    TttBaseDatabase* handle = std::exchange(handle_, nullptr);
    if (gone && handle->Cursors().Count() > 0) {
      // Tables still open across a lost connection hold cursors in it: it is closed once they
      // have closed them.
      strandedHandles_.push_back(handle);
    } else {
      CloseHandle(handle);
    }
  }
  FreeStrandedHandles();
}

void TzeDatabase::CloseHandle(TttBaseDatabase*& handle) {
  // The client session that opened it, whether or not the session has made a new one since: the
  // close goes out on the database's own connection or not at all.
  auto* client = dynamic_cast<TttBaseSession*>(handle->Owner());
  if (client == nullptr) return;
  RaiseIfError(Engine().CloseDatabase(client, handle));
}

void TzeDatabase::FreeStrandedHandles() {
  for (size_t i = strandedHandles_.size(); i-- > 0;) {
    TttBaseDatabase* handle = strandedHandles_[i];
    if (handle->Cursors().Count() > 0) continue;
    strandedHandles_.erase(strandedHandles_.begin() + static_cast<std::ptrdiff_t>(i));
    // Its connection has gone: the close sends nothing and frees it.
    CloseHandle(handle);
  }
  // The client session a loss left behind goes as soon as nothing opened through it is held.
  if (auto* session = static_cast<TzeSession*>(LinkedOwner())) session->FreeGoneSessions(false);
}

std::unique_ptr<TzeDBList> TzeDatabase::CreateChildList() {
  return std::make_unique<TzeTableProxyList>();
}

void TzeDatabase::ChildAdded(TzeDBListItem* item) { ProxyOf(item)->SetDatabaseGone(false); }

void TzeDatabase::OwnerNameChanged() {
  const std::string name = GetOwnerName();
  for (int32_t i = GetProxyCount(); i-- > 0;) {
    if (i < GetProxyCount()) ProxyOf(Children().GetItem(i))->SetSessionName(name);
  }
}

TzeDBListItem* TzeDatabase::FindOwnerItem(const std::string& name) {
  return name.empty() ? FindDefaultSession() : FindSession(name);
}

void TzeDatabase::RaiseNotClosed() {
  RaiseComponentError(this, DatasetText(kDsDatabaseMustBeClosed));
}

void TzeDatabase::RaiseNotOpen() {
  RaiseComponentError(this, DatasetText(kDsDatabaseMustBeOpen));
}

void TzeDatabase::DoOpen() { OpenHandle(); }

void TzeDatabase::OpenHandle() {
  const std::string alias = aliasName_.empty() ? DatabaseName() : aliasName_;
  TzeSession& session = GetSessionChecked();
  TttBaseDatabase* handle = nullptr;
  RaiseIfError(Engine().OpenDatabase(session.GetClientSession(), alias.c_str(), "",
                                     readOnly_ ? kOpenReadOnly : kOpenReadWrite,
                                     exclusive_ ? kShareExclusive : kShareShared, "", 0, {}, {},
                                     handle));
  handle_ = handle;
}

}  // namespace ze
