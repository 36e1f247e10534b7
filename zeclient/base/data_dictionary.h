// TzeDataDictionary: the description of one table - the files that make it up, its fields with
// their types, lengths and record offsets, and its indexes with their key layouts. The client
// builds one to create a table, receives one in stream form when it opens a cursor, and uses it to
// lay out record buffers and keys.
//
// Record buffer: the fields packed in field order (field 0 at offset 0, each next one right after
// the previous), then a null bitmap of (FieldCount + 7) / 8 bytes at offset RecordLength; bit n
// set means field n is null. Buffer length = GetRecordLength().
//
// Composite key: the key fields' values in key order, packed, then (field count + 7) / 8 bytes of
// null flags (one byte for up to 8 key fields, two for 9 to 16); bit i set means key field i is
// null. User-defined keys are built by the server; the client only hands them on.
//
// Every failure raises EzeException with the general table's text for its id; a failing add
// leaves the dictionary as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/kernel/stream.h"
#include "zeclient/base/data_dictionary_descriptors.h"
#include "zeclient/base/index_descriptor.h"

namespace ze {

class FilerWriter;

// Raised, with this code, when a dictionary holds more indexes than a table can.
inline constexpr int32_t kTooManyIndexesCode = 66;
inline constexpr int32_t kMaxIndexes = 256;
// Room a data block keeps for its own header: a record may use the rest.
inline constexpr int32_t kBlockOverhead = 36;

class TzeDataDictionary {
 public:
  static constexpr int32_t kDefaultBlockSize = 4096;

  // A dictionary with the data file 0 ("Data/DataDict File", extension ZED, the block size) and
  // the sequential index 0 ("Seq. Access Index"). An invalid block size raises general 115.
  explicit TzeDataDictionary(int32_t blockSize = kDefaultBlockSize);
  ~TzeDataDictionary();
  TzeDataDictionary(const TzeDataDictionary&) = delete;
  TzeDataDictionary& operator=(const TzeDataDictionary&) = delete;

  int32_t BLOBFileNumber() const { return blobFileNumber_; }
  int32_t FieldCount() const { return static_cast<int32_t>(fields_.size()); }
  int32_t IndexCount() const { return static_cast<int32_t>(indexes_.size()); }
  int32_t FileCount() const { return static_cast<int32_t>(files_.size()); }
  const std::string& TableName() const { return tableName_; }
  int32_t RecordLength() const { return recordLength_; }  // without the null bitmap
  bool StreamFlag() const { return streamFlag_; }
  void SetStreamFlag(bool value) { streamFlag_ = value; }

  // ---- building ----
  // Returns the new file's number.
  int32_t AddFile(std::string_view description, std::string_view extension, int32_t blockSize,
                  uint8_t type);
  void AddField(std::string_view name, std::string_view description, int32_t type, int32_t units,
                int32_t decimals, bool required);
  // fieldNumbers must hold at least fieldCount numbers (1..16 key fields; 0 is refused only by
  // CheckValid).
  void AddIndex(std::string_view name, std::string_view description, int32_t file,
                int32_t fieldCount, std::span<const int32_t> fieldNumbers, bool duplicates,
                bool ascending, bool caseInsensitive);
  void AddUserIndex(std::string_view name, std::string_view description, int32_t file,
                    int32_t keyLength, bool duplicates, bool ascending, bool caseInsensitive);
  // Rebuilds this dictionary as a copy of source, through the add operations. Should the copy
  // fail, the dictionary is left cleared. Assigning a dictionary to itself changes nothing.
  void Assign(const TzeDataDictionary& source);
  // Drops every file, field (with its validity record) and every index but index 0.
  void Clear();
  // Raises the first failure of: no fields (99); record longer than the block allows (102); more
  // than 256 indexes (66); a composite index without fields (113) or on a missing field (100);
  // a duplicate field name (117); a duplicate index name (118). Key lengths are recomputed.
  void CheckValid();
  // Raises rtl::EReadError, naming the field, when a field's stored length is not the one its
  // type keeps (FieldTypeSize, by the type's low seven bits as every reader of a value takes it)
  // or its type is not in the table. Every copy of a value in or out of a record trusts that
  // length, so a dictionary from outside (a table file, a reply, a stream) is held to it; one
  // built through AddField always passes.
  void CheckFieldLengths() const;

