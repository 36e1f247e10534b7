// The table component's filters, master/detail link, Locate and Lookup against the stand-in server
// in another process.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/fields.h"
#include "tests/components_e2e_fixture.h"
#include "zeclient/components/components_fixture_testing.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/components/database_error.h"

namespace {

using e2e::ComponentsE2EFixture;
using ze::testing::ErrorOf;
using Codes = std::vector<std::string>;

// Fixture for the filter, master/detail, Locate and Lookup tests: it builds the CONTAS table on
// the server each test has started. MasterDetailE2E derives from it and uses Chart as the master.
class TableSearchE2E : public ComponentsE2EFixture {
 protected:
  // One row for Accounts to append: code goes to CODIGO, name to NOME and balance to SALDO.
  struct Account {
    const char* code;
    const char* name;
    double balance;
  };

  // CONTAS: CODIGO (text of 10, required), NOME (text of 30), SALDO (double); indexes BYCODE
  // (CODIGO, unique) and BYNAME (NOME); nothing on SALDO. Filled with `accounts`.
  std::unique_ptr<ze::TzeTable> Accounts(const std::vector<Account>& accounts) {
    ze::TzeDataDictionary dictionary;
    dictionary.AddField("CODIGO", "", 48, 10, 0, true);
    dictionary.AddField("NOME", "", 48, 30, 0, false);
    dictionary.AddField("SALDO", "", 11, 0, 0, false);
    // Index key fields are given by position: 0 is CODIGO here, and 1 (for BYNAME) is NOME.
    const int32_t byCode[] = {0};
    dictionary.AddIndex("BYCODE", "", 0, 1, byCode, false, true, false);
    const int32_t byName[] = {1};
    dictionary.AddIndex("BYNAME", "", 0, 1, byName, true, true, false);
    CreateTable("CONTAS", dictionary);
    auto table = Table("Contas", "CONTAS");
    // The table is read in CODIGO order. Every expected Codes list is written in that order.
    table->SetIndexName("BYCODE");
    table->Open();
    for (const Account& account : accounts) {
      table->Append();
      table->FieldByName("CODIGO")->SetAsString(account.code);
      table->FieldByName("NOME")->SetAsString(account.name);
      table->FieldByName("SALDO")->SetAsFloat(account.balance);
      table->Post();
    }
    // Each test starts on record "1". LookupLeavesTheCurrentRecordWhereItWas relies on this when
    // its single Next lands on "2".
    table->First();
    return table;
  }
  // The balances 10, 250, 90, 400 and 120 let SALDO > 100 pass 2, 4 and 5, SALDO > 200 pass 2 and
  // 4, and SALDO > 300 pass only 4. Names 2 and 4 share the prefix "Bancos".
  std::unique_ptr<ze::TzeTable> Chart() {
    return Accounts({{"1", "Ativo", 10},
                     {"2", "Bancos", 250},
                     {"3", "Caixa", 90},
                     {"4", "Bancos exterior", 400},
                     {"5", "Despesas", 120}});
  }
  static std::string Code(ze::TzeTable& table) { return table.FieldByName("CODIGO")->AsString(); }
  // The server filter trees sent, as their total sizes (10: the empty tree that clears it).
  std::vector<uint16_t> ServerFilterSizes() const {
    std::vector<uint16_t> sizes;
    // Reads a 16-bit value at byte offset 10 of the body of each recorded request with this id, in
    // the order sent. Each body must be at least 12 bytes long.
    for (const auto& r : Sent(0x70C)) sizes.push_back(ze::LoadU16(r.body.data() + 10));
    return sizes;
  }
};

// ----- Filters

TEST_F(TableSearchE2E, AFilterTextOnTheClientOrOnTheServerShowsTheSameRecords) {
  auto server = Start("127.77.62.1");
  auto table = Chart();
  // Both evaluation modes run on the same table against the same expected lists, so client and
  // server must agree record for record.
  for (ze::TzeFilterEvaluationType evaluation : {ze::zeeLocal, ze::zeeServer}) {
    SCOPED_TRACE(evaluation);
    table->SetFilterEval(evaluation);
    table->SetFilter("SALDO >= 100 and NOME <> 'Despesas'");
    // The log is cleared right before switching on, so Sent counts only what switching on sends.
    requests_.clear();
    table->SetFiltered(true);
    // Switching on moves to the first record that passes. Record 1 (10) fails and 2 (250) passes.
    EXPECT_EQ(Code(*table), "2");
    // SALDO >= 100 keeps 2 (250), 4 (400) and 5 (120). NOME <> 'Despesas' then drops 5.
    EXPECT_EQ(Column(*table, "CODIGO"), (Codes{"2", "4"}));
    if (evaluation == ze::zeeServer) {
      ASSERT_EQ(Sent(0x70C).size(), 1u);
      // SetFilterTimeout is never called here, so 100 is what the request carries by default. The
      // time-out test sets 25 and sees 25.
      EXPECT_EQ(ze::LoadU32(Sent(0x70C)[0].body.data() + 4), 100u);  // the time-out
      // The tree must be larger than the empty one, which ServerFilterSizes notes is 10.
      EXPECT_GT(ServerFilterSizes()[0], 10);
    } else {
      EXPECT_TRUE(Sent(0x70C).empty());
    }
    // Another text while filtered takes over at once.
    table->SetFilter("NOME = 'Bancos*'");
    // With partial compare the trailing star matches both "Bancos" and "Bancos exterior".
    // foNoPartialCompare takes it literally, and then nothing matches.
    EXPECT_EQ(Column(*table, "CODIGO"), (Codes{"2", "4"}));
    table->SetFilterOptions(db::foNoPartialCompare);
    EXPECT_EQ(Column(*table, "CODIGO"), Codes{});
    // Options are reset before the next turn of the loop, which would otherwise start without
    // partial compare.
    table->SetFilterOptions(0);
    table->SetFiltered(false);
    EXPECT_EQ(Column(*table, "CODIGO"), (Codes{"1", "2", "3", "4", "5"}));
  }
}

TEST_F(TableSearchE2E, AServerFilterWhoseTextIsEmptiedStopsFiltering) {
  auto server = Start("127.77.62.2");
  auto table = Chart();
  // No evaluation mode is set here; the empty tree expected below shows the filter goes to the
  // server.
  table->SetFilter("SALDO > 100");
  table->SetFiltered(true);
  EXPECT_EQ(Column(*table, "CODIGO"), (Codes{"2", "4", "5"}));
  requests_.clear();
  // Emptying the text while filtered sends the empty tree once. Filtered stays true, but every
  // record shows again.
  table->SetFilter("");
  EXPECT_EQ(ServerFilterSizes(), std::vector<uint16_t>{10});
  EXPECT_TRUE(table->Filtered());
  EXPECT_EQ(Column(*table, "CODIGO"), (Codes{"1", "2", "3", "4", "5"}));
}

TEST_F(TableSearchE2E, AFilterByEventAndWhereSwitchingItOnLeavesTheTable) {
  auto server = Start("127.77.62.3");
  auto table = Chart();
  std::vector<std::string> shown;
  // The handler collects each message, so the test can see that the exception thrown inside the
  // filter event was reported and did not escape.
  db::SetApplicationExceptionHandler([&](const std::exception& e) { shown.push_back(e.what()); });
  table->SetOnFilterRecord([](db::TDataSet& dataSet, bool& accept) {
    const std::string code = dataSet.FieldByName("CODIGO")->AsString();
    // This throw comes before accept is assigned.
    if (code == "3") throw std::runtime_error("conta 3 em falta");
    accept = dataSet.FieldByName("SALDO")->AsFloat() < 200;
  });
  // The record that raised is shown to the user and kept (its answer stood at "accept").
  table->SetFiltered(true);
  // Records 2 (250) and 4 (400) fail the balance test. Record 3 stays because the throw left
  // accept untouched.
  EXPECT_EQ(Column(*table, "CODIGO"), (Codes{"1", "3", "5"}));
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "conta 3 em falta");
  // With both cleared the table stays Filtered, but with no event every record passes.
  db::SetApplicationExceptionHandler(nullptr);
  table->SetOnFilterRecord(nullptr);
  EXPECT_EQ(Column(*table, "CODIGO"), (Codes{"1", "2", "3", "4", "5"}));

