// The writer's bytes pinned at the offsets of the layout, and its tables read back through the
// engine's TTable.
#include "tests/paradox_writer/paradox_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/bde/bde_test_support.h"
#include "platform/dataset/fields.h"
#include "platform/kernel/datetime.h"

namespace pxwriter {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes n bytes from offset at with no bounds check, so callers first assert the buffer is long
// enough.
Bytes Slice(const Bytes& b, size_t at, size_t n) {
  return Bytes(b.begin() + at, b.begin() + at + n);
}

// One field of each scalar kind besides BCD, plus a memo whose record keeps 5 bytes. The memo
// takes 15 bytes in the record, so the record is 44 bytes long.
std::vector<Field> AllKinds() {
  return {{"Nome", FieldType::Alpha, 10}, {"N", FieldType::Short}, {"L", FieldType::Long},
          {"X", FieldType::Number},       {"D", FieldType::Date},  {"B", FieldType::Logical},
          {"M", FieldType::Memo, 5}};
}

TEST(ParadoxWriterTest, BytesAtTheirOffsets) {
  TParadoxWriter w(AllKinds());
  w.AddRecord({std::string("Ana"), int64_t{1}, int64_t{-2}, 1.0, Date{2018, 1, 1}, true,
               std::string("hello world!")});
  const Bytes db = w.TableBytes("T.DB");
  // Record 44 bytes: 10 + 2 + 4 + 8 + 4 + 1 + 15; header 0x800, one 2 KiB block.
  ASSERT_EQ(db.size(), 0x800u + 0x800u);
  EXPECT_EQ(Slice(db, 0x00, 16), (Bytes{0x2C, 0x00, 0x00, 0x08, 0x02, 0x02, 0x01, 0x00, 0x00, 0x00,
                                        0x01, 0x00, 0x01, 0x00, 0x01, 0x00}));
  EXPECT_EQ(Slice(db, 0x21, 2), (Bytes{0x07, 0x00}));
  EXPECT_EQ(Slice(db, 0x25, 4), (Bytes{0x00, 0xFF, 0x00, 0xFF}));
  EXPECT_EQ(db[0x39], 0x0C);
  EXPECT_EQ(Slice(db, 0x58, 4), (Bytes{0x0C, 0x01, 0x0C, 0x01}));
  EXPECT_EQ(Slice(db, 0x64, 2), (Bytes{0x08, 0x00}));
  EXPECT_EQ(Slice(db, 0x6A, 2), (Bytes{0xE4, 0x04}));  // code page 1252
  // Field types and sizes from 0x78, then the names after the 261-byte table name.
  EXPECT_EQ(Slice(db, 0x78, 14), (Bytes{0x01, 0x0A, 0x03, 0x02, 0x04, 0x04, 0x06, 0x08, 0x02, 0x04,
                                        0x09, 0x01, 0x0C, 0x0F}));
  EXPECT_EQ(Slice(db, 0x7C + 6 * 7, 5), (Bytes{'T', '.', 'D', 'B', 0}));
  // 0x181 is 0x7C plus the 261-byte table name. Both offsets carry the same 6 * 7 term for the
  // seven fields, so the names start right after the name slot.
  EXPECT_EQ(Slice(db, 0x181 + 6 * 7, 8), (Bytes{'N', 'o', 'm', 'e', 0, 'N', 0, 'L'}));
  // Block 1: next 0, previous 0, last record at 0; then the record.
  EXPECT_EQ(Slice(db, 0x800, 6), (Bytes{0, 0, 0, 0, 0, 0}));
  // The alpha value "Ana" is padded with zeros to its 10 characters. The memo's 12 bytes are
  // longer than its 5-byte leader, so the record keeps only "hello" and a descriptor pointing into
  // the memo file.
  EXPECT_EQ(Slice(db, 0x806, 44),
            (Bytes{'A',  'n',  'a',  0,    0,    0, 0, 0, 0,    0,        // alpha
                   0x80, 0x01,                                            // short 1
                   0x7F, 0xFF, 0xFF, 0xFE,                                // long -2
                   0xBF, 0xF0, 0,    0,    0,    0, 0, 0,                 // number 1.0
                   0x80, 0x0B, 0x3D, 0xB7,                                // 2018-01-01
                   0x81,                                                  // true
                   'h',  'e',  'l',  'l',  'o',                           // the memo's leader
                   0x3F, 0x10, 0x00, 0x00, 0x0C, 0, 0, 0, 0x01, 0x00}));  // slot 63 at 0x1000
  // The memo file: header unit, then a sub-allocated block with the memo in slot 63.
  const Bytes mb = w.MemoBytes();
  // One header unit plus one sub-allocated block starting at 0x1000 gives 0x2000 bytes.
  ASSERT_EQ(mb.size(), 0x2000u);
  EXPECT_EQ(Slice(mb, 0, 16), (Bytes{0x00, 0x01, 0x00, 0x01, 0x00, 0x82, 0x73, 0x02, 0x00, 0x29,
                                     0x00, 0x00, 0x10, 0x00, 0x10, 0x00}));
  EXPECT_EQ(Slice(mb, 0x1000, 3), (Bytes{0x03, 0x01, 0x00}));
  // The slot table starts 0x0C bytes into the block and has 5 bytes per slot. Slot 63's entry is
  // therefore at 0x1000 + 0x0C + 5 * 63, the first slot the writer hands out.
  EXPECT_EQ(Slice(mb, 0x1000 + 0x0C + 5 * 63, 5), (Bytes{0x15, 0x01, 0x01, 0x00, 0x0C}));
  EXPECT_EQ(Slice(mb, 0x1150, 12),
            (Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}));
}

