// TDataSet: record buffers around the active record, positioning, resynchronisation, bookmarks.
#include <algorithm>
#include <cstring>

#include "platform/dataset/dataset.h"
#include "platform/dataset/try_finally.h"

namespace db {

TRecordBuffer TDataSet::Buffer(int index) const {
  // An out-of-range index yields nullptr rather than an error. Callers use index recordCount_ as
  // the spare slot for the next fetch.
  if (index < 0 || index >= static_cast<int>(buffers_.size())) return nullptr;
  return buffers_[static_cast<size_t>(index)].get();
}

void TDataSet::SetBufListSize(int value) {
  size_t wanted = static_cast<size_t>(std::max(value, 0));
  calcBuffer_ = nullptr;  // it may point at a buffer about to go
  // Shrinking frees the surplus buffers at the tail. Growing appends new buffers, and a null
  // allocation counts as an error.
  if (wanted < buffers_.size()) {
    for (size_t i = wanted; i < buffers_.size(); ++i) FreeRecordBuffer(buffers_[i]);
    buffers_.resize(wanted);
    return;
  }
  size_t old = buffers_.size();
  try {
    while (buffers_.size() < wanted) {
      auto buffer = AllocRecordBuffer();
      if (!buffer) DatabaseError(msg::kBufferSizeInvalid, this);
      buffers_.push_back(std::move(buffer));
    }
  } catch (...) {
    // All or nothing: give back what this call allocated.
    for (size_t i = old; i < buffers_.size(); ++i) FreeRecordBuffer(buffers_[i]);
    buffers_.resize(old);
    throw;
  }
}

void TDataSet::ClearBuffers() {
  // currentRecord_ -1 never matches a buffer index, so the next SetCurrentRecord always
  // repositions the cursor.
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  // The record just fetched becomes the only one in the window, and it is both active and current.
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

// Moves the buffer at curIndex to newIndex, shifting those between.
void TDataSet::MoveBuffer(int curIndex, int newIndex) {
  // Example on [a,b,c,d]: MoveBuffer(0,3) gives [b,c,d,a], and MoveBuffer(3,0) gives [d,a,b,c].
  if (curIndex == newIndex) return;
  auto first = buffers_.begin();
  if (curIndex < newIndex)
    std::rotate(first + curIndex, first + curIndex + 1, first + newIndex + 1);
  else
    std::rotate(first + newIndex, first + curIndex, first + curIndex + 1);
}

void TDataSet::SetCurrentRecord(int index) {
  // This is skipped when the cursor already sits on that buffer. Otherwise the cursor moves
  // according to the buffer's flag: by its bookmark for current or inserted records, or to either
  // end for BOF or EOF.
  if (currentRecord_ == index) return;
  TRecordBuffer buffer = Buffer(index);
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (recordCount_ > 0) {
    // The cursor is placed on the last buffered record, so the next fetch continues from there
    // into the spare slot.
    SetCurrentRecord(recordCount_ - 1);
    // In insert state, when the last buffered record is the active one and is flagged bfCurrent,
    // the fetch uses gmCurrent instead of gmNext.
    if (state_ == dsInsert && currentRecord_ == activeRecord_ &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  bool result = GetRecord(Buffer(recordCount_), mode, true) == grOK;
  if (result) {
    if (recordCount_ == 0) {
      ActivateBuffers();
    } else if (recordCount_ < bufferCount_) {
      ++recordCount_;
    } else {
      // When the window is full, the oldest buffer rotates to the end. Example: with bufferCount_
      // 3, [a,b,c] plus d fetched into slot 3 becomes [b,c,d,a]. Slot 2, the active one, now holds
      // d, and a becomes the spare.
      MoveBuffer(0, recordCount_);
    }
    currentRecord_ = recordCount_ - 1;
  } else {
    CursorPosChanged();
  }
  return result;
}

bool TDataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  bool result = GetRecord(Buffer(recordCount_), gmPrior, true) == grOK;
  if (result) {
    if (recordCount_ == 0) {
      ActivateBuffers();
    } else {
      // The fetched record is rotated to the front. Example: with [a,b], active 1 and bufferCount_
      // 3, z fetched into slot 2 gives [z,a,b]. Count and active both rise, so active 2 is still
      // b. When the window is full, the last record becomes the spare instead.
      MoveBuffer(recordCount_, 0);
      if (recordCount_ < bufferCount_) {
        ++recordCount_;
        ++activeRecord_;
      }
    }
    currentRecord_ = 0;
  } else {
    CursorPosChanged();
  }
  return result;
}

int TDataSet::GetNextRecords() {
  int count = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++count;
  return count;
}

int TDataSet::GetPriorRecords() {
  int count = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++count;
  return count;
}

void TDataSet::Resync(TResyncMode mode) {
  // With rmExact the cursor's current record must still exist, or kRecordNotFound is raised.
  // Otherwise current, then next, then prior are tried, and if none is found the window is
  // emptied.
  if ((mode & rmExact) != 0) {
    CursorPosChanged();
    if (GetRecord(Buffer(recordCount_), gmCurrent, true) != grOK)
      DatabaseError(msg::kRecordNotFound, this);
  } else if (GetRecord(Buffer(recordCount_), gmCurrent, false) != grOK &&
             GetRecord(Buffer(recordCount_), gmNext, false) != grOK &&
             GetRecord(Buffer(recordCount_), gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // The number of records to place before the found one. Centering uses half the window, so
  // bufferCount_ 5 gives 2. Otherwise the old active index is used, so the record keeps its row.
  int count = (mode & rmCenter) != 0 ? (bufferCount_ - 1) / 2 : activeRecord_;
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  // The records before are fetched first, then those after. A last backward pass fills any room
  // left when the end of the data was hit. The change event fires even if a fetch throws.
  TryFinally(
      [&] {
        while (count > 0 && GetPriorRecord()) --count;
        GetNextRecords();
        GetPriorRecords();
      },
      [&] { DataEvent(deDataSetChange, 0); });
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  TryFinally(
      [&] {
        InternalFirst();
        GetNextRecord();
        GetNextRecords();
      },
      [&] {
        // This is set afterwards, because ActivateBuffers in the first fetch clears bof_.
        bof_ = true;
        DataEvent(deDataSetChange, 0);
      });
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  TryFinally(
      [&] {
        InternalLast();
        GetPriorRecord();
        GetPriorRecords();
      },
      [&] {
        // This is set after the fetches, because ActivateBuffers in GetPriorRecord clears eof_.
        eof_ = true;
        DataEvent(deDataSetChange, 0);
      });
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  // No movement, and no AfterScroll, when heading toward an end already reached.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    TryFinally(
        [&] {
          while (distance > 0) {
            // Inside the window only the active index moves. At the edge a record is fetched. The
            // result counts steps actually taken: from the second of three records, MoveBy(5)
            // returns 1 and sets eof_.
            if (activeRecord_ < recordCount_ - 1) {
              ++activeRecord_;
            } else if (!GetNextRecord()) {
              eof_ = true;
              break;
            }
            --distance;
            ++result;
          }
          while (distance < 0) {
            if (activeRecord_ > 0) {
              --activeRecord_;
            } else if (!GetPriorRecord()) {
              bof_ = true;
              break;
            }
            ++distance;
            --result;
          }
        },
        [&] { DataEvent(deDataSetChange, 0); });
    DoAfterScroll();
  }
  return result;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  // The cursor is placed on the active record before refreshing, so Resync can find it again.
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
}

int TDataSet::GetRecordCount() { return -1; }

// ----- Bookmarks

TBookmarkStr TDataSet::Bookmark() {
  // An empty string stands for no bookmark, and GotoBookmark ignores it. Buffers flagged other
  // than bfCurrent have none, except while inserting.
  if (!Active() || recordCount_ == 0 || bookmarkSize_ <= 0) return {};
  TRecordBuffer buffer = ActiveBuffer();
  if (GetBookmarkFlag(buffer) != bfCurrent && state_ != dsInsert) return {};
  TBookmarkStr bookmark(static_cast<size_t>(bookmarkSize_), '\0');
  GetBookmarkData(buffer, bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmarkStr& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  // A bookmark of the wrong length is refused before any scroll event fires.
  if (static_cast<int>(bookmark.size()) != bookmarkSize_)
    DatabaseError(msg::kBookmarkNotFound, this);
  DoBeforeScroll();
  InternalGotoBookmark(reinterpret_cast<const uint8_t*>(bookmark.data()));
  // rmExact makes a vanished record an error, as with a deleted record. rmCenter puts the target
  // mid-window.
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

}  // namespace db
