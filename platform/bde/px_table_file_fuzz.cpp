// Table files from untrusted bytes: the header, the block chain (encrypted ones decrypted) and
// every field of every record decoded by its type.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/bde/bde_errors.h"
#include "platform/bde/px_format.h"
#include "platform/bde/px_table_file.h"
#include "platform/bde/px_values.h"
#include "platform/kernel/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bde::px;
  try {
    auto stream = std::make_unique<rtl::TMemoryStream>();
    stream->Write(data, static_cast<int64_t>(size));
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
