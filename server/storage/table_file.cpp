/*
 * Reads, writes and guards table files in the layout that table_file.h describes. EncodeHeader,
 * DecodeHeader and EncodeChange frame bytes with CRC-32 checks. TableFileReader walks a ByteSource
 * through a sliding window, first the head and then each change in turn, and builds a ContentSum
 * of what it read. TableFile holds a locked descriptor and appends at its noted size. Before each
 * write it compares the file at its path, or its descriptor alone, with the identity, size and
 * times it noted, and reads the contents again against the sum when only the times moved. Rewrite
 * streams new content into <path>.new and renames it over the old file.
 */
#include "server/storage/table_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "server/storage/crc32.h"
#include "zeclient/base/le_bytes.h"

namespace zesrv::storage {
namespace {

// Eight bytes with no terminator; both sides use sizeof kMagic with memcpy and memcmp, so no NUL
// is ever written or compared.
constexpr char kMagic[8] = {'Z', 'E', 'D', 'T', 'A', 'B', 'L', 'E'};
// The least a Fill reads at once (1 MiB, or the rest of the file), so many small changes come from
// one read; WholeChangeAfter also scans in chunks of this size.
constexpr size_t kReadWindow = size_t{1} << 20;
// Rewrite gathers writes up to this size before one pwrite; a single write of this size or more
// skips the buffer.
constexpr size_t kWriteBuffer = size_t{1} << 20;

// kDescriptor here overrides every file's own check_, as WriteDifference tests this value first.
std::atomic<WriteCheck> g_writeCheck{WriteCheck::kAtPath};
// Every request is numbered, never the same twice in the process; the thread answering one
// knows its number (0: none).
std::atomic<uint64_t> g_lastRequest{0};
// Set by WriteRequest. A nested request restores the outer number on exit, so a path seen in the
// inner request does not count as seen in the outer one.
thread_local uint64_t t_request = 0;

// Allocated with new and never deleted, so the hook is never destroyed at exit while a static
// destructor elsewhere may still append.
std::function<void(const std::string&)>& WriteHook() {
  static auto* hook = new std::function<void(const std::string&)>();
  return *hook;
}

// Every format fault maps to kDataCorrupt; [[noreturn]] lets callers use it where a throw would
// stand.
[[noreturn]] void Corrupt(const std::string& why) {
  throw StorageError(codes::kDataCorrupt, why);
}

std::string OsError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Writes at an explicit offset, so the descriptor's position never matters. Short writes loop on
// and EINTR retries; ENOSPC becomes kDiskFull, and any other failure, including a zero-byte
// result, becomes kWriteFailure, so the loop cannot spin.
void WriteAll(int fd, const uint8_t* data, size_t n, uint64_t offset, const std::string& path) {
  while (n > 0) {
    const ssize_t done = ::pwrite(fd, data, n, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      const uint16_t code = errno == ENOSPC ? codes::kDiskFull : codes::kWriteFailure;
      throw StorageError(code, OsError("cannot write", path));
    }
    data += done;
    n -= static_cast<size_t>(done);
    offset += static_cast<uint64_t>(done);
  }
}

// A file of these parts, one after another, written whole and synced (a file of that name is
// replaced); raises StorageError and leaves no file when it cannot be.
void WriteSyncedFile(const std::string& path,
                     std::initializer_list<std::span<const uint8_t>> parts) {
  // O_TRUNC: an existing file of that name is overwritten, not added to.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw StorageError(codes::kCannotCreate, OsError("cannot create", path));
  try {
    uint64_t at = 0;
    for (const auto& part : parts) {
      WriteAll(fd, part.data(), part.size(), at, path);
      at += part.size();
    }
    // Synced before close, so a caller that renames the file over another (Create) only ever
    // publishes bytes that are on disk.
    if (::fsync(fd) != 0) throw StorageError(codes::kWriteFailure, OsError("cannot sync", path));
  } catch (...) {
    ::close(fd);
    ::unlink(path.c_str());
    // Any failure, including a fault inside WriteAll, removes the partial file before the error
    // goes on.
    throw;
  }
  ::close(fd);
}

void SyncDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // For example "/d/t.ZED" gives "/d", "/t.ZED" (slash at 0) gives "/" through max(1, 0), and
  // "t.ZED" gives ".". A directory that cannot be opened is skipped: this sync is best effort.
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(1, slash));
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void SetWriteCheck(WriteCheck check) { g_writeCheck = check; }

// Saves the thread's current number and takes a fresh one from the shared counter, so no two
// requests share a number even across threads.
WriteRequest::WriteRequest() : outer_(t_request) { t_request = ++g_lastRequest; }

WriteRequest::~WriteRequest() { t_request = outer_; }

void SetWriteHookForTesting(std::function<void(const std::string& path)> hook) {
  WriteHook() = std::move(hook);
}

std::array<uint8_t, kTableHeaderSize> EncodeHeader(const TableHeader& header) {
  // Value-initialised, so bytes 36..59 stay zero as the format requires.
  std::array<uint8_t, kTableHeaderSize> bytes{};
  std::memcpy(bytes.data(), kMagic, sizeof kMagic);
  ze::StoreU32(&bytes[8], kTableFormatVersion);
  ze::StoreU32(&bytes[12], kTableHeaderSize);
  ze::StoreU32(&bytes[16], header.dictionaryLength);
  ze::StoreU32(&bytes[20], header.dictionaryCrc);
  ze::StoreU32(&bytes[24], header.nextSeq);
  ze::StoreU32(&bytes[28], header.nextBlob);
  ze::StoreI32(&bytes[32], header.nextAutoInc);
  // Stored last, so the CRC covers the magic, version, size and every field above.
  ze::StoreU32(&bytes[60], Crc32(bytes.data(), 60));
  return bytes;
}

TableHeader DecodeHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < kTableHeaderSize) Corrupt("the file is too short to be a table file");
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) Corrupt("the file is no table file");
  // The CRC is tested before the version, so a flipped bit in the version field is reported as
  // damage rather than as an unknown format.
  if (ze::LoadU32(&bytes[60]) != Crc32(bytes.data(), 60)) Corrupt("the table header is damaged");
  if (ze::LoadU32(&bytes[8]) != kTableFormatVersion || ze::LoadU32(&bytes[12]) != kTableHeaderSize)
    Corrupt("the table file has a format this server does not know");
  TableHeader header;
  header.dictionaryLength = ze::LoadU32(&bytes[16]);
  header.dictionaryCrc = ze::LoadU32(&bytes[20]);
  header.nextSeq = ze::LoadU32(&bytes[24]);
  header.nextBlob = ze::LoadU32(&bytes[28]);
  header.nextAutoInc = ze::LoadI32(&bytes[32]);
  return header;
}

