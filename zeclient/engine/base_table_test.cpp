/*
 * Exercises the base cursor's shared behaviour through TMemoryCursor, an in-memory cursor over a
 * two-field dictionary: filtered walking in both directions, locking, relative moves, counting,
 * block reads and writes, appends, filter handles and information, properties, field access,
 * descriptors and the operations that answer not supported. The fixture builds the dictionary, a
 * cursor over it and six records coded 1 to 6. It also keeps headless message boxes in scope, so
 * any box a call shows is recorded in boxes_ for the tests to inspect. Filters are added with a
 * callback that reads the record's first four bytes as the code, and they do nothing until
 * ActivateFilter.
 */
#include "zeclient/engine/base_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/forms/headless_message_boxes.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/engine/memory_cursor_testing.h"

namespace ze {
namespace {

using testing::TMemoryCursor;

// CODE (32-bit integer), NAME (zero-terminated string of 10).
std::unique_ptr<TzeDataDictionary> CodesAndNames() {
  auto dictionary = std::make_unique<TzeDataDictionary>();
  dictionary->AddField("CODE", "", 8, 0, 0, false);
  // The descriptor test shows NAME stored physically as 11 bytes at offset 4, right after the four
  // CODE bytes, while its logical length is 10.
  dictionary->AddField("NAME", "", 48, 10, 0, false);
  return dictionary;
}

class BaseTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dictionary_ = CodesAndNames();
    // Each test starts from a fresh dictionary and cursor, so record positions, filters and the
    // lock log never carry over between tests.
    cursor_ = std::make_unique<TMemoryCursor>(*dictionary_);
    // Positions are 0-based and each record's code is its position plus one, which the position
    // checks in the tests rely on.
    for (int32_t code : {1, 2, 3, 4, 5, 6}) AddRecord(code);
  }

  void AddRecord(int32_t code) {
    auto record = cursor_->NewRecord();
    uint8_t value[4];
    StoreI32(value, code);
    // SetRecordField counts fields from 0, so 0 is CODE here, whereas GetField and PutField number
    // them from 1.
    dictionary_->SetRecordField(0, record.data(), value);
    cursor_->Add(std::move(record));
  }

  int32_t Code(const std::vector<uint8_t>& record) { return LoadI32(record.data()); }
  // This overload decodes a slot inside a block buffer, where there is no per-record vector.
  int32_t Code(const uint8_t* record) { return LoadI32(record); }

  // The codes GetNextRecord visits from the start.
  std::vector<int32_t> Walk() {
    std::vector<int32_t> codes;
    std::vector<uint8_t> record(cursor_->GetRecordSize());
    // Walking always restarts at the beginning, so a walk never depends on where an earlier call
    // left the cursor.
    cursor_->SetToBegin();
    // The loop stops at the first result other than kResultOk, leaving that result as LastError
    // for the caller to check.
    while (cursor_->GetNextRecord(kNoLock, record.data(), nullptr) == kResultOk) {
      codes.push_back(Code(record));
    }
    return codes;
  }

  TttFilterListItem* AddCallbackFilter(std::function<bool(int32_t)> passes) {
    TttFilterListItem* filter = nullptr;
    // The arguments are client data, priority, can-abort flag, filter tree, callback and the
    // handle out-parameter, as FilterInformation reads them back. The lambda holds its own copy of
    // passes, so the callback stays usable after this call returns. It returns 1 to accept a
    // record and 0 to reject it.
    cursor_->AddFilter(0, 0, false, {},
                       [passes](uintptr_t, const uint8_t* record, int32_t) -> int16_t {
                         return passes(LoadI32(record)) ? 1 : 0;
                       },
                       filter);
    return filter;
  }

  // Declared first, so the boxes are in place before the dictionary and cursor are built and
  // outlive both.
  forms::TScopedHeadlessMessageBoxes boxes_;
  // Declared before cursor_, so it is destroyed after the cursor that was built from it.
  std::unique_ptr<TzeDataDictionary> dictionary_;
  std::unique_ptr<TMemoryCursor> cursor_;
};

