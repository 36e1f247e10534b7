// The operands of a filter expression tree and how two of them are ordered.
#pragma once

#include <cstdint>

namespace ze {

// The value of a leaf of the tree: a field of the record or a constant of the tree.
struct TFilterOperand {
  uint16_t type = 0;    // the ZovadEzare field type of a field, the BDE field type of a constant
  uint16_t length = 0;  // bytes at value
  const uint8_t* value = nullptr;
  bool blank = false;
  bool constant = false;
};

// -1, 0 or 1 as first orders before, with or after second, both taken as the kind the first
// operand's type gives, tried in this order:
//   whole numbers     constant INT16, INT32, UINT16, UINT32; field byte, word, 32-bit word, 8-,
//                     16- and 32-bit integer, auto-increment, comp
//   floating point    constant FLOAT, FLOATIEEE; field single, double, extended, currency
//   days              constant DATE (day count), TIME and TIMESTAMP (milliseconds / 86 400 000);
//                     field date, time (as a time of day), date-time (as stored)
//   Boolean           constant BOOL; field boolean (false orders before true)
//   text              constant ZSTRING; field character, short strings, zero-terminated strings:
//                     compared up to partialLength characters when it is nonzero, ignoring case
//                     (Windows-1252 letters) when caseInsensitive is set, else byte by byte
//   anything else     byte by byte over the shorter of the two lengths
// A second operand of another kind is converted to the first one's kind (a fraction is cut off
// towards zero when it becomes a whole number; text counts as 0, and a value of no text kind as
// empty text). Values are read
// within their lengths only: text without a terminator ends at the end of its field, and a value
// too short for its type counts as zero.
int CompareFilterValues(const TFilterOperand& first, const TFilterOperand& second,
                        uint16_t partialLength, bool caseInsensitive);

}  // namespace ze
