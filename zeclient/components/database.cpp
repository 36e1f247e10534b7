// TzeDatabase.
#include "zeclient/components/database.h"

#include "platform/dataset/dataset.h"
#include "zeclient/components/component_errors.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/engine_access.h"
#include "zeclient/components/session.h"
#include "zeclient/components/table.h"
#include "zeclient/components/table_proxy.h"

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
  if (!Active()) Open();
  return handle_;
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
  if (handle_ == nullptr) return;
  TttBaseDatabase* handle = handle_;
  // Forgotten before the close can fail: the session's client session keeps what it could not
  // close and frees it with itself.
  handle_ = nullptr;
  auto* session = static_cast<TzeSession*>(GetOwner());
  TzeClientSession* client = session != nullptr ? session->ClientSessionIfOpen() : nullptr;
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

void TzeDatabase::DoOpen() {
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
