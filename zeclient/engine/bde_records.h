// The BDE-style records that cross the call interface, each laid out once here and read and
// written field by field at the offsets below (little-endian words; Booleans are 16-bit words, -1
// for true; texts zero-terminated in fixed-width fields, cut to fit with their terminator).
// Records that carry pointers (FILTERInfo) are native structs only.
//
// FLDDesc, field descriptor, 62 bytes
//     0  2  field number (1-based)          42  2  offset in the record
//     2 32  name                            44  2  length
//    34  2  field type                      46  2  null offset
//    36  2  subtype                         48  4  validity kind (0 none, 1 has checks)
//    38  2  units 1                         52  4  rights
//    40  2  units 2                         56  2  calculated flag;  58 4 reserved
//
// IDXDesc, index descriptor, 893 bytes
//     0 261 name              335  2 subset                 381 221 key expression
//   261  2  index id          337  2 expression index       602 221 key condition
//   263 32  tag name          339  2 cost                   823  2  case-insensitive
//   295 32  format            341  2 fields in key          825  2  block size
//   327  2  primary           343  2 key length             827  2  restructure number
//   329  2  unique            345  2 out of date            829 32  16 descending flags
//   331  2  descending        347  2 key expression type    861 32  16 reserved words
//   333  2  maintained        349 32 key fields (16 words, 1-based field numbers)
//
// VCHKDesc, validity descriptor, 1219 bytes
//     0  2  field number      8  2  has default       522 256 default value
//     2  2  required         10 256 minimum value     778 176 picture
//     4  2  has minimum     266 256 maximum value     954 265 lookup data (left zero)
//     6  2  has maximum
//
// CURProps, cursor properties, 427 bytes (every byte not listed is 0)
//     0 261 table name              305  2 validity checks        331  4 translate mode
//   261  2  file name size          309  2 bookmark size          339  2 rights
//   263 32  table type              311  2 bookmarks stable       391  2 filters
//   295  2  fields                  313  4 open mode
//   297  2  record size             317  4 share mode
//   299  2  record buffer size      321  2 indexed
//   301  2  key size                323  2 sequence numbers
//   303  2  indexes
//
// DBDesc, database description, 357 bytes
//     0 32  name     32 32  text     64 261  physical path     325 32  database type
//
// Table-list row, 574 bytes
//     0 261 table name     522  4 extension      558 4 date    566 4 size      572 2 synonym
//   261 261 file name      526 32 table type     562 4 time    570 2 view
//
// Session records: CLIENTInfo 327 (0 32 name, 32 2 sessions, 34 261 work directory, 295 32
// language); driver description 156 (0 32 driver name, rest 0); SESInfo 562 (0 2 session number,
// 2 32 name, 34 2 databases, 36 2 cursors, 38 2 lock wait, 40 261 network directory, 301 261
// private directory); system configuration 346, system information 14 (8 2 sessions), system
// version 32, all else 0; date format 9 (0 4 separator, 4 mode, 5 four-digit year, 6 year biased,
// 7 month leading zero, 8 day leading zero, one byte each); number format 4 (0 decimal separator,
// 1 thousand separator, 2 decimal digits, 3 leading zero); time format 16 (0 separator, 1
// twelve-hour, 2 6 AM text, 8 6 PM text, 14 seconds, 15 milliseconds); transaction information
// 10 (0 4 state, 4 4 isolation level, 8 2 nesting).
//
// Every Write* fills the whole record (zero-filling first) into a buffer that must hold it, every
// Read* reads one from a buffer that must hold it: a shorter buffer raises std::out_of_range.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace ze {

