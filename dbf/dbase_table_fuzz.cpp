// Table header, descriptors and records from untrusted bytes: every field of the first records is
// read with its type, written back and read again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dbf/dbase_file.h"
#include "dbf/dbf_messages.h"
#include "platform/kernel/exception.h"
#include "platform/kernel/stream.h"

// Each run writes the input bytes into a memory stream and opens them as a table. For the first 16
// records it reads each field, writes the value back and reads it again, then writes the header.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A handler that drops every notice is installed once per process, so the repairs reported for
  // malformed headers print nothing on each input.
  static const bool quiet = [] {
    dbf::SetMessageHandler([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  try {
    auto stream = std::make_unique<rtl::TMemoryStream>();
    stream->Write(data, static_cast<int64_t>(size));
    dbf::TDbaseFile table(std::move(stream), "fuzz.dbf");
    // Fixing the year used for dates keeps results independent of when the run happens, so a
    // failing input reproduces alone.
    table.SetCurrentYearForDates(2026);
    const auto& fields = table.ReadFieldInfos();
    std::vector<uint8_t> image(static_cast<size_t>(table.RecordSize()));
    // Only the first 16 records are visited, which bounds the work per input whatever record count
    // the header claims.
    const int64_t records = std::min<int64_t>(table.RecordCount(), 16);
    uint8_t value[512];
    for (int64_t n = 0; n < records; ++n) {
      table.ReadRecord(n, image.data());
      for (size_t i = 0; i < fields.size(); ++i) {
        const int field = static_cast<int>(i);
        if (table.GetFieldValue(field, fields[i].type, value, image.data())) {
          // A value that cannot be written back is caught here, so the rest of the record's fields
          // are still read.
          try {
            table.SetFieldValue(field, fields[i].type, image.data(), value);
          } catch (const rtl::Exception&) {
          }
          table.GetFieldValue(field, fields[i].type, value, image.data());
        }
      }
    }
    // Writing the header last runs the header writer on whatever state the reads left.
    table.WriteHeader();
  } catch (const rtl::Exception&) {
  }
  return 0;
}
