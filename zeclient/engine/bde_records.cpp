// Reading and writing the BDE-style records at their offsets (the table is in bde_records.h).
#include "zeclient/engine/bde_records.h"

#include <algorithm>
#include <cstring>

#include "zeclient/base/le_bytes.h"

namespace ze {
namespace {

// Flags are stored as 16-bit words with true written as all ones; GetBool treats any nonzero word
// as true, so 1 also reads back as true.
constexpr uint16_t kTrue = 0xFFFF;

void PutBool(std::span<uint8_t> b, size_t off, bool v) { PutU16(b, off, v ? kTrue : 0); }
bool GetBool(std::span<const uint8_t> b, size_t off) { return GetU16(b, off) != 0; }

// Zero-fills a record of `size` bytes at the start of out (std::out_of_range when out is shorter).
std::span<uint8_t> Clean(std::span<uint8_t> out, size_t size) {
  CheckField(out.size(), 0, size);
  std::fill_n(out.begin(), size, uint8_t{0});
  return out.first(size);
}

// Applies the same length check for reading, so a short input throws before any field is decoded.
std::span<const uint8_t> Whole(std::span<const uint8_t> in, size_t size) {
  CheckField(in.size(), 0, size);
  return in.first(size);
}

template <size_t N>
void PutBytes(std::span<uint8_t> b, size_t off, const std::array<uint8_t, N>& v) {
  CheckField(b.size(), off, N);
  std::copy(v.begin(), v.end(), b.begin() + static_cast<std::ptrdiff_t>(off));
}

template <size_t N>
void GetBytes(std::span<const uint8_t> b, size_t off, std::array<uint8_t, N>& v) {
  CheckField(b.size(), off, N);
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(off), N, v.begin());
}

}  // namespace

// Writes at most width - 1 characters and zero-fills the rest, so the field always ends in a zero.
// For example, width 4 with "abcdef" stores "abc" and one zero, and "ab" stores "ab" and two
// zeros. A width of 0 writes nothing.
void PutZText(std::span<uint8_t> buf, size_t offset, size_t width, std::string_view text) {
  CheckField(buf.size(), offset, width);
  if (width == 0) return;
  const size_t n = std::min(text.size(), width - 1);
  std::memcpy(buf.data() + offset, text.data(), n);
  std::memset(buf.data() + offset + n, 0, width - n);
}

// strnlen stops at the first zero or after width bytes, so a field with no terminator reads as all
// width bytes and never reads past the field.
std::string GetZText(std::span<const uint8_t> buf, size_t offset, size_t width) {
  CheckField(buf.size(), offset, width);
  const auto* start = reinterpret_cast<const char*>(buf.data() + offset);
  return std::string(start, strnlen(start, width));
}

// ----- FLDDesc

void WriteFldDesc(const FLDDesc& d, std::span<uint8_t> out) {
  auto b = Clean(out, kFldDescSize);
  PutU16(b, 0, d.number);
  PutZText(b, 2, 32, d.name);
  PutU16(b, 34, d.type);
  PutU16(b, 36, d.subType);
  PutI16(b, 38, d.units1);
  PutI16(b, 40, d.units2);
  PutU16(b, 42, d.offset);
  PutU16(b, 44, d.length);
  PutU16(b, 46, d.nullOffset);
  PutU32(b, 48, d.validity);
  PutU32(b, 52, d.rights);
  PutBool(b, 56, d.calculated);
}

FLDDesc ReadFldDesc(std::span<const uint8_t> in) {
  auto b = Whole(in, kFldDescSize);
  FLDDesc d;
  d.number = GetU16(b, 0);
  d.name = GetZText(b, 2, 32);
  d.type = GetU16(b, 34);
  d.subType = GetU16(b, 36);
  d.units1 = GetI16(b, 38);
  d.units2 = GetI16(b, 40);
  d.offset = GetU16(b, 42);
  d.length = GetU16(b, 44);
  d.nullOffset = GetU16(b, 46);
  d.validity = GetU32(b, 48);
  d.rights = GetU32(b, 52);
  d.calculated = GetBool(b, 56);
  return d;
}

// ----- IDXDesc