  // FilterResync: switched on, the table goes to the first record that passes, or stays put.
  table->SetFiltered(false);
  // Local evaluation is used for the resync checks that follow.
  table->SetFilterEval(ze::zeeLocal);
  table->SetFilter("SALDO > 200");
  table->First();
  table->Next();
  table->Next();  // on 3, which does not pass
  table->SetFiltered(true);
  // With resync on (the default), switching on jumps back to 2, the first passing record, rather
  // than ahead to 4.
  EXPECT_EQ(Code(*table), "2");
  table->SetFiltered(false);
  table->First();
  table->Next();
  table->Next();
  // With resync off, switching on leaves the cursor on 3 even though 3 fails. Next then goes to
  // the next passing record, 4.
  table->SetFilterResync(false);
  table->SetFiltered(true);
  EXPECT_EQ(Code(*table), "3");
  table->Next();
  EXPECT_EQ(Code(*table), "4");
}

TEST_F(TableSearchE2E, FindFirstHonoursTheFilterOfAnUnfilteredTable) {
  auto server = Start("127.77.62.4");
  auto table = Chart();
  for (ze::TzeFilterEvaluationType evaluation : {ze::zeeServer, ze::zeeLocal}) {
    SCOPED_TRACE(evaluation);
    table->SetFilterEval(evaluation);
    table->SetFilter("SALDO > 100");
    ASSERT_FALSE(table->Filtered());
    // FindFirst applies the filter text even though Filtered is false. SALDO > 100 passes 2, 4 and
    // 5, so First, Next, Last and Prior give 2, 4, 5 and 4.
    ASSERT_TRUE(table->FindFirst());
    EXPECT_EQ(Code(*table), "2");
    ASSERT_TRUE(table->FindNext());
    EXPECT_EQ(Code(*table), "4");
    ASSERT_TRUE(table->FindLast());
    EXPECT_EQ(Code(*table), "5");
    ASSERT_TRUE(table->FindPrior());
    EXPECT_EQ(Code(*table), "4");
    // The table itself stays unfiltered.
    EXPECT_FALSE(table->Filtered());
    EXPECT_EQ(Column(*table, "CODIGO"), (Codes{"1", "2", "3", "4", "5"}));
    table->SetFilter("SALDO > 1000");
    table->First();
    // SALDO > 1000 matches nothing. FindFirst returns false and leaves the cursor on 1.
    EXPECT_FALSE(table->FindFirst());
    EXPECT_EQ(Code(*table), "1");
  }
  // The last word to the server took its filter back.
  ASSERT_FALSE(Sent(0x70C).empty());
  EXPECT_EQ(ServerFilterSizes().back(), 10);
}

