// Keys of a table's unique indexes that open transactions have freed, by deleting a record or by
// changing its key. A roll back brings such a key back, so until its transaction ends the key is
// that transaction's: anyone else who takes it would meet the restored record. Holding it keeps a
// roll back from ever colliding, and keeps every change outside the transaction independent of
// it, so the order in which the table file replays them changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "server/storage/key_order.h"

namespace zesrv::storage {

class FreedKeys {
 public:
  // The key `record` has in a unique index is freed by the transaction.
  void Free(const KeyLayout& layout, const uint8_t* record, uint32_t txn);
  // Whether another transaction than `txn` (every one, for 0) holds the key `record` has there.
  bool HeldAgainst(const KeyLayout& layout, const uint8_t* record, uint32_t txn) const;
  // The transaction ended: its keys are free.
  void Release(uint32_t txn);
  bool Empty() const { return byIndex_.empty(); }

 private:
  struct Key {
    std::vector<uint8_t> record;  // the record as it was: its key is read from it
    uint32_t txn = 0;
  };
  struct Less {
    using is_transparent = void;
    const KeyLayout* layout;
    bool operator()(const Key& a, const Key& b) const {
      return Order(a.record.data(), b.record.data()) < 0;
    }
    bool operator()(const Key& a, const uint8_t* b) const { return Order(a.record.data(), b) < 0; }
    bool operator()(const uint8_t* a, const Key& b) const { return Order(a, b.record.data()) < 0; }
    int Order(const uint8_t* a, const uint8_t* b) const {
      return layout->CompareFull(KeySource{a, false}, KeySource{b, false});
    }
  };
  struct OfIndex {
    int32_t index;
    std::multiset<Key, Less> keys;
  };
  OfIndex* Find(const KeyLayout& layout);
  const OfIndex* Find(const KeyLayout& layout) const;

  std::vector<std::unique_ptr<OfIndex>> byIndex_;
};

}  // namespace zesrv::storage
