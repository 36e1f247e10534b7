#include "server/storage/table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/stream.h"
#include "platform/testing/test_support.h"
#include "server/storage/crc32.h"
#include "server/storage/storage_testing.h"

namespace zesrv::storage {
namespace {

using testing::AccountRecord;
using testing::CodeOf;
using testing::IdOf;
using testing::ReadFile;
using testing::WriteFile;

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { stored_ = Table::CreateFile(path_, testing::AccountsDictionary()); }

  std::unique_ptr<Table> Load() {
    return Table::Load(path_, [this](const std::string& line) { log_.push_back(line); });
  }

  // The codes in the order of an index.
  static std::vector<std::string> Codes(const Table& table, int32_t index) {
    std::vector<std::string> codes;
    for (uint32_t slot : table.Index(index)) codes.push_back(CodeOf(table.Records().Image(slot)));
    return codes;
  }

  testing_support::TempDir dir_;
  std::string path_ = (dir_ / "ACCOUNTS.ZED").string();
  std::vector<uint8_t> stored_;
  std::vector<std::string> log_;
};

TEST_F(TableTest, TheStoredDictionaryIsTheOneSent) {
  EXPECT_EQ(stored_, testing::AccountsDictionary());
  EXPECT_EQ(Table::ReadDictionary(path_), stored_);
  const std::vector<uint8_t> file = ReadFile(path_);
  ASSERT_EQ(file.size(), kTableHeaderSize + stored_.size());
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "ZEDTABLE");
}

TEST_F(TableTest, RecordsComeBackInEveryIndexOrder) {
  {
    auto table = Load();
    table->Insert(AccountRecord("B2", "SMITH", 100).data(), 0, nullptr);
    table->Insert(AccountRecord("a1", "JONES", 300).data(), 0, nullptr);
    table->Insert(AccountRecord("C3", "SMITH", 50).data(), 0, nullptr);
  }
  auto table = Load();
  ASSERT_EQ(table->RecordCount(), 3u);
  EXPECT_EQ(Codes(*table, 0), (std::vector<std::string>{"B2", "a1", "C3"}));
  EXPECT_EQ(Codes(*table, 1), (std::vector<std::string>{"a1", "B2", "C3"}));  // case folded
  EXPECT_EQ(Codes(*table, 2), (std::vector<std::string>{"a1", "C3", "B2"}));  // name, amount
  // Auto-increment values given in insertion order.
  std::vector<int32_t> ids;
  for (uint32_t slot : table->Index(0)) ids.push_back(IdOf(table->Records().Image(slot)));
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(log_.empty());
}

TEST_F(TableTest, AUniqueIndexRefusesAnEqualKeyAndNothingIsWritten) {
  auto table = Load();
  const uint32_t slot = table->Insert(AccountRecord("A1", "X").data(), 0, nullptr);
  table->Insert(AccountRecord("B1", "Y").data(), 0, nullptr);
  const auto before = ReadFile(path_);
  try {
    table->Insert(AccountRecord("a1", "Z").data(), 0, nullptr);
    ADD_FAILURE() << "a second a1";
  } catch (const StorageError& e) {
    EXPECT_EQ(e.Code(), codes::kKeyViolation);
  }
  EXPECT_THROW(table->Update(slot, AccountRecord("b1", "X").data(), 0, nullptr), StorageError);
  EXPECT_EQ(ReadFile(path_), before);
  EXPECT_EQ(table->RecordCount(), 2u);
  // A record keeps its own key.
  table->Update(slot, AccountRecord("A1", "NEW").data(), 0, nullptr);
}