// BDE logical field types and subtypes.
inline constexpr uint16_t fldUNKNOWN = 0;
inline constexpr uint16_t fldZSTRING = 1;
inline constexpr uint16_t fldDATE = 2;
inline constexpr uint16_t fldBLOB = 3;
inline constexpr uint16_t fldBOOL = 4;
inline constexpr uint16_t fldINT16 = 5;
inline constexpr uint16_t fldINT32 = 6;
inline constexpr uint16_t fldFLOAT = 7;
inline constexpr uint16_t fldBCD = 8;
inline constexpr uint16_t fldBYTES = 9;
inline constexpr uint16_t fldTIME = 10;
inline constexpr uint16_t fldTIMESTAMP = 11;
inline constexpr uint16_t fldUINT16 = 12;
inline constexpr uint16_t fldUINT32 = 13;
inline constexpr uint16_t fldFLOATIEEE = 14;
inline constexpr uint16_t fldVARBYTES = 15;
inline constexpr uint16_t fldstMONEY = 21;
inline constexpr uint16_t fldstMEMO = 22;
inline constexpr uint16_t fldstBINARY = 23;
inline constexpr uint16_t fldstFMTMEMO = 24;
inline constexpr uint16_t fldstOLEOBJ = 25;
inline constexpr uint16_t fldstGRAPHIC = 26;
inline constexpr uint16_t fldstDBSOLEOBJ = 27;
inline constexpr uint16_t fldstTYPEDBINARY = 28;
inline constexpr uint16_t fldstAUTOINC = 29;

// ----- FLDDesc
inline constexpr size_t kFldDescSize = 62;
inline constexpr size_t kFldDescLengthOffset = 44;

struct FLDDesc {
  uint16_t number = 0;
  std::string name;  // at most 31 characters
  uint16_t type = 0;
  uint16_t subType = 0;
  int16_t units1 = 0;
  int16_t units2 = 0;
  uint16_t offset = 0;
  uint16_t length = 0;
  uint16_t nullOffset = 0;
  uint32_t validity = 0;
  uint32_t rights = 0;
  bool calculated = false;

  bool operator==(const FLDDesc&) const = default;
};
void WriteFldDesc(const FLDDesc& desc, std::span<uint8_t> out);
FLDDesc ReadFldDesc(std::span<const uint8_t> in);

// ----- IDXDesc
inline constexpr size_t kIdxDescSize = 893;
inline constexpr size_t kIdxMaxKeyFields = 16;
inline constexpr size_t kIdxIdOffset = 261;

struct IDXDesc {
  std::string name;     // at most 260
  uint16_t indexId = 0;
  std::string tagName;  // at most 31
  std::string format;   // at most 31
  bool primary = false;
  bool unique = false;
  bool descending = false;
  bool maintained = false;
  bool subset = false;
  bool expressionIndex = false;
  uint16_t cost = 0;
  uint16_t fieldsInKey = 0;
  uint16_t keyLength = 0;
  bool outOfDate = false;
  uint16_t keyExpressionType = 0;
  std::array<uint16_t, kIdxMaxKeyFields> keyFields{};  // 1-based field numbers
  std::string keyExpression;  // at most 220
  std::string keyCondition;   // at most 220
  bool caseInsensitive = false;
  uint16_t blockSize = 0;
  uint16_t restructureNumber = 0;
  std::array<bool, kIdxMaxKeyFields> descendingFields{};

  bool operator==(const IDXDesc&) const = default;
};
void WriteIdxDesc(const IDXDesc& desc, std::span<uint8_t> out);
IDXDesc ReadIdxDesc(std::span<const uint8_t> in);

// ----- VCHKDesc
inline constexpr size_t kVchkDescSize = 1219;
inline constexpr size_t kVchkValueSize = 256;
inline constexpr size_t kVchkPictureSize = 176;

struct VCHKDesc {
  uint16_t fieldNumber = 0;
  bool required = false;
  bool hasMinimum = false;
  bool hasMaximum = false;
  bool hasDefault = false;
  std::array<uint8_t, kVchkValueSize> minimum{};
  std::array<uint8_t, kVchkValueSize> maximum{};
  std::array<uint8_t, kVchkValueSize> defaultValue{};
  std::string picture;  // at most 175

  bool operator==(const VCHKDesc&) const = default;
};
void WriteVchkDesc(const VCHKDesc& desc, std::span<uint8_t> out);
VCHKDesc ReadVchkDesc(std::span<const uint8_t> in);

// ----- CURProps
inline constexpr size_t kCurPropsSize = 427;

struct CURProps {
  std::string tableName;  // at most 260
  uint16_t fileNameSize = 0;
  std::string tableType;  // at most 31
  uint16_t fields = 0;
  uint16_t recordSize = 0;
  uint16_t recordBufferSize = 0;
  uint16_t keySize = 0;
  uint16_t indexes = 0;
  uint16_t validityChecks = 0;
  uint16_t bookmarkSize = 0;
  bool bookmarksStable = false;
  uint32_t openMode = 0;
  uint32_t shareMode = 0;
  bool indexed = false;
  bool sequenceNumbers = false;
  uint32_t translateMode = 0;
  uint16_t rights = 0;
  uint16_t filters = 0;

