#include "dbf/dbase_file.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "dbf/byte_order.h"
#include "dbf/dbf_errors.h"
#include "dbf/dbf_messages.h"
#include "dbf/field_text.h"
#include "platform/kernel/text.h"

namespace dbf {
namespace {

// Header image offsets.
constexpr int kVersionAt = 0;
constexpr int kDateAt = 1;
constexpr int kRecordCountAt = 4;
constexpr int kHeaderSizeAt = 8;
constexpr int kRecordSizeAt = 10;
constexpr int kLanguageDriverAt = 29;

// Language drivers that name a Windows code page: 1252 (0x03, 0x57 to 0x59), the East Asian and
// Thai pages (0x4D to 0x50, 0x78 to 0x7C), Hebrew and Arabic (0x7D, 0x7E), and 1250, 1251, 1254,
// 1253, 1257 (0xC8 to 0xCC). Every other driver names an MS-DOS or Macintosh page.
bool IsAnsiLanguageDriver(uint8_t driver) {
  return driver == 0x03 || (driver >= 0x57 && driver <= 0x59) ||
         (driver >= 0x4D && driver <= 0x50) || (driver >= 0x78 && driver <= 0x7E) ||
         (driver >= 0xC8 && driver <= 0xCC);
}

// Descriptor layouts by version class.
struct DescriptorLayout {
  int firstAt;
  int size;
  int nameBytes;
  int typeAt;
  int lengthAt;
  int decimalsAt;
};
constexpr DescriptorLayout kDescriptors32 = {32, 32, 11, 11, 16, 17};
constexpr DescriptorLayout kDescriptors48 = {68, 48, 32, 32, 33, 34};
// dBASE II: an 8-byte header (version 0x02, record count as 16 bits at 1, date at 3, record size
// at 6), at most 32 descriptors of 16 bytes from offset 8, ended by 0x0D, records from 521.
constexpr DescriptorLayout kDescriptors16 = {8, 16, 11, 11, 12, 15};
constexpr uint8_t kDbase2Version = 0x02;
constexpr int kDbase2CountAt = 1;
constexpr int kDbase2RecordSizeAt = 6;
constexpr int kDbase2DescriptorsEnd = 8 + 32 * 16;
constexpr int kDbase2HeaderSize = kDbase2DescriptorsEnd + 1;
constexpr uint8_t kDescriptorEnd = 0x0D;
constexpr int kClass2ReservedBytes = 36;
constexpr uint8_t kEndOfFileMark = 0x1A;

int ClassOfVersion(uint8_t version) {
  if (version == 0x03 || version == 0x83) return 0;
  if (version == 0x05) return 2;
  return 1;
}

const DescriptorLayout& LayoutOfClass(int versionClass) {
  return versionClass == 2 ? kDescriptors48 : kDescriptors32;
}

struct ParsedDescriptors {
  std::vector<TDbaseFieldInfo> fields;
  int64_t declaredCount = 0;
  bool pastEndOfFile = false;
  bool ended = false;  // the end byte was found before the declared count
  int64_t recordSize = 1;
};

// Reads the descriptors of one layout from the header area, stopping at the end byte.
ParsedDescriptors ParseDescriptors(const std::vector<uint8_t>& area, int64_t headerSize,
                                   const DescriptorLayout& layout) {
  ParsedDescriptors parsed;
  int64_t span = headerSize - layout.firstAt;
  parsed.declaredCount = span < 0 ? -((-span + layout.size - 1) / layout.size) : span / layout.size;
  int offset = 1;
  for (int64_t i = 0; i < parsed.declaredCount && i <= 255; ++i) {
    const int64_t at = layout.firstAt + i * layout.size;
    if (at + layout.size > static_cast<int64_t>(area.size())) {
      // A descriptor that ends past the file cannot be read; the end byte may still be there.
      if (at < static_cast<int64_t>(area.size()) && area[at] == kDescriptorEnd) {
        parsed.ended = true;
        break;
      }
      parsed.pastEndOfFile = true;
      break;
    }
    const uint8_t* d = area.data() + at;
    if (d[0] == kDescriptorEnd) {
      parsed.ended = true;
      break;
    }
    TDbaseFieldInfo info;
    // The name ends at its first zero; bytes after it are left-overs of older names.
    size_t nameLength = 0;
    while (nameLength < static_cast<size_t>(layout.nameBytes) && d[nameLength] != 0) ++nameLength;
    info.storedName.assign(reinterpret_cast<const char*>(d), nameLength);
    info.name = rtl::AnsiLowerCase(info.storedName);
    info.letter = static_cast<char>(d[layout.typeAt]);
    info.length = d[layout.lengthAt];
    info.decimals = d[layout.decimalsAt];
    info.offset = offset;
    info.type = MapFieldType(info.letter, info.length, info.decimals);
    offset += info.length;
    parsed.fields.push_back(std::move(info));
  }
  parsed.recordSize = offset;
  return parsed;
}

}  // namespace

DbfFieldType MapFieldType(char letter, int length, int decimals) {
  switch (letter) {
    case 'D':
      return DbfFieldType::Date;
    case 'L':
      return DbfFieldType::Boolean;
    case 'M':
      return DbfFieldType::Memo;
    case 'F':
      return DbfFieldType::Float;
    case 'N':
      if (decimals != 0) return DbfFieldType::Float;
      if (length <= 4) return DbfFieldType::Smallint;
      if (length <= 9) return DbfFieldType::Integer;
      if (length <= 18) return DbfFieldType::Largeint;
      return DbfFieldType::Float;
    default:
      return DbfFieldType::String;
  }
}

TDbaseFile::TDbaseFile(const std::string& fileName, uint32_t mode) : TPagedFile(fileName, mode) {
  ReadHeader();
}

TDbaseFile::TDbaseFile(std::unique_ptr<rtl::TStream> stream, const std::string& name)
    : TPagedFile(std::move(stream), name) {
  ReadHeader();
}

void TDbaseFile::ReadHeader() {
  rtl::TStream& stream = Stream();
  stream.SetPosition(0);
  if (stream.Read(header_, kHeaderImageSize) != kHeaderImageSize) {
    throw EBinaryDataSetError("Invalid table header : " + Path() + " holds fewer than " +
                              std::to_string(kHeaderImageSize) + " bytes");
  }
  versionClass_ = ClassOfVersion(header_[kVersionAt]);
  if (header_[kVersionAt] == kDbase2Version) DetectDbase2();
  SetHeaderSize(GetU16(header_ + kHeaderSizeAt));
  SetRecordSize(GetU16(header_ + kRecordSizeAt));
  int month = 0, day = 0;
  LocalToday(currentYear_, month, day);
  CheckRecordCount();
}

// The oldest tables carry their own header layout under version byte 0x02. They are recognised
// only when that layout accounts for the record size it states; their header is then kept in
// the image in the later form, and the file is never written.
void TDbaseFile::DetectDbase2() {
  rtl::TStream& stream = Stream();
  if (stream.Size() < kDbase2HeaderSize) return;
  std::vector<uint8_t> area(kDbase2HeaderSize);
  stream.SetPosition(0);
  stream.ReadBuffer(area.data(), kDbase2HeaderSize);
  ParsedDescriptors parsed = ParseDescriptors(area, kDbase2DescriptorsEnd, kDescriptors16);
  const uint16_t recordSize = GetU16(area.data() + kDbase2RecordSizeAt);
  if (!parsed.ended || parsed.fields.empty() || parsed.recordSize != recordSize) return;
  dbase2_ = true;
  PutI32(header_ + kRecordCountAt, GetU16(area.data() + kDbase2CountAt));
  PutU16(header_ + kHeaderSizeAt, kDbase2HeaderSize);
  PutU16(header_ + kRecordSizeAt, recordSize);
}

void TDbaseFile::CheckRecordCount() {
  const int64_t computed = RecordCount();
  const int32_t inHeader = HeaderRecordCount();
  if (inHeader == computed) return;
  // Those tables leave old records after their end mark: the header's count is the one.
  if (dbase2_ && inHeader >= 0 && inHeader < computed) return;
  ShowMessage("Invalid Record Count,\rRecordCount in Hdr : " + std::to_string(inHeader) +
              "\rexpected : " + std::to_string(computed));
  SetHeaderRecordCount(static_cast<int32_t>(std::min<int64_t>(computed, INT32_MAX)));
}

uint8_t TDbaseFile::LanguageDriver() const { return header_[kLanguageDriverAt]; }

bool TDbaseFile::StoresAnsiText() const {
  return !dbase2_ && IsAnsiLanguageDriver(LanguageDriver());
}

int32_t TDbaseFile::HeaderRecordCount() const { return GetI32(header_ + kRecordCountAt); }

void TDbaseFile::SetHeaderRecordCount(int32_t count) { PutI32(header_ + kRecordCountAt, count); }

const std::vector<TDbaseFieldInfo>& TDbaseFile::ReadFieldInfos() {
  fields_.clear();
  rtl::TStream& stream = Stream();
  const int64_t fileSize = stream.Size();
  const int64_t areaSize = std::min<int64_t>(HeaderSize(), fileSize);
  std::vector<uint8_t> area(static_cast<size_t>(std::max<int64_t>(areaSize, 0)));
  stream.SetPosition(0);
  stream.ReadBuffer(area.data(), static_cast<int64_t>(area.size()));

  ParsedDescriptors parsed =
      dbase2_ ? ParseDescriptors(area, kDbase2DescriptorsEnd, kDescriptors16)
              : ParseDescriptors(area, HeaderSize(), LayoutOfClass(versionClass_));
  // Tables of the later format carry 48-byte descriptors under version bytes that otherwise mean
  // 32-byte ones; when only the 48-byte reading accounts for the record size, it is the one.
  if (versionClass_ == 1 && !dbase2_ && parsed.recordSize != RecordSize()) {
    ParsedDescriptors wide = ParseDescriptors(area, HeaderSize(), kDescriptors48);
    if (!wide.pastEndOfFile && !wide.fields.empty() && wide.recordSize == RecordSize()) {
      parsed = std::move(wide);
      versionClass_ = 2;
      level7Layout_ = true;
    }
  }

  // The header size gives the count; an end byte met earlier (tables whose header carries more
  // after the descriptors) ends the list there.
  const int64_t count =
      parsed.ended ? static_cast<int64_t>(parsed.fields.size()) : parsed.declaredCount;
  if (count < 1 || count > 255) {
    throw EBinaryDataSetError("Invalid field count : " + std::to_string(count) +
                              " (must be between 1 and 255)");
  }
  if (parsed.pastEndOfFile || HeaderSize() > fileSize) {
    throw EBinaryDataSetError("Invalid header size : " + std::to_string(HeaderSize()) +
                              " (the file holds " + std::to_string(fileSize) + " bytes)");
  }
  for (size_t i = 0; i < parsed.fields.size(); ++i) {
    if (parsed.fields[i].storedName.empty()) {
      throw EBinaryDataSetError("Invalid field name : field " + std::to_string(i + 1) +
                                " has no name");
    }
  }
  fields_ = std::move(parsed.fields);

  if (parsed.recordSize != RecordSize()) {
    ShowMessage("Invalid Record Size,\rRecord Size in Hdr : " + std::to_string(RecordSize()) +
                "\rExpected : " + std::to_string(parsed.recordSize));
    SetRecordSize(parsed.recordSize);
    CheckRecordCount();
  }
  return fields_;
}

const TDbaseFieldInfo* TDbaseFile::FindFieldInfo(const std::string& name) const {
  const std::string key = rtl::AnsiLowerCase(name);
  for (const TDbaseFieldInfo& info : fields_) {
    if (info.name == key) return &info;
  }
  return nullptr;
}

bool TDbaseFile::HasMemoFields() const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [](const TDbaseFieldInfo& f) { return f.type == DbfFieldType::Memo; });
}