TEST_F(TableTest, AChangedKeyMovesTheRecordAndADeleteTakesItOut) {
  auto table = Load();
  table->Insert(AccountRecord("A", "N1").data(), 0, nullptr);
  const uint32_t b = table->Insert(AccountRecord("B", "N2").data(), 0, nullptr);
  table->Insert(AccountRecord("C", "N3").data(), 0, nullptr);
  table->Update(b, AccountRecord("D", "N2", std::nullopt, IdOf(table->Records().Image(b))).data(),
                0, nullptr);
  EXPECT_EQ(Codes(*table, 1), (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_EQ(Codes(*table, 0), (std::vector<std::string>{"A", "D", "C"}));
  table->Delete(*table->FindSeq(1), 0, nullptr);
  table.reset();
  table = Load();
  EXPECT_EQ(Codes(*table, 1), (std::vector<std::string>{"C", "D"}));
}

TEST_F(TableTest, ATornLastChangeIsCutOffAtEveryByte) {
  {
    auto table = Load();
    table->Insert(AccountRecord("A").data(), 0, nullptr);
    table->Insert(AccountRecord("B").data(), 0, nullptr);
  }
  const std::vector<uint8_t> whole2 = ReadFile(path_);
  {
    auto table = Load();
    table->Insert(AccountRecord("C").data(), 0, nullptr);
  }
  const std::vector<uint8_t> whole3 = ReadFile(path_);
  for (size_t cut = whole2.size() + 1; cut < whole3.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::filesystem::remove(path_ + ".torn");
    WriteFile(path_, std::vector<uint8_t>(whole3.begin(), whole3.begin() + static_cast<ptrdiff_t>(cut)));
    log_.clear();
    auto table = Load();
    EXPECT_EQ(Codes(*table, 0), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(ReadFile(path_), whole2);
    EXPECT_EQ(ReadFile(path_ + ".torn"),
              std::vector<uint8_t>(whole3.begin() + static_cast<ptrdiff_t>(whole2.size()),
                                   whole3.begin() + static_cast<ptrdiff_t>(cut)));
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_NE(log_[0].find("cut short"), std::string::npos);
    // The table goes on from the cut: the next change follows the last whole one.
    table->Insert(AccountRecord("D").data(), 0, nullptr);
    table.reset();
    EXPECT_EQ(Codes(*Load(), 0), (std::vector<std::string>{"A", "B", "D"}));
  }
}

// However a file fails to be a table, the refusal names it: the server's log holds the lines of
// every table it serves.
TEST_F(TableTest, AFileThatIsNoSoundTableIsRefusedByItsName) {
  {
    auto table = Load();
    table->Insert(AccountRecord("A").data(), 0, nullptr);
    table->Insert(AccountRecord("B").data(), 0, nullptr);
  }
  const std::vector<uint8_t> whole = ReadFile(path_);
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
    bool headOnly;  // ReadDictionary, which reads only the head, refuses it too
  };
  const auto flipped = [&](size_t at) {
    std::vector<uint8_t> bytes = whole;
    bytes[at] ^= 0x20;
    return bytes;
  };
  const Case cases[] = {
      {"too short to be a table file", std::vector<uint8_t>(whole.begin(), whole.begin() + 10),
       true},
      {"no table file", flipped(1), true},
      {"a damaged header", flipped(30), true},
      {"a damaged dictionary", flipped(kTableHeaderSize + 3), true},
      {"a change damaged before the end", flipped(kTableHeaderSize + stored_.size() + 15), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(path_, c.bytes);
    try {
      Load();
      ADD_FAILURE() << "loaded";
    } catch (const StorageError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(path_ + ": ", 0), 0u) << e.what();
    }
    if (!c.headOnly) continue;
    try {
      Table::ReadDictionary(path_);
      ADD_FAILURE() << "read";
    } catch (const StorageError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(path_ + ": ", 0), 0u) << e.what();
    }
  }
}

// The line about a torn last change says the bytes were kept beside the table only once they
// are: when they cannot be, it says that, and the table is refused as it was.
TEST_F(TableTest, ATornTailIsSaidToBeKeptOnlyOnceItIs) {
  {
    auto table = Load();
    table->Insert(AccountRecord("A").data(), 0, nullptr);
  }
  std::vector<uint8_t> torn = ReadFile(path_);
  const size_t whole = torn.size();
  torn.insert(torn.end(), {0x40, 0x00, 0x00, 0x00, 0x01});
  for (const bool keepable : {true, false}) {
    SCOPED_TRACE(keepable ? "the bytes can be kept" : "they cannot");
    WriteFile(path_, torn);
    std::filesystem::remove_all(path_ + ".torn");
    if (!keepable) std::filesystem::create_directory(path_ + ".torn");
    log_.clear();
    try {
      EXPECT_EQ(Load()->RecordCount(), 1u);
      EXPECT_TRUE(keepable) << "loaded";
    } catch (const StorageError& e) {
      EXPECT_FALSE(keepable) << e.what();
      EXPECT_EQ(e.Code(), codes::kWriteFailure);
    }
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_NE(log_[0].find(path_ + ": the last change was cut short (5 bytes at offset " +
                           std::to_string(whole) + ")"),
              std::string::npos)
        << log_[0];
    EXPECT_EQ(log_[0].find("kept in " + path_ + ".torn") != std::string::npos, keepable)
        << log_[0];
    EXPECT_EQ(log_[0].find("could not be cut off") != std::string::npos, !keepable) << log_[0];
    EXPECT_EQ(ReadFile(path_).size(), keepable ? whole : torn.size());
    if (keepable) {
      EXPECT_EQ(ReadFile(path_ + ".torn"),
                std::vector<uint8_t>(torn.begin() + static_cast<ptrdiff_t>(whole), torn.end()));
    }
  }
}

TEST_F(TableTest, DamageBeforeTheEndRefusesTheTable) {
  {
    auto table = Load();
    table->Insert(AccountRecord("A").data(), 0, nullptr);
    table->Insert(AccountRecord("B").data(), 0, nullptr);
  }
  std::vector<uint8_t> bytes = ReadFile(path_);
  bytes[kTableHeaderSize + stored_.size() + 15] ^= 0x20;  // inside the first record
  WriteFile(path_, bytes);
  try {
    Load();
    ADD_FAILURE() << "loaded";
  } catch (const StorageError& e) {
    EXPECT_EQ(e.Code(), codes::kDataCorrupt);
  }
  EXPECT_EQ(ReadFile(path_), bytes);  // left as it was
}

TEST_F(TableTest, AFieldLongerThanItsTypeRefusesTheTableByItsName) {
  // Sound checksums; an auto-increment field 41 bytes long (its type stores 4), and one record
  // that holds a value in it. Also a memo field 12 bytes long, with a BLOB a record names.
  for (const char* seed : {"autoinc_41_bytes.zed", "blob_field_12_bytes.zed"}) {
    SCOPED_TRACE(seed);
    WriteFile(path_, ReadFile(std::string(ZE_SOURCE_DIR) +
                              "/server/storage/fuzz_corpus/table_file_fuzz/" + seed));
    try {
      Load();
      ADD_FAILURE() << "loaded";
    } catch (const StorageError& e) {
      EXPECT_EQ(e.Code(), codes::kDictionaryCorrupt);
      EXPECT_NE(std::string(e.what()).find(path_), std::string::npos) << e.what();
    }
    EXPECT_THROW(Table::ReadDictionary(path_), StorageError);
  }
}

TEST_F(TableTest, TransactionsCountOnlyOnceCommitted) {
  {
    auto table = Load();
    table->Insert(AccountRecord("BEFORE").data(), 0, nullptr);
    UndoLog committed, rolledBack, unfinished;
    table->Insert(AccountRecord("KEPT").data(), 7, &committed);
    table->Commit(7);
    const uint32_t before = *table->FindSeq(1);
    table->Update(before, AccountRecord("CHANGED").data(), 8, &rolledBack);
    table->Insert(AccountRecord("GONE").data(), 8, &rolledBack);
    table->RollBack(8, rolledBack);
    EXPECT_EQ(Codes(*table, 0), (std::vector<std::string>{"BEFORE", "KEPT"}));
    // The server dies with this transaction open.
    table->Delete(*table->FindSeq(1), 9, &unfinished);
    table->Insert(AccountRecord("LOST").data(), 9, &unfinished);
  }
  auto table = Load();
  EXPECT_EQ(Codes(*table, 0), (std::vector<std::string>{"BEFORE", "KEPT"}));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("transaction 9"), std::string::npos);
  // Transaction 9 was marked rolled back: its number used again does not bring the old changes.
  UndoLog again;
  table->Insert(AccountRecord("NEW").data(), 9, &again);
  table->Commit(9);
  table.reset();
  EXPECT_EQ(Codes(*Load(), 0), (std::vector<std::string>{"BEFORE", "KEPT", "NEW"}));
}

