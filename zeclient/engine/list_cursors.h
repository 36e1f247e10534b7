// The list cursors a client database opens: its tables, and the fields, indexes and validity
// checks of one table. Each gathers all its rows when it opens and hands them out one by one,
// forward only, through GetNextRecord (0x2202 when none is left); every other cursor operation
// keeps the base's answer. Closing a closed list: 0x2706.
//
// Table list: request 0x103 (body 40 bytes: 0 database id (4); 4 wildcard, short string of 35
// characters, empty for none); the server answers rows of 48 bytes:
//     0 32  table name, short string (1 + 31)
//    32  4  extension, short string (1 + 3)
//    36  4  size (passed on as it is)
//    40  8  not read
// Each becomes a 574-byte table-list row: the name, the file name (name "." extension, at most 35
// characters), the extension, the type "ZE" and the size; date, time and flags 0.
//
// Field, index and validity lists read the table's dictionary (from an open cursor of the table,
// else request 0x513) and describe, in order: every field (62-byte FLDDesc, ZovadEzare types when
// physical types are asked for, else BDE types); every index, index 0 included (893-byte IDXDesc);
// every field that is required or has a validity record (1219-byte VCHKDesc; a required field
// without one shows its number and the required word -1 only).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/kernel/stream.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/engine/base_table.h"

namespace ze {

class TZEClientDatabase;
class TzeClientCommsEngine;

// Validity rows of a dictionary: one for each field that is required or has a validity record, in
// field order. The field of row n (0-based; -1 for none), how many rows there are, and row of a
// field as its 1219-byte VCHKDesc.
int32_t ValidityRowField(const TzeDataDictionary& dictionary, int32_t row);
int32_t ValidityRowCount(const TzeDataDictionary& dictionary);
void WriteValidityRow(const TzeDataDictionary& dictionary, int32_t field, std::span<uint8_t> out);

inline constexpr uint32_t kMsgTableList = 0x103;
inline constexpr size_t kTableListRequestSize = 40;
inline constexpr size_t kTableListServerRowSize = 48;

class TzeTableListTable : public TttBaseTable {
 public:
  // wildcard: a mask of at most 35 characters, or empty for every table. The extended and system
  // flags are kept but do not change the rows.
  TzeTableListTable(TZEClientDatabase& database, bool extended, bool system,
                    std::string_view wildcard);
  ~TzeTableListTable() override;

  TzeResult OpenCursor() override;
  TzeResult CloseCursor() override;
  // The next row into record (574 bytes, zero-filled first).
  TzeResult GetNextRecord(uint32_t lock, uint8_t* record, uint8_t* recordProps) override;

 private:
  TzeClientCommsEngine* commsEngine_;
  uint32_t connection_;  // its database's
  int32_t databaseId_;
  bool extended_;
  bool system_;
  std::string wildcard_;
  std::unique_ptr<rtl::TMemoryStream> rows_;
};

// What the field, index and validity lists share: the table's dictionary read at open, and a
// row counter.
class TzeDictionaryListTable : public TttBaseTable {
 public:
  ~TzeDictionaryListTable() override;

  TzeResult OpenCursor() override;
  TzeResult CloseCursor() override;
  // The next row into record (the list's row size); 0x2202 when none is left.
  TzeResult GetNextRecord(uint32_t lock, uint8_t* record, uint8_t* recordProps) override;

 protected:
  TzeDictionaryListTable(TZEClientDatabase& database, std::string_view listName,
                         std::string_view tableName);
  const TzeDataDictionary& ListDictionary() const { return dictionary_; }
  virtual int32_t RowCount() const = 0;
  // Row n (0-based) into record.
  virtual void BuildRow(int32_t row, uint8_t* record) const = 0;

 private:
  TZEClientDatabase& database_;
  std::string tableName_;  // at most 31 characters
  TzeDataDictionary dictionary_;
  int32_t nextRow_ = 0;
};

class TzeFieldListTable : public TzeDictionaryListTable {
 public:
  TzeFieldListTable(TZEClientDatabase& database, std::string_view tableName, bool physicalTypes);

 protected:
  int32_t RowCount() const override;
  void BuildRow(int32_t row, uint8_t* record) const override;

 private:
  bool physicalTypes_;
};

class TzeIndexListTable : public TzeDictionaryListTable {
 public:
  TzeIndexListTable(TZEClientDatabase& database, std::string_view tableName);

 protected:
  int32_t RowCount() const override;
  void BuildRow(int32_t row, uint8_t* record) const override;
};

class TzeVChkListTable : public TzeDictionaryListTable {
 public:
  TzeVChkListTable(TZEClientDatabase& database, std::string_view tableName);

 protected:
  int32_t RowCount() const override;
  void BuildRow(int32_t row, uint8_t* record) const override;
};

}  // namespace ze
