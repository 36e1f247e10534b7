// A loaded table: its dictionary, records, indexes and BLOBs in memory, and its file on disk.
//
// Every change is checked, written to the end of the file with one write(2), and only then made
// in memory; a failure leaves both as they were and raises StorageError. A change made inside a
// transaction carries the transaction's id in the file and counts only once a commit mark for it
// follows; the caller keeps what undoes it (UndoLog) to roll it back in memory.
//
// A record posted with the BLOBs it holds goes to the file with them in that one write: outside
// a transaction as a group of changes under kPostGroup closed by its own commit mark, so that a
// write cut short leaves neither the record nor its BLOBs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "server/storage/freed_keys.h"
#include "server/storage/record_store.h"
#include "server/storage/storage_error.h"
#include "server/storage/table_file.h"
#include "server/storage/table_index.h"
#include "zeclient/base/data_dictionary.h"

namespace zesrv::storage {

class Table;

// The content a BLOB is to have once a record that holds it is posted.
struct BlobContent {
  uint32_t number = 0;
  std::span<const uint8_t> bytes;
};

// The transaction id of a record posted with its BLOBs outside a transaction. No transaction is
// ever given it; its changes count at the commit mark that ends their one write.
inline constexpr uint32_t kPostGroup = 0xFFFFFFFF;

// What one change undoes to: a record or BLOB as it was before the transaction first touched it.
struct UndoStep {
  enum class Kind { kRecord, kBlob };
  Table* table = nullptr;
  Kind kind = Kind::kRecord;
  uint32_t id = 0;        // sequence number or BLOB number
  bool existed = false;   // absent before: undoing removes it
  std::vector<uint8_t> before;
};

// The undo steps of one transaction: only the first change of each record or BLOB is kept, since
// undoing restores the state before it.
class UndoLog {
 public:
  bool Holds(const Table* table, UndoStep::Kind kind, uint32_t id) const;
  void Add(UndoStep step);
  const std::vector<UndoStep>& Steps() const { return steps_; }

 private:
  std::vector<UndoStep> steps_;
  std::set<std::tuple<const Table*, int, uint32_t>> held_;
};

// Whether the commit journal holds a transaction as committed on the table being read.
using CommittedInJournal = std::function<bool(uint32_t txn)>;

class Table {
 public:
  // Reads the file, each byte once: the header, the dictionary, every change. A torn change at
  // the end is cut off. A transaction whose changes end without a mark committed when the
  // journal says so (a commit over several tables cut short by a crash): its changes count and
  // its mark is added; any other is dropped, and a roll-back mark is added. What was mended goes
  // to the log. Every write of the table asks `barrier` first, when one is given.
  static std::unique_ptr<Table> Load(const std::string& path, const StorageLog& log,
                                     const CommittedInJournal& committed = nullptr,
                                     const WriteBarrier* barrier = nullptr);
  // Writes a new empty table file for a dictionary sent in stream form; returns the stored form.
  static std::vector<uint8_t> CreateFile(const std::string& path, std::span<const uint8_t> dictionary);
  // The same for a dictionary already in its stored form (CanonicalDictionary).
  static void CreateStoredFile(const std::string& path, std::span<const uint8_t> stored);
  // The stored dictionary of a table file, without loading its records.
  static std::vector<uint8_t> ReadDictionary(const std::string& path);
  // Replaces a table file (not loaded) by an empty one with the same dictionary.
  static void EmptyFile(const std::string& path, const StorageLog& log);

  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::string& Path() const { return file_->Path(); }
  bool Writable() const { return file_->Writable(); }
  bool ChangedOnDisk() { return file_->ChangedOnDisk(); }
  bool ChangedSinceWritten() { return file_->ChangedSinceWritten(); }
  // A write was refused because the file had changed on disk: what is held here is not the file.
  bool ChangedOutside() const { return file_->ChangedOutside(); }
  // The highest transaction id the file held when it was read (0: none).
  uint32_t HighestTransaction() const { return highestTransaction_; }
  uint64_t FileSize() const { return file_->Size(); }
  const ze::TzeDataDictionary& Dictionary() const { return *dictionary_; }
  const std::vector<uint8_t>& DictionaryStream() const { return dictionaryStream_; }
  size_t RecordSize() const { return records_.RecordSize(); }
  size_t RecordCount() const { return records_.Count(); }
  const RecordStore& Records() const { return records_; }
  int32_t IndexCount() const { return static_cast<int32_t>(indexes_.size()); }
  const TableIndex& Index(int32_t n) const { return *indexes_[static_cast<size_t>(n)]; }
  std::optional<uint32_t> FindSeq(uint32_t seq) const;
  const std::vector<uint8_t>* Blob(uint32_t number) const;
  size_t BlobCount() const { return blobs_.size(); }

  // Record changes; an image has RecordSize() bytes. Insert gives null auto-increment fields the
  // next value and returns the new record's slot. A key that a unique index holds already raises
  // StorageError (key violation); one that another open transaction freed raises it (record
  // locked) until that transaction ends. `blobs` are the BLOBs the record holds that change with
  // it (made anew when the table has none of that number): written with the record, atomically.
  uint32_t Insert(const uint8_t* image, uint32_t txn, UndoLog* undo,
                  std::span<const BlobContent> blobs = {});
  void Update(uint32_t slot, const uint8_t* image, uint32_t txn, UndoLog* undo,
              std::span<const BlobContent> blobs = {});
  void Delete(uint32_t slot, uint32_t txn, UndoLog* undo);

