// What a key search makes of the server's answers: only "no such record" is a miss.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zeclient/components/components_fixture_testing.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/table.h"

namespace ze {
namespace {

using Request = testing::FakeCommsEngine::Sent;
using testing::TableServerStub;

class TableKeysTest : public testing::ComponentsTest {
 protected:
  void SetUp() override {
    UseOwnEngine();
    prepare_ = [](TableServerStub& stub) {
      testing::FillAccounts(stub, {"1.1", "2.1", "3.1"});
      const int32_t byCode[] = {0};
      stub.dictionary.AddIndex("BYCODE", "", 0, 1, byCode, false, true, false);
      const int32_t byName[] = {1};
      stub.dictionary.AddIndex("BYNAME", "", 0, 1, byName, true, true, false);
    };
    table_ = std::make_unique<TzeTable>();
    table_->SetName("Contas");
    table_->SetDatabaseName("GERAIS");
    table_->SetTableName("CONTAS");
    table_->SetIndexName("BYCODE");
    table_->Open();
  }

  // The searches answer `result`; 0 finds the second record.
  void AnswerSearches(TzeResult result) {
    // The answer lives in the stub, which may outlive this fixture: it holds nothing of it.
    TableServerStub* stub = &Stub();
    const bool filtering = filtering_;
    stub->intercept = [stub, result, filtering](
                          const Request& s, std::vector<uint8_t>& reply) -> std::optional<TzeResult> {
      if (s.id != 0x808 && !(s.id == 0x801 && filtering)) return std::nullopt;
      if (result == kResultOk) {
        stub->position = 1;
        reply = stub->records[1];
      }
      return result;
    };
  }
  // Runs a search; the code it raised, or -1 when it found and -2 when it missed.
  int32_t Outcome(const std::function<bool()>& search) {
    try {
      return search() ? -1 : -2;
    } catch (const EzeDatabaseError& e) {
      return e.ErrorCode();
    }
  }

  bool filtering_ = false;
  std::unique_ptr<TzeTable> table_;
};

TEST_F(TableKeysTest, OnlyANotFoundAnswerIsAMissEveryOtherRaises) {
  const std::vector<std::pair<std::string, std::function<bool()>>> searches = {
      {"FindKey", [&] { return table_->FindKey({"2.1"}); }},
      {"Locate on the index", [&] { return table_->Locate("CODIGO", "2.1", 0); }},
      {"Locate on a clone", [&] { return table_->Locate("NOME", "Conta 2.1", 0); }},
      {"Locate by a filter", [&] { return table_->Locate("SALDO", 0.0, 0); }},
  };
  const struct {
    TzeResult answer;
    int32_t outcome;
  } cases[] = {
      {kResultOk, -1},
      {kResultBof, -2},
      {kResultEof, -2},
      {kResultNoCurrentRecord, -2},
      {kResultRecordNotFound, -2},
      {kResultObjectNotFound, -2},
      {kResultConnectionLost, kResultConnectionLost},
      {kResultNoSuchIndex, kResultNoSuchIndex},
      {kResultInvalidIndexType, kResultInvalidIndexType},
      {kResultNoMemory, kResultNoMemory},
  };
  for (const auto& [name, search] : searches) {
    filtering_ = name == "Locate by a filter";
    for (const auto& c : cases) {
      SCOPED_TRACE(name + " answered " + std::to_string(c.answer));
      AnswerSearches(c.answer);
      EXPECT_EQ(Outcome(search), c.outcome);
      EXPECT_EQ(table_->State(), db::dsBrowse);
    }
  }
  // Each search went its own way: a key request each but for the filter, one clone.
  EXPECT_EQ(Stub().SentWith(0x808).size(), 3 * std::size(cases));
  EXPECT_EQ(Stub().SentWith(0x70A).size(), 1u);
}

}  // namespace
}  // namespace ze