TEST_F(BaseTableTest, WalkingStepsOverRecordsTheFiltersReject) {
  TttFilterListItem* odd = AddCallbackFilter([](int32_t code) { return code % 2 == 1; });
  EXPECT_FALSE(cursor_->FiltersActive());
  // Adding a filter alone does not activate it.
  EXPECT_EQ(Walk(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));  // added, not active
  ASSERT_EQ(cursor_->ActivateFilter(odd), kResultOk);
  EXPECT_EQ(Walk(), (std::vector<int32_t>{1, 3, 5}));
  EXPECT_EQ(cursor_->LastError(), kResultEof);
  // And backwards from the end.
  std::vector<uint8_t> record(cursor_->GetRecordSize());
  cursor_->SetToEnd();
  std::vector<int32_t> back;
  while (cursor_->GetPriorRecord(kNoLock, record.data(), nullptr) == kResultOk) {
    back.push_back(Code(record));
  }
  // Backward walks skip the rejected records just as forward walks do, and they end with
  // kResultBof.
  EXPECT_EQ(back, (std::vector<int32_t>{5, 3, 1}));
  EXPECT_EQ(cursor_->LastError(), kResultBof);
  EXPECT_FALSE(cursor_->RecordPassesFilters(nullptr));
}

TEST_F(BaseTableTest, TheLockGoesOnTheAcceptedRecordOnly) {
  TttFilterListItem* filter = AddCallbackFilter([](int32_t code) { return code >= 3; });
  cursor_->ActivateFilter(filter);
  cursor_->SetToBegin();
  // With null record and bookmark buffers the call still moves and locks, which is all this test
  // needs.
  ASSERT_EQ(cursor_->GetNextRecord(kWriteLock, nullptr, nullptr), kResultOk);
  // Codes 1 and 2 are rejected on the way, and no lock entry is logged for either, so only
  // position 2 is locked.
  ASSERT_EQ(cursor_->Locks().size(), 1u);
  EXPECT_EQ(cursor_->Locks()[0].operation, "FetchCurrent");
  EXPECT_EQ(cursor_->Locks()[0].position, 2);  // code 3
}

TEST_F(BaseTableTest, RelativeMovesLockOnlyOnTheLastStep) {
  cursor_->SetPosition(5);  // on code 6
  std::vector<uint8_t> record(cursor_->GetRecordSize());
  // Starting from position 5, three steps back land on position 2. The single lock entry shows
  // that the intermediate steps took no lock.
  ASSERT_EQ(cursor_->GetRelativeRecord(-3, kWriteLock, record.data(), nullptr), kResultOk);
  EXPECT_EQ(Code(record), 3);
  ASSERT_EQ(cursor_->Locks().size(), 1u);
  EXPECT_EQ(cursor_->Locks()[0].position, 2);
  // Offset 0 reads the current record; a move past the end stops at the first failure.
  ASSERT_EQ(cursor_->GetRelativeRecord(0, kNoLock, record.data(), nullptr), kResultOk);
  EXPECT_EQ(Code(record), 3);
  // From position 2 the steps reach 3, 4 and 5, and the fourth step fails. The buffer keeps the
  // last record read, code 6.
  EXPECT_EQ(cursor_->GetRelativeRecord(10, kNoLock, record.data(), nullptr), kResultEof);
  EXPECT_EQ(Code(record), 6);
}

