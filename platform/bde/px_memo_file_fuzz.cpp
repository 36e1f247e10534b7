// Memo files from untrusted bytes. The input: one byte (bit 0: encrypted), six BLOB pointers
// ([u32 reference, u32 length] each, as a record's descriptor holds them), then the file.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/bde/bde_errors.h"
#include "platform/bde/px_format.h"
#include "platform/bde/px_memo_file.h"
#include "platform/kernel/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bde::px;
  constexpr size_t kPointers = 6;
  constexpr size_t kPrefix = 1 + kPointers * 8;
  if (size < kPrefix) return 0;
  const uint32_t key = (data[0] & 1) != 0 ? 0x0A25E09A : 0;
  try {
    auto stream = std::make_unique<rtl::TMemoryStream>();
    stream->Write(data + kPrefix, static_cast<int64_t>(size - kPrefix));
    TParadoxMemoFile memo(std::move(stream), "fuzz.mb", key);
    for (size_t i = 0; i < kPointers; ++i) {
      const uint8_t* pointer = data + 1 + 8 * i;
      try {
        const std::string blob = memo.ReadBlob(LoadU32(pointer), LoadU32(pointer + 4));
        if (blob.size() != LoadU32(pointer + 4)) __builtin_trap();
      } catch (const bde::EDBEngineError&) {
      }
    }
  } catch (const bde::EDBEngineError&) {
  }
  return 0;
}
