// How a table's server fields appear in the dataset: the field type and size of each dictionary
// field's definition, and the bytes its value takes in the cursor's calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/dataset/db_types.h"

namespace ze {

struct TzeFieldDefShape {
  db::TFieldType type = db::ftUnknown;
  int size = 0;

  bool operator==(const TzeFieldDefShape&) const = default;
};

// The dataset field type of a BDE type and subtype: integers with the auto-increment subtype are
// ftAutoInc, floats with the money subtype ftCurrency, BLOBs take their kind from the subtype;
// types the dataset cannot show are ftUnknown.
db::TFieldType FieldTypeOfBde(uint16_t bdeType, uint16_t subType);
// The definition a dictionary field of that type and stored length gets; none for a field the
// dataset cannot show. Strings, BCD and byte arrays are sized by their BDE unit count, the other
// types have size 0. Raises (717) for a type the dictionary does not know.
std::optional<TzeFieldDefShape> FieldDefShapeOf(uint8_t zeType, int32_t length);
// The bytes the cursor reads or writes for one value of the field (text with its terminator).
size_t CursorValueSize(uint8_t zeType, int32_t length);

}  // namespace ze
