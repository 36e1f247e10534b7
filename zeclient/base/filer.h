// The filer value format in which a data dictionary crosses the wire: each value is a tag byte and
// its payload, integers little-endian.
//
//   value                          tag   payload
//   Integer  -128..127              2    1 byte, signed
//   Integer  -32768..32767          3    2 bytes, signed      (only when the 1-byte form won't do)
//   Integer  any other              4    4 bytes, signed
//   String   0..255 characters      6    1 length byte, the characters
//   String   256 characters or more 12   4-byte length, the characters
//   Boolean  False / True          8/9   none
//   raw bytes                       -    the bytes alone; the reader knows their count
//
// The writer always picks the smallest Integer form and buffers 4096 bytes before it hands them
// to the stream. The reader never reads ahead: when it is done, the stream stands right after the
// last value it took, so a reply can go on with data of its own after a dictionary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/stream.h"

namespace ze {

enum FilerValueTag : uint8_t {
  kFilerInt8 = 2,
  kFilerInt16 = 3,
  kFilerInt32 = 4,
  kFilerString = 6,
  kFilerFalse = 8,
  kFilerTrue = 9,
  kFilerLString = 12,
};

// The read errors of the filer: a stream that ends early, and a value of the wrong kind.
inline constexpr const char* kFilerReadErrorText = "Stream read error";
inline constexpr const char* kFilerInvalidValueText = "Invalid property value";
// Values that are well formed but describe something that cannot be.
inline constexpr const char* kFilerInvalidFormatText = "Invalid stream format";

class FilerWriter {
 public:
  static constexpr size_t kBufferSize = 4096;

  explicit FilerWriter(rtl::TStream& stream) : stream_(stream) {}
  // Whatever is still buffered is lost unless FlushBuffer ran: a writer that is left by an
  // exception must not finish half a form behind the caller's back.
  ~FilerWriter() = default;
  FilerWriter(const FilerWriter&) = delete;
  FilerWriter& operator=(const FilerWriter&) = delete;

  void WriteInteger(int32_t value);
  void WriteBoolean(bool value);
  void WriteString(std::string_view text);
  void Write(const void* data, size_t count);  // raw bytes, no tag
  void FlushBuffer();

 private:
  void WriteByte(uint8_t value) { Write(&value, 1); }

  rtl::TStream& stream_;
  std::array<uint8_t, kBufferSize> buffer_{};
  size_t used_ = 0;
};

class FilerReader {
 public:
  explicit FilerReader(rtl::TStream& stream) : stream_(stream) {}
  FilerReader(const FilerReader&) = delete;
  FilerReader& operator=(const FilerReader&) = delete;

  // Any of the three Integer tags; any other tag raises rtl::EReadError.
  int32_t ReadInteger();
  // True only for the True tag; every other tag reads as False.
  bool ReadBoolean();
  // Either String tag. A length that is negative or runs past the end of the stream raises
  // rtl::EReadError before anything is allocated for it.
  std::string ReadString();
  // Raw bytes; a stream that ends early raises rtl::EReadError.
  void Read(void* data, size_t count);

 private:
  uint8_t ReadByte();

  rtl::TStream& stream_;
};

}  // namespace ze