  bool operator==(const CURProps&) const = default;
};
void WriteCurProps(const CURProps& props, std::span<uint8_t> out);
CURProps ReadCurProps(std::span<const uint8_t> in);

// ----- DBDesc
inline constexpr size_t kDbDescSize = 357;
inline constexpr size_t kDbDescTypeOffset = 325;

struct DBDesc {
  std::string name;          // at most 31
  std::string text;          // at most 31
  std::string physicalPath;  // at most 260
  std::string databaseType;  // at most 31

  bool operator==(const DBDesc&) const = default;
};
void WriteDbDesc(const DBDesc& desc, std::span<uint8_t> out);
DBDesc ReadDbDesc(std::span<const uint8_t> in);

// ----- Table-list row
inline constexpr size_t kTableRowSize = 574;

struct TableListRow {
  std::string tableName;  // at most 260
  std::string fileName;   // at most 260
  std::string extension;  // at most 3
  std::string tableType;  // at most 31
  uint32_t date = 0;
  uint32_t time = 0;
  uint32_t size = 0;
  bool view = false;
  bool synonym = false;

  bool operator==(const TableListRow&) const = default;
};
void WriteTableListRow(const TableListRow& row, std::span<uint8_t> out);
TableListRow ReadTableListRow(std::span<const uint8_t> in);

// ----- Session records
inline constexpr size_t kClientInfoSize = 327;
inline constexpr size_t kDriverDescSize = 156;
inline constexpr size_t kSesInfoSize = 562;
inline constexpr size_t kSysConfigSize = 346;
inline constexpr size_t kSysInfoSize = 14;
inline constexpr size_t kSysVersionSize = 32;
inline constexpr size_t kDateFormatSize = 9;
inline constexpr size_t kNumberFormatSize = 4;
inline constexpr size_t kTimeFormatSize = 16;
inline constexpr size_t kTranInfoSize = 10;

struct CLIENTInfo {
  std::string name;  // at most 31
  uint16_t sessions = 0;
  std::string workDirectory;  // at most 260
  std::string language;       // at most 31

  bool operator==(const CLIENTInfo&) const = default;
};
void WriteClientInfo(const CLIENTInfo& info, std::span<uint8_t> out);
CLIENTInfo ReadClientInfo(std::span<const uint8_t> in);

// Only the driver name is filled; the rest of the 156 bytes is zero.
void WriteDriverDesc(std::string_view driverName, std::span<uint8_t> out);
std::string ReadDriverDescName(std::span<const uint8_t> in);

struct SESInfo {
  uint16_t sessionNumber = 0;
  std::string name;  // at most 31
  uint16_t databases = 0;
  uint16_t cursors = 0;
  int16_t lockWait = 0;
  std::string networkDirectory;  // at most 260
  std::string privateDirectory;  // at most 260

  bool operator==(const SESInfo&) const = default;
};
void WriteSesInfo(const SESInfo& info, std::span<uint8_t> out);
SESInfo ReadSesInfo(std::span<const uint8_t> in);

// System information: only the session count is filled.
void WriteSysInfo(uint16_t sessions, std::span<uint8_t> out);
uint16_t ReadSysInfoSessions(std::span<const uint8_t> in);

struct FMTDate {
  std::string separator;  // at most 3
  uint8_t mode = 0;
  bool fourDigitYear = false;
  bool yearBiased = false;
  bool monthLeadingZero = false;
  bool dayLeadingZero = false;

  bool operator==(const FMTDate&) const = default;
};
void WriteDateFormat(const FMTDate& format, std::span<uint8_t> out);
FMTDate ReadDateFormat(std::span<const uint8_t> in);

struct FMTNumber {
  char decimalSeparator = 0;
  char thousandSeparator = 0;
  uint8_t decimalDigits = 0;
  bool leadingZero = false;

  bool operator==(const FMTNumber&) const = default;
};
void WriteNumberFormat(const FMTNumber& format, std::span<uint8_t> out);
FMTNumber ReadNumberFormat(std::span<const uint8_t> in);

