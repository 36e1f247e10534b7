/*
 * Builds a table file in the px format, plus a companion memo file when any field is a BLOB,
 * entirely in memory before writing either one. The constructor checks the field list and options,
 * sums the record size and, for BLOB fields, starts memo_ with its header unit. AddRecord encodes
 * each value into a fixed-width record image appended to records_. BLOB values too long for the
 * record go into memo_ through StoreBlob, PlaceSmallMemo and PlaceLargeMemo, which share
 * subBlock_, nextSlot_ and nextChunk_. Save, called after the last AddRecord, lays out the header
 * and data blocks with TableBytes and writes both files.
 */
#include "tests/paradox_writer/paradox_writer.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/bde/px_format.h"

namespace pxwriter {
namespace px = bde::px;
namespace {

// Largest number of a BLOB field's leading bytes kept in the record itself; the constructor
// refuses BLOB sizes above it.
constexpr int kMaxLeader = 240;
constexpr size_t kSmallMemo = 2048;  // up to here a memo shares a sub-allocated block
// How many chunks one sub-allocated memo unit holds; PlaceSmallMemo opens a new unit once a
// value's chunks would run past this.
constexpr int kChunksPerBlock = px::kMbUnit / px::kMbChunk;

// The type code written to the header's type table for each field; the trailing 0 is reached only
// for a value outside the enum.
uint8_t Code(FieldType type) {
  switch (type) {
    case FieldType::Alpha:
      return px::kAlpha;
    case FieldType::Short:
      return px::kShort;
    case FieldType::Long:
      return px::kLong;
    case FieldType::Number:
      return px::kNumber;
    case FieldType::Date:
      return px::kDate;
    case FieldType::Logical:
      return px::kLogical;
    case FieldType::Bcd:
      return px::kBcd;
    case FieldType::Memo:
      return px::kMemo;
    case FieldType::Binary:
      return px::kBinaryBlob;
    case FieldType::FormattedMemo:
      return px::kFormattedMemo;
    case FieldType::Graphic:
      return px::kGraphic;
  }
  return 0;
}

// Goes through px::IsBlobCode on the field's code, so the writer and the format share one rule for
// which types carry a descriptor.
bool IsBlob(FieldType type) { return px::IsBlobCode(Code(type)); }

// Bytes a field takes in a record image: Alpha its declared size, BCD a fixed size whatever its
// decimals, and a BLOB its leader plus the descriptor. A Memo of size 10 takes 10 +
// kBlobDescriptorSize bytes.
int SizeOf(const Field& f) {
  switch (f.type) {
    case FieldType::Alpha:
      return f.size;
    case FieldType::Short:
      return 2;
    case FieldType::Long:
    case FieldType::Date:
      return 4;
    case FieldType::Number:
      return 8;
    case FieldType::Logical:
      return 1;
    case FieldType::Bcd:
      return px::kBcdSize;
    case FieldType::Memo:
    case FieldType::Binary:
    case FieldType::FormattedMemo:
    case FieldType::Graphic:
      return f.size + px::kBlobDescriptorSize;
  }
  return 0;
}

// Every check failure throws std::invalid_argument. A throw from AddRecord comes before the image
// is appended, so records_ and recordCount_ stay unchanged.
[[noreturn]] void Refuse(const std::string& what) { throw std::invalid_argument(what); }

// Day number with 1 January of year 1 = 1, proleptic Gregorian calendar.
int32_t DayNumber(const Date& d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 2000 is a leap year, 1900 is not.
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  // Years 1 to 9999 only, and 29 February only in a leap year.
  if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 ||
      d.day > kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0))
    Refuse("not a date: " + std::to_string(d.year) + "-" + std::to_string(d.month) + "-" +
           std::to_string(d.day));
  // Days in all whole years before this one, then in whole months before this one. For 1 March
  // 2000, y = 1999 gives 729635 + 499 - 19 + 4 = 730119, then 31 + 29 + 1 makes 730180.
  const int y = d.year - 1;
  int32_t days = y * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < d.month; ++m) days += kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  return days + d.day;
}

