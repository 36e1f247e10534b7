// EzeDatabaseError and the components' string table.
#include "zeclient/components/database_error.h"

#include <mutex>

#include "zeclient/base/result_codes.h"

namespace ze {
namespace {

// The mutex guards both the open flag and the resource, so the first uses made together open the
// table only once.
struct DatasetTable {
  std::mutex mutex;
  bool open = false;
  TzeStringResource table;
};

// Lives as long as the program: references handed out stay valid.
DatasetTable& Table() {
  static auto* table = new DatasetTable;
  return *table;
}

}  // namespace

const TzeStringResource& DatasetStrings() {
  DatasetTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  // Opened on first use; a shutdown clears the flag, so the next call opens it again.
  if (!t.open) {
    t.table.Open(0, kDatasetErrorStrings);
    t.open = true;
  }
  return t.table;
}

// Closes the table and clears the flag; a later DatasetStrings call reopens it.
void DatasetStringsShutDown() {
  DatasetTable& t = Table();
  std::lock_guard<std::mutex> guard(t.mutex);
  t.table.Close();
  t.open = false;
}

std::string DatasetText(int32_t id) { return DatasetStrings().GetString(id); }

std::string DatasetTextFmt(int32_t id, std::initializer_list<rtl::FormatArg> args) {
  const std::string text = DatasetText(id);
  // A text whose placeholders the arguments don't fit comes back raw: kDsNoOwner with no arguments
  // keeps both "%s".
  try {
    return rtl::Format(text, args);
  } catch (const rtl::EConvertError&) {
    return text;
  }
}

EzeDatabaseError EzeDatabaseError::CreateMsg(const std::string& text) {
  return EzeDatabaseError(DatasetTextFmt(kDsNoErrorCode, {text}), 0);
}

EzeDatabaseError EzeDatabaseError::CreateCode(int32_t code) {
  // Kept as its low 16 bits, unsigned: -1 gives 0xFFFF (65535) and 0x12202 gives 0x2202 (8706).
  // The value fills both the hexadecimal and the decimal placeholder, while the error keeps the
  // full code.
  const int code16 = static_cast<uint16_t>(code);
  return EzeDatabaseError(
      DatasetTextFmt(kDsWithErrorCode, {BdeErrorString(static_cast<uint32_t>(code16)), code16, code16}),
      code);
}

EzeDatabaseError EzeDatabaseError::CreateForComponent(const classes::TComponent* component,
                                                      const std::string& text) {
  // The component part is "<nil pointer>" for none, "<unnamed <class> instance>" for an empty
  // name, and otherwise the name itself.
  std::string part;
  if (component == nullptr) {
    part = DatasetText(kDsNilPointer);
  } else if (component->Name().empty()) {
    part = DatasetTextFmt(kDsUnnamedInstance, {component->ClassName()});
  } else {
    part = component->Name();
  }
  return EzeDatabaseError(DatasetTextFmt(kDsComponentNoErrorCode, {part, text}), 0);
}

int32_t RaiseIfError(int32_t code) {
  // Only the low 16 bits decide, so 0x10000 passes and is returned as it is.
  if ((code & 0xFFFF) != 0) throw EzeDatabaseError::CreateCode(code);
  return code;
}

// Raises whatever the code, 0 included.
void RaiseResultError(int32_t code) { throw EzeDatabaseError::CreateCode(code); }

void RaiseTextError(const std::string& text) { throw EzeDatabaseError::CreateMsg(text); }

void RaiseComponentError(const classes::TComponent* component, const std::string& text) {
  throw EzeDatabaseError::CreateForComponent(component, text);
}

}  // namespace ze