TEST_F(BaseTableTest, GetRecordRefusesARecordTheFiltersRejectAndReleasesItsLock) {
  TttFilterListItem* filter = AddCallbackFilter([](int32_t code) { return code != 2; });
  cursor_->ActivateFilter(filter);
  cursor_->SetPosition(1);  // code 2
  EXPECT_EQ(cursor_->GetRecord(kWriteLock, nullptr, nullptr), kResultRecordNotFound);
  // The log holds two entries, the second being the RelRecordLock that releases the lock taken on
  // the rejected record.
  ASSERT_EQ(cursor_->Locks().size(), 2u);
  EXPECT_EQ(cursor_->Locks()[1].operation, "RelRecordLock");
  cursor_->SetPosition(2);
  EXPECT_EQ(cursor_->GetRecord(kNoLock, nullptr, nullptr), kResultOk);
}

TEST_F(BaseTableTest, CountingWalksTheVisibleRecordsAndKeepsThePosition) {
  TttFilterListItem* filter = AddCallbackFilter([](int32_t code) { return code > 2; });
  cursor_->ActivateFilter(filter);
  cursor_->SetPosition(3);
  // The 99 shows that the result replaces the value rather than adding to it.
  uint32_t count = 99;
  EXPECT_EQ(cursor_->GetRecordCount(count), kResultOk);
  EXPECT_EQ(count, 4u);
  // Counting walks the visible records, here codes 3 to 6, and then restores the position it
  // started from.
  EXPECT_EQ(cursor_->Position(), 3);
  EXPECT_EQ(cursor_->GetExactRecordCount(count), kResultOk);
  EXPECT_EQ(count, 4u);

  TMemoryCursor empty(*dictionary_);
  EXPECT_EQ(empty.GetRecordCount(count), kResultOk);
  EXPECT_EQ(count, 0u);
}

TEST_F(BaseTableTest, ACountCutShortByAnErrorSaysSo) {
  cursor_->FailAt(4, kResultServerNotFound);
  uint32_t count = 0;
  EXPECT_EQ(cursor_->GetRecordCount(count), kResultServerNotFound);
  // Four records were counted before the failure, and that partial count is returned together with
  // the error.
  EXPECT_EQ(count, 4u);  // what was counted before the error
}

TEST_F(BaseTableTest, ACursorThatCannotBeCountedAnswersTheFailureNotNoRecords) {
  // Neither the bookmark, nor the start, nor a record can be had: the walk never runs.
  cursor_->Disconnect(kResultConnectionLost);
  // Starting at 99 shows that even a walk that never runs resets the count to 0.
  uint32_t count = 99;
  EXPECT_EQ(cursor_->GetRecordCount(count), kResultConnectionLost);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(cursor_->GetExactRecordCount(count), kResultConnectionLost);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(cursor_->LastError(), kResultConnectionLost);
}

TEST_F(BaseTableTest, ReadBlockFillsSlotsUntilTheEnd) {
  const size_t size = cursor_->GetRecordSize();
  std::vector<uint8_t> block(10 * size);
  // Cutting the stored records to four (codes 1 to 4) makes ReadBlock reach the end before the ten
  // slots are full.
  cursor_->Records().resize(4);
  cursor_->SetToBegin();
  uint32_t count = 10;
  // Running out of records yields kResultEof, with count lowered to the number of slots filled.
  EXPECT_EQ(cursor_->ReadBlock(count, block), kResultEof);
  EXPECT_EQ(count, 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Code(block.data() + i * size), int32_t(i + 1));

  count = 0;
  // A request for zero slots succeeds even though the cursor is already at the end.
  EXPECT_EQ(cursor_->ReadBlock(count, block), kResultOk);
  count = 11;  // more slots than the buffer has
  // A request for more slots than the buffer holds is refused before any read, and count is set to
  // 0.
  EXPECT_EQ(cursor_->ReadBlock(count, block), kResultInvalidParameter);
  EXPECT_EQ(count, 0u);
  count = 1;
  EXPECT_EQ(cursor_->ReadBlock(count, std::span<uint8_t>()), kResultInvalidHandle);
}

