// TzeDatabase.
#include "zeclient/components/database.h"

#include <utility>

#include "platform/dataset/dataset.h"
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
  } else if (HandleGone()) {
    // Kept open across a lost connection: what its tables and the program ask of it now goes to
    // the database opened again, never to the old one's id on another connection.
    ReleaseHandle();
    OpenHandle();
  }
  return handle_;
}

bool TzeDatabase::HandleGone() const {
  if (handle_ == nullptr) return true;
  const auto* client = dynamic_cast<const TZEClientDatabase*>(handle_);
  return client != nullptr && client->ConnectionAnswer() != kResultOk;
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
  ReleaseHandle();
}

void TzeDatabase::ReleaseHandle() {
  if (handle_ == nullptr) return;
  const bool gone = HandleGone();
  // Forgotten before the close can fail: the client session keeps what it could not close and
  // frees it with itself.
  TttBaseDatabase* handle = std::exchange(handle_, nullptr);
  // Tables still open across a lost connection hold cursors in it: they free them as they close,
  // and the client session frees the database with itself.
  if (gone && handle->Cursors().Count() > 0) return;
  // The client session that opened it, whether or not the session has made a new one since: the
  // close goes out on the database's own connection or not at all.
  auto* client = dynamic_cast<TttBaseSession*>(handle->Owner());
  if (client == nullptr) return;
  RaiseIfError(Engine().CloseDatabase(client, handle));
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
