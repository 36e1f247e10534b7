/*
 * Places and removes record images in RecordStore's chunked slots. Add takes a freed slot back
 * before it grows the store, and it allocates a new chunk whenever the slot count reaches a
 * multiple of kChunkSlots.
 */
#include "server/storage/record_store.h"

#include <cstring>

namespace zesrv::storage {

uint32_t RecordStore::Add(uint32_t seq, const uint8_t* image) {
  uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
    // A reused slot gets its new sequence number in place, so seqs_ keeps one entry for every slot
    // ever made.
    seqs_[slot] = seq;
  } else {
    slot = static_cast<uint32_t>(seqs_.size());
    // A chunk is made only when the next slot starts one. The slot numbers 0, 4096, 8192 and so on
    // each make a chunk.
    if (slot % kChunkSlots == 0) {
      // A chunk of a zero-length record still needs an address of its own.
      chunks_.push_back(std::make_unique<uint8_t[]>(kChunkSlots * recordSize_ + 1));
    }
    seqs_.push_back(seq);
  }
  std::memcpy(Chunk(slot) + Offset(slot), image, recordSize_);
  ++count_;
  return slot;
}

void RecordStore::Replace(uint32_t slot, const uint8_t* image) {
  // memmove rather than memcpy, so `image` may overlap the slot itself.
  std::memmove(Chunk(slot) + Offset(slot), image, recordSize_);
}

void RecordStore::Remove(uint32_t slot) {
  // The image bytes and sequence number stay in the slot until a later Add writes over them.
  free_.push_back(slot);
  --count_;
}

void RecordStore::Clear() {
  chunks_.clear();
  seqs_.clear();
  free_.clear();
  count_ = 0;
}

}  // namespace zesrv::storage
