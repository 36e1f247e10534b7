/*
 * Holds, per unique index, a multiset of copied record images ordered by that index's full key,
 * each tagged with the transaction that freed it. Free creates an index's set on first use.
 * HeldAgainst finds every image whose key is equal and checks who owns it. Release drops one
 * transaction's images and then any set left empty, so Empty() turns true once nothing is held.
 */
#include "server/storage/freed_keys.h"

#include <algorithm>

namespace zesrv::storage {

FreedKeys::OfIndex* FreedKeys::Find(const KeyLayout& layout) {
  for (auto& of : byIndex_) {
    if (of->index == layout.Index()) return of.get();
  }
  return nullptr;
}

const FreedKeys::OfIndex* FreedKeys::Find(const KeyLayout& layout) const {
  return const_cast<FreedKeys*>(this)->Find(layout);
}

void FreedKeys::Free(const KeyLayout& layout, const uint8_t* record, uint32_t txn) {
  OfIndex* of = Find(layout);
  if (!of) {
    // The set's comparator keeps a pointer to this layout, so the layout must stay alive as long
    // as the set does.
    byIndex_.push_back(std::make_unique<OfIndex>(
        OfIndex{layout.Index(), std::multiset<Key, Less>(Less{&layout})}));
    of = byIndex_.back().get();
  }
  of->keys.insert(Key{std::vector<uint8_t>(record, record + layout.RecordSize()), txn});
}

bool FreedKeys::HeldAgainst(const KeyLayout& layout, const uint8_t* record, uint32_t txn) const {
  const OfIndex* of = Find(layout);
  if (!of) return false;
  const auto [first, last] = of->keys.equal_range(record);
  return std::any_of(first, last, [&](const Key& key) { return txn == 0 || key.txn != txn; });
}

void FreedKeys::Release(uint32_t txn) {
  for (auto& of : byIndex_) {
    for (auto it = of->keys.begin(); it != of->keys.end();)
      it = it->txn == txn ? of->keys.erase(it) : std::next(it);
  }
  byIndex_.erase(std::remove_if(byIndex_.begin(), byIndex_.end(),
                                [](const auto& of) { return of->keys.empty(); }),
                 byIndex_.end());
}

}  // namespace zesrv::storage
