// One index of a loaded table: the record slots in key order (records with equal keys in the
// order they were added), kept in a balanced tree, so finding a key or a record and stepping to
// the next or prior one costs O(log n).
//
// Entries hold the slot and the first 8 bytes of the key's order-preserving form (KeyPrefix),
// which decide most comparisons; when they agree the comparison reads the key from the record
// itself. So a record is taken out of every index before its image changes and put back after.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "server/storage/key_order.h"
#include "server/storage/record_store.h"

namespace zesrv::storage {

// An entry of an index. It reads as its record's slot wherever a slot is wanted.
struct IndexEntry {
  uint64_t prefix = 0;
  uint32_t slot = 0;
  operator uint32_t() const { return slot; }  // NOLINT: an entry stands for its record
};

// What a search looks for (made by TableIndex::Probe, which fills in its prefix). With a sequence number it names one place in the order: the entry of
// that record, or where it would stand. Without one it stands for every entry whose key equals
// the key on the fields that count, so lower_bound and upper_bound give their range.
struct IndexProbe {
  KeySource key;
  int32_t fields = 0;   // key fields that count
  int32_t partial = 0;  // characters of the next field that count
  bool hasSeq = false;
  uint32_t seq = 0;     // in index 0, the key itself
  KeyPrefix prefix;
};

class TableIndex {
 public:
  struct Less {
    using is_transparent = void;
    const RecordStore* store;
    const KeyLayout* layout;
    bool operator()(const IndexEntry& a, const IndexEntry& b) const;
    bool operator()(const IndexEntry& a, const IndexProbe& p) const { return CompareTo(a, p) < 0; }
    bool operator()(const IndexProbe& p, const IndexEntry& a) const { return CompareTo(a, p) > 0; }
    int CompareTo(const IndexEntry& entry, const IndexProbe& p) const;
  };
  using Entries = std::set<IndexEntry, Less>;
  using Iterator = Entries::const_iterator;

  TableIndex(const RecordStore& store, KeyLayout layout);
  TableIndex(const TableIndex&) = delete;
  TableIndex& operator=(const TableIndex&) = delete;

  const KeyLayout& Layout() const { return layout_; }
  Iterator begin() const { return entries_.begin(); }
  Iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }

  void Insert(uint32_t slot) { entries_.insert(EntryOf(slot)); }
  // Adding slots in index order (a file read back in sequence order, into index 0) costs O(1).
  void Append(uint32_t slot) { entries_.emplace_hint(entries_.end(), EntryOf(slot)); }
  void Erase(uint32_t slot);
  // Fills an empty index with these slots at once: sorted, then laid into the tree in order,
  // which costs far less than adding them one by one.
  void Build(const std::vector<uint32_t>& slots);
  void Clear() { entries_.clear(); }

  Iterator LowerBound(const IndexProbe& probe) const { return entries_.lower_bound(probe); }
  Iterator UpperBound(const IndexProbe& probe) const { return entries_.upper_bound(probe); }
  // The entry of the record in this slot (end() when the slot is not in the index).
  Iterator Find(uint32_t slot) const;
  // A probe for a key: every entry whose key matches on the fields and characters that count
  // (with a sequence number: the one place of that record).
  IndexProbe Probe(KeySource key, int32_t fields, int32_t partial) const;
  IndexProbe Probe(KeySource key, uint32_t seq) const;  // a whole key and its record
  IndexProbe SeqProbe(uint32_t seq) const;             // index 0
  // A probe naming the place of the record in this slot.
  IndexProbe ProbeFor(uint32_t slot) const;
  // Whether a record with the same full key as `record` is in the index, other than `except`.
  bool HoldsKeyOf(const uint8_t* record, uint32_t except) const;
  // The order of an entry against a probe: -1, 0 (it matches) or 1.
  int CompareTo(const IndexEntry& entry, const IndexProbe& probe) const {
    return entries_.key_comp().CompareTo(entry, probe);
  }
  // Whether entry a comes before entry b.
  bool Before(uint32_t a, uint32_t b) const { return entries_.key_comp()(EntryOf(a), EntryOf(b)); }

 private:
  IndexEntry EntryOf(uint32_t slot) const;

  const RecordStore& store_;
  KeyLayout layout_;
  Entries entries_;
};

}  // namespace zesrv::storage
