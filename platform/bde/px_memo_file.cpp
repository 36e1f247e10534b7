/*
 * Reads BLOBs out of a Paradox .MB file. The constructor records the file size and checks that the
 * first 256-byte chunk, decrypted when the table has a key, is a header block. ReadBlob splits a
 * descriptor's reference into a unit-aligned offset and a slot index, reads that whole unit, and
 * then copies either a single-BLOB block's data or a sub-allocated block's slot, after checking
 * each length and bound against the block and the file. Every read goes through ReadChunks at a
 * chunk-aligned offset with a whole number of chunks, so decryption always sees complete chunks.
 */
#include "platform/bde/px_memo_file.h"

#include <vector>

#include "platform/bde/bde_errors.h"
#include "platform/bde/px_cipher.h"
#include "platform/bde/px_format.h"
#include "platform/bde/px_table_file.h"

namespace bde::px {

TParadoxMemoFile::TParadoxMemoFile(std::unique_ptr<rtl::TStream> stream, std::string name,
                                   uint32_t key)
    : stream_(std::move(stream)), name_(std::move(name)), key_(key) {
  try {
    fileSize_ = stream_->Size();
  } catch (const rtl::EStreamError& e) {
    EngineError(kDbiErrFileRead, "Cannot read " + name_ + ": " + e.Message());
  }
  // A file shorter than one chunk cannot hold the header chunk that is read next.
  if (fileSize_ < kCipherChunk) {
    EngineError(kDbiErrMemoDamaged, "The memo file " + name_ + " is too short for its header.");
  }
  uint8_t head[kCipherChunk];
  ReadChunks(0, kCipherChunk, head);
  if (head[kMbBlockType] != kMbHeaderBlock) {
    EngineError(kDbiErrMemoDamaged,
                "The memo file " + name_ + " does not start with a memo file header.");
  }
}

void TParadoxMemoFile::Bad(const std::string& detail) const {
  EngineError(kDbiErrMemoDamaged, detail);
}

void TParadoxMemoFile::ReadChunks(int64_t offset, size_t count, uint8_t* out) {
  ReadFileBytes(*stream_, offset, out, count, name_);
  // The bytes are read raw and then decrypted in place.
  if (key_ != 0) DecryptMemoChunks(out, count, key_);
}

std::string TParadoxMemoFile::ReadBlob(uint32_t blobRef, uint32_t length) {
  // The low byte is the slot index and the rest is the offset: 0x00002003 means offset 0x2000,
  // slot 3.
  const int64_t offset = blobRef & 0xFFFFFF00u;
  const unsigned index = blobRef & 0xFFu;
  if (offset == 0) Bad("its pointer leads into the header of " + name_);
  if (offset % kMbUnit != 0) Bad("its pointer leads inside a block of " + name_);
  // The whole first unit must lie in the file, because it is read in full below.
  if (offset + kMbUnit > fileSize_) Bad("its pointer leads past the end of " + name_);

  // A whole unit: the block prefix, and the slot table of a sub-allocated block.
  std::vector<uint8_t> unit(kMbUnit);
  ReadChunks(offset, kMbUnit, unit.data());
  const uint8_t type = unit[kMbBlockType];
  const int64_t units = LoadU16(unit.data() + kMbBlockUnits);

  if (type == kMbSingleBlob) {
    if (index != kMbSingleBlobIndex)
      Bad("its pointer names slot " + std::to_string(index) + " of a single-memo block in " +
          name_);
    // The unit count from the block prefix must be at least 1, and the block must end inside the
    // file.
    if (units < 1 || offset + units * kMbUnit > fileSize_)
      Bad("its block runs past the end of " + name_);
    const uint32_t stored = LoadU32(unit.data() + kMbBlobLength);
    if (stored != length)
      Bad("it is " + std::to_string(length) + " bytes long, its block in " + name_ + " says " +
          std::to_string(stored));
    if (kMbBlobData + static_cast<int64_t>(length) > units * kMbUnit)
      Bad("it runs past the end of its block in " + name_);
    const size_t end = static_cast<size_t>(kMbBlobData) + length;
    // Rounds up to whole chunks for decryption: a 5000-byte BLOB ends at 5009 and needs 5120
    // bytes, so the block is read again from its start into a larger buffer.
    const size_t chunks = (end + kCipherChunk - 1) / kCipherChunk * kCipherChunk;
    if (chunks > unit.size()) {
      unit.resize(chunks);
      ReadChunks(offset, chunks, unit.data());
    }
    return std::string(reinterpret_cast<const char*>(unit.data()) + kMbBlobData, length);
  }

  if (type == kMbSubAllocated) {
    if (index >= static_cast<unsigned>(kMbSlotCount))
      Bad("its pointer names slot " + std::to_string(index) + " of a block in " + name_);
    const uint8_t* slot = unit.data() + kMbSlotTable + kMbSlotSize * index;
    const int start = slot[kMbSlotStart];
    const int chunks = slot[kMbSlotChunks];
    const int last = slot[kMbSlotLastBytes];
    // A zero in start, chunk count or last-chunk bytes marks a free slot.
    if (start == 0 || chunks == 0 || last == 0)
      Bad("its pointer names a free slot of a block in " + name_);
    // The slot's own length is (chunks - 1) * 16 + last: 3 chunks with 5 bytes in the last give
    // 37.
    if (last > kMbChunk || static_cast<int64_t>(chunks - 1) * kMbChunk + last != length)
      Bad("it is " + std::to_string(length) + " bytes long, its slot in " + name_ +
          " does not say so");
    // Slot data may not start before the data area at chunk 0x15 (byte 0x150) and must end inside
    // this unit: start 0x20 with 37 bytes ends at byte 0x225.
    if (start < kMbFirstDataChunk || static_cast<int64_t>(start) * kMbChunk + length > kMbUnit)
      Bad("its slot leads outside its block in " + name_);
    return std::string(reinterpret_cast<const char*>(unit.data()) + start * kMbChunk, length);
  }

  // Header, free and unknown block types hold no BLOB to return.
  Bad("its pointer leads to a block of type " + std::to_string(type) + " in " + name_);
}

}  // namespace bde::px
