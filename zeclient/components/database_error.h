// EzeDatabaseError: the exception the dataset components raise, in its three message forms, the
// operations that raise it, and the components' string table ZE_DATASET_ERROR_STRINGS.
//
//   CreateMsg(text)                    "ZovadEzare: <text> [no error code]"                 code 0
//   CreateCode(code)                   "ZovadEzare: <code's text> [$<hex>/<decimal>]"       the code
//   CreateForComponent(component, t)   "ZovadEzare: <component>: <t> [no error code]"       code 0
// The code is shown as an unsigned 16-bit number in upper-case hexadecimal without leading zeros
// ("[$2C0E/11278]"). The component part is the component's name, "<unnamed <class> instance>"
// for a component without one, "<nil pointer>" for none.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/classes/component.h"
#include "platform/dataset/db_errors.h"
#include "platform/kernel/format.h"
#include "zeclient/base/string_resource.h"

namespace ze {

// Ids of ZE_DATASET_ERROR_STRINGS read by this layer (the table holds 54528 to 54579).
inline constexpr int32_t kDsNoErrorCode = 54528;         // "ZovadEzare: %s [no error code]"
inline constexpr int32_t kDsWithErrorCode = 54529;       // "ZovadEzare: %s [$%x/%d]"
inline constexpr int32_t kDsNilPointer = 54530;          // "<nil pointer>"
inline constexpr int32_t kDsUnnamedInstance = 54531;     // "<unnamed %s instance>"
inline constexpr int32_t kDsComponentNoErrorCode = 54532;  // "ZovadEzare: %s: %s [no error code]"
inline constexpr int32_t kDsItemNotFound = 54533;
inline constexpr int32_t kDsMustBeClosed = 54534;
inline constexpr int32_t kDsMustBeOpen = 54535;
inline constexpr int32_t kDsNoOwner = 54536;             // [class, name]
inline constexpr int32_t kDsNoName = 54537;
inline constexpr int32_t kDsNoOwnerName = 54538;

// The components' string table: opened on first use, closed by DatasetStringsShutDown (the next
// use opens it again). Raises EzeStringResourceError when it cannot be opened.
const TzeStringResource& DatasetStrings();
void DatasetStringsShutDown();
// A text of the table, and the same formatted (the text as it stands should the arguments not
// fit its placeholders).
std::string DatasetText(int32_t id);
std::string DatasetTextFmt(int32_t id, std::initializer_list<rtl::FormatArg> args);

class EzeDatabaseError : public db::EDatabaseError {
 public:
  static EzeDatabaseError CreateMsg(const std::string& text);
  static EzeDatabaseError CreateCode(int32_t code);
  static EzeDatabaseError CreateForComponent(const classes::TComponent* component,
                                             const std::string& text);

  int32_t ErrorCode() const { return errorCode_; }

 private:
  EzeDatabaseError(std::string message, int32_t code)
      : db::EDatabaseError(std::move(message)), errorCode_(code) {}

  int32_t errorCode_;
};

// Raises CreateCode when the low 16 bits of the code are not 0; else returns the code. The
// components check every engine call with it.
int32_t RaiseIfError(int32_t code);
[[noreturn]] void RaiseResultError(int32_t code);
[[noreturn]] void RaiseTextError(const std::string& text);
[[noreturn]] void RaiseComponentError(const classes::TComponent* component,
                                      const std::string& text);

}  // namespace ze