std::vector<uint8_t> EncodeChange(ChangeKind kind, uint32_t txn,
                                  std::initializer_list<std::span<const uint8_t>> parts) {
  size_t body = 0;
  for (const auto& part : parts) body += part.size();
  std::vector<uint8_t> bytes(kChangeOverhead + body);
  // The length field counts kind, transaction and body (5 + body). A commit with no parts is 13
  // bytes: length 5, kind, txn, then the CRC at offset 9 over bytes 0..8.
  ze::StoreU32(&bytes[0], static_cast<uint32_t>(5 + body));
  bytes[4] = static_cast<uint8_t>(kind);
  ze::StoreU32(&bytes[5], txn);
  size_t at = 9;
  for (const auto& part : parts) {
    // Empty parts are skipped, since memcpy from an empty span's data() is not allowed even with a
    // zero count.
    if (!part.empty()) std::memcpy(&bytes[at], part.data(), part.size());
    at += part.size();
  }
  // Here `at` is 9 + body, which is 4 + N, the offset the format puts the CRC at.
  ze::StoreU32(&bytes[at], Crc32(bytes.data(), at));
  return bytes;
}

size_t MemorySource::ReadAt(uint64_t offset, void* buffer, size_t n) const {
  if (offset >= bytes_.size()) return 0;
  // An offset past the end returns 0; otherwise the count is clamped to the bytes left.
  const size_t count = std::min<uint64_t>(n, bytes_.size() - offset);
  std::memcpy(buffer, bytes_.data() + offset, count);
  return count;
}

// ---- reading ----