TEST_F(TableTest, BlobsAreKeptWhileARecordHoldsThem) {
  uint32_t kept = 0;
  {
    auto table = Load();
    kept = table->NewBlobNumber();
    EXPECT_EQ(table->Blob(kept), nullptr);  // made only with the record that holds it
    std::vector<uint8_t> text(5000, 'm');
    const BlobContent first{kept, text};
    const std::vector<uint8_t> a =
        AccountRecord("A", std::nullopt, std::nullopt, std::nullopt, kept);
    const uint32_t slot = table->Insert(a.data(), 0, nullptr, {&first, 1});
    EXPECT_EQ(table->OwnersOf(kept), (std::vector<uint32_t>{1}));
    text[4998] = 'X';
    text[4999] = 'Y';
    const auto before = std::filesystem::file_size(path_);
    const BlobContent second{kept, text};
    table->Update(slot, a.data(), 0, nullptr, {&second, 1});
    // Only what changed is written: a cut to 4,998 bytes and the two bytes after it, with the
    // record and the group's mark.
    EXPECT_LT(std::filesystem::file_size(path_) - before, 200u);
    table->NewBlobNumber();  // never given to a record
    const uint32_t orphan = table->NewBlobNumber();
    const BlobContent third{orphan, text};
    const uint32_t b = table->Insert(
        AccountRecord("B", std::nullopt, std::nullopt, std::nullopt, orphan).data(), 0, nullptr,
        {&third, 1});
    table->Delete(b, 0, nullptr);
    EXPECT_TRUE(table->OwnersOf(orphan).empty());
  }
  auto table = Load();
  ASSERT_NE(table->Blob(kept), nullptr);
  const std::vector<uint8_t>& blob = *table->Blob(kept);
  ASSERT_EQ(blob.size(), 5000u);
  EXPECT_EQ(blob[4997], 'm');
  EXPECT_EQ(blob[4998], 'X');
  EXPECT_EQ(blob[4999], 'Y');
  EXPECT_EQ(table->BlobCount(), 1u);
  EXPECT_EQ(table->OwnersOf(kept), (std::vector<uint32_t>{1}));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("1 BLOBs that no record holds"), std::string::npos);
  // Numbers go on past those given out.
  EXPECT_EQ(table->NewBlobNumber(), kept + 3);
}

