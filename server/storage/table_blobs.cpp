// A table's BLOBs: new numbers, the records that hold each BLOB, and the changes that give BLOBs
// their content when a record holding them is posted.
#include <algorithm>
#include <limits>

#include "server/storage/table.h"
#include "zeclient/base/le_bytes.h"

namespace zesrv::storage {
namespace {

// Encodes one change and appends its bytes to `batch`, so several changes can reach the file in
// the single Append that WriteWithBlobs makes.
void Add(std::vector<uint8_t>& batch, ChangeKind kind, uint32_t txn,
         std::initializer_list<std::span<const uint8_t>> parts) {
  const std::vector<uint8_t> change = EncodeChange(kind, txn, parts);
  batch.insert(batch.end(), change.begin(), change.end());
}

// How much of a BLOB's content stays as it is: the bytes both contents begin with.
size_t CommonStart(const std::vector<uint8_t>& now, std::span<const uint8_t> next) {
  // Only the shorter length is compared. For example, now = {1,2,3,4} and next = {1,2,9} give n =
  // 3; the mismatch is at index 2, so 2 bytes are kept.
  const size_t n = std::min(now.size(), next.size());
  return static_cast<size_t>(
      std::mismatch(now.begin(), now.begin() + static_cast<ptrdiff_t>(n), next.begin()).first -
      now.begin());
}

}  // namespace

uint32_t Table::NewBlobNumber() {
  // The largest uint32_t is never handed out, so numbers run from 1 to max-1. nextBlob_ is also
  // the bound that EncodeBlobs checks numbers against.
  if (nextBlob_ == std::numeric_limits<uint32_t>::max())
    throw StorageError(codes::kTableFull, Path() + " holds as many BLOBs as it can number");
  return nextBlob_++;
}

std::vector<uint32_t> Table::BlobsOf(const uint8_t* image) const {
  std::vector<uint32_t> numbers;
  for (int32_t f : blobFields_) {
    // A BLOB field holds a 4-byte number; a field of any other length holds none.
    const ze::TzeFieldDescriptor& field = dictionary_->GetFieldDescriptor(f);
    if (field.length != 4 || dictionary_->IsRecordFieldNull(f, image)) continue;
    const uint32_t number = ze::LoadU32(image + field.offset);
    if (number != 0) numbers.push_back(number);
  }
  return numbers;
}

std::vector<uint32_t> Table::OwnersOf(uint32_t blob) const {
  std::vector<uint32_t> seqs;
  // One BLOB can have several owners. A record that holds the same BLOB in two fields appears
  // twice.
  const auto [first, last] = owners_.equal_range(blob);
  for (auto it = first; it != last; ++it) seqs.push_back(it->second);
  return seqs;
}

void Table::NoteOwners(const uint8_t* image, uint32_t seq, bool holds) {
  if (blobFields_.empty()) return;
  for (uint32_t number : BlobsOf(image)) {
    if (holds) {
      owners_.emplace(number, seq);
      continue;
    }
    // Releasing erases one entry per occurrence that BlobsOf returns, which mirrors how `holds`
    // added one entry per occurrence.
    const auto [first, last] = owners_.equal_range(number);
    const auto it =
        std::find_if(first, last, [&](const auto& entry) { return entry.second == seq; });
    if (it != last) owners_.erase(it);
  }
}

void Table::BuildOwners() {
  owners_.clear();
  if (blobFields_.empty()) return;
  // The owners are rebuilt from every record that index 0 lists, using each record's sequence
  // number rather than its slot.
  for (uint32_t slot : *indexes_[0]) NoteOwners(records_.Image(slot), records_.Seq(slot), true);
}

void Table::EncodeBlobs(std::span<const BlobContent> blobs, uint32_t txn,
                        std::vector<uint8_t>& batch) const {
  for (const BlobContent& blob : blobs) {
    // Only numbers that NewBlobNumber has already given are accepted. A throw here happens before
    // WriteWithBlobs appends anything, so its local batch is dropped and neither the file nor
    // memory changes.
    if (blob.number == 0 || blob.number >= nextBlob_)
      throw StorageError(codes::kBlobHandle,
                         "BLOB " + std::to_string(blob.number) + " was never made for " + Path());
    if (blob.bytes.size() > kMaxBlobSize)
      throw StorageError(codes::kBlobLength,
                         "BLOB " + std::to_string(blob.number) + " is too long");
    const std::vector<uint8_t>* now = Blob(blob.number);
    size_t kept = 0;
    // A BLOB the table does not hold gets a create, followed by its whole content written from
    // offset 0, since kept stays 0. Empty content yields the create alone.
    if (!now) {
      Add(batch, ChangeKind::kBlobCreate, txn, {LeBytes(blob.number)});
    } else {
      // Only what changed goes to the file: the content both share at their start stays.
      kept = CommonStart(*now, blob.bytes);
      // For example, "abcd" becoming "abx" keeps 2 bytes, truncates to 2 and writes "x" at 2.
      // "abcd" becoming "abcdef" needs no truncate and writes "ef" at 4. Identical content adds
      // nothing.
      if (kept < now->size())
        Add(batch, ChangeKind::kBlobTruncate, txn,
            {LeBytes(blob.number), LeBytes(static_cast<uint32_t>(kept))});
    }
    if (kept < blob.bytes.size())
      Add(batch, ChangeKind::kBlobWrite, txn,
          {LeBytes(blob.number), LeBytes(static_cast<uint32_t>(kept)), blob.bytes.subspan(kept)});
  }
}

void Table::ApplyBlobs(std::span<const BlobContent> blobs, UndoLog* undo) {
  for (const BlobContent& blob : blobs) {
    // KeepBlob runs before the assignment, so the undo log records the content (or absence) from
    // before the change. operator[] makes the entry for a new BLOB.
    KeepBlob(undo, blob.number);
    blobs_[blob.number].assign(blob.bytes.begin(), blob.bytes.end());
  }
}

void Table::WriteWithBlobs(ChangeKind kind, uint32_t seq, const uint8_t* image, uint32_t txn,
                           std::span<const BlobContent> blobs) {
  const std::span<const uint8_t> record(image, RecordSize());
  if (blobs.empty()) {
    Write(kind, txn, {LeBytes(seq), record});
    return;
  }
  // txn 0 means outside a transaction. The BLOB changes come first, then the record, and then, for
  // a post group, its own commit mark, so the group counts only if the whole write reached the
  // file.
  const uint32_t under = txn != 0 ? txn : kPostGroup;
  std::vector<uint8_t> batch;
  EncodeBlobs(blobs, under, batch);
  Add(batch, kind, under, {LeBytes(seq), record});
  if (txn == 0) Add(batch, ChangeKind::kCommit, kPostGroup, {});
  // Only changes inside a transaction are passed as uncommitted; a post group carries its commit
  // mark in the same bytes.
  Append(std::move(batch), txn != 0);
}

}  // namespace zesrv::storage