bool TableFileReader::Fill(size_t n) {
  const uint64_t size = source_.Size();
  // Written as n > size - offset_ so that offset_ + n cannot overflow; false means the file holds
  // fewer than n bytes from here, and nothing is read.
  if (offset_ > size || n > size - offset_) return false;
  const uint64_t have = windowOffset_ + window_.size();
  if (offset_ >= windowOffset_ && offset_ + n <= have) return true;
  // Keep the bytes of the window not yet used, then read only what follows them: every byte of
  // the file is read once.
  std::vector<uint8_t> next;
  // For example, with a 1 MiB window at 0, offset_ 10 bytes before its end and n = 100: those 10
  // bytes are kept, and reading starts at offset_ + 10 for up to 1 MiB - 10 more.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(n, kReadWindow), size - offset_));
  next.resize(want);
  size_t kept = 0;
  if (offset_ >= windowOffset_ && offset_ < have) {
    kept = static_cast<size_t>(have - offset_);
    std::memcpy(next.data(), window_.data() + (offset_ - windowOffset_), kept);
  }
  const size_t read = source_.ReadAt(offset_ + kept, next.data() + kept, want - kept);
  // Size() promised these bytes, so fewer means the file shrank under the reader: a read failure,
  // not a torn end.
  if (read != want - kept) throw StorageError(codes::kReadFailure, "the table file ended early");
  window_ = std::move(next);
  // The window now starts exactly at offset_, so spans handed out earlier (Change::body) no longer
  // point into it.
  windowOffset_ = offset_;
  return true;
}

// Starts from zero whatever was read before. The header and the dictionary both go into the sum as
// head, and offset_ is left at the first change.
void TableFileReader::ReadHead(TableHeader& header, std::vector<uint8_t>& dictionary) {
  offset_ = 0;
  sum_ = ContentSum();
  if (!Fill(kTableHeaderSize)) Corrupt("the file is too short to be a table file");
  const std::span<const uint8_t> head(window_.data() + (offset_ - windowOffset_), kTableHeaderSize);
  header = DecodeHeader(head);
  sum_.AddHead(head);
  offset_ = kTableHeaderSize;
  if (!Fill(header.dictionaryLength)) Corrupt("the table file ends inside its dictionary");
  const uint8_t* p = window_.data() + (offset_ - windowOffset_);
  // A dictionary failing its CRC gets its own code (kDictionaryCorrupt), not kDataCorrupt.
  if (Crc32(p, header.dictionaryLength) != header.dictionaryCrc)
    throw StorageError(codes::kDictionaryCorrupt, "the table's dictionary is damaged");
  dictionary.assign(p, p + header.dictionaryLength);
  sum_.AddHead(std::span<const uint8_t>(p, header.dictionaryLength));
  offset_ += header.dictionaryLength;
}

void TableFileReader::StartAt(uint64_t offset) {
  sum_ = ContentSum();
  // Reads the head directly, without the window; the empty window makes the first Fill read afresh
  // from offset.
  std::vector<uint8_t> head(static_cast<size_t>(std::min(offset, source_.Size())));
  head.resize(source_.ReadAt(0, head.data(), head.size()));
  sum_.AddHead(head);
  // A file shorter than its head holds no head to compare.
  if (head.size() != offset) sum_ = ContentSum::Unknown();
  offset_ = offset;
}

bool TableFileReader::WholeChangeAfter(uint64_t from) const {
  const uint64_t size = source_.Size();
  std::vector<uint8_t> chunk(kReadWindow);
  std::vector<uint8_t> change;
  constexpr size_t kHead = 9;  // length, kind, transaction
  // Starts one byte after `from`, where Next has already failed. It stops once fewer than
  // kChangeOverhead bytes remain, too few for any whole change.
  for (uint64_t base = from + 1; base + kChangeOverhead <= size;) {
    const size_t n = source_.ReadAt(base, chunk.data(), static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - base)));
    for (size_t i = 0; i + kHead <= n; ++i) {
      const uint64_t at = base + i;
      const uint32_t length = ze::LoadU32(&chunk[i]);
      const uint8_t kind = chunk[i + 4];
      // Only positions that look like a change head (a length in range, a kind from 1 to 9, a
      // frame that fits the file) are worth a read and a CRC check.
      if (length < 5 || length > kMaxChangeBody + 5 || kind < 1 || kind > 9 ||
          uint64_t{length} + 8 > size - at)
        continue;
      change.resize(length + 8);
      if (source_.ReadAt(at, change.data(), change.size()) != change.size()) continue;
      if (ze::LoadU32(&change[4 + length]) == Crc32(change.data(), 4 + length)) return true;
    }
    if (n < chunk.size()) break;
    // Chunks overlap by 8 bytes: positions up to n - 9 were checked, so the next chunk starts at n
    // - 8 and a head crossing the boundary is still seen once.
    base += n - (kHead - 1);
  }
  return false;
}

