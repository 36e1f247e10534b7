// The table file, <name>.ZED: one self-contained file per table.
//
// Header, 64 bytes at offset 0 (integers little-endian):
//   offset size  field
//      0     8   magic "ZEDTABLE"
//      8     4   format version: 1
//     12     4   header size: 64
//     16     4   D: length of the dictionary
//     20     4   CRC-32 of the dictionary
//     24     4   next record sequence number (no record in the file has one as high)
//     28     4   next BLOB number (likewise)
//     32     4   next auto-increment value (likewise, for every auto-increment field)
//     36    24   zero
//     60     4   CRC-32 of bytes 0..59
// Dictionary, D bytes at offset 64: the data dictionary in its stream form.
// Changes, from 64 + D to the end of the file, back to back, each:
//   offset size  field
//      0     4   N: the bytes from offset 4 to the end of the body
//      4     1   kind
//      5     4   transaction id; 0 outside a transaction
//      9   N-5   body
//    4+N     4   CRC-32 of bytes 0 .. 4+N-1
// Kinds and their bodies:
//      1  insert         u32 sequence number, record image (the dictionary's record length:
//                        fields, then the null bitmap)
//      2  update         u32 sequence number, record image
//      3  delete         u32 sequence number
//      4  BLOB create    u32 BLOB number (an empty BLOB)
//      5  BLOB write     u32 BLOB number, u32 offset, the bytes
//      6  BLOB truncate  u32 BLOB number, u32 new length
//      7  BLOB           u32 BLOB number, its whole content (a BLOB as a rewritten file holds it)
//      8  commit         no body: the changes of this transaction count from here
//      9  roll back      no body: the changes of this transaction never happened
//
// Transactions: a change with transaction id 0 counts where it stands. Any other id counts at
// that transaction's commit mark; ids come from the data directory's commit journal
// (commit_journal.h), which also decides, for a transaction over several tables, whether one
// whose changes end without a mark (a crash between two tables' marks) committed: if so its
// changes count and the mark is added when the file is read. Id FFFFFFFF is no transaction's: it
// groups a record posted with its BLOBs outside a transaction (the BLOBs' changes, then the
// record's, then a commit mark, in one write), so that neither counts without the other.
//
// A rewritten file holds the header, the dictionary, one insert per record in sequence order
// (with transaction 0) and then one kind-7 change per BLOB. Changes are only ever added at the
// end while the server runs, each with one write(2) before its request is answered; a rewrite
// (a new dictionary, an emptied table, a compaction) goes to a new file that is synced and then
// renamed over the old one. So a whole file only ever ends in a torn change, when writing was cut
// short: the reader reports it, and the table cuts it off (keeping the cut bytes beside the table
// in <name>.ZED.torn) before it serves anything.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "server/storage/content_sum.h"
#include "server/storage/storage_error.h"

namespace zesrv::storage {

inline constexpr size_t kTableHeaderSize = 64;
inline constexpr uint32_t kTableFormatVersion = 1;
inline constexpr char kTableFileExtension[] = ".ZED";

enum class ChangeKind : uint8_t {
  kInsert = 1,
  kUpdate = 2,
  kDelete = 3,
  kBlobCreate = 4,
  kBlobWrite = 5,
  kBlobTruncate = 6,
  kBlob = 7,
  kCommit = 8,
  kRollBack = 9,
};

// Bytes of a change around its body: length, kind, transaction, CRC.
inline constexpr size_t kChangeOverhead = 13;
// The largest body a change may have.
inline constexpr size_t kMaxChangeBody = size_t{1} << 30;

struct TableHeader {
  uint32_t dictionaryLength = 0;
  uint32_t dictionaryCrc = 0;
  uint32_t nextSeq = 1;
  uint32_t nextBlob = 1;
  int32_t nextAutoInc = 1;
};

std::array<uint8_t, kTableHeaderSize> EncodeHeader(const TableHeader& header);
// Raises StorageError (data corrupt) naming what is wrong.
TableHeader DecodeHeader(std::span<const uint8_t> bytes);

// A 32-bit number as the four little-endian bytes a change's body carries it in.
inline std::array<uint8_t, 4> LeBytes(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// One change, framed and ready to be written: the body is the parts given, one after another.
std::vector<uint8_t> EncodeChange(ChangeKind kind, uint32_t txn,
                                  std::initializer_list<std::span<const uint8_t>> parts);

// Where a reader takes the file's bytes from: the file itself, or memory in tests and fuzzing.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to n bytes at offset; returns how many it read (fewer only at the end). Raises
  // StorageError on a read failure.
  virtual size_t ReadAt(uint64_t offset, void* buffer, size_t n) const = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, void* buffer, size_t n) const override;

 private:
  std::span<const uint8_t> bytes_;
};

struct Change {
  ChangeKind kind = ChangeKind::kInsert;
  uint32_t txn = 0;
  std::span<const uint8_t> body;  // valid until the next call of Next
  uint64_t offset = 0;            // of the change in the file
};

