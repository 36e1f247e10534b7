// A file of fixed-size records after a header: the common ground of the table, memo and index
// files. Record n (from 0) lies at header size + n * record size.
//
// Open files are shared: one list for the whole program maps a lower-cased file name to its file
// object, and every opener takes a use of it and gives it back with ReleaseOpenFile, so a file
// shared by two datasets lives until the last of them lets go. The lower-cased name is only the
// key of that list; the file itself is always opened by the path it was given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/stream.h"

namespace dbf {

class TPagedFile {
 public:
  // An empty file name gives an in-memory file. Stream errors (missing file, no access) propagate.
  TPagedFile(const std::string& fileName, uint32_t mode);
  // A file over a stream of the caller's (tests and fuzzing read images from memory this way).
  TPagedFile(std::unique_ptr<rtl::TStream> stream, const std::string& name);
  virtual ~TPagedFile();
  TPagedFile(const TPagedFile&) = delete;
  TPagedFile& operator=(const TPagedFile&) = delete;

  // Records that fit wholly in the file, never below 0; 0 while the record size is 0.
  int64_t RecordCount();
  void SeekRecord(int64_t n);
  // Moves exactly RecordSize bytes; a short read raises the stream's read error.
  void ReadRecord(int64_t n, void* buffer);
  // The same for a walk through the records: the record comes from a block of records read
  // around it in one go (ahead of it, or behind it when the walk goes backwards), so a scan costs
  // one read of the file per block instead of one per record. The block is as old as its read:
  // what others change in the file meanwhile is seen by ReadRecord, not here. Writes through
  // WriteRecord are seen.
  void ReadRecordAhead(int64_t n, void* buffer);
  void WriteRecord(int64_t n, const void* buffer);

  int64_t HeaderSize() const { return headerSize_; }
  int64_t RecordSize() const { return recordSize_; }
  const std::string& LowerName() const { return lowerName_; }
  const std::string& Path() const { return path_; }
  rtl::TStream& Stream() { return *stream_; }
  int UseCount() const { return useCount_; }
  void TakeUse() { ++useCount_; }

 protected:
  void SetHeaderSize(int64_t size);
  void SetRecordSize(int64_t size);
  // Forgets the records read ahead (for writes that go to the stream directly).
  void DropReadAhead() { aheadCount_ = 0; }

 private:
  friend void ReleaseOpenFile(TPagedFile* file);

  std::unique_ptr<rtl::TStream> stream_;
  int64_t headerSize_ = 0;
  int64_t recordSize_ = 0;
  void FillReadAhead(int64_t n);

  int useCount_ = 0;
  std::string lowerName_;
  std::string path_;
  std::vector<uint8_t> ahead_;  // records aheadFirst_ .. aheadFirst_ + aheadCount_ - 1
  int64_t aheadFirst_ = 0;
  int64_t aheadCount_ = 0;
};

// The name under which a file is listed: the name lower-cased.
std::string OpenFileKey(const std::string& fileName);

// The first listed file whose lower-cased name equals the lower-cased name given, or nullptr.
TPagedFile* FindOpenFile(const std::string& fileName);

// Lists a file (the list owns it from now on) and returns it. The caller still takes its use.
TPagedFile* AddOpenFile(std::unique_ptr<TPagedFile> file);

// Gives back one use; at 0 or below the file leaves the list and is closed.
void ReleaseOpenFile(TPagedFile* file);

// Number of listed files (for tests and orderly shutdown).
int OpenFileCount();

}  // namespace dbf
