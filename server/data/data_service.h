// The database side of one server: its aliases, its loaded tables, the databases opened
// exclusively, its commit journal and the numbers it hands out. One service per data directory,
// shared by every transport and connection of the servers that use that directory; every request
// runs under its lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "server/data/loaded_tables.h"
#include "server/data/shared_table.h"
#include "server/storage/alias_store.h"
#include "server/storage/commit_journal.h"
#include "server/storage/data_directory_lock.h"

namespace zesrv::data {

class Connection;

// How far an index build has come (request 0x303).
struct BuildStatus {
  uint32_t records = 0;   // records in the index
  uint16_t result = 0;    // the build's result code
  bool finished = false;
};

class DataService {
 public:
  // The service of a data directory, made on first use and never destroyed (server threads may
  // still reach it while the process ends).
  static DataService& ForDirectory(const std::string& dataDirectory);

  explicit DataService(const std::string& dataDirectory);
  DataService(const DataService&) = delete;
  DataService& operator=(const DataService&) = delete;

  std::mutex& Mutex() { return mutex_; }
  const std::string& Directory() const { return directory_; }
  storage::AliasStore& Aliases() { return aliases_; }

  // Ids of sessions, databases, cursors and index builds: never 0, never -1, never given twice
  // while the process runs. Transactions take theirs from the journal.
  uint32_t NewId();

  // Takes the data directory for this process, for the rest of its life (data_directory_lock.h);
  // again and again is once. Raises StorageError (0x2805) while another process holds it.
  const storage::DataDirectoryLock& Claim();

  // Why the data directory is no longer this process's, in one line ("the data directory ... is
  // no longer this server's: ..."): its lock file lost (DataDirectoryLock::Lost), or its commit
  // journal found changed outside the server. Empty while it is its own, or not claimed. From the
  // moment it is not, nothing more is written to the journal or to any table read through this
  // service: another server may have them by now.
  std::string Lost();
  // Whether the directory was found to be no longer this process's: a look that costs nothing,
  // for every round of the server's loop.
  bool GivenUp() const { return writes_.IsShut(); }

  // Run before the first request is served: the directory is claimed, then the journal opened,
  // so that what a crash left undone is finished before any table is read or renamed. A journal
  // that fails is logged, and tried again when it is needed. Raises StorageError while another
  // process holds the directory: nothing is served from it.
  void Start(const Log& log);

  // The commit journal of the data directory, opened on first need. Commits a crash left undone
  // are finished first: the tables they name are read (which adds their marks). Raises
  // StorageError while it cannot be opened (another server process has it).
  storage::CommitJournal& Journal(const Log& log);

  // Commits the journal holds as not done whose tables all hold their marks now are done. The
  // marks loaded tables owe are written first; with readTables, a table not loaded (or no longer
  // its file's) is read from its file, which adds a missing mark. A mark that still cannot be
  // written leaves its commit undone (said in the log with readTables). Nothing when the journal
  // is not open or holds no undone commit.
  void SettleCommits(const Log& log, bool readTables);

  // Before a clean stop: the marks owed are written and the journal rewritten to what is
  // unfinished, nothing when this process does not hold the data directory.
  void Stop(const Log& log);

  // The loaded table of a table file (loaded_tables.h): what the server holds when the file has
  // not changed, else read from the file. With mayWait a large file is read by a thread, and the
  // request waits (DeferredRequest).
  std::shared_ptr<SharedTable> OpenTable(const std::string& file, const Log& log,
                                         bool mayWait = false);
  // The loaded table of a file, if one is loaded and no thread works on it.
  std::shared_ptr<SharedTable> LoadedTable(const std::string& file) const;
  LoadedTables& Tables() { return tables_; }
  // A table's cursor closed or its transaction ended: it may be idle now.
  void Released(const std::shared_ptr<SharedTable>& shared, const Log& log) {
    tables_.Released(shared, log);
  }
  // Every service made so far (none is ever destroyed).
  static void ForEach(const std::function<void(DataService&)>& visit);

  // Databases open on a directory. An exclusive open is refused while another connection has
  // the directory open, and any open while another connection has it exclusively.
  bool UseDirectory(const std::string& directory, const Connection* connection, bool exclusive);
  void ReleaseDirectory(const std::string& directory, const Connection* connection, bool exclusive);

  void NoteBuild(uint32_t key, BuildStatus status);
  std::optional<BuildStatus> Build(uint32_t key) const;

 private:
  struct DirectoryUse {
    const Connection* connection;
    bool exclusive;
  };

  // A table was read: the journal's ids go on past those its file holds.
  void NoteTransactions(uint32_t highest);
  // The directory is no longer this process's, for the reason given: nothing more is written.
  void GiveUp(const std::string& why);
  // SettleCommits reading tables, then the journal rewritten to what is unfinished (a failure
  // logged).
  void SettleAndRewriteJournal(const Log& log);

  std::mutex mutex_;
  std::string directory_;
  storage::AliasStore aliases_;
  std::mutex claimMutex_;
  std::unique_ptr<storage::DataDirectoryLock> claim_;
  // Why the directory was given up (under claimMutex_); empty while it is this process's.
  std::string givenUp_;
  // Shut once it is given up: every file written through this service asks it first.
  storage::WriteBarrier writes_;
  std::unique_ptr<storage::CommitJournal> journal_;
  // Why the journal could not be opened last time it was tried (code 0: it was not tried, or
  // it opened).
  uint16_t journalFailure_ = 0;
  std::string journalFailureText_;
  // The highest transaction id found in a table read before the journal was open.
  uint32_t highestSeen_ = 0;
  bool started_ = false;
  uint32_t lastId_ = 0;
  LoadedTables tables_{mutex_, [this] { return NewId(); }, this,
                       [this](uint32_t highest) { NoteTransactions(highest); }, &writes_};
  std::multimap<std::string, DirectoryUse> directories_;
  std::map<uint32_t, BuildStatus> builds_;
};

}  // namespace zesrv::data
