// TzeTableProxy.
#include "zeclient/components/table_proxy.h"

#include "platform/dataset/dataset.h"
#include "platform/dataset/try_finally.h"
#include "platform/kernel/text.h"
#include "zeclient/components/component_errors.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/database.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/session.h"
#include "zeclient/components/table.h"

namespace ze {

TzeTableProxy::TzeTableProxy(TzeTable* table) : TzeDBListItem(table), table_(table) {
  SetLevel(4);
  if (TzeSession* session = FindDefaultSession()) SetSessionName(session->SessionName());
}

TzeTableProxy::~TzeTableProxy() {
  CloseAndLeave();
  SetSession(nullptr);
}

void TzeTableProxy::SetSession(TzeSession* session) {
  if (session == session_) return;
  if (session_ != nullptr) RemoveFreeNotification(session_);
  session_ = session;
  // A session freed before the proxy must not be left behind as a dangling link.
  if (session_ != nullptr) session_->FreeNotification(this);
}

void TzeTableProxy::Notification(classes::TComponent* component, classes::TOperation operation) {
  TzeDBListItem::Notification(component, operation);
  if (operation == classes::opRemove && component == session_) session_ = nullptr;
}

void TzeTableProxy::SetSessionName(const std::string& name) {
  CheckInactive(true);
  if ((ComponentState() & classes::csReading) != 0 || Loading()) {
    sessionName_ = name;
    sessionNameStreamed_ = true;
    SetSession(nullptr);
    return;
  }
  if (rtl::SameText(name, GetSessionName())) return;
  TzeSession* found = name.empty() ? nullptr : FindSession(name);
  sessionName_ = found != nullptr ? found->SessionName() : name;
  SetSession(found);
  Relink();
}

void TzeTableProxy::Relink() {
  TzeDBListItem* database = LinkedOwner();
  if (database == nullptr) return;
  const std::string databaseName = database->DBName();
  SetOwner(nullptr);
  // Unlinking clears the owner name; the table keeps its database name all the same.
  SetOwnerName(databaseName);
}

const std::string& TzeTableProxy::GetSessionName() {
  if (session_ != nullptr) sessionName_ = session_->SessionName();
  return sessionName_;
}

TzeSession* TzeTableProxy::GetSession() {
  if (session_ == nullptr && !sessionName_.empty()) SetSession(FindSession(sessionName_));
  return session_;
}

TzeDatabase* TzeTableProxy::GetDatabase() { return static_cast<TzeDatabase*>(GetOwner()); }

// ----- Overrides of the base

void TzeTableProxy::CloseChildren() {
  if (closing_) return;
  closing_ = true;
  db::TryFinally(
      [&] {
        // Not the table that is closing us, nor one that is being freed (it has closed itself).
        if (table_ != nullptr && !table_->ClosingItsProxy() &&
            (table_->ComponentState() & classes::csDestroying) == 0) {
          table_->Close();
        }
        TzeDBListItem::CloseChildren();
      },
      [&] { closing_ = false; });
}

TzeDBListItem* TzeTableProxy::FindOwnerItem(const std::string& name) {
  if (session_ == nullptr) return nullptr;
  // Whether the name is a server alias is the server's to say: when it could not be asked, the
  // failure is the answer, never "no such database".
  if (TzeDatabase* database = FindDatabase(session_, name, true)) return database;
  classes::TComponent* form = table_ != nullptr ? table_->Owner() : nullptr;
  if (name.empty() || form == nullptr) return nullptr;
  const std::string sessionName = GetSessionName();
  for (int i = 0; i < form->ComponentCount(); ++i) {
    auto* database = dynamic_cast<TzeDatabase*>(form->Components(i));
    if (database != nullptr && database->SessionName() == sessionName &&
        database->DatabaseName() == name) {
      return database;
    }
  }
  return nullptr;
}

void TzeTableProxy::DeferredOpen() {
  if (sessionNameStreamed_) {
    sessionNameStreamed_ = false;
    const std::string name = sessionName_;
    sessionName_.clear();
    try {
      SetSessionName(name);
    } catch (...) {
      if ((ComponentState() & classes::csDesigning) == 0) throw;
      db::HandleApplicationException();
    }
  }
  if (session_ != nullptr && session_->DeferredActivation()) ClearPending();
  TzeDBListItem::DeferredOpen();
}

void TzeTableProxy::RaiseNotClosed() {
  RaiseComponentError(this, DatasetText(kDsTableMustBeClosed));
}

void TzeTableProxy::RaiseNotOpen() { RaiseComponentError(this, DatasetText(kDsTableMustBeOpen)); }

}  // namespace ze
