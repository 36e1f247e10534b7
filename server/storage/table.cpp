/*
 * Holds a loaded table in memory and logs every change it makes to the table's file. The memory
 * side is the record slots, one index for each dictionary index (index 0 in sequence order), and
 * BLOBs by number. Load reads the header and dictionary, then Replay applies the logged changes. A
 * change outside any transaction counts at once, while a transaction's changes wait for its commit
 * or roll-back mark; after that Replay builds the key indexes, deals with a torn end and with
 * transactions that never ended, and drops unused BLOBs. Insert, Update and Delete write the
 * change before applying it, keep an undo step for RollBack, and check unique keys, including keys
 * that a transaction still holds. Emptying, compaction and index changes rewrite the whole file
 * through WriteWhole.
 */
#include "server/storage/table.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "server/storage/crc32.h"
#include "server/storage/dictionary_forms.h"
#include "zeclient/base/le_bytes.h"

namespace zesrv::storage {
namespace {

std::array<uint8_t, 4> U32(uint32_t v) {
  std::array<uint8_t, 4> bytes{};
  ze::StoreU32(bytes.data(), v);
  return bytes;
}

// Types 18 to 24 inclusive count as BLOB fields; the field holds the 4-byte number of its BLOB in
// blobs_.
bool IsBlobType(uint8_t type) { return type >= 18 && type <= 24; }

// What `read` raises, said with the file's name when it does not say it already: the reader of a
// table file sees only bytes, and the log of a server with many tables must say which one.
template <typename Read>
auto NamingFile(const std::string& path, Read&& read) {
  // Only a StorageError is renamed; any other exception passes through as it is.
  try {
    return read();
  } catch (const StorageError& e) {
    // A message that already holds the path, such as the ones Replay and ApplyChange build, is
    // rethrown unchanged so the name appears once.
    if (std::string(e.what()).find(path) != std::string::npos) throw;
    throw StorageError(e.Code(), path + ": " + e.what());
  }
}

// The header gives the dictionary's length and CRC-32, plus the three counters numbering resumes
// from.
TableHeader HeaderFor(std::span<const uint8_t> dictionary, uint32_t nextSeq, uint32_t nextBlob,
                      int32_t nextAutoInc) {
  TableHeader header;
  header.dictionaryLength = static_cast<uint32_t>(dictionary.size());
  header.dictionaryCrc = Crc32(dictionary.data(), dictionary.size());
  header.nextSeq = nextSeq;
  header.nextBlob = nextBlob;
  header.nextAutoInc = nextAutoInc;
  return header;
}

}  // namespace

// ---- undo ----

bool UndoLog::Holds(const Table* table, UndoStep::Kind kind, uint32_t id) const {
  // One step per table, kind and id: only the first touch in a transaction is kept, and it holds
  // the state from before the transaction began.
  return held_.count({table, static_cast<int>(kind), id}) != 0;
}

// Add does not check for a step that is already held, so callers ask Holds first.
void UndoLog::Add(UndoStep step) {
  held_.insert({step.table, static_cast<int>(step.kind), step.id});
  steps_.push_back(std::move(step));
}

// ---- loading ----

Table::Table(std::unique_ptr<TableFile> file, std::vector<uint8_t> dictionaryStream)
    : file_(std::move(file)),
      dictionaryStream_(std::move(dictionaryStream)),
      dictionary_(ParseDictionary(dictionaryStream_, file_->Path())),
      records_(static_cast<size_t>(dictionary_->GetRecordLength())) {
  // Every index starts empty; Replay fills them.
  BuildIndexes();
  for (int32_t f = 0; f < dictionary_->FieldCount(); ++f) {
    const uint8_t type = dictionary_->GetFieldDescriptor(f).type;
    // Insert fills in type-9 fields, and NoteAutoInc keeps the counter past every value seen in
    // them.
    if (type == 9) autoIncFields_.push_back(f);
    if (IsBlobType(type)) blobFields_.push_back(f);
  }
}

Table::~Table() = default;

void Table::BuildIndexes() {
  indexes_.clear();
  for (int32_t n = 0; n < dictionary_->IndexCount(); ++n)
    indexes_.push_back(std::make_unique<TableIndex>(records_, KeyLayout(*dictionary_, n)));
}

std::unique_ptr<Table> Table::Load(const std::string& path, const StorageLog& log,
                                   const CommittedInJournal& committed,
                                   const WriteBarrier* barrier) {
  return NamingFile(path, [&] {
    std::unique_ptr<TableFile> file = TableFile::Open(path, WriteCheck::kAtPath, barrier);
    TableFileReader reader(file->Source());
    TableHeader header;
    std::vector<uint8_t> dictionary;
    reader.ReadHead(header, dictionary);
    std::unique_ptr<Table> table(new Table(std::move(file), std::move(dictionary)));
    // A stored 0 becomes 1. Numbering starts at 1, and ApplyChange rejects id 0.
    table->nextSeq_ = std::max<uint32_t>(1, header.nextSeq);
    table->nextBlob_ = std::max<uint32_t>(1, header.nextBlob);
    table->nextAutoInc_ = std::max<int32_t>(1, header.nextAutoInc);
    table->Replay(reader, log, committed);
    return table;
  });
}

void Table::Replay(TableFileReader& reader, const StorageLog& log,
                   const CommittedInJournal& committed) {
  // Holds a change until its transaction's mark, keeping a copy of the body because `change` is
  // refilled by each Next.
  struct Pending {
    ChangeKind kind;
    std::vector<uint8_t> body;
    uint64_t offset;
  };
  std::map<uint32_t, std::vector<Pending>> open;
  Change change;
  // While replaying, ApplyInsert and ApplyDelete touch only index 0 and skip the owners, and
  // ApplyUpdate moves no index; BuildKeyIndexes and BuildOwners do that work once at the end.
  replaying_ = true;
  while (reader.Next(change)) {
    if (change.txn != kPostGroup) highestTransaction_ = std::max(highestTransaction_, change.txn);
    if (change.kind == ChangeKind::kCommit || change.kind == ChangeKind::kRollBack) {
      // A mark must name a transaction and carry no body; anything else ends the load as corrupt
      // data.
      if (change.txn == 0 || !change.body.empty())
        throw StorageError(codes::kDataCorrupt, Path() + ": change at offset " +
                                                    std::to_string(change.offset) +
                                                    " ends no transaction");
      const auto it = open.find(change.txn);
      // A mark with nothing held for its transaction has nothing to apply.
      if (it == open.end()) continue;
      if (change.kind == ChangeKind::kCommit) {
        // The held changes are applied in the order the file holds them.
        for (const Pending& p : it->second) ApplyChange(p.kind, p.body, p.offset);
      }
      open.erase(it);
      continue;
    }
    if (change.txn != 0) {
      open[change.txn].push_back(
          Pending{change.kind, std::vector<uint8_t>(change.body.begin(), change.body.end()),
                  change.offset});
    } else {
      // Transaction 0 means the change counts as soon as it is read.
      ApplyChange(change.kind, change.body, change.offset);
    }
  }
  const auto say = [&](const std::string& line) {
    if (log) log(line);
  };
  // A commit over several tables decided in the journal, whose mark a crash kept from this
  // file: its changes count after all the file's others, which never touched what it changed.
  std::vector<uint32_t> ended;
  for (const auto& [txn, changes] : open) {
    // kPostGroup changes are never settled by the journal, and with no `committed` callback every
    // open transaction is dropped.
    if (txn == kPostGroup || !committed || !committed(txn)) continue;
    for (const Pending& p : changes) ApplyChange(p.kind, p.body, p.offset);
    ended.push_back(txn);
  }
  replaying_ = false;
  BuildKeyIndexes();
  BuildOwners();
  // TornBytes counts the bytes past the last whole change, which start at WholeEnd.
  if (reader.TornBytes() > 0) {
    const std::string torn = Path() + ": the last change was cut short (" +
                             std::to_string(reader.TornBytes()) + " bytes at offset " +
                             std::to_string(reader.WholeEnd()) + ")";
    if (!Writable()) {
      say(torn + "; left in the file, which may only be read");
    } else {
      // Said once the bytes are where the line says they are.
      try {
        // If the cut fails, the torn tail is logged with the failure and the exception ends the
        // load.
        file_->CutTo(reader.WholeEnd());
      } catch (const StorageError& e) {
        say(torn + "; it could not be cut off: " + e.what());
        throw;
      }
      say(torn + "; cut off, the bytes kept in " + Path() + ".torn");
    }
  }
  // What the file holds now, for telling a change of its metadata from one of its bytes. A torn
  // end left in a file that may only be read is no part of what was read.
  if (reader.TornBytes() == 0 || Writable()) file_->NoteContents(reader.Sum());
  for (uint32_t txn : ended) {
    // open[txn] is still there, since it is erased only after this line.
    say(Path() + ": " + std::to_string(open[txn].size()) + " changes of transaction " +
        std::to_string(txn) + " count: the commit journal holds its commit");
    // The commit mark written here lets the next load count the transaction without asking the
    // journal.
    if (Writable()) Write(ChangeKind::kCommit, txn, {});
    open.erase(txn);
  }
  for (const auto& [txn, changes] : open) {
    say(Path() + ": " + std::to_string(changes.size()) + " changes of " +
        (txn == kPostGroup ? std::string("a record posted with its BLOBs")
                           : "transaction " + std::to_string(txn)) +
        ", which never ended, are dropped");
    // The roll-back mark ends the transaction in the file, so the next load does not report it
    // again.
    if (Writable()) Write(ChangeKind::kRollBack, txn, {});
  }
  // This runs after every change is applied, so a BLOB counts as used only when a surviving record
  // holds its number.
  CollectUnusedBlobs(log);
  if (Writable() && WorthCompacting()) {
    say(Path() + ": rewritten without the changes that no longer count");
    WriteWhole(dictionaryStream_, true);
  }
}

// A body begins with a 4-byte sequence or BLOB number; what follows depends on the kind. Every
// malformed change throws kDataCorrupt, naming the file and the change's offset.
void Table::ApplyChange(ChangeKind kind, std::span<const uint8_t> body, uint64_t offset) {
  const auto bad = [&](const std::string& what) {
    throw StorageError(codes::kDataCorrupt,
                       Path() + ": change at offset " + std::to_string(offset) + " " + what);
  };
  const size_t recordSize = RecordSize();
  const uint32_t id = body.size() >= 4 ? ze::LoadU32(body.data()) : 0;
  if (body.size() < 4 || id == 0) bad("names no record or BLOB");
  switch (kind) {
    case ChangeKind::kInsert:
      // An insert or update carries exactly one record image. For the 59-byte accounts record that
      // is 63 bytes.
      if (body.size() != 4 + recordSize) bad("holds a record of the wrong length");
      if (FindSeq(id)) bad("adds a record that is there already");
      ApplyInsert(id, body.data() + 4);
      // nextSeq_ stays past every id inserted. At UINT32_MAX it stays put, and Insert then
      // refuses.
      if (id >= nextSeq_) nextSeq_ = id == std::numeric_limits<uint32_t>::max() ? id : id + 1;
      NoteAutoInc(body.data() + 4);
      return;
    case ChangeKind::kUpdate: {
      if (body.size() != 4 + recordSize) bad("holds a record of the wrong length");
      const auto slot = FindSeq(id);
      if (!slot) bad("changes a record that is not there");
      ApplyUpdate(*slot, body.data() + 4);
      NoteAutoInc(body.data() + 4);
      return;
    }
    case ChangeKind::kDelete: {
      const auto slot = FindSeq(id);
      // A delete carries only the number.
      if (body.size() != 4 || !slot) bad("deletes a record that is not there");
      ApplyDelete(*slot);
      return;
    }
    case ChangeKind::kBlobCreate:
    case ChangeKind::kBlob:
      if (blobs_.count(id)) bad("adds a BLOB that is there already");
      // kBlobCreate makes an empty BLOB, while kBlob carries the BLOB's whole content.
      if (kind == ChangeKind::kBlobCreate && body.size() != 4) bad("is too long");
      // The subtraction is safe because the size is at least 4 by this point.
      if (body.size() - 4 > kMaxBlobSize) bad("holds too long a BLOB");
      blobs_[id].assign(body.begin() + 4, body.end());
      if (id >= nextBlob_) nextBlob_ = id == std::numeric_limits<uint32_t>::max() ? id : id + 1;
      return;
    case ChangeKind::kBlobWrite: {
      const auto it = blobs_.find(id);
      if (body.size() < 8 || it == blobs_.end()) bad("writes a BLOB that is not there");
      // Body: the number, the offset at which to write, then the bytes.
      const uint32_t at = ze::LoadU32(body.data() + 4);
      const size_t n = body.size() - 8;
      // A write may start at the end but never past it, so a BLOB never gets gaps. Ten bytes
      // written at offset 10 grow it to 20, while a write at offset 11 is rejected.
      if (at > it->second.size() || at + n > kMaxBlobSize) bad("writes outside its BLOB");
      if (at + n > it->second.size()) it->second.resize(at + n);
      std::copy(body.begin() + 8, body.end(), it->second.begin() + at);
      return;
    }
    case ChangeKind::kBlobTruncate: {
      const auto it = blobs_.find(id);
      if (body.size() != 8 || it == blobs_.end()) bad("cuts a BLOB that is not there");
      const uint32_t length = ze::LoadU32(body.data() + 4);
      // A truncate only shortens, so a length of 12 on a 10-byte BLOB is corrupt data.
      if (length > it->second.size()) bad("lengthens a BLOB");
      it->second.resize(length);
      return;
    }
    default:
      bad("is of a kind that holds no data");
  }
}

void Table::BuildKeyIndexes() {
  std::vector<uint32_t> slots;
  slots.reserve(records_.Count());
  // Slots go in index 0 order, that is by sequence number, and every key index is built from that
  // one list.
  for (uint32_t slot : *indexes_[0]) slots.push_back(slot);
  for (size_t n = 1; n < indexes_.size(); ++n) {
    indexes_[n]->Clear();
    indexes_[n]->Build(slots);
  }
}

void Table::ApplyInsert(uint32_t seq, const uint8_t* image) {
  // Owners are noted before the slot exists, from the image and sequence number alone.
  if (!replaying_) NoteOwners(image, seq, true);
  const uint32_t slot = records_.Add(seq, image);
  for (size_t n = 0; n < (replaying_ ? 1 : indexes_.size()); ++n) indexes_[n]->Append(slot);
}

void Table::ApplyUpdate(uint32_t slot, const uint8_t* image) {
  // Only the indexes whose key changes give up the record's place.
  std::vector<TableIndex*> moved;
  // Each index compares the old and new images under its own layout.
  const KeySource before{records_.Image(slot), false};
  const KeySource after{image, false};
  for (auto& index : indexes_) {
    const KeyLayout& layout = index->Layout();
    // Index 0 is keyed on the sequence number, which an update never changes.
    if (replaying_ || layout.Sequential() || layout.UserDefined()) continue;
    if (layout.CompareFull(before, after) != 0) {
      // The slot is erased while it still holds the old image and reinserted after Replace, so
      // each index meets the record under the key it was filed by.
      index->Erase(slot);
      moved.push_back(index.get());
    }
  }
  if (!replaying_) {
    // The old image's owners are removed before the new image's are added, both before the slot is
    // overwritten.
    NoteOwners(records_.Image(slot), records_.Seq(slot), false);
    NoteOwners(image, records_.Seq(slot), true);
  }
  records_.Replace(slot, image);
  for (TableIndex* index : moved) index->Insert(slot);
}

void Table::ApplyDelete(uint32_t slot) {
  // The image must still be in the slot for its owners to be removed and for the indexes to find
  // it.
  if (!replaying_) NoteOwners(records_.Image(slot), records_.Seq(slot), false);
  for (size_t n = 0; n < (replaying_ ? 1 : indexes_.size()); ++n) indexes_[n]->Erase(slot);
  records_.Remove(slot);
}

std::optional<uint32_t> Table::FindSeq(uint32_t seq) const {
  const TableIndex& sequential = *indexes_[0];
  const auto it = sequential.LowerBound(sequential.SeqProbe(seq));
  // LowerBound returns the next higher sequence number when `seq` is absent, hence the equality
  // check.
  if (it == sequential.end() || records_.Seq(*it) != seq) return std::nullopt;
  return *it;
}

const std::vector<uint8_t>* Table::Blob(uint32_t number) const {
  const auto it = blobs_.find(number);
  return it == blobs_.end() ? nullptr : &it->second;
}

void Table::NoteAutoInc(const uint8_t* image) {
  for (int32_t f : autoIncFields_) {
    uint8_t bytes[4];
    // A true result skips the field, as it does in CollectUnusedBlobs, where only a false result
    // reads a number.
    if (dictionary_->GetRecordField(f, image, std::span<uint8_t>(bytes))) continue;
    const int32_t value = ze::LoadI32(bytes);
    // The counter moves past the highest value seen, so 41 with a counter of 10 makes it 42. At
    // INT32_MAX it does not move.
    if (value >= nextAutoInc_ && value < std::numeric_limits<int32_t>::max())
      nextAutoInc_ = value + 1;
  }
}

void Table::CollectUnusedBlobs(const StorageLog& log) {
  if (blobs_.empty()) return;
  std::set<uint32_t> used;
  for (auto it = indexes_[0]->begin(); it != indexes_[0]->end(); ++it) {
    for (int32_t f : blobFields_) {
      uint8_t number[4];
      if (!dictionary_->GetRecordField(f, records_.Image(*it), std::span<uint8_t>(number)))
        used.insert(ze::LoadU32(number));
    }
  }
  size_t dropped = 0;
  // An erase goes through the iterator it returns, so the loop never steps an erased iterator.
  for (auto it = blobs_.begin(); it != blobs_.end();) {
    if (used.count(it->first)) {
      ++it;
    } else {
      it = blobs_.erase(it);
      ++dropped;
    }
  }
  if (dropped > 0 && log)
    log(Path() + ": " + std::to_string(dropped) + " BLOBs that no record holds are dropped");
}

bool Table::WorthCompacting() const {
  // An estimate of the file if it were rewritten: each record and each BLOB as one change of its
  // 4-byte number, its bytes and kChangeOverhead.
  uint64_t live = kTableHeaderSize + dictionaryStream_.size() +
                  records_.Count() * (RecordSize() + 4 + kChangeOverhead);
  for (const auto& [number, bytes] : blobs_) live += bytes.size() + 4 + kChangeOverhead;
  const uint64_t size = file_->Size();
  // Both must hold. With 3 MiB live, a 7 MiB file is rewritten; with 100 KiB live, a 900 KiB file
  // wastes under 1 MiB and is kept.
  return size > 2 * live && size - live > (uint64_t{1} << 20);
}

// ---- changes ----

void Table::Write(ChangeKind kind, uint32_t txn,
                  std::initializer_list<std::span<const uint8_t>> parts) {
  // Only a change inside a numbered transaction is uncommitted; marks, transaction-0 changes and
  // kPostGroup changes are not.
  const bool uncommitted = txn != 0 && txn != kPostGroup && kind != ChangeKind::kCommit &&
                           kind != ChangeKind::kRollBack;
  Append(EncodeChange(kind, txn, parts), uncommitted);
}

void Table::Append(std::vector<uint8_t> bytes, bool uncommitted) {
  if (!owedCommits_.empty()) {
    std::vector<uint8_t> marks;
    for (uint32_t txn : owedCommits_) {
      const std::vector<uint8_t> mark = EncodeChange(ChangeKind::kCommit, txn, {});
      marks.insert(marks.end(), mark.begin(), mark.end());
    }
    // Owed commit marks go first, in one append with the new change, so they land before it.
    bytes.insert(bytes.begin(), marks.begin(), marks.end());
  }
  // An owed commit mark makes the write one that counts: its path is walked.
  file_->Append(bytes, uncommitted && owedCommits_.empty());
  owedCommits_.clear();
}

void Table::OweCommit(uint32_t txn) {
  // The mark waits for this table's next append, while keys the transaction held are released at
  // once.
  owedCommits_.push_back(txn);
  freedKeys_.Release(txn);
}

void Table::WriteOwedCommits() {
  // An empty append writes only the owed marks.
  if (!owedCommits_.empty()) Append({});
}

void Table::CheckUnique(const uint8_t* image, uint32_t except, uint32_t txn) const {
  for (const auto& index : indexes_) {
    const KeyLayout& layout = index->Layout();
    if (!layout.Unique() || layout.UserDefined()) continue;
    // `except` is the slot being updated; Insert passes UINT32_MAX so that no slot is excluded.
    if (index->HoldsKeyOf(image, except)) {
      throw StorageError(codes::kKeyViolation,
                         "key violation in index " + dictionary_->GetIndexName(layout.Index()));
    }
    // A key that another transaction freed but has not committed is refused as locked, not as a
    // key violation.
    if (freedKeys_.HeldAgainst(layout, image, txn)) {
      throw StorageError(codes::kRecordLocked,
                         "a transaction still holds the key in index " +
                             dictionary_->GetIndexName(layout.Index()));
    }
  }
}

void Table::FreeKeys(uint32_t slot, const uint8_t* image, uint32_t txn) {
  // A change outside a transaction counts at once, so there is no key to hold for it.
  if (txn == 0) return;
  const uint8_t* before = records_.Image(slot);
  for (const auto& index : indexes_) {
    const KeyLayout& layout = index->Layout();
    if (!layout.Unique() || layout.UserDefined()) continue;
    // An update that keeps a unique key frees nothing; a delete (null image) frees the key in
    // every unique index.
    if (image && layout.CompareFull(KeySource{before, false}, KeySource{image, false}) == 0)
      continue;
    // The old key stays held for `txn` until Commit, OweCommit or RollBack releases it, so no
    // other transaction can take it first.
    freedKeys_.Free(layout, before, txn);
  }
}

void Table::KeepRecord(UndoLog* undo, uint32_t seq) {
  // Only the first touch in a transaction is kept, since it has the state from before the
  // transaction.
  if (!undo || undo->Holds(this, UndoStep::Kind::kRecord, seq)) return;
  UndoStep step{this, UndoStep::Kind::kRecord, seq, false, {}};
  // A record not there yet keeps existed false, and RestoreRecord then deletes it.
  if (const auto slot = FindSeq(seq)) {
    step.existed = true;
    step.before.assign(records_.Image(*slot), records_.Image(*slot) + RecordSize());
  }
  undo->Add(std::move(step));
}

void Table::KeepBlob(UndoLog* undo, uint32_t number) {
  // The same rule as KeepRecord: the first touch only, and existed false for a BLOB that is not
  // there yet.
  if (!undo || undo->Holds(this, UndoStep::Kind::kBlob, number)) return;
  UndoStep step{this, UndoStep::Kind::kBlob, number, false, {}};
  if (const auto* blob = Blob(number)) {
    step.existed = true;
    step.before = *blob;
  }
  undo->Add(std::move(step));
}

uint32_t Table::Insert(const uint8_t* image, uint32_t txn, UndoLog* undo,
                       std::span<const BlobContent> blobs) {
  std::vector<uint8_t> record(image, image + RecordSize());
  // A local copy of the counter, so a failure below leaves nextAutoInc_ as it was.
  int32_t nextAutoInc = nextAutoInc_;
  for (int32_t f : autoIncFields_) {
    // Only null auto-increment fields are filled. With a counter of 7, two null fields get 7 and
    // 8, and the counter becomes 9.
    if (!dictionary_->IsRecordFieldNull(f, record.data())) continue;
    uint8_t bytes[4];
    ze::StoreI32(bytes, nextAutoInc);
    dictionary_->SetRecordField(f, record.data(), std::span<const uint8_t>(bytes));
    if (nextAutoInc < std::numeric_limits<int32_t>::max()) ++nextAutoInc;
  }
  // The check runs on the filled-in image, so auto-increment values take part in it.
  CheckUnique(record.data(), std::numeric_limits<uint32_t>::max(), txn);
  if (nextSeq_ == std::numeric_limits<uint32_t>::max())
    throw StorageError(codes::kTableFull, Path() + " holds as many records as it can number");
  const uint32_t seq = nextSeq_;
  // The change reaches the file before memory changes, so a failed write leaves the table as it
  // was.
  WriteWithBlobs(ChangeKind::kInsert, seq, record.data(), txn, blobs);
  ApplyBlobs(blobs, undo);
  // The undo step is kept before ApplyInsert, when no record has this number yet.
  KeepRecord(undo, seq);
  ApplyInsert(seq, record.data());
  ++nextSeq_;
  nextAutoInc_ = nextAutoInc;
  NoteAutoInc(record.data());
  // The slot is read back through index 0 because Add may reuse a freed slot.
  return *FindSeq(seq);
}

void Table::Update(uint32_t slot, const uint8_t* image, uint32_t txn, UndoLog* undo,
                   std::span<const BlobContent> blobs) {
  // The record's own slot is excluded, so an update that keeps its key passes.
  CheckUnique(image, slot, txn);
  const uint32_t seq = records_.Seq(slot);
  WriteWithBlobs(ChangeKind::kUpdate, seq, image, txn, blobs);
  ApplyBlobs(blobs, undo);
  KeepRecord(undo, seq);
  // FreeKeys reads the old image from the slot, so it must run before ApplyUpdate overwrites it.
  FreeKeys(slot, image, txn);
  ApplyUpdate(slot, image);
  NoteAutoInc(image);
}

void Table::Delete(uint32_t slot, uint32_t txn, UndoLog* undo) {
  const uint32_t seq = records_.Seq(slot);
  // The undo step is kept while the record is still there, so existed is true.
  KeepRecord(undo, seq);
  Write(ChangeKind::kDelete, txn, {U32(seq)});
  // A null image means every unique key of the record is freed.
  FreeKeys(slot, nullptr, txn);
  ApplyDelete(slot);
}

void Table::Commit(uint32_t txn) {
  Write(ChangeKind::kCommit, txn, {});
  freedKeys_.Release(txn);
}

void Table::RollBack(uint32_t txn, const UndoLog& undo) {
  const auto& steps = undo.Steps();
  // Steps are restored from last to first, each through the Apply methods, which write nothing to
  // the file.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (it->table != this) continue;
    if (it->kind == UndoStep::Kind::kRecord)
      RestoreRecord(*it);
    else
      RestoreBlob(*it);
  }
  freedKeys_.Release(txn);
  // Without the mark the changes still never count: a transaction that did not end is dropped
  // when the file is next read.
  try {
    // A failed write is ignored because memory is already restored.
    Write(ChangeKind::kRollBack, txn, {});
  } catch (const StorageError&) {
  }
}

