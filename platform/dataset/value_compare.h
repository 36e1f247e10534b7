// Orders field values the way the in-memory dataset keys and ranges them, and tells the text
// kinds of field apart.
#pragma once

#include "platform/dataset/db_types.h"
#include "platform/dataset/variant.h"

namespace db {

// String, fixed-char and memo kinds: compared as text.
bool IsTextFieldType(TFieldType type);

// -1, 0 or 1. Null sorts before every value; text and bytes compare bytewise, booleans false
// before true, whole numbers exactly, the rest as doubles.
int CompareFieldValues(const Variant& a, const Variant& b, TFieldType type);

}  // namespace db