TEST(BaseTableBlockTest, BlocksLargerThan64KBUseFullOffsets) {
  TzeDataDictionary dictionary(32768);
  dictionary.AddField("DATA", "", 45, 30000, 0, false);
  TMemoryCursor cursor(dictionary);
  const size_t size = cursor.GetRecordSize();
  // Each fill is 0x11 times the slot number plus one, so one byte at the start and one at the end
  // of each slot identify it.
  for (uint8_t fill : {0x11, 0x22, 0x33, 0x44}) {
    auto record = cursor.NewRecord();
    std::fill_n(record.begin(), 30000, fill);
    cursor.Add(record);
  }
  std::vector<uint8_t> block(4 * size);
  uint32_t count = 4;
  cursor.SetToBegin();
  ASSERT_EQ(cursor.ReadBlock(count, block), kResultOk);
  EXPECT_EQ(count, 4u);
  // The fourth slot starts past 65 535 bytes: a 16-bit offset would have wrapped into the first.
  EXPECT_GT(3 * size, 65535u);
  for (size_t slot = 0; slot < 4; ++slot) {
    EXPECT_EQ(block[slot * size], 0x11 * (slot + 1));
    EXPECT_EQ(block[slot * size + 29999], 0x11 * (slot + 1));
  }

  TMemoryCursor target(dictionary);
  count = 4;
  // WriteBlock appends every slot of the block as a record, and reading them back must reproduce
  // the block byte for byte.
  ASSERT_EQ(target.WriteBlock(count, block), kResultOk);
  ASSERT_EQ(target.Records().size(), 4u);
  target.SetToBegin();
  std::vector<uint8_t> back(4 * size);
  ASSERT_EQ(target.ReadBlock(count, back), kResultOk);
  EXPECT_EQ(back, block);
}

TEST_F(BaseTableTest, WriteBlockStopsAtTheFirstRefusal) {
  TMemoryCursor target(*dictionary_);
  target.RefuseInsertsAfter(2);
  const size_t size = cursor_->GetRecordSize();
  std::vector<uint8_t> block(3 * size);
  uint32_t count = 3;
  // After two inserts are accepted, the third is refused with kResultTableReadOnly, and count
  // reports the two that were written.
  EXPECT_EQ(target.WriteBlock(count, block), kResultTableReadOnly);
  EXPECT_EQ(count, 2u);
}

TEST_F(BaseTableTest, AppendGoesToTheEnd) {
  EXPECT_EQ(cursor_->AppendRecord(nullptr), kResultInvalidParameter);
  auto record = cursor_->NewRecord();
  StoreI32(record.data(), 77);
  cursor_->SetPosition(0);
  // The cursor sits at position 0, yet the record is appended after code 6.
  ASSERT_EQ(cursor_->AppendRecord(record.data()), kResultOk);
  EXPECT_EQ(Code(cursor_->Records().back()), 77);
}

TEST_F(BaseTableTest, FilterHandles) {
  TttFilterListItem* a = AddCallbackFilter([](int32_t) { return true; });
  TttFilterListItem* b = AddCallbackFilter([](int32_t) { return true; });
  EXPECT_EQ(cursor_->ActivateFilter(a), kResultOk);
  EXPECT_EQ(cursor_->DeactivateFilter(a), kResultOk);
  // Deactivating a filter that is already inactive reports kResultNotApplicable rather than
  // success.
  EXPECT_EQ(cursor_->DeactivateFilter(a), kResultNotApplicable);
  EXPECT_FALSE(cursor_->FiltersActive());

  // The stranger is built with this cursor but was never added through AddFilter, so every handle
  // check rejects it.
  TttFilterListItem stranger(nullptr, nullptr, {}, false, 0, 0, cursor_.get());
  EXPECT_EQ(cursor_->ActivateFilter(&stranger), kResultInvalidFilterHandle);
  EXPECT_EQ(cursor_->DeactivateFilter(&stranger), kResultInvalidFilterHandle);
  EXPECT_EQ(cursor_->DropFilter(&stranger), kResultInvalidFilterHandle);

  // A null handle stands for all the cursor's filters in ActivateFilter, DeactivateFilter and
  // DropFilter.
  EXPECT_EQ(cursor_->ActivateFilter(nullptr), kResultOk);
  EXPECT_TRUE(a->Active() && b->Active());
  EXPECT_EQ(cursor_->DropFilter(b), kResultOk);
  EXPECT_EQ(cursor_->Filters().Count(), 1);
  EXPECT_TRUE(cursor_->FiltersActive());
  EXPECT_EQ(cursor_->DeactivateFilter(nullptr), kResultOk);
  EXPECT_FALSE(a->Active());
  EXPECT_EQ(cursor_->DropFilter(nullptr), kResultOk);
  EXPECT_EQ(cursor_->Filters().Count(), 0);
  EXPECT_EQ(cursor_->ActivateFilter(nullptr), kResultOk);
  // With no filters left, activating all of them leaves FiltersActive false.
  EXPECT_FALSE(cursor_->FiltersActive());  // nothing to activate
}