// Byte 0: the sign (bit 7 set for a value >= 0), bit 6 set, the decimals; then 32 packed digits,
// the last `decimals` of them the fraction, all complemented for a negative value.
void EncodeBcd(const Field& f, const std::string& text, uint8_t* at) {
  const int decimals = f.size;
  // Only a leading '-' is taken as a sign; '+', spaces and exponents fail the digit check below.
  const bool negative = !text.empty() && text[0] == '-';
  const std::string number = negative ? text.substr(1) : text;
  const size_t point = number.find('.');
  const std::string whole = number.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : number.substr(point + 1);
  auto decimal = [](const std::string& s) {
    return s.find_first_not_of("0123456789") == std::string::npos;
  };
  // Refuses "" and ".5" because the whole part is empty, and "1." because a point has no fraction
  // after it.
  if (whole.empty() || !decimal(whole) || !decimal(fraction) ||
      (point != std::string::npos && fraction.empty()))
    Refuse("field " + f.name + ": not a decimal number: " + text);
  // Leading zeros are dropped before the fit check, so "007" counts as one digit and "000" as
  // none.
  const std::string integer = whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
  // The whole part must fit the kMaxBcdDecimals - decimals digit places, and the fraction must fit
  // the decimal places.
  if (integer.size() > static_cast<size_t>(px::kMaxBcdDecimals - decimals) ||
      fraction.size() > static_cast<size_t>(decimals))
    Refuse("field " + f.name + ": " + text + " does not fit");
  // With 2 decimals and "12.5", the digit string ends "...001250": "12" just before the point
  // position and "5" right after it.
  std::string digits(static_cast<size_t>(px::kMaxBcdDecimals), '0');
  const size_t integerEnd = static_cast<size_t>(px::kMaxBcdDecimals - decimals);
  digits.replace(integerEnd - integer.size(), integer.size(), integer);
  digits.replace(integerEnd, fraction.size(), fraction);
  // A negative value whose digits are all zero, such as "-0.00", is encoded like zero with the
  // positive sign.
  const bool below = negative && digits.find_first_not_of('0') != std::string::npos;
  at[0] = static_cast<uint8_t>((below ? 0x40 : 0xC0) | decimals);
  // Digits are packed two to a byte, high nibble first, into at[1] onward. With 2 decimals,
  // "-12.5" gives at[0] = 0x42 and complemented digit bytes.
  for (size_t i = 0; i < digits.size(); i += 2) {
    const auto byte = static_cast<uint8_t>((digits[i] - '0') << 4 | (digits[i + 1] - '0'));
    at[1 + i / 2] = below ? static_cast<uint8_t>(~byte) : byte;
  }
}

// Code page 1252 gets one sort order and every other code page the other; SortOrderCode below
// makes the same choice, so the two must change together.
const char* SortOrderName(int codePage) { return codePage == 1252 ? "DBWINUS0" : "ascii"; }
uint8_t SortOrderCode(int codePage) { return codePage == 1252 ? 0x4C : 0x00; }

}  // namespace

TParadoxWriter::TParadoxWriter(std::vector<Field> fields, Options options)
    : fields_(std::move(fields)), options_(options) {
  // 1 to kMaxFieldCount fields.
  if (fields_.empty() || fields_.size() > static_cast<size_t>(px::kMaxFieldCount))
    Refuse("a table has 1 to 255 fields");
  if (options_.blockSizeKiB < 1 || options_.blockSizeKiB > px::kMaxBlockSizeKiB)
    Refuse("block size out of range");
  // Only versions 4, 9, 11 and kVersion7 are accepted.
  if (options_.version != 4 && options_.version != 9 && options_.version != 11 &&
      options_.version != px::kVersion7)
    Refuse("version " + std::to_string(options_.version) + " is not written");
  for (const Field& f : fields_) {
    // Field names are written to the header with a zero byte after each, so an embedded NUL would
    // cut the name short.
    if (f.name.empty() || f.name.find('\0') != std::string::npos) Refuse("a field needs a name");
    if (f.type == FieldType::Alpha && (f.size < 1 || f.size > 255))
      Refuse("alpha field " + f.name + ": size 1 to 255");
    if (f.type == FieldType::Bcd && (f.size < 0 || f.size > px::kMaxBcdDecimals))
      Refuse("BCD field " + f.name + ": 0 to 32 decimals");
    // A Memo needs a leader of at least one byte; other BLOB types may keep none in the record.
    if (f.type == FieldType::Memo && (f.size < 1 || f.size > kMaxLeader))
      Refuse("memo field " + f.name + ": size 1 to 240");
    if (IsBlob(f.type) && (f.size < 0 || f.size > kMaxLeader))
      Refuse("BLOB field " + f.name + ": size 0 to 240");
    if (IsBlob(f.type)) hasMemo_ = true;
    recordSize_ += SizeOf(f);
  }
  // At least one record must fit in a block after its header. This keeps perBlock in TableBytes at
  // one or more, so it is never divided by.
  if (recordSize_ > options_.blockSizeKiB * 1024 - px::kBlockHeaderSize)
    Refuse("a record does not fit a block");
  // memo_ starts with one header unit and only ever grows by whole kMbUnit units, so every block
  // offset is a multiple of kMbUnit.
  if (hasMemo_) {
    // The memo file's header unit.
    memo_.assign(px::kMbUnit, 0);
    const uint8_t head[] = {0x00, 0x01, 0x00, 0x01, 0x00, 0x82, 0x73, 0x02, 0x00, 0x29, 0x00,
                            0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x40, 0x00, 0x00, 0x08};
    std::memcpy(memo_.data(), head, sizeof head);
    px::StoreU16(memo_.data() + 0x29, 0x02A1);
  }
}

