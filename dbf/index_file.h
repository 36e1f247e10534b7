// A single-field B-tree index of the dataset's own making, kept in a file of 512-byte pages
// (page n at n * 512). Indexes are built fresh while a dataset is open; nothing reads them back.
//
// Header, page 0 (little-endian; the rest of page 0 is not written):
//   0  4  root page            4  4  highest page number in use
//   8  1  0                    9  1  key type "C"
//   10 2  bytes 00 58          12 2  key length
//   14 2  maximum entries per page = 504 div (key length + 8)
//   16 2  0                    18 2  entry size = key length + 8
//   20 4  0                    24 256 key expression, zero-terminated and zero-filled
// Page: 4-byte entry count n, then entries 0 .. n-1; a non-leaf page has one more entry n that
// points to the child holding everything above its last key (only its child number counts).
// Entry: 4-byte child page (0 in a leaf), 4-byte record number from 1 (0 in a non-leaf page),
// the key: the field's stored text. A non-leaf entry's key is the highest key below it.
// Keys compare without regard to ASCII case; equal keys are ordered by record number.
//
// Pages are read from the file at every step, so the file may have been damaged under us: no
// count, position or page number from it is used before it is checked (a count within the page,
// a page within the file, a leaf below the root never empty, at most kMaxLevels levels), and a
// page that fails raises EBinaryDataSetError naming the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dbf/paged_file.h"

namespace dbf {

class TDbaseFile;

class TIndexFile : public TPagedFile {
 public:
  static constexpr int kPageSize = 512;
  static constexpr int kMdxHeaderSize = 48;

  TIndexFile(const std::string& fileName, uint32_t mode);
  TIndexFile(std::unique_ptr<rtl::TStream> stream, const std::string& name);

  // The first bytes of a ".mdx" file as read when it was opened (zeros for any other file).
  const std::array<uint8_t, kMdxHeaderSize>& MdxHeader() const { return mdxHeader_; }

 private:
  std::array<uint8_t, kMdxHeaderSize> mdxHeader_ = {};
};

class TIndex {
 public:
  static constexpr int kHeaderSize = 280;
  // Keys this long leave room for one entry per page, which a split cannot divide.
  static constexpr int kMaxKeyLength = 244;
  // Far more than any table's records need; a deeper chain in a file is a loop of pages.
  static constexpr int kMaxLevels = 32;

  // Takes one use of the file (given back at destruction). A new index writes a fresh header
  // and an empty root page 1; otherwise the header and the levels are read from the file.
  TIndex(TIndexFile& file, bool isNew);
  ~TIndex();
  TIndex(const TIndex&) = delete;
  TIndex& operator=(const TIndex&) = delete;

  // The key is the named field's stored text. An unknown name leaves key length 0 and the index
  // empty; a field longer than kMaxKeyLength raises EBinaryDataSetError. Writes the header with
  // the key expression (the name in upper case).
  void SetKeyField(const TDbaseFile& table, const std::string& fieldName);

  // Record numbers here count from 0.
  void Insert(int64_t recNo, const uint8_t* record);
  void Update(int64_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord);
  void First();  // before the first entry
  void Last();   // after the last entry
  bool Next();
  bool Prior();
  int64_t CurrentRecord() const;  // -1 when not on an entry
  // Puts the index on the entry of a record; with the record image it is found by its key.
  void GotoRecord(int64_t recNo);
  void GotoRecord(int64_t recNo, const uint8_t* record);
  int64_t CountEstimate() const;
  int64_t SequenceNumber() const;

  TIndexFile& File() { return file_; }
  int KeyLength() const { return keyLength_; }
  int MaxEntries() const;
  int EntrySize() const { return keyLength_ + 8; }
  int32_t RootPage() const;
  int32_t HighestPage() const;
  int LevelCount() const { return static_cast<int>(path_.size()); }

 private:
  static constexpr int kImageSize = TIndexFile::kPageSize + 8;
  using PageImage = std::array<uint8_t, kImageSize>;
  struct Level {
    int32_t page = -1;
    int pos = -1;
    PageImage image = {};
  };
  struct Entry {
    const uint8_t* key;
    uint32_t recNo;  // from 1
    uint32_t child;
  };
  struct Promoted {
    std::vector<uint8_t> key;
    int32_t page = 0;
  };

  [[noreturn]] void Damaged(const std::string& what) const;
  void WriteHeader();
  // Reads a page whose number came from the file, checked as a page at that depth of the tree
  // (fewer checks while the depth is not yet known: depth -1). The image changes only when the
  // page passes.
  void ReadPage(int32_t page, int depth, PageImage& image);
  void CheckCount(int32_t page, int depth, const PageImage& image) const;
  void WritePage(int32_t page, const PageImage& image);
  void LoadLevel(int depth, int32_t page);
  // The child page of the level's current entry, which must lie within the page.
  int32_t ChildAt(const Level& level) const;
  int32_t NewPageNumber();
  bool IsLeafDepth(int depth) const { return depth == LevelCount() - 1; }
  int CompareKeys(const uint8_t* a, const uint8_t* b) const;
  uint32_t SubtreeMaxRecord(int32_t page, int depth);
  int Position(const PageImage& image, int depth, const uint8_t* key, uint32_t recNo);
  void InsertAt(PageImage& image, int pos, const Entry& e) const;
  bool InsertInto(int32_t page, int depth, Entry e, Promoted& up);
  bool Locate(const uint8_t* key, uint32_t recNo);
  void DeleteAt(int depth);
  void PropagateHighKey(int depth, const uint8_t* key);
  void DescendFirst(int fromDepth);
  void DescendLast(int fromDepth);

  TIndexFile& file_;
  uint8_t header_[kHeaderSize] = {};
  int keyOffset_ = 0;
  int keyLength_ = 0;
  int64_t pagesInFile_ = 0;  // as last seen: looked at again before a page beyond it is refused
  std::vector<Level> path_;  // from the root level down to the leaf level
};

}  // namespace dbf
