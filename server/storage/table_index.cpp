#include "server/storage/table_index.h"

namespace zesrv::storage {

bool TableIndex::Less::operator()(uint32_t a, uint32_t b) const {
  if (!layout->Sequential()) {
    const int c =
        layout->CompareFull(KeySource{store->Image(a), false}, KeySource{store->Image(b), false});
    if (c != 0) return c < 0;
  }
  return store->Seq(a) < store->Seq(b);
}

int TableIndex::Less::CompareTo(uint32_t slot, const IndexProbe& p) const {
  const uint32_t seq = store->Seq(slot);
  if (layout->Sequential()) return seq < p.seq ? -1 : seq > p.seq ? 1 : 0;
  const int c = layout->Compare(KeySource{store->Image(slot), false}, p.key, p.fields, p.partial);
  if (c != 0 || !p.hasSeq) return c;
  return seq < p.seq ? -1 : seq > p.seq ? 1 : 0;
}

TableIndex::TableIndex(const RecordStore& store, KeyLayout layout)
    : store_(store), layout_(std::move(layout)), entries_(Less{&store_, &layout_}) {}

void TableIndex::Erase(uint32_t slot) {
  const auto it = Find(slot);
  if (it != entries_.end()) entries_.erase(it);
}

TableIndex::Iterator TableIndex::Find(uint32_t slot) const {
  const auto it = entries_.lower_bound(ProbeFor(slot));
  return it != entries_.end() && *it == slot ? it : entries_.end();
}

IndexProbe TableIndex::ProbeFor(uint32_t slot) const {
  return IndexProbe{KeySource{store_.Image(slot), false}, layout_.FieldCount(), 0, true,
                    store_.Seq(slot)};
}

bool TableIndex::HoldsKeyOf(const uint8_t* record, uint32_t except) const {
  const IndexProbe probe{KeySource{record, false}, layout_.FieldCount(), 0, false, 0};
  for (auto it = entries_.lower_bound(probe); it != entries_.end(); ++it) {
    if (entries_.key_comp().CompareTo(*it, probe) != 0) return false;
    if (*it != except) return true;
  }
  return false;
}

}  // namespace zesrv::storage