bool TableFileReader::Next(Change& change) {
  const uint64_t size = source_.Size();
  // Exactly at the end: no torn bytes and no scan.
  if (offset_ >= size) return false;
  if (Fill(4)) {
    const uint32_t n = ze::LoadU32(window_.data() + (offset_ - windowOffset_));
    if (n >= 5 && n <= kMaxChangeBody + 5 && uint64_t{n} + 8 <= size - offset_) {
      // Cannot fail: the bounds were checked just above.
      Fill(n + 8);
      const uint8_t* p = window_.data() + (offset_ - windowOffset_);
      if (ze::LoadU32(p + 4 + n) == Crc32(p, 4 + n)) {
        const uint8_t kind = p[4];
        // A valid CRC with an unknown kind is damage, not a torn write, so it raises rather than
        // ending the read.
        if (kind < static_cast<uint8_t>(ChangeKind::kInsert) ||
            kind > static_cast<uint8_t>(ChangeKind::kRollBack))
          Corrupt("change at offset " + std::to_string(offset_) + " is of an unknown kind");
        change.kind = static_cast<ChangeKind>(kind);
        change.txn = ze::LoadU32(p + 5);
        // Points into window_ and stays valid only until the next Fill moves the window.
        change.body = std::span<const uint8_t>(p + 9, n - 5);
        change.offset = offset_;
        sum_.AddChange(n, ze::LoadU32(p + 4 + n));
        // For example, a commit (n = 5) advances 13 bytes.
        offset_ += uint64_t{n} + 8;
        return true;
      }
    }
  }
  // What is here is no whole change. Writing cut short leaves that only at the very end: with a
  // whole change anywhere after it, the file is damaged, not torn.
  if (WholeChangeAfter(offset_))
    Corrupt("change at offset " + std::to_string(offset_) + " is damaged");
  // offset_ stays at the start of the torn bytes, so WholeEnd and TornBytes describe them.
  return false;
}

// ---- the open file ----

TableFile::TableFile(std::string path, int fd, bool writable)
    : path_(std::move(path)), fd_(fd), writable_(writable) {
  // A failing fstat throws out of the constructor; no destructor runs then, which is why Open and
  // Peek close the descriptor themselves.
  RecordIdentity();
}

TableFile::~TableFile() {
  // Closing the descriptor also drops its flock.
  if (fd_ >= 0) ::close(fd_);
}

void TableFile::RecordIdentity() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw StorageError(codes::kCannotOpen, OsError("cannot read", path_));
  // The size comes from fstat and is never read again except by Rewrite::Commit; from then on
  // size_ follows this object's own appends and cuts.
  size_ = static_cast<uint64_t>(st.st_size);
  device_ = st.st_dev;
  inode_ = st.st_ino;
  modified_ = st.st_mtim;
  changed_ = st.st_ctim;
}

void TableFile::NoteOwnWrite() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    // Times not known are no times: the next check finds them other and refuses.
    modified_ = changed_ = timespec{-1, 0};
    return;
  }
  modified_ = st.st_mtim;
  changed_ = st.st_ctim;
}

