// The BDE-style records pinned byte for byte: every expected image below is written by hand from
// the layout table, field by field at its offset.
#include "zeclient/engine/bde_records.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace ze {
namespace {

using namespace std::string_view_literals;

// A record image: zeros except the listed fields.
std::vector<uint8_t> Image(size_t size,
                           std::initializer_list<std::pair<size_t, std::string_view>> fields) {
  // Starting all zero means any byte a writer should leave alone must come out zero. Each listed
  // text is copied at its offset, and at() throws std::out_of_range when a field runs past size,
  // so a wrong offset in an expected image fails the test instead of writing outside.
  std::vector<uint8_t> bytes(size, 0);
  for (const auto& [offset, value] : fields) {
    for (size_t i = 0; i < value.size(); ++i) bytes.at(offset + i) = static_cast<uint8_t>(value[i]);
  }
  return bytes;
}

// The record writes exactly the image (over a buffer full of garbage, one byte longer than the
// record, whose last byte must stay), and the image reads back as the record.
template <class R>
void ExpectLayout(const R& record, void (*write)(const R&, std::span<uint8_t>),
                  R (*read)(std::span<const uint8_t>), const std::vector<uint8_t>& image) {
  // The buffer is one byte longer than the record and filled with 0xCC, so a writer that skips
  // zero-filling shows 0xCC in the compared part, and one that writes past the record changes the
  // last byte.
  std::vector<uint8_t> out(image.size() + 1, 0xCC);
  write(record, out);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), image);
  EXPECT_EQ(out.back(), 0xCC);
  // The read compares through the defaulted operator==, so every member must round-trip, including
  // Booleans stored as -1 words.
  EXPECT_EQ(read(image), record);
  // The buffer is one byte short, and both writer and reader must refuse it with
  // std::out_of_range. image.size() - 1 needs a nonempty image; the smallest record checked here
  // has 4 bytes.
  std::vector<uint8_t> shortBuffer(image.size() - 1);
  EXPECT_THROW(write(record, shortBuffer), std::out_of_range);
  EXPECT_THROW(read(shortBuffer), std::out_of_range);
}

// Booleans are written as ff ff words (calculated at 56) and 32-bit fields as four little-endian
// bytes. For example, offset 296 is 0x0128, so bytes 28 01 appear at 42, and subtype 21 shows as
// 15 00 at 36.
TEST(BdeRecordsTest, FieldDescriptor) {
  FLDDesc d;
  d.number = 3;
  d.name = "VALOR";
  d.type = 7;
  d.subType = 21;
  d.units1 = 12;
  d.units2 = 2;
  d.offset = 296;
  d.length = 8;
  d.nullOffset = 5;
  d.validity = 1;
  d.rights = 2;
  d.calculated = true;
  ExpectLayout(d, WriteFldDesc, ReadFldDesc,
               Image(62, {{0, "\x03\x00"sv}, {2, "VALOR"sv}, {34, "\x07\x00"sv},
                          {36, "\x15\x00"sv}, {38, "\x0c\x00"sv}, {40, "\x02\x00"sv},
                          {42, "\x28\x01"sv}, {44, "\x08\x00"sv}, {46, "\x05\x00"sv},
                          {48, "\x01\x00\x00\x00"sv}, {52, "\x02\x00\x00\x00"sv},
                          {56, "\xff\xff"sv}}));
}