// A record posted with its BLOBs is one write: cut short anywhere, the file holds the record and
// its BLOB as they were before, never the one without the other.
TEST_F(TableTest, ARecordPostedWithItsBlobIsWholeOrAbsentAtEveryCut) {
  uint32_t blob = 0;
  {
    auto table = Load();
    blob = table->NewBlobNumber();
    const std::vector<uint8_t> old(300, 'o');
    const BlobContent content{blob, old};
    table->Insert(AccountRecord("A", "OLD", std::nullopt, std::nullopt, blob).data(), 0, nullptr,
                  {&content, 1});
  }
  const std::vector<uint8_t> before = ReadFile(path_);
  {
    auto table = Load();
    const std::vector<uint8_t> fresh = {'n', 'e', 'w'};
    const BlobContent content{blob, fresh};
    table->Update(*table->FindSeq(1),
                  AccountRecord("A", "NEW", std::nullopt, std::nullopt, blob).data(), 0, nullptr,
                  {&content, 1});
  }
  const std::vector<uint8_t> after = ReadFile(path_);
  for (size_t cut = before.size() + 1; cut < after.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::filesystem::remove(path_ + ".torn");
    WriteFile(path_,
              std::vector<uint8_t>(after.begin(), after.begin() + static_cast<ptrdiff_t>(cut)));
    auto table = Load();
    const uint8_t* record = table->Records().Image(*table->FindSeq(1));
    EXPECT_EQ(std::string(record + testing::kNameOffset + 1, record + testing::kNameOffset + 4),
              "OLD");
    ASSERT_NE(table->Blob(blob), nullptr);
    EXPECT_EQ(*table->Blob(blob), std::vector<uint8_t>(300, 'o'));
  }
  WriteFile(path_, after);
  auto table = Load();
  EXPECT_EQ(*table->Blob(blob), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

// A table of one memo field: a record is its BLOB number and one bitmap byte.
std::vector<uint8_t> MemoOnlyDictionary() {
  ze::TzeDataDictionary d(4096);
  d.AddField("NOTE", "", 19, 0, 0, false);
  rtl::TMemoryStream out;
  d.WriteToStream(out);
  return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
}

// A record posted with a new BLOB outside a transaction: the BLOB's changes and the record's under
// the post group's transaction id, closed by the group's own commit mark, in one write.
TEST_F(TableTest, APostGroupsBytes) {
  const std::string path = (dir_ / "MEMOS.ZED").string();
  Table::CreateFile(path, MemoOnlyDictionary());
  const auto empty = ReadFile(path).size();
  auto table = Table::Load(path, nullptr);
  const uint32_t blob = table->NewBlobNumber();
  ASSERT_EQ(blob, 1u);
  const std::vector<uint8_t> hi = {'h', 'i'};
  const BlobContent content{blob, hi};
  const uint8_t record[] = {0x01, 0x00, 0x00, 0x00, 0x00};
  table->Insert(record, 0, nullptr, {&content, 1});
  const std::vector<uint8_t> expected = {
      // BLOB create: N 9, kind 4, transaction FFFFFFFF, BLOB 1
      0x09, 0x00, 0x00, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00,
      0x95, 0x5A, 0x6C, 0xF7,
      // BLOB write: N 15, kind 5, BLOB 1, offset 0, "hi"
      0x0F, 0x00, 0x00, 0x00, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x68, 0x69, 0x7F, 0x34, 0xDC, 0xF2,
      // insert: N 14, kind 1, sequence 1, the record (BLOB 1, bitmap 0)
      0x0E, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00,
      0x01, 0x00, 0x00, 0x00, 0x00, 0x3C, 0xB8, 0xA9, 0x39,
      // commit: N 5, kind 8
      0x05, 0x00, 0x00, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xC3, 0x3A, 0x55, 0x42,
  };
  const std::vector<uint8_t> file = ReadFile(path);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(empty), file.end()),
            expected);
}

