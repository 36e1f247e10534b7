// The ZovadEzare tables Gralen writes into. The Windows edition installs them; Gralen only finds
// them by alias and name, so their layout is given here, where the tests, the demo and the tool
// that creates them on the stand-in server take it from.
//
// Every field Gralen's field maps fill is there, with a type that takes what the map's rule makes,
// and every key search of the conversion has an index whose leading fields are the ones it
// searches, in order and of the type searched with.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "zeclient/base/data_dictionary.h"

namespace target_tables {

// The dictionary's field types these tables use.
inline constexpr int32_t kBoolean = 0;
inline constexpr int32_t kInteger = 8;    // signed 32-bit
inline constexpr int32_t kCurrency = 14;  // value x 10000 in 64 bits
inline constexpr int32_t kText = 46;      // length byte and up to `units` characters

struct TTargetField {
  std::string_view name;
  int32_t type;
  int32_t units;
  int32_t decimals = 0;
};

struct TTargetIndex {
  std::string_view name;
  std::vector<std::string_view> fields;  // key fields in key order
  bool unique = true;
};

struct TTargetTable {
  std::string_view name;  // without company code and ".ZED"
  std::vector<TTargetField> fields;
  std::vector<TTargetIndex> indexes;
};

// CGEMP CGCC CGPL CGVL CGIM LFEMP LFPEM LFCLI LFFOR, in that order.
const std::vector<TTargetTable>& TargetTables();
// The table of that name (letter case ignored); nullptr when there is none.
const TTargetTable* FindTargetTable(std::string_view name);

// The table's data dictionary, block size 4096, checked (CheckValid). Unknown names raise
// rtl::Exception.
std::unique_ptr<ze::TzeDataDictionary> BuildTargetDictionary(const TTargetTable& table);
std::unique_ptr<ze::TzeDataDictionary> BuildTargetDictionary(std::string_view name);

}  // namespace target_tables