// keyFields[0] = 3 lands at 349 and keyFields[15] = 1 at 349 + 15 * 2 = 379. descendingFields[1]
// lands at 829 + 2 = 831 and [15] at 829 + 30 = 859. keyLength 0x0105 gives 05 01 and blockSize
// 4096 gives 00 10, which pins the byte order.
TEST(BdeRecordsTest, IndexDescriptor) {
  IDXDesc d;
  d.name = "BYCODE";
  d.indexId = 2;
  d.tagName = "TAG";
  d.format = "BTREE";
  d.primary = true;
  d.unique = true;
  d.descending = true;
  d.maintained = true;
  d.subset = true;
  d.expressionIndex = true;
  d.cost = 7;
  d.fieldsInKey = 2;
  d.keyLength = 0x0105;
  d.outOfDate = true;
  d.keyExpressionType = 9;
  d.keyFields[0] = 3;
  d.keyFields[15] = 1;
  d.keyExpression = "CODE+NAME";
  d.keyCondition = "CODE>0";
  d.caseInsensitive = true;
  d.blockSize = 4096;
  d.restructureNumber = 4;
  d.descendingFields[1] = true;
  d.descendingFields[15] = true;
  ExpectLayout(d, WriteIdxDesc, ReadIdxDesc,
               Image(893, {{0, "BYCODE"sv}, {261, "\x02\x00"sv}, {263, "TAG"sv},
                           {295, "BTREE"sv}, {327, "\xff\xff"sv}, {329, "\xff\xff"sv},
                           {331, "\xff\xff"sv}, {333, "\xff\xff"sv}, {335, "\xff\xff"sv},
                           {337, "\xff\xff"sv}, {339, "\x07\x00"sv}, {341, "\x02\x00"sv},
                           {343, "\x05\x01"sv}, {345, "\xff\xff"sv}, {347, "\x09\x00"sv},
                           {349, "\x03\x00"sv}, {379, "\x01\x00"sv}, {381, "CODE+NAME"sv},
                           {602, "CODE>0"sv}, {823, "\xff\xff"sv}, {825, "\x00\x10"sv},
                           {827, "\x04\x00"sv}, {831, "\xff\xff"sv}, {859, "\xff\xff"sv}}));
}

// hasMaximum false leaves bytes 6 and 7 zero. minimum[255] lands at 10 + 255 = 265, right before
// maximum at 266, and defaultValue[255] at 522 + 255 = 777, right before the picture at 778. The
// value arrays are copied whole, not as texts.
TEST(BdeRecordsTest, ValidityDescriptor) {
  VCHKDesc d;
  d.fieldNumber = 4;
  d.required = true;
  d.hasMinimum = true;
  d.hasMaximum = false;
  d.hasDefault = true;
  d.minimum[0] = 0x11;
  d.minimum[255] = 0x12;
  d.maximum[0] = 0x21;
  d.defaultValue[0] = 0x31;
  d.defaultValue[255] = 0x32;
  d.picture = "###-##";
  ExpectLayout(d, WriteVchkDesc, ReadVchkDesc,
               Image(1219, {{0, "\x04\x00"sv}, {2, "\xff\xff"sv}, {4, "\xff\xff"sv},
                            {8, "\xff\xff"sv}, {10, "\x11"sv}, {265, "\x12"sv}, {266, "\x21"sv},
                            {522, "\x31"sv}, {777, "\x32"sv}, {778, "###-##"sv}}));
}

// shareMode 0x01020304 appears as 04 03 02 01 at 317. rights 255 is a plain word, ff 00, unlike a
// true Boolean, ff ff. Unlisted gaps such as 325 to 330 and 341 to 390 must stay zero.
TEST(BdeRecordsTest, CursorProperties) {
  CURProps p;
  p.tableName = "CLIENTES";
  p.fileNameSize = 255;
  p.tableType = "ZE";
  p.fields = 12;
  p.recordSize = 0x0201;
  p.recordBufferSize = 0x0302;
  p.keySize = 14;
  p.indexes = 3;
  p.validityChecks = 2;
  p.bookmarkSize = 34;
  p.bookmarksStable = true;
  p.openMode = 1;
  p.shareMode = 0x01020304;
  p.indexed = true;
  p.sequenceNumbers = true;
  p.translateMode = 2;
  p.rights = 255;
  p.filters = 5;
  ExpectLayout(p, WriteCurProps, ReadCurProps,
               Image(427, {{0, "CLIENTES"sv}, {261, "\xff\x00"sv}, {263, "ZE"sv},
                           {295, "\x0c\x00"sv}, {297, "\x01\x02"sv}, {299, "\x02\x03"sv},
                           {301, "\x0e\x00"sv}, {303, "\x03\x00"sv}, {305, "\x02\x00"sv},
                           {309, "\x22\x00"sv}, {311, "\xff\xff"sv}, {313, "\x01\x00\x00\x00"sv},
                           {317, "\x04\x03\x02\x01"sv}, {321, "\xff\xff"sv}, {323, "\xff\xff"sv},
                           {331, "\x02\x00\x00\x00"sv}, {339, "\xff\x00"sv},
                           {391, "\x05\x00"sv}}));
}