// A file as the server wrote it before records were posted with their BLOBs: BLOB changes on
// their own, outside any transaction, and a transaction with its mark. It still opens, whole.
TEST_F(TableTest, AFileOfTheEarlierWritingStillOpens) {
  const std::string path = (dir_ / "EARLIER.ZED").string();
  Table::CreateFile(path, MemoOnlyDictionary());
  std::vector<uint8_t> file = ReadFile(path);
  const auto add = [&](const std::vector<uint8_t>& change) {
    file.insert(file.end(), change.begin(), change.end());
  };
  const uint8_t one[] = {1, 0, 0, 0}, two[] = {2, 0, 0, 0}, zero[] = {0, 0, 0, 0};
  const uint8_t abc[] = {'a', 'b', 'c'};
  const uint8_t holdsOne[] = {1, 0, 0, 0, 0}, holdsNone[] = {0, 0, 0, 0, 0x01};
  add(EncodeChange(ChangeKind::kBlobCreate, 0, {one}));
  add(EncodeChange(ChangeKind::kBlobWrite, 0, {one, zero, abc}));
  add(EncodeChange(ChangeKind::kBlobTruncate, 0, {one, two}));
  add(EncodeChange(ChangeKind::kInsert, 0, {one, holdsOne}));
  add(EncodeChange(ChangeKind::kInsert, 7, {two, holdsNone}));
  add(EncodeChange(ChangeKind::kCommit, 7, {}));
  WriteFile(path, file);
  auto table = Table::Load(path, nullptr);
  EXPECT_EQ(table->RecordCount(), 2u);
  ASSERT_NE(table->Blob(1), nullptr);
  EXPECT_EQ(*table->Blob(1), (std::vector<uint8_t>{'a', 'b'}));
  EXPECT_EQ(table->OwnersOf(1), (std::vector<uint32_t>{1}));
  EXPECT_EQ(ReadFile(path), file);  // nothing to mend
}

