// What one client connection holds on the database side: its server sessions, its open
// databases with their transactions, and its cursors. Everything it holds goes with it:
// a connection that ends closes its databases, rolls back their open transactions and releases
// their locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/data/cursor.h"
#include "server/data/data_service.h"
#include "server/storage/table.h"

namespace zesrv::data {

// A transaction of one database: what undoes its changes, and the tables it changed.
struct Transaction {
  uint32_t id = 0;
  storage::UndoLog undo;
  std::vector<std::shared_ptr<SharedTable>> tables;

  // The table joins the transaction (before its first change there).
  void Touch(const std::shared_ptr<SharedTable>& table);
};

struct Database {
  uint32_t id = 0;
  const Connection* connection = nullptr;
  std::string path;       // as the client named it
  std::string directory;  // the host directory
  bool readWrite = true;
  bool shared = true;
  std::unique_ptr<Transaction> transaction;
};

class Connection {
 public:
  explicit Connection(DataService& service) : service_(service) {}
  // Takes the service's lock itself.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  DataService& Service() { return service_; }

  std::set<uint32_t> sessions;

  Database* FindDatabase(uint32_t id);
  // The database whose open transaction has this id.
  Database* DatabaseOfTransaction(uint32_t transactionId);
  // The table of one of this connection's cursors (nothing when it has no such cursor).
  std::shared_ptr<SharedTable> TableOfCursor(uint32_t cursorId);
  Database& AddDatabase(std::unique_ptr<Database> database);
  // Closes a database: its open transaction is rolled back, its cursors closed.
  void CloseDatabase(uint32_t id, const Log& log);

  Cursor* FindCursor(uint32_t id);
  Cursor& AddCursor(std::unique_ptr<Cursor> cursor);
  // Closes a cursor: its locks are released, and its table may be idle now.
  void CloseCursor(uint32_t id, const Log& log);

  // Ends a transaction: a commit marks it in every table it changed; a roll-back undoes its
  // changes in memory and marks it too. A commit over several tables is first written to the
  // commit journal, which makes it count in all of them from then on, whatever happens to their
  // marks. A commit goes nowhere when any table it changed is not the file the server wrote its
  // changes to any more (replaced, or changed by anyone else): it could not count there. Returns
  // 0, or why the commit did not happen (0x280E a table's file changed, 0x3CA1 a mark or the
  // journal could not be written): its changes are then undone in memory too, as they count for
  // nothing in the files. Once the journal holds the commit it counts: a mark that cannot be
  // written is owed (logged, and 0 answered), except in a file found changed outside the server
  // meanwhile, where nothing can make it count: that is logged with the table and the
  // transaction, and answered 0x280E.
  uint16_t EndTransaction(Database& database, bool commit, const Log& log);

 private:
  DataService& service_;
  std::map<uint32_t, std::unique_ptr<Database>> databases_;
  std::map<uint32_t, std::unique_ptr<Cursor>> cursors_;
};

}  // namespace zesrv::data
