/*
 * Runs table-driven cases through CompareFilterValues, one or more per kind, each building both
 * operands from Value records of type, constant flag and bytes. The expected result is -1, 0 or 1.
 * The cases pin signedness, cross-kind conversion, date and time scaling, case folding, partial
 * text and reads that stop at a value's length.
 */
#include "zeclient/engine/filter_compare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zeclient/base/le_bytes.h"
#include "zeclient/engine/bde_records.h"

namespace ze {
namespace {

// Operands over bytes the case keeps alive.
struct Value {
  // A ZovadEzare code when constant is false, a BDE type when it is true.
  uint16_t type;
  bool constant;
  std::string bytes;

  // The operand points into bytes, so it is valid only while this Value lives and is unchanged.
  // The table keeps every Value for the whole loop.
  TFilterOperand Operand() const {
    TFilterOperand op;
    op.type = type;
    op.constant = constant;
    // The length is cut to 16 bits; every case here is far below that.
    op.length = static_cast<uint16_t>(bytes.size());
    op.value = reinterpret_cast<const uint8_t*>(bytes.data());
    return op;
  }
};

// Copies the value's bytes in host order, used as the record layout's order.
template <class T>
std::string LE(T v) {
  std::string s(sizeof(T), '\0');
  std::memcpy(s.data(), &v, sizeof(T));  // the test machine is little-endian, as the layout
  return s;
}

Value Field(uint16_t type, std::string bytes) { return {type, false, std::move(bytes)}; }
Value Const(uint16_t type, std::string bytes) { return {type, true, std::move(bytes)}; }

// Each row's what label names the behaviour pinned. The second operand is always the one converted
// to the first operand's kind.
TEST(FilterCompareTest, EachKindOrdersItsOwnWay) {
  const struct {
    const char* what;
    Value first, second;
    uint16_t partial;
    bool caseInsensitive;
    int expected;
  } cases[] = {
      {"8-bit integer is signed", Field(6, "\xff"), Const(fldINT16, LE<int16_t>(0)), 0, false, -1},
      {"byte is unsigned", Field(3, "\xff"), Const(fldINT16, LE<int16_t>(0)), 0, false, 1},
      {"32-bit word is unsigned", Field(5, LE<uint32_t>(0xFFFFFFFF)), Const(fldINT32, LE<int32_t>(1)), 0, false, 1},
      {"comp", Field(13, LE<int64_t>(1LL << 40)), Const(fldINT32, LE<int32_t>(7)), 0, false, 1},
      {"UINT32 constant first", Const(fldUINT32, LE<uint32_t>(0x80000000)), Field(8, LE<int32_t>(-1)), 0, false, 1},
      {"integer against a float constant cuts the fraction", Field(8, LE<int32_t>(2)), Const(fldFLOAT, LE(2.9)), 0, false, 0},
      {"single", Field(10, LE(1.5f)), Const(fldFLOAT, LE(1.25)), 0, false, 1},
      {"currency", Field(14, LE<int64_t>(123456)), Const(fldFLOAT, LE(12.3456)), 0, false, 0},
      {"extended", Field(12, std::string("\x00\x00\x00\x00\x00\x00\x00\x80\xff\x3f", 10)), Const(fldFLOAT, LE(1.0)), 0, false, 0},
      {"date against a BDE day count", Field(15, LE<int32_t>(146097)), Const(fldDATE, LE<int32_t>(730120)), 0, false, 0},
      {"date before", Field(15, LE<int32_t>(146096)), Const(fldDATE, LE<int32_t>(730120)), 0, false, -1},
      {"time of day", Field(16, LE<int32_t>(43200)), Const(fldTIME, LE<uint32_t>(43200000)), 0, false, 0},
      {"date-time", Field(17, LE(730120.5)), Const(fldTIMESTAMP, LE(730120.5 * 86400000.0)), 0, false, 0},
      {"false before true", Field(0, "\x00"), Const(fldBOOL, LE<int16_t>(-1)), 0, false, -1},
      {"true equals true", Field(0, "\x01"), Const(fldBOOL, LE<int16_t>(1)), 0, false, 0},
      {"text, this case", Field(48, std::string("Abc\0\0\0", 6)), Const(fldZSTRING, std::string("abc\0", 4)), 0, false, -1},
      {"text, any case", Field(48, std::string("Abc\0\0\0", 6)), Const(fldZSTRING, std::string("abc\0", 4)), 0, true, 0},
      {"accented letters fold", Field(48, std::string("\xc9RICA\0", 6)), Const(fldZSTRING, std::string("\xe9rica\0", 6)), 0, true, 0},
      {"partial", Field(49, std::string("ABCDEF\0", 7)), Const(fldZSTRING, std::string("ABX\0", 4)), 2, false, 0},
      {"longer text after its start", Field(48, std::string("ABCDEF\0", 7)), Const(fldZSTRING, std::string("ABC\0", 4)), 0, false, 1},
      {"short string", Field(46, std::string("\x03" "ABCzz", 6)), Const(fldZSTRING, std::string("ABC\0", 4)), 0, false, 0},
      {"short string length past its field", Field(47, std::string("\xff" "AB", 3)), Const(fldZSTRING, std::string("AB\0", 3)), 0, false, 0},
      {"character", Field(1, "M"), Const(fldZSTRING, std::string("M\0", 2)), 0, false, 0},
      {"constant text without terminator", Field(48, std::string("AB\0", 3)), Const(fldZSTRING, "AB"), 0, false, 0},
      {"bytes", Field(45, "\x01\x02\x03"), Const(fldBYTES, "\x01\x02"), 0, false, 0},
      {"bytes differ", Field(45, "\x01\x03"), Const(fldBYTES, "\x01\x02"), 0, false, 1},
      {"a value too short for its type counts as zero", Field(8, "\x05"), Const(fldINT32, LE<int32_t>(0)), 0, false, 0},
  };
  // The label is printed on a mismatch, so a failing row names itself.
  for (const auto& c : cases) {
    EXPECT_EQ(CompareFilterValues(c.first.Operand(), c.second.Operand(), c.partial,
                                  c.caseInsensitive),
              c.expected)
        << c.what;
  }
}

}  // namespace
}  // namespace ze