TEST_F(TableTest, IndexesAddedAndDeletedStayWithTheFile) {
  auto table = Load();
  table->Insert(AccountRecord("A", "SAME").data(), 0, nullptr);
  table->Insert(AccountRecord("B", "SAME").data(), 0, nullptr);
  ze::TzeIndexDescriptor byNameOnly;
  byNameOnly.name = "ByNameOnly";
  byNameOnly.fieldCount = 1;
  byNameOnly.fieldNumbers[0] = 1;
  byNameOnly.duplicates = false;
  const auto before = ReadFile(path_);
  try {
    table->AddIndex(byNameOnly);
    ADD_FAILURE() << "a unique index over equal names";
  } catch (const StorageError& e) {
    EXPECT_EQ(e.Code(), codes::kKeyViolation);
  }
  EXPECT_EQ(ReadFile(path_), before);
  EXPECT_EQ(table->IndexCount(), 3);

  byNameOnly.duplicates = true;
  byNameOnly.ascending = false;
  EXPECT_EQ(table->AddIndex(byNameOnly), 3);
  table->DeleteIndex(1);
  EXPECT_THROW(table->DeleteIndex(0), StorageError);
  table.reset();
  table = Load();
  ASSERT_EQ(table->IndexCount(), 3);
  EXPECT_EQ(table->Dictionary().GetIndexName(1), "ByName");
  EXPECT_EQ(table->Dictionary().GetIndexName(2), "ByNameOnly");
  EXPECT_EQ(Codes(*table, 2), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Table::ReadDictionary(path_), table->DictionaryStream());
}

TEST_F(TableTest, EmptyingKeepsTheDictionaryAndTheNumbersGoOn) {
  auto table = Load();
  table->Insert(AccountRecord("A").data(), 0, nullptr);
  table->Insert(AccountRecord("B").data(), 0, nullptr);
  table->Empty();
  EXPECT_EQ(ReadFile(path_).size(), kTableHeaderSize + stored_.size());
  const uint32_t slot = table->Insert(AccountRecord("C").data(), 0, nullptr);
  EXPECT_EQ(table->Records().Seq(slot), 3u);
  EXPECT_EQ(IdOf(table->Records().Image(slot)), 3);
  table.reset();
  Table::EmptyFile(path_, nullptr);
  table = Load();
  EXPECT_EQ(table->RecordCount(), 0u);
  EXPECT_EQ(IdOf(table->Records().Image(table->Insert(AccountRecord("D").data(), 0, nullptr))), 4);
}

TEST_F(TableTest, AFileChangedOutsideIsNeverWritten) {
  auto table = Load();
  table->Insert(AccountRecord("A").data(), 0, nullptr);
  // A template copied over the file while the server has it.
  const std::string other = (dir_ / "OTHER.ZED").string();
  Table::CreateFile(other, testing::AccountsDictionary());
  std::filesystem::copy_file(other, path_, std::filesystem::copy_options::overwrite_existing);
  EXPECT_TRUE(table->ChangedOnDisk());
  try {
    table->Insert(AccountRecord("B").data(), 0, nullptr);
    ADD_FAILURE() << "written";
  } catch (const StorageError& e) {
    EXPECT_EQ(e.Code(), codes::kChangedOutside);
  }
  EXPECT_EQ(ReadFile(path_), ReadFile(other));
}

