#include "dbf/paged_file.h"

#include <gtest/gtest.h>

#include <string>

namespace dbf {
namespace {

// Records of 100 bytes after a 7-byte header, each filled with its number's last byte, and a
// partial record at the end.
class NumberedFile : public TPagedFile {
 public:
  static constexpr int64_t kRecords = 2000;

  NumberedFile() : TPagedFile(std::make_unique<rtl::TMemoryStream>(), "numbered") {
    std::string bytes(7, 'H');
    for (int64_t n = 0; n < kRecords; ++n) bytes += std::string(100, static_cast<char>(n));
    bytes += "partial";
    Stream().Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    SetHeaderSize(7);
    SetRecordSize(100);
  }
};

std::string Ahead(TPagedFile& file, int64_t n) {
  std::string record(100, '\0');
  file.ReadRecordAhead(n, record.data());
  return record;
}

std::string Direct(TPagedFile& file, int64_t n) {
  std::string record(100, '\0');
  file.ReadRecord(n, record.data());
  return record;
}

// Walks forwards, backwards and by jumps give what the records hold, and a record written
// meanwhile is read as written.
TEST(PagedFileTest, ReadAheadGivesWhatTheFileHolds) {
  NumberedFile file;
  ASSERT_EQ(file.RecordCount(), NumberedFile::kRecords);
  for (int64_t n = 0; n < NumberedFile::kRecords; ++n) ASSERT_EQ(Ahead(file, n), Direct(file, n));
  for (int64_t n = NumberedFile::kRecords - 1; n >= 0; --n) {
    ASSERT_EQ(Ahead(file, n), Direct(file, n)) << n;
  }
  for (int64_t n : {1500, 3, 1999, 700, 699, 0}) EXPECT_EQ(Ahead(file, n), Direct(file, n)) << n;

  Ahead(file, 10);
  const std::string changed(100, 'x');
  file.WriteRecord(11, changed.data());
  EXPECT_EQ(Ahead(file, 11), changed);
  EXPECT_EQ(Direct(file, 11), changed);

  std::string record(100, '\0');
  EXPECT_THROW(file.ReadRecordAhead(NumberedFile::kRecords, record.data()), rtl::EReadError);
  EXPECT_THROW(file.ReadRecordAhead(-1, record.data()), rtl::EReadError);
}

}  // namespace
}  // namespace dbf
