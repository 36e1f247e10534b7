/*
 * Tests TzeTable against a TableServerStub that holds three accounts (1.1, 1.2 and 2.1) in table
 * CONTAS of database GERAIS. Each test drives the component through opening, walking, editing,
 * posting, deleting or emptying. It then checks what the table shows and the requests the stub
 * recorded, picked by id with Sent. Failures are injected in one of two ways: with Answer before
 * Open, whose intercept_ the fixture's prepare_ copies into the stub, or after Open by replacing
 * Stub().intercept directly. Use counts and Connected() checks confirm that the failing paths
 * tested give back the database they took.
 */
#include "zeclient/components/table.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dataset/fields.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/components/components_fixture_testing.h"
#include "zeclient/components/database.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/table_proxy.h"
#include "zeclient/engine/client_table.h"

namespace ze {
namespace {

using Request = testing::FakeCommsEngine::Sent;
using testing::ComponentsTest;
using testing::ErrorOf;
using testing::TableServerStub;

class TableTest : public ComponentsTest {
 protected:
  void SetUp() override {
    UseOwnEngine();
    prepare_ = [this](TableServerStub& stub) {
      testing::FillAccounts(stub, {"1.1", "1.2", "2.1"});
      // The interceptor is copied when the stub is prepared, so Answer must run before that; tests
      // that change answers after Open set Stub().intercept instead.
      if (intercept_) stub.intercept = intercept_;
    };
    table_ = std::make_unique<TzeTable>();
    table_->SetName("Contas");
    table_->SetDatabaseName("GERAIS");
    table_->SetTableName("CONTAS");
  }

  // Answers requests of one id with a result (nothing: the stub's own answer).
  void Answer(uint32_t id, std::function<std::optional<TzeResult>(const Request&)> answer) {
    // Each call replaces the previous answer, so only one request id is intercepted at a time;
    // std::nullopt hands the request to the stub.
    intercept_ = [id, answer](const Request& sent, std::vector<uint8_t>&) {
      return sent.id == id ? answer(sent) : std::nullopt;
    };
  }
  // The requests of that id as the stub recorded them; the tests treat the last one as the newest.
  std::vector<Request> Sent(uint32_t id) { return Stub().SentWith(id); }

