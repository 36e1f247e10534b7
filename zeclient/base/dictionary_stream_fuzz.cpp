// Reads outside bytes as a dictionary's stream form. A form that is read must leave a dictionary
// whose record and key helpers stay inside their buffers, and that writes back (when it is valid)
// to a form that reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/kernel/stream.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/exceptions.h"

namespace {

// Layouts larger than this are read but not exercised, to keep each run small.
constexpr int32_t kMaxExercised = 1 << 16;

void Exercise(const ze::TzeDataDictionary& dict) {
  if (dict.GetRecordLength() > kMaxExercised) return;
  std::vector<uint8_t> record(static_cast<size_t>(dict.GetRecordLength()) + 1);
  dict.InitRecord(record.data());
  std::vector<uint8_t> value(static_cast<size_t>(dict.RecordLength()) + 1, 0x5A);
  for (int32_t i = 0; i < dict.FieldCount(); ++i) {
    if (i % 2 == 0) dict.SetRecordField(i, record.data(), value.data());
    dict.GetRecordField(i, record.data(), value.data());
  }
  for (int32_t j = 0; j < dict.IndexCount(); ++j) {
    const int32_t keyLength = dict.GetIndexKeyLength(j);
    if (keyLength > kMaxExercised) continue;
    std::vector<uint8_t> key(static_cast<size_t>(keyLength));
    dict.BuildKey(j, record.data(), key.data());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtl::TMemoryStream input;
  if (size > 0) input.WriteBuffer(data, static_cast<int64_t>(size));
  input.SetPosition(0);
  ze::TzeDataDictionary dict;
  try {
    dict.ReadFromStream(input);
  } catch (const rtl::EReadError&) {
    if (dict.FieldCount() != 0 || dict.FileCount() != 0 || dict.IndexCount() != 1) std::abort();
    return 0;
  }
  if (input.Position() > input.Size()) std::abort();
  Exercise(dict);

  rtl::TMemoryStream output;
  try {
    dict.WriteToStream(output);
  } catch (const ze::EzeException&) {
    return 0;  // read, but not a dictionary a table could be made of
  }
  output.SetPosition(0);
  ze::TzeDataDictionary again;
  again.ReadFromStream(output);
  if (output.Position() != output.Size()) std::abort();
  return 0;
}
