// TParadoxWriter: writes plain Paradox tables (version 7 by default) for tests, benchmarks and
// demonstrations that need a Windows edition's tables of their own: unkeyed, unencrypted, with
// alpha, short, long, number, date, logical, BCD and BLOB fields (memo, binary, formatted memo,
// graphic). A table with BLOB fields gets its memo file beside it; BLOBs longer than what the
// record keeps go there, small ones sub-allocated, large ones in blocks of their own, as the
// engine that made such tables did. A graphic is stored behind its 8-byte prefix, which the
// record's copy of the first bytes leaves out.
//
//   pxwriter::TParadoxWriter w({{"CODIGO", FieldType::Long}, {"NOME", FieldType::Alpha, 40}});
//   w.AddRecord({int64_t{1}, std::string("Brevant")});
//   w.Save("/srv/dados/BREVANT/GERAIS/CGEMP.DB");   // and CGEMP.MB with memo fields
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace pxwriter {

enum class FieldType {
  Alpha,
  Short,
  Long,
  Number,
  Date,
  Logical,
  Bcd,
  Memo,
  Binary,
  FormattedMemo,
  Graphic,
};

struct Field {
  std::string name;  // in the table's code page
  FieldType type;
  // alpha: characters (1-255); BCD: decimals (0-32); memo: bytes the record keeps (1-240); the
  // other BLOBs: 0-240
  int size = 0;
};

struct Date {
  int year, month, day;
};

// A value: null (blank), text (alpha and memo; bytes in the table's code page) or the bytes of a
// BLOB, an integer (short, long), a number, a date or a logical. A BCD value is its decimal text
// ("-12.5": a sign, digits, a point), kept exactly.
using Value = std::variant<std::monostate, std::string, int64_t, double, Date, bool>;

struct Options {
  int codePage = 1252;   // written to the header (versions 9 and up)
  int blockSizeKiB = 2;  // 1-32
  uint8_t version = 12;  // 12 (Paradox 7), 11 (5), 9 (4) or 4 (3.5: no code page in the header)
};

class TParadoxWriter {
 public:
  // std::invalid_argument for a field list or options the format cannot hold.
  explicit TParadoxWriter(std::vector<Field> fields, Options options = {});

  // Values in field order; fewer values leave the rest blank. std::invalid_argument for a value
  // of the wrong kind or one that does not fit its field (too long, out of range).
  void AddRecord(const std::vector<Value>& values);
  size_t RecordCount() const { return recordCount_; }

  // The files: the table (its header names `fileName` as the table's name) and, for a table
  // with BLOB fields, the memo file.
  std::vector<uint8_t> TableBytes(const std::string& fileName) const;
  std::vector<uint8_t> MemoBytes() const { return memo_; }
  bool HasMemoFields() const { return hasMemo_; }

  // Writes the table at `path` (a host path) and, with BLOB fields, the memo file of the same
  // name with the extension .MB. std::runtime_error when a file cannot be written.
  void Save(const std::filesystem::path& path) const;

 private:
  void EncodeValue(const Field& field, const Value& value, uint8_t* at);
  void StoreBlob(const Field& field, const std::string& data, uint8_t* at);
  uint32_t PlaceSmallMemo(const std::string& data);
  uint32_t PlaceLargeMemo(const std::string& data);

  std::vector<Field> fields_;
  Options options_;
  int recordSize_ = 0;
  bool hasMemo_ = false;
  size_t recordCount_ = 0;
  std::vector<uint8_t> records_;  // the record images, back to back
  std::vector<uint8_t> memo_;     // the memo file being built
  int64_t subBlock_ = -1;         // offset of the sub-allocated block being filled
  int nextSlot_ = -1;             // its next free slot (handed out from 63 down)
  int nextChunk_ = 0;             // its next free 16-byte chunk
};

}  // namespace pxwriter
