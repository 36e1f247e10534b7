// Filter texts come from users: the parser must refuse bad ones with its error, never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dataset/filter_expr.h"
#include "platform/dataset/memory_dataset.h"

// Each input is parsed and evaluated under four option values; only rtl::Exception is caught, so
// any other failure escapes to the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once on the first call and kept for the process, so every input runs against the same
  // five fields and one record.
  static db::TMemoryDataSet* table = [] {
    auto* t = new db::TMemoryDataSet("Fuzz");
    t->FieldDefs().Add("ID", db::ftInteger);
    t->FieldDefs().Add("NAME", db::ftString, 10);
    t->FieldDefs().Add("AMOUNT", db::ftFloat);
    t->FieldDefs().Add("ACTIVE", db::ftBoolean);
    t->FieldDefs().Add("BORN", db::ftDate);
    t->Open();
    t->AppendRecord({db::Variant(1), db::Variant("Ana"), db::Variant(2.5), db::Variant(true)});
    return t;
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  for (db::TFilterOptions options : {0, 1, 2, 3}) {
    try {
      db::TExprParser parser(*table, text, static_cast<db::TFilterOptions>(options));
      db::EvaluateFilterNode(*parser.Root());
    } catch (const rtl::Exception&) {
    }
  }
  return 0;
}
