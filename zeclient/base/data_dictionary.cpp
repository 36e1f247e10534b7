// Building, copying, checking and asking a data dictionary. Record and key helpers live in
// data_dictionary_records.cpp, the stream form in dictionary_stream.cpp.
#include "zeclient/base/data_dictionary.h"

#include <limits>
#include <utility>

#include "platform/kernel/format.h"
#include "platform/kernel/stream.h"
#include "zeclient/base/exceptions.h"
#include "zeclient/base/short_str.h"
#include "zeclient/base/validators.h"

namespace ze {
namespace {

// Keeps the first room bytes of text, or all of it when the text is shorter.
std::string Cut(std::string_view text, int32_t room) {
  return std::string(text.substr(0, static_cast<size_t>(room)));
}

// Rejects negatives before the size_t cast, so -1 cannot wrap around to a large index.
bool InRange(int32_t number, size_t count) {
  return number >= 0 && static_cast<size_t>(number) < count;
}

// The last byte a record buffer of this many fields and this record length may end at must still
// be addressable with a signed 32-bit length.
bool RecordFits(int64_t recordLength, int64_t fieldCount) {
  // The sum mirrors GetRecordLength: the field bytes plus one bit per field, rounded up to bytes.
  // For example, 100 bytes and 9 fields give 102. It is done in 64 bits so the test itself cannot
  // overflow.
  return recordLength + (fieldCount + 7) / 8 <= std::numeric_limits<int32_t>::max();
}

// Parameter positions named by general 114.
constexpr int32_t kAddFieldUnits = 4;
constexpr int32_t kAddIndexFieldCount = 4;
constexpr int32_t kAddIndexFieldNumbers = 5;
constexpr int32_t kAssignSource = 1;

// Names compare on at most this many leading bytes, so two names that agree over that many bytes
// collide.
constexpr int32_t kNameCompareMax = static_cast<int32_t>(kShortStrMax);

}  // namespace

// A new dictionary holds the data file at position 0 and the sequential index at position 0. The
// block size is checked before either is made.
TzeDataDictionary::TzeDataDictionary(int32_t blockSize) {
  if (!IsValidBlockSize(blockSize)) {
    RaiseZEFmt(GeneralStrings(), kGenBadBlockSize, {blockSize});
  }
  AddFile(GeneralStrings().GetString(kGenDataFileDescription), "ZED", blockSize, kFileTypeData);
  AddSequentialIndex();
}

TzeDataDictionary::~TzeDataDictionary() = default;

// Index 0 is user-defined, with a 4-byte key and no fields. Assign, Clear and CheckValid skip it
// and expect it at position 0.
void TzeDataDictionary::AddSequentialIndex() {
  auto index = std::make_unique<TzeIndexDescriptor>();
  index->number = 0;
  index->name = Cut(GeneralStrings().GetString(kGenSeqAccessIndexName), kMaxIndexNameLength);
  index->file = 0;
  index->keyLength = 4;
  index->fieldCount = kUserDefinedKey;
  index->duplicates = false;
  index->ascending = true;
  index->caseInsensitive = true;
  NoteIndexName(*index);
  indexes_.push_back(std::move(index));
}

// Upper-cases only the ASCII letters of the kept prefix, so "Name" and "NAME" give one key.
std::string TzeDataDictionary::NameKey(std::string_view name) {
  std::string key(name.substr(0, static_cast<size_t>(kNameCompareMax)));
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

void TzeDataDictionary::NoteFieldName(const TzeFieldDescriptor& field) {
  // emplace keeps an existing entry, so a repeated name still maps to the first number. CheckValid
  // relies on this to spot duplicates.
  fieldNumbers_.emplace(NameKey(field.name), field.number);
}

void TzeDataDictionary::NoteIndexName(const TzeIndexDescriptor& index) {
  indexNumbers_.emplace(NameKey(index.name), index.number);
}

void TzeDataDictionary::RaiseNoSuchItem(int32_t number) const {
  RaiseZEFmt(GeneralStrings(), kGenDictNoSuchItem, {tableName_, number});
}

void TzeDataDictionary::RaiseInvalidParameter(int32_t parameter) const {
  RaiseZEFmt(GeneralStrings(), kGenInvalidParameter, {tableName_, parameter});
}

// ---- building -------------------------------------------------------------------------------

int32_t TzeDataDictionary::AddFile(std::string_view description, std::string_view extension,
                                   int32_t blockSize, uint8_t type) {
  // The extension is cut before the checks, so the duplicate test compares the cut forms.
  const std::string ext = Cut(extension, kMaxExtensionLength);
  if (!IsValidExtension(ext)) {
    RaiseZEFmt(GeneralStrings(), kGenBadExtension, {tableName_, ext});
  }
  if (!IsValidBlockSize(blockSize)) {
    RaiseZEFmt(GeneralStrings(), kGenBadBlockSize, {blockSize});
  }
  // A data file is accepted only as the first file, so it always gets number 0.
  if (type == kFileTypeData && !files_.empty()) {
    RaiseZEFmt(GeneralStrings(), kGenDataFileDefined, {tableName_});
  }
  for (const auto& file : files_) {
    if (file->extension == ext) {
      RaiseZEFmt(GeneralStrings(), kGenDuplicateExtension, {tableName_, ext});
    }
  }
  // A nonzero blobFileNumber_ marks a blob file already added; Clear resets it to 0.
  if (type == kFileTypeBlob && blobFileNumber_ != 0) {
    RaiseZEFmt(GeneralStrings(), kGenBlobFileDefined, {tableName_});
  }
  auto file = std::make_unique<TzeFileDescriptor>();
  // Numbers are positions: the new file's number equals its index in files_.
  file->number = FileCount();
  file->description = Cut(description, kMaxDescriptionLength);
  file->extension = ext;
  file->blockSize = blockSize;
  file->type = type;
  const int32_t number = file->number;
  files_.push_back(std::move(file));
  if (type == kFileTypeBlob) blobFileNumber_ = number;
  return number;
}

void TzeDataDictionary::AddField(std::string_view name, std::string_view description, int32_t type,
                                 int32_t units, int32_t decimals, bool required) {
  const std::string fieldName = Cut(name, kMaxFieldNameLength);
  // Duplicates are judged by NameKey, so case and bytes past the compare limit are ignored.
  if (GetFieldFromName(fieldName) != -1) {
    RaiseZEFmt(GeneralStrings(), kGenDuplicateFieldName, {tableName_, fieldName});
  }
  const FieldTypeLayout layout = FieldTypeSize(type, units, decimals);
  // Arrays and strings take their length from the units. An empty string still has its length
  // byte or terminator (1 or 2 bytes); a length of no bytes or fewer would pull the record length
  // below what its other fields need.
  if (layout.length <= 0) RaiseInvalidParameter(kAddFieldUnits);
  // Fields are packed end to end in the order they are added. For example, after fields at 0 with
  // length 4 and at 4 with length 10, the next field starts at 14.
  const int32_t offset = fields_.empty() ? 0 : fields_.back()->offset + fields_.back()->length;
  // The check counts the new field in both the field bytes and the bit bytes, in 64 bits, before
  // anything is stored.
  if (!RecordFits(int64_t{offset} + layout.length, int64_t{FieldCount()} + 1)) {
    RaiseInvalidParameter(kAddFieldUnits);
  }
  auto field = std::make_unique<TzeFieldDescriptor>();
  field->number = FieldCount();
  field->name = fieldName;
  field->description = Cut(description, kMaxDescriptionLength);
  field->units = layout.units;
  field->decimals = layout.decimals;
  field->offset = offset;
  field->length = static_cast<int32_t>(layout.length);
  field->type = static_cast<uint8_t>(type);
  // An auto-increment value is the server's to give, so the caller cannot be required to.
  field->required = type == 9 ? false : required;
  // recordLength_ holds only field bytes; GetRecordLength adds the bit bytes for each field when
  // read.
  recordLength_ = field->offset + field->length;
  NoteFieldName(*field);
  fields_.push_back(std::move(field));
}

void TzeDataDictionary::AddIndex(std::string_view name, std::string_view description, int32_t file,
                                 int32_t fieldCount, std::span<const int32_t> fieldNumbers,
                                 bool duplicates, bool ascending, bool caseInsensitive) {
  const std::string indexName = Cut(name, kMaxIndexNameLength);
  // Index names are judged by NameKey, like field names.
  if (GetIndexFromName(indexName) != -1) {
    RaiseZEFmt(GeneralStrings(), kGenDuplicateIndexName, {tableName_, indexName});
  }
  if (!InRange(file, files_.size())) {
    RaiseZEFmt(GeneralStrings(), kGenNoSuchFile, {tableName_, file});
  }
  // A descriptor has room for 16 key fields; -1 is the user-defined marker and brings none.
  if (fieldCount < kUserDefinedKey || fieldCount > kMaxKeyFields) {
    RaiseInvalidParameter(kAddIndexFieldCount);
  }
  // A count of 0 or -1 uses no numbers, so fieldNumbers may then be empty.
  const size_t used = fieldCount > 0 ? static_cast<size_t>(fieldCount) : 0;
  if (fieldNumbers.size() < used) RaiseInvalidParameter(kAddIndexFieldNumbers);
  for (size_t i = 0; i < used; ++i) {
    if (!InRange(fieldNumbers[i], fields_.size())) {
      RaiseZEFmt(GeneralStrings(), kGenCompositeBadField, {tableName_, fieldNumbers[i]});
    }
  }
  auto index = std::make_unique<TzeIndexDescriptor>();
  index->number = IndexCount();
  index->name = indexName;
  index->description = Cut(description, kMaxIndexDescriptionLength);
  index->file = file;
  index->fieldCount = fieldCount;
  for (size_t i = 0; i < used; ++i) index->fieldNumbers[i] = fieldNumbers[i];
  // Computed after the field numbers are copied in, because ComputeKeyLength reads them from the
  // descriptor.
  const int64_t keyLength = ComputeKeyLength(*index);
  if (keyLength > std::numeric_limits<int32_t>::max()) RaiseInvalidParameter(kAddIndexFieldNumbers);
  index->keyLength = static_cast<int32_t>(keyLength);
  index->duplicates = duplicates;
  index->ascending = ascending;
  index->caseInsensitive = caseInsensitive;
  NoteIndexName(*index);
  indexes_.push_back(std::move(index));
}

// keyLength comes from the caller and is checked for range instead of being derived from fields.
void TzeDataDictionary::AddUserIndex(std::string_view name, std::string_view /*description*/,
                                     int32_t file, int32_t keyLength, bool duplicates,
                                     bool ascending, bool caseInsensitive) {
  if (!InRange(file, files_.size())) {
    RaiseZEFmt(GeneralStrings(), kGenNoSuchFile, {tableName_, file});
  }
  if (!IsValidKeyLength(keyLength)) {
    RaiseZEFmt(GeneralStrings(), kGenBadKeyLength, {keyLength});
  }
  // The server builds these keys itself; the index carries no description of them.
  auto index = std::make_unique<TzeIndexDescriptor>();
  index->number = IndexCount();
  index->name = Cut(name, kMaxIndexNameLength);
  index->file = file;
  index->keyLength = keyLength;
  index->fieldCount = kUserDefinedKey;
  index->duplicates = duplicates;
  index->ascending = ascending;
  index->caseInsensitive = caseInsensitive;
  NoteIndexName(*index);
  indexes_.push_back(std::move(index));
}

int64_t TzeDataDictionary::ComputeKeyLength(const TzeIndexDescriptor& index) const {
  // User-defined (-1) and empty (0) indexes get 0. Counts above kMaxKeyFields are capped to the
  // descriptor's slots.
  if (index.fieldCount <= 0) return 0;
  const int32_t count = index.fieldCount < kMaxKeyFields ? index.fieldCount : kMaxKeyFields;
  // One bit per key field, rounded up to bytes, then each field's stored length. For example,
  // fields of 4 and 10 bytes give 1 + 4 + 10 = 15.
  int64_t length = (count + 7) / 8;
  for (int32_t i = 0; i < count; ++i) length += fields_[index.fieldNumbers[i]]->length;
  return length;
}

void TzeDataDictionary::Assign(const TzeDataDictionary& source) {
  // Self-assignment would Clear the source before reading it.
  if (&source == this) return;
  Clear();
  // streamFlag_ is copied before the rebuild, and the Clear in the catch does not reset it.
  streamFlag_ = source.streamFlag_;
  try {
    // Rebuilding through the Add methods reruns every check and numbers items by position in the
    // source's order, so a bad source cannot pass unchecked.
    for (const auto& file : source.files_) {
      AddFile(file->description, file->extension, file->blockSize, file->type);
    }
    for (const auto& field : source.fields_) {
      AddField(field->name, field->description, field->type, field->units, field->decimals,
               field->required);
      if (field->validity) {
        TzeFieldDescriptor& copy = *fields_.back();
        // A value is kept in the field's stored form: a field rebuilt longer than a value slot
        // could not carry it.
        const TzeValidityDescriptor& v = *field->validity;
        const bool hasValue = v.hasLowValue || v.hasHighValue || v.hasDefaultValue;
        if (hasValue && copy.length > static_cast<int32_t>(kValidityValueSize)) {
          RaiseInvalidParameter(kAssignSource);
        }
        copy.validity = std::make_unique<TzeValidityDescriptor>(v);
      }
    }
    // Starts at 1, because the copy already has its own sequential index from Clear.
    for (size_t i = 1; i < source.indexes_.size(); ++i) {
      const TzeIndexDescriptor& index = *source.indexes_[i];
      if (index.IsUserDefined()) {
        AddUserIndex(index.name, index.description, index.file, index.keyLength, index.duplicates,
                     index.ascending, index.caseInsensitive);
      } else {
        AddIndex(index.name, index.description, index.file, index.fieldCount, index.fieldNumbers,
                 index.duplicates, index.ascending, index.caseInsensitive);
      }
    }
  } catch (...) {
    // On any failure the dictionary is left empty but usable, with only its sequential index,
    // rather than half copied.
    Clear();
    throw;
  }
}

// Keeps the existing sequential index instead of making a new one, and rebuilds the index name map
// so that only it is listed.
void TzeDataDictionary::Clear() {
  files_.clear();
  blobFileNumber_ = 0;
  fields_.clear();
  fieldNumbers_.clear();
  recordLength_ = 0;
  if (indexes_.empty()) {
    AddSequentialIndex();
  } else {
    indexes_.resize(1);
    indexNumbers_.clear();
    NoteIndexName(*indexes_.front());
  }
}

// tableName_ is not swapped, so each side keeps its own name in messages.
void TzeDataDictionary::SwapContents(TzeDataDictionary& other) noexcept {
  std::swap(blobFileNumber_, other.blobFileNumber_);
  std::swap(recordLength_, other.recordLength_);
  std::swap(streamFlag_, other.streamFlag_);
  files_.swap(other.files_);
  fields_.swap(other.fields_);
  indexes_.swap(other.indexes_);
  fieldNumbers_.swap(other.fieldNumbers_);
  indexNumbers_.swap(other.indexNumbers_);
}

// Checks in this order: fields present, record within the block, index count, each composite
// index's fields, then unique field and index names. Along the way it refreshes each composite
// index's keyLength.
void TzeDataDictionary::CheckValid() {
  if (FieldCount() <= 0) {
    RaiseZEFmt(GeneralStrings(), kGenDictNoFields, {tableName_});
  }
  // The block size may come from a stream form: keep the sum clear of overflow.
  if (GetRecordLength() > int64_t{GetBlockSize()} - kBlockOverhead) {
    RaiseZEFmt(GeneralStrings(), kGenRecordTooLong, {tableName_});
  }
  if (IndexCount() > kMaxIndexes) {
    throw EzeException(
        rtl::Format("There are too many indexes in the dictionary [%s]", {tableName_}),
        kTooManyIndexesCode);
  }
  for (size_t j = 1; j < indexes_.size(); ++j) {
    TzeIndexDescriptor& index = *indexes_[j];
    if (index.IsUserDefined()) continue;
    if (index.fieldCount == 0) {
      RaiseZEFmt(GeneralStrings(), kGenCompositeNoFields, {tableName_});
    }
    // The i < kMaxKeyFields bound keeps a count above the slot count from reading past the
    // descriptor's field numbers.
    for (int32_t i = 0; i < index.fieldCount && i < kMaxKeyFields; ++i) {
      if (!InRange(index.fieldNumbers[i], fields_.size())) {
        RaiseZEFmt(GeneralStrings(), kGenCompositeBadField, {tableName_, index.fieldNumbers[i]});
      }
    }
    // Within the record length checked above, so it fits.
    index.keyLength = static_cast<int32_t>(ComputeKeyLength(index));
  }
  // A name maps to the first field holding it, so any later field with the same NameKey fails
  // here.
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (GetFieldFromName(fields_[i]->name) != static_cast<int32_t>(i)) {
      RaiseZEFmt(GeneralStrings(), kGenDuplicateFieldName, {tableName_, fields_[i]->name});
    }
  }
  for (size_t j = 1; j < indexes_.size(); ++j) {
    if (GetIndexFromName(indexes_[j]->name) != static_cast<int32_t>(j)) {
      RaiseZEFmt(GeneralStrings(), kGenDuplicateIndexName, {tableName_, indexes_[j]->name});
    }
  }
}

void TzeDataDictionary::CheckFieldLengths() const {
  for (const auto& field : fields_) {
    // The top bit of the stored type is masked off, so only the low seven bits choose the type
    // whose length is checked.
    const int32_t type = field->type & 0x7F;
    // Stays -1 when FieldTypeSize raises for the type.
    int64_t length = -1;
    try {
      length = FieldTypeSize(type, field->units, field->decimals).length;
    } catch (const EzeException&) {
      // Not a type of the table: no length fits it.
    }
    if (length != field->length) {
      throw rtl::EReadError(rtl::Format("Field %s is %d bytes long, which its type %d cannot be",
                                        {field->name, field->length, int32_t{field->type}}));
    }
  }
}

// ---- queries --------------------------------------------------------------------------------

const TzeFileDescriptor& TzeDataDictionary::GetFileDescriptor(int32_t file) const {
  // A number out of range raises before the index is used.
  if (!InRange(file, files_.size())) RaiseNoSuchItem(file);
  return *files_[file];
}

const TzeFieldDescriptor& TzeDataDictionary::GetFieldDescriptor(int32_t field) const {
  if (!InRange(field, fields_.size())) RaiseNoSuchItem(field);
  return *fields_[field];
}

bool TzeDataDictionary::IsFieldRequired(int32_t field) const {
  return GetFieldDescriptor(field).required;
}

// Null when the field carries no validity descriptor.
const TzeValidityDescriptor* TzeDataDictionary::GetFieldValidity(int32_t field) const {
  return GetFieldDescriptor(field).validity.get();
}

const TzeIndexDescriptor& TzeDataDictionary::GetIndexDescriptor(int32_t index) const {
  if (!InRange(index, indexes_.size())) RaiseNoSuchItem(index);
  return *indexes_[index];
}

int32_t TzeDataDictionary::GetIndexKeyLength(int32_t index) const {
  return GetIndexDescriptor(index).keyLength;
}

std::string TzeDataDictionary::GetIndexName(int32_t index) const {
  return GetIndexDescriptor(index).name;
}

bool TzeDataDictionary::IsUserDefinedIndex(int32_t index) const {
  return GetIndexDescriptor(index).IsUserDefined();
}

// -1 when no name has this NameKey.
int32_t TzeDataDictionary::GetFieldFromName(std::string_view name) const {
  const auto found = fieldNumbers_.find(NameKey(name));
  return found == fieldNumbers_.end() ? -1 : found->second;
}

int32_t TzeDataDictionary::GetIndexFromName(std::string_view name) const {
  const auto found = indexNumbers_.find(NameKey(name));
  return found == indexNumbers_.end() ? -1 : found->second;
}

int32_t TzeDataDictionary::GetBlockSize() const {
  // With no files, for example right after Clear, the default block size is used.
  return files_.empty() ? kDefaultBlockSize : files_.front()->blockSize;
}

int32_t TzeDataDictionary::GetRecordLength() const {
  // For example, 102 for 100 field bytes and 9 fields: one bit each, rounded up to 2 bytes.
  return recordLength_ + (FieldCount() + 7) / 8;
}

}  // namespace ze
