// The records of a loaded table: fixed-size images (fields and null bitmap) in slots, each with
// the sequence number that orders it in index 0. Slots live in chunks, so a growing table never
// moves the records it has; a freed slot is given to the next record added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zesrv::storage {

class RecordStore {
 public:
  explicit RecordStore(size_t recordSize) : recordSize_(recordSize) {}

  size_t RecordSize() const { return recordSize_; }
  size_t Count() const { return count_; }

  // Takes a copy of the image (RecordSize() bytes) and returns its slot.
  uint32_t Add(uint32_t seq, const uint8_t* image);
  void Replace(uint32_t slot, const uint8_t* image);
  void Remove(uint32_t slot);
  void Clear();

  const uint8_t* Image(uint32_t slot) const { return Chunk(slot) + Offset(slot); }
  uint32_t Seq(uint32_t slot) const { return seqs_[slot]; }

 private:
  static constexpr uint32_t kChunkSlots = 4096;
  uint8_t* Chunk(uint32_t slot) const { return chunks_[slot / kChunkSlots].get(); }
  size_t Offset(uint32_t slot) const { return (slot % kChunkSlots) * recordSize_; }

  size_t recordSize_;
  size_t count_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;
  std::vector<uint32_t> seqs_;  // per slot
  std::vector<uint32_t> free_;
};

}  // namespace zesrv::storage
