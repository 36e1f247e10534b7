/*
 * Writes and reads filer values on a stream. The writer gathers bytes in its buffer and hands them
 * to the stream only when the buffer is full and more bytes arrive, or on FlushBuffer. The reader
 * takes each value straight from the stream, so its position follows the last value read.
 */
#include "zeclient/base/filer.h"

#include <cstring>
#include <limits>

#include "zeclient/base/le_bytes.h"

namespace ze {

// ---- writer ----------------------------------------------------------------------------------

void FilerWriter::Write(const void* data, size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (count > 0) {
    // The buffer is flushed before a copy, not after, so a full buffer waits for the next byte or
    // FlushBuffer; for example, 5000 bytes into an empty buffer copy 4096, flush, then copy 904.
    if (used_ == buffer_.size()) FlushBuffer();
    const size_t room = buffer_.size() - used_;
    const size_t n = count < room ? count : room;
    std::memcpy(buffer_.data() + used_, bytes, n);
    used_ += n;
    bytes += n;
    count -= n;
  }
}

void FilerWriter::FlushBuffer() {
  if (used_ == 0) return;
  stream_.WriteBuffer(buffer_.data(), static_cast<int64_t>(used_));
  used_ = 0;
}

void FilerWriter::WriteInteger(int32_t value) {
  uint8_t bytes[5];
  if (value >= -128 && value <= 127) {
    bytes[0] = kFilerInt8;
    bytes[1] = static_cast<uint8_t>(static_cast<int8_t>(value));
    Write(bytes, 2);
  } else if (value >= -32768 && value <= 32767) {
    bytes[0] = kFilerInt16;
    StoreI16(bytes + 1, static_cast<int16_t>(value));
    Write(bytes, 3);
  } else {
    bytes[0] = kFilerInt32;
    StoreI32(bytes + 1, value);
    Write(bytes, 5);
  }
}

void FilerWriter::WriteBoolean(bool value) { WriteByte(value ? kFilerTrue : kFilerFalse); }

void FilerWriter::WriteString(std::string_view text) {
  // The long form's length is a signed 32-bit field, so longer text cannot be written.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw rtl::EWriteError("Stream write error");
  }
  if (text.size() <= 255) {
    const uint8_t head[2] = {kFilerString, static_cast<uint8_t>(text.size())};
    Write(head, 2);
  } else {
    uint8_t head[5];
    head[0] = kFilerLString;
    StoreI32(head + 1, static_cast<int32_t>(text.size()));
    Write(head, 5);
  }
  Write(text.data(), text.size());
}

// ---- reader ----------------------------------------------------------------------------------

void FilerReader::Read(void* data, size_t count) {
  // A request for zero bytes returns at once without touching the stream.
  if (count == 0) return;
  if (stream_.Read(data, static_cast<int64_t>(count)) != static_cast<int64_t>(count)) {
    throw rtl::EReadError(kFilerReadErrorText);
  }
}

uint8_t FilerReader::ReadByte() {
  uint8_t value = 0;
  Read(&value, 1);
  return value;
}

int32_t FilerReader::ReadInteger() {
  uint8_t payload[4];
  switch (ReadByte()) {
    case kFilerInt8:
      Read(payload, 1);
      // The byte is sign-extended, so 0x80 reads as -128.
      return static_cast<int8_t>(payload[0]);
    case kFilerInt16:
      Read(payload, 2);
      return LoadI16(payload);
    case kFilerInt32:
      Read(payload, 4);
      return LoadI32(payload);
    default:
      throw rtl::EReadError(kFilerInvalidValueText);
  }
}

// Only the tag byte is read; any tag other than True, even an integer tag, is False, and its
// payload stays unread.
bool FilerReader::ReadBoolean() { return ReadByte() == kFilerTrue; }

std::string FilerReader::ReadString() {
  int64_t length = 0;
  switch (ReadByte()) {
    case kFilerString:
      length = ReadByte();
      break;
    case kFilerLString: {
      uint8_t payload[4];
      Read(payload, 4);
      length = LoadI32(payload);
      break;
    }
    default:
      throw rtl::EReadError(kFilerInvalidValueText);
  }
  // A length the stream cannot hold is a damaged form, not a request for memory.
  if (length < 0 || length > stream_.Size() - stream_.Position()) {
    throw rtl::EReadError(kFilerReadErrorText);
  }
  std::string text(static_cast<size_t>(length), '\0');
  Read(text.data(), text.size());
  return text;
}

}  // namespace ze
