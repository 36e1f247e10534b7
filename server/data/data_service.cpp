#include "server/data/data_service.h"

#include <filesystem>
#include <limits>

namespace zesrv::data {

DataService& DataService::ForDirectory(const std::string& dataDirectory) {
  static std::mutex registryMutex;
  // Never destroyed: see the header.
  static auto* services = new std::map<std::string, std::unique_ptr<DataService>>();
  std::lock_guard<std::mutex> lock(registryMutex);
  auto& slot = (*services)[dataDirectory];
  if (!slot) slot = std::make_unique<DataService>(dataDirectory);
  return *slot;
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
  const auto it = tables_.find(file);
  return it == tables_.end() ? nullptr : it->second.lock();
}

std::shared_ptr<SharedTable> DataService::OpenTable(const std::string& file, const Log& log) {
  std::shared_ptr<SharedTable> shared = LoadedTable(file);
  if (shared && !shared->stale && !shared->table->ChangedOnDisk()) return shared;
  if (shared) {
    shared->stale = true;
    if (log) log(file + " was changed outside the server; it is read afresh");
  }
  // The stale table lets go of the file first: a table file is open once per process.
  std::unique_ptr<storage::Table> previous;
  if (shared) previous = std::move(shared->table);
  previous.reset();
  auto loaded = std::make_shared<SharedTable>();
  loaded->table = storage::Table::Load(
      file, log, [&](uint32_t txn) { return CommittedInJournal(txn, file, log); });
  loaded->tag = NewId();
  tables_[file] = loaded;
  return loaded;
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

bool DataService::CommittedInJournal(uint32_t txn, const std::string& file, const Log& log) {
  return Journal(log).Committed(txn, file);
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
