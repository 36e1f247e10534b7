// The commit journal of a data directory, <data directory>/commits.zej: what makes a transaction
// that changed several tables commit in all of them or in none, across a crash. Its commit record
// is written (one write(2)) before the commit marks go to the tables; a table file that holds the
// transaction's changes without the mark is read as committed when the journal says so, and the
// mark is added then. The journal also hands out transaction ids: past every id it names, and past
// every id found in a table read since it was opened. A journal deleted or cut short between two
// runs no longer knows the ids of the tables not yet read, so a transaction begun before its
// table is read may be given an id that table already holds. That is harmless: a transaction's
// changes go only to a table that was read first (its earlier transactions settled, each with its
// mark, and every id it holds now known), a file's changes count at the next mark of their id
// that follows them, and a commit record counts only for the tables it names.
//
// Header, 16 bytes at offset 0 (integers little-endian):
//   offset size  field
//      0     8   magic "ZEDJOURN"
//      8     4   format version: 1
//     12     4   CRC-32 of bytes 0..11
// Records, from offset 16 to the end, back to back, framed as a table file's changes are
// (table_file.h): u32 N, u8 kind, u32 transaction id, N-5 bytes of body, u32 CRC-32.
// Kinds and their bodies:
//      1  ids     u32: the highest transaction id handed out, or about to be; no id up to it is
//                 given again (transaction 0)
//      2  commit  u16 count, then `count` times: u16 length and a table file's path: the
//                 transaction committed on these tables
//      3  done    no body: every table of the transaction holds its commit mark
//
// Only the last record can be cut short (a crash while it was written): it is cut off when the
// journal is opened (the bytes kept in commits.zej.torn), and a commit whose record was cut never
// happened. A damaged header, or damage before the end, refuses the journal (0x3C45), and with it
// every transaction and every table that ends in a transaction the journal would have to tell
// about. The journal is rewritten (new file, synced, and rename) to its header, one ids record and
// the records of the commits not known to be done: when it is opened, while the server runs once
// the rest passes kJournalFinishedBytes, and at a clean stop. A rewrite that fails while the
// server runs (commits.zej.new cannot be made or written) is said once, and tried again once the
// journal has grown by kJournalFinishedBytes more, not at every commit; the journal is whole
// meanwhile, only larger.
//
// The journal is the server's own: a metadata change (a mode, a link, an access time) is nothing,
// its contents are what is compared (table_file.h), but a journal whose contents were changed
// outside the server, or that was deleted, means its data directory is no longer this server's.
//
// Deleting the journal while a commit over several tables is half written (its record in the
// journal, some of its marks not yet in their tables) loses that commit's atomicity: the tables
// without the mark drop its changes when next read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/storage/storage_error.h"
#include "server/storage/table_file.h"

namespace zesrv::storage {

inline constexpr char kCommitJournalName[] = "commits.zej";
inline constexpr size_t kJournalHeaderSize = 16;
// What a journal may hold besides its header, ids and unfinished commits before it is rewritten
// without it: a rewrite (and its sync) every few thousand commits over several tables.
inline constexpr uint64_t kJournalFinishedBytes = uint64_t{1} << 20;

enum class JournalKind : uint8_t { kIds = 1, kCommit = 2, kDone = 3 };

// The header and records of a journal, as bytes.
std::vector<uint8_t> EncodeJournalHeader();
std::vector<uint8_t> EncodeJournalRecord(JournalKind kind, uint32_t txn,
                                         std::span<const uint8_t> body);

class CommitJournal {
 public:
  // Told that a write found the journal changed outside the server, with the file's words (at
  // every such write: the listener keeps the first).
  using LostJournal = std::function<void(const std::string& why)>;

  // Opens the journal at `path` (made when missing), locked against other server processes, and
  // reads it. Raises StorageError: 0x2805 another process has it, 0x3C45 it is damaged before
  // its end. Every write asks `barrier` first, when one is given; `lost` hears a journal changed
  // outside as soon as a write finds it (the write itself is refused, 0x280E).
  CommitJournal(const std::string& path, const StorageLog& log,
                const WriteBarrier* barrier = nullptr, LostJournal lost = nullptr);
  CommitJournal(const CommitJournal&) = delete;
  CommitJournal& operator=(const CommitJournal&) = delete;

  // A transaction id never given before here (never 0, never kPostGroup). Raises StorageError
  // when the ids record cannot be written.
  uint32_t NewTransactionId();
  // An id found in a table file: the ids handed out from now on are higher.
  void NoteUsed(uint32_t txn);
  // The transaction commits on these table files: from the moment this returns, it counts on
  // all of them. Raises StorageError, and the transaction has not committed.
  void Commit(uint32_t txn, const std::vector<std::string>& tables);
  // Every table of the transaction holds its mark now. A failure is only logged: the commit is
  // done again, harmlessly, when the journal is next opened. Once the finished records pass
  // kJournalFinishedBytes the journal is rewritten without them; a rewrite that fails is logged
  // once until one succeeds, and tried again once the journal has grown by as much again.
  void Done(uint32_t txn);
  // Whether the transaction committed on this table file.
  bool Committed(uint32_t txn, const std::string& table) const;
  // The commits not known to be done, with their tables.
  std::map<uint32_t, std::vector<std::string>> Undone() const;
  // Rewrites the journal to its header, its ids and the commit records of the commits not known
  // to be done, when what else it holds passes `above` bytes (0: anything at all, or ids it does
  // not say yet). Raises StorageError, and the journal is as it was.
  void Compact(uint64_t above);
  uint64_t Size() const;

 private:
  void Read(const StorageLog& log);
  void Append(JournalKind kind, uint32_t txn, std::span<const uint8_t> body);
  void CompactLocked(uint64_t above);
  // The rewrite at a commit's end, once the finished records pass their bound.
  void CompactWhenLarge();
  // Whether its failures are another's to say: the journal was found changed outside, or its
  // directory is no longer this server's.
  bool Silenced() const { return file_->ChangedOutside() || file_->WritesBarred(); }
  // Runs a write of the journal; a journal found changed outside is told to `lost_`.
  template <typename Write>
  void Writing(Write&& write);

  mutable std::mutex mutex_;
  std::unique_ptr<TableFile> file_;
  StorageLog log_;
  LostJournal lost_;
  // After a rewrite at a commit's end failed: none is tried before the journal reaches this size.
  uint64_t retryAt_ = 0;
  bool rewriteFailing_ = false;
  uint32_t next_ = 1;      // the next id to hand out
  uint32_t reserved_ = 0;  // ids up to this one are in an ids record
  std::map<uint32_t, std::vector<std::string>> undone_;
};

}  // namespace zesrv::storage
