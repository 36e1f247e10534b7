// The BLOB changes of the record a cursor edits. They stay with the cursor until the record is
// posted (then they go to the table with it, in the record's own write) or the BLOB is freed, as a
// cancelled edit frees it (then they vanish). A BLOB the cursor made exists only here until then:
// no one else sees, reads or writes it.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "server/storage/table.h"

namespace zesrv::data {

class PendingBlobs {
 public:
  // The content as this cursor sees it when it has changes of its own; nothing otherwise (then
  // the table's content counts).
  const std::vector<uint8_t>* Find(uint32_t number) const;
  // Whether the cursor made the BLOB (and the table has none of that number).
  bool Made(uint32_t number) const;
  // A BLOB the cursor made: empty.
  void Make(uint32_t number);
  // The content to change: on the first change, a copy of what the table holds (`current`).
  std::vector<uint8_t>& Change(uint32_t number, const std::vector<uint8_t>& current);
  // The changes of one BLOB vanish; false when there were none.
  bool Drop(uint32_t number);
  void Clear() { blobs_.clear(); }
  // The contents of those of `numbers` that have changes here, to post with a record.
  std::vector<storage::BlobContent> For(std::span<const uint32_t> numbers) const;

 private:
  struct Pending {
    bool made = false;
    std::vector<uint8_t> bytes;
  };
  std::map<uint32_t, Pending> blobs_;
};

}  // namespace zesrv::data
