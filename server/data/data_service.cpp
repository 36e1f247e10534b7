#include "server/data/data_service.h"

#include <algorithm>
#include <filesystem>
#include <limits>

namespace zesrv::data {

namespace {

// Never destroyed: see the header.
std::mutex& RegistryMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}
std::map<std::string, std::unique_ptr<DataService>>& Services() {
  static auto* services = new std::map<std::string, std::unique_ptr<DataService>>();
  return *services;
}

}  // namespace

DataService& DataService::ForDirectory(const std::string& dataDirectory) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& slot = Services()[dataDirectory];
  if (!slot) slot = std::make_unique<DataService>(dataDirectory);
  return *slot;
}

void DataService::ForEach(const std::function<void(DataService&)>& visit) {
  std::vector<DataService*> all;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (auto& [directory, service] : Services()) all.push_back(service.get());
  }
  for (DataService* service : all) visit(*service);
}

DataService::DataService(const std::string& dataDirectory)
    : directory_(dataDirectory),
      aliases_(dataDirectory + "/" + storage::kAliasFileName) {}

uint32_t DataService::NewId() {
  do {
    ++lastId_;
  } while (lastId_ == 0 || lastId_ == std::numeric_limits<uint32_t>::max());
  return lastId_;
}

std::shared_ptr<SharedTable> DataService::LoadedTable(const std::string& file) const {
  return tables_.Find(file);
}

std::shared_ptr<SharedTable> DataService::OpenTable(const std::string& file, const Log& log,
                                                    bool mayWait) {
  // A table read afresh may end in a transaction without its mark: the journal tells whether it
  // committed. The journal is opened here, on this thread, for a read on another.
  storage::CommitJournal* journal = nullptr;
  uint16_t failure = 0;
  std::string why;
  try {
    journal = &Journal(log);
  } catch (const storage::StorageError& e) {
    failure = e.Code();
    why = e.what();
  }
  // A table that needs the journal is refused for the journal's own reason: damage is damage,
  // not a file in use.
  const auto committed = [journal, file, failure, why](uint32_t txn) {
    if (!journal)
      throw storage::StorageError(failure,
                                  file + " ends in a transaction, and the commit journal that "
                                         "tells whether it committed cannot be used: " + why);
    return journal->Committed(txn, file);
  };
  return tables_.Open(file, log, mayWait, committed);
}

const storage::DataDirectoryLock& DataService::Claim() {
  std::lock_guard<std::mutex> lock(claimMutex_);
  if (!claim_) claim_ = std::make_unique<storage::DataDirectoryLock>(directory_);
  return *claim_;
}

std::string DataService::Lost() {
  std::lock_guard<std::mutex> lock(claimMutex_);
  if (!claim_) return std::string();
  // The first reason stands: what is seen later follows from it.
  if (givenUp_.empty()) givenUp_ = claim_->Lost();
  if (!givenUp_.empty()) writes_.Shut();
  return givenUp_;
}

void DataService::GiveUp(const std::string& why) {
  std::lock_guard<std::mutex> lock(claimMutex_);
  if (givenUp_.empty())
    givenUp_ = "the data directory " + directory_ + " is no longer this server's: " + why;
  writes_.Shut();
}

void DataService::NoteTransactions(uint32_t highest) {
  if (journal_)
    journal_->NoteUsed(highest);
  else
    highestSeen_ = std::max(highestSeen_, highest);
}

void DataService::Start(const Log& log) {
  if (started_) return;
  Claim();
  started_ = true;
  try {
    Journal(log);
  } catch (const storage::StorageError&) {
    // Logged by Journal; tried again when a request needs it.
  }
}

storage::CommitJournal& DataService::Journal(const Log& log) {
  if (journal_) return *journal_;
  try {
    // A journal whose contents changed outside the server is another server's doing, or an
    // operator's: the directory is no longer this one's.
    journal_ = std::make_unique<storage::CommitJournal>(
        directory_ + "/" + storage::kCommitJournalName, log, &writes_,
        [this](const std::string& why) { GiveUp("its commit journal " + why); });
  } catch (const storage::StorageError& e) {
    // Said once for each new reason, not at every table that needs the journal.
    if (log && (e.Code() != journalFailure_ || e.what() != journalFailureText_))
      log(std::string("the commit journal cannot be used: ") + e.what());
    journalFailure_ = e.Code();
    journalFailureText_ = e.what();
    throw;
  }
  journalFailure_ = 0;
  journalFailureText_.clear();
  journal_->NoteUsed(highestSeen_);
  // Commits a crash cut short: each of their tables read once more, which adds the mark.
  SettleAndRewriteJournal(log);
  return *journal_;
}

void DataService::SettleAndRewriteJournal(const Log& log) {
  SettleCommits(log, true);
  try {
    journal_->Compact(0);
  } catch (const storage::StorageError& e) {
    if (log) log(std::string("the commit journal cannot be rewritten: ") + e.what());
  }
}

void DataService::SettleCommits(const Log& log, bool readTables) {
  if (!journal_) return;
  const std::map<uint32_t, std::vector<std::string>> undone = journal_->Undone();
  for (const auto& [txn, tables] : undone) {
    bool done = true;
    for (const std::string& file : tables) {
      std::error_code error;
      // A table deleted since holds nothing of the commit any more.
      if (!std::filesystem::exists(file, error) && !error) continue;
      try {
        std::shared_ptr<SharedTable> shared = tables_.Find(file);
        if (readTables && (!shared || shared->Gone())) shared = OpenTable(file, log);
        // A table read only where it may be written has its mark: read-only, it may lack it.
        if (shared && !shared->Gone() && shared->table->Writable()) {
          shared->table->WriteOwedCommits();
          continue;
        }
        done = false;
      } catch (const storage::StorageError& e) {
        done = false;
        if (readTables && log)
          log("transaction " + std::to_string(txn) + " is not finished in " + file + ": " +
              e.what());
      }
    }
    if (done) journal_->Done(txn);
  }
}

void DataService::Stop(const Log& log) {
  {
    std::lock_guard<std::mutex> lock(claimMutex_);
    if (!claim_) return;
  }
  if (journal_) {
    SettleAndRewriteJournal(log);
    return;
  }
  try {
    Journal(log);  // which settles and rewrites it as it opens it
  } catch (const storage::StorageError&) {
    // Logged by Journal.
  }
}

bool DataService::UseDirectory(const std::string& directory, const Connection* connection,
                               bool exclusive) {
  const auto range = directories_.equal_range(directory);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.connection == connection) continue;
    if (exclusive || it->second.exclusive) return false;
  }
  directories_.emplace(directory, DirectoryUse{connection, exclusive});
  return true;
}

void DataService::ReleaseDirectory(const std::string& directory, const Connection* connection,
                                   bool exclusive) {
  const auto range = directories_.equal_range(directory);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.connection == connection && it->second.exclusive == exclusive) {
      directories_.erase(it);
      return;
    }
  }
}

void DataService::NoteBuild(uint32_t key, BuildStatus status) {
  // Only the latest builds are remembered; a client asks about its own at once.
  constexpr size_t kKept = 1024;
  builds_[key] = status;
  while (builds_.size() > kKept) builds_.erase(builds_.begin());
}

std::optional<BuildStatus> DataService::Build(uint32_t key) const {
  const auto it = builds_.find(key);
  if (it == builds_.end()) return std::nullopt;
  return it->second;
}

}  // namespace zesrv::data