void WriteIdxDesc(const IDXDesc& d, std::span<uint8_t> out) {
  auto b = Clean(out, kIdxDescSize);
  PutZText(b, 0, 261, d.name);
  PutU16(b, 261, d.indexId);
  PutZText(b, 263, 32, d.tagName);
  PutZText(b, 295, 32, d.format);
  PutBool(b, 327, d.primary);
  PutBool(b, 329, d.unique);
  PutBool(b, 331, d.descending);
  PutBool(b, 333, d.maintained);
  PutBool(b, 335, d.subset);
  PutBool(b, 337, d.expressionIndex);
  PutU16(b, 339, d.cost);
  PutU16(b, 341, d.fieldsInKey);
  PutU16(b, 343, d.keyLength);
  PutBool(b, 345, d.outOfDate);
  PutU16(b, 347, d.keyExpressionType);
  // Key-field numbers start at 349, two bytes apart; keyExpression begins at 381, which leaves
  // room for 16 entries before it.
  for (size_t i = 0; i < kIdxMaxKeyFields; ++i) PutU16(b, 349 + 2 * i, d.keyFields[i]);
  PutZText(b, 381, 221, d.keyExpression);
  PutZText(b, 602, 221, d.keyCondition);
  PutBool(b, 823, d.caseInsensitive);
  PutU16(b, 825, d.blockSize);
  PutU16(b, 827, d.restructureNumber);
  // The descending flags are 16-bit bools like the rest, one per key field, starting at 829.
  for (size_t i = 0; i < kIdxMaxKeyFields; ++i) PutBool(b, 829 + 2 * i, d.descendingFields[i]);
}

IDXDesc ReadIdxDesc(std::span<const uint8_t> in) {
  auto b = Whole(in, kIdxDescSize);
  IDXDesc d;
  d.name = GetZText(b, 0, 261);
  d.indexId = GetU16(b, 261);
  d.tagName = GetZText(b, 263, 32);
  d.format = GetZText(b, 295, 32);
  d.primary = GetBool(b, 327);
  d.unique = GetBool(b, 329);
  d.descending = GetBool(b, 331);
  d.maintained = GetBool(b, 333);
  d.subset = GetBool(b, 335);
  d.expressionIndex = GetBool(b, 337);
  d.cost = GetU16(b, 339);
  d.fieldsInKey = GetU16(b, 341);
  d.keyLength = GetU16(b, 343);
  d.outOfDate = GetBool(b, 345);
  d.keyExpressionType = GetU16(b, 347);
  for (size_t i = 0; i < kIdxMaxKeyFields; ++i) d.keyFields[i] = GetU16(b, 349 + 2 * i);
  d.keyExpression = GetZText(b, 381, 221);
  d.keyCondition = GetZText(b, 602, 221);
  d.caseInsensitive = GetBool(b, 823);
  d.blockSize = GetU16(b, 825);
  d.restructureNumber = GetU16(b, 827);
  for (size_t i = 0; i < kIdxMaxKeyFields; ++i) d.descendingFields[i] = GetBool(b, 829 + 2 * i);
  return d;
}

// ----- VCHKDesc

void WriteVchkDesc(const VCHKDesc& d, std::span<uint8_t> out) {
  auto b = Clean(out, kVchkDescSize);
  PutU16(b, 0, d.fieldNumber);
  PutBool(b, 2, d.required);
  PutBool(b, 4, d.hasMinimum);
  PutBool(b, 6, d.hasMaximum);
  PutBool(b, 8, d.hasDefault);
  // minimum, maximum and defaultValue start 256 bytes apart and are copied raw, whatever their
  // content.
  PutBytes(b, 10, d.minimum);
  PutBytes(b, 266, d.maximum);
  PutBytes(b, 522, d.defaultValue);
  // The picture follows the default value at 778, and its width comes from kVchkPictureSize.
  PutZText(b, 778, kVchkPictureSize, d.picture);
}

VCHKDesc ReadVchkDesc(std::span<const uint8_t> in) {
  auto b = Whole(in, kVchkDescSize);
  VCHKDesc d;
  d.fieldNumber = GetU16(b, 0);
  d.required = GetBool(b, 2);
  d.hasMinimum = GetBool(b, 4);
  d.hasMaximum = GetBool(b, 6);
  d.hasDefault = GetBool(b, 8);
  GetBytes(b, 10, d.minimum);
  GetBytes(b, 266, d.maximum);
  GetBytes(b, 522, d.defaultValue);
  d.picture = GetZText(b, 778, kVchkPictureSize);
  return d;
}

// ----- CURProps

