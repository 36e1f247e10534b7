/*
 * Exercises the run-time library's streams. TMemoryStream is checked for reading, writing,
 * seeking, resizing, raising on short transfers and copying from another stream. TFileStream is
 * checked for creating, reopening in read-write and read-only modes, truncating, failing to open,
 * and Windows paths that resolve under the scoped configuration directory's drive_c folder. Every
 * test builds its own streams and temporary directories, so nothing carries over between tests.
 * ReadHostFile reads the bytes on disk without the stream classes, so what they wrote is checked
 * independently.
 */
#include "platform/kernel/stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/testing/test_support.h"

namespace {

using rtl::SeekOrigin;

// Reads the whole host file in binary mode through std::ifstream, so a check of a file written by
// TFileStream does not rely on the stream code under test.
std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MemoryStream, ReadWriteSeekAndSize) {
  rtl::TMemoryStream s;
  // Writing five bytes to an empty stream leaves both the size and the position at 5.
  s.WriteBuffer("hello", 5);
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.Position(), 5);
  s.SetPosition(1);
  char buf[8] = {};
  // From position 1 only four of the five bytes remain, so a request for 8 gets 4 and the zeroed
  // buffer stays terminated.
  EXPECT_EQ(s.Read(buf, 8), 4);  // short read returns what there was
  EXPECT_STREQ(buf, "ello");
  // At the end a plain Read returns 0 instead of raising; only ReadBuffer treats a short transfer
  // as an error.
  EXPECT_EQ(s.Read(buf, 8), 0);
  // Writing past the end fills the gap with zeros.
  s.Seek(2, SeekOrigin::End);
  // Seek(2, End) on a 5-byte stream puts the position at 7, so this one-byte write makes the size
  // 8 and bytes 5 and 6 zero.
  s.WriteBuffer("!", 1);
  ASSERT_EQ(s.Size(), 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 8),
            std::string("hello\0\0!", 8));
  // A seek before the start is refused.
  s.SetPosition(3);
  // From position 3 a step of -10 would land at -7, so Seek leaves the position alone and returns
  // 3.
  EXPECT_EQ(s.Seek(-10, SeekOrigin::Current), 3);
  // Shrinking to 2 while the position is 3 pulls the position back to the new end.
  s.SetSize(2);
  EXPECT_EQ(s.Position(), 2);
  EXPECT_EQ(s.Size(), 2);
}

// ReadBuffer raises EReadError when fewer bytes than asked are available, and also on a negative
// count, but a zero count is accepted even with a null buffer.
TEST(MemoryStream, ShortTransfersRaiseWithTheirMessages) {
  rtl::TMemoryStream s;
  s.WriteBuffer("abc", 3);
  s.SetPosition(0);
  char buf[4];
  try {
    s.ReadBuffer(buf, 4);
    FAIL();
  } catch (const rtl::EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
  EXPECT_THROW(s.ReadBuffer(buf, -1), rtl::EReadError);
  EXPECT_NO_THROW(s.ReadBuffer(nullptr, 0));
}

TEST(MemoryStream, CopyFromWholeSourceOrPart) {
  rtl::TMemoryStream source;
  // A 200000-byte repeating alphabet makes any misplaced or repeated chunk show up in the
  // comparison.
  std::string big(200000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  source.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
  rtl::TMemoryStream target;
  // With a count of 0, CopyFrom takes the whole source from its start, whatever its current
  // position.
  EXPECT_EQ(target.CopyFrom(source, 0), 200000);  // 0: all of it, from the start
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.Memory()), 200000), big);
  source.SetPosition(10);
  rtl::TMemoryStream part;
  // With a nonzero count, CopyFrom starts at the source's current position: from 10, the letters
  // are 'a' + 10, 11 and 12.
  EXPECT_EQ(part.CopyFrom(source, 3), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(part.Memory()), 3), "klm");
  source.SetPosition(199999);
  // Only one byte remains after position 199999, so a copy of 5 is short and raises.
  EXPECT_THROW(part.CopyFrom(source, 5), rtl::EReadError);
}

