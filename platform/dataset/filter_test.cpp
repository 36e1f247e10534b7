/*
 * Parses filter texts and decodes the CANExpr bytes with TreeReader into compact text such as
 * "(ID#1 = i5)", checking tree shapes and operator precedence, error messages with their
 * positions, the nesting and size bounds, and the TFilterExpr builder used directly. The
 * FilterTest fixture then filters a four-person table by text, by event and through
 * FindFirst/FindNext, and checks that a bad text, an edit in progress or a closed dataset is
 * handled as expected.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dataset/filter_expr.h"
#include "platform/dataset/memory_dataset.h"
#include "platform/dataset/test_tables.h"
#include "platform/dataset/value_text.h"

namespace db {
namespace {

using testing::AddPerson;
using testing::Ids;
using testing::PeopleTable;

// Reads a CANExpr tree back into a compact text, to compare trees in a table.
class TreeReader {
 public:
  // data_ is a reference, so the bytes must outlive the reader.
  explicit TreeReader(const std::vector<uint8_t>& data) : data_(data) {}

  // The total-size word must equal the byte count; decoding starts at node offset 0, the root.
  std::string Root() {
    EXPECT_EQ(Word(0), kCANExprVersion);
    EXPECT_EQ(Word(2), data_.size());
    return Node(0);
  }

 private:
  // Little-endian; at() throws instead of reading past a truncated buffer.
  uint16_t Word(size_t at) const {
    return static_cast<uint16_t>(data_.at(at) | data_.at(at + 1) << 8);
  }
  uint32_t DWord(size_t at) const { return Word(at) | static_cast<uint32_t>(Word(at + 2)) << 16; }
  // Reads a NUL-ended string at the literal-area start plus offset.
  std::string Literal(size_t offset) const {
    return reinterpret_cast<const char*>(&data_[Word(8) + offset]);
  }

  // Text forms: unary "(OP x)", binary and compare "(a OP b)", with "/ci" for case-insensitive and
  // "/pN" for a partial length of N; a field is "NAME#n" with its 1-based number; constants are
  // prefixed i, f or d, strings are quoted, and Booleans read TRUE or FALSE.
  std::string Node(size_t offset) {
    size_t at = Word(6) + offset;
    uint32_t nodeClass = DWord(at);
    uint32_t op = DWord(at + 4);
    switch (nodeClass) {
      case nodeUNARY:
        return "(" + OpName(op) + " " + Node(Word(at + 8)) + ")";
      case nodeBINARY:
        return "(" + Node(Word(at + 8)) + " " + OpName(op) + " " + Node(Word(at + 10)) + ")";
      case nodeCOMPARE: {
        std::string flags;
        if (Word(at + 8)) flags += "/ci";
        if (Word(at + 10)) flags += "/p" + std::to_string(Word(at + 10));
        return "(" + Node(Word(at + 12)) + " " + OpName(op) + flags + " " + Node(Word(at + 14)) +
               ")";
      }
      case nodeFIELD:
        return Literal(Word(at + 10)) + "#" + std::to_string(Word(at + 8));
      case nodeCONST: {
        uint16_t type = Word(at + 8);
        // An absolute byte offset of the constant's value, used by the fixed-size types below.
        size_t value = Word(8) + Word(at + 12);
        switch (type) {
          case fldZSTRING:
            return "'" + Literal(Word(at + 12)) + "'";
          case fldINT32: {
            int32_t v;
            std::memcpy(&v, &data_[value], 4);
            return "i" + std::to_string(v);
          }
          case fldFLOAT: {
            double v;
            std::memcpy(&v, &data_[value], 8);
            return "f" + FloatToText(v);
          }
          case fldBOOL:
            return Word(value) ? "TRUE" : "FALSE";
          case fldDATE: {
            int32_t v;
            std::memcpy(&v, &data_[value], 4);
            return "d" + std::to_string(v);
          }
          default:
            return "?" + std::to_string(type);
        }
      }
      default:
        return "?";
    }
  }

  // Indexed by TCANOperator value, from coNOTDEFINED (0) through coOR (11).
  static std::string OpName(uint32_t op) {
    static const char* const kNames[] = {"?", "ISBLANK", "NOTBLANK", "=",   "<>",  ">",
                                         "<", ">=",      "<=",       "NOT", "AND", "OR"};
    return op < 12 ? kNames[op] : "?";
  }

  const std::vector<uint8_t>& data_;
};

// Covers constant conversion ('12' to i12, 2.0 to i2), mirroring of "5 < ID", the "*" partial
// length (/p2), and AND binding tighter than OR.
TEST(FilterParserTest, BuildsTheExpectedTrees) {
  auto table = PeopleTable();
  table->Open();
  struct Case {
    const char* text;
    TFilterOptions options;
    const char* tree;
  } cases[] = {
      {"ID = 5", 0, "(ID#1 = i5)"},
      {"ID = '12'", 0, "(ID#1 = i12)"},
      {"ID <= 2.0", 0, "(ID#1 <= i2)"},
      {"5 < ID", 0, "(ID#1 > i5)"},
      {"AMOUNT >= 2.5", 0, "(AMOUNT#3 >= f2.5)"},
      {"NAME = 'O''Neil'", 0, "(NAME#2 = 'O'Neil')"},
      {"NAME = 'Jo*'", 0, "(NAME#2 =/p2 'Jo')"},
      {"NAME = 'Jo*'", foNoPartialCompare, "(NAME#2 = 'Jo*')"},
      {"name <> 'ana'", foCaseInsensitive, "(NAME#2 <>/ci 'ana')"},
      {"ACTIVE", 0, "(ACTIVE#4 = TRUE)"},
      {"not ACTIVE", 0, "(NOT (ACTIVE#4 = TRUE))"},
      {"NAME IS NULL", 0, "(ISBLANK NAME#2)"},
      {"[NAME] is not null", 0, "(NOTBLANK NAME#2)"},
      {"AMOUNT = NULL", 0, "(ISBLANK AMOUNT#3)"},
      {"BORN > '31/12/1999'", 0, "(BORN#5 > d730119)"},
      {"ID = -3 or ID > 10 and ACTIVE = FALSE", 0,
       "((ID#1 = i-3) OR ((ID#1 > i10) AND (ACTIVE#4 = FALSE)))"},
      {"(ID = 1 or ID = 2) and not (NAME = 'x')", 0,
       "(((ID#1 = i1) OR (ID#1 = i2)) AND (NOT (NAME#2 = 'x')))"},
      {"ID = AMOUNT", 0, "(ID#1 = AMOUNT#3)"},
  };
  for (const Case& c : cases) {
    TExprParser parser(*table, c.text, c.options);
    EXPECT_EQ(TreeReader(parser.FilterData()).Root(), c.tree) << c.text;
  }
}

// EDatabaseError catches the parser's errors and the dataset's not-found error alike; positions
// are 1-based, so "(ID = 1" reports the end at position 8.
TEST(FilterParserTest, ReportsBadExpressionsClearly) {
  auto table = PeopleTable();
  table->Open();
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "Filter expression is empty"},
      {"ID = ",
       "Filter expression: a field name or a constant expected but end of expression "
       "found at position 6"},
      {"ID = 'abc", "Filter expression: unterminated string constant at position 6"},
      {"[NAME = 1", "Filter expression: unterminated field name at position 1"},
      {"ID = 1 ?", "Filter expression: invalid character '?' at position 8"},
      {"(ID = 1", "Filter expression: ')' expected but end of expression found at position 8"},
      {"ID = 'x'", "Filter expression: type mismatch in comparison with field 'ID'"},
      {"ID > 1.5", "Filter expression: type mismatch in comparison with field 'ID'"},
      {"NAME", "Filter expression: field 'NAME' is not of type Boolean"},
      {"ID > NULL", "Filter expression: NULL is only allowed with '=', '<>' and IS"},
      {"1 = 1", "Filter expression: a comparison needs a field"},
      {"NAME = ID", "Filter expression: type mismatch in comparison with field 'ID'"},
      {"NOTES = 'a' and ID = 1 1",
       "Filter expression: end of expression expected but '1' found "
       "at position 24"},
      {"GHOST = 1", "People: Field 'GHOST' not found"},
  };
  for (const Case& c : cases) {
    try {
      TExprParser parser(*table, c.text, 0);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
}

// Builds the long and deeply nested texts for the bound tests.
std::string Repeated(const std::string& part, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

// Nesting is refused past a fixed depth with the parser's own error, however deep the text goes;
// a long flat chain of terms is refused by the size of its tree.
TEST(FilterParserTest, RefusesNestingBeyondItsBoundAndOversizedChains) {
  auto table = PeopleTable();
  table->Open();
  const std::string deepest = Repeated("(", 100) + "ID = 1" + Repeated(")", 100);
  EXPECT_EQ(TreeReader(TExprParser(*table, deepest, 0).FilterData()).Root(), "(ID#1 = i1)");
  EXPECT_NO_THROW(TExprParser(*table, Repeated("not ", 100) + "ACTIVE", 0));
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {Repeated("(", 101) + "ID = 1" + Repeated(")", 101),
       "Filter expression: nested deeper than 100 levels at position 101"},
      {Repeated("(", 20000), "Filter expression: nested deeper than 100 levels at position 101"},
      {Repeated("not ", 300000) + "ACTIVE",
       "Filter expression: nested deeper than 100 levels at position 401"},
      {Repeated("not (", 60) + "ACTIVE" + Repeated(")", 60),
       "Filter expression: nested deeper than 100 levels at position 251"},
      {"ID = 0" + Repeated(" or ID = 1", 16000), "Filter expression is too large"},
  };
  for (const Case& c : cases) {
    try {
      TExprParser parser(*table, c.text, 0);
      ADD_FAILURE() << "accepted: " << c.text.substr(0, 40);
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text.substr(0, 40);
    }
  }
}

// The /ci on NAME comes from the options, not from the node; partial is set by hand, so
// foNoPartialCompare only affects the parser's "*" handling. ID gets no /ci because it is not
// text.
TEST(FilterParserTest, KeyFieldTreesFromTheBuilder) {
  auto table = PeopleTable();
  table->Open();
  TFilterExpr expr(*table, foCaseInsensitive | foNoPartialCompare);
  TExprNode* first = expr.NewCompareNode(*table->FieldByName("ID"), coEQ, Variant("7"));
  TExprNode* last = expr.NewCompareNode(*table->FieldByName("NAME"), coEQ, Variant("Jo"));
  last->partial = true;
  TExprNode* root = expr.NewNode(enOperator, coAND, Variant(), last, first);
  EXPECT_EQ(TreeReader(expr.GetFilterData(root)).Root(), "((NAME#2 =/ci/p2 'Jo') AND (ID#1 = i7))");
  EXPECT_THROW(expr.NewCompareNode(*table->FieldByName("ID"), coEQ, Variant("seven")),
               EFilterExprError);
}

// Record 4 sets only ID, so its NAME, AMOUNT and ACTIVE are blank.
class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = PeopleTable();
    table_->Open();
    AddPerson(*table_, 1, "Ana", 10, true);
    AddPerson(*table_, 2, "Bruno", 25, false);
    AddPerson(*table_, 3, "beatriz", 30, true);
    table_->Append();
    table_->FieldByName("ID")->SetAsInteger(4);  // no name, no amount
    table_->Post();
  }
  std::unique_ptr<TMemoryDataSet> table_;
};

// Blanks sort first, so record 4 passes "<> 10", "NAME < 'B'" and "not (AMOUNT >= 25)"; only the
// case-insensitive "b*" also matches beatriz.
TEST_F(FilterTest, FiltersByText) {
  struct Case {
    const char* text;
    TFilterOptions options;
    std::vector<int> ids;
  } cases[] = {
      {"AMOUNT > 10", 0, {2, 3}},
      {"AMOUNT <> 10", 0, {2, 3, 4}},  // a blank sorts first: unequal
      {"NAME = 'B*'", 0, {2}},
      {"NAME = 'b*'", foCaseInsensitive, {2, 3}},
      {"NAME IS NULL or ACTIVE", 0, {1, 3, 4}},
      {"not (AMOUNT >= 25)", 0, {1, 4}},
      {"NAME < 'B'", 0, {1, 4}},
  };
  for (const Case& c : cases) {
    // Options are changed while unfiltered, before the filter text is parsed again.
    table_->SetFiltered(false);
    table_->SetFilterOptions(c.options);
    table_->SetFilter(c.text);
    table_->SetFiltered(true);
    EXPECT_EQ(Ids(*table_), c.ids) << c.text;
    EXPECT_EQ(table_->RecordCount(), static_cast<int>(c.ids.size())) << c.text;
  }
}

// A record must pass both the event and the text: ID odd and AMOUNT > 10 leaves only 3.
TEST_F(FilterTest, FiltersByEventTogetherWithText) {
  table_->SetOnFilterRecord(
      [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("ID")->AsInteger() % 2 == 1; });
  table_->SetFiltered(true);
  EXPECT_EQ(Ids(*table_), (std::vector<int>{1, 3}));
  table_->SetFilter("AMOUNT > 10");
  EXPECT_EQ(Ids(*table_), (std::vector<int>{3}));
  table_->SetFiltered(false);
  EXPECT_EQ(Ids(*table_), (std::vector<int>{1, 2, 3, 4}));
}

// A bad text throws and leaves the previous filter in force.
TEST_F(FilterTest, ABadFilterTextChangesNothing) {
  table_->SetFilter("ACTIVE");
  table_->SetFiltered(true);
  EXPECT_THROW(table_->SetFilter("ACTIVE = "), EFilterExprError);
  EXPECT_EQ(table_->Filter(), "ACTIVE");
  EXPECT_EQ(Ids(*table_), (std::vector<int>{1, 3}));
  // Filters edited while closed are read at the open: a bad one fails the open.
  table_->Close();
  table_->SetFilter("ID = 'x'");
  EXPECT_THROW(table_->Open(), EFilterExprError);
  EXPECT_FALSE(table_->Active());
}

// Counting evaluates the filter on every record, yet the edit stays Modified and is posted by
// Next.
TEST_F(FilterTest, LookingAtOtherRecordsKeepsAnEditModified) {
  table_->SetFilter("ID < 4");
  table_->SetFiltered(true);
  table_->Edit();
  table_->FieldByName("AMOUNT")->SetAsFloat(99);
  EXPECT_EQ(table_->RecordCount(), 3);  // evaluates the filter on every record
  EXPECT_TRUE(table_->Modified());
  table_->Next();  // so the change is posted, not dropped
  table_->First();
  EXPECT_EQ(table_->FieldByName("AMOUNT")->AsFloat(), 99.0);
}

// Find methods use the filter text even while Filtered is false; a failed FindNext stays on record
// 3 with Found false.
TEST_F(FilterTest, FindFirstOnAnUnfilteredDatasetUsesTheFilter) {
  table_->SetFilter("ACTIVE");
  EXPECT_TRUE(table_->FindFirst());
  EXPECT_EQ(table_->FieldByName("ID")->AsInteger(), 1);
  EXPECT_TRUE(table_->FindNext());
  EXPECT_EQ(table_->FieldByName("ID")->AsInteger(), 3);
  EXPECT_FALSE(table_->FindNext());
  EXPECT_FALSE(table_->Found());
  EXPECT_EQ(table_->FieldByName("ID")->AsInteger(), 3);
  EXPECT_TRUE(table_->FindPrior());
  EXPECT_EQ(table_->FieldByName("ID")->AsInteger(), 1);
  EXPECT_TRUE(table_->FindLast());
  EXPECT_EQ(table_->FieldByName("ID")->AsInteger(), 3);
  EXPECT_FALSE(table_->Filtered());
  EXPECT_EQ(table_->RecordCount(), 4);
}

}  // namespace
}  // namespace db
