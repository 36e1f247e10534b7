/*
 * Tests the CRC-32 routine, the byte layout of a table file's header and of one change, and how
 * TableFileReader reads a file back. SmallFile builds a small file of a header, a dictionary and
 * three changes. CountChanges reads its head, then counts whole changes until Next stops, and
 * reports the bytes left over as torn. The reader tests then cut, damage or pad that file. A cut
 * or damage in the last change must read as a torn tail. Damage that has whole changes after it
 * must throw kDataCorrupt. A bad head must throw.
 */
#include "server/storage/table_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "server/storage/crc32.h"

namespace zesrv::storage {
namespace {

TEST(Crc32, CheckValue) {
  const char text[] = "123456789";
  // The standard CRC-32 check value for the nine ASCII digits.
  EXPECT_EQ(Crc32(text, 9), 0xCBF43926u);
  // Continued in two pieces, the same.
  EXPECT_EQ(Crc32(Crc32(text, 4), text + 4, 5), 0xCBF43926u);
}

// Against the polynomial worked bit by bit, at every length and start up to a few words, and
// continued from every split point.
TEST(Crc32, AgreesWithTheBitwiseSumAtEveryLengthAndAlignment) {
  // A reference sum: it starts from all ones, shifts one bit at a time, folds in the polynomial
  // whenever the low bit is set, and inverts the result at the end.
  auto bitwise = [](const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
      crc ^= p[i];
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
  };
  std::vector<uint8_t> bytes(64);
  // i * 37 + 11, taken mod 256, gives varied bytes with no run of zeros (i = 1 gives 48).
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  // Starts 0 to 7 put the data at every offset against a word, so any word-at-a-time path meets
  // every alignment.
  for (size_t start = 0; start < 8; ++start) {
    for (size_t n = 0; start + n <= bytes.size(); ++n) {
      const uint8_t* p = bytes.data() + start;
      ASSERT_EQ(Crc32(p, n), bitwise(p, n)) << "start " << start << ", length " << n;
      // Splits run from 0 to n, so an empty first or last piece must continue the sum unchanged.
      for (size_t split = 0; split <= n; ++split)
        ASSERT_EQ(Crc32(Crc32(p, split), p + split, n - split), bitwise(p, n));
    }
  }
}

TEST(TableFileLayout, HeaderBytes) {
  TableHeader header;
  header.dictionaryLength = 0x102;
  header.dictionaryCrc = 0xA1B2C3D4;
  header.nextSeq = 7;
  header.nextBlob = 3;
  header.nextAutoInc = 42;
  // Every field is little-endian, so a dictionary length of 0x102 is stored as 02 01 00 00. Bytes
  // 36 to 59 are zero.
  const std::vector<uint8_t> expected = {
      'Z',  'E',  'D',  'T',  'A', 'B', 'L', 'E',  // magic
      0x01, 0x00, 0x00, 0x00,                      // 8: version
      0x40, 0x00, 0x00, 0x00,                      // 12: header size
      0x02, 0x01, 0x00, 0x00,                      // 16: dictionary length
      0xD4, 0xC3, 0xB2, 0xA1,                      // 20: dictionary CRC
      0x07, 0x00, 0x00, 0x00,                      // 24: next sequence number
      0x03, 0x00, 0x00, 0x00,                      // 28: next BLOB number
      0x2A, 0x00, 0x00, 0x00,                      // 32: next auto-increment value
      0,    0,    0,    0,    0,   0,   0,   0,   0, 0,    0,    0,    0,    0, 0,
      0,    0,    0,    0,    0,   0,   0,   0,   0, 0x2D, 0xB9, 0xE8, 0x16,  // 60: CRC-32 of bytes
                                                                              // 0..59
  };
  const auto bytes = EncodeHeader(header);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);

  const TableHeader back = DecodeHeader(expected);
  EXPECT_EQ(back.dictionaryLength, 0x102u);
  EXPECT_EQ(back.nextAutoInc, 42);

  std::vector<uint8_t> damaged = expected;
  // Flipping one bit of the sequence number leaves the stored header CRC at byte 60 wrong, so
  // DecodeHeader must refuse the header.
  damaged[24] ^= 1;
  EXPECT_THROW(DecodeHeader(damaged), StorageError);
}

TEST(TableFileLayout, ChangeBytes) {
  const uint8_t seq[] = {0x05, 0x00, 0x00, 0x00};
  const uint8_t image[] = {0x41, 0x42, 0x00};
  // N is 12: 1 kind byte, 4 transaction bytes and a body of 4 + 3 bytes, where the pieces are laid
  // one after another. The CRC then covers the 4 bytes of N plus these 12.
  const std::vector<uint8_t> expected = {
      0x0C, 0x00, 0x00, 0x00,  // N: kind, transaction, body
      0x01,                    // insert
      0x00, 0x00, 0x00, 0x00,  // no transaction
      0x05, 0x00, 0x00, 0x00,  // sequence number
      0x41, 0x42, 0x00,        // record image
      0x25, 0x31, 0x13, 0x31,  // CRC-32 of the 16 bytes before
  };
  EXPECT_EQ(EncodeChange(ChangeKind::kInsert, 0, {seq, image}), expected);
  // A commit has no body, so N is 5 and the whole change is 4 + 5 + 4 = 13 bytes.
  const std::vector<uint8_t> commit = {0x05, 0x00, 0x00, 0x00, 0x08, 0x09, 0x00,
                                       0x00, 0x00, 0xAA, 0x55, 0xE6, 0xE1};
  EXPECT_EQ(EncodeChange(ChangeKind::kCommit, 9, {}), commit);
}

// A file of a header, a 3-byte dictionary and three changes.
struct SmallFile {
  std::vector<uint8_t> bytes;
  std::vector<size_t> ends;  // where each change ends

