#include "dbf/memo_file.h"

#include <algorithm>
#include <vector>

#include "dbf/byte_order.h"
#include "dbf/dbf_errors.h"

namespace dbf {
namespace {

constexpr int kNextFreeAt = 0;
constexpr int kBlockSizeAt = 20;
constexpr int kPieceSize = 512;
constexpr int kBlockHeaderSize = 8;
constexpr uint8_t kBlockHeaderMark[4] = {0xFF, 0xFF, 0x08, 0x00};
constexpr int kBlockLengthAt = 4;
constexpr uint8_t kEndMark = 0x1A;

}  // namespace

TMemoFile::TMemoFile(const std::string& fileName, int versionClass, uint32_t mode)
    : TPagedFile(fileName, mode), versionClass_(versionClass) {
  ReadHeader();
}

TMemoFile::TMemoFile(std::unique_ptr<rtl::TStream> stream, int versionClass,
                     const std::string& name)
    : TPagedFile(std::move(stream), name), versionClass_(versionClass) {
  ReadHeader();
}

void TMemoFile::ReadHeader() {
  rtl::TStream& stream = Stream();
  stream.SetPosition(0);
  // A memo file shorter than its header reads as one with every header field zero.
  stream.Read(header_, kHeaderImageSize);
  SetHeaderSize(0);
  int size = GetU16(header_ + kBlockSizeAt);
  if (size == 0 || size % 128 != 0) {
    size = kDefaultBlockSize;
    PutU16(header_ + kBlockSizeAt, static_cast<uint16_t>(size));
  }
  SetRecordSize(versionClass_ == 0 ? kDefaultBlockSize : size);
}

uint32_t TMemoFile::NextFreeBlock() const { return GetU32(header_ + kNextFreeAt); }

TMemoFile::ReadResult TMemoFile::ReadMemo(int64_t block, rtl::TStream& stream) {
  if (block == 0) return ReadResult::kRead;
  // Compared as block numbers: a number from a damaged field times the block size may not fit.
  const int64_t blocksInFile = (Stream().Size() + BlockSize() - 1) / BlockSize();
  if (block < 0 || block >= blocksInFile) return ReadResult::kPastEnd;
  SeekRecord(block);
  ReadResult result = ReadResult::kRead;
  if (DbaseIvForm()) {
    result = ReadDbaseIvMemo(stream);
  } else {
    ReadDbaseIiiMemo(stream);
  }
  stream.SetPosition(0);
  return result;
}

TMemoFile::ReadResult TMemoFile::ReadDbaseIvMemo(rtl::TStream& stream) {
  rtl::TStream& file = Stream();
  uint8_t blockHeader[kBlockHeaderSize] = {};
  const int64_t got = file.Read(blockHeader, kBlockHeaderSize);
  if (got < kBlockHeaderSize || !std::equal(kBlockHeaderMark, kBlockHeaderMark + 4, blockHeader)) {
    return ReadResult::kRead;  // not a memo block: an empty text
  }
  int64_t length = static_cast<int64_t>(GetU32(blockHeader + kBlockLengthAt)) - kBlockHeaderSize;
  // The length is taken no further than the file goes.
  const int64_t held = file.Size() - file.Position();
  const ReadResult result = length > held ? ReadResult::kCut : ReadResult::kRead;
  length = std::clamp<int64_t>(length, 0, held);
  uint8_t piece[kPieceSize];
  while (length > 0) {
    const int64_t want = std::min<int64_t>(length, kPieceSize);
    const int64_t n = file.Read(piece, want);
    if (n <= 0) break;
    stream.WriteBuffer(piece, n);
    length -= n;
  }
  return result;
}

void TMemoFile::ReadDbaseIiiMemo(rtl::TStream& stream) {
  rtl::TStream& file = Stream();
  uint8_t piece[kPieceSize];
  bool previousEndedWithMark = false;
  for (;;) {
    const int64_t n = file.Read(piece, kPieceSize);
    if (n <= 0) return;
    if (previousEndedWithMark && piece[0] == kEndMark) {
      // The pair straddles two pieces: its first byte went out with the previous piece.
      stream.SetSize(stream.Size() - 1);
      return;
    }
    for (int64_t i = 0; i < n; ++i) {
      const bool pair = piece[i] == kEndMark && i + 1 < n && piece[i + 1] == kEndMark;
      if (pair || piece[i] == 0) {
        stream.WriteBuffer(piece, i);
        return;
      }
    }
    stream.WriteBuffer(piece, n);
    if (n < kPieceSize) return;  // the end of the file ends the memo
    previousEndedWithMark = piece[n - 1] == kEndMark;
  }
}

void TMemoFile::WriteMemo(int64_t& block, int64_t oldLength, rtl::TStream& stream) {
  const int64_t size = stream.Size();
  if (size == 0) {
    block = 0;
    return;
  }
  if (size > INT32_MAX - kBlockHeaderSize) {
    throw EBinaryDataSetError("Memo too long : " + std::to_string(size) + " bytes");
  }
  const int headerBytes = DbaseIvForm() ? kBlockHeaderSize : 0;
  const int trailerBytes = DbaseIvForm() ? 0 : 2;
  const int64_t blockSize = BlockSize();
  const int64_t needed = (size + headerBytes + trailerBytes + blockSize - 1) / blockSize;
  const int64_t held = (std::max<int64_t>(oldLength, 0) + blockSize - 1) / blockSize;
  bool tookNewBlocks = false;
  if (block <= 0 || needed > held) {
    int64_t next = NextFreeBlock();
    if (next == 0) next = 1;
    // New blocks go where the file ends, whatever a damaged header says: below that they would
    // overwrite other memos, beyond it they would leave a gap as large as the header's number.
    const int64_t firstUnused = std::max<int64_t>((Stream().Size() + blockSize - 1) / blockSize, 1);
    if (next != firstUnused) next = firstUnused;
    if (next + needed > UINT32_MAX) {
      throw EBinaryDataSetError("Memo file full : " + Path());
    }
    block = next;
    PutU32(header_ + kNextFreeAt, static_cast<uint32_t>(next + needed));
    tookNewBlocks = true;
  }
  rtl::TStream& file = Stream();
  SeekRecord(block);
  if (DbaseIvForm()) {
    uint8_t blockHeader[kBlockHeaderSize];
    std::copy(kBlockHeaderMark, kBlockHeaderMark + 4, blockHeader);
    PutU32(blockHeader + kBlockLengthAt, static_cast<uint32_t>(size + kBlockHeaderSize));
    file.WriteBuffer(blockHeader, kBlockHeaderSize);
  }
  stream.SetPosition(0);
  uint8_t piece[kPieceSize];
  int64_t left = size;
  while (left > 0) {
    const int64_t n = stream.Read(piece, std::min<int64_t>(left, kPieceSize));
    if (n <= 0) throw rtl::EReadError("Stream read error");
    file.WriteBuffer(piece, n);
    left -= n;
  }
  if (!DbaseIvForm()) {
    const uint8_t pair[2] = {kEndMark, kEndMark};
    file.WriteBuffer(pair, 2);
  }
  if (tookNewBlocks) {
    file.SetPosition(0);
    file.WriteBuffer(header_, kHeaderImageSize);
  }
}

}  // namespace dbf