void Table::RestoreRecord(const UndoStep& step) {
  const auto slot = FindSeq(step.id);
  // A record the transaction inserted is deleted, one it changed is put back, and one it deleted
  // is inserted again under its old number.
  if (!step.existed) {
    if (slot) ApplyDelete(*slot);
  } else if (slot) {
    ApplyUpdate(*slot, step.before.data());
  } else {
    ApplyInsert(step.id, step.before.data());
  }
}

void Table::RestoreBlob(const UndoStep& step) {
  if (step.existed)
    blobs_[step.id] = step.before;
  else
    blobs_.erase(step.id);
}

// ---- whole-table changes ----

void Table::WriteWhole(std::span<const uint8_t> dictionary, bool withContents) {
  // The size given is that of the header and dictionary, which come before any change.
  TableFile::Rewrite rewrite(*file_, kTableHeaderSize + dictionary.size());
  rewrite.Write(EncodeHeader(HeaderFor(dictionary, nextSeq_, nextBlob_, nextAutoInc_)));
  rewrite.Write(dictionary);
  if (withContents) {
    // Records go in sequence order, each as a transaction-0 insert that counts at once when the
    // file is read.
    for (auto it = indexes_[0]->begin(); it != indexes_[0]->end(); ++it) {
      rewrite.Write(EncodeChange(ChangeKind::kInsert, 0,
                                 {U32(records_.Seq(*it)),
                                  std::span<const uint8_t>(records_.Image(*it), RecordSize())}));
    }
    std::vector<uint32_t> numbers;
    for (const auto& [number, bytes] : blobs_) numbers.push_back(number);
    // BLOBs are written in rising number order.
    std::sort(numbers.begin(), numbers.end());
    for (uint32_t number : numbers)
      rewrite.Write(EncodeChange(ChangeKind::kBlob, 0, {U32(number), blobs_[number]}));
  }
  // The header keeps the current counters, so numbering goes on after a rewrite, even one that
  // holds no contents.
  rewrite.Commit();
  // A rewritten file holds no transaction: the marks this table owed went with the old one.
  owedCommits_.clear();
}

