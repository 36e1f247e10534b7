/*
 * Holds one cursor's BLOB edits in an ordered map from BLOB number to its bytes and a made flag.
 * Make starts a BLOB empty. Change copies the table's bytes only on the first change, and Find
 * shows the cursor's view. For gathers the contents to post, until Drop or Clear discards them.
 */
#include "server/data/pending_blobs.h"

#include <algorithm>

namespace zesrv::data {

const std::vector<uint8_t>* PendingBlobs::Find(uint32_t number) const {
  const auto it = blobs_.find(number);
  return it == blobs_.end() ? nullptr : &it->second.bytes;
}

bool PendingBlobs::Made(uint32_t number) const {
  const auto it = blobs_.find(number);
  return it != blobs_.end() && it->second.made;
}

void PendingBlobs::Make(uint32_t number) { blobs_[number] = Pending{true, {}}; }

// try_emplace leaves an existing entry untouched, so `current` matters only on the first call.
std::vector<uint8_t>& PendingBlobs::Change(uint32_t number, const std::vector<uint8_t>& current) {
  const auto [it, added] = blobs_.try_emplace(number);
  if (added) it->second.bytes = current;
  return it->second.bytes;
}

bool PendingBlobs::Drop(uint32_t number) { return blobs_.erase(number) != 0; }

// Numbers without changes are skipped, and a number listed twice yields one content.
std::vector<storage::BlobContent> PendingBlobs::For(std::span<const uint32_t> numbers) const {
  std::vector<storage::BlobContent> contents;
  for (uint32_t number : numbers) {
    const auto it = blobs_.find(number);
    if (it == blobs_.end()) continue;
    const bool twice =
        std::any_of(contents.begin(), contents.end(),
                    [&](const storage::BlobContent& c) { return c.number == number; });
    if (!twice) contents.push_back(storage::BlobContent{number, it->second.bytes});
  }
  return contents;
}

}  // namespace zesrv::data
