// The converter's copy over untrusted Paradox files: the input is [u32 length of the table
// file][table file][memo file], written as FUZZ.DB and FUZZ.MB. The table is opened (password
// "123" in the session) and copied into a dataset whose fields take the table's field names with
// other types, chosen by the input's first byte, so that every value also goes through the
// conversions between field kinds.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "bde_converter/table_copy.h"
#include "platform/bde/fuzz_tables_testing.h"
#include "platform/bde/table.h"
#include "platform/dataset/memory_dataset.h"
#include "platform/kernel/exception.h"

namespace {

// The kinds a target field may take, with the size a sized one gets.
struct TargetKind {
  db::TFieldType type;
  int size;
};
constexpr TargetKind kKinds[] = {
    {db::ftString, 8},   {db::ftSmallint, 0}, {db::ftInteger, 0}, {db::ftFloat, 0},
    {db::ftCurrency, 0}, {db::ftBCD, 4},      {db::ftDate, 0},    {db::ftTime, 0},
    {db::ftDateTime, 0}, {db::ftBoolean, 0},  {db::ftBytes, 6},   {db::ftMemo, 0},
    {db::ftString, 255}, {db::ftLargeint, 0}, {db::ftWord, 0},    {db::ftBlob, 0},
    {db::ftGraphic, 0},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t shift = data[0];
  if (!bde::fuzzing::WriteTableFiles(data + 1, size - 1)) return 0;
  bde::TTable source;
  source.SetDatabaseName(bde::fuzzing::WorkDirectory().string());
  source.SetTableName(bde::fuzzing::kTableName);
  try {
    source.Open();
    db::TMemoryDataSet target;
    size_t i = shift;
    for (const auto& field : source.Fields()) {
      const TargetKind& kind = kKinds[i++ % std::size(kKinds)];
      try {
        target.FieldDefs().Add(field->FieldName(), kind.type, kind.size);
      } catch (const rtl::Exception&) {  // a name the dataset does not take twice
      }
    }
    target.Open();
    std::vector<std::string> unread;
    source.First();
    try {
      pradel::CopyRecords(source, bde::fuzzing::kTableName, target, nullptr, unread);
    } catch (const rtl::Exception&) {
    }
    source.Close();
  } catch (const rtl::Exception&) {
  }
  return 0;
}