TEST_F(BaseTableTest, FilterInformation) {
  const std::vector<uint8_t> tree = {2, 0, 10, 0, 0, 0, 10, 0, 10, 0};
  TttFilterListItem* first = nullptr;
  TttFilterListItem* second = nullptr;
  cursor_->AddFilter(11, 3, true, {}, nullptr, first);
  cursor_->AddFilter(22, 4, false, tree, nullptr, second);
  cursor_->ActivateFilter(second);
  FILTERInfo info;
  ASSERT_EQ(cursor_->GetFilterInfo(second, 0, info), kResultOk);
  // For the second filter added, number is 1, and clientData, priority and canAbort come back as
  // they were passed to AddFilter.
  EXPECT_EQ(info.number, 1);
  EXPECT_EQ(info.filter, second);
  EXPECT_EQ(info.clientData, 22u);
  EXPECT_EQ(info.priority, 4);
  EXPECT_FALSE(info.canAbort);
  EXPECT_TRUE(info.active);
  ASSERT_NE(info.tree, nullptr);
  // The tree reads back with all ten bytes unchanged.
  EXPECT_EQ(std::vector<uint8_t>(info.tree, info.tree + 10), tree);
  // With a null handle the index selects the filter: index 0 gives the first one added, whose
  // empty tree reads back as a null pointer.
  ASSERT_EQ(cursor_->GetFilterInfo(nullptr, 0, info), kResultOk);
  EXPECT_EQ(info.filter, first);
  EXPECT_TRUE(info.canAbort);
  EXPECT_EQ(info.tree, nullptr);
  // An index past the last filter still returns kResultOk, but with a null filter.
  ASSERT_EQ(cursor_->GetFilterInfo(nullptr, 5, info), kResultOk);
  EXPECT_EQ(info.filter, nullptr);
  TttFilterListItem stranger(nullptr, nullptr, {}, false, 0, 0, cursor_.get());
  // An unknown handle clears info.filter as well as failing.
  EXPECT_EQ(cursor_->GetFilterInfo(&stranger, 0, info), kResultInvalidHandle);
  EXPECT_EQ(info.filter, nullptr);
}

