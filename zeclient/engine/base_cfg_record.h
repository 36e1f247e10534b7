// TttBaseCfgRecord: one configuration record of a session - a path (its name), field descriptors
// (62-byte FLDDesc records) and a value block as long as the descriptors' lengths add up to.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zeclient/engine/bapi_list_item.h"

namespace ze {

class TttBaseCfgRecord : public TttBapiListItem {
 public:
  // descriptors: fieldCount x 62 bytes, or none (zeroed descriptors); values: ValueSize() bytes,
  // or none (a zeroed block).
  TttBaseCfgRecord(TttBapiListItem* session, TttCollection* collection, std::string_view path,
                   int32_t fieldCount, const uint8_t* descriptors, const uint8_t* values);
  ~TttBaseCfgRecord() override;

  // Replaces the fields: the previous blocks go; with a count below 1 the record has no fields.
  void SetFields(int32_t fieldCount, const uint8_t* descriptors, const uint8_t* values);

  const std::string& Path() const { return path_; }
  int32_t FieldCount() const { return fieldCount_; }
  std::span<const uint8_t> Descriptors() const { return descriptors_; }
  size_t DescriptorBlockSize() const { return descriptors_.size(); }
  std::span<const uint8_t> Values() const { return values_; }
  // The sum of the descriptors' 16-bit lengths (offset 44), worked out once.
  uint32_t ValueSize();

 private:
  std::string path_;
  int32_t fieldCount_ = 0;
  std::vector<uint8_t> descriptors_;
  std::vector<uint8_t> values_;
  std::optional<uint32_t> valueSize_;
};

}  // namespace ze
