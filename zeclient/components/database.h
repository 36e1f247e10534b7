// TzeDatabase: level 3 of the dataset components, a server database opened by alias (or by a path
// the server takes) through its session, holding the database handle its tables' cursors open
// on. It belongs to the session its SessionName names (an empty name: the default session), and
// owns the table proxies of the tables that name it (table_proxy.h).
//
// Exclusive and ReadOnly are the open's share and open modes, and are forced onto the database's
// tables as well.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zeclient/components/db_list.h"

namespace ze {

class TttBaseDatabase;
class TzeSession;

class TzeDatabase : public TzeDBListItem {
 public:
  // Names the default session when there is one.
  explicit TzeDatabase(classes::TComponent* owner = nullptr);
  // Tells its proxies it is going, closes them (and so their tables) and the server database, and
  // leaves its session.
  ~TzeDatabase() override;

  const std::string& DatabaseName() const { return DBName(); }
  // Raises 54555 for a database placed on a form whose name is a server alias, 54556 when the
  // session holds a database of the name, 54554 without a session. While the component is read
  // from a stream the name is only stored.
  void SetDatabaseName(const std::string& name);
  const std::string& SessionName() { return GetOwnerName(); }
  void SetSessionName(const std::string& name) { SetOwnerName(name); }
  bool Connected() const { return Active(); }
  void SetConnected(bool value) { SetActive(value); }

  // Changed only while closed (else 54551). Setting Exclusive or ReadOnly also sets it on every
  // table of the database (which closes those that are open).
  const std::string& AliasName() const { return aliasName_; }
  void SetAliasName(const std::string& value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);

  // Opens the database when it is closed. An open database whose connection has gone (the
  // server stopped, the network failed) is opened again first, on a new connection of its session
  // (TzeSession::GetClientSession); raises when it cannot be, and the next call tries again. Not
  // while a transaction begun on it is in progress: the old handle stays, answering the loss to
  // everything, until the program ends the transaction through it (which answers the loss too)
  // or closes the database.
  TttBaseDatabase* GetDatabaseHandle();
  TttBaseDatabase* Handle() const { return handle_; }
  // The owner, found by SessionName on first use; 54554 when there is none.
  TzeSession& GetSessionChecked();
  int32_t GetProxyCount() { return Children().Count(); }
  // Closes the databases let go of across a lost connection whose tables have closed their
  // cursors since, and with them the client session they kept (a table calls it as it closes).
  void FreeStrandedHandles();

 protected:
  void CloseChildren() override;
  std::unique_ptr<TzeDBList> CreateChildList() override;
  void ChildAdded(TzeDBListItem* item) override;
  void OwnerNameChanged() override;
  TzeDBListItem* FindOwnerItem(const std::string& name) override;
  [[noreturn]] void RaiseNotClosed() override;
  [[noreturn]] void RaiseNotOpen() override;
  void DoOpen() override;

 private:
  // Sets the flag on the table of each proxy.
  template <typename Setter>
  void ForEachTable(Setter setter);
  // Opens the server database through the session's client session: the handle.
  void OpenHandle();
  // None, or one on a connection that has gone.
  bool HandleGone() const;
  // A transaction the program began on the handle is in progress.
  bool TransactionHeld() const;
  // Lets go of the handle: closed through the client session that opened it, or, while cursors
  // of tables that were open on it are still there, stranded until they have closed.
  void ReleaseHandle();
  // Closes it through the client session that opened it; clears it once freed.
  static void CloseHandle(TttBaseDatabase*& handle);

  std::string aliasName_;
  bool exclusive_ = false;
  bool readOnly_ = false;
  TttBaseDatabase* handle_ = nullptr;  // its client session's; closed through it
  // Handles let go of across a lost connection while tables' cursors were still in them; each
  // stays in the old client session until it is closed.
  std::vector<TttBaseDatabase*> strandedHandles_;
};

// The table proxies of one database.
class TzeTableProxyList : public TzeDBList {};

}  // namespace ze
