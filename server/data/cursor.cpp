/*
 * Moves a cursor over one index of a shared table, inside an optional key range and under an
 * optional record filter, and writes and reads its bookmarks. The position is held as a record
 * number with its key in the current index, as an edge, or as a search key, and Edge turns it into
 * an index iterator each time the cursor moves, so a position outlives the deletion of its record.
 * Next and Prior start from that iterator, clamp it to the range through RangeStart and RangeEnd,
 * and stop on the first record the filter passes or when the filter's time runs out. A bookmark
 * carries the key, the record number, the table's tag and a checksum, so a damaged bookmark or one
 * from another table is refused.
 */
#include "server/data/cursor.h"

#include "platform/kernel/tick.h"
#include "server/data/connection.h"
#include "server/storage/crc32.h"
#include "zeclient/base/le_bytes.h"

namespace zesrv::data {
namespace {

constexpr uint16_t kNoCurrentRecord = 0x2205;
constexpr uint16_t kRecordNotFound = 0x2206;
constexpr uint16_t kBof = 0x2201;
constexpr uint16_t kEof = 0x2202;
constexpr uint16_t kFilterTimedOut = 0x3C54;
constexpr uint16_t kInvalidBookmark = 0x2729;
constexpr uint16_t kInvalidIndexType = 0x2740;
constexpr uint16_t kInvalidKeyLength = 0x2736;
constexpr uint16_t kInvalidKeyFields = 0x2737;
constexpr uint16_t kInvalidParameter = 0x2702;
constexpr uint16_t kNotApplicable = 0x2A04;

// The position byte of a bookmark, separate from Position::Where; before and after positions have
// no byte and cannot be bookmarked.
constexpr uint8_t kOnRecord = 1, kAtBegin = 2, kAtEnd = 3;

// A decoded bookmark; key views the bookmark's own bytes and is valid only while they are.
struct Mark {
  uint8_t where = 0;
  uint32_t seq = 0;
  uint16_t index = 0;
  std::span<const uint8_t> key;
};

// Bookmark layout for a key length k: key bytes 0..k-1, record number at k, table tag at k+4,
// index at k+8, position byte at k+10, zeros to k+15, then the CRC32 of the first k+16 bytes at
// k+16. With k = 8 the bookmark is 28 bytes and the CRC sits at 24. The key length comes from the
// size, so a bookmark made under an index with another key length still decodes.
bool Decode(std::span<const uint8_t> bookmark, uint32_t tag, Mark& mark) {
  if (bookmark.size() < 20) return false;
  const size_t k = bookmark.size() - 20;
  if (ze::LoadU32(&bookmark[k + 16]) != storage::Crc32(bookmark.data(), k + 16)) return false;
  if (ze::LoadU32(&bookmark[k + 4]) != tag) return false;
  mark.where = bookmark[k + 10];
  if (mark.where < kOnRecord || mark.where > kAtEnd) return false;
  mark.seq = ze::LoadU32(&bookmark[k]);
  mark.index = ze::LoadU16(&bookmark[k + 8]);
  mark.key = bookmark.first(k);
  return true;
}

}  // namespace

Cursor::Cursor(uint32_t id, Database& database, std::shared_ptr<SharedTable> shared, int32_t index,
               bool readWrite)
    : id_(id), database_(database), shared_(std::move(shared)), index_(index), readWrite_(readWrite) {
  // The shared table tracks its live cursors; the destructor undoes this and drops the cursor's
  // locks.
  shared_->cursors.insert(this);
}

Cursor::~Cursor() {
  shared_->cursors.erase(this);
  shared_->locks.ReleaseCursor(id_);
}

// ---- probes and bounds ----

storage::IndexProbe Cursor::ProbeOf(const SearchKey& key) const {
  // A sequential index is probed by record number alone, read from the first 4 key bytes, which
  // CheckKey requires to be present.
  if (Index().Layout().Sequential()) return Index().SeqProbe(ze::LoadU32(key.bytes.data()));
  return Index().Probe(storage::KeySource{key.bytes.data(), key.isKey}, key.fields, key.partial);
}

storage::IndexProbe Cursor::GhostProbe() const {
  if (Index().Layout().Sequential()) return Index().SeqProbe(position_.seq);
  // Probes with the remembered key and record number, so it finds the exact place of a record even
  // after that record has left the index.
  return Index().Probe(storage::KeySource{position_.key.data(), true}, position_.seq);
}

std::optional<uint32_t> Cursor::LiveSlot() const {
  if (position_.where != Position::Where::kOn) return std::nullopt;
  // Nothing when the cursor is not on a record or its record has been deleted since.
  return Table().FindSeq(position_.seq);
}

std::optional<uint32_t> Cursor::CurrentRecord() const { return LiveSlot(); }

Cursor::Iterator Cursor::Edge(bool after) const {
  const storage::TableIndex& index = Index();
  switch (position_.where) {
    case Position::Where::kBegin:
      return index.begin();
    case Position::Where::kEnd:
      return index.end();
    case Position::Where::kBefore:
      return index.LowerBound(ProbeOf(position_.search));
    case Position::Where::kAfter:
      return index.UpperBound(ProbeOf(position_.search));
    case Position::Where::kOn:
      break;
  }
  // After a move the iterator points at the entry past the record; otherwise it points at the
  // record itself, which Prior steps back from.
  if (const auto slot = LiveSlot()) {
    auto it = index.Find(*slot);
    if (it != index.end()) return after ? ++it : it;
  }
  // The record is gone: no entry has its key and number, so nothing lies between the entries
  // before its place and the entries after it.
  return index.LowerBound(GhostProbe());
}

int Cursor::CompareToBound(uint32_t slot, const RangeBound& bound) const {
  const storage::KeyLayout& layout = Index().Layout();
  if (layout.Sequential()) {
    const uint32_t seq = Table().Records().Seq(slot);
    const uint32_t key = ze::LoadU32(bound.key.bytes.data());
    return seq < key ? -1 : seq > key ? 1 : 0;
  }
  // The record image is passed as a record (false) and the bound as whatever the client sent, key
  // or record, up to its field count and partial length.
  return layout.Compare(storage::KeySource{Table().Records().Image(slot), false},
                        storage::KeySource{bound.key.bytes.data(), bound.key.isKey},
                        bound.key.fields, bound.key.partial);
}

bool Cursor::AfterStart(uint32_t slot) const {
  if (!start_) return true;
  const int c = CompareToBound(slot, *start_);
  return c > 0 || (c == 0 && start_->inclusive);
}

bool Cursor::BeforeEnd(uint32_t slot) const {
  if (!end_) return true;
  const int c = CompareToBound(slot, *end_);
  return c < 0 || (c == 0 && end_->inclusive);
}

Cursor::Iterator Cursor::RangeStart() const {
  if (!start_) return Index().begin();
  const storage::IndexProbe probe = ProbeOf(start_->key);
  // An inclusive start begins at the first entry equal to the key, an exclusive one past all
  // entries equal to it.
  return start_->inclusive ? Index().LowerBound(probe) : Index().UpperBound(probe);
}

Cursor::Iterator Cursor::RangeEnd() const {
  if (!end_) return Index().end();
  const storage::IndexProbe probe = ProbeOf(end_->key);
  // One past the last entry in the range: past the equal entries when inclusive, before them
  // otherwise.
  return end_->inclusive ? Index().UpperBound(probe) : Index().LowerBound(probe);
}

bool Cursor::Passes(uint32_t slot) const {
  return !filter_ || filter_->Passes(Table().Records().Image(slot));
}

bool Cursor::TimedOut(uint32_t started) const {
  // A timeout of zero means the filter scan never gives up.
  return timeoutMs_ != 0 && win::GetTickCount() - started >= timeoutMs_;
}

// ---- moves ----

void Cursor::SetToBegin() { position_ = Position{}; }

void Cursor::SetToEnd() {
  position_ = Position{};
  position_.where = Position::Where::kEnd;
}

void Cursor::SetOn(uint32_t slot) {
  position_ = Position{};
  position_.where = Position::Where::kOn;
  position_.seq = Table().Records().Seq(slot);
  position_.key.resize(static_cast<size_t>(Index().Layout().KeyLength()));
  Index().Layout().BuildKey(Table().Records().Image(slot), position_.seq, position_.key.data());
}

std::optional<uint16_t> Cursor::StepOnto(uint32_t candidate, uint32_t started, uint32_t& slot) {
  if (Passes(candidate)) {
    slot = candidate;
    SetOn(slot);
    return 0;
  }
  // On timeout the cursor still lands on the rejected candidate, so the next call resumes from
  // there instead of rescanning; slot is left untouched.
  if (TimedOut(started)) {
    SetOn(candidate);
    return kFilterTimedOut;
  }
  return std::nullopt;
}

uint16_t Cursor::Next(uint32_t& slot) {
  const uint32_t started = win::GetTickCount();
  const Iterator end = Index().end();
  Iterator it = Edge(true);
  // A position before the range start jumps to the start rather than walking through entries
  // outside the range.
  if (it != end && !AfterStart(*it)) it = RangeStart();
  for (; it != end && BeforeEnd(*it); ++it) {
    if (const std::optional<uint16_t> stop = StepOnto(*it, started, slot)) return *stop;
  }
  // Running off the range or the index leaves the cursor at the end, so a following Prior starts
  // from the last entry.
  SetToEnd();
  return kEof;
}

uint16_t Cursor::Prior(uint32_t& slot) {
  const uint32_t started = win::GetTickCount();
  const Iterator begin = Index().begin();
  Iterator it = Edge(false);
  // A position past the end bound, or at the index end while a bound is set, restarts from one
  // past the range's last entry.
  if (end_ && (it == Index().end() || !BeforeEnd(*it))) it = RangeEnd();
  while (it != begin) {
    --it;
    if (!AfterStart(*it)) break;
    if (const std::optional<uint16_t> stop = StepOnto(*it, started, slot)) return *stop;
  }
  SetToBegin();
  return kBof;
}

uint16_t Cursor::Current(uint32_t& slot) const {
  const auto live = LiveSlot();
  if (!live) return kNoCurrentRecord;
  // A live record outside the range or rejected by the filter is treated as not found, though the
  // cursor stays on it.
  if (!AfterStart(*live) || !BeforeEnd(*live) || !Passes(*live)) return kRecordNotFound;
  slot = *live;
  return 0;
}

uint16_t Cursor::CheckKey(SearchKey& key) const {
  const storage::KeyLayout& layout = Index().Layout();
  if (layout.Sequential()) {
    if (!key.isKey) return kInvalidIndexType;
    return key.bytes.size() < 4 ? kInvalidKeyLength : 0;
  }
  if (key.fields < 0 || key.partial < 0) return kInvalidParameter;
  if (key.fields > layout.FieldCount()) return kInvalidKeyFields;
  // Zero fields and zero partial length mean a search on every field of the key.
  if (key.fields == 0 && key.partial == 0) key.fields = layout.FieldCount();
  // A key image must be a full key length long, a record image a full record long, whatever part
  // of it the search uses.
  const size_t needed = static_cast<size_t>(key.isKey ? layout.KeyLength() : layout.RecordSize());
  return key.bytes.size() < needed ? kInvalidKeyLength : 0;
}

uint16_t Cursor::SetToKey(KeySearch search, SearchKey key) {
  // The probe is built before the key is moved into the position. The position is set even when an
  // equal search finds nothing, so a following Next starts at the key's place.
  const storage::IndexProbe probe = ProbeOf(key);
  position_ = Position{};
  position_.where = search == KeySearch::kGreater ? Position::Where::kAfter : Position::Where::kBefore;
  position_.search = std::move(key);
  if (search != KeySearch::kEqual) return 0;
  Iterator it = Index().LowerBound(probe);
  if (it != Index().end() && !AfterStart(*it)) it = RangeStart();
  const bool found = it != Index().end() && BeforeEnd(*it) &&
                     Index().CompareTo(*it, probe) == 0;
  return found ? 0 : kRecordNotFound;
}

uint16_t Cursor::FindKey(const SearchKey& key, uint32_t& slot) {
  const uint32_t started = win::GetTickCount();
  const storage::IndexProbe probe = ProbeOf(key);
  const Iterator end = Index().end();
  Iterator it = Index().LowerBound(probe);
  if (it != end && !AfterStart(*it)) it = RangeStart();
  for (; it != end && BeforeEnd(*it) && Index().CompareTo(*it, probe) == 0; ++it) {
    if (Passes(*it)) {
      slot = *it;
      SetOn(slot);
      return 0;
    }
    // Unlike Next and Prior, a timed out search does not move the cursor.
    if (TimedOut(started)) return kFilterTimedOut;
  }
  return kRecordNotFound;
}

// ---- bookmarks ----

uint16_t Cursor::GetBookmark(std::vector<uint8_t>& bookmark) const {
  uint8_t where;
  switch (position_.where) {
    case Position::Where::kBegin:
      where = kAtBegin;
      break;
    case Position::Where::kEnd:
      where = kAtEnd;
      break;
    case Position::Where::kOn:
      where = kOnRecord;
      break;
    default:
      // A cursor set to a key but not yet moved has no place a bookmark can hold.
      return kNoCurrentRecord;
  }
  const size_t k = static_cast<size_t>(Index().Layout().KeyLength());
  bookmark.assign(k + 20, 0);
  if (where == kOnRecord) {
    std::copy(position_.key.begin(), position_.key.end(), bookmark.begin());
    ze::StoreU32(&bookmark[k], position_.seq);
  }
  // Edge bookmarks keep a zeroed key and record number; only the tag, index and position byte
  // matter for them.
  ze::StoreU32(&bookmark[k + 4], shared_->tag);
  ze::StoreU16(&bookmark[k + 8], static_cast<uint16_t>(index_));
  bookmark[k + 10] = where;
  ze::StoreU32(&bookmark[k + 16], storage::Crc32(bookmark.data(), k + 16));
  return 0;
}

uint16_t Cursor::GoToBookmark(std::span<const uint8_t> bookmark) {
  Mark mark;
  if (!Decode(bookmark, shared_->tag, mark)) return kInvalidBookmark;
  if (mark.where == kAtBegin) {
    SetToBegin();
    return 0;
  }
  if (mark.where == kAtEnd) {
    SetToEnd();
    return 0;
  }
  if (const auto slot = Table().FindSeq(mark.seq)) {
    SetOn(*slot);
    return 0;
  }
  // The record is gone: the crack where it stood, when the bookmark's key is of this index.
  if (mark.index != index_ || mark.key.size() != static_cast<size_t>(Index().Layout().KeyLength()))
    return kRecordNotFound;
  position_ = Position{};
  position_.where = Position::Where::kOn;
  position_.seq = mark.seq;
  position_.key.assign(mark.key.begin(), mark.key.end());
  return 0;
}

uint16_t Cursor::CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b,
                                  int32_t& result) const {
  Mark marks[2];
  if (!Decode(a, shared_->tag, marks[0]) || !Decode(b, shared_->tag, marks[1]))
    return kInvalidBookmark;
  const auto rank = [](const Mark& m) { return m.where == kAtBegin ? 0 : m.where == kOnRecord ? 1 : 2; };
  // Edges rank beginning 0, record 1, end 2; whenever either bookmark is an edge, the ranks alone
  // decide.
  if (rank(marks[0]) != rank(marks[1]) || rank(marks[0]) != 1) {
    result = rank(marks[0]) < rank(marks[1]) ? -1 : rank(marks[0]) > rank(marks[1]) ? 1 : 0;
    return 0;
  }
  // Both on records: their places in the current index.
  const storage::KeyLayout& layout = Index().Layout();
  std::vector<uint8_t> keys[2];
  for (int i = 0; i < 2; ++i) {
    if (const auto slot = Table().FindSeq(marks[i].seq)) {
      keys[i].resize(static_cast<size_t>(layout.KeyLength()));
      layout.BuildKey(Table().Records().Image(*slot), marks[i].seq, keys[i].data());
    } else if (marks[i].index == index_ &&
               marks[i].key.size() == static_cast<size_t>(layout.KeyLength())) {
      keys[i].assign(marks[i].key.begin(), marks[i].key.end());
    } else {
      return kInvalidBookmark;
    }
  }
  // Keys are rebuilt under the current index, so two bookmarks made under different indexes
  // compare in today's order; a sequential index orders by record number alone, and the number
  // also breaks ties between equal keys.
  int c = layout.Sequential() ? 0
                              : layout.CompareFull(storage::KeySource{keys[0].data(), true},
                                                   storage::KeySource{keys[1].data(), true});
  if (c == 0) c = marks[0].seq < marks[1].seq ? -1 : marks[0].seq > marks[1].seq ? 1 : 0;
  result = c;
  return 0;
}

