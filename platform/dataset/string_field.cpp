#include <cstring>
#include <memory>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_errors.h"
#include "platform/dataset/fields.h"
#include "platform/dataset/value_text.h"

namespace db {
namespace {

// A value of a field up to this size is read without a heap buffer; that covers every field of a
// dBASE table (255 bytes at most) and the usual Paradox ones.
constexpr size_t kLocalValueBytes = 256;

}  // namespace

TStringField::TStringField(int size, TFieldType type) : TField(type, size) {
  SetTransliterate(true);
}

std::optional<std::string> TStringField::GetValue() const {
  // Every string value of a scan passes here: most fit in a buffer on the stack, and only the
  // text itself goes to the heap.
  const size_t dataSize = static_cast<size_t>(DataSize());
  char local[kLocalValueBytes];
  std::unique_ptr<char[]> large;
  char* buffer = local;
  if (dataSize > sizeof local) {
    large = std::make_unique<char[]>(dataSize);
    buffer = large.get();
  }
  std::memset(buffer, 0, dataSize);
  if (!GetData(buffer)) return std::nullopt;
  buffer[static_cast<size_t>(Size())] = '\0';  // never trust the terminator
  if (Transliterate() && DataSet() != nullptr) DataSet()->Translate(buffer, buffer, false);
  return std::string(buffer, std::strlen(buffer));
}

std::string TStringField::AsString() const { return GetValue().value_or(""); }

void TStringField::SetAsString(const std::string& value) {
  // The stored text holds at most Size bytes and ends at the first NUL.
  std::string text = value.substr(0, std::min(value.size(), static_cast<size_t>(Size())));
  text = text.c_str();
  std::vector<char> buffer(static_cast<size_t>(DataSize()) + 1, '\0');
  if (Transliterate() && DataSet() != nullptr)
    DataSet()->Translate(text.c_str(), buffer.data(), true);
  else
    std::memcpy(buffer.data(), text.data(), text.size());
  buffer[static_cast<size_t>(Size())] = '\0';
  SetData(buffer.data());
}

int32_t TStringField::AsInteger() const {
  int64_t value = AsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX)
    DatabaseErrorFmt(msg::kInvalidIntegerValue, {AsString(), FieldName()});
  return static_cast<int32_t>(value);
}

void TStringField::SetAsInteger(int32_t value) { SetAsString(IntToText(value)); }

int64_t TStringField::AsLargeInt() const {
  std::string text = AsString();
  int64_t value;
  if (!TextToInt64(text, value)) DatabaseErrorFmt(msg::kInvalidIntegerValue, {text, FieldName()});
  return value;
}

void TStringField::SetAsLargeInt(int64_t value) { SetAsString(IntToText(value)); }

double TStringField::AsFloat() const {
  std::string text = AsString();
  double value;
  if (!TextToFloat(text, value)) DatabaseErrorFmt(msg::kInvalidFloatValue, {text, FieldName()});
  return value;
}

void TStringField::SetAsFloat(double value) { SetAsString(FloatToText(value)); }

bool TStringField::AsBoolean() const {
  std::string text = AsString();
  return !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
}

void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }

TDateTime TStringField::AsDateTime() const {
  std::string text = AsString();
  TDateTime value;
  if (!TextToDateTime(text, value)) DatabaseErrorFmt(msg::kInvalidDateValue, {text, FieldName()});
  return value;
}

void TStringField::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToText(value)); }

Variant TStringField::AsVariant() const {
  auto value = GetValue();
  return value ? Variant(*value) : Variant::Null();
}

void TStringField::SetAsVariant(const Variant& value) {
  if (value.IsNull() || value.IsEmpty())
    Clear();
  else
    SetAsString(value.AsString());
}

}  // namespace db