// The aggregate initializers follow member order. In the table row, size 0x00012345 appears as 45
// 23 01 00 at 566, and view and synonym are ff ff words at 570 and 572.
TEST(BdeRecordsTest, DatabaseDescriptionAndTableRow) {
  ExpectLayout(DBDesc{"CONTAB", "PATH", "C:\\BREVANT\\CONTABIL", "DorodUzu"}, WriteDbDesc,
               ReadDbDesc,
               Image(357, {{0, "CONTAB"sv}, {32, "PATH"sv}, {64, "C:\\BREVANT\\CONTABIL"sv},
                           {325, "DorodUzu"sv}}));
  TableListRow r{"CUSTOMER", "CUSTOMER.ZE2", "ZE2", "ZE", 1, 2, 0x00012345, true, true};
  ExpectLayout(r, WriteTableListRow, ReadTableListRow,
               Image(574, {{0, "CUSTOMER"sv}, {261, "CUSTOMER.ZE2"sv}, {522, "ZE2"sv},
                           {526, "ZE"sv}, {558, "\x01\x00\x00\x00"sv},
                           {562, "\x02\x00\x00\x00"sv}, {566, "\x45\x23\x01\x00"sv},
                           {570, "\xff\xff"sv}, {572, "\xff\xff"sv}}));
}

TEST(BdeRecordsTest, SessionRecords) {
  ExpectLayout(CLIENTInfo{"CLIENT", 2, "C:\\NET", "ENG"}, WriteClientInfo, ReadClientInfo,
               Image(327, {{0, "CLIENT"sv}, {32, "\x02\x00"sv}, {34, "C:\\NET"sv},
                           {295, "ENG"sv}}));
  // lockWait -1 is a signed word and is written ff ff, the same bytes as a true Boolean.
  ExpectLayout(SESInfo{1, "[automatic]", 2, 3, -1, "C:\\NET", "C:\\PRIV"}, WriteSesInfo,
               ReadSesInfo,
               Image(562, {{0, "\x01\x00"sv}, {2, "[automatic]"sv}, {34, "\x02\x00"sv},
                           {36, "\x03\x00"sv}, {38, "\xff\xff"sv}, {40, "C:\\NET"sv},
                           {301, "C:\\PRIV"sv}}));
  // The format records use one-byte flags, 1 for true, not -1 words. Here mode 1 is followed by
  // four-digit year 1, year biased 0, month 1 and day 1, giving 01 01 00 01 01 from byte 4.
  ExpectLayout(FMTDate{"/", 1, true, false, true, true}, WriteDateFormat, ReadDateFormat,
               Image(9, {{0, "/"sv}, {4, "\x01\x01\x00\x01\x01"sv}}));
  ExpectLayout(FMTNumber{',', '.', 2, true}, WriteNumberFormat, ReadNumberFormat,
               Image(4, {{0, ",.\x02\x01"sv}}));
  // The separator and twelve-hour flag take bytes 0 and 1, the AM and PM texts start at 2 and 8,
  // and seconds and milliseconds are single bytes at 14 and 15.
  ExpectLayout(FMTTime{':', true, "AM", "PM", true, false}, WriteTimeFormat, ReadTimeFormat,
               Image(16, {{0, ":\x01"sv}, {2, "AM"sv}, {8, "PM"sv}, {14, "\x01\x00"sv}}));
  // Isolation 0x0203 gives 03 02 00 00 at 4, and nesting 0 leaves bytes 8 and 9 zero.
  ExpectLayout(XInfo{1, 0x0203, 0}, WriteTranInfo, ReadTranInfo,
               Image(10, {{0, "\x01\x00\x00\x00"sv}, {4, "\x03\x02\x00\x00"sv}}));

  // These buffers are exactly record-sized and prefilled with 0xCC, so the comparison proves the
  // writer zero-fills every byte and sets only the session count at 8 (the driver name at 0
  // below).
  std::vector<uint8_t> sys(14, 0xCC);
  WriteSysInfo(3, sys);
  EXPECT_EQ(sys, Image(14, {{8, "\x03\x00"sv}}));
  std::vector<uint8_t> driver(156, 0xCC);
  WriteDriverDesc("DorodUzu", driver);
  EXPECT_EQ(driver, Image(156, {{0, "DorodUzu"sv}}));
  EXPECT_EQ(ReadDriverDescName(driver), "DorodUzu");
}