// ---- index, range, filter ----

uint16_t Cursor::SwitchIndex(int32_t index, bool stay) {
  const auto live = LiveSlot();
  // Keeping the place needs a live record, since a deleted record's key belongs to the old index.
  if (stay && !live) return kNoCurrentRecord;
  index_ = index;
  start_.reset();
  end_.reset();
  if (stay)
    SetOn(*live);
  else
    SetToBegin();
  return 0;
}

void Cursor::IndexDeleted(int32_t index) {
  // Indexes are numbered in order, so removing a lower one shifts this cursor's number down by
  // one; losing its own index drops it to index 0, keeping the current record when it is live.
  if (index_ > index) {
    --index_;
  } else if (index_ == index) {
    const auto live = LiveSlot();
    index_ = 0;
    start_.reset();
    end_.reset();
    if (live)
      SetOn(*live);
    else
      SetToBegin();
  }
}

void Cursor::SetRange(std::optional<RangeBound> start, std::optional<RangeBound> end) {
  start_ = std::move(start);
  end_ = std::move(end);
}

void Cursor::ResetRange() {
  start_.reset();
  end_.reset();
}

void Cursor::SetFilter(std::unique_ptr<ServerFilter> filter, uint32_t timeoutMs) {
  filter_ = std::move(filter);
  timeoutMs_ = timeoutMs;
}

