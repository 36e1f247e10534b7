// TzeTable: construction, where the table is, emptying it, and its database.
#include "zeclient/components/table.h"

#include "platform/dataset/try_finally.h"
#include "zeclient/base/short_str.h"
#include "zeclient/components/component_errors.h"
#include "zeclient/components/database.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/engine_access.h"
#include "zeclient/components/table_proxy.h"

namespace ze {

TzeTable::TzeTable(classes::TComponent* owner)
    : TDataSet(owner), proxy_(new TzeTableProxy(this)) {}

TzeTable::~TzeTable() {
  // Closed while our own overrides are still reachable; the proxy goes before the dataset.
  Destroying();
  delete proxy_;
}

void TzeTable::SetName(const std::string& name) {
  TDataSet::SetName(name);
  proxy_->SetName(name.empty() ? std::string() : name + "_Proxy");
}

void TzeTable::Loaded() {
  proxy_->Loaded();
  TDataSet::Loaded();
}

// ----- Where the table is

namespace {

// While a form reads the table, the proxy defers looking its session and database up.
void LoadingState(const TzeTable& table, TzeTableProxy& proxy) {
  if ((table.ComponentState() & classes::csReading) != 0) proxy.SetLoading(true);
}

}  // namespace

std::string TzeTable::DatabaseName() {
  // The name as given until a database is linked: a name, also one an error's words show, never
  // waits for a server to say which database it is.
  TzeDBListItem* database = proxy_->LinkedOwner();
  return database != nullptr ? database->DBName() : proxy_->StoredOwnerName();
}

void TzeTable::SetDatabaseName(const std::string& name) {
  LoadingState(*this, *proxy_);
  proxy_->SetOwnerName(name);
  DataEvent(db::dePropertyChange, 0);
}

std::string TzeTable::SessionName() { return proxy_->GetSessionName(); }

void TzeTable::SetSessionName(const std::string& name) {
  LoadingState(*this, *proxy_);
  proxy_->SetSessionName(name);
  DataEvent(db::dePropertyChange, 0);
}

const std::string& TzeTable::TableName() const { return proxy_->DBName(); }

void TzeTable::SetTableName(const std::string& name) {
  LoadingState(*this, *proxy_);
  proxy_->SetDBName(FileNameOnlyTo(name));
  DataEvent(db::dePropertyChange, 0);
}

void TzeTable::SetExclusive(bool value) {
  proxy_->CheckInactive(true);
  TzeDatabase* database = GetDatabase();
  exclusive_ = value || (database != nullptr && database->Exclusive());
}

void TzeTable::SetReadOnly(bool value) {
  proxy_->CheckInactive(true);
  TzeDatabase* database = GetDatabase();
  readOnly_ = value || (database != nullptr && database->ReadOnly());
}

std::string TzeTable::Version() const { return proxy_->GetVersion(); }

TzeDatabase* TzeTable::GetDatabase() { return proxy_->GetDatabase(); }

TzeSession* TzeTable::GetSession() { return proxy_->GetSession(); }

TttBaseDatabase* TzeTable::DatabaseHandle() {
  TzeDatabase* database = GetDatabase();
  if (database == nullptr) RaiseComponentError(this, DatasetText(kDsTableNoDatabase));
  return database->GetDatabaseHandle();
}

// ----- The database's use

void TzeTable::OpenOwningDatabase(bool open) {
  if (open) {
    proxy_->GetSession();
    TzeDatabase* database = proxy_->GetDatabase();
    if (database == nullptr) RaiseComponentError(this, DatasetText(kDsTableNoDatabase));
    if (databaseUses_ == 0) {
      database->SetActive(true);
      owningDatabase_ = database;
    }
    ++databaseUses_;
    return;
  }
  if (databaseUses_ == 0) RaiseComponentError(this, DatasetText(kDsUnbalancedRelease));
  if (--databaseUses_ > 0) return;
  // The database the first use opened, not whatever the name finds now: looking it up again could
  // list aliases, make a database or fail in the middle of a close.
  TzeDatabase* database = owningDatabase_;
  owningDatabase_ = nullptr;
  // A database being freed, or one already closing (it closes its tables as it goes), is left
  // to finish by itself.
  if (database != nullptr && !proxy_->DatabaseGone() && database->OpenCount() > 0) {
    database->SetActive(false);
  }
}

// ----- Emptying

void TzeTable::EmptyTable() {
  if (Active()) {
    CheckBrowseMode();
    RaiseIfError(Engine().EmptyTable(DatabaseHandle(), cursor_, nullptr, nullptr));
    ClearBuffers();
    DataEvent(db::deDataSetChange, 0);
    return;
  }
  OpenOwningDatabase(true);
  db::TryFinally(
      [&] {
        RaiseIfError(Engine().EmptyTable(DatabaseHandle(), nullptr, TableName().c_str(), nullptr));
      },
      [&] { OpenOwningDatabase(false); });
}

}  // namespace ze
