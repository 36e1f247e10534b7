/*
 * Checks the filer's byte forms and read-back: integers in their smallest form, booleans, short
 * and long strings, raw bytes, and the read errors for wrong tags and for lengths past the
 * stream's end. Writes go through an in-memory stream and are compared byte for byte. Reads start
 * from a stream rewound to 0, and the tests also check where the position ends.
 */
#include "zeclient/base/filer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/stream.h"

namespace ze {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Contents(rtl::TMemoryStream& stream) {
  return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

template <class WriteFn>
Bytes Written(WriteFn write) {
  rtl::TMemoryStream stream;
  FilerWriter writer(stream);
  write(writer);
  writer.FlushBuffer();
  return Contents(stream);
}

rtl::TMemoryStream StreamOf(const Bytes& bytes) {
  rtl::TMemoryStream stream;
  // An empty form writes nothing; either way the stream is rewound for reading.
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  return stream;
}

struct IntegerCase {
  int32_t value;
  Bytes form;
};

TEST(FilerTest, IntegersTakeTheSmallestFormAndReadBack) {
  // Forms are little-endian: 4096 is 0x1000, stored as 0x00 0x10 after tag 3, and -129 is 0xFF7F,
  // stored as 0x7F 0xFF.
  const IntegerCase cases[] = {
      {0, {2, 0x00}},
      {127, {2, 0x7F}},
      {-128, {2, 0x80}},
      {128, {3, 0x80, 0x00}},
      {-129, {3, 0x7F, 0xFF}},
      {32767, {3, 0xFF, 0x7F}},
      {-32768, {3, 0x00, 0x80}},
      {32768, {4, 0x00, 0x80, 0x00, 0x00}},
      {-32769, {4, 0xFF, 0x7F, 0xFF, 0xFF}},
      {4096, {3, 0x00, 0x10}},
      {INT32_MAX, {4, 0xFF, 0xFF, 0xFF, 0x7F}},
      {INT32_MIN, {4, 0x00, 0x00, 0x00, 0x80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Written([&](FilerWriter& w) { w.WriteInteger(c.value); }), c.form);
    auto stream = StreamOf(c.form);
    FilerReader reader(stream);
    EXPECT_EQ(reader.ReadInteger(), c.value);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(c.form.size()));
  }
}

TEST(FilerTest, ReaderTakesAnyIntegerFormEvenWhenLargerThanNeeded) {
  // Tag 4 carries 5 in four bytes, and tag 3 carries 0xFFFE, which is -2.
  auto stream = StreamOf({4, 5, 0, 0, 0, 3, 0xFE, 0xFF});
  FilerReader reader(stream);
  EXPECT_EQ(reader.ReadInteger(), 5);
  EXPECT_EQ(reader.ReadInteger(), -2);
}

TEST(FilerTest, AnIntegerOfAnotherKindIsAReadError) {
  // Tags 6, 8, 9 and 12 are valid for other kinds of value but still fail as integers.
  for (uint8_t tag : {0, 1, 5, 6, 8, 9, 12, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(tag));
    auto stream = StreamOf({tag, 1, 1, 1, 1});
    FilerReader reader(stream);
    EXPECT_THROW(reader.ReadInteger(), rtl::EReadError);
  }
}

TEST(FilerTest, BooleansAreTrueOnlyForTheTrueTag) {
  EXPECT_EQ(Written([](FilerWriter& w) {
              w.WriteBoolean(false);
              w.WriteBoolean(true);
            }),
            (Bytes{8, 9}));
  auto stream = StreamOf({9, 8, 2, 1});
  FilerReader reader(stream);
  EXPECT_TRUE(reader.ReadBoolean());
  EXPECT_FALSE(reader.ReadBoolean());
  // Tag 2 reads as False and only its tag byte is consumed; the next byte, 1, then reads as False
  // too, and the fifth call finds the stream empty.
  EXPECT_FALSE(reader.ReadBoolean());  // tag 2 is not True
  EXPECT_FALSE(reader.ReadBoolean());
  EXPECT_THROW(reader.ReadBoolean(), rtl::EReadError);
}

TEST(FilerTest, StringsOfUpTo255CharactersAreShortAndLongerOnesLong) {
  const std::string s255(255, 'a');
  const std::string s256(256, 'b');
  Bytes shortForm = Written([&](FilerWriter& w) { w.WriteString(s255); });
  ASSERT_EQ(shortForm.size(), 2u + 255u);
  EXPECT_EQ(shortForm[0], 6);
  EXPECT_EQ(shortForm[1], 255);

  Bytes longForm = Written([&](FilerWriter& w) { w.WriteString(s256); });
  ASSERT_EQ(longForm.size(), 5u + 256u);
  // 256 as a 4-byte little-endian length is 0x00 0x01 0x00 0x00.
  EXPECT_EQ((Bytes{longForm.begin(), longForm.begin() + 5}), (Bytes{12, 0x00, 0x01, 0, 0}));

  EXPECT_EQ(Written([](FilerWriter& w) { w.WriteString(""); }), (Bytes{6, 0}));

  Bytes both = shortForm;
  both.insert(both.end(), longForm.begin(), longForm.end());
  auto stream = StreamOf(both);
  FilerReader reader(stream);
  EXPECT_EQ(reader.ReadString(), s255);
  EXPECT_EQ(reader.ReadString(), s256);
  EXPECT_EQ(stream.Position(), stream.Size());
}

TEST(FilerTest, StringLengthsTheStreamCannotHoldAreReadErrors) {
  // Each form announces more than the stream holds or has the wrong tag; 0xFFFFFFFF reads as -1,
  // and the largest length fails because no bytes follow it.
  const Bytes cases[] = {
      {6, 3, 'a', 'b'},                   // short string cut
      {12, 0x40, 0x42, 0x0F, 0x00, 'x'},  // a million characters announced, one present
      {12, 0xFF, 0xFF, 0xFF, 0x7F},       // the largest length
      {12, 0xFF, 0xFF, 0xFF, 0xFF, 'x'},  // negative length
      {12, 0x01, 0x00},                   // length itself cut
      {4, 0x01, 0x00, 0x00, 0x00},        // not a string at all
  };
  for (const auto& form : cases) {
    auto stream = StreamOf(form);
    FilerReader reader(stream);
    EXPECT_THROW(reader.ReadString(), rtl::EReadError);
  }
}

TEST(FilerTest, RawBytesCarryNoTagAndAShortStreamIsAReadError) {
  EXPECT_EQ(Written([](FilerWriter& w) { w.Write("\x01\x02\x03", 3); }), (Bytes{1, 2, 3}));
  auto stream = StreamOf({1, 2, 3});
  FilerReader reader(stream);
  uint8_t buf[4] = {};
  reader.Read(buf, 2);
  EXPECT_EQ(buf[1], 2);
  // One byte is left when two are asked for.
  EXPECT_THROW(reader.Read(buf, 2), rtl::EReadError);
}

TEST(FilerTest, ReaderLeavesTheStreamRightAfterTheLastValue) {
  auto stream = StreamOf({2, 7, 9, 6, 1, 'Z', 0xAA, 0xBB});
  FilerReader reader(stream);
  EXPECT_EQ(reader.ReadInteger(), 7);
  EXPECT_TRUE(reader.ReadBoolean());
  EXPECT_EQ(reader.ReadString(), "Z");
  // The tag and byte for 7, the True tag, and the tag, length and 'Z' make six bytes; the two
  // bytes after them stay unread.
  EXPECT_EQ(stream.Position(), 6);
}

TEST(FilerTest, WriterBuffersAndFlushesEverythingInOrder) {
  rtl::TMemoryStream stream;
  FilerWriter writer(stream);
  // 0 to 127 take 2 bytes each and 128 to 2999 take 3, 8872 bytes in all, which is more than two
  // full buffers.
  for (int32_t i = 0; i < 3000; ++i) writer.WriteInteger(i);  // well over one buffer
  EXPECT_GT(stream.Size(), 0);                                // full buffers went out on their own
  writer.FlushBuffer();
  stream.SetPosition(0);
  FilerReader reader(stream);
  for (int32_t i = 0; i < 3000; ++i) ASSERT_EQ(reader.ReadInteger(), i);
  EXPECT_EQ(stream.Position(), stream.Size());
}

TEST(FilerTest, WriterStartsAtTheStreamsPosition) {
  rtl::TMemoryStream stream;
  stream.WriteBuffer("head", 4);
  // The stream stands at 4 after writing "head", and the writer appends there.
  FilerWriter writer(stream);
  writer.WriteBoolean(true);
  writer.FlushBuffer();
  EXPECT_EQ(Contents(stream), (Bytes{'h', 'e', 'a', 'd', 9}));
}

}  // namespace
}  // namespace ze
