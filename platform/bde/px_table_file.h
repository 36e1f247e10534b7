// One Paradox table file (.DB) opened for reading: its header, and its records in the order of
// the block chain. Opening walks the whole chain once and checks it (every block inside the file,
// none reached twice, no block claiming more records than it holds, a header count the file's
// blocks could hold), so a file that cannot be read is refused before a record is handed out and
// reading record n later costs one block read at most. The records are those the chain holds,
// also when the header counts others (RecordCount against Header().recordCount).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bde/px_header.h"
#include "platform/kernel/stream.h"

namespace bde::px {

// Reads exactly `count` bytes at `offset`; a read error or a short read raises EDBEngineError
// naming the file.
void ReadFileBytes(rtl::TStream& stream, int64_t offset, void* buffer, size_t count,
                   const std::string& fileName);

class TParadoxTableFile {
 public:
  // Decides whether the session may open an encrypted table with this stored key.
  using KeyCheck = std::function<bool(uint32_t key)>;

  // `name` is how errors name the table. Raises EDBEngineError for a file that is not a table,
  // a damaged one, or an encrypted one whose key `mayOpen` refuses.
  TParadoxTableFile(std::unique_ptr<rtl::TStream> stream, std::string name,
                    const KeyCheck& mayOpen);

  const std::string& Name() const { return name_; }
  const PxHeader& Header() const { return header_; }
  int64_t RecordCount() const { return recordCount_; }  // the records the chain holds

  // The bytes of record n (from 0, in chain order): Header().recordSize bytes, valid until the
  // next call. n must be below RecordCount().
  const uint8_t* Record(int64_t n);

 private:
  struct ChainBlock {
    uint16_t number;
    int count;  // records it holds
    int64_t firstRecord;
  };

  void WalkChain();
  void ReadBlockHead(uint32_t number, uint8_t* head);
  void LoadBlock(size_t index);
  int64_t BlockOffset(uint32_t number) const;

  std::unique_ptr<rtl::TStream> stream_;
  std::string name_;
  PxHeader header_;
  int64_t fileSize_ = 0;
  int64_t recordCount_ = 0;
  std::vector<ChainBlock> chain_;  // the blocks that hold records, in chain order
  std::vector<uint8_t> block_;     // the loaded block, decrypted
  size_t loaded_ = SIZE_MAX;
  // Read-ahead while walking the chain: a window of whole blocks.
  std::vector<uint8_t> window_;
  int64_t windowOffset_ = -1;
};

}  // namespace bde::px