void WriteCurProps(const CURProps& p, std::span<uint8_t> out) {
  auto b = Clean(out, kCurPropsSize);
  PutZText(b, 0, 261, p.tableName);
  PutU16(b, 261, p.fileNameSize);
  PutZText(b, 263, 32, p.tableType);
  PutU16(b, 295, p.fields);
  PutU16(b, 297, p.recordSize);
  PutU16(b, 299, p.recordBufferSize);
  PutU16(b, 301, p.keySize);
  PutU16(b, 303, p.indexes);
  PutU16(b, 305, p.validityChecks);
  // Offset 307 is skipped and keeps the zero from Clean, and ReadCurProps never reads it.
  PutU16(b, 309, p.bookmarkSize);
  PutBool(b, 311, p.bookmarksStable);
  PutU32(b, 313, p.openMode);
  PutU32(b, 317, p.shareMode);
  PutBool(b, 321, p.indexed);
  PutBool(b, 323, p.sequenceNumbers);
  // Bytes 325 to 330 lie between sequenceNumbers and translateMode; they are not written and stay
  // zero.
  PutU32(b, 331, p.translateMode);
  PutU16(b, 339, p.rights);
  PutU16(b, 391, p.filters);
}

CURProps ReadCurProps(std::span<const uint8_t> in) {
  auto b = Whole(in, kCurPropsSize);
  CURProps p;
  p.tableName = GetZText(b, 0, 261);
  p.fileNameSize = GetU16(b, 261);
  p.tableType = GetZText(b, 263, 32);
  p.fields = GetU16(b, 295);
  p.recordSize = GetU16(b, 297);
  p.recordBufferSize = GetU16(b, 299);
  p.keySize = GetU16(b, 301);
  p.indexes = GetU16(b, 303);
  p.validityChecks = GetU16(b, 305);
  p.bookmarkSize = GetU16(b, 309);
  p.bookmarksStable = GetBool(b, 311);
  p.openMode = GetU32(b, 313);
  p.shareMode = GetU32(b, 317);
  p.indexed = GetBool(b, 321);
  p.sequenceNumbers = GetBool(b, 323);
  p.translateMode = GetU32(b, 331);
  p.rights = GetU16(b, 339);
  p.filters = GetU16(b, 391);
  return p;
}

// ----- DBDesc

void WriteDbDesc(const DBDesc& d, std::span<uint8_t> out) {
  auto b = Clean(out, kDbDescSize);
  PutZText(b, 0, 32, d.name);
  PutZText(b, 32, 32, d.text);
  PutZText(b, 64, 261, d.physicalPath);
  PutZText(b, kDbDescTypeOffset, 32, d.databaseType);
}

DBDesc ReadDbDesc(std::span<const uint8_t> in) {
  auto b = Whole(in, kDbDescSize);
  return DBDesc{GetZText(b, 0, 32), GetZText(b, 32, 32), GetZText(b, 64, 261),
                GetZText(b, kDbDescTypeOffset, 32)};
}

// ----- Table-list row

void WriteTableListRow(const TableListRow& r, std::span<uint8_t> out) {
  auto b = Clean(out, kTableRowSize);
  PutZText(b, 0, 261, r.tableName);
  PutZText(b, 261, 261, r.fileName);
  // The extension field is 4 bytes wide, so at most 3 characters are kept.
  PutZText(b, 522, 4, r.extension);
  PutZText(b, 526, 32, r.tableType);
  PutU32(b, 558, r.date);
  PutU32(b, 562, r.time);
  PutU32(b, 566, r.size);
  PutBool(b, 570, r.view);
  PutBool(b, 572, r.synonym);
}

TableListRow ReadTableListRow(std::span<const uint8_t> in) {
  auto b = Whole(in, kTableRowSize);
  TableListRow r;
  r.tableName = GetZText(b, 0, 261);
  r.fileName = GetZText(b, 261, 261);
  r.extension = GetZText(b, 522, 4);
  r.tableType = GetZText(b, 526, 32);
  r.date = GetU32(b, 558);
  r.time = GetU32(b, 562);
  r.size = GetU32(b, 566);
  r.view = GetBool(b, 570);
  r.synonym = GetBool(b, 572);
  return r;
}

// ----- Session records

void WriteClientInfo(const CLIENTInfo& i, std::span<uint8_t> out) {
  auto b = Clean(out, kClientInfoSize);
  PutZText(b, 0, 32, i.name);
  PutU16(b, 32, i.sessions);
  PutZText(b, 34, 261, i.workDirectory);
  PutZText(b, 295, 32, i.language);
}

CLIENTInfo ReadClientInfo(std::span<const uint8_t> in) {
  auto b = Whole(in, kClientInfoSize);
  return CLIENTInfo{GetZText(b, 0, 32), GetU16(b, 32), GetZText(b, 34, 261), GetZText(b, 295, 32)};
}