// Reads a table file from the start, each byte once: the head, then the changes in order.
class TableFileReader {
 public:
  explicit TableFileReader(const ByteSource& source) : source_(source) {}

  // The header and the dictionary's bytes. Raises StorageError when the file is no table file or
  // its head is damaged.
  void ReadHead(TableHeader& header, std::vector<uint8_t>& dictionary);
  // For a file of another head (the commit journal's) framed the same way: its records start
  // here, and the bytes before are its head.
  void StartAt(uint64_t offset);
  // The next whole change; false at the end of the whole changes. Bytes that are no whole change,
  // with a whole change somewhere after them, raise StorageError (data corrupt): that is damage,
  // not a write cut short.
  bool Next(Change& change);
  // Where the whole changes end, and how many bytes follow them (a torn change) once Next has
  // answered false.
  uint64_t WholeEnd() const { return offset_; }
  uint64_t TornBytes() const { return source_.Size() - offset_; }
  // The sum of what was read: the head and the whole changes, up to WholeEnd.
  const ContentSum& Sum() const { return sum_; }

 private:
  // Makes the n bytes at offset_ available in window_; false when the file has fewer.
  bool Fill(size_t n);
  // Whether a whole change (a plausible head and a matching CRC) starts anywhere after `from`.
  bool WholeChangeAfter(uint64_t from) const;

  const ByteSource& source_;
  uint64_t offset_ = 0;
  std::vector<uint8_t> window_;
  uint64_t windowOffset_ = 0;
  ContentSum sum_;
};

// Shut once the files written through it may be written no more: the data directory they belong
// to is no longer the server's own (another server may have it by now). Every write of a file
// opened with it asks it first, on whatever thread the write runs.
class WriteBarrier {
 public:
  void Shut() { shut_.store(true, std::memory_order_release); }
  bool IsShut() const { return shut_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> shut_{false};
};

// What a table file checks before each write. kAtPath always, in the server: the file at the
// table's path is the open one (the same device and inode), as this object last wrote it (the size
// it left, the modification and change times noted after each of its writes). kDescriptor is the
// check as it was before the file at the path was compared: the open descriptor alone (its size
// and times, and a link left to it anywhere); server_table_bench alone sets it, to time the same
// writes both ways in one run.
enum class WriteCheck { kAtPath, kDescriptor };
void SetWriteCheck(WriteCheck check);

// A request of a client being answered on this thread: while it lives, each table file's first
// append walks the file's path, and its next appends in the same request ask the open descriptor
// alone, the path having just been found to hold the file. Outside one, and for a rewrite (which
// renames a file over the path), every check walks the path.
class WriteRequest {
 public:
  WriteRequest();
  ~WriteRequest();
  WriteRequest(const WriteRequest&) = delete;
  WriteRequest& operator=(const WriteRequest&) = delete;

 private:
  uint64_t outer_;
};

// Called with the file's path before each append to a table file or a commit journal, ahead of
// the check; it may raise StorageError as a failed write does. Tests put a fault or an outside
// change between two of the server's writes with it; nothing in the server sets it. Set it only
// while no other thread writes.
void SetWriteHookForTesting(std::function<void(const std::string& path)> hook);

// An open table file: appends changes at its end and replaces itself whole. Before each write it
// checks that the file at its path is the one it holds open, still as it last wrote it: the size
// it left it at, the modification and change times its own last write gave it. Where the times
// alone moved, the file's contents decide: a mode set, a link made or an access time touched
// moves the change time without changing a byte, and the file read again gives the sum of what
// was read and written (ContentSum); it is then taken as it is, its new times noted. A file
// copied or renamed over it, restored in place (even at the same size, even with its times put
// back), changed by anyone else, or moved away with its directory (a directory swapped for a
// restored copy) is never written to; the write is refused (0x280E) and the file is taken for
// changed from then on.
class TableFile {
 public:
  // Opens an existing table file for reading and, when it may, for writing, locked against other
  // server processes; raises StorageError when it cannot be opened or another process has it.
  // `check` is what its appends check: kDescriptor for a file that never moves without the
  // server's own directory (the commit journal; the server's hold on its data directory answers
  // for that), kAtPath for a table. SetWriteCheck(kDescriptor) makes every file's kDescriptor.
  // Writes ask `barrier` first, when one is given (it outlives the file).
  static std::unique_ptr<TableFile> Open(const std::string& path,
                                         WriteCheck check = WriteCheck::kAtPath,
                                         const WriteBarrier* barrier = nullptr);
  // Opens a table file only to read its head, without a lock (a loaded table keeps its own).
  static std::unique_ptr<TableFile> Peek(const std::string& path);
  // Writes a new table file of only a header and a dictionary, atomically (a file of that name
  // is replaced).
  static void Create(const std::string& path, const TableHeader& header,
                     std::span<const uint8_t> dictionary);
  // Makes a file of these bytes, whole and synced, unless a file of that name exists already
  // (which is left as it is, whoever made it first).
  static void CreateIfMissing(const std::string& path, std::span<const uint8_t> bytes);
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  const std::string& Path() const { return path_; }
  bool Writable() const { return writable_; }
  uint64_t Size() const { return size_; }
  const ByteSource& Source() const { return source_; }

