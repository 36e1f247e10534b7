/*
 * Keeps the service's loaded tables by file path. A table is reused while its file is unchanged;
 * otherwise it is loaded on the calling thread, or on a thread of its own when the file is over
 * kBackgroundBytes. Every caller holds the service mutex. A background job stores its result under
 * that mutex, wakes finished_, and posts kTableReadyMessage to each window with a request waiting
 * on the file; TakeReady or Finish then installs the table or records the failure. Install and
 * Released end with Evict, which cuts idle tables down to kIdleBytes, oldest first.
 */
#include "server/data/loaded_tables.h"

#include <algorithm>
#include <filesystem>
#include <new>

#include "server/data/cursor.h"

namespace zesrv::data {
namespace {

// A function-local static, read by background threads, so it must be set only while none runs.
std::function<void()>& BackgroundStartHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void SetBackgroundStartHookForTesting(std::function<void()> hook) {
  BackgroundStartHook() = std::move(hook);
}

LoadedTables::LoadedTables(std::mutex& mutex, std::function<uint32_t()> newTag, const void* owner,
                           std::function<void(uint32_t)> read,
                           const storage::WriteBarrier* barrier)
    : mutex_(mutex),
      newTag_(std::move(newTag)),
      owner_(owner),
      read_(std::move(read)),
      barrier_(barrier) {}

// Only cursors and open transactions count here; callers check jobs_ for a thread working on the
// file.
bool LoadedTables::Used(const SharedTable& shared) {
  return !shared.cursors.empty() || !shared.openTransactions.empty();
}

std::shared_ptr<SharedTable> LoadedTables::Find(const std::string& file) const {
  // While a thread reads or rewrites the file, its table is not handed out, even if tables_ has an
  // entry.
  if (jobs_.count(file)) return nullptr;
  const auto it = tables_.find(file);
  return it == tables_.end() ? nullptr : it->second;
}

bool LoadedTables::InUse(const std::string& file) {
  // A rewrite is the server's own housekeeping, not a use: it is waited for and taken over.
  if (const auto job = jobs_.find(file); job != jobs_.end() && job->second->compacting)
    Finish(file);
  if (jobs_.count(file)) return true;
  const auto it = tables_.find(file);
  return it != tables_.end() && Used(*it->second);
}

void LoadedTables::Drop(const std::string& file, bool writeOwedMarks) {
  const auto it = tables_.find(file);
  // A table that is in use or has a job is kept and the call just returns.
  if (it == tables_.end() || Used(*it->second) || jobs_.count(file)) return;
  storage::Table& table = *it->second->table;
  // If WriteOwedCommits throws, the erase below is skipped and the table stays loaded; a table
  // changed outside gets no marks written.
  if (writeOwedMarks && !table.ChangedOutside()) table.WriteOwedCommits();
  tables_.erase(it);
}

std::shared_ptr<SharedTable> LoadedTables::Open(const std::string& file, const Log& log,
                                                bool mayWait,
                                                const storage::CommittedInJournal& committed) {
  if (const auto job = jobs_.find(file); job != jobs_.end()) {
    // An unfinished job defers a request that can wait; otherwise Finish blocks until the thread
    // ends and takes over its result.
    if (mayWait && !job->second->finished) throw DeferredRequest{file};
    Finish(file);
  }
  if (const auto it = tables_.find(file); it != tables_.end()) {
    const std::shared_ptr<SharedTable> shared = it->second;
    // Reuse only when neither another writer nor the disk changed the file; each reuse moves
    // clock_ on for eviction order.
    if (!shared->table->ChangedOutside() && !shared->table->ChangedOnDisk()) {
      shared->lastUse = ++clock_;
      return shared;
    }
    tables_.erase(it);
    // Holders keep their shared pointer, so the old entry is marked stale rather than destroyed.
    if (Used(*shared)) {
      shared->stale = true;
      if (log) log(file + " was changed outside the server; it is read afresh");
    }
    // The table held lets go of the file first: a table file is open once per process. Cursors
    // still on it are refused from now on.
    shared->table.reset();
  }
  std::error_code error;
  // A size that cannot be read leaves error set, so the file is loaded on this thread.
  const uint64_t size = std::filesystem::file_size(file, error);
  auto job = std::make_unique<Job>();
  job->log = log;
  // Example: a 5 MiB file opened with mayWait goes to a thread and the request is deferred; a 512
  // KiB file, or a failed Start, loads inline.
  if (mayWait && !error && size > kBackgroundBytes &&
      Start(file, std::move(job),
            [file, committed, barrier = barrier_](Job& job, std::vector<std::string>& lines) {
              job.loaded = storage::Table::Load(
                  file, [&lines](const std::string& line) { lines.push_back(line); }, committed,
                  barrier);
            }))
    throw DeferredRequest{file};
  return Install(file, storage::Table::Load(file, log, committed, barrier_));
}

std::shared_ptr<SharedTable> LoadedTables::Install(const std::string& file,
                                                   std::unique_ptr<storage::Table> table) {
  // The service hears the file's highest transaction id before the table is installed.
  if (read_) read_(table->HighestTransaction());
  auto shared = std::make_shared<SharedTable>();
  shared->table = std::move(table);
  shared->file = file;
  shared->tag = newTag_();
  shared->lastUse = ++clock_;
  tables_[file] = shared;
  // lastUse equals clock_ here, so this Evict skips the table just installed.
  Evict();
  return shared;
}

bool LoadedTables::Start(const std::string& file, std::unique_ptr<Job> job,
                         std::function<void(Job&, std::vector<std::string>&)> work) {
  // The raw pointer stays valid for the thread because jobs_ holds the Job until Finish has joined
  // the thread.
  Job* running = job.get();
  jobs_[file] = std::shared_ptr<Job>(std::move(job));
  const auto run = [this, running, file, work] {
    std::vector<std::string> lines;
    uint16_t failure = 0;
    if (BackgroundStartHook()) BackgroundStartHook()();
    // Storage, memory and other standard exceptions become a failure code and a log line instead
    // of escaping the thread.
    try {
      work(*running, lines);
    } catch (const storage::StorageError& e) {
      failure = e.Code();
      lines.push_back(e.what());
    } catch (const std::bad_alloc&) {
      failure = storage::codes::kNoMemory;
      lines.push_back(file + ": out of memory");
    } catch (const std::exception& e) {
      failure = storage::codes::kReadFailure;
      lines.push_back(file + ": " + e.what());
    }
    std::vector<win::HWND> windows;
    {
      // Results are published under the service lock, so a caller that sees finished also sees
      // failure and lines; each window is listed once.
      std::lock_guard<std::mutex> lock(mutex_);
      running->failure = failure;
      running->lines = std::move(lines);
      running->finished = true;
      for (const WaitingRequest& waiting : waiting_) {
        if (waiting.file == file &&
            std::find(windows.begin(), windows.end(), waiting.window) == windows.end())
          windows.push_back(waiting.window);
      }
    }
    // Notifying and posting happen after the lock is released; WPARAM carries owner_.
    finished_.notify_all();
    for (win::HWND window : windows)
      win::PostMessage(window, kTableReadyMessage, reinterpret_cast<win::WPARAM>(owner_), 0);
  };
  try {
    running->thread = std::thread(run);
  } catch (const std::system_error&) {
    // No thread to be had: the caller does the work itself.
    jobs_.erase(file);
    return false;
  }
  return true;
}

void LoadedTables::Finish(const std::string& file) {
  auto it = jobs_.find(file);
  if (it == jobs_.end()) return;
  const std::shared_ptr<Job> waited = it->second;
  // The caller holds the lock; the thread takes it once, to say it has ended.
  std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
  finished_.wait(held, [&] { return waited->finished; });
  held.release();
  // Another thread of the server may have taken the work over meanwhile.
  it = jobs_.find(file);
  // An entry that is gone or replaced means another caller already took this result over.
  if (it == jobs_.end() || it->second != waited) return;
  Job& job = *waited;
  if (job.thread.joinable()) job.thread.join();
  if (job.log)
    for (const std::string& line : job.lines) job.log(line);
  if (job.compacting) {
    // Rewritten or not, the table is as it was, and idle.
    job.compacting->lastUse = ++clock_;
  } else if (job.loaded) {
    Install(file, std::move(job.loaded));
  } else {
    // A failed read stores its code on every request waiting for the file, and that code becomes
    // its answer.
    for (WaitingRequest& waiting : waiting_) {
      if (waiting.file == file) waiting.failure = job.failure;
    }
  }
  jobs_.erase(it);
}

void LoadedTables::FinishEnded() {
  // Files are collected first because Finish erases from jobs_ during the loop.
  std::vector<std::string> ended;
  for (const auto& [file, job] : jobs_) {
    if (job->finished) ended.push_back(file);
  }
  for (const std::string& file : ended) Finish(file);
}

void LoadedTables::Wait(WaitingRequest request) { waiting_.push_back(std::move(request)); }

std::vector<WaitingRequest> LoadedTables::TakeReady(win::HWND window) {
  FinishEnded();
  std::vector<WaitingRequest> ready;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    // A request is ready once no job remains for its file, whether the table loaded or a failure
    // was recorded.
    if (it->window == window && !jobs_.count(it->file)) {
      ready.push_back(std::move(*it));
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  return ready;
}

void LoadedTables::Forget(const LaterReplies* replies) {
  waiting_.erase(
      std::remove_if(waiting_.begin(), waiting_.end(),
                     [&](const WaitingRequest& w) { return w.asker.replies == replies; }),
      waiting_.end());
}

void LoadedTables::Released(const std::shared_ptr<SharedTable>& shared, const Log& log) {
  if (shared->Gone() || Used(*shared)) return;
  const std::string file = shared->table->Path();
  const auto it = tables_.find(file);
  // Only a table still installed under its own file, with no job, goes on; it counts as just used.
  if (it == tables_.end() || it->second != shared || jobs_.count(file)) return;
  shared->lastUse = ++clock_;
  storage::Table& table = *shared->table;
  if (table.Writable() && table.WorthCompacting()) {
    auto job = std::make_unique<Job>();
    job->compacting = shared;
    job->log = log;
    // Example: a 3 MiB file is compacted by a thread and Evict is skipped for now; a smaller file,
    // or a failed Start, is compacted inline and its StorageError only logged.
    if (table.FileSize() > kBackgroundBytes &&
        Start(file, std::move(job), [&table, file](Job&, std::vector<std::string>& lines) {
          if (table.Compact())
            lines.push_back(file + ": rewritten without the changes that no longer count");
        }))
      return;
    try {
      if (table.Compact() && log)
        log(file + ": rewritten without the changes that no longer count");
    } catch (const storage::StorageError& e) {
      if (log) log(e.what());
    }
  }
  Evict();
}

void LoadedTables::Evict() {
  // Idle bytes add up the file sizes of tables with no user, no job and not touched at the current
  // tick.
  uint64_t idle = 0;
  std::vector<std::pair<uint64_t, std::string>> order;  // least recently used first
  for (const auto& [file, shared] : tables_) {
    if (Used(*shared) || jobs_.count(file) || shared->lastUse == clock_) continue;
    idle += shared->table->FileSize();
    order.emplace_back(shared->lastUse, file);
  }
  std::sort(order.begin(), order.end());
  // Oldest first: with 300 MiB idle in three 100 MiB tables, only the oldest goes, leaving 200 MiB
  // under the 256 MiB budget.
  for (const auto& [lastUse, file] : order) {
    if (idle <= kIdleBytes) break;
    storage::Table& table = *tables_[file]->table;
    // The commit journal may be rewritten without the commit once every table has its mark, so
    // an owed mark never goes with the table held: it is written, or the table kept.
    if (!table.ChangedOutside() && !table.OwedCommits().empty()) {
      try {
        table.WriteOwedCommits();
      } catch (const storage::StorageError&) {
        // A table whose marks fail to write stays loaded, and its bytes stay counted.
        continue;
      }
    }
    idle -= table.FileSize();
    tables_.erase(file);
  }
}

}  // namespace zesrv::data