  std::function<std::optional<TzeResult>(const Request&,
                                         std::vector<uint8_t>&)>
      intercept_;
  std::unique_ptr<TzeTable> table_;
};

TEST_F(TableTest, ReadsEveryRecordInBuffersSizedFromTheCursorsRecord) {
  table_->Open();
  EXPECT_EQ(table_->FieldCount(), 4);
  EXPECT_EQ(table_->FieldDefs().Find("CODIGO").Size(), 10);
  EXPECT_EQ(table_->FieldByName("PAGO")->DataType(), db::ftBoolean);
  std::vector<std::string> seen;
  // Walks all three records; PAGO is false on each.
  for (table_->First(); !table_->Eof(); table_->Next()) {
    seen.push_back(table_->FieldByName("CODIGO")->AsString() + " " +
                   table_->FieldByName("NOME")->AsString());
    EXPECT_FALSE(table_->FieldByName("PAGO")->AsBoolean());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1.1 Conta 1.1", "1.2 Conta 1.2", "2.1 Conta 2.1"}));
  EXPECT_EQ(table_->RecordCount(), 3);

  // The record image is the stored record (11 + 31 + 1 + 8 bytes and the null bitmap), not the
  // larger image of the values handed out (11 + 31 + 2 + 8).
  const int stored = Stub().dictionary.GetRecordLength();
  EXPECT_EQ(table_->RecordLength(), stored);
  // The bookmark size is the cursor handle's. The buffer adds one flag byte to it and, with no
  // calculated fields, no slots between the record and the bookmark.
  const int bookmark = static_cast<int>(table_->Handle()->GetBookmarkSize());
  EXPECT_EQ(table_->BookmarkSize(), bookmark);
  EXPECT_EQ(table_->RecordBufferSize(), stored + bookmark + 1);
}

TEST_F(TableTest, ATrueSetThroughAFieldIsStoredAsOneAndReadsBackTrue) {
  table_->Open();
  table_->Append();
  table_->FieldByName("CODIGO")->SetAsString("3.1");
  table_->FieldByName("PAGO")->SetAsBoolean(true);
  table_->Post();
  const auto inserts = Sent(0x805);
  ASSERT_EQ(inserts.size(), 1u);
  // An insert's body carries the record image from byte 13 on, as the stub reads it.
  const std::vector<uint8_t> record(inserts[0].body.begin() + 13, inserts[0].body.end());
  // 0xEE cannot pass for 1, so the check fails if GetRecordField writes nothing.
  uint8_t stored = 0xEE;
  ASSERT_FALSE(Stub().dictionary.IsRecordFieldNull(2, record.data()));
  Stub().dictionary.GetRecordField(2, record.data(), &stored);
  EXPECT_EQ(stored, 1);
  // Last reads the appended record back from the stub, so both values make the full round trip.
  table_->Last();
  EXPECT_EQ(table_->FieldByName("CODIGO")->AsString(), "3.1");
  EXPECT_TRUE(table_->FieldByName("PAGO")->AsBoolean());
}

TEST_F(TableTest, EditReadsUnderAWriteLockPostModifiesAndReleasesCancelReleases) {
  table_->Open();
  table_->Next();
  table_->Edit();
  const auto fetches = Sent(0x800);
  ASSERT_FALSE(fetches.empty());
  // Byte 12 of a fetch is the lock, which the stub also keeps as lastLock.
  EXPECT_EQ(fetches.back().body[12], 2);  // write lock
  table_->FieldByName("NOME")->SetAsString("Caixa");
  table_->Post();
  const auto modifies = Sent(0x806);
  ASSERT_EQ(modifies.size(), 1u);
  // With byte 12 set, the post releases the lock itself, so no 0x803 request follows.
  EXPECT_EQ(modifies[0].body[12], 1);  // release the lock
  EXPECT_EQ(table_->FieldByName("NOME")->AsString(), "Caixa");
  EXPECT_TRUE(Sent(0x803).empty());

  table_->Edit();
  table_->Cancel();
  ASSERT_EQ(Sent(0x803).size(), 1u);
  EXPECT_EQ(Sent(0x803)[0].body[4], 0);  // this record's lock only
  // Cancelling a new record has no lock to release.
  table_->Append();
  table_->Cancel();
  // Still only the one unlock from the edit.
  EXPECT_EQ(Sent(0x803).size(), 1u);
}

TEST_F(TableTest, ATableTheServerLetsOnlyBeReadOpensReadOnlyForGood) {
  // The stub refuses any cursor open whose byte 72 is 1; the table then opens again with 0 and
  // stays read-only.
  Answer(0x500, [](const Request& s) {
    return s.body[72] == 1 ? std::optional<TzeResult>(kResultTableReadOnly) : std::nullopt;
  });
  table_->Open();
  EXPECT_TRUE(table_->ReadOnly());
  EXPECT_FALSE(table_->CanModify());
  const auto opens = Sent(0x500);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].body[72], 1);
  EXPECT_EQ(opens[1].body[72], 0);
  EXPECT_EQ(ErrorOf([&] { table_->Edit(); }),
            "Contas: Cannot modify a read-only dataset");
  table_->Close();
  table_->Open();
  // A reopen does not repeat the refused open: there is one more 0x500 request, already with 0.
  ASSERT_EQ(Sent(0x500).size(), 3u);
  EXPECT_EQ(Sent(0x500)[2].body[72], 0);  // read-only from the start
}

TEST_F(TableTest, AReadOnlyRefusalOfAReadOnlyOpenIsTroubleAndGivesEverythingBack) {
  // Every open is refused, even one sent with the read-only setting.
  Answer(0x500, [](const Request&) {
    return std::optional<TzeResult>(kResultTableReadOnly);
  });
  table_->SetReadOnly(true);
  EXPECT_EQ(ErrorOf([&] { table_->Open(); }),
            "ZovadEzare: Contas: BIG TROUBLE: we got a readonly error when using readonly "
            "[no error code]");
  EXPECT_FALSE(table_->Active());
  // The failed open leaves no use of the database, an inactive proxy and a disconnected database.
  EXPECT_EQ(table_->DatabaseUses(), 0);
  EXPECT_FALSE(table_->Proxy().Active());
  ASSERT_NE(table_->GetDatabase(), nullptr);
  EXPECT_FALSE(table_->GetDatabase()->Connected());
}

TEST_F(TableTest, AReadTheCursorsFiltersTurnAwayFailsQuietlyWithoutStaleValues) {
  int nexts = 0;
  // Open's first read is the first 0x801 request, so the table's Next gets the second one, which
  // is refused.
  Answer(0x801, [&](const Request&) {
    return ++nexts == 2 ? std::optional<TzeResult>(kResultRecordNotFound) : std::nullopt;
  });
  table_->Open();
  ASSERT_EQ(table_->FieldByName("CODIGO")->AsString(), "1.1");
  table_->Next();  // answered 0x2206: nothing was read
  // The refused read ends the walk and leaves the fields showing the record before it.
  EXPECT_TRUE(table_->Eof());
  EXPECT_EQ(table_->FieldByName("CODIGO")->AsString(), "1.1");

  // Any other failure of a checked read is raised with its code.
  table_->First();
  // Replaced after Open, so the next 0x801 request meets this failure.
  Stub().intercept = [](const Request& s, std::vector<uint8_t>&) {
    return s.id == 0x801 ? std::optional<TzeResult>(0x3C0A) : std::nullopt;
  };
  int32_t code = 0;
  ErrorOf([&] { table_->Next(); }, &code);
  EXPECT_EQ(code, 0x3C0A);
}

TEST_F(TableTest, AFilteredRecordCountOverALostConnectionRaisesRatherThanShowingNone) {
  // An accept-all filter, so the count matches the unfiltered one while the connection holds.
  table_->SetOnFilterRecord([](db::TDataSet&, bool& accept) { accept = true; });
  table_->SetFiltered(true);
  table_->Open();
  EXPECT_EQ(table_->RecordCount(), 3);
  Stub().intercept = [](const Request& sent, std::vector<uint8_t>&) -> std::optional<TzeResult> {
    // Fails going to the start, taking bookmarks and reading the next record, so however the
    // filtered count walks the records, it must raise the lost connection instead of returning 0.
    if (sent.id == 0x700 || sent.id == 0x703 || sent.id == 0x801) return kResultConnectionLost;
    return std::nullopt;
  };
  int32_t code = 0;
  ErrorOf([&] { table_->RecordCount(); }, &code);
  EXPECT_EQ(code, kResultConnectionLost);
}

TEST_F(TableTest, DeletingARecordNoLongerThereIsSilentOtherFailuresRaise) {
  table_->Open();
  // Each of these results means the record is already gone, so Delete must stay quiet; the stub
  // keeps its records, since the interceptor answers every 0x804.
  for (const TzeResult gone : {kResultBof, kResultEof, kResultObjectNotFound}) {
    Stub().intercept = [gone](const Request& s, std::vector<uint8_t>&) {
      return s.id == 0x804 ? std::optional<TzeResult>(gone) : std::nullopt;
    };
    EXPECT_NO_THROW(table_->Delete()) << gone;
  }
  Stub().intercept = [](const Request& s, std::vector<uint8_t>&) {
    // A refusal that is not about a missing record is raised with its code.
    return s.id == 0x804 ? std::optional<TzeResult>(kResultTableReadOnly) : std::nullopt;
  };
  int32_t code = 0;
  ErrorOf([&] { table_->Delete(); }, &code);
  EXPECT_EQ(code, kResultTableReadOnly);
}

TEST_F(TableTest, EmptyTableOpenAndClosed) {
  table_->Open();
  table_->EmptyTable();
  EXPECT_TRUE(table_->IsEmpty());
  auto empties = Sent(0x518);
  ASSERT_EQ(empties.size(), 1u);
  // An open table empties through its cursor, and the request names the database and cursor ids.
  EXPECT_EQ(LoadU32(empties[0].body.data()), TableServerStub::kDatabaseId);
  EXPECT_EQ(LoadU32(empties[0].body.data() + 4), TableServerStub::kCursorId);
  EXPECT_EQ(empties[0].body[8], 0);  // no table name: the cursor's table
  table_->Close();
  TzeDatabase* database = table_->GetDatabase();
  ASSERT_NE(database, nullptr);
  EXPECT_FALSE(database->Connected());

  // Closed, the table names itself with cursor id 0, and the database ends disconnected with no
  // uses left.
  table_->EmptyTable();
  empties = Sent(0x518);
  ASSERT_EQ(empties.size(), 2u);
  EXPECT_EQ(LoadU32(empties[1].body.data() + 4), 0u);
  EXPECT_EQ(GetShortStr(empties[1].body, 8, 32), "CONTAS");
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(table_->DatabaseUses(), 0);
}

TEST_F(TableTest, ADatabaseThatCannotOpenReportsItsOwnErrorNotAnUnbalancedRelease) {
  // The database open (0x105) fails for each action below. Each action must raise that code,
  // rather than an error about releasing a database it never got, and must leave the use count at
  // 0.
  Answer(0x105, [](const Request&) { return std::optional<TzeResult>(0x3C09); });
  for (auto action : std::vector<std::function<void()>>{
           [&] { table_->Open(); }, [&] { table_->FieldDefs().Update(); },
           [&] { table_->EmptyTable(); }}) {
    int32_t code = 0;
    const std::string message = ErrorOf(action, &code);
    EXPECT_EQ(code, 0x3C09) << message;
    EXPECT_EQ(table_->DatabaseUses(), 0);
  }
  EXPECT_FALSE(table_->Active());
}

TEST_F(TableTest, FieldDefinitionsOfAClosedTableComeFromATemporaryCursor) {
  // A closed table opens one cursor for the definitions and sends one 0x702 request, leaving the
  // database disconnected.
  table_->FieldDefs().Update();
  EXPECT_EQ(table_->FieldDefs().Count(), 4);
  EXPECT_EQ(Sent(0x500).size(), 1u);
  EXPECT_EQ(Sent(0x702).size(), 1u);
  EXPECT_FALSE(table_->GetDatabase()->Connected());
  EXPECT_EQ(table_->DatabaseUses(), 0);

  auto unnamed = std::make_unique<TzeTable>();
  unnamed->SetName("Sem");
  unnamed->SetDatabaseName("GERAIS");
  // Without a table name there is nothing to ask for, and the database is not left in use.
  EXPECT_EQ(ErrorOf([&] { unnamed->FieldDefs().Update(); }),
            "ZovadEzare: Sem: The table is unnamed; cannot retrieve field information "
            "[no error code]");
  EXPECT_EQ(unnamed->DatabaseUses(), 0);
}

TEST_F(TableTest, ACalculationThatFailsLeavesTheTableBrowsing) {
  auto code = std::make_unique<db::TStringField>(10);
  code->SetFieldName("CODIGO");
  table_->AddField(std::move(code));
  auto extra = std::make_unique<db::TStringField>(20);
  extra->SetFieldName("EXTRA");
  extra->SetFieldKind(db::fkCalculated);
  db::TField* extraField = table_->AddField(std::move(extra));
  // Throws for record 1.2 only, so the failure comes on the step from 1.1 to 1.2.
  table_->OnCalcFields = [&](db::TDataSet& ds) {
    const std::string code = ds.FieldByName("CODIGO")->AsString();
    if (code == "1.2") throw db::EDatabaseError("cannot calculate " + code);
    extraField->SetAsString("<" + code + ">");
  };
  table_->Open();
  EXPECT_EQ(extraField->AsString(), "<1.1>");
  EXPECT_THROW(table_->Next(), db::EDatabaseError);
  // The table is back to browsing with controls enabled, and it still shows record 1.1's
  // calculated value.
  EXPECT_EQ(table_->State(), db::dsBrowse);
  EXPECT_FALSE(table_->ControlsDisabled());
  EXPECT_EQ(extraField->AsString(), "<1.1>");
  // Setting a calculated field while browsing fails the state check in SetFieldData.
  EXPECT_THROW(extraField->SetAsString("x"), EzeDatabaseError);  // browsing: not editing
}

// A table whose state a test may set for the length of an action, as the dataset model does
// around a key edit, a calculation or a filter.
class TStatefulTable : public TzeTable {
 public:
  void InState(db::TDataSetState state, const std::function<void()>& action) {
    // TempState sets the state for the action; each case then checks that the table is dsBrowse
    // again.
    TempState temp(*this, state);
    action();
  }
};

TEST_F(TableTest, SettingAFieldIsRefusedInAStateOrOnAFieldThatDoesNotAllowIt) {
  prepare_ = [](TableServerStub& stub) {
    testing::FillAccounts(stub, {"1.1", "1.2"});
    const int32_t byCode[] = {0};
    // An index on field 0, CODIGO; the table selects it as BYCODE, so a key may hold CODIGO only.
    stub.dictionary.AddIndex("BYCODE", "", 0, 1, byCode, false, true, false);
  };
  TStatefulTable table;
  table.SetName("Contas");
  table.SetDatabaseName("GERAIS");
  table.SetTableName("CONTAS");
  table.SetIndexName("BYCODE");
  for (const char* name : {"CODIGO", "NOME"}) {
    auto field = std::make_unique<db::TStringField>(30);
    field->SetFieldName(name);
    table.AddField(std::move(field));
  }
  auto extra = std::make_unique<db::TStringField>(20);
  extra->SetFieldName("EXTRA");
  extra->SetFieldKind(db::fkCalculated);
  table.AddField(std::move(extra));
  table.OnCalcFields = [](db::TDataSet&) {};
  table.Open();

  // Each case gives the state, the field, its read-only setting, and the message id and text the
  // refusal must carry.
  const struct {
    const char* what;
    db::TDataSetState state;  // dsEdit: through Edit; dsBrowse: as the table stands
    const char* field;
    bool readOnly;
    int32_t id;
    const char* text;
  } cases[] = {
      {"browsing", db::dsBrowse, "NOME", false, 54563, "Table not in editing mode"},
      {"a key, a field outside the index", db::dsSetKey, "NOME", false, 54564,
       "Field being set is not part of an index"},
      {"a key, a calculated field", db::dsSetKey, "EXTRA", false, 54564,
       "Field being set is not part of an index"},
      {"a state with no record to set", db::dsNewValue, "NOME", false, 54565,
       "Could not retrieve the active buffer"},
      {"calculating, a data field", db::dsCalcFields, "NOME", false, 54566,
       "DataSet not in editing mode"},
      {"editing, a read-only field", db::dsEdit, "NOME", true, 54567,
       "Field cannot be changed: it is readonly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DatasetText(c.id), c.text);
    db::TField* field = table.FieldByName(c.field);
    field->SetReadOnly(c.readOnly);
    const auto set = [&] { field->SetAsString("Caixa"); };
    std::string error;
    // dsBrowse is tried as the table stands, dsEdit through Edit and Cancel, and the other states
    // through InState.
    if (c.state == db::dsBrowse) {
      error = ErrorOf(set);
    } else if (c.state == db::dsEdit) {
      table.Edit();
      error = ErrorOf(set);
      table.Cancel();
    } else {
      table.InState(c.state, [&] { error = ErrorOf(set); });
    }
    field->SetReadOnly(false);
    EXPECT_EQ(error, std::string("ZovadEzare: Contas: ") + c.text + " [no error code]");
    EXPECT_EQ(table.State(), db::dsBrowse);
    // No refusal may leave a changed value on the current record.
    EXPECT_EQ(table.FieldByName("NOME")->AsString(), "Conta 1.1");
  }

  // What those states and fields do allow: a key holds the index's field, read-only or not; an
  // edit sets a field that may be changed.
  db::TField* code = table.FieldByName("CODIGO");
  // A read-only index field is still accepted in a key, so FindKey on it works.
  code->SetReadOnly(true);
  EXPECT_TRUE(table.FindKey({"1.2"}));
  code->SetReadOnly(false);
  table.First();
  table.Edit();
  table.FieldByName("NOME")->SetAsString("Caixa");
  table.Post();
  EXPECT_EQ(table.FieldByName("NOME")->AsString(), "Caixa");
}

}  // namespace
}  // namespace ze