TEST_F(TableSearchE2E, AServerFilterThatTimesOutAsksWhetherToGoOn) {
  auto server = Start("127.77.62.5");
  auto table = Chart();
  // The server gives up the next walks twice before it answers.
  int timeOuts = 0;
  // Requests with id 0x801 are answered with the time-out code while timeOuts is above zero.
  // Returning nullopt lets a request go through to the server.
  interceptor_ = [&](const e2e::RecordingEngine::SentRequest& request)
      -> std::optional<ze::TzeResult> {
    if (request.id == 0x801 && timeOuts > 0) {
      --timeOuts;
      return ze::kResultServerFilterTimedOut;
    }
    return std::nullopt;
  };
  int asked = 0;
  bool cancel = false;
  // Called once per time-out. cancelIt is set from cancel, so the test decides whether the walk
  // goes on.
  table->OnServerFilterTimeout = [&](ze::TzeTable& sender, bool& cancelIt) {
    EXPECT_EQ(&sender, table.get());
    ++asked;
    cancelIt = cancel;
  };
  table->SetFilterTimeout(25);
  table->SetFilter("SALDO > 300");
  // Armed just before switching on, so both time-outs fall on the walk that switching on makes.
  timeOuts = 2;
  table->SetFiltered(true);
  EXPECT_EQ(ze::LoadU32(Sent(0x70C).back().body.data() + 4), 25u);
  // Both time-outs were answered with go on. The walk ends on 4, the only balance above 300.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Code(*table), "4");

  // Cancelled: the walk ends with the time-out's code.
  cancel = true;
  // With cancel set, the first time-out is asked about and cancelled, so asked becomes 3 and only
  // one of the two armed time-outs is used.
  timeOuts = 2;
  int32_t code = 0;
  ErrorOf([&] { table->First(); }, &code);
  EXPECT_EQ(code, ze::kResultServerFilterTimedOut);
  EXPECT_EQ(asked, 3);
  // The lambda holds references to locals of this test. Clearing it keeps later requests from
  // reaching them.
  interceptor_ = nullptr;
}

