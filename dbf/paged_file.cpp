/*
 * Implements TPagedFile and the list of open files shared by the whole program. Record access
 * turns record numbers into stream positions from the header and record sizes. ReadRecordAhead
 * serves records from a window of whole records read in one go. WriteRecord writes through that
 * window, and changing either size drops it. The open-file list sits behind a single mutex:
 * FindOpenFile and AddOpenFile look up and insert under it, and ReleaseOpenFile counts uses down
 * and removes the file under it.
 */
#include "dbf/paged_file.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/kernel/text.h"

namespace dbf {
namespace {

// About what one read of the file brings for a walk through the records.
constexpr int64_t kReadAheadBytes = 64 * 1024;

// The mutex guards the vector, and the vector owns every listed file.
struct OpenFileList {
  std::mutex lock;
  std::vector<std::unique_ptr<TPagedFile>> files;
};

// A function-local static, built on first use; C++ makes that first construction thread-safe.
OpenFileList& List() {
  static OpenFileList list;
  return list;
}

}  // namespace

TPagedFile::TPagedFile(const std::string& fileName, uint32_t mode)
    : lowerName_(OpenFileKey(fileName)), path_(fileName) {
  // With no name there is nothing on disk to open, so records live in memory.
  if (fileName.empty()) {
    stream_ = std::make_unique<rtl::TMemoryStream>();
  } else {
    stream_ = std::make_unique<rtl::TFileStream>(fileName, mode);
  }
}

TPagedFile::TPagedFile(std::unique_ptr<rtl::TStream> stream, const std::string& name)
    : stream_(std::move(stream)), lowerName_(OpenFileKey(name)), path_(name) {}

TPagedFile::~TPagedFile() = default;

int64_t TPagedFile::RecordCount() {
  if (recordSize_ <= 0) return 0;
  int64_t bytes = stream_->Size() - headerSize_;
  if (bytes <= 0) return 0;
  // Only whole records count. With a 7-byte header, 100-byte records and 2000 records followed by
  // 7 trailing bytes, (200007) / 100 = 2000.
  return bytes / recordSize_;
}

void TPagedFile::SeekRecord(int64_t n) { stream_->SetPosition(headerSize_ + n * recordSize_); }

void TPagedFile::ReadRecord(int64_t n, void* buffer) {
  SeekRecord(n);
  stream_->ReadBuffer(buffer, recordSize_);
}

void TPagedFile::ReadRecordAhead(int64_t n, void* buffer) {
  // A refill can leave the window empty, for example for a negative n or an n past the last whole
  // record. The check is therefore made again after the fill.
  if (n < aheadFirst_ || n >= aheadFirst_ + aheadCount_) FillReadAhead(n);
  if (n < aheadFirst_ || n >= aheadFirst_ + aheadCount_) {
    ReadRecord(n, buffer);  // not in the file as a whole record: the read error as always
    return;
  }
  std::memcpy(buffer, ahead_.data() + (n - aheadFirst_) * recordSize_,
              static_cast<size_t>(recordSize_));
}

void TPagedFile::FillReadAhead(int64_t n) {
  // Only the count is cleared here: aheadFirst_ still holds the old window's start, which the
  // direction test below needs.
  aheadCount_ = 0;
  if (recordSize_ <= 0 || n < 0) return;
  // With 100-byte records this is 65536 / 100 = 655 records. A record larger than 64 KiB still
  // gets a window of one.
  const int64_t perBlock = std::max<int64_t>(kReadAheadBytes / recordSize_, 1);
  // A walk backwards gets the records before n, one forwards those from n on.
  const bool backwards = n < aheadFirst_ && n + 1 >= aheadFirst_ - perBlock;
  const int64_t first = backwards ? std::max<int64_t>(n - perBlock + 1, 0) : n;
  // Clipped to the records that remain; a first at or past RecordCount gives count <= 0 and leaves
  // the window empty.
  const int64_t count = std::min(perBlock, RecordCount() - first);
  if (count <= 0) return;
  ahead_.resize(static_cast<size_t>(count * recordSize_));
  SeekRecord(first);
  int64_t got = 0;
  // Read may return fewer bytes than asked for, so the loop keeps reading until the window is full
  // or the stream returns nothing.
  while (got < count * recordSize_) {
    const int64_t read = stream_->Read(ahead_.data() + got, count * recordSize_ - got);
    if (read <= 0) break;
    got += read;
  }
  aheadFirst_ = first;
  // A short read keeps only the whole records it got.
  aheadCount_ = got / recordSize_;
}

void TPagedFile::WriteRecord(int64_t n, const void* buffer) {
  SeekRecord(n);
  stream_->WriteBuffer(buffer, recordSize_);
  // Copying the record into the window keeps a later ReadRecordAhead from returning the old bytes.
  if (n >= aheadFirst_ && n < aheadFirst_ + aheadCount_) {
    std::memcpy(ahead_.data() + (n - aheadFirst_) * recordSize_, buffer,
                static_cast<size_t>(recordSize_));
  }
}

void TPagedFile::SetHeaderSize(int64_t size) {
  headerSize_ = size;
  // Every record's position depends on the sizes, so any window read earlier no longer matches.
  DropReadAhead();
}

void TPagedFile::SetRecordSize(int64_t size) {
  recordSize_ = size;
  DropReadAhead();
}

std::string OpenFileKey(const std::string& fileName) { return rtl::AnsiLowerCase(fileName); }

TPagedFile* FindOpenFile(const std::string& fileName) {
  const std::string key = OpenFileKey(fileName);
  OpenFileList& list = List();
  std::lock_guard<std::mutex> guard(list.lock);
  for (const auto& file : list.files) {
    // A linear search that returns the first match, so a name listed twice always finds the
    // earlier entry.
    if (file->LowerName() == key) return file.get();
  }
  return nullptr;
}

TPagedFile* AddOpenFile(std::unique_ptr<TPagedFile> file) {
  OpenFileList& list = List();
  std::lock_guard<std::mutex> guard(list.lock);
  list.files.push_back(std::move(file));
  // The returned pointer stays valid when the vector reallocates, because only the unique_ptr
  // moves and not the file it owns.
  return list.files.back().get();
}

void ReleaseOpenFile(TPagedFile* file) {
  if (file == nullptr) return;
  std::unique_ptr<TPagedFile> closing;
  {
    OpenFileList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    // The count is decremented under the lock, so two releases racing on the same file cannot both
    // see the last use.
    if (--file->useCount_ > 0) return;
    auto it = std::find_if(list.files.begin(), list.files.end(),
                           [file](const auto& listed) { return listed.get() == file; });
    if (it == list.files.end()) return;
    // Moving ownership out before the erase keeps the file alive until closing is destroyed at the
    // end of the function, after the guard has let go.
    closing = std::move(*it);
    list.files.erase(it);
  }
  // Closed outside the lock: closing flushes and may take time.
}

int OpenFileCount() {
  OpenFileList& list = List();
  std::lock_guard<std::mutex> guard(list.lock);
  return static_cast<int>(list.files.size());
}

}  // namespace dbf