void WriteDriverDesc(std::string_view driverName, std::span<uint8_t> out) {
  PutZText(Clean(out, kDriverDescSize), 0, 32, driverName);
}

std::string ReadDriverDescName(std::span<const uint8_t> in) {
  return GetZText(Whole(in, kDriverDescSize), 0, 32);
}

void WriteSesInfo(const SESInfo& i, std::span<uint8_t> out) {
  auto b = Clean(out, kSesInfoSize);
  PutU16(b, 0, i.sessionNumber);
  PutZText(b, 2, 32, i.name);
  PutU16(b, 34, i.databases);
  PutU16(b, 36, i.cursors);
  PutI16(b, 38, i.lockWait);
  PutZText(b, 40, 261, i.networkDirectory);
  PutZText(b, 301, 261, i.privateDirectory);
}

SESInfo ReadSesInfo(std::span<const uint8_t> in) {
  auto b = Whole(in, kSesInfoSize);
  SESInfo i;
  i.sessionNumber = GetU16(b, 0);
  i.name = GetZText(b, 2, 32);
  i.databases = GetU16(b, 34);
  i.cursors = GetU16(b, 36);
  i.lockWait = GetI16(b, 38);
  i.networkDirectory = GetZText(b, 40, 261);
  i.privateDirectory = GetZText(b, 301, 261);
  return i;
}

void WriteSysInfo(uint16_t sessions, std::span<uint8_t> out) {
  // Only the session count at offset 8 is written; every other byte of the record is zero.
  PutU16(Clean(out, kSysInfoSize), 8, sessions);
}

uint16_t ReadSysInfoSessions(std::span<const uint8_t> in) {
  return GetU16(Whole(in, kSysInfoSize), 8);
}

void WriteDateFormat(const FMTDate& f, std::span<uint8_t> out) {
  auto b = Clean(out, kDateFormatSize);
  PutZText(b, 0, 4, f.separator);
  // Unlike the 16-bit bools elsewhere, the format records store each flag as a single byte set to
  // 1 or 0, and the readers treat any nonzero byte as true.
  PutU8(b, 4, f.mode);
  PutU8(b, 5, f.fourDigitYear ? 1 : 0);
  PutU8(b, 6, f.yearBiased ? 1 : 0);
  PutU8(b, 7, f.monthLeadingZero ? 1 : 0);
  PutU8(b, 8, f.dayLeadingZero ? 1 : 0);
}

FMTDate ReadDateFormat(std::span<const uint8_t> in) {
  auto b = Whole(in, kDateFormatSize);
  return FMTDate{GetZText(b, 0, 4), GetU8(b, 4), GetU8(b, 5) != 0, GetU8(b, 6) != 0,
                 GetU8(b, 7) != 0, GetU8(b, 8) != 0};
}

void WriteNumberFormat(const FMTNumber& f, std::span<uint8_t> out) {
  auto b = Clean(out, kNumberFormatSize);
  // Each separator character is stored as one byte through a cast to uint8_t and cast back to char
  // when read.
  PutU8(b, 0, static_cast<uint8_t>(f.decimalSeparator));
  PutU8(b, 1, static_cast<uint8_t>(f.thousandSeparator));
  PutU8(b, 2, f.decimalDigits);
  PutU8(b, 3, f.leadingZero ? 1 : 0);
}

FMTNumber ReadNumberFormat(std::span<const uint8_t> in) {
  auto b = Whole(in, kNumberFormatSize);
  return FMTNumber{static_cast<char>(GetU8(b, 0)), static_cast<char>(GetU8(b, 1)), GetU8(b, 2),
                   GetU8(b, 3) != 0};
}

void WriteTimeFormat(const FMTTime& f, std::span<uint8_t> out) {
  auto b = Clean(out, kTimeFormatSize);
  PutU8(b, 0, static_cast<uint8_t>(f.separator));
  PutU8(b, 1, f.twelveHour ? 1 : 0);
  PutZText(b, 2, 6, f.amText);
  PutZText(b, 8, 6, f.pmText);
  PutU8(b, 14, f.seconds ? 1 : 0);
  PutU8(b, 15, f.milliseconds ? 1 : 0);
}

FMTTime ReadTimeFormat(std::span<const uint8_t> in) {
  auto b = Whole(in, kTimeFormatSize);
  return FMTTime{static_cast<char>(GetU8(b, 0)), GetU8(b, 1) != 0, GetZText(b, 2, 6),
                 GetZText(b, 8, 6), GetU8(b, 14) != 0, GetU8(b, 15) != 0};
}