// ----- Master/detail

class MasterDetailE2E : public TableSearchE2E {
 protected:
  // LANCTOS: CONTA (text of 10), NUMERO (32-bit integer), VALOR (double); index BYCONTA (CONTA,
  // NUMERO).
  std::unique_ptr<ze::TzeTable> Entries() {
    ze::TzeDataDictionary dictionary;
    dictionary.AddField("CONTA", "", 48, 10, 0, false);
    dictionary.AddField("NUMERO", "", 8, 0, 0, false);
    dictionary.AddField("VALOR", "", 11, 0, 0, false);
    // The key is CONTA then NUMERO, so detail records sort by account and then by number.
    const int32_t byAccount[] = {0, 1};
    dictionary.AddIndex("BYCONTA", "", 0, 2, byAccount, false, true, false);
    CreateTable("LANCTOS", dictionary);
    auto table = Table("Lanctos", "LANCTOS");
    table->SetIndexName("BYCONTA");
    table->Open();
    // Appended out of order. Account 2 gets numbers 1, 2 and 3; accounts 1 and 3 get one each;
    // account 4 gets none.
    for (auto [account, number] : {std::pair{"2", 1}, {"1", 1}, {"2", 2}, {"3", 1}, {"2", 3}}) {
      table->Append();
      table->FieldByName("CONTA")->SetAsString(account);
      table->FieldByName("NUMERO")->SetAsInteger(number);
      table->Post();
    }
    return table;
  }
  // Walks from First to Eof and collects NUMERO. The detail cursor is left at the end.
  static std::vector<int> Numbers(ze::TzeTable& table) {
    std::vector<int> numbers;
    for (table.First(); !table.Eof(); table.Next()) {
      numbers.push_back(table.FieldByName("NUMERO")->AsInteger());
    }
    return numbers;
  }
};

