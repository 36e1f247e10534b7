#include "server/data/data_service.h"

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
  try {
    journal = &Journal(log);
  } catch (const storage::StorageError&) {
  }
  const auto committed = [journal, file](uint32_t txn) {
    if (!journal)
      throw storage::StorageError(storage::codes::kFileLocked,
                                  file + " ends in a transaction, and the commit journal that "
                                         "tells whether it committed cannot be used");
    return journal->Committed(txn, file);
  };
  return tables_.Open(file, log, mayWait, committed);
}

void DataService::Start(const Log& log) {
  if (started_) return;
  started_ = true;
  try {
    Journal(log);
  } catch (const storage::StorageError& e) {
    if (log) log(std::string("the commit journal cannot be used for now: ") + e.what());
  }
}

storage::CommitJournal& DataService::Journal(const Log& log) {
  if (journal_) return *journal_;
  journal_ = std::make_unique<storage::CommitJournal>(
      directory_ + "/" + storage::kCommitJournalName, log);
  // Commits a crash cut short: each of their tables read once more, which adds the mark.
  for (const auto& [txn, tables] : journal_->Undone()) {
    bool done = true;
    for (const std::string& file : tables) {
      std::error_code missing;
      if (!std::filesystem::exists(file, missing)) continue;
      try {
        OpenTable(file, log);
      } catch (const storage::StorageError& e) {
        done = false;
        if (log) log("transaction " + std::to_string(txn) + " is not finished in " + file + ": " +
                     e.what());
      }
    }
    if (done) journal_->Done(txn);
  }
  journal_->Compact(0);
  return *journal_;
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
