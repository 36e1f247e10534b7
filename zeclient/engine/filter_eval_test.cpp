// Client-side filter trees and their verdicts over records of a memory cursor.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/headless_message_boxes.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/engine/base_table.h"
#include "zeclient/engine/memory_cursor_testing.h"

namespace ze {
namespace {

using testing::TMemoryCursor;

// Builds CANExpr trees node by node, from the layout: header of 10 bytes (version, total size,
// node count, node start, literal start); nodes of class (4), operator (4) and their words;
// literals after the nodes. The root is laid out first, at node offset 0.
class TreeBuilder {
 public:
  using Node = int;

  Node Unary(uint32_t op, Node operand) { return Add(1, op, {Ref(operand)}); }
  Node Binary(uint32_t op, Node a, Node b) { return Add(2, op, {Ref(a), Ref(b)}); }
  Node Compare(uint32_t op, bool caseInsensitive, uint16_t partial, Node a, Node b) {
    return Add(3, op, {Word(caseInsensitive ? 1 : 0), Word(partial), Ref(a), Ref(b)});
  }
  Node Field(uint16_t number, const std::string& name) {
    return Add(4, 0, {Word(number), Literal(name + '\0')});
  }
  Node Const(uint16_t bdeType, const std::string& bytes) {
    return Add(5, 0, {Word(bdeType), Word(static_cast<uint16_t>(bytes.size())), Literal(bytes)});
  }
  Node Continue(uint16_t flag) { return Add(7, 0, {Word(flag)}); }
  Node Raw(uint32_t nodeClass) { return Add(nodeClass, 0, {}); }

  std::vector<uint8_t> Finish(Node root) {
    // Node offsets: the root first, the others in the order they were made.
    std::vector<int> order{root};
    for (int i = 0; i < static_cast<int>(nodes_.size()); ++i)
      if (i != root) order.push_back(i);
    std::vector<uint16_t>& offsetOf = offsets_;
    offsetOf.assign(nodes_.size(), 0);
    uint16_t at = 0;
    for (int i : order) {
      offsetOf[i] = at;
      at = static_cast<uint16_t>(at + 8 + 2 * nodes_[i].words.size());
    }
    const uint16_t nodeStart = 10;
    const uint16_t literalStart = static_cast<uint16_t>(nodeStart + at);
    std::vector<uint8_t> tree(literalStart + literals_.size());
    StoreU16(&tree[0], 2);
    StoreU16(&tree[2], static_cast<uint16_t>(tree.size()));
    StoreU16(&tree[4], static_cast<uint16_t>(nodes_.size()));
    StoreU16(&tree[6], nodeStart);
    StoreU16(&tree[8], literalStart);
    for (int i : order) {
      uint8_t* p = &tree[nodeStart + offsetOf[i]];
      StoreU32(p, nodes_[i].nodeClass);
      StoreU32(p + 4, nodes_[i].op);
      for (size_t w = 0; w < nodes_[i].words.size(); ++w) {
        const Item& item = nodes_[i].words[w];
        StoreU16(p + 8 + 2 * w, item.isNode ? offsetOf[item.value] : item.value);
      }
    }
    std::copy(literals_.begin(), literals_.end(), tree.begin() + literalStart);
    return tree;
  }

  // Where Finish put a node, from the tree's start.
  size_t NodeAt(Node n) const { return 10 + offsets_.at(n); }

 private:
  struct Item {
    bool isNode;
    uint16_t value;
  };
  struct NodeSpec {
    uint32_t nodeClass;
    uint32_t op;
    std::vector<Item> words;
  };
  static Item Ref(Node n) { return {true, static_cast<uint16_t>(n)}; }
  static Item Word(uint16_t w) { return {false, w}; }
  Item Literal(const std::string& bytes) {
    const auto offset = static_cast<uint16_t>(literals_.size());
    literals_.insert(literals_.end(), bytes.begin(), bytes.end());
    return {false, offset};
  }
  Node Add(uint32_t nodeClass, uint32_t op, std::vector<Item> words) {
    nodes_.push_back({nodeClass, op, std::move(words)});
    return static_cast<Node>(nodes_.size() - 1);
  }

