// The tables a data service has loaded, by file.
//
// A table stays loaded while cursors or open transactions use it, and afterwards too, idle,
// while the idle ones fit kIdleBytes of file (the least recently used goes first): opening it
// again while its file is unchanged (the same file, the same size and times) reads nothing. When
// its last user lets go, a file whose dead changes outweigh its live records is rewritten. A table
// that owes a commit mark writes it before it is let go of, and is kept while it cannot.
//
// A file over kBackgroundBytes is read, or rewritten, by a thread of its own. A request that
// needs that table and can wait (it has somewhere to be answered later) then raises
// DeferredRequest and waits, while the server goes on serving everything else; once the table is
// there, the thread that asked is told through a window of its own and asks again. A caller that
// cannot wait reads the file itself, or waits for the thread under way.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages/messages.h"
#include "server/data/data_requests.h"
#include "server/data/shared_table.h"

namespace zesrv::data {

using Log = std::function<void(const std::string& line)>;

// What a thread that read or rewrote a table posts to each window whose requests wait for it; the
// first parameter is the owner given to LoadedTables.
inline constexpr win::UINT kTableReadyMessage = win::WM_APP + 0x5A1;

// Raised where a request waits for a table that a thread is reading or rewriting.
struct DeferredRequest {
  std::string file;
};

// A request waiting for a table, to be answered again once the table is there.
struct WaitingRequest {
  std::string file;
  win::HWND window = 0;  // of the thread that asked
  std::weak_ptr<void> connection;
  uint32_t msgId = 0;
  std::vector<uint8_t> body;
  Asker asker;
  Log log;
  uint16_t failure = 0;  // the table could not be read: the answer
};

// Called on a reading or rewriting thread before it starts its work. Tests hold the thread with it,
// so that what happens while a large table is being read does not depend on how fast it is read;
// nothing in the server sets it. Set it only while no such thread runs.
void SetBackgroundStartHookForTesting(std::function<void()> hook);

class LoadedTables {
 public:
  static constexpr uint64_t kIdleBytes = uint64_t{256} << 20;
  static constexpr uint64_t kBackgroundBytes = uint64_t{1} << 20;

  // `mutex` is the service's lock, held by every caller; `newTag` gives each load its tag;
  // `owner` goes with kTableReadyMessage; `read` hears, for each table read from its file, the
  // highest transaction id the file holds; every write of a table read here asks `barrier`
  // first (it outlives them).
  LoadedTables(std::mutex& mutex, std::function<uint32_t()> newTag, const void* owner,
               std::function<void(uint32_t)> read, const storage::WriteBarrier* barrier = nullptr);
  LoadedTables(const LoadedTables&) = delete;
  LoadedTables& operator=(const LoadedTables&) = delete;

  // The loaded table of the file, loading it when the server holds none (or the file changed on
  // disk since: the table held before goes stale, and the cursors still on it are refused). With
  // mayWait, a large file is read by a thread and DeferredRequest raised.
  std::shared_ptr<SharedTable> Open(const std::string& file, const Log& log, bool mayWait,
                                    const storage::CommittedInJournal& committed);
  // The table loaded from the file, if one is and no thread works on it.
  std::shared_ptr<SharedTable> Find(const std::string& file) const;
  // Whether cursors, open transactions or a thread reading it use the table of the file. A
  // rewrite under way is waited for.
  bool InUse(const std::string& file);
  // The table may have lost its last user: it becomes idle (rewritten first when that is worth
  // it), and idle tables past the budget are let go.
  void Released(const std::shared_ptr<SharedTable>& shared, const Log& log);
  // Lets go of an idle table (its file is to be deleted, renamed or replaced). With
  // writeOwedMarks, the commit marks the table owes go to its file first (a rename: the journal
  // knows the file by its old name); raises StorageError when they cannot, and keeps the table.
  void Drop(const std::string& file, bool writeOwedMarks = false);

  void Wait(WaitingRequest request);
  // The requests of this window's thread that may be answered again now: the threads' work that
  // has ended is taken over first.
  std::vector<WaitingRequest> TakeReady(win::HWND window);
  // Requests to be answered through `replies` are answered nowhere any more.
  void Forget(const LaterReplies* replies);

 private:
  // A thread reading a file, or rewriting a table no one uses.
  struct Job {
    std::shared_ptr<SharedTable> compacting;  // nothing: a read
    std::thread thread;
    bool finished = false;
    std::unique_ptr<storage::Table> loaded;
    uint16_t failure = 0;
    std::vector<std::string> lines;  // for the log, written by the thread's end
    Log log;                         // of the request that started it
  };
  static bool Used(const SharedTable& shared);
  std::shared_ptr<SharedTable> Install(const std::string& file,
                                       std::unique_ptr<storage::Table> table);
  // Takes over the work of the thread (waiting for it to end).
  void Finish(const std::string& file);
  void FinishEnded();
  // Runs the work on a thread of its own; false when no thread could be made (the caller then
  // does the work itself).
  bool Start(const std::string& file, std::unique_ptr<Job> job,
             std::function<void(Job&, std::vector<std::string>&)> work);
  void Evict();

  std::mutex& mutex_;
  std::function<uint32_t()> newTag_;
  const void* owner_;
  std::function<void(uint32_t)> read_;
  const storage::WriteBarrier* barrier_;
  std::map<std::string, std::shared_ptr<SharedTable>> tables_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;
  std::condition_variable finished_;  // a thread's work has ended
  std::vector<WaitingRequest> waiting_;
  uint64_t clock_ = 0;
};

}  // namespace zesrv::data
