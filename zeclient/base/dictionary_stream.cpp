// The stream form of a data dictionary, in filer values (filer.h), in this order:
//
//   Boolean  stream flag
//   Integer  file count;   per file:  String description, String extension, Integer block size,
//                                     Integer type
//   Integer  field count;  per field: String name, String description, Integer units,
//                                     Integer decimals, Integer offset, Integer length,
//                                     Integer type, Boolean required, Boolean has-validity;
//                                     with validity: String picture, Boolean has low, Boolean has
//                                     high, Boolean has default, then each present value as
//                                     field-length raw bytes (low, high, default)
//   Integer  record length (without the null bitmap)
//   Integer  index count (index 0 included); per index from 1 on: String name,
//                                     String description, Integer file, Integer key length,
//                                     Integer field count, the field numbers (none for a
//                                     user-defined key, count -1), Boolean duplicates,
//                                     Boolean ascending, Boolean case-insensitive
//
// Numbers of files, fields and indexes are their positions and are not written. Index 0 is the
// same in every dictionary and is not written either.
#include <limits>

#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/filer.h"

namespace ze {
namespace {

[[noreturn]] void RaiseBadForm() { throw rtl::EReadError(kFilerInvalidFormatText); }

std::string ReadCut(FilerReader& reader, int32_t room) {
  std::string text = reader.ReadString();
  if (text.size() > static_cast<size_t>(room)) text.resize(static_cast<size_t>(room));
  return text;
}

// A count that is negative cannot be; the values that follow bound how many there really are.
int32_t ReadCount(FilerReader& reader) {
  const int32_t count = reader.ReadInteger();
  if (count < 0) RaiseBadForm();
  return count;
}

uint8_t ReadByteValue(FilerReader& reader) {
  const int32_t value = reader.ReadInteger();
  if (value < 0 || value > std::numeric_limits<uint8_t>::max()) RaiseBadForm();
  return static_cast<uint8_t>(value);
}

void WriteValue(FilerWriter& writer, const std::array<uint8_t, kValidityValueSize>& value,
                int32_t length) {
  writer.Write(value.data(), static_cast<size_t>(length));
}

}  // namespace

void TzeDataDictionary::WriteToStream(rtl::TStream& stream) {
  CheckValid();
  FilerWriter writer(stream);
  writer.WriteBoolean(streamFlag_);

  writer.WriteInteger(FileCount());
  for (const auto& file : files_) {
    writer.WriteString(file->description);
    writer.WriteString(file->extension);
    writer.WriteInteger(file->blockSize);
    writer.WriteInteger(file->type);
  }

  writer.WriteInteger(FieldCount());
  for (const auto& field : fields_) {
    writer.WriteString(field->name);
    writer.WriteString(field->description);
    writer.WriteInteger(field->units);
    writer.WriteInteger(field->decimals);
    writer.WriteInteger(field->offset);
    writer.WriteInteger(field->length);
    writer.WriteInteger(field->type);
    writer.WriteBoolean(field->required);
    const TzeValidityDescriptor* validity = field->validity.get();
    writer.WriteBoolean(validity != nullptr);
    if (validity == nullptr) continue;
    writer.WriteString(validity->picture);
    writer.WriteBoolean(validity->hasLowValue);
    writer.WriteBoolean(validity->hasHighValue);
    writer.WriteBoolean(validity->hasDefaultValue);
    // A validity record with values only ever sits on a field that fits a value slot.
    if (validity->hasLowValue) WriteValue(writer, validity->lowValue, field->length);
    if (validity->hasHighValue) WriteValue(writer, validity->highValue, field->length);
    if (validity->hasDefaultValue) WriteValue(writer, validity->defaultValue, field->length);
  }

  writer.WriteInteger(recordLength_);
  writer.WriteInteger(IndexCount());
  for (size_t j = 1; j < indexes_.size(); ++j) WriteIndexToStream(writer, *indexes_[j]);
  writer.FlushBuffer();
}

void WriteIndexToStream(FilerWriter& writer, const TzeIndexDescriptor& index) {
  writer.WriteString(index.name);
  writer.WriteString(index.description);
  writer.WriteInteger(index.file);
  writer.WriteInteger(index.keyLength);
  writer.WriteInteger(index.fieldCount);
  for (int32_t i = 0; i < index.fieldCount; ++i) writer.WriteInteger(index.fieldNumbers[i]);
  writer.WriteBoolean(index.duplicates);
  writer.WriteBoolean(index.ascending);
  writer.WriteBoolean(index.caseInsensitive);
}

void TzeDataDictionary::ReadFromStream(rtl::TStream& stream) {
  // Read aside and take it over only when all of it was sound, so that a damaged form never
  // leaves a half-filled dictionary behind for the record and key helpers to trust.
  TzeDataDictionary read;
  try {
    read.ReadContents(stream);
    read.CheckReadLayout();
    read.CheckFieldLengths();
  } catch (...) {
    Clear();
    streamFlag_ = false;
    throw;
  }
  SwapContents(read);
}

void TzeDataDictionary::ReadContents(rtl::TStream& stream) {
  FilerReader reader(stream);
  Clear();
  streamFlag_ = reader.ReadBoolean();

  const int32_t fileCount = ReadCount(reader);
  for (int32_t n = 0; n < fileCount; ++n) {
    auto file = std::make_unique<TzeFileDescriptor>();
    file->number = n;
    file->description = ReadCut(reader, kMaxDescriptionLength);
    file->extension = ReadCut(reader, kMaxExtensionLength);
    file->blockSize = reader.ReadInteger();
    file->type = ReadByteValue(reader);
    if (file->type == kFileTypeBlob) blobFileNumber_ = n;
    files_.push_back(std::move(file));
  }

  const int32_t fieldCount = ReadCount(reader);
  for (int32_t n = 0; n < fieldCount; ++n) {
    auto field = std::make_unique<TzeFieldDescriptor>();
    field->number = n;
    field->name = ReadCut(reader, kMaxFieldNameLength);
    field->description = ReadCut(reader, kMaxDescriptionLength);
    field->units = reader.ReadInteger();
    field->decimals = reader.ReadInteger();
    field->offset = reader.ReadInteger();
    field->length = reader.ReadInteger();
    field->type = ReadByteValue(reader);
    field->required = reader.ReadBoolean();
    if (field->offset < 0 || field->length < 0) RaiseBadForm();
    if (reader.ReadBoolean()) {
      auto validity = std::make_unique<TzeValidityDescriptor>();
      validity->picture = ReadCut(reader, kMaxPictureLength);
      validity->hasLowValue = reader.ReadBoolean();
      validity->hasHighValue = reader.ReadBoolean();
      validity->hasDefaultValue = reader.ReadBoolean();
      const bool hasValue =
          validity->hasLowValue || validity->hasHighValue || validity->hasDefaultValue;
      if (hasValue && field->length > static_cast<int32_t>(kValidityValueSize)) RaiseBadForm();
      const auto length = static_cast<size_t>(field->length);
      if (validity->hasLowValue) reader.Read(validity->lowValue.data(), length);
      if (validity->hasHighValue) reader.Read(validity->highValue.data(), length);
      if (validity->hasDefaultValue) reader.Read(validity->defaultValue.data(), length);
      field->validity = std::move(validity);
    }
    NoteFieldName(*field);
    fields_.push_back(std::move(field));
  }

  recordLength_ = reader.ReadInteger();

  const int32_t indexCount = ReadCount(reader);
  if (indexCount < 1) RaiseBadForm();  // index 0 is always there
  for (int32_t n = 1; n < indexCount; ++n) {
    auto index = std::make_unique<TzeIndexDescriptor>();
    index->number = n;
    index->name = ReadCut(reader, kMaxIndexNameLength);
    index->description = ReadCut(reader, kMaxIndexDescriptionLength);
    index->file = reader.ReadInteger();
    index->keyLength = reader.ReadInteger();
    index->fieldCount = reader.ReadInteger();
    if (index->fieldCount < kUserDefinedKey || index->fieldCount > kMaxKeyFields) RaiseBadForm();
    for (int32_t i = 0; i < index->fieldCount; ++i) {
      index->fieldNumbers[i] = reader.ReadInteger();
    }
    index->duplicates = reader.ReadBoolean();
    index->ascending = reader.ReadBoolean();
    index->caseInsensitive = reader.ReadBoolean();
    NoteIndexName(*index);
    indexes_.push_back(std::move(index));
  }
}

// What the record and key helpers rely on: every field inside the record, a record buffer whose
// length can be told, and composite keys whose fields exist and fit the key with their flags.
void TzeDataDictionary::CheckReadLayout() const {
  if (recordLength_ < 0) RaiseBadForm();
  if (int64_t{recordLength_} + (int64_t{FieldCount()} + 7) / 8 >
      std::numeric_limits<int32_t>::max()) {
    RaiseBadForm();
  }
  for (const auto& field : fields_) {
    if (int64_t{field->offset} + field->length > recordLength_) RaiseBadForm();
  }
  for (size_t j = 1; j < indexes_.size(); ++j) {
    const TzeIndexDescriptor& index = *indexes_[j];
    if (index.keyLength < 0) RaiseBadForm();
    for (int32_t i = 0; i < index.fieldCount; ++i) {
      const int32_t number = index.fieldNumbers[i];
      if (number < 0 || number >= FieldCount()) RaiseBadForm();
    }
    if (ComputeKeyLength(index) > index.keyLength) RaiseBadForm();
  }
}

}  // namespace ze