bool Table::Compact() {
  if (!Writable() || !WorthCompacting()) return false;
  WriteWhole(dictionaryStream_, true);
  return true;
}

void Table::Empty() {
  // The file is emptied first; memory is cleared only once the rewrite has succeeded.
  WriteWhole(dictionaryStream_, false);
  for (auto& index : indexes_) index->Clear();
  records_.Clear();
  blobs_.clear();
  owners_.clear();
}

int32_t Table::AddIndex(const ze::TzeIndexDescriptor& descriptor) {
  std::vector<uint8_t> stream = DictionaryWithIndex(*dictionary_, descriptor);
  std::unique_ptr<ze::TzeDataDictionary> dictionary = ParseDictionary(stream);
  // The new index is the last one in the new dictionary.
  const int32_t number = dictionary->IndexCount() - 1;
  auto index = std::make_unique<TableIndex>(records_, KeyLayout(*dictionary, number));
  std::vector<uint32_t> slots;
  slots.reserve(records_.Count());
  for (uint32_t slot : *indexes_[0]) slots.push_back(slot);
  index->Build(slots);
  if (index->Layout().Unique() && !index->Layout().UserDefined()) {
    const TableIndex::Iterator end = index->end();
    // In key order any two equal keys sit next to each other, so checking neighbours finds every
    // duplicate.
    for (auto it = index->begin(); it != end; ++it) {
      const auto next = std::next(it);
      if (next != end && index->Layout().CompareFull(KeySource{records_.Image(*it), false},
                                                     KeySource{records_.Image(*next), false}) == 0)
        throw StorageError(codes::kKeyViolation,
                           "records with equal keys keep the unique index " + descriptor.name +
                               " from being built");
    }
  }
  // Every check is done before this rewrite, so a refused index leaves the file, dictionary and
  // indexes unchanged.
  WriteWhole(stream, true);
  dictionaryStream_ = std::move(stream);
  dictionary_ = std::move(dictionary);
  indexes_.push_back(std::move(index));
  return number;
}

