/*
 * Exercises the table requests of the data server, each by request code and a byte image built
 * with Image, checking the reply's error code, stream flag and data as well as the files under
 * dir_. Within a test the steps run in order, since later requests work on the tables earlier ones
 * created. JournalRequests works differently: it writes a commit journal and two tables straight
 * through storage, damages one journal byte, and only then opens the database through requests.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "server/data/data_testing.h"
#include "server/storage/commit_journal.h"
#include "server/storage/storage_testing.h"
#include "server/storage/table.h"
#include "zeclient/base/filer.h"

namespace zesrv::data {
namespace {

using storage::testing::AccountsDictionary;
using storage::testing::ReadFile;
using testing::Image;
using testing::Le32;
using testing::U32At;

class TableRequests : public testing::DatabaseTest {
 protected:
  // Sends request 0x513 with a 36-byte image: the database handle as 32-bit little-endian at
  // offset 0 and the counted name at offset 4. In "\x06" "CADCLI" the leading byte is the length
  // of the text.
  DataReply GetDictionary(std::string_view name) {
    return Call(0x513, Image(36, {{0, Le32(db_)}, {4, name}}));
  }
};

// A dictionary of `fields` Boolean fields (one byte each) on blocks of `blockSize` bytes, in the
// stream form written value by value: field i is F<i>, and with `twin` the last is named f0.
std::vector<uint8_t> BooleanFields(int32_t fields, int32_t blockSize, bool twin = false) {
  rtl::TMemoryStream out;
  ze::FilerWriter w(out);
  w.WriteBoolean(false);
  w.WriteInteger(1);
  w.WriteString("Data/DataDict File");
  w.WriteString("ZED");
  w.WriteInteger(blockSize);
  w.WriteInteger(0);
  w.WriteInteger(fields);
  for (int32_t i = 0; i < fields; ++i) {
    // With fields = 3 and twin set, the names are F0, F1 and f0, so the last differs from the
    // first only in case; the TWIN case below expects such a dictionary to be refused.
    w.WriteString(twin && i == fields - 1 ? "f0" : "F" + std::to_string(i));
    w.WriteString("");
    // Only the third value varies, taking the field's index i; the other four are the same for
    // every field.
    for (const int32_t value : {0, 0, i, 1, 0}) w.WriteInteger(value);  // units .. type
    w.WriteBoolean(false);
    w.WriteBoolean(false);
  }
  // The field count is written a second time, after the fields.
  w.WriteInteger(fields);
  w.WriteInteger(1);
  w.FlushBuffer();
  // The bytes are copied out of the memory stream so they can be compared with what the server
  // returns.
  return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
}

TEST_F(TableRequests, CreateThenGetTheDictionaryBackByteForByte) {
  const DataReply created = Create("\x06" "CADCLI", false);
  EXPECT_EQ(created.errorCode, 0);
  EXPECT_TRUE(created.data.empty());
  ASSERT_TRUE(std::filesystem::exists(dir_ / "CADCLI.ZED"));

  // The lower-case name finds the upper-case table, and the dictionary comes back as a stream
  // equal byte for byte to the default one that Create wrote.
  const DataReply dictionary = GetDictionary("\x06" "cadcli");
  EXPECT_EQ(dictionary.errorCode, 0);
  EXPECT_TRUE(dictionary.isStream);
  EXPECT_EQ(dictionary.data, AccountsDictionary());

  // Creating a name that already exists, in any case, is refused with 0x3304 unless Create's
  // replace flag is true.
  EXPECT_EQ(Create("\x06" "CadCli", false).errorCode, 0x3304);
  EXPECT_EQ(Create("\x06" "CadCli", true).errorCode, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "CadCli.ZED"));  // the existing file was replaced
  // An unknown name yields 0x2728, while a name holding path separators is refused with a
  // different code, 0x2725.
  EXPECT_EQ(GetDictionary("\x05" "NOPE!").errorCode, 0x2728);
  EXPECT_EQ(GetDictionary("\x06" "..\\..\\").errorCode, 0x2725);

  // A dictionary the server cannot keep: no fields.
  std::vector<uint8_t> bad = AccountsDictionary();
  bad.resize(10);
  const DataReply refused = Create("\x03" "BAD", false, bad);
  EXPECT_EQ(refused.errorCode, 0x2744);
  EXPECT_TRUE(refused.data.empty());
  // A refused dictionary leaves neither reply data nor a file behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "BAD.ZED"));
}

// Every cost of a dictionary grows with its size, not with its square: the widest record a block
// holds is kept, and more fields than that are refused from the dictionary's head alone.
TEST_F(TableRequests, AWideDictionaryIsKeptOrRefusedWithoutQuadraticWork) {
  // 29,095 one-byte fields and their 3,637 bitmap bytes fill a record of 32,768-byte blocks.
  const std::vector<uint8_t> widest = BooleanFields(29095, 32768);
  ASSERT_EQ(Create("\x04" "WIDE", false, widest).errorCode, 0);
  EXPECT_EQ(GetDictionary("\x04" "WIDE").data, widest);
  // Opening the table succeeds as well, so a record of that width can be used and not only stored.
  const DataReply opened = Call(0x500, Image(74, {{0, Le32(db_)}, {4, "\x04" "WIDE"}, {72, "\x01"},
                                                  {73, "\x01"}}));
  EXPECT_EQ(opened.errorCode, 0);

  // One more field needs no more bitmap bytes (still 3,637) but brings the record to 32,733 bytes,
  // which is refused.
  EXPECT_EQ(Create("\x05" "WIDER", false, BooleanFields(29096, 32768)).errorCode, 0x2744);
  // On 4,096-byte blocks, 3,609 fields and their 452 bitmap bytes take 4,061 bytes, which the test
  // expects to be refused.
  EXPECT_EQ(Create("\x06" "NARROW", false, BooleanFields(3609, 4096)).errorCode, 0x2744);
  EXPECT_EQ(Create("\x04" "HUGE", false, BooleanFields(400000, 32768)).errorCode, 0x2744);
  // Names that are equal except for case are refused even when the width fits, and no file is
  // written.
  EXPECT_EQ(Create("\x04" "TWIN", false, BooleanFields(29095, 32768, true)).errorCode, 0x2744);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "TWIN.ZED"));
}

TEST_F(TableRequests, TableListRows) {
  ASSERT_EQ(Create("\x06" "CADCLI", false).errorCode, 0);
  ASSERT_EQ(Create("\x06" "CADFOR", false).errorCode, 0);
  ASSERT_EQ(Create("\x06" "TabAux", false).errorCode, 0);
  // Request 0x103 lists the tables that match the counted pattern "CAD*"; TabAux does not match,
  // so exactly two 48-byte rows come back.
  const DataReply list = Call(0x103, Image(40, {{0, Le32(db_)}, {4, "\x04" "CAD*"}}));
  EXPECT_EQ(list.errorCode, 0);
  EXPECT_TRUE(list.isStream);
  ASSERT_EQ(list.data.size(), 2u * 48);
  const std::vector<uint8_t>& rows = list.data;
  // Each row holds the counted name from byte 0, the counted extension from byte 32, the file size
  // as 32 bits at byte 36 and eight zero bytes at byte 40.
  EXPECT_EQ(rows[0], 6);
  EXPECT_EQ(std::string(rows.begin() + 1, rows.begin() + 7), "CADCLI");
  EXPECT_EQ(rows[32], 3);
  EXPECT_EQ(std::string(rows.begin() + 33, rows.begin() + 36), "ZED");
  EXPECT_EQ(U32At(rows, 36), std::filesystem::file_size(dir_ / "CADCLI.ZED"));
  EXPECT_EQ(std::vector<uint8_t>(rows.begin() + 40, rows.begin() + 48), std::vector<uint8_t>(8, 0));
  // The second row starts at byte 48, so its name text starts at byte 49.
  EXPECT_EQ(std::string(rows.begin() + 49, rows.begin() + 55), "CADFOR");
  // No wildcard: every table.
  EXPECT_EQ(Call(0x103, Image(40, {{0, Le32(db_)}})).data.size(), 3u * 48);
  // A handle that was never opened is refused with 0x3C09.
  EXPECT_EQ(Call(0x103, Image(40, {{0, Le32(db_ + 1000)}})).errorCode, 0x3C09);
}

TEST_F(TableRequests, RenameDeleteAndEmptyByName) {
  ASSERT_EQ(Create("\x06" "CADCLI", false).errorCode, 0);
  ASSERT_EQ(Create("\x05" "OUTRA", false).errorCode, 0);
  // Request 0x516 renames the table named at offset 4 to the name at offset 36; a target that
  // already exists is refused with the same code as creating a table twice.
  EXPECT_EQ(Call(0x516, Image(68, {{0, Le32(db_)}, {4, "\x06" "cadcli"}, {36, "\x05" "OUTRA"}}))
                .errorCode,
            0x3304);
  EXPECT_EQ(Call(0x516, Image(68, {{0, Le32(db_)}, {4, "\x06" "cadcli"}, {36, "\x07" "CLIENTE"}}))
                .errorCode,
            0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "CLIENTE.ZED"));
  EXPECT_EQ(GetDictionary("\x07" "cliente").data, AccountsDictionary());

  const auto sizeOfEmpty = std::filesystem::file_size(dir_ / "CLIENTE.ZED");
  // Request 0x518 empties the table named at offset 8; the table holds no records yet, so its file
  // size must not change.
  EXPECT_EQ(Call(0x518, Image(40, {{0, Le32(db_)}, {8, "\x07" "CLIENTE"}})).errorCode, 0);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "CLIENTE.ZED"), sizeOfEmpty);

  EXPECT_EQ(Call(0x515, Image(36, {{0, Le32(db_)}, {4, "\x07" "Cliente"}})).errorCode, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "CLIENTE.ZED"));
  // A second delete finds nothing and gets the same code as an unknown name, and so does emptying
  // a deleted table.
  EXPECT_EQ(Call(0x515, Image(36, {{0, Le32(db_)}, {4, "\x07" "Cliente"}})).errorCode, 0x2728);
  EXPECT_EQ(Call(0x518, Image(40, {{0, Le32(db_)}, {8, "\x07" "CLIENTE"}})).errorCode, 0x2728);
}

TEST_F(TableRequests, ATemplateCopiedOverAClosedTableIsReadAfresh) {
  ze::TzeDataDictionary other(4096);
  other.AddField("ONLY", "", 8, 0, 0, false);
  rtl::TMemoryStream stream;
  other.WriteToStream(stream);
  const std::vector<uint8_t> otherDictionary(stream.Memory(), stream.Memory() + stream.Size());
  ASSERT_EQ(Create("\x06" "CADCLI", false).errorCode, 0);
  ASSERT_EQ(Create("\x08" "TEMPLATE", false, otherDictionary).errorCode, 0);
  ASSERT_EQ(GetDictionary("\x06" "CADCLI").data, AccountsDictionary());
  // The file is replaced while no request holds the table open; the next read must return the
  // template's dictionary, not the one read before.
  std::filesystem::copy_file(dir_ / "TEMPLATE.ZED", dir_ / "CADCLI.ZED",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(GetDictionary("\x06" "CADCLI").data, otherDictionary);
}

TEST_F(TableRequests, AddAnIndexAwaitItsBuildAndDeleteIt) {
  ASSERT_EQ(Create("\x06" "CADCLI", false).errorCode, 0);
  // A 179-byte index descriptor: name at 4, field count at 108, field numbers from 112,
  // duplicates 176, ascending 177, case-insensitive 178.
  const auto addIndex = [&](std::string_view fieldCount, std::string_view field) {
    // The 219-byte image holds the handle and table name in its first 40 bytes and the descriptor
    // after them. A string_view built from a literal stops at its first NUL, so "\x01\x00\x00\x00"
    // passes a single byte, and the rest of that field is whatever Image leaves there.
    return Call(0x519, Image(219, {{0, Le32(db_)},
                                   {8, "\x06" "CADCLI"},
                                   {40 + 4, "\x06" "ByNote"},
                                   {40 + 108, fieldCount},
                                   {40 + 112, field},
                                   {40 + 176, "\x01"},
                                   {40 + 177, "\x01"}}));
  };
  EXPECT_EQ(addIndex("\x11\x00\x00\x00", "\x04\x00\x00\x00").errorCode, 0x2746);  // 17 fields
  EXPECT_EQ(addIndex("\x01\x00\x00\x00", "\x09\x00\x00\x00").errorCode, 0x2746);  // no field 9
  const DataReply added = addIndex("\x01\x00\x00\x00", "\x04\x00\x00\x00");
  ASSERT_EQ(added.errorCode, 0);
  ASSERT_EQ(added.data.size(), 4u);
  // The four reply bytes are a key, which request 0x303 takes alone in a 4-byte image.
  const uint32_t key = U32At(added.data, 0);

  const DataReply status = Call(0x303, Image(4, {{0, Le32(key)}}));
  EXPECT_EQ(status.errorCode, 0);
  ASSERT_EQ(status.data.size(), 33u);
  EXPECT_EQ(status.data[28], 1);  // finished
  EXPECT_EQ(status.data[32], 1);  // known
  // An unknown key still gets a full 33-byte reply, with the known byte cleared.
  const DataReply unknown = Call(0x303, Image(4, {{0, Le32(key + 12345)}}));
  ASSERT_EQ(unknown.data.size(), 33u);
  EXPECT_EQ(unknown.data[32], 0);

  ze::TzeDataDictionary withIndex;
  {
    const std::vector<uint8_t> bytes = GetDictionary("\x06" "CADCLI").data;
    rtl::TMemoryStream in;
    in.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    in.SetPosition(0);
    // The server's dictionary is parsed locally to check that the new index was appended after the
    // default dictionary's three indexes, at position 3.
    withIndex.ReadFromStream(in);
  }
  ASSERT_EQ(withIndex.IndexCount(), 4);
  EXPECT_EQ(withIndex.GetIndexName(3), "ByNote");

  const auto deleteIndex = [&](std::string_view name, std::string_view id) {
    return Call(0x51A, Image(76, {{0, Le32(db_)}, {8, "\x06" "CADCLI"}, {40, name}, {72, id}}));
  };
  // An empty name with number zero, and the sequential access index, are both refused with 0x2A0F,
  // while an unknown name gets 0x270D.
  EXPECT_EQ(deleteIndex("", "\x00\x00\x00\x00").errorCode, 0x2A0F);
  EXPECT_EQ(deleteIndex("\x11" "Seq. Access Index", "").errorCode, 0x2A0F);
  EXPECT_EQ(deleteIndex("\x04" "NONE", "").errorCode, 0x270D);
  // Index names are matched regardless of case.
  EXPECT_EQ(deleteIndex("\x06" "bynote", "").errorCode, 0);
  EXPECT_EQ(deleteIndex("", "\x01\x00\x00\x00").errorCode, 0);  // ByCode, by number
  EXPECT_EQ(GetDictionary("\x06" "CADCLI").data.size() < AccountsDictionary().size(), true);
}

TEST_F(TableRequests, TransactionsBeginOnceAndEndOnce) {
  // Request 0x400 begins a transaction on the database and returns its 4-byte handle; a second
  // begin while that transaction is open is refused with 0x2810.
  const DataReply begun = Call(0x400, Image(5, {{0, Le32(db_)}}));
  ASSERT_EQ(begun.errorCode, 0);
  ASSERT_EQ(begun.data.size(), 4u);
  const uint32_t txn = U32At(begun.data, 0);
  EXPECT_EQ(Call(0x400, Image(5, {{0, Le32(db_)}})).errorCode, 0x2810);
  // Request 0x401 ends the transaction whose handle it is given; ending it a second time is
  // refused with 0x2811.
  EXPECT_EQ(Call(0x401, Image(5, {{0, Le32(txn)}, {4, "\x01"}})).errorCode, 0);
  EXPECT_EQ(Call(0x401, Image(5, {{0, Le32(txn)}, {4, "\x01"}})).errorCode, 0x2811);
  // A 4-byte image, one byte shorter than the 5 used above, is refused with 0x3C02.
  EXPECT_EQ(Call(0x400, Image(4, {{0, Le32(db_)}})).errorCode, 0x3C02);
}

TEST_F(TableRequests, AReadOnlyDatabaseChangesNoTable) {
  ASSERT_EQ(Create("\x06" "CADCLI", false).errorCode, 0);
  // Request 0x105 opens a database by counted path with byte 221 set; through the handle it
  // returns, delete and empty fail with 0x2907, while reading the dictionary still works.
  const DataReply opened = Call(0x105, Image(222, {{0, "\x08" "C:\\DADOS"}, {221, "\x01"}}));
  ASSERT_EQ(opened.errorCode, 0);
  const uint32_t readOnly = U32At(opened.data, 0);
  EXPECT_EQ(Call(0x515, Image(36, {{0, Le32(readOnly)}, {4, "\x06" "CADCLI"}})).errorCode, 0x2907);
  EXPECT_EQ(Call(0x518, Image(40, {{0, Le32(readOnly)}, {8, "\x06" "CADCLI"}})).errorCode, 0x2907);
  EXPECT_EQ(Call(0x513, Image(36, {{0, Le32(readOnly)}, {4, "\x06" "CADCLI"}})).errorCode, 0);
}

// A commit journal damaged between two runs (the byte of the parameter changed: in its header, in
// its first record): what needs it (a transaction, a table that ends in a transaction only the
// journal can settle) is refused as damaged, and the log names the journal; a table that needs
// nothing of it is served.
class JournalRequests : public testing::DataTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(JournalRequests, ADamagedJournalRefusesWhatNeedsItAsDamage) {
  const std::filesystem::path dir = HostDir("DADOS");
  const std::filesystem::path data = config_.path() / "data";
  std::filesystem::create_directories(data);
  const std::string journalPath = (data / storage::kCommitJournalName).string();
  {
    // The journal lives in its own scope so that it is closed before its bytes are read back and
    // altered.
    storage::CommitJournal journal(journalPath, nullptr);
    journal.Commit(journal.NewTransactionId(), {"/d/A.ZED", "/d/B.ZED"});
    journal.Commit(journal.NewTransactionId(), {"/d/A.ZED", "/d/B.ZED"});
  }
  std::vector<uint8_t> bytes = ReadFile(journalPath);
  // XOR with 0x20 flips one bit of the byte that the parameter selects.
  bytes[GetParam()] ^= 0x20;
  storage::testing::WriteFile(journalPath, bytes);
  for (const std::string table : {"PENDING", "SETTLED"}) {
    const std::string file = (dir / (table + ".ZED")).string();
    storage::Table::CreateFile(file, AccountsDictionary());
    storage::UndoLog undo;
    const auto loaded = storage::Table::Load(file, nullptr);
    // Both tables get a record under transaction 9, but only SETTLED commits it; PENDING is left
    // for the journal to settle.
    loaded->Insert(storage::testing::AccountRecord("T").data(), 9, &undo);
    if (table == "SETTLED") loaded->Commit(9);
  }

  const uint32_t db = OpenDatabase("DADOS");
  const auto open = [&](std::string_view name) {
    return Call(0x500, Image(74, {{0, Le32(db)}, {4, name}, {72, "\x01"}, {73, "\x01"}}));
  };
  EXPECT_EQ(open("\x07" "PENDING").errorCode, 0x3C45);
  EXPECT_EQ(Call(0x400, Image(5, {{0, Le32(db)}})).errorCode, 0x3C45);
  EXPECT_EQ(open("\x07" "SETTLED").errorCode, 0);
  ASSERT_FALSE(lines_.empty());
  for (const std::string& line : lines_)
    EXPECT_NE(line.find(journalPath), std::string::npos) << line;
  // The server leaves the damaged journal exactly as it was written.
  EXPECT_EQ(ReadFile(journalPath), bytes);
}

INSTANTIATE_TEST_SUITE_P(Damage, JournalRequests,
                         ::testing::Values(size_t{2}, storage::kJournalHeaderSize + 6));

}  // namespace
}  // namespace zesrv::data
