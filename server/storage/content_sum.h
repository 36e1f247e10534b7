// What a framed file (a table file, the commit journal) holds, in a few bytes: the CRC-32 of its
// head (the bytes before its first change) and, one change after another, each change's length
// and the CRC it carries, folded in order. A change's CRC covers its bytes, so a file read again
// whose changes are whole and give the same sum holds the changes the server wrote, in the same
// order, after the same head.
//
// It is what tells a file whose metadata alone moved (a mode set, a link made, an access time
// touched: its change time moves, not a byte of it) from one whose bytes were changed and its
// times put back: the sum is kept as the file is read and as it is written, and only a file
// whose times moved is read again to compare.
#pragma once

#include <cstdint>
#include <span>

namespace zesrv::storage {

class ContentSum {
 public:
  // A sum that stands for no file: equal to no other, nothing added to it counts.
  static ContentSum Unknown();

  // Bytes of the head, in one piece or several, before any change.
  void AddHead(std::span<const uint8_t> bytes);
  // One whole change: its length field and the CRC stored after it.
  void AddChange(uint32_t length, uint32_t crc);
  // Whole changes one after another, framed as a table file's are (table_file.h). Bytes that
  // are no whole changes make the sum unknown.
  void AddChanges(std::span<const uint8_t> bytes);

  bool Known() const { return known_; }
  uint64_t HeadSize() const { return headSize_; }
  bool operator==(const ContentSum& other) const {
    return known_ && other.known_ && headSize_ == other.headSize_ &&
           headCrc_ == other.headCrc_ && changes_ == other.changes_;
  }

 private:
  bool known_ = true;
  uint64_t headSize_ = 0;
  uint32_t headCrc_ = 0;
  bool changesBegun_ = false;
  uint64_t changes_ = 0;
};

}  // namespace zesrv::storage
