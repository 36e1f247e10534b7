// The cipher against chunks of the encrypted fixtures, and the password rule.
#include "platform/bde/px_cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/bde/bde_test_support.h"

namespace bde::px {
namespace {

std::vector<uint8_t> ReadChunk(const std::filesystem::path& file, int64_t offset) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(offset);
  std::vector<uint8_t> chunk(256);
  in.read(reinterpret_cast<char*>(chunk.data()), 256);
  return chunk;
}

std::vector<uint8_t> Head(const std::vector<uint8_t>& bytes) {
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16);
}

constexpr uint32_t kKey123 = 0x0A25E09A;

TEST(CipherTest, DataBlockChunk) {
  // Block 1 of encrypted.db, chunk 0: c = 0, d = 1.
  std::vector<uint8_t> chunk =
      ReadChunk(testing::ParadoxFixtures() / "encrypt" / "encrypted.db", 0x800);
  const std::vector<uint8_t> original = chunk;
  EXPECT_EQ(Head(chunk), (std::vector<uint8_t>{0x48, 0x0D, 0x53, 0x72, 0x2B, 0x89, 0x7C, 0xDA, 0x2B,
                                               0xE2, 0xE7, 0x74, 0x00, 0x2A, 0xF3, 0xF4}));
  DecryptDataBlock(chunk.data(), chunk.size(), kKey123, 1);
  // next 0, previous 0, last record at 0x66 (4 records), then Id 1 and "Value ".
  EXPECT_EQ(Head(chunk), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x66, 0x00, 0x80, 0x00, 0x00,
                                               0x01, 0x56, 0x61, 0x6C, 0x75, 0x65, 0x20}));
  EncryptDataBlock(chunk.data(), chunk.size(), kKey123, 1);
  EXPECT_EQ(chunk, original);
}

TEST(CipherTest, MemoFileChunks) {
  const auto file = testing::ParadoxFixtures() / "encrypt" / "encryptedmemo.mb";
  std::vector<uint8_t> header = ReadChunk(file, 0x0000);
  std::vector<uint8_t> blob = ReadChunk(file, 0x1000);
  EXPECT_EQ(Head(header), (std::vector<uint8_t>{0x3D, 0x99, 0x55, 0x9A, 0xB0, 0x6F, 0xFB, 0xC8,
                                                0x8B, 0x7A, 0x52, 0x73, 0x90, 0x26, 0x27, 0xAF}));
  EXPECT_EQ(Head(blob), (std::vector<uint8_t>{0x1D, 0xB9, 0x3A, 0xBA, 0xD5, 0x4F, 0xDB, 0xE8, 0xE3,
                                              0x5A, 0x3C, 0x53, 0xF5, 0x42, 0x07, 0xFB}));
  const std::vector<uint8_t> original = blob;
  DecryptMemoChunks(header.data(), header.size(), kKey123);
  DecryptMemoChunks(blob.data(), blob.size(), kKey123);
  EXPECT_EQ(Head(header), (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x01, 0x00, 0x82, 0x73, 0x02,
                                                0x00, 0x29, 0x00, 0x00, 0x10, 0x00, 0x10, 0x00}));
  // A single-BLOB block of 14 units holding 55 855 bytes: " The PA..."
  EXPECT_EQ(Head(blob), (std::vector<uint8_t>{0x02, 0x0E, 0x00, 0x2F, 0xDA, 0x00, 0x00, 0x01, 0x00,
                                              0x20, 0x54, 0x68, 0x65, 0x20, 0x50, 0x41}));
  EncryptMemoChunks(blob.data(), blob.size(), kKey123);
  EXPECT_EQ(blob, original);
}

TEST(CipherTest, PasswordGivesTheStoredKey) {
  EXPECT_EQ(PasswordKey("123"), kKey123);
  EXPECT_EQ(PasswordKey(""), 0u);
  // Letter case and every character count.
  EXPECT_NE(PasswordKey("1234"), kKey123);
  EXPECT_NE(PasswordKey("abc"), PasswordKey("ABC"));
  // A key is never 0 for a password, so no password makes a table look unencrypted.
  EXPECT_NE(PasswordKey(std::string(300, 'x')), 0u);
}

}  // namespace
}  // namespace bde::px
