// The memo file (".dbt") beside a table: the texts of its memo fields, each starting at a block
// whose number the memo field holds as text.
//
// Header, the first 24 bytes of block 0 (little-endian):
//   0  4  next free block      4  16 kept as read
//   20 2  block size           22 2  kept as read
// Memo forms, from the first byte of the memo's first block on:
//   dBASE III (tables of version class 0): the text, ended by 0x1A 0x1A
//   dBASE IV  (classes 1 and 2): FF FF 08 00, a 32-bit length = text length + 8, the text
#pragma once

#include <cstdint>
#include <string>

#include "dbf/paged_file.h"
#include "platform/kernel/stream.h"

namespace dbf {

class TMemoFile : public TPagedFile {
 public:
  static constexpr int kHeaderImageSize = 24;
  static constexpr int kDefaultBlockSize = 512;

  TMemoFile(const std::string& fileName, int versionClass, uint32_t mode);
  TMemoFile(std::unique_ptr<rtl::TStream> stream, int versionClass, const std::string& name);

  int BlockSize() const { return static_cast<int>(RecordSize()); }
  uint32_t NextFreeBlock() const;
  const uint8_t* HeaderImage() const { return header_; }

  // What a read found. The end of the file ends a memo: a memo that begins past it reads as
  // empty, and a dBASE IV memo whose stated length runs past it reads as far as the file goes.
  enum class ReadResult { kRead, kPastEnd, kCut };

  // Appends the memo starting at `block` to the stream and puts the stream at its start. Block 0
  // is no memo; a negative block lies past the end.
  ReadResult ReadMemo(int64_t block, rtl::TStream& stream);

  // Stores the whole stream as the memo. `block` is where the memo lay (0: none) and becomes
  // where it lies now; `oldLength` is its text length when it was read. An empty stream gives
  // block 0 and writes nothing.
  void WriteMemo(int64_t& block, int64_t oldLength, rtl::TStream& stream);

 private:
  void ReadHeader();
  bool DbaseIvForm() const { return versionClass_ != 0; }
  ReadResult ReadDbaseIvMemo(rtl::TStream& stream);
  void ReadDbaseIiiMemo(rtl::TStream& stream);

  int versionClass_;
  uint8_t header_[kHeaderImageSize] = {};
};

}  // namespace dbf
