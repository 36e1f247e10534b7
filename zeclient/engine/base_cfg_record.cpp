// TttBaseCfgRecord.
#include "zeclient/engine/base_cfg_record.h"

#include <algorithm>

#include "zeclient/base/le_bytes.h"
#include "zeclient/engine/bde_records.h"

namespace ze {

TttBaseCfgRecord::TttBaseCfgRecord(TttBapiListItem* session, TttCollection* collection,
                                   std::string_view path, int32_t fieldCount,
                                   const uint8_t* descriptors, const uint8_t* values)
    : TttBapiListItem(session, collection), path_(path) {
  SetFields(fieldCount, descriptors, values);
}

TttBaseCfgRecord::~TttBaseCfgRecord() = default;

// Everything is cleared first, so a count below 1 leaves a record with count 0 and empty blocks,
// whose ValueSize then sums to 0.
void TttBaseCfgRecord::SetFields(int32_t fieldCount, const uint8_t* descriptors,
                                 const uint8_t* values) {
  descriptors_.clear();
  values_.clear();
  fieldCount_ = 0;
  // The cached sum must go, or the new value block would be sized from the previous descriptors.
  valueSize_.reset();
  if (fieldCount < 1) return;
  fieldCount_ = fieldCount;
  // The caller's descriptors are copied as a full count x 62-byte block, so the pointer must reach
  // that far.
  descriptors_.assign(static_cast<size_t>(fieldCount) * kFldDescSize, 0);
  if (descriptors != nullptr) std::copy_n(descriptors, descriptors_.size(), descriptors_.begin());
  // Sized from the new descriptors: lengths 10 and 300 give a 310-byte block, all of which is read
  // from values when given.
  values_.assign(ValueSize(), 0);
  if (values != nullptr) std::copy_n(values, values_.size(), values_.begin());
}

// Sums the 16-bit length word of each descriptor on first use and keeps it until SetFields resets
// the cache.
uint32_t TttBaseCfgRecord::ValueSize() {
  if (!valueSize_) {
    uint32_t sum = 0;
    // Steps only over whole 62-byte records.
    for (size_t at = 0; at + kFldDescSize <= descriptors_.size(); at += kFldDescSize) {
      sum += LoadU16(descriptors_.data() + at + kFldDescLengthOffset);
    }
    valueSize_ = sum;
  }
  return *valueSize_;
}

}  // namespace ze