TEST_F(BaseTableTest, Properties) {
  uint8_t value[4] = {0xCC, 0xCC, 0xCC, 0xCC};
  uint16_t length = 9;
  // The buffer is prefilled with 0xCC and length with 9, so the checks show what the call actually
  // wrote.
  ASSERT_EQ(cursor_->GetProp(0x00050000, value, 4, length), kResultOk);  // low word 0
  EXPECT_EQ(length, 2);
  EXPECT_EQ(LoadU16(value), 11);
  EXPECT_EQ(cursor_->GetProp(0x00050001, value, 4, length), kResultOk);
  // This property succeeds while writing no bytes, so length comes back 0.
  EXPECT_EQ(length, 0);
  ASSERT_EQ(cursor_->GetProp(0x00050005, value, 4, length), kResultOk);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(LoadU32(value), 0u);
  EXPECT_EQ(cursor_->GetProp(0x00050007, value, 4, length), kResultNotSupported);
  // A buffer of one byte is too small for the two-byte answer, which gives
  // kResultInvalidParameter.
  EXPECT_EQ(cursor_->GetProp(0x00050000, value, 1, length), kResultInvalidParameter);
  EXPECT_EQ(cursor_->SetPropCheck(0x00050000, true), kResultNotSupported);
  EXPECT_EQ(cursor_->SetPropCheck(0x00050001, false), kResultOk);
  EXPECT_EQ(cursor_->SetPropCheck(0x00050009, true), kResultOk);
  // None of these answers, kResultNotSupported included, shows a message box.
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(BaseTableTest, FieldsByNumber) {
  auto record = cursor_->Records()[2];
  uint8_t value[16] = {};
  bool blank = true;
  // A null record is refused before the field number is looked at.
  EXPECT_EQ(cursor_->GetField(1, nullptr, value, blank), kResultInvalidParameter);
  EXPECT_EQ(cursor_->GetField(3, record.data(), value, blank), kResultOutOfRange);
  EXPECT_EQ(cursor_->GetField(0, record.data(), value, blank), kResultOutOfRange);
  ASSERT_EQ(cursor_->GetField(1, record.data(), value, blank), kResultOk);
  EXPECT_FALSE(blank);
  EXPECT_EQ(LoadI32(value), 3);
  ASSERT_EQ(cursor_->GetField(2, record.data(), value, blank), kResultOk);
  // NAME was never written, and its bytes are zero from NewRecord, so it reads as blank.
  EXPECT_TRUE(blank);

  const char name[11] = "Ana";  // the field's whole stored length
  // PutField reads the field's whole stored width from the pointer, so the source must be an
  // 11-byte buffer.
  ASSERT_EQ(cursor_->PutField(2, record.data(), reinterpret_cast<const uint8_t*>(name)),
            kResultOk);
  EXPECT_EQ(cursor_->PutField(9, record.data(), nullptr), kResultOutOfRange);
  ASSERT_EQ(cursor_->GetField(2, record.data(), value, blank), kResultOk);
  EXPECT_FALSE(blank);
  EXPECT_STREQ(reinterpret_cast<char*>(value), "Ana");
  // The name lookup ignores case, and a name that is not found gives 0.
  EXPECT_EQ(cursor_->FieldNumberFromName("name"), 2);
  EXPECT_EQ(cursor_->FieldNumberFromName("NOPE"), 0);
}

TEST_F(BaseTableTest, FieldDescriptorsPhysicalOrLogical) {
  // Prefilled with 0xCC so that any byte the call leaves unwritten would show.
  std::vector<uint8_t> descs(2 * kFldDescSize, 0xCC);
  ASSERT_EQ(cursor_->GetFieldDescs(descs), kResultOk);
  FLDDesc name = ReadFldDesc(std::span(descs).subspan(kFldDescSize));
  EXPECT_EQ(name.number, 2);
  EXPECT_EQ(name.type, 48);  // the ZovadEzare type
  EXPECT_EQ(name.length, 11);
  EXPECT_EQ(name.offset, 4);

  // A cursor opened with kTranslateLogical describes NAME by its logical type and length, at the
  // same offset.
  TMemoryCursor logical(*dictionary_, kTranslateLogical);
  ASSERT_EQ(logical.GetFieldDescs(descs), kResultOk);
  name = ReadFldDesc(std::span(descs).subspan(kFldDescSize));
  EXPECT_EQ(name.type, fldZSTRING);
  EXPECT_EQ(name.length, 10);
  EXPECT_EQ(name.offset, 4);
  std::vector<uint8_t> tooSmall(kFldDescSize + 61);
  EXPECT_EQ(logical.GetFieldDescs(tooSmall), kResultInvalidParameter);
}

TEST_F(BaseTableTest, SmallAnswers) {
  std::vector<uint8_t> props(kCurPropsSize, 0xCC);
  ASSERT_EQ(cursor_->GetCursorProps(props), kResultOk);
  // The memory cursor's properties come back entirely as zero bytes.
  EXPECT_EQ(props, std::vector<uint8_t>(kCurPropsSize, 0));
  std::vector<uint8_t> descs(kIdxDescSize);
  EXPECT_EQ(cursor_->GetIndexDescs(descs), kResultOk);  // no indexes to describe
  auto record = cursor_->NewRecord();
  std::fill(record.begin(), record.end(), 0xCC);
  ASSERT_EQ(cursor_->InitRecord(record.data()), kResultOk);
  EXPECT_EQ(record, std::vector<uint8_t>(record.size(), 0));
  EXPECT_EQ(cursor_->InitRecord(nullptr), kResultInvalidParameter);
  bool shared = true;
  cursor_->SetLastError(kResultEof);
  EXPECT_EQ(cursor_->IsTableShared(shared), kResultOk);
  EXPECT_FALSE(shared);
  // IsTableShared answers without storing a result, so the kResultEof set just before survives.
  EXPECT_EQ(cursor_->LastError(), kResultEof);  // no result stored
  void* ld = &shared;
  EXPECT_EQ(cursor_->GetLdObj(ld), kResultOk);
  EXPECT_EQ(ld, nullptr);
  EXPECT_EQ(cursor_->OpenCursor(), kResultOk);
  EXPECT_TRUE(cursor_->IsOpen());
  EXPECT_EQ(cursor_->CloseCursor(), kResultOk);
  EXPECT_FALSE(cursor_->IsOpen());
  EXPECT_EQ(cursor_->GetTableName(), "MEMORY");
  cursor_->SetFileName(std::string(300, 'F'));
  // File names longer than 260 characters are cut to 260.
  EXPECT_EQ(cursor_->GetFileName().size(), 260u);
}

TEST_F(BaseTableTest, UnsupportedOperationsShowTheirNameOrStayQuiet) {
  std::vector<uint8_t> desc(kIdxDescSize);
  EXPECT_EQ(cursor_->AddIndex(desc), kResultNotSupported);
  EXPECT_EQ(cursor_->SetToKey(0, false, 0, 0, nullptr), kResultNotSupported);
  EXPECT_EQ(cursor_->SetToSeqNo(1), kResultNotSupported);
  EXPECT_EQ(cursor_->UndeleteRecord(), kResultNotSupported);
  const auto shown = boxes_.Boxes();
  // Only AddIndex and SetToKey show a box; SetToSeqNo and UndeleteRecord answer quietly, as the
  // base table's Unsupported and UnsupportedQuiet split them.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "A BDE routine is not supported [TttBaseTable.AddIndex].");
  EXPECT_EQ(shown[1].text, "A BDE routine is not supported [TttBaseTable.SetToKey].");
}

TEST(EmptyTableTest, HasNothingToShow) {
  forms::TScopedHeadlessMessageBoxes boxes;
  TttCollection cursors;
  auto* empty = new TzeEmptyTable(nullptr, "DriverList", &cursors);
  EXPECT_EQ(empty->GetTableName(), "DriverList");
  EXPECT_EQ(empty->GetNextRecord(kNoLock, nullptr, nullptr), kResultEof);
  EXPECT_EQ(empty->GetPriorRecord(kNoLock, nullptr, nullptr), kResultBof);
  uint32_t count = 7;
  EXPECT_EQ(empty->GetRecordCount(count), kResultOk);
  EXPECT_EQ(count, 0u);
  // The collection counts the table right after construction, so the constructor adds the table to
  // the collection it is given.
  EXPECT_EQ(cursors.Count(), 1);
}

}  // namespace
}  // namespace ze