uint32_t Cursor::Count() const {
  // With no range or filter the index size is the count; otherwise every entry in the range is
  // visited.
  if (!start_ && !end_ && !filter_) return static_cast<uint32_t>(Index().size());
  uint32_t count = 0;
  for (Iterator it = RangeStart(); it != Index().end() && BeforeEnd(*it); ++it) {
    if (Passes(*it)) ++count;
  }
  return count;
}

std::unique_ptr<Cursor> Cursor::Clone(uint32_t id, bool readWrite) const {
  // Position and range are copied; the filter and its timeout are not.
  auto clone = std::make_unique<Cursor>(id, database_, shared_, index_, readWrite);
  clone->position_ = position_;
  clone->start_ = start_;
  clone->end_ = end_;
  return clone;
}

uint16_t Cursor::SetToCursor(const Cursor& source) {
  if (source.shared_ != shared_) return kNotApplicable;
  if (const auto live = source.LiveSlot()) {
    SetOn(*live);
    return 0;
  }
  const auto where = source.position_.where;
  // Edges carry over between indexes, and any position carries over within the same index; a
  // search key or a deleted record's key from another index cannot be placed.
  if (where == Position::Where::kBegin || where == Position::Where::kEnd ||
      source.index_ == index_) {
    position_ = source.position_;
    return 0;
  }
  return kNoCurrentRecord;
}

}  // namespace zesrv::data
