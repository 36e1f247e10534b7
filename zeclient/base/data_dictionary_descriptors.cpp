/*
 * Maps a field type, with the units and decimals asked for, to the units, decimals and stored byte
 * length a field of that type keeps. Integer types clamp units to the digits their size can show,
 * and array and string types take their length from units.
 */
#include "zeclient/base/data_dictionary_descriptors.h"

#include "zeclient/base/exceptions.h"

namespace ze {
namespace {

// Integer types keep the number of digits asked for, within what their size can show.
int32_t DigitsWithin(int32_t units, int32_t most) {
  // A negative or too-large count gives the most: units 7 on a one-byte type keeps 3.
  return units < 0 || units > most ? most : units;
}

}  // namespace

FieldTypeLayout FieldTypeSize(int32_t type, int32_t units, int32_t decimals) {
  // Widened so u + 1 and u * 2 + 2 cannot overflow 32 bits, e.g. for units 2147483647.
  const int64_t u = units;
  // clang-format off
  switch (type) {
    case 0: return {0, 0, 1};
    case 1: return {1, 0, 1};
    case 2: return {1, 0, 2};
    case 3: case 6: return {DigitsWithin(units, 3), 0, 1};
    case 4: case 7: return {DigitsWithin(units, 5), 0, 2};
    case 5: case 8: return {DigitsWithin(units, 10), 0, 4};
    case 9: return {10, 0, 4};
    case 10: return {units, decimals, 4};
    case 11: return {units, decimals, 8};
    case 12: return {units, decimals, 10};
    case 13: return {units, decimals, 8};
    case 14: return {units, decimals, 8};
    case 15: case 16: return {0, 0, 4};
    case 17: return {0, 0, 8};
    case 18: case 19: case 20: case 21: case 22: case 23: case 24: return {0, 0, 4};
    case 45: return {units, 0, u};
    case 46: case 47: case 48: case 49: return {units, 0, u + 1};
    case 50: return {units, 0, u * 2 + 2};
    default:
      RaiseZEFmt(GeneralStrings(), kGenUnknownFieldType, {type});
  }
  // clang-format on
}

}  // namespace ze