TEST(ParadoxWriterTest, TablesReadBackThroughTheEngine) {
  testing_support::ScopedConfigDir config;
  testing_support::TempDir dir;
  TParadoxWriter w(AllKinds());
  // 10000 bytes is far over the 5-byte leader. Together with the short memos of the other records,
  // it exercises both the sub-allocated placement and the separate-block placement.
  const std::string large(10000, 'z');
  // The block has 0x800 bytes minus the 6-byte header, which is 2042 bytes. That holds 46 records
  // of 44 bytes. 150 records are 3 * 46 + 12, so they fill three blocks and part of a fourth.
  const int kRecords = 150;  // 46 records of 44 bytes per block: four blocks
  for (int i = 0; i < kRecords; ++i) {
    if (i == 1) {
      // An empty list leaves every field blank, which the read-back at record 1 checks field by
      // field.
      w.AddRecord({});  // all blank
    } else {
      // N runs from -32767 up, because the writer refuses -32768 (see
      // RefusesWhatTheFormatCannotHold). Every i * 0.5 is exact in binary, so the float comparison
      // below can be exact. A memo of i % 40 characters is empty for i = 0, 40, 80 and 120.
      w.AddRecord({std::string("Nome ") + std::to_string(i), int64_t{-32767 + i},
                   int64_t{100000 * i}, i * 0.5, Date{1999, 12, 31}, i % 2 == 0,
                   i == 2 ? large : std::string(static_cast<size_t>(i % 40), 'a' + i % 26)});
    }
  }
  w.Save(dir / "CGEMP.DB");
  ASSERT_TRUE(std::filesystem::exists(dir / "CGEMP.MB"));

  auto t = bde::testing::TableOf(dir.path(), "CGEMP.DB");
  t->Open();
  ASSERT_EQ(t->RecordCount(), kRecords);
  EXPECT_EQ(t->FieldByName("N")->DataType(), db::ftSmallint);
  EXPECT_EQ(t->FieldByName("M")->DataType(), db::ftMemo);
  int i = 0;
  // i advances together with Next, so each record is checked against the values it was written
  // with, in insertion order.
  for (t->First(); !t->Eof(); t->Next(), ++i) {
    if (i == 1) {
      for (const auto& field : t->Fields())
        EXPECT_TRUE(field->Value().IsNull()) << field->FieldName();
      continue;
    }
    EXPECT_EQ(t->FieldByName("Nome")->AsString(), "Nome " + std::to_string(i));
    EXPECT_EQ(t->FieldByName("N")->AsInteger(), -32767 + i);
    EXPECT_EQ(t->FieldByName("L")->AsInteger(), 100000 * i);
    EXPECT_EQ(t->FieldByName("X")->AsFloat(), i * 0.5);
    EXPECT_EQ(t->FieldByName("D")->AsDateTime(), rtl::EncodeDate(1999, 12, 31));
    EXPECT_EQ(t->FieldByName("B")->AsBoolean(), i % 2 == 0);
    const std::string memo =
        i == 2 ? large : std::string(static_cast<size_t>(i % 40), 'a' + i % 26);
    EXPECT_EQ(t->FieldByName("M")->AsString(), memo) << "record " << i + 1;
    // An empty memo string is stored as a blank, so it reads back as null.
    EXPECT_EQ(t->FieldByName("M")->IsNull(), memo.empty());
  }
  EXPECT_EQ(i, kRecords);
}