  // A number for a new BLOB, never given before; the BLOB exists once a record holding it is
  // posted. Raises StorageError when the numbers are used up.
  uint32_t NewBlobNumber();
  // The BLOB numbers a record image holds in its BLOB fields (null fields and 0 left out).
  std::vector<uint32_t> BlobsOf(const uint8_t* image) const;
  // The sequence numbers of the records that hold the BLOB.
  std::vector<uint32_t> OwnersOf(uint32_t blob) const;

  // The end of a transaction that changed this table: the mark in the file. A roll-back also
  // restores, in memory, every step of the log that belongs to this table (latest first).
  void Commit(uint32_t txn);
  void RollBack(uint32_t txn, const UndoLog& undo);
  // The transaction committed (the journal says so) but its mark could not be written here: the
  // mark goes first in this table's next write, its changes count meanwhile.
  void OweCommit(uint32_t txn);
  // The marks owed, oldest first; and a write of them alone now (nothing when none is owed).
  // Raises StorageError, and they stay owed.
  const std::vector<uint32_t>& OwedCommits() const { return owedCommits_; }
  void WriteOwedCommits();

  // Whole-table changes; each writes a new file. The caller makes sure no transaction has
  // changes here still open.
  void Empty();
  // Adds an index built from the records; returns its number. A unique index over records with
  // equal keys raises StorageError (key violation) and changes nothing.
  int32_t AddIndex(const ze::TzeIndexDescriptor& descriptor);
  void DeleteIndex(int32_t number);
  // Rewrites the file with only what counts when its dead changes outweigh its live records;
  // returns whether it did. The caller makes sure no transaction has changes here still open.
  bool Compact();
  bool WorthCompacting() const;

  static constexpr uint32_t kMaxBlobSize = 256u << 20;

 private:
  Table(std::unique_ptr<TableFile> file, std::vector<uint8_t> dictionaryStream);
  void BuildIndexes();
  void Replay(TableFileReader& reader, const StorageLog& log, const CommittedInJournal& committed);
  // The indexes but index 0, built afresh from the records.
  void BuildKeyIndexes();
  void ApplyChange(ChangeKind kind, std::span<const uint8_t> body, uint64_t offset);
  void ApplyInsert(uint32_t seq, const uint8_t* image);
  void ApplyUpdate(uint32_t slot, const uint8_t* image);
  void ApplyDelete(uint32_t slot);
  void Write(ChangeKind kind, uint32_t txn, std::initializer_list<std::span<const uint8_t>> parts);
  // Every write to the file: after the commit marks this table owes, in the same write(2).
  // `uncommitted`: the bytes are only changes of a transaction still open (TableFile::Append).
  void Append(std::vector<uint8_t> bytes, bool uncommitted = false);
  // The changes that give each BLOB its new content, added to `batch`; the same in memory once
  // the batch is written (ApplyBlobs).
  void EncodeBlobs(std::span<const BlobContent> blobs, uint32_t txn,
                   std::vector<uint8_t>& batch) const;
  void ApplyBlobs(std::span<const BlobContent> blobs, UndoLog* undo);
  // Writes a record's insert or update with the changes of its BLOBs: alone when there are none,
  // else in one write under the transaction, or as a post group outside one.
  void WriteWithBlobs(ChangeKind kind, uint32_t seq, const uint8_t* image, uint32_t txn,
                      std::span<const BlobContent> blobs);
  // Which records hold which BLOBs, for those who must know whose lock a BLOB is under.
  void NoteOwners(const uint8_t* image, uint32_t seq, bool holds);
  void BuildOwners();
  void CheckUnique(const uint8_t* image, uint32_t except, uint32_t txn) const;
  // The keys the record at `slot` has in the unique indexes, freed by a transaction's change
  // into `image` (nothing: a delete).
  void FreeKeys(uint32_t slot, const uint8_t* image, uint32_t txn);
  void NoteAutoInc(const uint8_t* image);
  void KeepRecord(UndoLog* undo, uint32_t seq);
  void KeepBlob(UndoLog* undo, uint32_t number);
  void RestoreRecord(const UndoStep& step);
  void RestoreBlob(const UndoStep& step);
  // Writes the table anew: header, dictionary, records, BLOBs.
  void WriteWhole(std::span<const uint8_t> dictionary, bool withContents);
  void CollectUnusedBlobs(const StorageLog& log);

  std::unique_ptr<TableFile> file_;
  std::vector<uint8_t> dictionaryStream_;
  std::unique_ptr<ze::TzeDataDictionary> dictionary_;
  RecordStore records_;
  std::vector<std::unique_ptr<TableIndex>> indexes_;
  FreedKeys freedKeys_;
  std::unordered_map<uint32_t, std::vector<uint8_t>> blobs_;
  std::unordered_multimap<uint32_t, uint32_t> owners_;  // BLOB number -> sequence number
  std::vector<int32_t> autoIncFields_;
  std::vector<int32_t> blobFields_;
  // While the file is read, only index 0 is kept; the others are built once at the end.
  bool replaying_ = false;
  uint32_t nextSeq_ = 1;
  uint32_t nextBlob_ = 1;
  int32_t nextAutoInc_ = 1;
  uint32_t highestTransaction_ = 0;
  std::vector<uint32_t> owedCommits_;
};

}  // namespace zesrv::storage
