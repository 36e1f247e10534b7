// The dBASE table file: its 32-byte header, its field descriptors, the record layout, and the
// conversion of each field between its stored text and the value the dataset works with.
//
// Header (little-endian):
//   0  1  version byte            1  3  date of last update (year - 1900, month, day)
//   4  4  record count (signed)   8  2  header size: offset of record 0
//   10 2  record size             12 20 kept as read and written back unchanged; of them,
//                                       29 1  language driver: the code page of the texts
// Field descriptors follow the header without a gap, ended by a 0x0D byte:
//   version class 0 and 1: from offset 32, 32 bytes each: name 0-10 (zero-terminated), type
//                          letter 11, length 16, decimals 17
//   version class 2:       from offset 68, 48 bytes each: name 0-31, type 32, length 33,
//                          decimals 34
// Record: one deletion byte (" " live, "*" deleted), then every field as blank-padded text.
// dBASE II tables (version 0x02, 16-byte descriptors from offset 8, records from 521) are read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbf/paged_file.h"

namespace dbf {

// The value kinds of the dataset's field model that dBASE fields map to.
enum class DbfFieldType {
  String,
  Smallint,
  Integer,
  Largeint,
  Boolean,
  Float,
  Currency,
  Date,
  Memo
};

// The field type of a descriptor. Numbers without decimals get the narrowest integer type that
// holds every value their width can store (4 digits: 16 bits, 9: 32 bits, 18: 64 bits); wider
// ones are floating point.
DbfFieldType MapFieldType(char letter, int length, int decimals);

struct TDbaseFieldInfo {
  std::string name;        // lower case, for lookups
  std::string storedName;  // as stored in the file
  char letter = 'C';       // the type letter as stored
  int length = 0;
  int decimals = 0;
  int offset = 0;  // in the record image; the deletion byte is offset 0
  DbfFieldType type = DbfFieldType::String;
};

class TDbaseFile : public TPagedFile {
 public:
  static constexpr int kHeaderImageSize = 32;

  // Opens the file and reads its header. A record count that disagrees with the file size is
  // shown as a notice and replaced by the count the file holds.
  TDbaseFile(const std::string& fileName, uint32_t mode);
  TDbaseFile(std::unique_ptr<rtl::TStream> stream, const std::string& name);

  // 0: dBASE III (0x03, 0x83); 2: 0x05 and tables with 48-byte descriptors; 1: every other.
  int VersionClass() const { return versionClass_; }
  // A dBASE II table (version 0x02 with its own header layout): read only.
  bool IsDbase2() const { return dbase2_; }
  uint8_t VersionByte() const { return header_[0]; }
  uint8_t LanguageDriver() const;
  // The texts and memos are stored in a Windows (ANSI) code page, as the language driver says;
  // otherwise (no driver, or an MS-DOS one) in the OEM code page of the settings.
  bool StoresAnsiText() const;

  // Reads the field descriptors into the field list (EBinaryDataSetError for a field count
  // outside 1..255, a descriptor past the end of the file or a field without a name). A record
  // size in the header that disagrees with the fields is shown and replaced.
  const std::vector<TDbaseFieldInfo>& ReadFieldInfos();
  const std::vector<TDbaseFieldInfo>& Fields() const { return fields_; }
  const TDbaseFieldInfo* FindFieldInfo(const std::string& name) const;
  bool HasMemoFields() const;

  // Reads field `field` (from 0) of a record image; false (nothing written) when it is empty, and
  // for a date field whose text makes no date.
  // Buffers: String length + 1 bytes of zero-terminated text; Smallint int16; Integer int32;
  // Largeint int64; Boolean int16 (1 true, 0 false); Float and Currency double; Date int32 day
  // number (DayNumber); Memo nothing.
  bool GetFieldValue(int field, DbfFieldType type, void* buffer, const uint8_t* record) const;
  // Writes a value (nullptr: empty) into the record image. A value whose text is too long for
  // the field raises EFieldToLongError, except text, which is cut; the image is then unchanged.
  void SetFieldValue(int field, DbfFieldType type, uint8_t* record, const void* buffer) const;

  // The record count kept in memory: what the header says, corrected at open, increased by
  // appends.
  int32_t HeaderRecordCount() const;
  void SetHeaderRecordCount(int32_t count);

  // Writes the header back at close: today's date, the count kept in memory, and an end mark
  // 0x1A right after the last whole record.
  void WriteHeader();

  const uint8_t* HeaderImage() const { return header_; }

  // The current year as the date conversion sees it (for two-digit years); tests may pin it.
  void SetCurrentYearForDates(int year) { currentYear_ = year; }

 private:
  void ReadHeader();
  void DetectDbase2();
  void CheckRecordCount();

  uint8_t header_[kHeaderImageSize] = {};
  int versionClass_ = 1;
  bool level7Layout_ = false;
  bool dbase2_ = false;
  int currentYear_ = 0;
  std::vector<TDbaseFieldInfo> fields_;
};

}  // namespace dbf