TEST(FileStream, CreateWriteReopenReadAndTruncate) {
  testing_support::TempDir dir;
  std::string name = (dir / "data.bin").string();
  {
    rtl::TFileStream f(name, rtl::fmCreate);
    f.WriteBuffer("0123456789", 10);
    EXPECT_EQ(f.Size(), 10);
    // Truncating to 4 also pulls the position back from 10 to 4.
    f.SetSize(4);
    EXPECT_EQ(f.Position(), 4);
  }
  // The stream went out of scope at the closing brace, so the host file now holds only the first
  // four bytes.
  EXPECT_EQ(ReadHostFile(dir / "data.bin"), "0123");
  {
    rtl::TFileStream f(name, rtl::fmOpenReadWrite | rtl::fmShareDenyNone);
    f.Seek(0, SeekOrigin::End);
    f.WriteBuffer("AB", 2);
    f.SetPosition(0);
    char buf[6];
    f.ReadBuffer(buf, 6);
    EXPECT_EQ(std::string(buf, 6), "0123AB");
    // After reading all six bytes the position equals the size, so even one more byte is a short
    // read.
    EXPECT_THROW(f.ReadBuffer(buf, 1), rtl::EReadError);
  }
  {
    rtl::TFileStream f(name, rtl::fmOpenRead);
    // On a stream opened read-only, Write reports 0 bytes instead of raising.
    EXPECT_EQ(f.Write("x", 1), 0);
    // WriteBuffer turns that zero-byte write into EWriteError.
    EXPECT_THROW(f.WriteBuffer("x", 1), rtl::EWriteError);
  }
  rtl::TMemoryStream m;
  // LoadFromFile and SaveToFile round-trip the six bytes through a memory stream into a second
  // host file.
  m.LoadFromFile(name);
  EXPECT_EQ(m.Size(), 6);
  m.SaveToFile((dir / "copy.bin").string());
  EXPECT_EQ(ReadHostFile(dir / "copy.bin"), "0123AB");
}

// The three names are a missing file, the directory itself, and a Windows path on a drive letter
// that does not resolve.
TEST(FileStream, OpenFailuresNameTheFile) {
  testing_support::ScopedConfigDir config;
  testing_support::TempDir dir;
  for (const std::string& name :
       {(dir / "missing.bin").string(), dir.str(), std::string("Q:\\NOWHERE\\X.DAT")}) {
    try {
      rtl::TFileStream f(name, rtl::fmOpenRead);
      FAIL() << name;
    } catch (const rtl::EFOpenError& e) {
      // rfind at position 0 tests for a prefix: the message must begin with the quoted name and a
      // full stop, whatever explanation follows.
      EXPECT_EQ(e.Message().rfind("Cannot open file \"" + name + "\". ", 0), 0u) << e.Message();
    }
  }
  // Creating a file in a directory that does not exist fails with the same exception type as a
  // failed open.
  EXPECT_THROW(rtl::TFileStream((dir / "no" / "dir.bin").string(), rtl::fmCreate),
               rtl::EFOpenError);
}

TEST(FileStream, WindowsPathsGoThroughTheDriveMap) {
  testing_support::ScopedConfigDir config;
  std::filesystem::create_directories(config.path() / "drive_c" / "Brevant");
  {
    // The upper-case directory in this path matches the mixed-case host directory made above, and
    // the new file keeps the name as written.
    rtl::TFileStream f("C:\\BREVANT\\NOTES.TXT", rtl::fmCreate);
    f.WriteBuffer("hi", 2);
  }
  EXPECT_EQ(ReadHostFile(config.path() / "drive_c" / "Brevant" / "NOTES.TXT"), "hi");
  // Reopening with a lower-case path finds the same file, so the name is matched without regard to
  // case.
  rtl::TFileStream again("c:\\brevant\\notes.txt", rtl::fmOpenRead);
  EXPECT_EQ(again.Size(), 2);
}

}  // namespace