TEST(ParadoxWriterTest, BinaryFormattedAndGraphicBlobs) {
  testing_support::ScopedConfigDir config;
  testing_support::TempDir dir;
  TParadoxWriter w({{"B", FieldType::Binary, 4},
                    {"F", FieldType::FormattedMemo, 0},
                    {"G", FieldType::Graphic, 3}});
  // The length argument keeps the bytes after the embedded zeros.
  const std::string binary("\x00\x01\xFF\x00\x80", 5);
  const std::string formatted(3000, '\x0E');
  const std::string image("BM\x00\x36\x01", 5);
  w.AddRecord({binary, formatted, image});
  // Two values for three fields leave the graphic blank, which is checked at the end.
  w.AddRecord({std::string("\x00\xFE", 2), std::string("\x01", 1)});

  // Record 1: the graphic's leader holds the image's first bytes; its descriptor counts the
  // prefix, which the memo file keeps before the image.
  const Bytes db = w.TableBytes("BLOBS.DB");
  EXPECT_EQ(Slice(db, 0x78, 6), (Bytes{0x0D, 0x0E, 0x0E, 0x0A, 0x10, 0x0D}));
  // The graphic's part of the record starts 24 bytes in: 4 + 10 for the binary field and 0 + 10
  // for the formatted memo. Its 3-byte leader matches its size. The binary's 5 bytes overflow its
  // 4-byte leader and take slot 63. The graphic gets slot 62, which shows the 3000-byte formatted
  // memo was not sub-allocated.
  EXPECT_EQ(Slice(db, 0x806 + 24, 13), (Bytes{'B', 'M', 0x00,                   // leader
                                              0x3E, 0x10, 0, 0, 0x0D, 0, 0, 0,  // slot 62
                                              0x01, 0x00}));
  const Bytes mb = w.MemoBytes();
  EXPECT_EQ(Slice(mb, 0x1000 + 0x0C + 5 * 62, 5), (Bytes{0x16, 0x01, 0x01, 0x00, 0x0D}));
  // 13 bytes: the graphic's 8-byte prefix, then the 5 image bytes. This matches the 0x0D length in
  // its slot entry.
  EXPECT_EQ(Slice(mb, 0x1160, 13),
            (Bytes{0x01, 0x00, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00, 'B', 'M', 0x00, 0x36, 0x01}));

  w.Save(dir / "BLOBS.DB");
  auto t = bde::testing::TableOf(dir.path(), "BLOBS.DB");
  t->Open();
  EXPECT_EQ(t->FieldByName("B")->DataType(), db::ftBlob);
  EXPECT_EQ(t->FieldByName("F")->DataType(), db::ftFmtMemo);
  EXPECT_EQ(t->FieldByName("G")->DataType(), db::ftGraphic);
  t->First();
  EXPECT_EQ(t->FieldByName("B")->AsString(), binary);
  EXPECT_EQ(t->FieldByName("F")->AsString(), formatted);
  EXPECT_EQ(t->FieldByName("G")->AsString(), image);
  t->Next();
  EXPECT_EQ(t->FieldByName("B")->AsString(), std::string("\x00\xFE", 2));
  EXPECT_EQ(t->FieldByName("F")->AsString(), "\x01");
  EXPECT_TRUE(t->FieldByName("G")->IsNull());
}

