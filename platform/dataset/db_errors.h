// Errors of the dataset model and every text they carry, kept in this one place.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/kernel/exception.h"

namespace db {

// Only a pointer to the dataset is needed, so a declaration is enough for DatabaseError's
// parameter.
class TDataSet;

// The error of dataset operations: a closed dataset, a missing field, a wrong state, a bad value.
class EDatabaseError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// A variant that cannot be converted to the type asked for.
class EVariantError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// A filter text that cannot be read (syntax, unknown field, type mismatch).
class EFilterExprError : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

namespace msg {
// Dataset state and operations.
inline constexpr const char* kDataSetClosed = "Cannot perform this operation on a closed dataset";
// Texts without %s take no arguments; FormatText copies them unchanged and ignores any passed.
inline constexpr const char* kDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* kNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* kDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* kDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* kRecordNotFound = "Record not found";
inline constexpr const char* kBookmarkNotFound = "Bookmark not found";
inline constexpr const char* kNoBlobStream = "Field '%s' has no BLOB stream in this dataset";
inline constexpr const char* kCircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* kNotIndexField = "Field '%s' is not an index field";
inline constexpr const char* kRecordsDoNotMatch =
    "Field definitions do not match the records held; empty the dataset first";
inline constexpr const char* kOperationAborted = "Operation aborted";
inline constexpr const char* kStreamWriteError = "Stream write error";
inline constexpr const char* kUnknownException = "Unknown exception";
inline constexpr const char* kBufferSizeInvalid = "Record buffer size must be greater than zero";
// Fields and field definitions.
inline constexpr const char* kFieldNotFound = "Field '%s' not found";
inline constexpr const char* kFieldNameEmpty = "A field definition needs a name";
// Raised by TFields::Add, whose name check is case-insensitive, so names that differ only in case
// also count as duplicates.
inline constexpr const char* kDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* kFieldRequired = "Field '%s' must have a value";
inline constexpr const char* kFieldReadOnly = "Field '%s' cannot be modified";
// Arguments in order: the field name, then the name of the type asked for; TField::AccessError
// passes exactly these two.
inline constexpr const char* kFieldAccessError = "Cannot access field '%s' as type %s";
// Three arguments: field name, expected type, actual type; FieldTypeName gives printable names for
// the types.
inline constexpr const char* kFieldTypeMismatch =
    "Type mismatch for field '%s', expecting: %s actual: %s";
// The size comes first and the field name second, the reverse of most field texts; arguments are
// string_views, so the number must already be text.
inline constexpr const char* kFieldSizeInvalid = "Invalid size %s for field '%s'";
inline constexpr const char* kFieldTypeUnsupported = "Field '%s' is of an unsupported type (%s)";
inline constexpr const char* kFieldNoDataSet = "Field '%s' has no dataset";
inline constexpr const char* kInvalidIntegerValue =
    "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* kInvalidFloatValue =
    "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* kInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
// Value text first, field name second; the date-time field passes the text it failed to parse, or
// the number formatted by FloatToText.
inline constexpr const char* kInvalidDateValue =
    "'%s' is not a valid date and time value for field '%s'";
// Four arguments: the rejected value, the field name, then the lower and upper bounds, all as
// text.
inline constexpr const char* kFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
// Arguments: the value's byte count, the field name, then the field's size in bytes.
inline constexpr const char* kValueTooLong =
    "A value of %s bytes does not fit field '%s' of %s bytes";
// Raised by the date-time field when stored bytes decode to a value outside the calendar; one
// argument, the field name.
inline constexpr const char* kInvalidStoredValue = "Field '%s' holds an invalid stored value";
// Index definitions.
inline constexpr const char* kIndexNotFound = "Index '%s' not found";
inline constexpr const char* kNoIndexForFields = "No index for fields '%s'";
inline constexpr const char* kDuplicateIndexName = "Duplicate index name '%s'";
// Variants.
inline constexpr const char* kVarConvert = "Could not convert variant of type (%s) into type (%s)";
inline constexpr const char* kVarOverflow =
    "Overflow while converting variant of type (%s) into type (%s)";
inline constexpr const char* kVarArrayBounds = "Variant array index out of bounds";
inline constexpr const char* kVarNotArray = "Variant is not an array";
// Filter expressions.
inline constexpr const char* kExprSyntax =
    "Filter expression: %s expected but %s found at position %s";
inline constexpr const char* kExprUnterminatedString =
    "Filter expression: unterminated string constant at position %s";
inline constexpr const char* kExprUnterminatedName =
    "Filter expression: unterminated field name at position %s";
// The offending character comes first, as text, then the position.
inline constexpr const char* kExprInvalidChar =
    "Filter expression: invalid character '%s' at position %s";
inline constexpr const char* kExprTypeMismatch =
    "Filter expression: type mismatch in comparison with field '%s'";
// One argument, the name of the field used where a Boolean was expected.
inline constexpr const char* kExprNotBoolean =
    "Filter expression: field '%s' is not of type Boolean";
inline constexpr const char* kExprBadField =
    "Filter expression: field '%s' cannot be used in a filter";
inline constexpr const char* kExprBadNullTest =
    "Filter expression: NULL is only allowed with '=', '<>' and IS";
inline constexpr const char* kExprNoField = "Filter expression: a comparison needs a field";
inline constexpr const char* kExprEmpty = "Filter expression is empty";
inline constexpr const char* kExprTooLarge = "Filter expression is too large";
// The depth limit comes first, then the position where it was exceeded.
inline constexpr const char* kExprTooDeep =
    "Filter expression: nested deeper than %s levels at position %s";
}  // namespace msg

// Replaces each "%s" of the text, in order, with the next argument ("%%" gives "%").
std::string FormatText(std::string_view text, std::initializer_list<std::string_view> args);

// Raises EDatabaseError with the text, prefixed "Name: " when the dataset has a name.
[[noreturn]] void DatabaseError(const std::string& message, const TDataSet* component = nullptr);
// Both raisers are noreturn, so callers may end a value-returning function with them, as TField's
// default accessors do.
[[noreturn]] void DatabaseErrorFmt(std::string_view text,
                                   std::initializer_list<std::string_view> args,
                                   const TDataSet* component = nullptr);

}  // namespace db
