// Table files from untrusted bytes: the header, the block chain (encrypted ones decrypted) and
// every field of every record decoded by its type.
//
// The header must agree with itself: its record size is the sum of its fields' sizes. A mutation
// that turns a field into another type (a number of 8 bytes into a BCD field of 17) changes that
// sum, and the reader would refuse the table before any record. So the record size is mended to
// what the fields say before reading, and mutations of the field types reach the decoders; a
// header that contradicts itself is the engine target's (table_fuzz) to try.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/bde/bde_errors.h"
#include "platform/bde/px_format.h"
#include "platform/bde/px_header.h"
#include "platform/bde/px_table_file.h"
#include "platform/bde/px_values.h"
#include "platform/kernel/stream.h"

namespace {

using namespace bde::px;

void MendRecordSize(uint8_t* data, size_t size) {
  if (size < static_cast<size_t>(kFixedPartEnd)) return;
  const size_t types = data[kVersion] >= kFirstVersionWithExtension ? kExtensionEnd : kFixedPartEnd;
  const int count = static_cast<int16_t>(LoadU16(data + kFieldCount));
  if (count < 1 || count > kMaxFieldCount || types + 2 * static_cast<size_t>(count) > size) return;
  int bytes = 0;
  for (int i = 0; i < count; ++i)
    bytes += FieldRecordBytes(data[types + 2 * i], data[types + 2 * i + 1]);
  StoreU16(data + kRecordSize, static_cast<uint16_t>(std::min(bytes, 0xFFFF)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto stream = std::make_unique<rtl::TMemoryStream>();
    stream->Write(data, static_cast<int64_t>(size));
    MendRecordSize(stream->Memory(), size);
    TParadoxTableFile table(std::move(stream), "fuzz.db", [](uint32_t) { return true; });
    std::string text;
    for (int64_t n = 0; n < table.RecordCount(); ++n) {
      const uint8_t* record = table.Record(n);
      for (const PxField& f : table.Header().fields) {
        const uint8_t* p = record + f.offset;
        int16_t s;
        int32_t l;
        double d;
        bool b, valid;
        int64_t scaled;
        bool fits;
        switch (f.code) {
          case kShort:
            DecodeShort(p, s);
            break;
          case kLong:
          case kDate:
          case kTime:
          case kAutoInc:
            DecodeLong(p, l);
            break;
          case kNumber:
          case kCurrency:
          case kTimestamp:
            DecodeDouble(p, d);
            break;
          case kLogical:
            DecodeLogical(p[0], b, valid);
            break;
          case kBcd:
            DecodeBcdText(p, f.sizeByte, text);
            DecodeBcdScaled(p, f.sizeByte, scaled, fits);
            DecodeBcdDouble(p, f.sizeByte, d);
            break;
          default:
            IsBlank(p, f.size);
            break;
        }
      }
    }
  } catch (const bde::EDBEngineError&) {
  }
  return 0;
}
