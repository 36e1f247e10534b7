// TzeTableProxy: level 4 of the dataset components. Every TzeTable makes one for itself (owned by
// the table, named after it with "_Proxy"), so that the table sits in its database's list, is
// closed when its database or session closes, and finds its database by name: its item name is
// the table's TableName and its owner name the table's DatabaseName.
//
// A table finds its database through the proxy's session (the table's SessionName): a database of
// that name in the session; else, when the name is one of the server's aliases, a database made
// on that alias; else a database component of that name on the table's form. When the server
// could not be asked whether the name is an alias, the look-up raises that failure: a lost server
// never reads as a database that does not exist.
#pragma once

#include <string>

#include "zeclient/components/db_list.h"

namespace ze {

class TzeDatabase;
class TzeSession;
class TzeTable;

class TzeTableProxy : public TzeDBListItem {
 public:
  // Takes the default session's name when there is one.
  explicit TzeTableProxy(TzeTable* table);
  ~TzeTableProxy() override;

  TzeTable* Table() const { return table_; }

  // Closes the proxy (and its table) first. A different name (letter case ignored) is looked up
  // and stored as the session spells it (as given when there is no such session), and the proxy
  // looks its database up again. While loading, the name is only stored.
  void SetSessionName(const std::string& name);
  const std::string& GetSessionName();
  // The session of the stored name, found on first use; none when not found.
  TzeSession* GetSession();
  // The database, found by the owner name on first use; none when not found. Raises when the
  // server could not be asked.
  TzeDatabase* GetDatabase();

  bool Closing() const { return closing_; }
  // Set when the database it belongs to is being freed; cleared when it is linked again.
  bool DatabaseGone() const { return databaseGone_; }
  void SetDatabaseGone(bool value) { databaseGone_ = value; }

 protected:
  void CloseChildren() override;
  TzeDBListItem* FindOwnerItem(const std::string& name) override;
  void DeferredOpen() override;
  [[noreturn]] void RaiseNotClosed() override;
  [[noreturn]] void RaiseNotOpen() override;
  void Notification(classes::TComponent* component, classes::TOperation operation) override;

 private:
  void SetSession(TzeSession* session);
  // Unlinks from the database so that it is looked up again, keeping the database name.
  void Relink();

  TzeTable* table_;
  std::string sessionName_;
  TzeSession* session_ = nullptr;
  bool sessionNameStreamed_ = false;
  bool closing_ = false;
  bool databaseGone_ = false;
};

}  // namespace ze