void Table::DeleteIndex(int32_t number) {
  if (number == 0) throw StorageError(codes::kIndexReadOnly, "index 0 cannot be deleted");
  if (number < 0 || number >= IndexCount())
    throw StorageError(codes::kNoSuchIndex, "no index " + std::to_string(number));
  std::vector<uint8_t> stream = DictionaryWithoutIndex(*dictionary_, number);
  std::unique_ptr<ze::TzeDataDictionary> dictionary = ParseDictionary(stream);
  // The file is rewritten before memory changes. Erasing at `number` shifts later indexes down
  // one, as the new dictionary numbers them.
  WriteWhole(stream, true);
  dictionaryStream_ = std::move(stream);
  dictionary_ = std::move(dictionary);
  indexes_.erase(indexes_.begin() + number);
}

// ---- tables that are not loaded ----

std::vector<uint8_t> Table::CreateFile(const std::string& path,
                                       std::span<const uint8_t> dictionary) {
  // The file stores the canonical form of the dictionary, and that form is returned.
  std::vector<uint8_t> stored = CanonicalDictionary(dictionary);
  CreateStoredFile(path, stored);
  return stored;
}

void Table::CreateStoredFile(const std::string& path, std::span<const uint8_t> stored) {
  // A new file starts every counter at 1.
  TableFile::Create(path, HeaderFor(stored, 1, 1, 1), stored);
}

std::vector<uint8_t> Table::ReadDictionary(const std::string& path) {
  return NamingFile(path, [&] {
    std::unique_ptr<TableFile> file = TableFile::Peek(path);
    TableFileReader reader(file->Source());
    TableHeader header;
    std::vector<uint8_t> dictionary;
    reader.ReadHead(header, dictionary);
    // The dictionary is parsed only to check it; a bad one throws, named with the file by
    // NamingFile.
    ParseDictionary(dictionary, path);
    return dictionary;
  });
}

void Table::EmptyFile(const std::string& path, const StorageLog& log) {
  // Read whole, so the numbers go on from where its changes left them: no sequence, BLOB or
  // auto-increment number is given twice.
  Load(path, log)->Empty();
}

}  // namespace zesrv::storage
