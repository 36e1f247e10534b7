// TTable over untrusted files: the input is [u32 length of the table file][table file][memo
// file], written as FUZZ.DB and FUZZ.MB; the table is opened (password "123" in the session),
// every field of every record read as a value, and closed.
#include <cstddef>
#include <cstdint>

#include "platform/bde/fuzz_tables_testing.h"
#include "platform/bde/table.h"
#include "platform/kernel/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!bde::fuzzing::WriteTableFiles(data, size)) return 0;
  bde::TTable table;
  table.SetDatabaseName(bde::fuzzing::WorkDirectory().string());
  table.SetTableName(bde::fuzzing::kTableName);
  try {
    table.Open();
    (void)table.RecordCount();
    for (table.First(); !table.Eof(); table.Next()) {
      for (const auto& field : table.Fields()) {
        try {
          (void)field->Value();
          (void)field->AsString();
        } catch (const rtl::Exception&) {
        }
      }
    }
    table.Last();
    table.Prior();
    table.Close();
  } catch (const rtl::Exception&) {
  }
  return 0;
}
