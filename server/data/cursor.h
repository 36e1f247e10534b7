// A cursor on a loaded table: where it stands in its current index, the key range it keeps to,
// its server-side filter, and its bookmarks.
//
// A position is the place of a record in the index (its key and sequence number), a crack
// before or after a search key, or one of the two ends. A record that goes away (deleted by this
// cursor or another) leaves the cursor at the crack where it stood, so the next record is the
// one that followed it; a record whose key changes takes the cursor with it. Every move finds
// its place in the index's tree afresh: O(log n) whatever else changed.
//
// Bookmark (current index key length + 20 bytes):
//   offset  size  field
//      0     k    the record's key in the index the bookmark was taken on
//    k+0     4    the record's sequence number (0 at an end)
//    k+4     4    the table's tag (a bookmark of another table, or of an earlier load of this
//                 one, is refused)
//    k+8     2    the index number it was taken on
//    k+10    1    where: 1 on a record, 2 before the first, 3 after the last
//    k+11    5    zero
//    k+16    4    CRC-32 of bytes 0 .. k+15 (a bookmark this server did not make is refused)
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "server/data/pending_blobs.h"
#include "server/data/server_filter.h"
#include "server/data/shared_table.h"

namespace zesrv::data {

struct Database;

// A key a cursor searches for or keeps to: the bytes (a key image, or a record image to build it
// from) and how much of it counts.
struct SearchKey {
  std::vector<uint8_t> bytes;
  bool isKey = false;
  int32_t fields = 0;   // whole key fields that count
  int32_t partial = 0;  // characters of the next field that count
};

struct RangeBound {
  SearchKey key;
  bool inclusive = true;
};

enum class KeySearch : uint8_t { kEqual = 0, kGreater = 1, kGreaterOrEqual = 2 };

class Cursor {
 public:
  Cursor(uint32_t id, Database& database, std::shared_ptr<SharedTable> shared, int32_t index,
         bool readWrite);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  uint32_t Id() const { return id_; }
  Database& Owner() const { return database_; }
  const std::shared_ptr<SharedTable>& Shared() const { return shared_; }
  storage::Table& Table() const { return *shared_->table; }
  int32_t IndexNumber() const { return index_; }
  const storage::TableIndex& Index() const { return Table().Index(index_); }
  bool ReadWrite() const { return readWrite_; }
  size_t BookmarkSize() const { return static_cast<size_t>(Index().Layout().KeyLength()) + 20; }

  // ---- positions; every move answers a result code and, on 0, the record's slot ----
  void SetToBegin();
  void SetToEnd();
  uint16_t Next(uint32_t& slot);
  uint16_t Prior(uint32_t& slot);
  // 0x2205 when the cursor is on no record; 0x2206 when its record is outside the range or fails
  // the filter.
  uint16_t Current(uint32_t& slot) const;
  // The record the cursor is on, even one outside its range or filter (nothing at a crack).
  std::optional<uint32_t> CurrentRecord() const;
  void SetOn(uint32_t slot);
  // Positions at the crack before the first record that matches (after the last equal one for
  // kGreater); kEqual answers 0x2206 when no record of the range has the key.
  uint16_t SetToKey(KeySearch search, SearchKey key);
  // The first record of the range that has the key and passes the filter; the cursor moves to it.
  uint16_t FindKey(const SearchKey& key, uint32_t& slot);

  // ---- bookmarks ----
  // 0x2205 at a crack before or after a search key.
  uint16_t GetBookmark(std::vector<uint8_t>& bookmark) const;
  uint16_t GoToBookmark(std::span<const uint8_t> bookmark);
  uint16_t CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b,
                            int32_t& result) const;

  // ---- index, range, filter ----
  // stay: keep to the record the cursor is on (0x2205 when it is on none); else at the start.
  // The range goes; the filter stays.
  uint16_t SwitchIndex(int32_t index, bool stay);
  // An index of the table went: a cursor on it falls back to index 0 at its record.
  void IndexDeleted(int32_t index);
  // Checks a key against the current index (0x2740 a record image on index 0, 0x2737 more fields
  // than the key has, 0x2736 too short); fills in "every field" for a count of 0.
  uint16_t CheckKey(SearchKey& key) const;
  void SetRange(std::optional<RangeBound> start, std::optional<RangeBound> end);
  void ResetRange();
  // Timeout in milliseconds, 0 for none: a move that has looked at records for longer stops on
  // the last one it looked at and answers 0x3C54, so that the next move goes on from there.
  void SetFilter(std::unique_ptr<ServerFilter> filter, uint32_t timeoutMs);
  uint32_t Count() const;

  // A second cursor on the same table and index, at the same place and in the same range.
  std::unique_ptr<Cursor> Clone(uint32_t id, bool readWrite) const;
  // Moves to where another cursor on the same table stands.
  uint16_t SetToCursor(const Cursor& source);

  bool Passes(uint32_t slot) const;

  // The BLOB changes of the record this cursor edits, until it is posted or they are freed.
  PendingBlobs& Blobs() { return blobs_; }

 private:
  struct Position {
    enum class Where { kBegin, kEnd, kOn, kBefore, kAfter };
    Where where = Where::kBegin;
    uint32_t seq = 0;           // kOn
    std::vector<uint8_t> key;   // kOn: the record's key in the current index
    SearchKey search;           // kBefore, kAfter
  };
  using Iterator = storage::TableIndex::Iterator;

  storage::IndexProbe ProbeOf(const SearchKey& key) const;
  storage::IndexProbe GhostProbe() const;
  std::optional<uint32_t> LiveSlot() const;
  // The first entry after the position (after), or the first entry not before it.
  Iterator Edge(bool after) const;
  int CompareToBound(uint32_t slot, const RangeBound& bound) const;
  bool AfterStart(uint32_t slot) const;
  bool BeforeEnd(uint32_t slot) const;
  Iterator RangeStart() const;
  Iterator RangeEnd() const;
  bool TimedOut(uint32_t started) const;
  // A move's look at the record in `candidate`, the move started at `started`: it settles there
  // when the record passes the filter (0), stops there when its time is up (0x3C54), or goes on
  // (nothing).
  std::optional<uint16_t> StepOnto(uint32_t candidate, uint32_t started, uint32_t& slot);

  uint32_t id_;
  Database& database_;
  std::shared_ptr<SharedTable> shared_;
  int32_t index_;
  bool readWrite_;
  Position position_;
  std::optional<RangeBound> start_, end_;
  std::unique_ptr<ServerFilter> filter_;
  uint32_t timeoutMs_ = 0;
  PendingBlobs blobs_;
};

}  // namespace zesrv::data
