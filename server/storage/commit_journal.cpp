#include "server/storage/commit_journal.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "server/storage/crc32.h"
#include "server/storage/table.h"
#include "zeclient/base/le_bytes.h"

namespace zesrv::storage {
namespace {

constexpr char kMagic[8] = {'Z', 'E', 'D', 'J', 'O', 'U', 'R', 'N'};
constexpr uint32_t kJournalVersion = 1;
// Ids are set aside this many at a time: one ids record for every so many transactions.
constexpr uint32_t kIdBlock = 4096;
// The last id ever handed out; past it the journal refuses.
constexpr uint32_t kLastId = 0xFFFFFF00u;

[[noreturn]] void Corrupt(const std::string& path, const std::string& why) {
  throw StorageError(codes::kDataCorrupt, path + ": " + why);
}

// The body of a commit record: the count, then each table's path with its length.
std::vector<uint8_t> CommitBody(const std::vector<std::string>& tables) {
  if (tables.size() > std::numeric_limits<uint16_t>::max())
    throw StorageError(codes::kTableFull, "a transaction over more tables than a commit names");
  std::vector<uint8_t> body(2);
  ze::StoreU16(body.data(), static_cast<uint16_t>(tables.size()));
  for (const std::string& table : tables) {
    if (table.size() > std::numeric_limits<uint16_t>::max())
      throw StorageError(codes::kTableFull, "a table path too long for a commit record");
    uint8_t length[2];
    ze::StoreU16(length, static_cast<uint16_t>(table.size()));
    body.insert(body.end(), length, length + 2);
    body.insert(body.end(), table.begin(), table.end());
  }
  return body;
}

// What the first bytes of a record cut short were, and what follows from losing it.
std::string DescribeTorn(std::span<const uint8_t> head, uint64_t count) {
  const std::string bytes = " (" + std::to_string(count) + " bytes)";
  if (head.size() < 5) return "the last record was cut short" + bytes + " before its kind";
  const std::string txn =
      head.size() >= 9 ? "transaction " + std::to_string(ze::LoadU32(&head[5])) : "a transaction";
  switch (static_cast<JournalKind>(head[4])) {
    case JournalKind::kCommit:
      return "the commit record of " + txn + " was cut short" + bytes +
             ": that commit never happened";
    case JournalKind::kDone:
      return "the record that ends the commit of " + txn + " was cut short" + bytes +
             ": the commit stands, and is finished again in its tables";
    case JournalKind::kIds:
      return "an ids record was cut short" + bytes + ": no id was handed out from it";
  }
  return "the last record was cut short" + bytes;
}

}  // namespace

std::vector<uint8_t> EncodeJournalHeader() {
  std::vector<uint8_t> bytes(kJournalHeaderSize);
  std::memcpy(bytes.data(), kMagic, sizeof kMagic);
  ze::StoreU32(&bytes[8], kJournalVersion);
  ze::StoreU32(&bytes[12], Crc32(bytes.data(), 12));
  return bytes;
}

std::vector<uint8_t> EncodeJournalRecord(JournalKind kind, uint32_t txn,
                                         std::span<const uint8_t> body) {
  // The framing of a table file's change; the kinds are the journal's own.
  return EncodeChange(static_cast<ChangeKind>(kind), txn, {body});
}

CommitJournal::CommitJournal(const std::string& path, const StorageLog& log,
                             const WriteBarrier* barrier, LostJournal lost)
    : log_(log), lost_(std::move(lost)) {
  TableFile::CreateIfMissing(path, EncodeJournalHeader());
  // The journal moves only with the data directory, which the server holds as its own: the
  // check of its appends is the open descriptor's, and a commit walks no path for it.
  file_ = TableFile::Open(path, WriteCheck::kDescriptor, barrier);
  Read(log);
}

template <typename Write>
void CommitJournal::Writing(Write&& write) {
  try {
    write();
  } catch (const StorageError& e) {
    if (e.Code() == codes::kChangedOutside && lost_) lost_(e.what());
    throw;
  }
}

void CommitJournal::Read(const StorageLog& log) {
  const std::string& path = file_->Path();
  std::vector<uint8_t> head(kJournalHeaderSize);
  if (file_->Source().ReadAt(0, head.data(), head.size()) != head.size() ||
      std::memcmp(head.data(), kMagic, sizeof kMagic) != 0 ||
      ze::LoadU32(&head[12]) != Crc32(head.data(), 12))
    Corrupt(path, "the file is no commit journal, or its header is damaged");
  if (ze::LoadU32(&head[8]) != kJournalVersion)
    Corrupt(path, "the commit journal has a format this server does not know");
  TableFileReader reader(file_->Source());
  reader.StartAt(kJournalHeaderSize);
  Change change;
  const auto next = [&] {
    try {
      return reader.Next(change);
    } catch (const StorageError& e) {
      throw StorageError(e.Code(), path + ": " + e.what());
    }
  };
  while (next()) {
    const auto bad = [&](const std::string& what) {
      Corrupt(path, "record at offset " + std::to_string(change.offset) + " " + what);
    };
    // A commit or done record names an id that was handed out, whatever ids record survived.
    reserved_ = std::max(reserved_, std::min(change.txn, kLastId));
    switch (static_cast<JournalKind>(change.kind)) {
      case JournalKind::kIds:
        if (change.body.size() != 4) bad("is no ids record");
        reserved_ = std::max(reserved_, ze::LoadU32(change.body.data()));
        break;
      case JournalKind::kCommit: {
        std::span<const uint8_t> rest = change.body;
        if (rest.size() < 2) bad("is no commit record");
        const uint16_t count = ze::LoadU16(rest.data());
        rest = rest.subspan(2);
        std::vector<std::string> tables;
        for (uint16_t i = 0; i < count; ++i) {
          if (rest.size() < 2 || ze::LoadU16(rest.data()) > rest.size() - 2)
            bad("names a table it does not hold");
          const uint16_t length = ze::LoadU16(rest.data());
          tables.emplace_back(reinterpret_cast<const char*>(rest.data() + 2), length);
          rest = rest.subspan(2 + size_t{length});
        }
        if (!rest.empty()) bad("is longer than its tables");
        undone_[change.txn] = std::move(tables);
        break;
      }
      case JournalKind::kDone:
        undone_.erase(change.txn);
        break;
      default:
        bad("is of an unknown kind");
    }
  }
  if (reader.TornBytes() > 0) {
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(9, reader.TornBytes())));
    head.resize(file_->Source().ReadAt(reader.WholeEnd(), head.data(), head.size()));
    const std::string torn = path + ": " + DescribeTorn(head, reader.TornBytes());
    // Said once the bytes are where the line says they are.
    try {
      file_->CutTo(reader.WholeEnd());
    } catch (const StorageError& e) {
      if (log) log(torn + "; it could not be cut off: " + e.what());
      throw;
    }
    if (log) log(torn + "; cut off, the bytes kept in " + path + ".torn");
  }
  file_->NoteContents(reader.Sum());
  // Any id set aside may have been handed out before the journal was closed.
  next_ = reserved_ + 1;
}