std::unique_ptr<TableFile> TableFile::Open(const std::string& path, WriteCheck check,
                                           const WriteBarrier* barrier) {
  bool writable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  // Only permission or read-only errors fall back to read-only; ENOENT becomes kNoSuchTable and
  // anything else kCannotOpen.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    writable = false;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    throw StorageError(errno == ENOENT ? codes::kNoSuchTable : codes::kCannotOpen,
                       OsError("cannot open", path));
  }
  // One server process at a time writes a table.
  if (::flock(fd, (writable ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    ::close(fd);
    // flock locks belong to the open file description, so even a second Open of the same file in
    // this process is refused here.
    throw StorageError(codes::kFileLocked, path + " is in use by another server process");
  }
  try {
    std::unique_ptr<TableFile> file(new TableFile(path, fd, writable));
    // Set after construction, so the constructor's fstat is the only call that can fail while the
    // descriptor is still unowned.
    file->check_ = check;
    file->barrier_ = barrier;
    return file;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

std::unique_ptr<TableFile> TableFile::Peek(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw StorageError(errno == ENOENT ? codes::kNoSuchTable : codes::kCannotOpen,
                       OsError("cannot open", path));
  }
  try {
    // Unlocked and never writable: Append, CutTo and Rewrite all refuse this file.
    return std::unique_ptr<TableFile>(new TableFile(path, fd, false));
  } catch (...) {
    ::close(fd);
    throw;
  }
}

void TableFile::Create(const std::string& path, const TableHeader& header,
                       std::span<const uint8_t> dictionary) {
  // The same temporary name Rewrite uses.
  const std::string temp = path + ".new";
  WriteSyncedFile(temp, {EncodeHeader(header), dictionary});
  // rename replaces an existing file in one step, so the path holds either the old file or the
  // whole new one.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    throw StorageError(codes::kCannotCreate, OsError("cannot create", path));
  }
  // Syncs the directory so the rename itself is on disk.
  SyncDirectoryOf(path);
}

void TableFile::CreateIfMissing(const std::string& path, std::span<const uint8_t> bytes) {
  // A cheap early return; the link below still decides when two processes race.
  if (::access(path.c_str(), F_OK) == 0) return;
  // The process id in the name keeps two processes from writing the same temporary file.
  const std::string temp = path + ".new." + std::to_string(::getpid());
  WriteSyncedFile(temp, {bytes});
  // A link, unlike a rename, never replaces a file that another process made meanwhile.
  const bool linked = ::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST;
  // The message is built before unlink, which may overwrite errno.
  const std::string failure = OsError("cannot create", path);
  ::unlink(temp.c_str());
  if (!linked) throw StorageError(codes::kCannotCreate, failure);
  SyncDirectoryOf(path);
}

size_t TableFile::FileSource::ReadAt(uint64_t offset, void* buffer, size_t n) const {
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < n) {
    // Reads through file_.fd_ each time, so after Rewrite::Commit it reads the new file. Size is
    // the noted size_, not the size on disk.
    const ssize_t got = ::pread(file_.fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw StorageError(codes::kReadFailure, OsError("cannot read", file_.path_));
    // End of file: the caller gets fewer bytes.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool TableFile::AsNoted(const struct stat& st) const {
  const auto same = [](const timespec& a, const timespec& b) {
    // Exact to the nanosecond; a restore that keeps only whole seconds does not match.
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return st.st_dev == device_ && st.st_ino == inode_ &&
         static_cast<uint64_t>(st.st_size) == size_ && same(st.st_mtim, modified_) &&
         same(st.st_ctim, changed_);
}

std::string TableFile::Differs(const struct stat& st) {
  // A size change refuses at once, without reading the file.
  if (static_cast<uint64_t>(st.st_size) != size_)
    return "its size is not the one the server's last write left";
  if (AsNoted(st)) return std::string();
  // The same file at the same size, its times moved: a mode, a link or an access time moves the
  // change time without changing a byte, and a restore can put the modification time back. The
  // contents tell which it was.
  if (!HoldsWhatWasWritten()) return "its contents are not those the server's last write left";
  // The times are adopted only once the contents match, so the next check matches on the status
  // alone.
  modified_ = st.st_mtim;
  changed_ = st.st_ctim;
  return std::string();
}

bool TableFile::HoldsWhatWasWritten() const {
  // Unknown after CutTo, a truncated StartAt head or a Rewrite that never finished its head, until
  // NoteContents gives a sum.
  if (!sum_.Known()) return false;
  try {
    TableFileReader reader(source_);
    // Reads size_ bytes from the start, the first HeadSize of them as head, so a check costs a
    // read of the whole file.
    reader.StartAt(sum_.HeadSize());
    Change change;
    while (reader.Next(change)) {
    }
    return reader.TornBytes() == 0 && reader.Sum() == sum_;
  } catch (const StorageError&) {
    // Damaged or unreadable: not what was written.
    return false;
  }
}

std::string TableFile::Difference() {
  struct stat st {};
  // stat follows the path as it is now, so a file renamed over the table shows as another device
  // or inode.
  if (::stat(path_.c_str(), &st) != 0) return "no file is at its path any more";
  if (AsNoted(st)) return std::string();
  if (st.st_dev != device_ || st.st_ino != inode_) return "another file is at its path";
  return Differs(st);
}

std::string TableFile::DescriptorDifference() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return "the open file cannot be looked at";
  // A descriptor whose file was unlinked from every directory still answers fstat with its old
  // status, so the link count is checked first.
  if (st.st_nlink == 0) return "the open file has no name left";
  if (AsNoted(st)) return std::string();
  return Differs(st);
}

std::string TableFile::WriteDifference(bool pathSeenInRequest) {
  if (g_writeCheck == WriteCheck::kDescriptor || check_ == WriteCheck::kDescriptor ||
      pathSeenInRequest)
    return DescriptorDifference();
  // The path is walked, not only the descriptor asked: a file moved away with its directory keeps
  // its identity, size and times, and would take writes that no one reads again.
  std::string difference = Difference();
  // Only a successful walk records the request. Outside a request t_request is 0, and callers
  // ignore a match on 0.
  if (difference.empty()) pathSeenIn_ = t_request;
  return difference;
}

bool TableFile::ChangedSinceWritten() {
  return !WriteDifference(t_request != 0 && pathSeenIn_ == t_request).empty();
}

void TableFile::CheckBarrier() const {
  if (WritesBarred())
    throw StorageError(codes::kWriteFailure,
                       path_ + " is not written: its data directory is no longer this server's");
}

void TableFile::CheckUnchanged(bool wholeCheck, bool openFileAlone) {
  CheckBarrier();
  // A rewrite (wholeCheck) always walks the path; otherwise the caller's uncommitted data, or a
  // path seen in this request, lets the descriptor alone answer.
  const std::string difference = WriteDifference(
      !wholeCheck && (openFileAlone || (t_request != 0 && pathSeenIn_ == t_request)));
  // changedOutside_ is sticky: once a check failed, every later write is refused even when the
  // file looks as noted again.
  if (!changedOutside_ && difference.empty()) return;
  changedOutside_ = true;
  throw StorageError(codes::kChangedOutside, path_ + " was changed outside the server" +
                                                 (difference.empty() ? "" : ": " + difference));
}

void TableFile::Append(std::span<const uint8_t> bytes, bool uncommitted) {
  if (!writable_) throw StorageError(codes::kTableReadOnly, path_ + " may only be read");
  // The hook runs before the check, so a test can change the file in between and see the check
  // catch it.
  if (WriteHook()) WriteHook()(path_);
  CheckUnchanged(false, uncommitted);
  try {
    // At size_, the noted end, rather than the descriptor's position, so bytes added by anyone
    // else are overwritten and then show up at the next size check.
    WriteAll(fd_, bytes.data(), bytes.size(), size_, path_);
  } catch (...) {
    // Whatever part went out is taken back, so the file still ends in a whole change.
    if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
      // The next check of the file's size finds it changed and refuses every write.
    }
    // The failed write and the ftruncate moved the times, and this object caused both.
    NoteOwnWrite();
    throw;
  }
  size_ += bytes.size();
  NoteOwnWrite();
  // The sum follows every appended byte, so a later contents check can match.
  sum_.AddChanges(bytes);
}

void TableFile::CutTo(uint64_t size) {
  // Never grows the file; a size at or past the end does nothing.
  if (size >= size_) return;
  if (!writable_) throw StorageError(codes::kTableReadOnly, path_ + " may only be read");
  CheckBarrier();
  // The cut bytes are read before anything else, so a failure to read or to save them leaves the
  // table uncut.
  std::vector<uint8_t> cut(static_cast<size_t>(size_ - size));
  if (source_.ReadAt(size, cut.data(), cut.size()) != cut.size())
    throw StorageError(codes::kReadFailure, "cannot read the end of " + path_);
  const std::string keep = path_ + ".torn";
  // Later cuts are added after earlier ones rather than replacing them.
  const int fd = ::open(keep.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw StorageError(codes::kWriteFailure, OsError("cannot write", keep));
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0;
  try {
    if (!ok) throw StorageError(codes::kWriteFailure, OsError("cannot write", keep));
    WriteAll(fd, cut.data(), cut.size(), static_cast<uint64_t>(st.st_size), keep);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
    throw StorageError(codes::kWriteFailure, OsError("cannot cut", path_));
  size_ = size;
  NoteOwnWrite();
  // What the file now holds is for its reader to say (NoteContents).
  sum_ = ContentSum::Unknown();
}

// ---- rewriting ----

TableFile::Rewrite::Rewrite(TableFile& file, uint64_t headSize)
    : file_(file), tempPath_(file.path_ + ".new"), headLeft_(headSize) {
  if (!file.writable_) throw StorageError(codes::kTableReadOnly, file.path_ + " may only be read");
  // The original must be unchanged before work begins; Commit checks it again just before the
  // rename.
  file.CheckUnchanged(true);
  fd_ = ::open(tempPath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) throw StorageError(codes::kCannotCreate, OsError("cannot create", tempPath_));
  // An exclusive lock on the temporary file: a second server process rewriting the same table
  // fails here instead of writing over this one's file.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
    throw StorageError(codes::kFileLocked, tempPath_ + " is in use by another server process");
  }
  buffer_.reserve(kWriteBuffer);
}

TableFile::Rewrite::~Rewrite() {
  // After Commit the temporary path is the table's own file, and fd_ was handed to it.
  if (committed_) return;
  if (fd_ >= 0) ::close(fd_);
  ::unlink(tempPath_.c_str());
}

void TableFile::Rewrite::Flush() {
  WriteAll(fd_, buffer_.data(), buffer_.size(), written_, tempPath_);
  written_ += buffer_.size();
  buffer_.clear();
}

void TableFile::Rewrite::Write(std::span<const uint8_t> bytes) {
  // The first headLeft_ bytes count as head and the rest as changes, even when one call spans
  // both; for example, a 64-byte header plus a dictionary of D bytes with headSize 64 + D.
  const size_t head = static_cast<size_t>(std::min<uint64_t>(headLeft_, bytes.size()));
  sum_.AddHead(bytes.first(head));
  sum_.AddChanges(bytes.subspan(head));
  headLeft_ -= head;
  // Flushing first keeps the order: a large write never goes out ahead of bytes still in the
  // buffer.
  if (buffer_.size() + bytes.size() > kWriteBuffer) Flush();
  if (bytes.size() >= kWriteBuffer) {
    WriteAll(fd_, bytes.data(), bytes.size(), written_, tempPath_);
    written_ += bytes.size();
    return;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void TableFile::Rewrite::Commit() {
  Flush();
  // Synced before the rename, so the path never names a file whose bytes are not on disk.
  if (::fsync(fd_) != 0) throw StorageError(codes::kWriteFailure, OsError("cannot sync", tempPath_));
  // Catches a change to the original made while the rewrite was running.
  file_.CheckUnchanged(true);
  if (::rename(tempPath_.c_str(), file_.path_.c_str()) != 0)
    throw StorageError(codes::kWriteFailure, OsError("cannot replace", file_.path_));
  // Set as soon as the rename succeeds, so the destructor neither unlinks the live file nor closes
  // the descriptor that is about to be handed over.
  committed_ = true;
  SyncDirectoryOf(file_.path_);
  ::close(file_.fd_);
  file_.fd_ = fd_;
  fd_ = -1;
  // The new inode, size and times become the ones every later check compares with.
  file_.RecordIdentity();
  // Known only if the whole head was written; otherwise the next contents check refuses until
  // NoteContents.
  file_.sum_ = headLeft_ == 0 ? sum_ : ContentSum::Unknown();
}

}  // namespace zesrv::storage
