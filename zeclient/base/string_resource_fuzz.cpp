// Any blob registered as a string table: opening it either succeeds or raises
// EzeStringResourceError, and no lookup reads outside it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/kernel/resources.h"
#include "zeclient/base/string_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs starting with an even byte get a valid signature in front, so that random inputs reach
  // the index and the texts too; "S" is odd, so real tables are taken as they are.
  std::vector<unsigned char> blob;
  if (size > 0 && (data[0] & 1) == 0) blob.assign({'S', 'T', 'R', '0'});
  blob.insert(blob.end(), data, data + size);
  win::RegisterResource("FUZZ_STRINGS", win::RT_RCDATA, blob.data(), blob.size());
  try {
    ze::TzeStringResource table(0, "FUZZ_STRINGS");
    char small[4];
    char large[128];
    int32_t ids[] = {INT32_MIN, -1, 0, 1, 2, 3, 0x2202, INT32_MAX};
    for (int32_t id : ids) {
      (void)table.GetString(id);
      table.GetStringBuf(id, small, sizeof small);
      table.GetStringBuf(id, large, sizeof large);
    }
    // and the ids the blob itself names
    for (size_t at = 8; at + 4 <= blob.size() && at < 8 + 12 * 64; at += 12) {
      int32_t id;
      std::memcpy(&id, blob.data() + at, 4);
      (void)table.GetString(id);
      table.GetStringBuf(id, small, sizeof small);
    }
  } catch (const ze::EzeStringResourceError&) {
  }
  win::UnregisterResource("FUZZ_STRINGS", win::RT_RCDATA);
  return 0;
}