void TParadoxWriter::AddRecord(const std::vector<Value>& values) {
  // Fewer values than fields is allowed; the trailing fields stay blank.
  if (values.size() > fields_.size()) Refuse("more values than fields");
  // The image starts all zero, so blank fields, Alpha padding and unused leader bytes read as
  // zero.
  std::vector<uint8_t> image(static_cast<size_t>(recordSize_), 0);
  int offset = 0;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i < values.size()) EncodeValue(fields_[i], values[i], image.data() + offset);
    // The offset advances for every field, including those without a value, so the layout matches
    // the header's field order.
    offset += SizeOf(fields_[i]);
  }
  records_.insert(records_.end(), image.begin(), image.end());
  ++recordCount_;
}

void TParadoxWriter::EncodeValue(const Field& f, const Value& value, uint8_t* at) {
  // An all-zero field reads back as blank, which is why every encoding below keeps non-blank
  // values away from all zero.
  if (std::holds_alternative<std::monostate>(value)) return;  // blank: all zero
  // wrongKind throws, so no pointer below is dereferenced while null.
  auto wrongKind = [&] { Refuse("field " + f.name + ": a value of the wrong kind"); };
  switch (f.type) {
    case FieldType::Alpha: {
      const auto* text = std::get_if<std::string>(&value);
      if (text == nullptr) wrongKind();
      // Alpha text may fill the field exactly; shorter text is left padded with zeros.
      if (text->size() > static_cast<size_t>(f.size) || text->find('\0') != std::string::npos)
        Refuse("field " + f.name + ": the text does not fit");
      std::memcpy(at, text->data(), text->size());
      return;
    }
    case FieldType::Short:
    case FieldType::Long: {
      const auto* n = std::get_if<int64_t>(&value);
      if (n == nullptr) wrongKind();
      // The most negative value of each size would read back as blank.
      const int64_t limit = f.type == FieldType::Short ? INT16_MAX : INT32_MAX;
      if (*n < -limit || *n > limit) Refuse("field " + f.name + ": out of range");
      // Big-endian with the top bit flipped: 1 becomes 0x8001, 0 becomes 0x8000 and -1 becomes
      // 0x7FFF.
      if (f.type == FieldType::Short)
        px::StoreBE16(at, static_cast<uint16_t>(static_cast<uint16_t>(*n) ^ 0x8000u));
      else
        px::StoreBE32(at, static_cast<uint32_t>(*n) ^ 0x80000000u);
      return;
    }
    case FieldType::Number: {
      const auto* x = std::get_if<double>(&value);
      if (x == nullptr) wrongKind();
      if (!std::isfinite(*x)) Refuse("field " + f.name + ": not a finite number");
      uint64_t bits = std::bit_cast<uint64_t>(*x);
      constexpr uint64_t kTop = uint64_t{1} << 63;
      // A non-negative double gets its sign bit set and a negative one has all its bits inverted,
      // so byte order follows numeric order. 1.0 (0x3FF0...) becomes 0xBFF0..., and +0.0 becomes
      // 0x8000..., not blank.
      bits = (bits & kTop) == 0 ? bits | kTop : ~bits;
      px::StoreBE64(at, bits);
      return;
    }
    case FieldType::Date: {
      const auto* d = std::get_if<Date>(&value);
      if (d == nullptr) wrongKind();
      // Top bit flipped like Long, so 1 January of year 1 is stored as 0x80000001.
      px::StoreBE32(at, static_cast<uint32_t>(DayNumber(*d)) ^ 0x80000000u);
      return;
    }
    case FieldType::Logical: {
      const auto* b = std::get_if<bool>(&value);
      if (b == nullptr) wrongKind();
      // Both values have the top bit set, which keeps false distinct from blank.
      at[0] = *b ? 0x81 : 0x80;
      return;
    }
    case FieldType::Bcd: {
      const auto* text = std::get_if<std::string>(&value);
      if (text == nullptr) wrongKind();
      EncodeBcd(f, *text, at);
      return;
    }
    case FieldType::Memo:
    case FieldType::Binary:
    case FieldType::FormattedMemo:
    case FieldType::Graphic: {
      // BLOB bytes come in a std::string and may contain NULs, since only size() is used.
      const auto* bytes = std::get_if<std::string>(&value);
      if (bytes == nullptr) wrongKind();
      StoreBlob(f, *bytes, at);
      return;
    }
  }
}