TEST_F(MasterDetailE2E, TheDetailKeepsToTheMastersKeyAndNewRecordsTakeIt) {
  auto server = Start("127.77.62.6");
  auto master = Chart();
  auto detail = Entries();
  db::TDataSource masterSource("ContasSource");
  masterSource.SetDataSet(master.get());
  // Detail CONTA follows master CODIGO through the first field of BYCONTA.
  detail->SetMasterFields("CODIGO");
  requests_.clear();
  detail->SetMasterSource(&masterSource);
  // Linking sends one range request, for the master's current record 1.
  EXPECT_EQ(Sent(0x707).size(), 1u);
  EXPECT_EQ(Numbers(*detail), std::vector<int>{1});
  master->Next();
  // Master on 2, so the detail shows account 2's three entries. Master on 4 later shows none.
  EXPECT_EQ(Numbers(*detail), (std::vector<int>{1, 2, 3}));
  master->Next();
  EXPECT_EQ(Numbers(*detail), (std::vector<int>{1}));
  master->Next();
  EXPECT_EQ(Numbers(*detail), std::vector<int>{});

  // A new entry of account 4: the key is there before OnNewRecord runs.
  std::string seenInNewRecord;
  detail->OnNewRecord = [&](db::TDataSet& dataSet) {
    seenInNewRecord = dataSet.FieldByName("CONTA")->AsString();
    dataSet.FieldByName("NUMERO")->SetAsInteger(7);
  };
  detail->Append();
  // CONTA already holds the master's "4" when OnNewRecord runs. NUMERO 7 is then set inside the
  // event.
  EXPECT_EQ(seenInNewRecord, "4");
  detail->Post();
  EXPECT_EQ(Numbers(*detail), std::vector<int>{7});
  master->Prior();
  // Prior moves the master to 3, and its single entry shows.
  EXPECT_EQ(Numbers(*detail), std::vector<int>{1});

  // The same master record again sends no range.
  requests_.clear();
  // Only NOME changes, so CODIGO and the range stay the same.
  master->Edit();
  master->FieldByName("NOME")->SetAsString("Caixa geral");
  master->Post();
  EXPECT_TRUE(Sent(0x707).empty());

  // Without a master the detail shows everything.
  requests_.clear();
  master->Close();
  EXPECT_EQ(Sent(0x708).size(), 1u);
  // BYCONTA order: account 1 (1), account 2 (1, 2, 3), account 3 (1), account 4 (7).
  EXPECT_EQ(Numbers(*detail), (std::vector<int>{1, 1, 2, 3, 1, 7}));
}

TEST_F(MasterDetailE2E, ALinkThatLeadsBackIsRefused) {
  auto server = Start("127.77.62.7");
  auto master = Chart();
  auto detail = Entries();
  db::TDataSource masterSource("ContasSource");
  masterSource.SetDataSet(master.get());
  db::TDataSource detailSource("LanctosSource");
  detailSource.SetDataSet(detail.get());
  detail->SetMasterFields("CODIGO");
  detail->SetMasterSource(&masterSource);
  // The detail already follows the master, so linking the master to the detail's source would
  // close a loop. The link is refused and MasterSource stays null.
  EXPECT_NE(ErrorOf([&] { master->SetMasterSource(&detailSource); })
                .find("Contas: Circular data link with data source [LanctosSource]"),
            std::string::npos);
  EXPECT_EQ(master->MasterSource(), nullptr);
  // Linking the detail to its own source is refused too, and the earlier link is kept.
  EXPECT_NE(ErrorOf([&] { detail->SetMasterSource(&detailSource); }).find("[LanctosSource]"),
            std::string::npos);
  EXPECT_EQ(detail->MasterSource(), &masterSource);
}

// ----- Locate and Lookup