bool TDbaseFile::GetFieldValue(int field, DbfFieldType type, void* buffer,
                               const uint8_t* record) const {
  if (field < 0 || field >= static_cast<int>(fields_.size()) || record == nullptr) return false;
  const TDbaseFieldInfo& info = fields_[field];
  const std::string_view text = TrimFieldText(
      std::string_view(reinterpret_cast<const char*>(record) + info.offset, info.length));
  if (text.empty()) return false;
  if (type == DbfFieldType::Date) {
    // A stored text that makes no date ("00000000", 30 February) is no value: the caller gets a
    // null rather than a day that is not in the calendar.
    const int32_t day = DbfTextToDayNumber(text, currentYear_);
    if (day == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, &day, sizeof day);
    return true;
  }
  if (buffer == nullptr) return true;
  switch (type) {
    case DbfFieldType::String:
      std::memcpy(buffer, text.data(), text.size());
      static_cast<char*>(buffer)[text.size()] = '\0';
      break;
    case DbfFieldType::Smallint: {
      int64_t v = ParseDbfInteger(text).value_or(0);
      int16_t out = (v < INT16_MIN || v > INT16_MAX) ? 0 : static_cast<int16_t>(v);
      std::memcpy(buffer, &out, sizeof out);
      break;
    }
    case DbfFieldType::Integer: {
      int64_t v = ParseDbfInteger(text).value_or(0);
      int32_t out = (v < INT32_MIN || v > INT32_MAX) ? 0 : static_cast<int32_t>(v);
      std::memcpy(buffer, &out, sizeof out);
      break;
    }
    case DbfFieldType::Largeint: {
      int64_t out = ParseDbfInteger(text).value_or(0);
      std::memcpy(buffer, &out, sizeof out);
      break;
    }
    case DbfFieldType::Boolean: {
      // dBASE writes T or F, and accepts Y and N as well: both T and Y are true.
      const char c = text[0];
      int16_t out = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 1 : 0;
      std::memcpy(buffer, &out, sizeof out);
      break;
    }
    case DbfFieldType::Float:
    case DbfFieldType::Currency: {
      double out = DbfTextToFloat(text);
      std::memcpy(buffer, &out, sizeof out);
      break;
    }
    case DbfFieldType::Date:  // read above
    case DbfFieldType::Memo:
      break;
  }
  return true;
}