void TParadoxWriter::StoreBlob(const Field& f, const std::string& data, uint8_t* at) {
  // An empty value leaves the field blank, with a zero descriptor.
  if (data.empty()) return;
  // Keeps the stored length, graphic prefix included, within the descriptor's 32 bits.
  if (data.size() > UINT32_MAX - px::kMbUnit) Refuse("field " + f.name + ": BLOB too long");
  const size_t leader = static_cast<size_t>(f.size);
  // The record's copy starts with the image; the memo file keeps the prefix before it.
  std::memcpy(at, data.data(), std::min(leader, data.size()));
  std::string stored = data;
  if (f.type == FieldType::Graphic) {
    // A graphic is stored with a prefix whose bytes from offset 4 hold the data's own length; the
    // record's leader still gets the unprefixed data.
    uint8_t prefix[px::kGraphicPrefixSize] = {0x01, 0x00, 0x00, 0x01};
    px::StoreU32(prefix + 4, static_cast<uint32_t>(data.size()));
    stored.insert(0, reinterpret_cast<const char*>(prefix), sizeof prefix);
    // A graphic whose prefixed form would fit the leader is refused, so only non-graphic values
    // can be kept whole in the record below.
    if (stored.size() <= leader) Refuse("field " + f.name + ": a graphic the record holds whole");
  }
  uint8_t* descriptor = at + leader;
  // The descriptor's length is that of the stored form, prefix included for graphics.
  px::StoreU32(descriptor + px::kBlobLength, static_cast<uint32_t>(stored.size()));
  if (stored.size() <= leader) return;  // kept whole in the record
  // Values up to kSmallMemo bytes share a sub-allocated unit; longer ones get blocks of their own.
  const uint32_t ref =
      stored.size() <= kSmallMemo ? PlaceSmallMemo(stored) : PlaceLargeMemo(stored);
  px::StoreU32(descriptor + px::kBlobRef, ref);
  px::StoreU16(descriptor + px::kBlobModification, 1);
}

uint32_t TParadoxWriter::PlaceSmallMemo(const std::string& data) {
  // Whole chunks, rounded up: 2 * kMbChunk + 5 bytes take 3 chunks.
  const int chunks = static_cast<int>((data.size() + px::kMbChunk - 1) / px::kMbChunk);
  // A new unit is opened when none is open yet (subBlock_ negative), its slots are used up, or the
  // value's chunks would run past the unit's end.
  if (subBlock_ < 0 || nextSlot_ < 0 || nextChunk_ + chunks > kChunksPerBlock) {
    subBlock_ = static_cast<int64_t>(memo_.size());
    memo_.resize(memo_.size() + px::kMbUnit, 0);
    memo_[static_cast<size_t>(subBlock_) + px::kMbBlockType] = px::kMbSubAllocated;
    px::StoreU16(memo_.data() + subBlock_ + px::kMbBlockUnits, 1);
    // Slots are handed out from the last one down to 0, while chunks are handed out upward from
    // kMbFirstDataChunk.
    nextSlot_ = px::kMbSlotCount - 1;
    nextChunk_ = px::kMbFirstDataChunk;
  }
  uint8_t* block = memo_.data() + subBlock_;
  uint8_t* slot = block + px::kMbSlotTable + px::kMbSlotSize * nextSlot_;
  slot[px::kMbSlotStart] = static_cast<uint8_t>(nextChunk_);
  slot[px::kMbSlotChunks] = static_cast<uint8_t>(chunks);
  px::StoreU16(slot + px::kMbSlotModification, 1);
  // Bytes used in the final chunk: 5 in the 2 * kMbChunk + 5 example.
  slot[px::kMbSlotLastBytes] =
      static_cast<uint8_t>(data.size() - static_cast<size_t>(chunks - 1) * px::kMbChunk);
  std::memcpy(block + nextChunk_ * px::kMbChunk, data.data(), data.size());
  // The unit offset is a multiple of kMbUnit, so the slot number sits in its low bits.
  const uint32_t ref = static_cast<uint32_t>(subBlock_) | static_cast<uint32_t>(nextSlot_);
  nextChunk_ += chunks;
  --nextSlot_;
  return ref;
}