struct FMTTime {
  char separator = 0;
  bool twelveHour = false;
  std::string amText;  // at most 5
  std::string pmText;  // at most 5
  bool seconds = false;
  bool milliseconds = false;

  bool operator==(const FMTTime&) const = default;
};
void WriteTimeFormat(const FMTTime& format, std::span<uint8_t> out);
FMTTime ReadTimeFormat(std::span<const uint8_t> in);

struct XInfo {
  uint32_t state = 0;
  uint32_t isolation = 0;
  uint16_t nesting = 0;

  bool operator==(const XInfo&) const = default;
};
void WriteTranInfo(const XInfo& info, std::span<uint8_t> out);
XInfo ReadTranInfo(std::span<const uint8_t> in);

// ----- CANExpr, the filter expression tree (node class and operator 32-bit, the rest words)
//   header   0 version  2 total size  4 node count  6 node-area start  8 literal-area start
//   unary    0 class 1, 4 operator, 8 operand node
//   binary   0 class 2, 4 operator, 8 first operand node, 10 second operand node
//   compare  0 class 3, 4 operator, 8 case-insensitive, 10 partial length, 12 first, 14 second
//   field    0 class 4, 4 operator, 8 field number (1-based), 10 name (literal offset, #0-ended)
//   constant 0 class 5, 4 operator, 8 BDE field type, 10 size, 12 value (literal offset)
//   continue 0 class 7, 4 operator, 8 continue flag
// Node offsets count from the node-area start, literal offsets from the literal-area start. The
// readers below check every offset against the tree's bytes: a tree cannot make them read outside.
inline constexpr size_t kCanHeaderSize = 10;

struct CANHdr {
  uint16_t version = 0;
  uint16_t totalSize = 0;
  uint16_t nodeCount = 0;
  uint16_t nodeStart = 0;
  uint16_t literalStart = 0;
};

struct CANNode {
  uint32_t nodeClass = 0;
  uint32_t op = 0;
  uint16_t operand1 = 0;  // unary, binary, compare
  uint16_t operand2 = 0;  // binary, compare
  bool caseInsensitive = false;  // compare
  uint16_t partialLength = 0;    // compare
  uint16_t fieldNumber = 0;      // field
  uint16_t nameOffset = 0;       // field
  uint16_t constType = 0;        // constant
  uint16_t constSize = 0;        // constant
  uint16_t constOffset = 0;      // constant
  uint16_t continueFlag = 0;     // continue
};

// False when the tree is shorter than its header.
bool ReadCanHeader(std::span<const uint8_t> tree, CANHdr& header);
// The node at an offset of the node area; false when it does not lie wholly inside the tree.
bool ReadCanNode(std::span<const uint8_t> tree, const CANHdr& header, size_t nodeOffset,
                 CANNode& node);
// The size bytes of a literal; false when they do not lie wholly inside the tree.
bool CanLiteral(std::span<const uint8_t> tree, const CANHdr& header, size_t literalOffset,
                size_t size, std::span<const uint8_t>& value);
// A #0-ended literal text; false when it starts outside the tree or has no #0 inside it.
bool CanLiteralText(std::span<const uint8_t> tree, const CANHdr& header, size_t literalOffset,
                    std::string& text);

// ----- FILTERInfo: carries pointers, so it is a native record only
class TttFilterListItem;

// A record filter: client data, record buffer, record number -> nonzero when the record passes
// (-2 rejects at once when the filter may abort).
using TFilterCallback =
    std::function<int16_t(uintptr_t clientData, const uint8_t* record, int32_t recordNumber)>;

struct FILTERInfo {
  uint16_t number = 0;
  TttFilterListItem* filter = nullptr;
  uintptr_t clientData = 0;
  uint16_t priority = 0;
  bool canAbort = false;
  TFilterCallback callback;
  const uint8_t* tree = nullptr;
  bool active = false;
};

// ----- Zero-terminated text in a fixed-width field
// Writes text cut to width - 1 characters and zero-fills the rest of the field.
void PutZText(std::span<uint8_t> buf, size_t offset, size_t width, std::string_view text);
// Reads up to the first zero, never past the field.
std::string GetZText(std::span<const uint8_t> buf, size_t offset, size_t width);

}  // namespace ze