void TDbaseFile::SetFieldValue(int field, DbfFieldType type, uint8_t* record,
                               const void* buffer) const {
  if (field < 0 || field >= static_cast<int>(fields_.size()) || record == nullptr) return;
  const TDbaseFieldInfo& info = fields_[field];
  std::string text;
  auto leftPadded = [&info](std::string s) {
    if (static_cast<int>(s.size()) < info.length) s.insert(0, info.length - s.size(), ' ');
    return s;
  };
  if (buffer != nullptr) {
    switch (type) {
      case DbfFieldType::String: {
        const char* s = static_cast<const char*>(buffer);
        text.assign(s, strnlen(s, static_cast<size_t>(info.length) + 1));
        break;
      }
      case DbfFieldType::Smallint: {
        int16_t v;
        std::memcpy(&v, buffer, sizeof v);
        text = leftPadded(std::to_string(v));
        break;
      }
      case DbfFieldType::Integer: {
        int32_t v;
        std::memcpy(&v, buffer, sizeof v);
        text = leftPadded(std::to_string(v));
        break;
      }
      case DbfFieldType::Largeint: {
        int64_t v;
        std::memcpy(&v, buffer, sizeof v);
        text = leftPadded(std::to_string(v));
        break;
      }
      case DbfFieldType::Boolean: {
        int16_t v;
        std::memcpy(&v, buffer, sizeof v);
        text = v != 0 ? "T" : "F";
        break;
      }
      case DbfFieldType::Float:
      case DbfFieldType::Currency: {
        double v;
        std::memcpy(&v, buffer, sizeof v);
        text = leftPadded(FloatToDbfText(v, info.length, info.decimals));
        break;
      }
      case DbfFieldType::Date: {
        int32_t v;
        std::memcpy(&v, buffer, sizeof v);
        text = DayNumberToDbfText(v);
        break;
      }
      case DbfFieldType::Memo:
        break;
    }
  }
  if (static_cast<int>(text.size()) > info.length) {
    if (type != DbfFieldType::String) {
      throw EFieldToLongError("Fielddata too long :" + std::to_string(text.size()) +
                              " (must be between 1 and " + std::to_string(info.length) + ").");
    }
    text.resize(info.length);
  }
  CopyPadded(text, reinterpret_cast<char*>(record) + info.offset, info.length);
}

void TDbaseFile::WriteHeader() {
  if (dbase2_) throw EBinaryDataSetError("Tables of dBASE II are read only : " + Path());
  int year = 0, month = 0, day = 0;
  LocalToday(year, month, day);
  header_[kDateAt] = static_cast<uint8_t>(year - 1900);
  header_[kDateAt + 1] = static_cast<uint8_t>(month);
  header_[kDateAt + 2] = static_cast<uint8_t>(day);
  DropReadAhead();
  rtl::TStream& stream = Stream();
  stream.SetPosition(0);
  stream.WriteBuffer(header_, kHeaderImageSize);
  SetHeaderRecordCount(static_cast<int32_t>(std::min<int64_t>(RecordCount(), INT32_MAX)));
  if (versionClass_ == 2 && !level7Layout_) {
    const uint8_t zeros[kClass2ReservedBytes] = {};
    stream.WriteBuffer(zeros, kClass2ReservedBytes);
  }
  stream.SetPosition(HeaderSize() + static_cast<int64_t>(HeaderRecordCount()) * RecordSize());
  stream.WriteBuffer(&kEndOfFileMark, 1);
}

}  // namespace dbf
