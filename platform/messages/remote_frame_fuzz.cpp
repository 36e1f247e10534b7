// Reads a byte stream from another process frame by frame, as the message endpoint does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/messages/remote_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace win::detail;
  size_t offset = 0;
  while (offset < size) {
    Frame frame;
    size_t consumed = 0;
    const DecodeResult result = DecodeFrame(data + offset, size - offset, frame, consumed);
    if (result != DecodeResult::kFrame) break;
    if (consumed < kFrameHeaderSize || consumed > size - offset) __builtin_trap();
    // What was read must come back out the same.
    std::vector<uint8_t> again;
    EncodeFrame(frame, frame.data, frame.dataLength, again);
    if (again.size() != consumed) __builtin_trap();
    for (size_t i = 0; i < consumed; ++i)
      if (again[i] != data[offset + i]) __builtin_trap();
    offset += consumed;
  }
  return 0;
}