TEST_F(TableSearchE2E, LocateByTheOwnIndexByAnotherIndexAndByAFilter) {
  auto server = Start("127.77.62.8");
  auto table = Chart();

  // The fields lead the table's own index: one search, on its own cursor.
  requests_.clear();
  // CODIGO leads BYCODE, the table's own index, so no clone is opened.
  ASSERT_TRUE(table->Locate("CODIGO", "3", 0));
  EXPECT_EQ(Code(*table), "3");
  EXPECT_EQ(Sent(0x808).size(), 1u);
  EXPECT_TRUE(Sent(0x70A).empty());

  // Another index fits: a clone on it, kept for the next search of the same fields.
  requests_.clear();
  // NOME leads BYNAME. One clone on it serves this search and the two that follow.
  ASSERT_TRUE(table->Locate("NOME", "Despesas", 0));
  EXPECT_EQ(Code(*table), "5");
  ASSERT_TRUE(table->Locate("NOME", "Bancos", 0));
  EXPECT_EQ(Code(*table), "2");
  EXPECT_FALSE(table->Locate("NOME", "Receitas", 0));
  // A failed Locate leaves the cursor where the last one put it.
  EXPECT_EQ(Code(*table), "2");
  EXPECT_EQ(Sent(0x70A).size(), 1u);
  EXPECT_EQ(Sent(0x706).size(), 1u);
  EXPECT_EQ(Sent(0x70B).size(), 2u);  // the table's cursor follows the clone when found
  table->Next();
  // Next follows CODIGO order (2 then 3), not NOME order, where "Bancos exterior" would come next.
  EXPECT_EQ(Code(*table), "3");  // in the table's own order

  // loPartialKey lets "Bancos e" match "Bancos exterior".
  ASSERT_TRUE(table->Locate("NOME", "Bancos e", db::loPartialKey));
  EXPECT_EQ(Code(*table), "4");

  // No index fits: every record through a filter, from the start.
  requests_.clear();
  ASSERT_TRUE(table->Locate("SALDO", 90.0, 0));
  EXPECT_EQ(Code(*table), "3");
  const db::Variant nameAndBalance = db::VarArrayOf({"bancos EXTERIOR", 400.0});
  // The exact compare fails on letter case. loCaseInsensitive then finds 4.
  EXPECT_FALSE(table->Locate("NOME;SALDO", nameAndBalance, 0));
  ASSERT_TRUE(table->Locate("NOME;SALDO", nameAndBalance, db::loCaseInsensitive));
  EXPECT_EQ(Code(*table), "4");
  // "Ban" matches "Bancos" only as a partial key. 250 matches exactly, so without loPartialKey the
  // search fails.
  ASSERT_TRUE(table->Locate("SALDO;NOME", db::VarArrayOf({250.0, "Ban"}), db::loPartialKey));
  EXPECT_EQ(Code(*table), "2");
  EXPECT_FALSE(table->Locate("SALDO;NOME", db::VarArrayOf({250.0, "Ban"}), 0));
  // No balance is 91, so the cursor stays on 2 from the last search that found a record.
  EXPECT_FALSE(table->Locate("SALDO", 91.0, 0));
  EXPECT_EQ(Code(*table), "2");
  EXPECT_TRUE(Sent(0x808).empty());
  EXPECT_TRUE(Sent(0x70A).empty());
  // The filter goes with the search.
  EXPECT_EQ(Column(*table, "CODIGO"), (Codes{"1", "2", "3", "4", "5"}));

  // A filter change drops the clone; the close too.
  table->SetFiltered(true);
  requests_.clear();
  // The filter change dropped the old clone, so this search opens a new one.
  ASSERT_TRUE(table->Locate("NOME", "Caixa", 0));
  EXPECT_EQ(Sent(0x70A).size(), 1u);
  table->Close();
  EXPECT_EQ(Sent(0x702).size(), 2u);
}

TEST_F(TableSearchE2E, LookupLeavesTheCurrentRecordWhereItWas) {
  auto server = Start("127.77.62.10");
  auto table = Chart();
  table->Next();  // on 2
  for (const char* keyFields : {"CODIGO", "NOME", "SALDO"}) {
    SCOPED_TRACE(keyFields);
    // Each key names account 4 through a different field: the own index, another index, and no
    // index.
    const db::Variant key = std::string(keyFields) == "CODIGO" ? db::Variant("4")
                            : std::string(keyFields) == "NOME" ? db::Variant("Bancos exterior")
                                                                : db::Variant(400.0);
    // Asking for two result fields gives an array holding NOME and SALDO.
    const db::Variant found = table->Lookup(keyFields, key, "NOME;SALDO");
    ASSERT_TRUE(found.IsArray());
    EXPECT_EQ(found[0].AsString(), "Bancos exterior");
    EXPECT_EQ(found[1].AsDouble(), 400.0);
    // A key that matches nothing gives Null rather than an array.
    EXPECT_TRUE(table->Lookup(keyFields, std::string(keyFields) == "SALDO" ? db::Variant(1.5)
                                                                              : db::Variant("x"),
                              "NOME")
                    .IsNull());
    // Every Lookup, found or not, leaves the cursor on 2.
    EXPECT_EQ(Code(*table), "2");
  }
  table->Next();
  // Next goes on to 3, so the position itself was kept, not just the field values.
  EXPECT_EQ(Code(*table), "3");
}

}  // namespace