// A restore done while the server holds the table, after the server's own last write: an older
// copy of the same size written over the file in place (the same inode), or renamed over it.
// Whatever the server writes next is refused and the file keeps the restored bytes.
TEST_F(TableTest, AFileRestoredAtTheSameSizeIsNeverWritten) {
  struct Case {
    const char* write;
    uint32_t txn;  // of the record written before the restore, in both copies
    std::function<void(Table&, UndoLog&)> next;
    bool renamed = false;
  };
  const Case cases[] = {
      {"an insert", 0,
       [](Table& t, UndoLog&) { t.Insert(AccountRecord("C").data(), 0, nullptr); }},
      {"a commit mark", 7, [](Table& t, UndoLog&) { t.Commit(7); }},
      {"a rewrite of the whole file", 0, [](Table& t, UndoLog&) { t.Empty(); }},
      {"an insert, the copy renamed over the file", 0,
       [](Table& t, UndoLog&) { t.Insert(AccountRecord("C").data(), 0, nullptr); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    Table::CreateFile(path_, testing::AccountsDictionary());
    const std::string older = (dir_ / "OLDER.ZED").string();
    Table::CreateFile(older, testing::AccountsDictionary());
    UndoLog olderUndo;
    Table::Load(older, nullptr)->Insert(AccountRecord("B").data(), c.txn, &olderUndo);

    auto table = Load();
    UndoLog undo;
    table->Insert(AccountRecord("A").data(), c.txn, &undo);
    const std::vector<uint8_t> restored = ReadFile(older);
    ASSERT_EQ(restored.size(), ReadFile(path_).size());
    ASSERT_TRUE(testing::WaitForFileClockPast(path_));
    if (c.renamed)
      std::filesystem::rename(older, path_);
    else
      WriteFile(path_, restored);

    EXPECT_TRUE(table->ChangedOnDisk());
    try {
      c.next(*table, undo);
      ADD_FAILURE() << "written";
    } catch (const StorageError& e) {
      EXPECT_EQ(e.Code(), codes::kChangedOutside);
      EXPECT_NE(std::string(e.what()).find(path_), std::string::npos) << e.what();
    }
    EXPECT_TRUE(table->ChangedOutside());
    EXPECT_EQ(ReadFile(path_), restored);
    table.reset();
    // Read afresh, the file is the restored copy and nothing else.
    if (c.txn == 0) {
      auto again = Load();
      ASSERT_EQ(again->RecordCount(), 1u);
      EXPECT_EQ(CodeOf(again->Records().Image(*again->FindSeq(1))), "B");
    }
  }
}

// However the file came to hold what it holds (read, appended to, a torn end cut off when it was
// read, rewritten whole), its metadata changed alone (its times set anew: its change time moves
// with them) leaves the table writing to it; its last change made another whole one of the same
// size, with its times then put back, does not.
TEST_F(TableTest, ItsContentsNotItsTimesTellAFileChangedOutside) {
  struct Case {
    const char* how;
    std::function<std::unique_ptr<Table>()> make;
  };
  const Case cases[] = {
      {"read from its file",
       [&] {
         Load()->Insert(AccountRecord("A").data(), 0, nullptr);
         return Load();
       }},
      {"appended to once read",
       [&] {
         auto table = Load();
         table->Insert(AccountRecord("A").data(), 5, nullptr);
         table->Commit(5);
         return table;
       }},
      {"a torn end cut off when read",
       [&] {
         Load()->Insert(AccountRecord("A").data(), 0, nullptr);
         std::vector<uint8_t> bytes = ReadFile(path_);
         bytes.insert(bytes.end(), {0x40, 0x00, 0x00, 0x00, 0x01});
         WriteFile(path_, bytes);
         return Load();
       }},
      {"emptied (rewritten to its head)",
       [&] {
         auto table = Load();
         table->Insert(AccountRecord("A").data(), 0, nullptr);
         table->Empty();
         return table;
       }},
      {"rewritten with its records when read",
       [&] {
         {
           auto table = Load();
           const uint32_t slot = table->Insert(AccountRecord("A").data(), 0, nullptr);
           for (int i = 0; i < 30000; ++i)
             table->Update(slot, AccountRecord("A", std::to_string(i)).data(), 0, nullptr);
         }
         const auto grown = std::filesystem::file_size(path_);
         auto table = Load();
         EXPECT_LT(std::filesystem::file_size(path_), grown / 100);
         return table;
       }},
  };
  const auto setTimes = [&](const timespec& accessed, const timespec& modified) {
    const timespec times[2] = {accessed, modified};
    ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Table::CreateFile(path_, testing::AccountsDictionary());
    auto table = c.make();

    ASSERT_TRUE(testing::WaitForFileClockPast(path_));
    setTimes({0, UTIME_NOW}, {0, UTIME_NOW});
    EXPECT_FALSE(table->ChangedOnDisk());
    table->Insert(AccountRecord("M").data(), 0, nullptr);

    // The insert just written, made another whole insert: M becomes N, its CRC made anew.
    struct stat was {};
    ASSERT_EQ(::stat(path_.c_str(), &was), 0);
    std::vector<uint8_t> bytes = ReadFile(path_);
    const size_t last = bytes.size() - (kChangeOverhead + 4 + testing::kAccountsRecordSize);
    const auto code = bytes.begin() + last + 13 + testing::kCodeOffset + 1;
    ASSERT_EQ(*code, 'M');
    *code = 'N';
    const size_t crcAt = bytes.size() - 4;
    const uint32_t crc = Crc32(bytes.data() + last, crcAt - last);
    for (int i = 0; i < 4; ++i) bytes[crcAt + i] = static_cast<uint8_t>(crc >> (8 * i));
    ASSERT_TRUE(testing::WaitForFileClockPast(path_));
    WriteFile(path_, bytes);
    setTimes(was.st_atim, was.st_mtim);

    EXPECT_TRUE(table->ChangedOnDisk());
    try {
      table->Insert(AccountRecord("LOST").data(), 0, nullptr);
      ADD_FAILURE() << "written";
    } catch (const StorageError& e) {
      EXPECT_EQ(e.Code(), codes::kChangedOutside);
      EXPECT_NE(std::string(e.what()).find("its contents are not those"), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(ReadFile(path_), bytes);
    // Read afresh, the file is what was put there.
    table.reset();
    const std::vector<std::string> codes = Codes(*Load(), 0);
    EXPECT_NE(std::find(codes.begin(), codes.end(), "N"), codes.end());
    EXPECT_EQ(std::find(codes.begin(), codes.end(), "M"), codes.end());
  }
}

// The transaction ids a file holds, for the journal to hand out none of them again: those of
// changes and marks, not the group a record is posted in with its BLOBs.
TEST_F(TableTest, TheHighestTransactionOfTheFileIsKnownOnceRead) {
  {
    auto table = Load();
    UndoLog undo;
    table->Insert(AccountRecord("A").data(), 5, &undo);
    table->Commit(5);
    table->Insert(AccountRecord("B").data(), 9, &undo);  // never ended
    const uint32_t blob = table->NewBlobNumber();
    const std::vector<uint8_t> memo = {1, 2, 3};
    const BlobContent content{blob, memo};
    table->Insert(AccountRecord("C", std::nullopt, std::nullopt, std::nullopt, blob).data(), 0,
                  nullptr, std::span<const BlobContent>(&content, 1));
  }
  EXPECT_EQ(Load()->HighestTransaction(), 9u);
  Table::CreateFile(path_, testing::AccountsDictionary());
  EXPECT_EQ(Load()->HighestTransaction(), 0u);
}

TEST_F(TableTest, AFileWithMostlyDeadChangesIsRewrittenWhenRead) {
  {
    auto table = Load();
    const uint32_t slot = table->Insert(AccountRecord("A").data(), 0, nullptr);
    for (int i = 0; i < 30000; ++i)
      table->Update(slot, AccountRecord("A", std::to_string(i), i, 1).data(), 0, nullptr);
  }
  const auto grown = std::filesystem::file_size(path_);
  auto table = Load();
  EXPECT_LT(std::filesystem::file_size(path_), grown / 100);
  EXPECT_EQ(CodeOf(table->Records().Image(*table->FindSeq(1))), "A");
  table.reset();
  EXPECT_EQ(Load()->RecordCount(), 1u);
}

}  // namespace
}  // namespace zesrv::storage
