// Memo files from untrusted bytes: the first byte picks the block form, the rest is the file.
// Every memo block a table could name is read, and one memo is rewritten in place.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dbf/memo_file.h"
#include "platform/kernel/exception.h"
#include "platform/kernel/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int versionClass = data[0] % 3;
  try {
    auto stream = std::make_unique<rtl::TMemoryStream>();
    stream->Write(data + 1, static_cast<int64_t>(size - 1));
    dbf::TMemoFile memo(std::move(stream), versionClass, "fuzz.dbt");
    int64_t lastLength = 0;
    for (int64_t block = 0; block < 12; ++block) {
      rtl::TMemoryStream text;
      try {
        memo.ReadMemo(block, text);
        lastLength = text.Size();
      } catch (const rtl::Exception&) {
      }
    }
    rtl::TMemoryStream replacement;
    replacement.Write("replacement text", 16);
    int64_t block = 1;
    memo.WriteMemo(block, lastLength, replacement);
    rtl::TMemoryStream back;
    memo.ReadMemo(block, back);
    if (back.Size() != 16) __builtin_trap();
  } catch (const rtl::Exception&) {
  }
  return 0;
}
