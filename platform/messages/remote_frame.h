// The frames that carry window messages between processes of this machine. Each process listens on
// a stream socket of its own; a frame is one request (a post, a send, a question about a window) or
// the answer to one. Layout, all integers little-endian:
//
//   offset  width  field
//        0  u32    frame length, these 48 header bytes included (kFrameHeaderSize..kMaxFrameSize)
//        4  u32    kind (FrameKind)
//        8  u64    sequence number: names a send or question and its answer; 0 for posts
//       16  u64    window handle (posts, sends, IsWindow)
//       24  u32    message number
//       28  u32    status of an answer (AnswerStatus); 0 otherwise
//       32  u64    wParam
//       40  u64    lParam; dwData of a WM_COPYDATA send; the result of an answer
//       48  ...    data: the bytes of a WM_COPYDATA send; the u64 handles of a window list
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace win::detail {

constexpr size_t kFrameHeaderSize = 48;
// Far above the largest message any caller sends; a longer frame can only be a broken peer.
constexpr size_t kMaxFrameData = 16u * 1024u * 1024u;
constexpr size_t kMaxFrameSize = kFrameHeaderSize + kMaxFrameData;

enum class FrameKind : uint32_t {
  kPost = 1,           // post to one window
  kBroadcastPost = 2,  // post to every window of the process
  kSend = 3,           // send to one window; answered
  kSendCopyData = 4,   // WM_COPYDATA with its bytes; answered
  kIsWindow = 5,       // does the window exist? answered (result 1 or 0)
  kListWindows = 6,    // every window of the process; answered with the handles as data
  kAnswer = 7,         // the answer to the request with the same sequence number
};

enum class AnswerStatus : uint32_t {
  kDone = 0,      // the procedure ran (or the question was answered)
  kNoWindow = 1,  // no such window in that process
};

struct Frame {
  FrameKind kind = FrameKind::kPost;
  uint64_t sequence = 0;
  uint64_t hwnd = 0;
  uint32_t message = 0;
  uint32_t status = 0;
  uint64_t wParam = 0;
  uint64_t lParam = 0;
  const uint8_t* data = nullptr;  // points into the buffer given to DecodeFrame
  size_t dataLength = 0;
};

// Appends the frame with `dataLength` bytes of `data` to `out`.
void EncodeFrame(const Frame& frame, const uint8_t* data, size_t dataLength,
                 std::vector<uint8_t>& out);

enum class DecodeResult { kFrame, kNeedMore, kBroken };

// Reads the first frame of `bytes`. kFrame fills `frame` (its data points into `bytes`) and
// `consumed`; kNeedMore asks for more bytes; kBroken means the stream can no longer be trusted
// (a length out of range or an unknown kind).
DecodeResult DecodeFrame(const uint8_t* bytes, size_t length, Frame& frame, size_t& consumed);

}  // namespace win::detail