  std::vector<NodeSpec> nodes_;
  std::vector<uint8_t> literals_;
  std::vector<uint16_t> offsets_;
};

std::string I32(int32_t v) {
  std::string s(4, '\0');
  StoreI32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}
std::string I16(int16_t v) {
  std::string s(2, '\0');
  StoreI16(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}
std::string Z(const std::string& text) { return text + '\0'; }

// Operators and BDE constant types of the trees.
enum : uint32_t { ISBLANK = 1, NOTBLANK, EQ, NE, GT, LT, GE, LE, NOT, AND, OR };

class FilterEvalTest : public ::testing::Test {
 protected:
  // CODE 32-bit integer, NAME string of 10, NOTE string of 10, QTY 16-bit integer, PAID Boolean.
  void SetUp() override {
    dictionary_.AddField("CODE", "", 8, 0, 0, false);
    dictionary_.AddField("NAME", "", 48, 10, 0, false);
    dictionary_.AddField("NOTE", "", 48, 10, 0, false);
    dictionary_.AddField("QTY", "", 7, 0, 0, false);
    dictionary_.AddField("PAID", "", 0, 0, 0, false);
    cursor_ = std::make_unique<TMemoryCursor>(dictionary_);
    Add(1, "Alpha", nullptr, std::nullopt, true);
    Add(5, "beta", "x", 5, false);
    Add(7, "ALPHABET", "y", 9, true);
  }

  void Add(int32_t code, const char* name, const char* note, std::optional<int16_t> qty,
           bool paid) {
    auto record = cursor_->NewRecord();
    uint8_t buffer[11] = {};
    StoreI32(buffer, code);
    dictionary_.SetRecordField(0, record.data(), buffer);
    std::fill(std::begin(buffer), std::end(buffer), 0);
    std::strncpy(reinterpret_cast<char*>(buffer), name, 10);
    dictionary_.SetRecordField(1, record.data(), buffer);
    if (note != nullptr) {
      std::fill(std::begin(buffer), std::end(buffer), 0);
      std::strncpy(reinterpret_cast<char*>(buffer), note, 10);
      dictionary_.SetRecordField(2, record.data(), buffer);
    }
    if (qty) {
      StoreI16(buffer, *qty);
      dictionary_.SetRecordField(3, record.data(), buffer);
    }
    buffer[0] = paid ? 1 : 0;
    dictionary_.SetRecordField(4, record.data(), buffer);
    cursor_->Add(std::move(record));
  }

  // The codes of the records the tree lets through.
  std::vector<int32_t> Passing(const std::vector<uint8_t>& tree) {
    TttFilterListItem* filter = nullptr;
    cursor_->AddFilter(0, 0, false, tree, nullptr, filter);
    cursor_->ActivateFilter(filter);
    std::vector<int32_t> codes;
    for (const auto& record : cursor_->Records()) {
      if (cursor_->RecordPassesFilters(record.data())) codes.push_back(LoadI32(record.data()));
    }
    cursor_->DropFilter(filter);
    return codes;
  }

  forms::TScopedHeadlessMessageBoxes boxes_;
  TzeDataDictionary dictionary_;
  std::unique_ptr<TMemoryCursor> cursor_;
};

TEST_F(FilterEvalTest, TreesAndTheirVerdicts) {
  using Build = std::function<TreeBuilder::Node(TreeBuilder&)>;
  const struct {
    const char* what;
    Build build;
    std::vector<int32_t> passing;
  } cases[] = {
      {"NOTE is blank", [](TreeBuilder& t) { return t.Unary(ISBLANK, t.Field(3, "NOTE")); }, {1}},
      {"NOTE is not blank",
       [](TreeBuilder& t) { return t.Unary(NOTBLANK, t.Field(3, "NOTE")); }, {5, 7}},
      // A blank sorts before 5, so "QTY = 5" is false for it and its negation true.
      {"not (QTY = 5)",
       [](TreeBuilder& t) {
         return t.Unary(NOT, t.Binary(EQ, t.Field(4, "QTY"), t.Const(5, I16(5))));
       },
       {1, 7}},
      {"QTY < 9 (a blank sorts first)",
       [](TreeBuilder& t) { return t.Binary(LT, t.Field(4, "QTY"), t.Const(5, I16(9))); }, {1, 5}},
      {"CODE >= 5 and PAID = true",
       [](TreeBuilder& t) {
         return t.Binary(AND, t.Binary(GE, t.Field(1, "CODE"), t.Const(6, I32(5))),
                         t.Binary(EQ, t.Field(5, "PAID"), t.Const(4, I16(-1))));
       },
       {7}},
      {"CODE <= 5 or CODE > 6",
       [](TreeBuilder& t) {
         return t.Binary(OR, t.Binary(LE, t.Field(1, "CODE"), t.Const(6, I32(5))),
                         t.Binary(GT, t.Field(1, "CODE"), t.Const(6, I32(6))));
       },
       {1, 5, 7}},
      {"CODE <> 5", [](TreeBuilder& t) { return t.Binary(NE, t.Field(1, "CODE"), t.Const(6, I32(5))); },
       {1, 7}},
      {"NAME starts with alp, any case",
       [](TreeBuilder& t) { return t.Compare(EQ, true, 3, t.Field(2, "NAME"), t.Const(1, Z("alp"))); },
       {1, 7}},
      {"NAME starts with Alp, this case",
       [](TreeBuilder& t) { return t.Compare(EQ, false, 3, t.Field(2, "NAME"), t.Const(1, Z("Alp"))); },
       {1}},
      {"NAME = alpha, any case, whole",
       [](TreeBuilder& t) { return t.Compare(EQ, true, 0, t.Field(2, "NAME"), t.Const(1, Z("alpha"))); },
       {1}},
      {"NAME > b, this case (upper case sorts first)",
       [](TreeBuilder& t) { return t.Compare(GE, false, 0, t.Field(2, "NAME"), t.Const(1, Z("b"))); },
       {5}},
      // The field number says CODE, the name says QTY: the name wins.
      {"stale field number",
       [](TreeBuilder& t) { return t.Binary(EQ, t.Field(1, "qty"), t.Const(5, I16(5))); }, {5}},
      {"a field number past the fields, the right name",
       [](TreeBuilder& t) { return t.Binary(EQ, t.Field(40, "CODE"), t.Const(6, I32(7))); }, {7}},
      // The first operand decides for CODE 1; for the others the second names no field.
      {"or stops at a true first operand",
       [](TreeBuilder& t) {
         return t.Binary(OR, t.Binary(EQ, t.Field(1, "CODE"), t.Const(6, I32(1))),
                         t.Binary(EQ, t.Field(1, "NOSUCH"), t.Const(6, I32(0))));
       },
       {1}},
      {"and stops at a false first operand",
       [](TreeBuilder& t) {
         return t.Unary(NOT, t.Binary(AND, t.Binary(EQ, t.Field(1, "CODE"), t.Const(6, I32(1))),
                                      t.Binary(EQ, t.Field(1, "NOSUCH"), t.Const(6, I32(0)))));
       },
       {5, 7}},
      // A field that matches nothing fails the record, under a negation too.
      {"an unknown field name",
       [](TreeBuilder& t) {
         return t.Unary(NOT, t.Binary(EQ, t.Field(1, "NOSUCH"), t.Const(6, I32(0))));
       },
       {}},
      {"continue true", [](TreeBuilder& t) { return t.Continue(1); }, {1, 5, 7}},
      {"continue false", [](TreeBuilder& t) { return t.Continue(0); }, {}},
      {"a node of another class", [](TreeBuilder& t) { return t.Raw(9); }, {}},
      {"not of a node of another class", [](TreeBuilder& t) { return t.Unary(NOT, t.Raw(9)); },
       {1, 5, 7}},
      {"a binary node with an operator of no comparison",
       [](TreeBuilder& t) { return t.Binary(NOT, t.Field(1, "CODE"), t.Const(6, I32(1))); }, {}},
  };
  for (const auto& c : cases) {
    TreeBuilder builder;
    const TreeBuilder::Node root = c.build(builder);
    EXPECT_EQ(Passing(builder.Finish(root)), c.passing) << c.what;
  }
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(FilterEvalTest, ALiteralTreePinnedByteForByte) {
  // CODE = 5, written by hand: header; compare node (class 3, operator 3, case 0, partial 0,
  // operands at 16 and 28); field node (class 4, number 1, name at literal 0); constant node
  // (class 5, INT32, 4 bytes at literal 5); literals "CODE\0" and 5.
  const std::vector<uint8_t> tree = {
      0x02, 0x00, 0x3D, 0x00, 0x03, 0x00, 0x0A, 0x00, 0x34, 0x00,              // header
      0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // compare
      0x10, 0x00, 0x1C, 0x00,                                                  //
      0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // field
      0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x04, 0x00,  // constant
      0x05, 0x00,                                                              //
      'C',  'O',  'D',  'E',  0x00, 0x05, 0x00, 0x00, 0x00};                   // literals
  ASSERT_EQ(tree.size(), 0x3Du);
  EXPECT_EQ(Passing(tree), (std::vector<int32_t>{5}));
}

TEST_F(FilterEvalTest, AStaleFieldNumberIsMendedInTheFiltersCopy) {
  TreeBuilder builder;
  const auto field = builder.Field(1, "QTY");
  const auto root = builder.Binary(EQ, field, builder.Const(5, I16(5)));
  const std::vector<uint8_t> tree = builder.Finish(root);
  TttFilterListItem* filter = nullptr;
  cursor_->AddFilter(0, 0, false, tree, nullptr, filter);
  cursor_->ActivateFilter(filter);
  EXPECT_TRUE(cursor_->RecordPassesFilters(cursor_->Records()[1].data()));
  // The field node's number word is 8 bytes into the node.
  EXPECT_EQ(LoadU16(filter->Tree().data() + builder.NodeAt(field) + 8), 4);
  EXPECT_EQ(LoadU16(tree.data() + builder.NodeAt(field) + 8), 1);  // the caller's tree is as it was
}

TEST_F(FilterEvalTest, DamagedTreesFailTheRecordAndReadNothingOutside) {
  TreeBuilder builder;
  const auto field = builder.Field(1, "CODE");    // literal "CODE\0" first
  const auto constant = builder.Const(6, I32(5));  // then its 4 bytes
  const auto root = builder.Binary(EQ, field, constant);
  const auto good = builder.Finish(root);
  const size_t f = builder.NodeAt(field);
  const size_t k = builder.NodeAt(constant);
  std::vector<std::vector<uint8_t>> damaged;
  auto patch = [&](size_t at, uint16_t value) {
    auto tree = good;
    StoreU16(tree.data() + at, value);
    damaged.push_back(tree);
  };
  patch(builder.NodeAt(root) + 8, 0x7000);  // first operand far outside
  patch(6, 0xFFF0);                          // node area past the end
  patch(8, 0xFFF0);                          // literal area past the end
  patch(f + 10, 0x0100);                     // field name outside
  patch(k + 12, 0x0040);                     // constant value outside
  patch(k + 10, 0x0200);                     // constant longer than the tree
  {
    auto tree = good;  // the field name loses its terminator: the tree ends inside it
    tree.resize(tree.size() - 4 - 1);  // drop the constant literal and the name's #0
    StoreU16(tree.data() + 2, static_cast<uint16_t>(tree.size()));
    damaged.push_back(tree);
  }
  {
    TreeBuilder loop;  // a not node whose operand is itself
    auto tree = loop.Finish(loop.Unary(NOT, loop.Continue(1)));
    StoreU16(tree.data() + 10 + 8, 0);
    damaged.push_back(tree);
  }
  damaged.push_back({0x02, 0x00, 0x05, 0x00, 0x00});  // shorter than its header
  for (size_t i = 0; i < damaged.size(); ++i) {
    EXPECT_EQ(Passing(damaged[i]), std::vector<int32_t>{}) << "tree " << i;
  }
  EXPECT_EQ(Passing(good), (std::vector<int32_t>{5}));
}

TEST_F(FilterEvalTest, ATreeThatAsksForMoreWorkThanAFilterMayIsRefusedWhenAdded) {
  // Levels of and-nodes whose two operands are the same node below: k levels over a continue
  // node take 2^(k+1) - 1 visits, 8191 for 12 levels and 16383 for 13.
  const auto levels = [](int k) {
    TreeBuilder builder;
    TreeBuilder::Node node = builder.Continue(1);
    for (int i = 0; i < k; ++i) node = builder.Binary(AND, node, node);
    return builder.Finish(node);
  };
  // An or-node whose operands are itself, in 200 bytes: evaluated, it doubled its work down to
  // the depth limit (2^25 visits for a record).
  std::vector<uint8_t> self(200, 0);
  StoreU16(&self[0], 2);
  StoreU16(&self[2], 200);
  StoreU16(&self[4], 1);
  StoreU16(&self[6], 10);
  StoreU16(&self[8], 22);
  StoreU32(&self[10], 2);
  StoreU32(&self[14], OR);
  struct Case {
    const char* label;
    std::vector<uint8_t> tree;
    bool added;
  } cases[] = {{"12 levels", levels(12), true},
               {"13 levels", levels(13), false},
               {"an or-node of itself", self, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TttFilterListItem* filter = reinterpret_cast<TttFilterListItem*>(1);
    const TzeResult result = cursor_->AddFilter(0, 0, false, c.tree, nullptr, filter);
    if (c.added) {
      EXPECT_EQ(result, kResultOk);
      ASSERT_NE(filter, nullptr);
      cursor_->ActivateFilter(filter);
      for (const auto& record : cursor_->Records())
        EXPECT_TRUE(cursor_->RecordPassesFilters(record.data()));
      cursor_->DropFilter(filter);
    } else {
      EXPECT_EQ(result, kResultFilterExpressionInvalid);
      EXPECT_EQ(filter, nullptr);
      EXPECT_EQ(cursor_->Filters().Count(), 0);
    }
  }
}

TEST_F(FilterEvalTest, TextWithoutATerminatorEndsWithItsField) {
  // NAME filled to its last byte: the text is its 11 bytes, not what follows in the record.
  auto& record = cursor_->Records()[0];
  std::fill_n(record.begin() + 4, 11, 'X');
  std::fill_n(record.begin() + 15, 11, 'Y');  // NOTE, right behind it
  TreeBuilder builder;
  const auto tree = builder.Finish(
      builder.Compare(EQ, false, 0, builder.Field(2, "NAME"), builder.Const(1, Z(std::string(11, 'X')))));
  EXPECT_EQ(Passing(tree), (std::vector<int32_t>{1}));
}

TEST_F(FilterEvalTest, CallbacksAndAborting) {
  struct Case {
    bool canAbort;
    int16_t answer;
    bool withTree;
    bool passes;
  };
  TreeBuilder builder;
  const auto rejectAll = builder.Finish(builder.Continue(0));
  const Case cases[] = {
      {true, -2, false, false},  // an abort rejects at once
      {false, -2, false, true},  // without abort it is a nonzero answer
      {true, 0, false, false},   {true, 1, false, true},
      {true, 1, true, false},    // the tree still decides a record the callback passed
      {true, -2, true, false},
  };
  const uint8_t* record = cursor_->Records()[0].data();
  for (const Case& c : cases) {
    uintptr_t seenData = 0;
    int32_t seenNumber = -1;
    TttFilterListItem* filter = nullptr;
    cursor_->AddFilter(42, 0, c.canAbort, c.withTree ? std::span<const uint8_t>(rejectAll)
                                                     : std::span<const uint8_t>(),
                       [&](uintptr_t data, const uint8_t*, int32_t number) {
                         seenData = data;
                         seenNumber = number;
                         return c.answer;
                       },
                       filter);
    EXPECT_TRUE(cursor_->RecordPassesFilters(record));  // not active yet
    cursor_->ActivateFilter(filter);
    EXPECT_EQ(cursor_->RecordPassesFilters(record), c.passes) << c.canAbort << " " << c.answer;
    EXPECT_EQ(seenData, 42u);
    EXPECT_EQ(seenNumber, 0);
    cursor_->DropFilter(filter);
  }
}

}  // namespace
}  // namespace ze
