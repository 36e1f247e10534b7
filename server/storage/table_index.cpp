/*
 * Keeps the set order of index entries. Entries are ordered by their 8-byte key prefix, then by
 * the full key read from the record image, then by sequence number. In a sequential layout they
 * are ordered by sequence number alone. Probes are compared through CompareTo. A probe without a
 * sequence number compares equal to every entry whose key matches, so lower_bound and upper_bound
 * bound that run. Find and Erase locate one record through a probe carrying its whole key and
 * sequence number.
 */
#include "server/storage/table_index.h"

#include <algorithm>

namespace zesrv::storage {

namespace {

// The stored 64 bits, with all 8 bytes counting.
KeyPrefix Whole(uint64_t bits) { return KeyPrefix{bits, 8}; }

}  // namespace

bool TableIndex::Less::operator()(const IndexEntry& a, const IndexEntry& b) const {
  if (!layout->Sequential()) {
    int c = ComparePrefixes(Whole(a.prefix), Whole(b.prefix));
    if (c == 0)
      c = layout->CompareFull(KeySource{store->Image(a.slot), false},
                              KeySource{store->Image(b.slot), false});
    if (c != 0) return c < 0;
  }
  // Equal keys fall back to sequence order, so they keep the order they were added in.
  return store->Seq(a.slot) < store->Seq(b.slot);
}

int TableIndex::Less::CompareTo(const IndexEntry& entry, const IndexProbe& p) const {
  // The sequence number and the record are read only when the prefix leaves the order open:
  // each is a trip to memory of its own.
  if (!layout->Sequential()) {
    int c = ComparePrefixes(Whole(entry.prefix), p.prefix);
    if (c == 0)
      c = layout->Compare(KeySource{store->Image(entry.slot), false}, p.key, p.fields, p.partial);
    // A probe without a sequence number stops here, so every entry with a matching key compares
    // equal to it.
    if (c != 0 || !p.hasSeq) return c;
  }
  const uint32_t seq = store->Seq(entry.slot);
  return seq < p.seq ? -1 : seq > p.seq ? 1 : 0;
}

TableIndex::TableIndex(const RecordStore& store, KeyLayout layout)
    : store_(store), layout_(std::move(layout)), entries_(Less{&store_, &layout_}) {}

void TableIndex::Build(const std::vector<uint32_t>& slots) {
  std::vector<IndexEntry> sorted;
  sorted.reserve(slots.size());
  for (uint32_t slot : slots) sorted.push_back(EntryOf(slot));
  // Sorting with the set's own comparator lets each entry go in with a hint at the end, which
  // costs constant time.
  std::sort(sorted.begin(), sorted.end(), entries_.key_comp());
  for (const IndexEntry& entry : sorted) entries_.emplace_hint(entries_.end(), entry);
}

void TableIndex::Erase(uint32_t slot) {
  const auto it = Find(slot);
  if (it != entries_.end()) entries_.erase(it);
}

TableIndex::Iterator TableIndex::Find(uint32_t slot) const {
  // The probe holds the record's whole key and its sequence number, so lower_bound lands on its
  // entry. The slot check returns end() when the slot is absent.
  const auto it = entries_.lower_bound(ProbeFor(slot));
  return it != entries_.end() && it->slot == slot ? it : entries_.end();
}

IndexEntry TableIndex::EntryOf(uint32_t slot) const {
  // A sequential layout never reads the prefix, so it is left at 0.
  if (layout_.Sequential()) return IndexEntry{0, slot};
  return IndexEntry{layout_.WholePrefix(KeySource{store_.Image(slot), false}).bits, slot};
}

IndexProbe TableIndex::Probe(KeySource key, int32_t fields, int32_t partial) const {
  IndexProbe probe{key, fields, partial, false, 0, {}};
  if (!layout_.Sequential()) probe.prefix = layout_.Prefix(key, fields, partial);
  return probe;
}

IndexProbe TableIndex::Probe(KeySource key, uint32_t seq) const {
  // All key fields count, and no partial field.
  IndexProbe probe = Probe(key, layout_.FieldCount(), 0);
  probe.hasSeq = true;
  probe.seq = seq;
  return probe;
}

IndexProbe TableIndex::SeqProbe(uint32_t seq) const {
  // Only the sequence number is set, so it suits a sequential layout, where CompareTo skips the
  // key.
  return IndexProbe{KeySource{}, 0, 0, true, seq, {}};
}

IndexProbe TableIndex::ProbeFor(uint32_t slot) const {
  return Probe(KeySource{store_.Image(slot), false}, store_.Seq(slot));
}

bool TableIndex::HoldsKeyOf(const uint8_t* record, uint32_t except) const {
  const IndexProbe probe = Probe(KeySource{record, false}, layout_.FieldCount(), 0);
  // Entries with the same full key come in sequence order. If only `except` matches, the loop
  // moves past it, and the next entry compares unequal, which returns false.
  for (auto it = entries_.lower_bound(probe); it != entries_.end(); ++it) {
    if (entries_.key_comp().CompareTo(*it, probe) != 0) return false;
    if (it->slot != except) return true;
  }
  return false;
}

}  // namespace zesrv::storage
