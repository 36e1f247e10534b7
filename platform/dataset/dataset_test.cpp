/*
 * Tests the dataset through an in-memory people table with ID, NAME, AMOUNT, ACTIVE and NOTES
 * fields, filled row by row with AddPerson and read back in order with Ids. The tests check
 * navigation and end flags, the edit, insert, post, cancel and delete states, event order, and
 * failed opens. They also cover rebuilt field definitions, bookmarks, BLOB fields, calculated
 * fields, and Locate and Lookup. Several tests check the state left behind after an exception as
 * well as the result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/fields.h"
#include "platform/dataset/memory_dataset.h"
#include "platform/dataset/test_tables.h"

namespace db {
namespace {

using testing::AddPerson;
using testing::Ids;
using testing::PeopleTable;

TEST(DataSetNavigationTest, EmptyDatasetIsAtBothEnds) {
  auto table = PeopleTable();
  table->Open();
  EXPECT_TRUE(table->Bof());
  EXPECT_TRUE(table->Eof());
  EXPECT_TRUE(table->IsEmpty());
  EXPECT_EQ(table->RecordCount(), 0);
  // On an empty table every move returns without error, and both flags stay set.
  table->Next();
  table->Prior();
  table->Last();
  EXPECT_TRUE(table->Bof() && table->Eof());
  EXPECT_EQ(table->MoveBy(5), 0);
  EXPECT_TRUE(table->FieldByName("ID")->IsNull());
  // With no record to delete, Delete raises the empty-dataset error.
  EXPECT_THROW(table->Delete(), EDatabaseError);
}

TEST(DataSetNavigationTest, WalksForwardAndBackward) {
  auto table = PeopleTable();
  table->Open();
  for (int id = 1; id <= 3; ++id) AddPerson(*table, id, "P" + std::to_string(id), id, true);
  EXPECT_EQ(table->RecordCount(), 3);

  table->First();
  EXPECT_TRUE(table->Bof());
  EXPECT_FALSE(table->Eof());
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 1);
  table->Prior();  // already first: stays, BOF
  EXPECT_TRUE(table->Bof());
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 1);
  table->Next();
  EXPECT_FALSE(table->Bof());
  EXPECT_EQ(table->RecNo(), 2);
  // From the second of three records, only one step is possible. The move stops on the last record
  // with EOF set.
  EXPECT_EQ(table->MoveBy(5), 1);
  EXPECT_TRUE(table->Eof());
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 3);
  table->Last();
  EXPECT_TRUE(table->Eof());
  // Two steps back from the last reach the first record, but BOF stays false until a Prior tries
  // to pass it.
  EXPECT_EQ(table->MoveBy(-2), -2);
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 1);
  EXPECT_FALSE(table->Bof());
  table->Prior();
  EXPECT_TRUE(table->Bof());
  EXPECT_EQ(Ids(*table), (std::vector<int>{1, 2, 3}));
  // Record numbers start at 1, so 3 is the last of the three rows.
  table->SetRecNo(3);
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "P3");
}

TEST(DataSetNavigationTest, OpenPositionsOnTheFirstRecordAndRecordsSurviveClose) {
  auto table = PeopleTable();
  table->Open();
  AddPerson(*table, 7, "Ana", 1, true);
  AddPerson(*table, 8, "Rui", 2, false);
  table->Close();
  EXPECT_THROW(table->First(), EDatabaseError);
  EXPECT_THROW(table->FieldByName("ID"), EDatabaseError);  // default fields went with the close
  table->Open();
  // Reopening places the cursor on the first stored row, with BOF set.
  EXPECT_TRUE(table->Bof());
  EXPECT_FALSE(table->Eof());
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 7);
}

TEST(DataSetEditTest, EditOnAnEmptyDatasetInserts) {
  auto table = PeopleTable();
  table->Open();
  // Edit on an empty dataset turns into an insert.
  table->Edit();
  EXPECT_EQ(table->State(), dsInsert);
  table->FieldByName("ID")->SetAsInteger(1);
  table->Post();
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(table->RecordCount(), 1);
}

TEST(DataSetEditTest, FailedPostKeepsTheEditState) {
  auto table = PeopleTable();
  table->Open();
  AddPerson(*table, 1, "Ana", 10, true);

  table->Append();
  table->FieldByName("NAME")->SetAsString("NoId");
  try {
    table->Post();
    FAIL() << "a required field was empty";
  } catch (const EDatabaseError& e) {
    // The message is the dataset name followed by the missing field, and the post's later steps
    // never ran.
    EXPECT_STREQ(e.what(), "People: Field 'ID' must have a value");
  }
  EXPECT_EQ(table->State(), dsInsert);
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "NoId");
  table->FieldByName("ID")->SetAsInteger(2);
  table->Post();
  EXPECT_EQ(table->RecordCount(), 2);

  table->First();
  table->Edit();
  table->FieldByName("NAME")->SetAsString("Bea");
  // An exception from BeforePost leaves the edit open, just as a failed InternalPost does.
  table->BeforePost = [](TDataSet&) { throw EDatabaseError("refused"); };
  EXPECT_THROW(table->Post(), EDatabaseError);
  EXPECT_EQ(table->State(), dsEdit);
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Bea");
  table->BeforePost = nullptr;
  table->Cancel();
  // Cancel restores the stored value and discards the unposted "Bea".
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Ana");
}

TEST(DataSetEditTest, PostErrorEventMayRetry) {
  auto table = PeopleTable();
  table->Open();
  int attempts = 0;
  // The handler supplies the missing ID and asks for daRetry. The second InternalPost succeeds, so
  // the handler runs only once.
  table->OnPostError = [&](TDataSet& ds, EDatabaseError&, TDataAction& action) {
    ++attempts;
    ds.FieldByName("ID")->SetAsInteger(99);
    action = daRetry;
  };
  table->Append();
  table->Post();
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 99);
}

TEST(DataSetEditTest, CancelReturnsToTheRecordBefore) {
  auto table = PeopleTable();
  table->Open();
  for (int id = 1; id <= 3; ++id) AddPerson(*table, id, "P", id, true);

  // After Append the record before is the last one.
  table->First();
  table->Append();
  table->FieldByName("ID")->SetAsInteger(9);
  table->Cancel();
  EXPECT_EQ(table->State(), dsBrowse);
  // The window Append built holds the earlier records, so cancelling lands on the last one, ID 3.
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 3);
  EXPECT_EQ(table->RecordCount(), 3);

  // After Insert it is the record the insert started on.
  table->First();
  table->Next();
  table->Insert();
  table->FieldByName("ID")->SetAsInteger(8);
  table->Cancel();
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 2);
  EXPECT_EQ(Ids(*table), (std::vector<int>{1, 2, 3}));
}

TEST(DataSetEditTest, InsertPlacesTheRecordBeforeTheCurrentOne) {
  auto table = PeopleTable();
  table->Open();
  for (int id = 1; id <= 3; ++id) AddPerson(*table, id, "P", id, true);
  table->First();
  table->Next();
  table->Insert();
  table->FieldByName("ID")->SetAsInteger(5);
  table->Post();
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 5);
  // Started from record 2, the new ID 5 lands between 1 and 2 and stays current after Post.
  EXPECT_EQ(Ids(*table), (std::vector<int>{1, 5, 2, 3}));
}

TEST(DataSetEditTest, DeleteMovesToTheNextRecordOrTheLast) {
  auto table = PeopleTable();
  table->Open();
  for (int id = 1; id <= 3; ++id) AddPerson(*table, id, "P", id, true);
  table->First();
  table->Delete();
  // Deleting the first row moves to the next. Deleting the last moves to the new last, so both
  // reads give 2.
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 2);
  table->Last();
  table->Delete();
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 2);
  table->Delete();
  EXPECT_TRUE(table->IsEmpty());
}

TEST(DataSetEditTest, CheckBrowseModePostsModifiedAndCancelsUntouchedEdits) {
  auto table = PeopleTable();
  table->Open();
  AddPerson(*table, 1, "Ana", 10, true);
  table->Edit();
  // Entering edit alone does not count as a change.
  EXPECT_FALSE(table->Modified());
  table->Next();  // nothing changed: cancelled
  EXPECT_EQ(table->State(), dsBrowse);
  table->Edit();
  table->FieldByName("AMOUNT")->SetAsFloat(11);
  EXPECT_TRUE(table->Modified());
  table->First();  // changed: posted
  EXPECT_EQ(table->FieldByName("AMOUNT")->AsFloat(), 11.0);
  EXPECT_THROW(table->FieldByName("AMOUNT")->SetAsFloat(12), EDatabaseError);  // browse state
}

TEST(DataSetEditTest, ModifiedIsSetByAFieldChangeInSetKeyState) {
  auto table = PeopleTable();
  table->SetIndexFieldNames("ID");
  table->Open();
  // With the index on ID, rows added as 3, 1, 2 read back in ID order.
  for (int id : {3, 1, 2}) AddPerson(*table, id, "P" + std::to_string(id), id, true);
  table->SetKey();
  EXPECT_EQ(table->State(), dsSetKey);
  EXPECT_FALSE(table->Modified());
  table->FieldByName("ID")->SetAsInteger(2);
  EXPECT_TRUE(table->Modified());
  EXPECT_THROW(table->FieldByName("NAME")->SetAsString("x"), EDatabaseError);  // not in the key
  EXPECT_TRUE(table->GotoKey());
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "P2");
  // A failed FindKey leaves the cursor where it was.
  EXPECT_FALSE(table->FindKey({Variant(4)}));
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "P2");
  EXPECT_EQ(Ids(*table), (std::vector<int>{1, 2, 3}));
}

TEST(DataSetEditTest, TemporaryStatesAreRestoredWhenAHandlerThrows) {
  auto table = PeopleTable();
  table->Open();
  AddPerson(*table, 1, "Ana", 10, true);
  AddPerson(*table, 2, "Bea", 10, true);
  table->SetOnFilterRecord([](TDataSet& ds, bool&) {
    EXPECT_EQ(ds.State(), dsFilter);
    throw EDatabaseError("handler failed");
  });
  std::vector<std::string> shown;
  SetApplicationExceptionHandler([&](const std::exception& e) { shown.push_back(e.what()); });
  // The handler's exception reaches the application exception handler instead of escaping
  // SetFiltered. The temporary filter state and the disabled controls are undone afterwards.
  table->SetFiltered(true);
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_FALSE(table->ControlsDisabled());
  EXPECT_EQ(shown.size(), 1u);  // the search went on: the first record passed
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 1);
}

TEST(DataSetLifecycleTest, EventsComeInTheirOrder) {
  auto table = PeopleTable();
  std::vector<std::string> events;
  auto log = [&](const char* name) {
    return [&events, name](TDataSet&) { events.push_back(name); };
  };
  table->BeforeOpen = log("BeforeOpen");
  table->AfterOpen = log("AfterOpen");
  table->BeforeInsert = log("BeforeInsert");
  table->OnNewRecord = log("OnNewRecord");
  table->AfterInsert = log("AfterInsert");
  table->BeforePost = log("BeforePost");
  table->AfterPost = log("AfterPost");
  table->BeforeScroll = log("BeforeScroll");
  table->AfterScroll = log("AfterScroll");
  table->BeforeClose = log("BeforeClose");
  table->AfterClose = log("AfterClose");
  table->Open();
  table->Append();
  table->FieldByName("ID")->SetAsInteger(1);
  table->Post();
  table->Close();
  // Append fires BeforeInsert, then BeforeScroll, then OnNewRecord, then AfterInsert, then
  // AfterScroll, which is the order of BeginInsertAppend and EndInsertAppend.
  EXPECT_EQ(events,
            (std::vector<std::string>{"BeforeOpen", "AfterOpen", "BeforeInsert", "BeforeScroll",
                                      "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost",
                                      "AfterPost", "BeforeClose", "AfterClose"}));
}

// A dataset whose cursor fails at a chosen step of the open.
class FailingOpenTable : public TMemoryDataSet {
 public:
  bool failInOpen = true;
  int closes = 0;

 protected:
  void InternalOpen() override {
    // The base open runs first, so the cursor really is open when the failure comes. That is why
    // exactly one close is expected.
    TMemoryDataSet::InternalOpen();
    if (failInOpen) throw EDatabaseError("cannot open");
  }
  void InternalClose() override {
    ++closes;
    TMemoryDataSet::InternalClose();
  }
};

TEST(DataSetLifecycleTest, AFailedOpenLeavesTheDatasetClosedAndItsCursorClosed) {
  FailingOpenTable table;
  table.FieldDefs().Add("ID", ftInteger);
  bool afterOpen = false;
  table.AfterOpen = [&](TDataSet&) { afterOpen = true; };
  EXPECT_THROW(table.Open(), EDatabaseError);
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.State(), dsInactive);
  // The failed open closes the cursor once, skips AfterOpen and frees the default fields. A later
  // Open succeeds.
  EXPECT_EQ(table.closes, 1);
  EXPECT_FALSE(afterOpen);
  EXPECT_EQ(table.FieldCount(), 0);  // default fields released
  table.failInOpen = false;
  table.Open();
  EXPECT_TRUE(table.Active());
}

TEST(DataSetLifecycleTest, FieldDefinitionsCanBeRebuiltWhileFieldsStayValid) {
  auto table = PeopleTable();
  table->Open();
  AddPerson(*table, 1, "Ana", 10, true);
  TField* name = table->FieldByName("NAME");
  // Rebuilding the definitions does not leave the bound fields pointing at freed memory.
  std::vector<std::tuple<std::string, TFieldType, int>> defs;
  // The definitions are copied out before Clear empties the list.
  for (int i = 0; i < table->FieldDefs().Count(); ++i)
    defs.emplace_back(table->FieldDefs()[i].Name(), table->FieldDefs()[i].DataType(),
                      table->FieldDefs()[i].Size());
  table->FieldDefs().Clear();
  for (auto& [n, t, s] : defs) table->FieldDefs().Add(n, t, s);
  EXPECT_EQ(name->AsString(), "Ana");
  EXPECT_EQ(name->FieldNo(), 2);
}

TEST(DataSetBookmarkTest, GoesBackToABookmarkedRecord) {
  auto table = PeopleTable();
  table->Open();
  for (int id = 1; id <= 4; ++id) AddPerson(*table, id, "P", id, true);
  table->First();
  table->Next();
  TBookmarkStr mark = table->Bookmark();
  // This table's bookmarks are 4 bytes long.
  ASSERT_EQ(mark.size(), 4u);
  table->Last();
  EXPECT_TRUE(table->BookmarkValid(reinterpret_cast<const uint8_t*>(mark.data())));
  table->GotoBookmark(mark);
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 2);
  TBookmarkStr last;
  table->Last();
  last = table->Bookmark();
  // A bookmark taken earlier in the order compares below one taken later.
  EXPECT_LT(table->CompareBookmarks(reinterpret_cast<const uint8_t*>(mark.data()),
                                    reinterpret_cast<const uint8_t*>(last.data())),
            0);
  table->GotoBookmark(mark);
  table->Delete();
  EXPECT_FALSE(table->BookmarkValid(reinterpret_cast<const uint8_t*>(mark.data())));
  // After its record is deleted, the bookmark is no longer valid and going to it fails.
  EXPECT_THROW(table->GotoBookmark(mark), EDatabaseError);
}

TEST(DataSetBlobTest, AModifiedBlobIsClosedExactlyOnceAfterPost) {
  auto table = PeopleTable();
  table->Open();
  AddPerson(*table, 1, "Ana", 10, true);
  auto* notes = static_cast<TBlobField*>(table->FieldByName("NOTES"));
  int fieldNo = notes->FieldNo();

  table->Edit();
  notes->SetAsString("first line");
  EXPECT_TRUE(notes->Modified());
  EXPECT_TRUE(table->Modified());
  notes->SetAsString("second version");  // the same record: still one close due
  EXPECT_EQ(notes->AsString(), "second version");
  table->Post();
  // The count is kept per field number. Two writes within one edit produce one close at Post.
  EXPECT_EQ(table->CloseBlobCount(fieldNo), 1);
  EXPECT_FALSE(notes->Modified());
  EXPECT_EQ(notes->AsString(), "second version");

  // An untouched BLOB is not closed; a cancelled one is closed and forgotten.
  table->Edit();
  table->FieldByName("NAME")->SetAsString("Bea");
  table->Post();
  EXPECT_EQ(table->CloseBlobCount(fieldNo), 1);
  table->Edit();
  notes->SetAsString("dropped");
  table->Cancel();
  // Cancel adds a close and brings back the posted text.
  EXPECT_EQ(table->CloseBlobCount(fieldNo), 2);
  EXPECT_EQ(notes->AsString(), "second version");
}

TEST(DataSetBlobTest, StreamsReadAndWriteAndRefuseOutsideEdit) {
  auto table = PeopleTable();
  table->Open();
  AddPerson(*table, 1, "Ana", 10, true);
  auto* notes = static_cast<TBlobField*>(table->FieldByName("NOTES"));
  EXPECT_TRUE(notes->IsNull());
  // Outside an edit, writing to the BLOB is refused.
  EXPECT_THROW(notes->SetAsString("x"), EDatabaseError);
  table->Edit();
  rtl::TMemoryStream source;
  std::string bytes(10000, '\xAB');
  source.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  notes->LoadFromStream(source);
  table->Post();
  // All 10000 bytes loaded from the stream are still there after Post, and a saved copy has the
  // same size.
  EXPECT_EQ(notes->BlobSize(), 10000);
  rtl::TMemoryStream copy;
  notes->SaveToStream(copy);
  EXPECT_EQ(copy.Size(), 10000);
  table->Edit();
  // Clear makes the BLOB null once posted.
  notes->Clear();
  table->Post();
  EXPECT_TRUE(notes->IsNull());
}

TEST(DataSetCalcFieldsTest, CalculatedFieldsFollowTheRecord) {
  TMemoryDataSet table("T");
  table.FieldDefs().Add("A", ftInteger);
  table.AddField(CreateField(ftInteger, 0, "A"));
  auto doubled = CreateField(ftInteger, 0, "TWICE");
  // TWICE has no definition behind it; only OnCalcFields gives it a value.
  doubled->SetFieldKind(fkCalculated);
  table.AddField(std::move(doubled));
  table.OnCalcFields = [](TDataSet& ds) {
    ds.FieldByName("TWICE")->SetAsInteger(ds.FieldByName("A")->AsInteger() * 2);
  };
  table.Open();
  table.Append();
  table.FieldByName("A")->SetAsInteger(21);
  EXPECT_EQ(table.FieldByName("TWICE")->AsInteger(), 42);  // recalculated on change
  table.Post();
  EXPECT_EQ(table.FieldByName("TWICE")->AsInteger(), 42);
  // A calculated field cannot be assigned directly.
  EXPECT_THROW(table.FieldByName("TWICE")->SetAsInteger(1), EDatabaseError);
  // Lookup returns calculated values as well as stored ones.
  EXPECT_EQ(table.Lookup("A", Variant(21), "TWICE").AsInteger(), 42);
  table.Close();
  EXPECT_EQ(table.FieldCount(), 2);  // the program's own fields stay
}

TEST(DataSetLocateTest, LocateAndLookup) {
  auto table = PeopleTable();
  table->Open();
  AddPerson(*table, 1, "Ana", 10, true);
  AddPerson(*table, 2, "Bruno", 20, false);
  AddPerson(*table, 3, "bruna", 30, true);
  table->First();
  // With no options, matching is exact and case-sensitive, so "bruna" finds ID 3 rather than
  // "Bruno".
  EXPECT_TRUE(table->Locate("NAME", Variant("bruna"), 0));
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 3);
  // Case-insensitive partial matching returns the first match in order, which is "Bruno", ID 2.
  EXPECT_TRUE(table->Locate("NAME", Variant("BRU"), loCaseInsensitive | loPartialKey));
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 2);
  // Several fields are named with ';' and given their values as a variant array in the same order.
  EXPECT_TRUE(table->Locate("ACTIVE;AMOUNT", VarArrayOf({Variant(true), Variant(30)}), 0));
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 3);
  EXPECT_FALSE(table->Locate("NAME", Variant("Zé"), 0));
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 3);  // unmoved

  table->First();
  Variant result = table->Lookup("ID", Variant(2), "NAME;AMOUNT");
  EXPECT_EQ(result[0].AsString(), "Bruno");
  // Naming several result fields returns an array indexed in the same order.
  EXPECT_EQ(result[1].AsDouble(), 20.0);
  EXPECT_TRUE(table->Lookup("ID", Variant(9), "NAME").IsNull());
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 1);  // the current record does not change
  // An unknown field name is an error rather than a failed search.
  EXPECT_THROW(table->Locate("NOPE", Variant(1), 0), EDatabaseError);
}

}  // namespace
}  // namespace db
