// The BLOB file (.MB) of a Paradox table, opened for reading. A record's BLOB descriptor names a
// block of the file (and a slot in it for small BLOBs); every pointer is checked against the file
// and the block before a byte is copied, so a stale or hostile pointer gives an error, never bytes
// from elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/kernel/stream.h"

namespace bde::px {

class TParadoxMemoFile {
 public:
  // `name` is how errors name the file; `key` is the table's (0: not encrypted). Raises
  // EDBEngineError when the file does not start with a memo file header.
  TParadoxMemoFile(std::unique_ptr<rtl::TStream> stream, std::string name, uint32_t key);

  const std::string& Name() const { return name_; }

  // The `length` bytes of the BLOB that `blobRef` points to. Raises EDBEngineError
  // (kDbiErrMemoDamaged) whose message says what is wrong with the pointer, for the caller to
  // place (table, record, field).
  std::string ReadBlob(uint32_t blobRef, uint32_t length);

 private:
  [[noreturn]] void Bad(const std::string& detail) const;
  // Reads [offset, offset + count) of the file, both multiples of the cipher chunk, decrypted.
  void ReadChunks(int64_t offset, size_t count, uint8_t* out);

  std::unique_ptr<rtl::TStream> stream_;
  std::string name_;
  uint32_t key_;
  int64_t fileSize_ = 0;
};

}  // namespace bde::px
