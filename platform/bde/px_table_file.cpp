/*
 * Opens a .DB file so that its records can be read. The constructor reads the header in two steps
 * (the fixed part, then up to the stored header size), refuses an encrypted table whose key
 * mayOpen rejects, and walks the block chain once, keeping each block that holds records with its
 * record count and the number of its first record. Record maps a record number to its chain entry,
 * loads and decrypts that whole block into block_ when another one is loaded, and returns a
 * pointer into it. window_ is read-ahead used only by the walk and is released once the walk is
 * done.
 */
#include "platform/bde/px_table_file.h"

#include <algorithm>
#include <cstring>

#include "platform/bde/bde_errors.h"
#include "platform/bde/px_cipher.h"
#include "platform/bde/px_format.h"

namespace bde::px {
namespace {

// Read-ahead for the walk: with 2 KiB blocks, 32 blocks per read.
constexpr int64_t kWalkWindow = 64 * 1024;

}  // namespace

void ReadFileBytes(rtl::TStream& stream, int64_t offset, void* buffer, size_t count,
                   const std::string& fileName) {
  try {
    stream.Seek(offset, rtl::SeekOrigin::Beginning);
    stream.ReadBuffer(buffer, static_cast<int64_t>(count));
  } catch (const rtl::EStreamError& e) {
    EngineError(kDbiErrFileRead, "Cannot read " + fileName + ": " + e.Message());
  }
}

TParadoxTableFile::TParadoxTableFile(std::unique_ptr<rtl::TStream> stream, std::string name,
                                     const KeyCheck& mayOpen)
    : stream_(std::move(stream)), name_(std::move(name)) {
  try {
    fileSize_ = stream_->Size();
  } catch (const rtl::EStreamError& e) {
    EngineError(kDbiErrFileRead, "Cannot read " + name_ + ": " + e.Message());
  }
  // Reads no more than the fixed part at first; when the stored header size is larger, it reads
  // again up to that size or the end of the file. A short file goes to ParseHeader as it is, and
  // ParseHeader reports it.
  std::vector<uint8_t> head(static_cast<size_t>(std::min<int64_t>(fileSize_, kFixedPartEnd)));
  ReadFileBytes(*stream_, 0, head.data(), head.size(), name_);
  const size_t stored = StoredHeaderSize(head.data(), head.size());
  if (stored > head.size()) {
    head.resize(static_cast<size_t>(std::min<int64_t>(fileSize_, static_cast<int64_t>(stored))));
    ReadFileBytes(*stream_, 0, head.data(), head.size(), name_);
  }
  header_ = ParseHeader(head.data(), head.size(), name_);
  // An empty mayOpen counts as a refusal.
  if (header_.Encrypted() && !(mayOpen && mayOpen(header_.key))) {
    EngineError(kDbiErrNoTablePassword,
                "The Paradox table " + name_ +
                    " is protected by a password that none of the session's passwords opens.");
  }
  // Sized once here; each LoadBlock fills all of it.
  block_.resize(static_cast<size_t>(header_.blockSize));
  WalkChain();
  // Frees the read-ahead buffer, which only the walk uses.
  window_ = {};
}

int64_t TParadoxTableFile::BlockOffset(uint32_t number) const {
  // Block numbers start at 1: block 1 begins at headerSize, block 3 at headerSize + 2 * blockSize.
  return header_.headerSize + static_cast<int64_t>(number - 1) * header_.blockSize;
}

// The first bytes of a block, enough for its header (a whole cipher chunk when encrypted).
void TParadoxTableFile::ReadBlockHead(uint32_t number, uint8_t* head) {
  const int64_t offset = BlockOffset(number);
  // The window is refilled when there is none yet, when the block lies before it, or when the
  // block's first chunk runs past its end.
  if (windowOffset_ < 0 || offset < windowOffset_ ||
      offset + kCipherChunk > windowOffset_ + static_cast<int64_t>(window_.size())) {
    // Whole blocks from this one on, as far as the window and the file go.
    const int64_t blocks =
        std::max<int64_t>(1, std::min<int64_t>(kWalkWindow / header_.blockSize,
                                               (fileSize_ - offset) / header_.blockSize));
    window_.resize(static_cast<size_t>(blocks * header_.blockSize));
    ReadFileBytes(*stream_, offset, window_.data(), window_.size(), name_);
    windowOffset_ = offset;
  }
  const uint8_t* at = window_.data() + (offset - windowOffset_);
  if (header_.Encrypted()) {
    // The first chunk is decrypted with the key's two low bytes and the low byte of the block
    // number; only the header bytes are used afterwards.
    DecryptChunk(at, head, static_cast<uint8_t>(header_.key),
                 static_cast<uint8_t>(header_.key >> 8), 0, static_cast<uint8_t>(number));
  } else {
    std::memcpy(head, at, kBlockHeaderSize);
  }
}

void TParadoxTableFile::WalkChain() {
  const int64_t available = std::max<int64_t>(0, fileSize_ - header_.headerSize);
  const int64_t blocksInFile = available / header_.blockSize;
  const int capacity = header_.BlockCapacity();
  // A cheap check before the walk: 10 blocks of capacity 20 can hold at most 200 records.
  if (static_cast<int64_t>(header_.recordCount) > blocksInFile * capacity) {
    TableDamaged(name_, "its header counts " + std::to_string(header_.recordCount) +
                            " records, more than its " + std::to_string(blocksInFile) +
                            " blocks can hold");
  }
  // Block numbers are 16-bit, so this never needs more than 64 Ki flags.
  std::vector<bool> visited(static_cast<size_t>(std::min<int64_t>(blocksInFile, 0xFFFF) + 1));
  uint8_t head[kCipherChunk];
  int64_t total = 0;
  // A first block of 0 means an empty chain; otherwise the walk stops at a next-block pointer of
  // 0.
  for (uint32_t number = static_cast<uint32_t>(header_.firstBlock); number != 0;) {
    // This bound also keeps visited[number] inside its flags, since block numbers are at most
    // 0xFFFF.
    if (number > blocksInFile) {
      TableDamaged(name_, "its block chain points to block " + std::to_string(number) +
                              ", past the end of the file");
    }
    if (visited[number]) {
      TableDamaged(name_, "its block chain comes back to block " + std::to_string(number));
    }
    visited[number] = true;
    ReadBlockHead(number, head);
    const int lastOffset = static_cast<int16_t>(LoadU16(head + kBlockLastOffset));
    int count = 0;
    // Record size 100 and last offset 300 give 4 records; an offset of -100 means an empty block;
    // any other value counts as damage.
    if (lastOffset >= 0 && lastOffset % header_.recordSize == 0) {
      count = lastOffset / header_.recordSize + 1;
    } else if (lastOffset != -header_.recordSize) {
      count = -1;
    }
    if (count < 0 || count > capacity) {
      TableDamaged(name_, "block " + std::to_string(number) + " gives its last record at offset " +
                              std::to_string(lastOffset));
    }
    // Empty blocks are left out, so every chain_ entry holds at least one record, and firstRecord
    // numbers rise along the chain.
    if (count > 0) chain_.push_back({static_cast<uint16_t>(number), count, total});
    total += count;
    number = LoadU16(head + kBlockNext);
  }
  // What the chain holds is what is stored, whatever the header counts: every record of it is
  // read, and the table's user decides what a disagreement means.
  recordCount_ = total;
}

void TParadoxTableFile::LoadBlock(size_t index) {
  const ChainBlock& b = chain_[index];
  ReadFileBytes(*stream_, BlockOffset(b.number), block_.data(), block_.size(), name_);
  if (header_.Encrypted()) DecryptDataBlock(block_.data(), block_.size(), header_.key, b.number);
  // The file may have changed since the walk; what is read must still be what was counted.
  const int lastOffset = static_cast<int16_t>(LoadU16(block_.data() + kBlockLastOffset));
  // Compares the count in the block just read with the count kept by the walk.
  if (lastOffset != (b.count - 1) * header_.recordSize) {
    // Cleared before raising, so that a later call reloads rather than trusting block_.
    loaded_ = SIZE_MAX;
    TableDamaged(name_, "block " + std::to_string(b.number) + " changed while it was being read");
  }
  loaded_ = index;
}

const uint8_t* TParadoxTableFile::Record(int64_t n) {
  size_t index = loaded_;
  // Stays on the loaded block when n lies inside it.
  if (index == SIZE_MAX || n < chain_[index].firstRecord ||
      n >= chain_[index].firstRecord + chain_[index].count) {
    if (index != SIZE_MAX && index + 1 < chain_.size() && n >= chain_[index + 1].firstRecord &&
        n < chain_[index + 1].firstRecord + chain_[index + 1].count) {
      ++index;  // the usual case: a scan moving on to the next block
    } else {
      // upper_bound finds the first block whose firstRecord exceeds n; the one before it holds n,
      // because firstRecord rises along chain_. This depends on 0 <= n < RecordCount().
      auto after =
          std::upper_bound(chain_.begin(), chain_.end(), n,
                           [](int64_t v, const ChainBlock& b) { return v < b.firstRecord; });
      index = static_cast<size_t>(after - chain_.begin()) - 1;
    }
    LoadBlock(index);
  }
  const int64_t within = n - chain_[index].firstRecord;
  // Record 45 in a block whose first record is 40 starts at byte 6 + 5 * recordSize.
  return block_.data() + kBlockHeaderSize + within * header_.recordSize;
}

}  // namespace bde::px