void WriteTranInfo(const XInfo& i, std::span<uint8_t> out) {
  auto b = Clean(out, kTranInfoSize);
  PutU32(b, 0, i.state);
  PutU32(b, 4, i.isolation);
  PutU16(b, 8, i.nesting);
}

XInfo ReadTranInfo(std::span<const uint8_t> in) {
  auto b = Whole(in, kTranInfoSize);
  return XInfo{GetU32(b, 0), GetU32(b, 4), GetU16(b, 8)};
}

// ----- CANExpr

bool ReadCanHeader(std::span<const uint8_t> tree, CANHdr& h) {
  // A tree shorter than the header returns false and leaves h untouched. The header's sizes are
  // not checked against the tree here; the node and literal readers check each offset themselves.
  if (tree.size() < kCanHeaderSize) return false;
  h.version = LoadU16(tree.data());
  h.totalSize = LoadU16(tree.data() + 2);
  h.nodeCount = LoadU16(tree.data() + 4);
  h.nodeStart = LoadU16(tree.data() + 6);
  h.literalStart = LoadU16(tree.data() + 8);
  return true;
}

namespace {

// Bytes a node of the class occupies (its class and operator words included).
size_t NodeSize(uint32_t nodeClass) {
  // Each size includes the 8-byte class and operator header, so a class not listed is treated as
  // header only.
  switch (nodeClass) {
    case 1: return 10;
    case 2: return 12;
    case 3: return 16;
    case 4: return 12;
    case 5: return 14;
    case 7: return 10;
    default: return 8;
  }
}

bool Inside(std::span<const uint8_t> tree, size_t offset, size_t width) {
  // Written as two comparisons so that offset + width can never overflow. With a size of 10,
  // offset 8 and width 4, 4 <= 10 - 8 fails, so the read is refused.
  return offset <= tree.size() && width <= tree.size() - offset;
}

}  // namespace

bool ReadCanNode(std::span<const uint8_t> tree, const CANHdr& h, size_t nodeOffset, CANNode& n) {
  // Node offsets are relative to nodeStart from the header.
  const size_t at = size_t{h.nodeStart} + nodeOffset;
  if (!Inside(tree, at, 8)) return false;
  // n is reset first, so any operand fields a node's class does not use read as their defaults.
  n = CANNode{};
  n.nodeClass = LoadU32(tree.data() + at);
  n.op = LoadU32(tree.data() + at + 4);
  // The full size for the class is checked only after the class is known. If this check fails, n
  // already holds the class and operator.
  if (!Inside(tree, at, NodeSize(n.nodeClass))) return false;
  const uint8_t* p = tree.data() + at + 8;
  switch (n.nodeClass) {
    case 1:
      n.operand1 = LoadU16(p);
      break;
    case 2:
      n.operand1 = LoadU16(p);
      n.operand2 = LoadU16(p + 2);
      break;
    case 3:
      n.caseInsensitive = LoadU16(p) != 0;
      n.partialLength = LoadU16(p + 2);
      n.operand1 = LoadU16(p + 4);
      n.operand2 = LoadU16(p + 6);
      break;
    case 4:
      n.fieldNumber = LoadU16(p);
      n.nameOffset = LoadU16(p + 2);
      break;
    case 5:
      n.constType = LoadU16(p);
      n.constSize = LoadU16(p + 2);
      n.constOffset = LoadU16(p + 4);
      break;
    case 7:
      n.continueFlag = LoadU16(p);
      break;
    default:
      break;
  }
  return true;
}

bool CanLiteral(std::span<const uint8_t> tree, const CANHdr& h, size_t literalOffset, size_t size,
                std::span<const uint8_t>& value) {
  // Literal offsets are relative to literalStart. The value returned is a view into tree, so it
  // stays valid only while the tree's bytes do.
  const size_t at = size_t{h.literalStart} + literalOffset;
  if (!Inside(tree, at, size)) return false;
  value = tree.subspan(at, size);
  return true;
}

bool CanLiteralText(std::span<const uint8_t> tree, const CANHdr& h, size_t literalOffset,
                    std::string& text) {
  const size_t at = size_t{h.literalStart} + literalOffset;
  if (at >= tree.size()) return false;
  const auto rest = tree.subspan(at);
  const auto end = std::find(rest.begin(), rest.end(), uint8_t{0});
  // Text without a zero before the end of the tree is refused, and text is left unchanged.
  if (end == rest.end()) return false;
  text.assign(rest.begin(), end);
  return true;
}

}  // namespace ze