// The 40-character name is cut to 31 characters in the 32-byte field at 2 to 33, with the
// terminator at 33. After the field is overwritten with X, the read must stop at the field width
// rather than continue into the type word at 34.
TEST(BdeRecordsTest, TextsAreCutToTheirFieldWithTheTerminatorAndReadNoFurther) {
  FLDDesc d;
  d.name = std::string(40, 'N');
  std::vector<uint8_t> out(62, 0xCC);
  WriteFldDesc(d, out);
  EXPECT_EQ(std::string(out.begin() + 2, out.begin() + 33), std::string(31, 'N'));
  EXPECT_EQ(out[33], 0);
  EXPECT_EQ(ReadFldDesc(out).name, std::string(31, 'N'));
  // A name field without a terminator reads as its 32 bytes, not into the type word behind it.
  for (size_t i = 2; i < 34; ++i) out[i] = 'X';
  EXPECT_EQ(ReadFldDesc(out).name, std::string(32, 'X'));
}

// Trace of the tree: the header gives total 0x28 = 40, node area at 0x0a = 10 and literals at 0x22
// = 34. The field node at node offset 0 sits at byte 10 with field number 2 at 18. The continue
// node at node offset 12 sits at byte 22 with flag 1 at 30. The literal "CODE", a zero and X fill
// 34 to 39.
TEST(BdeRecordsTest, ExpressionTreeReadersStayInsideTheTree) {
  // Header: version 2, size 40, 2 nodes, nodes at 10, literals at 34. A field node at 0 (name
  // at literal 0) and a continue node at 12.
  const auto tree = Image(40, {{0, "\x02\x00\x28\x00\x02\x00\x0a\x00\x22\x00"sv},
                               {10, "\x04\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00"sv},
                               {22, "\x07\x00\x00\x00\x00\x00\x00\x00\x01\x00"sv},
                               {34, "CODE\x00X"sv}});
  CANHdr header;
  ASSERT_TRUE(ReadCanHeader(tree, header));
  EXPECT_EQ(header.version, 2);
  EXPECT_EQ(header.totalSize, 40);
  EXPECT_EQ(header.nodeCount, 2);
  CANNode node;
  ASSERT_TRUE(ReadCanNode(tree, header, 0, node));
  EXPECT_EQ(node.nodeClass, 4u);
  EXPECT_EQ(node.fieldNumber, 2);
  std::string name;
  ASSERT_TRUE(CanLiteralText(tree, header, node.nameOffset, name));
  EXPECT_EQ(name, "CODE");
  ASSERT_TRUE(ReadCanNode(tree, header, 12, node));
  EXPECT_EQ(node.nodeClass, 7u);
  EXPECT_EQ(node.continueFlag, 1);
  std::span<const uint8_t> literal;
  // Literal offset 5 is byte 34 + 5 = 39, the last byte of the tree.
  EXPECT_TRUE(CanLiteral(tree, header, 5, 1, literal));
  EXPECT_EQ(literal[0], 'X');

  // Nine bytes are one short of the 10-byte header.
  EXPECT_FALSE(ReadCanHeader(std::span(tree).first(9), header));
  EXPECT_FALSE(ReadCanNode(tree, header, 24, node));      // its class word ends past the tree
  EXPECT_FALSE(ReadCanNode(tree, header, 0xFFFF, node));  // far outside
  EXPECT_FALSE(CanLiteral(tree, header, 5, 2, literal));  // one byte past the end
  // From byte 39 there is no zero before the end at 40.
  EXPECT_FALSE(CanLiteralText(tree, header, 5, name));    // no terminator before the end
  // Literal offset 6 is byte 40, exactly the tree size.
  EXPECT_FALSE(CanLiteralText(tree, header, 6, name));    // starts at the end
  // A compare node needs 16 bytes: one whose class word fits but whose operands do not is refused.
  auto cut = tree;
  // The node at byte 22 now claims compare, which needs bytes 22 to 37. The span is cut to 34
  // while the header still says 40, so the reader must check against the span it was given, not
  // trust the header's total size.
  cut[22] = 3;  // the continue node claims to be a compare node, 6 bytes past the tree
  EXPECT_FALSE(ReadCanNode(std::span(cut).first(34), header, 12, node));
}

}  // namespace
}  // namespace ze
