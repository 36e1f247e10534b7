// TzeBlobStream: the stream over one BLOB field of a TzeTable's active record. It reads and writes
// the BLOB on the server through the client engine, one request for each Read or Write, whatever
// the count.
//
// A stream for writing needs the table in edit or insert state and a field that may be changed;
// one in write mode empties the BLOB first. A written stream marks its field modified when it
// ends, and the BLOB stays open until the record is posted or cancelled; an unmodified one
// releases the BLOB when it ends.
//
// The stream works on the record buffer that was active when it was made. When the table lets go
// of that record (it moves, posts, cancels, switches its index, closes or goes away), the stream
// ends its work: reads and writes move nothing and its end touches nothing.
#pragma once

#include <cstdint>

#include "platform/dataset/fields.h"
#include "platform/kernel/stream.h"

namespace ze {

class TzeTable;

class TzeBlobStream : public rtl::TStream {
 public:
  // Raises "No access to field whilst table is being filtered" (54577) in the filter state, and,
  // for a stream that may write, 54578 for a read-only field and 54579 outside edit and insert.
  TzeBlobStream(db::TBlobField* field, db::TBlobStreamMode mode);
  ~TzeBlobStream() override;

  // Up to count bytes from the position; fewer at the end of the BLOB, 0 past it.
  int64_t Read(void* buffer, int64_t count) override;
  // A failed write raises and leaves the position where it was.
  int64_t Write(const void* buffer, int64_t count) override;
  // Positions below 0 become 0.
  int64_t Seek(int64_t offset, rtl::SeekOrigin origin) override;
  int64_t Size() override { return GetSize(); }
  // Cuts the BLOB at that size; the position stays.
  void SetSize(int64_t size) override;

  int64_t GetSize();
  // Cuts the BLOB at the position.
  void Truncate();
  bool Opened() const { return opened_; }
  bool Modified() const { return modified_; }

 private:
  friend class TzeTable;
  // The table let go of the record: nothing more is done on it.
  void Detach();
  // Marks a written field modified, releases an unwritten BLOB, and tells the table.
  void End() noexcept;
  void TruncateAt(uint32_t length);

  TzeTable* table_;
  db::TBlobField* field_;
  uint16_t fieldNumber_;
  db::TBlobStreamMode mode_;
  uint8_t* record_ = nullptr;
  uint32_t position_ = 0;
  bool opened_ = false;
  bool modified_ = false;
};

}  // namespace ze
