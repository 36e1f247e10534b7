#include "bde_converter/table_copy.h"

#include <utility>

#include "platform/bde/bde_errors.h"
#include "platform/dataset/field.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/exception.h"
#include "platform/kernel/format.h"

namespace pradel {
namespace {

constexpr const char* kConvertFailed = "Não foi possível converter tabela [%s] !\r%s";

// The source fields that go across, each with its target field.
std::vector<std::pair<db::TField*, db::TField*>> MatchFields(const db::TDataSet& source,
                                                             const db::TDataSet& target) {
  std::vector<std::pair<db::TField*, db::TField*>> pairs;
  for (const auto& field : source.Fields()) {
    if (field->DataType() == db::ftAutoInc) continue;
    if (db::TField* to = target.FindField(field->FieldName())) pairs.emplace_back(field.get(), to);
  }
  return pairs;
}

}  // namespace

void CopyRecords(db::TDataSet& source, const std::string& sourceName, db::TDataSet& target,
                 const TRecordStep& beforeRecord, std::vector<std::string>& unreadValues) {
  const auto pairs = MatchFields(source, target);
  while (!source.Eof()) {
    if (beforeRecord) beforeRecord();
    target.Append();
    for (const auto& [from, to] : pairs) {
      db::Variant value;
      try {
        value = from->Value();
      } catch (const bde::EDBEngineError& e) {
        unreadValues.push_back(e.Message());
        continue;
      }
      to->SetValue(value);
    }
    try {
      target.Post();
    } catch (const rtl::Exception& e) {
      throw rtl::Exception(
          rtl::Format(win::Utf8ToAnsi(kConvertFailed), {sourceName, e.Message()}));
    }
    source.Next();
  }
}

}  // namespace pradel
