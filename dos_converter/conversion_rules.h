// The value rules of the conversion: how a value of an MS-DOS table becomes the value of a
// ZovadEzare field where it cannot be copied as it is. The MS-DOS editions kept two-digit years,
// one-letter codes and fixed-width numeric codes; the Windows tables want four-digit years, their
// own codes and zero-padded texts.
//
// Rule names are matched exactly (letter case counts). The empty name and any unknown name give the
// value back unchanged.
//
//   "99" "999" "9999" "99999" "999999"   number of the text, zero-padded to 2..6 digits (text)
//   "INC3" "INC5" "INC6"                  the same to 3, 5, 6 digits (the runner counts these
//                                         itself when it numbers records)
//   "INCREMENT"                           number of the text, as an integer
//   "Zero"                                the integer 0
//   "CCBEM"                               the text "001"
//   "CODORD" / "CODORDA"                  the account code of the level the value holds, with /
//                                         without the fifth level (see account_codes.h)
//   "LUCRO"                               M P E R -> "02" "03" "07" "06"; anything else kept
//   "MICRO"                               "01" for "S", else "03"
//   "DATEX"                               "mmyy" with yy 96..02 -> "mm" + four-digit year
//   "PROCE"                               true for "MATRIZ"
//   "PARDEPRE"                            0, or for a positive number 1/2/3 for " C "/" I "/" S "
//                                         in the text (the last one found wins)
//   "TIPOCONTA"                           the integer 3
//   "BOOLEAN"                             true for "S"
//
// "Number of the text" is the whole number the value's text stands for, 0 when it stands for none;
// these rules read a Null value as an empty text. "CODORD" and "CODORDA" need the value's text
// and raise db::EVariantError for a Null value; "DATEX" gives a Null value (a blank date) back.
// Letter codes are compared exactly, without trimming; a Null value or a value of another type
// matches none of them.
#pragma once

#include <string_view>

#include "dos_converter/account_codes.h"
#include "platform/dataset/variant.h"

namespace gralen {

// secondValue is read by "CODORD" and "CODORDA" only (a code equal to 1, 2 or 3 as a number keeps
// only the built code's first character); number by "PARDEPRE" only. levels holds the counters
// the account-code rules build from.
db::Variant ApplyConversionRule(std::string_view rule, const db::Variant& value,
                                const db::Variant& secondValue, double number,
                                const TAccountLevels& levels);

}  // namespace gralen
