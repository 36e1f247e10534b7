#include "bde_converter/table_copy.h"

#include <utility>

#include "platform/bde/bde_errors.h"
#include "platform/dataset/db_errors.h"
#include "platform/dataset/field.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/exception.h"
#include "platform/kernel/format.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/components/database_error.h"

namespace pradel {
namespace {

constexpr const char* kConvertFailed = "Não foi possível converter tabela [%s] !\r%s";
constexpr const char* kValueNotStored =
    "Tabela [%s], registro %d, campo [%s]: o valor [%s] não pôde ser gravado: %s";
constexpr const char* kValueBytes = "%d bytes";
// How much of a text value a line shows.
constexpr size_t kValueShown = 60;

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

// The value as the source gave it, fit for one line of a box: bytes are counted, a long text is
// cut and line breaks become blanks.
std::string ValueAsRead(const db::TField& from, const db::Variant& value) {
  if (value.IsNull() || value.IsEmpty()) return "";
  if (from.IsBlob() || from.DataType() == db::ftBytes || from.DataType() == db::ftVarBytes) {
    return rtl::Format(kValueBytes, {static_cast<int>(value.AsString().size())});
  }
  std::string text = value.AsString();
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  if (text.size() > kValueShown) text = text.substr(0, kValueShown) + "...";
  return text;
}

}  // namespace

void CopyRecords(db::TDataSet& source, const std::string& sourceName, db::TDataSet& target,
                 const TRecordStep& beforeRecord, std::vector<std::string>& blankedValues) {
  const auto pairs = MatchFields(source, target);
  int copied = 0;
  while (!source.Eof()) {
    if (beforeRecord) beforeRecord();
    ++copied;
    // A source that cannot number its records is numbered from where the copy started.
    const int recordNumber = source.RecNo() > 0 ? source.RecNo() : copied;
    try {
      target.Append();
      for (const auto& [from, to] : pairs) {
        db::Variant value;
        try {
          value = from->Value();
        } catch (const bde::EDBEngineError& e) {
          blankedValues.push_back(e.Message());
          continue;
        }
        // The field refuses this value, and only this one: the record goes in without it.
        // The field goes in by an init-capture: clang 14 lets no lambda capture a structured
        // binding, which C++20 allows.
        const auto notStored = [&, field = from](const std::string& why) {
          blankedValues.push_back(rtl::Format(
              win::Utf8ToAnsi(kValueNotStored),
              {sourceName, recordNumber, field->FieldName(), ValueAsRead(*field, value), why}));
        };
        try {
          to->SetValue(value);
        } catch (const ze::EzeDatabaseError& e) {
          // Of the client's errors only a value without a stored form is the value's; the others
          // (a lost connection, a field no record may change) end the copy.
          if (e.ErrorCode() != ze::kResultTranslateError) throw;
          notStored(e.Message());
        } catch (const db::EDatabaseError& e) {
          notStored(e.Message());  // out of the field's range, or not a value of its kind
        } catch (const db::EVariantError& e) {
          notStored(e.Message());
        } catch (const rtl::EConvertError& e) {
          notStored(e.Message());
        }
      }
      target.Post();
    } catch (const rtl::Exception& e) {
      throw rtl::Exception(ConvertFailedMessage(sourceName, e.Message()));
    }
    source.Next();
  }
}

std::string ConvertFailedMessage(const std::string& sourceName, const std::string& why) {
  return rtl::Format(win::Utf8ToAnsi(kConvertFailed), {sourceName, why});
}

}  // namespace pradel