  // What the file holds, as it was read from the start (TableFileReader::Sum) once any torn end
  // was cut off: from then on the sum follows every write, and a file whose times moved is
  // compared with it. Until it is given, a file whose times moved is taken for changed.
  void NoteContents(const ContentSum& sum) { sum_ = sum; }

  // Appends whole changes with write(2); on any failure the file is left as it was and
  // StorageError raised. `uncommitted`: the bytes are only changes of a transaction still open,
  // which count once its commit mark is written; the open file alone is asked first, since a file
  // moved away from the path meanwhile is found by the commit's own check of the path.
  void Append(std::span<const uint8_t> bytes, bool uncommitted = false);
  // Cuts the file back to `size` bytes, keeping what is cut in <path>.torn.
  void CutTo(uint64_t size);
  // Whether the file at the path is no longer the one this object last wrote: another file (or
  // none), another size, or other times and other contents.
  bool ChangedOnDisk() { return !Difference().empty(); }
  // What an append checks first: ChangedOnDisk, or the open descriptor's file alone once the
  // path was found to hold it in this WriteRequest (always, with WriteCheck::kDescriptor).
  bool ChangedSinceWritten();
  // Whether a write was refused because the file had changed on disk.
  bool ChangedOutside() const { return changedOutside_; }
  // Whether its write barrier is shut: nothing more is written to it.
  bool WritesBarred() const { return barrier_ && barrier_->IsShut(); }

  // A new content for the whole file, written through a buffer into a temporary file beside it:
  // a head of `headSize` bytes, then whole changes.
  class Rewrite {
   public:
    Rewrite(TableFile& file, uint64_t headSize);
    ~Rewrite();
    // Bytes of the head, or whole changes once the head is written.
    void Write(std::span<const uint8_t> bytes);
    // Syncs the new file and renames it over the old one; the TableFile then holds the new file.
    void Commit();

   private:
    void Flush();
    TableFile& file_;
    std::string tempPath_;
    int fd_ = -1;
    std::vector<uint8_t> buffer_;
    uint64_t written_ = 0;
    uint64_t headLeft_ = 0;
    ContentSum sum_;
    bool committed_ = false;
  };

 private:
  class FileSource : public ByteSource {
   public:
    explicit FileSource(const TableFile& file) : file_(file) {}
    uint64_t Size() const override { return file_.size_; }
    size_t ReadAt(uint64_t offset, void* buffer, size_t n) const override;

   private:
    const TableFile& file_;
  };

  TableFile(std::string path, int fd, bool writable);
  // The identity, size and times of the open descriptor's file, as this object now leaves it.
  void RecordIdentity();
  // The times alone, after one of this object's own writes; the size stays the one it wrote, so
  // that a write by anyone else in between still shows.
  void NoteOwnWrite();
  // Whether a file's status is the identity, size and times noted.
  bool AsNoted(const struct stat& st) const;
  // How the status of this object's file (the same device and inode) differs from the one noted,
  // in words; empty when it does not. Times that moved at the same size send it to the contents:
  // when they are as read and written, the new times are noted and the file does not differ.
  std::string Differs(const struct stat& st);
  // Whether the open descriptor's file, read from the start, holds what was read and written.
  bool HoldsWhatWasWritten() const;
  // How the file at the path differs from the one noted, in words; empty when it does not.
  std::string Difference();
  // The same of the open descriptor's file, which also differs when it has no name left.
  std::string DescriptorDifference();
  // How the file differs from what a write expects, in words (empty: it does not): the path
  // walked, unless it was in this request already.
  std::string WriteDifference(bool pathSeenInRequest);
  // Raises 0x280E, and takes the file for changed from then on, when it differs; wholeCheck walks
  // the path whatever this request found, openFileAlone asks the open descriptor alone. Raises
  // too when the write barrier is shut.
  void CheckUnchanged(bool wholeCheck, bool openFileAlone = false);
  // Raises when the write barrier is shut: nothing more may be written.
  void CheckBarrier() const;

  std::string path_;
  int fd_ = -1;
  bool writable_ = false;
  uint64_t size_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  timespec modified_{};
  timespec changed_{};
  ContentSum sum_ = ContentSum::Unknown();
  bool changedOutside_ = false;
  WriteCheck check_ = WriteCheck::kAtPath;
  const WriteBarrier* barrier_ = nullptr;
  // The WriteRequest in which the path was last found to hold this file.
  mutable uint64_t pathSeenIn_ = 0;
  FileSource source_{*this};
};

}  // namespace zesrv::storage