TEST(ParadoxWriterTest, BcdFieldsKeepTheirDecimalsInTheSizeByte) {
  testing_support::ScopedConfigDir config;
  testing_support::TempDir dir;
  // A BCD field's size is its count of decimals. Both fields take 17 bytes in the record, giving
  // the 34-byte record checked next.
  TParadoxWriter w({{"A", FieldType::Bcd, 2}, {"C", FieldType::Bcd, 32}});
  w.AddRecord({std::string("1.23"), std::string("0.5")});
  w.AddRecord({std::string("-1.23")});
  w.AddRecord({std::string("0"), std::string("-0.00000000000000000000000000000001")});
  const Bytes db = w.TableBytes("BCD.DB");
  // Two fields of 17 bytes each; the size bytes say 2 and 32 decimals.
  EXPECT_EQ(Slice(db, 0x00, 2), (Bytes{0x22, 0x00}));
  EXPECT_EQ(Slice(db, 0x78, 4), (Bytes{0x17, 0x02, 0x17, 0x20}));
  const Bytes zeros(14, 0x00), ones(14, 0xFF);
  const Bytes r1a = Slice(db, 0x806, 17), r1c = Slice(db, 0x806 + 17, 17);
  const Bytes r2a = Slice(db, 0x806 + 34, 17), r2c = Slice(db, 0x806 + 51, 17);
  const Bytes r3a = Slice(db, 0x806 + 68, 17), r3c = Slice(db, 0x806 + 85, 17);
  // 1.23: C2, digits ...0123; -1.23: 42 (byte 0 not complemented), the digits complemented.
  EXPECT_EQ(r1a[0], 0xC2);
  EXPECT_EQ(Slice(r1a, 1, 14), zeros);
  EXPECT_EQ(Slice(r1a, 15, 2), (Bytes{0x01, 0x23}));
  EXPECT_EQ(r1c, (Bytes{0xE0, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(r2a[0], 0x42);
  EXPECT_EQ(Slice(r2a, 1, 14), ones);
  EXPECT_EQ(Slice(r2a, 15, 2), (Bytes{0xFE, 0xDC}));
  // The second record gave only one value, so C is blank and all its bytes are zero. Compare this
  // with the stored zero in record 3.
  EXPECT_EQ(r2c, Bytes(17, 0x00));  // blank
  // Zero is a value, not a blank: C2 and zero digits.
  EXPECT_EQ(r3a, (Bytes{0xC2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(r3c, (Bytes{0x60, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                        0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));

  w.Save(dir / "BCD.DB");
  auto t = bde::testing::TableOf(dir.path(), "BCD.DB");
  t->Open();
  EXPECT_EQ(t->FieldByName("A")->DataType(), db::ftBCD);
  // The engine reads the 32-decimal field as a float, unlike the 2-decimal one.
  EXPECT_EQ(t->FieldByName("C")->DataType(), db::ftFloat);
  t->First();
  EXPECT_EQ(t->FieldByName("A")->AsFloat(), 1.23);
  EXPECT_EQ(t->FieldByName("C")->AsFloat(), 0.5);
  t->Next();
  EXPECT_EQ(t->FieldByName("A")->AsFloat(), -1.23);
  EXPECT_TRUE(t->FieldByName("C")->IsNull());
  t->Next();
  EXPECT_FALSE(t->FieldByName("A")->IsNull());
  EXPECT_EQ(t->FieldByName("A")->AsFloat(), 0.0);
  EXPECT_EQ(t->FieldByName("C")->AsFloat(), -1e-32);

  TParadoxWriter refused({{"A", FieldType::Bcd, 2}});
  // Each text is refused. "1.234" has more decimals than the field's 2, and the 31-digit value is
  // too long. "1,5" uses a comma rather than a point. The empty string and a lone sign have no
  // digits. ".5" and "1." lack digits on one side of the point.
  for (const char* text : {"1.234", "1234567890123456789012345678901", "1,5", "", "-", ".5", "1."})
    EXPECT_THROW(refused.AddRecord({std::string(text)}), std::invalid_argument) << text;
  // A BCD value must be its decimal text, so a double is the wrong kind of value.
  EXPECT_THROW(refused.AddRecord({1.5}), std::invalid_argument);
  // 33 decimals is over the limit of 32.
  EXPECT_THROW(TParadoxWriter({{"A", FieldType::Bcd, 33}}), std::invalid_argument);
}

TEST(ParadoxWriterTest, OlderVersionsAndOtherCodePages) {
  testing_support::ScopedConfigDir config;
  testing_support::TempDir dir;
  for (uint8_t version : {uint8_t{4}, uint8_t{9}, uint8_t{11}}) {
    // Code page 850 and 1 KiB blocks for each of the three older versions.
    TParadoxWriter w({{"NOME", FieldType::Alpha, 8}}, Options{850, 1, version});
    w.AddRecord({std::string("a\x87\x82")});  // "açé" in code page 850
    const std::string name = "V" + std::to_string(version) + ".DB";
    w.Save(dir / name);
    auto t = bde::testing::TableOf(dir.path(), name);
    t->Open();
    // Version 4 names no code page: the OEM code page of the settings (850) applies.
    EXPECT_EQ(t->FieldByName("NOME")->AsString(), "a\xE7\xE9") << name;
  }
}

TEST(ParadoxWriterTest, RefusesWhatTheFormatCannotHold) {
  // A table needs at least one field.
  EXPECT_THROW(TParadoxWriter({}), std::invalid_argument);
  // Each size is one past its range: alpha allows 1-255, memo 1-240, and the other BLOBs 0-240.
  EXPECT_THROW(TParadoxWriter({{"A", FieldType::Alpha, 256}}), std::invalid_argument);
  EXPECT_THROW(TParadoxWriter({{"M", FieldType::Memo, 241}}), std::invalid_argument);
  EXPECT_THROW(TParadoxWriter({{"G", FieldType::Graphic, -1}}), std::invalid_argument);
  TParadoxWriter graphic({{"G", FieldType::Graphic, 10}});
  // The writer refuses this 2-byte graphic when the record is added, not when the table is built.
  EXPECT_THROW(graphic.AddRecord({std::string("BM")}), std::invalid_argument);
  TParadoxWriter w({{"A", FieldType::Alpha, 2}, {"S", FieldType::Short}, {"D", FieldType::Date}});
  EXPECT_THROW(w.AddRecord({std::string("abc")}), std::invalid_argument);
  // -32768 is refused for a short field, and so is a double (the wrong kind).
  EXPECT_THROW(w.AddRecord({std::monostate{}, int64_t{-32768}}), std::invalid_argument);
  EXPECT_THROW(w.AddRecord({std::monostate{}, 1.5}), std::invalid_argument);
  // 2023 has no 29 February.
  EXPECT_THROW(w.AddRecord({std::monostate{}, std::monostate{}, Date{2023, 2, 29}}),
               std::invalid_argument);
  // A refused AddRecord leaves no record behind, so the count stays zero.
  EXPECT_EQ(w.RecordCount(), 0u);
}

}  // namespace
}  // namespace pxwriter