void CommitJournal::Append(JournalKind kind, uint32_t txn, std::span<const uint8_t> body) {
  Writing([&] { file_->Append(EncodeJournalRecord(kind, txn, body)); });
}

uint32_t CommitJournal::NewTransactionId() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (next_ > reserved_) {
    if (next_ >= kLastId)
      throw StorageError(codes::kTableFull, file_->Path() + " has no transaction ids left");
    const uint32_t upTo = std::min(kLastId, next_ + kIdBlock - 1);
    uint8_t body[4];
    ze::StoreU32(body, upTo);
    Append(JournalKind::kIds, 0, body);
    reserved_ = upTo;
  }
  return next_++;
}

void CommitJournal::NoteUsed(uint32_t txn) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (txn >= next_) next_ = txn >= kLastId ? kLastId : txn + 1;
}

void CommitJournal::Commit(uint32_t txn, const std::vector<std::string>& tables) {
  std::lock_guard<std::mutex> lock(mutex_);
  Append(JournalKind::kCommit, txn, CommitBody(tables));
  undone_[txn] = tables;
}

void CommitJournal::Done(uint32_t txn) {
  std::lock_guard<std::mutex> lock(mutex_);
  undone_.erase(txn);
  try {
    Append(JournalKind::kDone, txn, {});
  } catch (const StorageError& e) {
    // A journal changed outside the server is said by whoever hears of it (`lost_`), and so is
    // a directory no longer this server's.
    if (log_ && !Silenced())
      log_(std::string("the end of a commit is not in the journal: ") + e.what());
    return;
  }
  CompactWhenLarge();
}

void CommitJournal::CompactWhenLarge() {
  // At every commit's end: cheaply, and after a failed rewrite not before the journal has grown.
  if (file_->Size() <= std::max(kJournalFinishedBytes, retryAt_)) return;
  try {
    CompactLocked(kJournalFinishedBytes);
  } catch (const StorageError& e) {
    retryAt_ = file_->Size() + kJournalFinishedBytes;
    if (!rewriteFailing_ && log_ && !Silenced())
      log_(std::string("the commit journal cannot be rewritten: ") + e.what() +
           "; it is tried again once it has grown by " +
           std::to_string(kJournalFinishedBytes >> 20) + " MB");
    rewriteFailing_ = true;
  }
}

bool CommitJournal::Committed(uint32_t txn, const std::string& table) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = undone_.find(txn);
  return it != undone_.end() &&
         std::find(it->second.begin(), it->second.end(), table) != it->second.end();
}

std::map<uint32_t, std::vector<std::string>> CommitJournal::Undone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return undone_;
}

uint64_t CommitJournal::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_->Size();
}

void CommitJournal::Compact(uint64_t above) {
  std::lock_guard<std::mutex> lock(mutex_);
  CompactLocked(above);
}

void CommitJournal::CompactLocked(uint64_t above) {
  if (above > 0 && file_->Size() <= above) return;  // at every commit's end: cheaply
  // Ids found in tables are kept too, so that the next run knows them before reading a table.
  const uint32_t known = std::max(reserved_, next_ - 1);
  uint8_t upTo[4];
  ze::StoreU32(upTo, known);
  std::vector<uint8_t> kept = EncodeJournalHeader();
  const std::vector<uint8_t> ids = EncodeJournalRecord(JournalKind::kIds, 0, upTo);
  kept.insert(kept.end(), ids.begin(), ids.end());
  for (const auto& [txn, tables] : undone_) {
    const std::vector<uint8_t> commit =
        EncodeJournalRecord(JournalKind::kCommit, txn, CommitBody(tables));
    kept.insert(kept.end(), commit.begin(), commit.end());
  }
  const bool idsUnsaid = known > reserved_;
  if (file_->Size() <= kept.size() + above && !(above == 0 && idsUnsaid)) return;
  Writing([&] {
    TableFile::Rewrite rewrite(*file_, kJournalHeaderSize);
    rewrite.Write(kept);
    rewrite.Commit();
  });
  reserved_ = known;
  retryAt_ = 0;
  if (rewriteFailing_ && log_) log_("the commit journal is rewritten again");
  rewriteFailing_ = false;
}

}  // namespace zesrv::storage