  // The layout is a 64-byte header, the dictionary at bytes 64 to 66, then changes of 4 + 12 + 4 =
  // 20 bytes each. So ends holds 87, 107 and 127.
  SmallFile() {
    const std::vector<uint8_t> dictionary = {1, 2, 3};
    TableHeader header;
    header.dictionaryLength = 3;
    header.dictionaryCrc = Crc32(dictionary.data(), 3);
    const auto head = EncodeHeader(header);
    bytes.assign(head.begin(), head.end());
    bytes.insert(bytes.end(), dictionary.begin(), dictionary.end());
    for (uint8_t n = 1; n <= 3; ++n) {
      const uint8_t body[] = {n, 0, 0, 0, 'x', 'y', n};
      const auto change = EncodeChange(ChangeKind::kInsert, 0, {body});
      bytes.insert(bytes.end(), change.begin(), change.end());
      ends.push_back(bytes.size());
    }
  }
};

// ReadHead throws on a bad head, so the head tests go through here as well.
size_t CountChanges(const std::vector<uint8_t>& bytes, uint64_t* torn) {
  MemorySource source(bytes);
  TableFileReader reader(source);
  TableHeader header;
  std::vector<uint8_t> dictionary;
  reader.ReadHead(header, dictionary);
  Change change;
  size_t n = 0;
  while (reader.Next(change)) ++n;
  *torn = reader.TornBytes();
  return n;
}

TEST(TableFileReader, ACutAtAnyByteOfTheLastChangeIsATornTail) {
  const SmallFile file;
  // Example: a cut at 107 gives 2 changes and 0 torn bytes, a cut at 115 gives 8 torn bytes, and a
  // cut at 127 gives all 3 changes.
  for (size_t cut = file.ends[1]; cut <= file.ends[2]; ++cut) {
    SCOPED_TRACE(cut);
    const std::vector<uint8_t> bytes(file.bytes.begin(),
                                     file.bytes.begin() + static_cast<ptrdiff_t>(cut));
    uint64_t torn = 0;
    const size_t whole = CountChanges(bytes, &torn);
    EXPECT_EQ(whole, cut == file.ends[2] ? 3u : 2u);
    EXPECT_EQ(torn, cut == file.ends[2] ? 0u : cut - file.ends[1]);
  }
}

TEST(TableFileReader, DamageWithWholeChangesAfterItIsNoTornWrite) {
  const SmallFile file;
  struct Case {
    const char* name;
    size_t at;
    bool corrupt;  // else: read as a torn tail
  };
  // A change ends in its 4-byte CRC, so end - 6 is the second-to-last body byte ('y'). ends[0] is
  // the first byte of the length of the second change.
  const Case cases[] = {
      {"a body byte of the first change", file.ends[0] - 6, true},
      {"the length of the second change", file.ends[0], true},
      {"a body byte of the last change", file.ends[2] - 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = file.bytes;
    // 0x40 flips a single bit.
    bytes[c.at] ^= 0x40;
    uint64_t torn = 0;
    if (c.corrupt) {
      try {
        CountChanges(bytes, &torn);
        ADD_FAILURE() << "read without complaint";
      } catch (const StorageError& e) {
        EXPECT_EQ(e.Code(), codes::kDataCorrupt);
      }
    } else {
      EXPECT_EQ(CountChanges(bytes, &torn), 2u);
      EXPECT_EQ(torn, file.ends[2] - file.ends[1]);
    }
  }
}

TEST(TableFileReader, ZerosAfterTheLastChangeAreATornTail) {
  SmallFile file;
  // The 4096 zero bytes follow the last whole change, and every one of them must be counted as
  // torn.
  file.bytes.resize(file.bytes.size() + 4096, 0);
  uint64_t torn = 0;
  EXPECT_EQ(CountChanges(file.bytes, &torn), 3u);
  EXPECT_EQ(torn, 4096u);
}

TEST(TableFileReader, AHeadThatIsNoTableHeadIsRefused) {
  const SmallFile file;
  // The sizes are empty, part of a header, a header with no dictionary, and a dictionary one byte
  // short of its 3.
  for (const size_t size : {size_t{0}, size_t{10}, size_t{64}, size_t{66}}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> bytes(file.bytes.begin(),
                                     file.bytes.begin() + static_cast<ptrdiff_t>(size));
    uint64_t torn = 0;
    EXPECT_THROW(CountChanges(bytes, &torn), StorageError);
  }
  std::vector<uint8_t> damagedDictionary = file.bytes;
  // Byte 65 is the middle dictionary byte; the header still holds the dictionary's old CRC.
  damagedDictionary[65] ^= 1;
  uint64_t torn = 0;
  try {
    CountChanges(damagedDictionary, &torn);
    ADD_FAILURE();
  } catch (const StorageError& e) {
    EXPECT_EQ(e.Code(), codes::kDictionaryCorrupt);
  }
}

}  // namespace
}  // namespace zesrv::storage