uint32_t TParadoxWriter::PlaceLargeMemo(const std::string& data) {
  // Units to hold the kMbBlobData header bytes plus the data, rounded up.
  const size_t units = (px::kMbBlobData + data.size() + px::kMbUnit - 1) / px::kMbUnit;
  // The unit count must fit the block's 16-bit field, and the file must stay under the 32-bit
  // limit used for offsets.
  if (units > 0xFFFF || memo_.size() + units * px::kMbUnit > 0xFFFFFF00u)
    Refuse("the memo file would be too large");
  const size_t offset = memo_.size();
  memo_.resize(offset + units * px::kMbUnit, 0);
  uint8_t* block = memo_.data() + offset;
  block[px::kMbBlockType] = px::kMbSingleBlob;
  px::StoreU16(block + px::kMbBlockUnits, static_cast<uint16_t>(units));
  px::StoreU32(block + px::kMbBlobLength, static_cast<uint32_t>(data.size()));
  px::StoreU16(block + px::kMbBlobModification, 1);
  std::memcpy(block + px::kMbBlobData, data.data(), data.size());
  return static_cast<uint32_t>(offset) | px::kMbSingleBlobIndex;
}

std::vector<uint8_t> TParadoxWriter::TableBytes(const std::string& fileName) const {
  const size_t n = fields_.size();
  // Versions from kFirstVersionWithExtension on use the longer fixed header, with field numbers
  // and a sort order name after the names.
  const bool extension = options_.version >= px::kFirstVersionWithExtension;
  const size_t types = extension ? px::kExtensionEnd : px::kFixedPartEnd;
  // After the fixed part come the type table (two bytes per field), four more bytes and then 4 * n
  // bytes before the table name.
  const size_t tableNameAt = types + 2 * n + 4 + 4 * n;
  const size_t tableNameLength =
      options_.version == px::kVersion7 ? px::kTableNameLength7 : px::kTableNameLength;
  size_t used = tableNameAt + tableNameLength;
  for (const Field& f : fields_) used += f.name.size() + 1;
  const size_t fieldNumbersAt = used;
  if (extension) used += 2 * n + std::strlen(SortOrderName(options_.codePage)) + 1;
  // The header is rounded up to a multiple of 0x800 bytes: 0x900 bytes used gives a 0x1000-byte
  // header.
  const size_t headerSize = (used + 0x7FF) / 0x800 * 0x800;
  if (headerSize > 0xFFFF) Refuse("the field names do not fit a header");

  const size_t blockSize = static_cast<size_t>(options_.blockSizeKiB) * 1024;
  const size_t perBlock = (blockSize - px::kBlockHeaderSize) / static_cast<size_t>(recordSize_);
  // Records per block, rounded up; with no records there are no blocks and the file is header
  // only.
  const size_t blocks = (recordCount_ + perBlock - 1) / perBlock;
  if (blocks > 0xFFFF || recordCount_ > UINT32_MAX) Refuse("too many records for one table");

  std::vector<uint8_t> file(headerSize + blocks * blockSize, 0);
  uint8_t* h = file.data();
  px::StoreU16(h + px::kRecordSize, static_cast<uint16_t>(recordSize_));
  px::StoreU16(h + px::kHeaderSize, static_cast<uint16_t>(headerSize));
  h[px::kFileType] = px::kFileUnkeyed;
  h[px::kBlockSizeKiB] = static_cast<uint8_t>(options_.blockSizeKiB);
  px::StoreU32(h + px::kRecordCount, static_cast<uint32_t>(recordCount_));
  px::StoreU16(h + px::kBlocksInUse, static_cast<uint16_t>(blocks));
  px::StoreU16(h + px::kBlocksInFile, static_cast<uint16_t>(blocks));
  // Blocks are numbered from 1, and 0 marks an empty table.
  px::StoreU16(h + px::kFirstBlock, blocks == 0 ? 0 : 1);
  px::StoreU16(h + px::kLastBlock, static_cast<uint16_t>(blocks));
  px::StoreU16(h + px::kFieldCount, static_cast<uint16_t>(n));
  px::StoreU32(h + px::kKeyOld, extension ? px::kKeyElsewhere : 0);
  h[px::kSortOrder] = SortOrderCode(options_.codePage);
  h[px::kVersion] = options_.version;
  px::StoreU16(h + px::kMaxBlocks, static_cast<uint16_t>(blocks));
  h[px::kUnknown3E] = 0x1F;
  h[px::kUnknown3E + 1] = 0x0F;
  // The used size stored here is the unrounded one.
  px::StoreU16(h + px::kHeaderInUse, static_cast<uint16_t>(used));
  h[px::kDbMarker56] = 0x20;
  if (extension) {
    px::StoreU16(h + px::kExtVersion1, static_cast<uint16_t>(0x0100 + options_.version));
    px::StoreU16(h + px::kExtVersion2, static_cast<uint16_t>(0x0100 + options_.version));
    px::StoreU16(h + px::kFieldCountPlusOne, static_cast<uint16_t>(n + 1));
    px::StoreU16(h + px::kFieldNumbersFrom58, static_cast<uint16_t>(fieldNumbersAt - 0x58));
    px::StoreU16(h + px::kCodePage, static_cast<uint16_t>(options_.codePage));
    h[px::kExtFlags6C] = 0x01;
    h[px::kExtFlags6C + 1] = 0x01;
  }
  for (size_t i = 0; i < n; ++i) {
    h[types + 2 * i] = Code(fields_[i].type);
    // A BCD field's size byte holds its decimals; its record bytes are fixed.
    h[types + 2 * i + 1] = static_cast<uint8_t>(
        fields_[i].type == FieldType::Bcd ? fields_[i].size : SizeOf(fields_[i]));
  }
  // The file name is cut to leave at least one zero byte after it.
  std::memcpy(h + tableNameAt, fileName.data(), std::min(fileName.size(), tableNameLength - 1));
  size_t at = tableNameAt + tableNameLength;
  for (const Field& f : fields_) {
    // No terminator is copied; the zero-filled header supplies it, as the +1 in used allows.
    std::memcpy(h + at, f.name.data(), f.name.size());
    at += f.name.size() + 1;
  }
  if (extension) {
    // Field numbers run 1 to n in field order.
    for (size_t i = 0; i < n; ++i, at += 2) px::StoreU16(h + at, static_cast<uint16_t>(i + 1));
    const char* sortOrder = SortOrderName(options_.codePage);
    std::memcpy(h + at, sortOrder, std::strlen(sortOrder));
  }

  // Blocks 1..N, chained in file order, each as full as it can be.
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t* block = file.data() + headerSize + b * blockSize;
    const size_t first = b * perBlock;
    const size_t count = std::min(perBlock, recordCount_ - first);
    // Block b is number b + 1, so its next is b + 2 and its previous is b; 0 ends the chain at
    // both ends.
    px::StoreU16(block + px::kBlockNext, static_cast<uint16_t>(b + 1 < blocks ? b + 2 : 0));
    px::StoreU16(block + px::kBlockPrevious, static_cast<uint16_t>(b));
    // Offset of the block's last record: with 3 records of 100 bytes it is 200. Only the last
    // block can hold fewer than perBlock.
    px::StoreU16(block + px::kBlockLastOffset,
                 static_cast<uint16_t>((count - 1) * static_cast<size_t>(recordSize_)));
    std::memcpy(block + px::kBlockHeaderSize,
                records_.data() + first * static_cast<size_t>(recordSize_),
                count * static_cast<size_t>(recordSize_));
  }
  return file;
}

void TParadoxWriter::Save(const std::filesystem::path& path) const {
  auto write = [](const std::filesystem::path& to, const std::vector<uint8_t>& bytes) {
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + to.string());
  };
  // The table's name in the header is the path's file name, extension included.
  write(path, TableBytes(path.filename().string()));
  // The memo file sits beside the table with the same stem and the .MB extension, and is written
  // only when a BLOB field exists.
  if (hasMemo_) {
    std::filesystem::path memo = path;
    memo.replace_extension(".MB");
    write(memo, memo_);
  }
}

}  // namespace pxwriter