  // ---- queries (a number out of range raises general 96) ----
  const TzeFileDescriptor& GetFileDescriptor(int32_t file) const;
  const TzeFieldDescriptor& GetFieldDescriptor(int32_t field) const;
  bool IsFieldRequired(int32_t field) const;
  const TzeValidityDescriptor* GetFieldValidity(int32_t field) const;  // nullptr: none
  const TzeIndexDescriptor& GetIndexDescriptor(int32_t index) const;
  int32_t GetIndexKeyLength(int32_t index) const;
  std::string GetIndexName(int32_t index) const;
  bool IsUserDefinedIndex(int32_t index) const;
  // The first number whose name matches without regard to ASCII case; -1 when none.
  int32_t GetFieldFromName(std::string_view name) const;
  int32_t GetIndexFromName(std::string_view name) const;
  int32_t GetBlockSize() const;     // of file 0; 4096 when there is no file
  int32_t GetRecordLength() const;  // RecordLength + the null bitmap

  // ---- record buffers of GetRecordLength() bytes ----
  // Zeroes the buffer and marks every field null. A null buffer is left alone.
  void InitRecord(uint8_t* buffer) const;
  // Returns whether the field is null (a null buffer counts as null); when it is not and value is
  // given, copies the field's bytes to value.
  bool GetRecordField(int32_t field, const uint8_t* buffer, void* value) const;
  // The same into a destination of fixed size: at most value.size() bytes are copied, and what
  // the field does not fill is zeroed.
  bool GetRecordField(int32_t field, const uint8_t* buffer, std::span<uint8_t> value) const;
  bool IsRecordFieldNull(int32_t field, const uint8_t* buffer) const;
  // A value is copied in and the field marked not null; a null value zeroes the field and marks
  // it null.
  void SetRecordField(int32_t field, uint8_t* buffer, const void* value) const;
  // The same from a source of fixed size: at most value.size() bytes are copied, and what the
  // source does not fill of the field is zeroed.
  void SetRecordField(int32_t field, uint8_t* buffer, std::span<const uint8_t> value) const;
  // Marks the field null or not null; zeroes its bytes either way.
  void SetRecordFieldNull(int32_t field, uint8_t* buffer, bool null) const;

  // ---- keys ----
  // Zeroes keyLength bytes and marks every key field null. fieldCount -1 (a user-defined key)
  // sets no flags. A field count outside -1..16, or a key too short for its flags, raises
  // general 114.
  void InitKey(uint8_t* key, int32_t keyLength, int32_t fieldCount) const;
  // Marks key field i not null; the same checks as InitKey, and i must be a key field.
  void ClearKeyFieldNull(uint8_t* key, int32_t keyLength, int32_t fieldCount, int32_t i) const;
  // Builds the key of index from a record into key (GetIndexKeyLength(index) bytes); a
  // user-defined key comes out zeroed.
  void BuildKey(int32_t index, const uint8_t* record, uint8_t* key) const;

  // ---- stream form ----
  // CheckValid, then the dictionary in its stream form from the stream's position.
  void WriteToStream(rtl::TStream& stream);
  // Replaces the contents with the dictionary read from the stream's position; the stream is left
  // right after it. A short or damaged form raises rtl::EReadError and leaves this dictionary
  // cleared.
  void ReadFromStream(rtl::TStream& stream);

 private:
  [[noreturn]] void RaiseNoSuchItem(int32_t number) const;
  [[noreturn]] void RaiseInvalidParameter(int32_t parameter) const;
  void CheckKeyLayout(int32_t keyLength, int32_t fieldCount) const;
  int64_t ComputeKeyLength(const TzeIndexDescriptor& index) const;
  void AddSequentialIndex();
  void ReadContents(rtl::TStream& stream);
  void CheckReadLayout() const;
  void SwapContents(TzeDataDictionary& other) noexcept;
  // Names as GetFieldFromName compares them (the first 255 characters, ASCII letters folded to
  // capitals), each with the first number that has it: a name is found at once however many
  // fields or indexes a dictionary holds, so adding and checking them costs no more than reading.
  using NameNumbers = std::unordered_map<std::string, int32_t>;
  static std::string NameKey(std::string_view name);
  void NoteFieldName(const TzeFieldDescriptor& field);
  void NoteIndexName(const TzeIndexDescriptor& index);

  int32_t blobFileNumber_ = 0;
  std::string tableName_;
  int32_t recordLength_ = 0;
  bool streamFlag_ = false;
  std::vector<std::unique_ptr<TzeFileDescriptor>> files_;
  std::vector<std::unique_ptr<TzeFieldDescriptor>> fields_;
  std::vector<std::unique_ptr<TzeIndexDescriptor>> indexes_;
  NameNumbers fieldNumbers_;
  NameNumbers indexNumbers_;
};

// One index (from 1 on) as the stream form holds it, for those who write a stream form's index
// tail themselves.
void WriteIndexToStream(FilerWriter& writer, const TzeIndexDescriptor& index);

}  // namespace ze
