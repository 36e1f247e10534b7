#include "server/data/server_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/data/request_context.h"
#include "server/storage/storage_testing.h"

namespace zesrv::data {
namespace {

using storage::testing::AccountRecord;

// Builds filter trees node by node (the byte layout itself is pinned by the literal tree of the
// cursor tests): nodes go to the node area, names and values to the literal area.
class Tree {
 public:
  uint16_t Field(uint16_t number, const std::string& name) {
    return Node({4, 0}, {number, Literal(name + '\0')});
  }
  uint16_t Text(const std::string& text) {
    return Node({5, 0}, {1, static_cast<uint16_t>(text.size() + 1), Literal(text + '\0')});
  }
  uint16_t Real(double value) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8);
    return Node({5, 0}, {7, 8, Literal(bytes)});
  }
  uint16_t Unary(uint32_t op, uint16_t operand) { return Node({1, op}, {operand}); }
  uint16_t Binary(uint32_t op, uint16_t a, uint16_t b) { return Node({2, op}, {a, b}); }
  uint16_t Compare(uint32_t op, bool ignoreCase, uint16_t partial, uint16_t a, uint16_t b) {
    return Node({3, op}, {static_cast<uint16_t>(ignoreCase), partial, a, b});
  }

  // The whole tree; the root, at node offset 0, is the node reserved first.
  std::vector<uint8_t> Bytes(uint16_t root) const {
    const std::vector<uint8_t>& nodes = nodes_;
    std::vector<uint8_t> tree(10, 0);
    const uint16_t literalStart = static_cast<uint16_t>(10 + nodes.size());
    tree.insert(tree.end(), nodes.begin(), nodes.end());
    tree.insert(tree.end(), literals_.begin(), literals_.end());
    Put16(tree, 0, 2);
    Put16(tree, 2, static_cast<uint16_t>(tree.size()));
    Put16(tree, 4, count_);
    Put16(tree, 6, 10);
    Put16(tree, 8, literalStart);
    EXPECT_EQ(root, 0) << "reserve the root node first";
    return tree;
  }

  // Reserves the root node (12 bytes, a binary node) so that it sits at offset 0; fill it later.
  uint16_t ReserveRoot() { return Node({2, 0}, {0, 0}); }
  void SetRoot(uint32_t nodeClass, uint32_t op, uint16_t a, uint16_t b) {
    Put32(nodes_, 0, nodeClass);
    Put32(nodes_, 4, op);
    Put16(nodes_, 8, a);
    Put16(nodes_, 10, b);
  }

 private:
  static void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
  }
  static void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    Put16(v, at, static_cast<uint16_t>(x));
    Put16(v, at + 2, static_cast<uint16_t>(x >> 16));
  }
  uint16_t Node(std::initializer_list<uint32_t> head, std::initializer_list<uint16_t> words) {
    const auto at = static_cast<uint16_t>(nodes_.size());
    for (uint32_t v : head) {
      nodes_.resize(nodes_.size() + 4);
      Put32(nodes_, nodes_.size() - 4, v);
    }
    for (uint16_t w : words) {
      nodes_.resize(nodes_.size() + 2);
      Put16(nodes_, nodes_.size() - 2, w);
    }
    ++count_;
    return at;
  }
  uint16_t Literal(const std::string& bytes) {
    const auto at = static_cast<uint16_t>(literals_.size());
    literals_.insert(literals_.end(), bytes.begin(), bytes.end());
    return at;
  }

  std::vector<uint8_t> nodes_, literals_;
  uint16_t count_ = 0;
};

TEST(ServerFilter, Verdicts) {
  const auto dictionary = storage::testing::AccountsDictionaryObject();
  const auto blankName = AccountRecord("X");
  const auto smith = AccountRecord("AB1", "SMITH", 50000);
  struct Case {
    const char* name;
    std::vector<uint8_t> tree;
    const std::vector<uint8_t>* record;
    bool passes;
  };
  std::vector<Case> cases;
  {
    Tree t;  // NAME is blank, AND true (NOT of NAME <> NAME)
    const uint16_t root = t.ReserveRoot();
    const uint16_t isBlank = t.Unary(1, t.Field(2, "NAME"));
    const uint16_t yes = t.Unary(9, t.Compare(4, false, 0, t.Field(2, "NAME"), t.Field(2, "NAME")));
    t.SetRoot(2, 10, isBlank, yes);
    cases.push_back({"is blank on a null field", t.Bytes(root), &blankName, true});
    cases.push_back({"is blank on a value", t.Bytes(root), &smith, false});
  }
  {
    Tree t;  // NOT (AMOUNT = 5): a blank amount is not 5
    const uint16_t root = t.ReserveRoot();
    const uint16_t equal = t.Compare(3, false, 0, t.Field(3, "AMOUNT"), t.Real(5));
    t.SetRoot(2, 11, t.Unary(9, equal), t.Unary(9, equal));
    cases.push_back({"not equal on a blank", t.Bytes(root), &blankName, true});
  }
  {
    Tree t;  // (CODE >= "AB" case-insensitively on 2 characters) AND (AMOUNT > 4.99)
    const uint16_t root = t.ReserveRoot();
    const uint16_t code = t.Compare(7, true, 2, t.Field(1, "CODE"), t.Text("ab"));
    const uint16_t amount = t.Binary(5, t.Field(3, "AMOUNT"), t.Real(4.99));
    t.SetRoot(2, 10, code, amount);
    cases.push_back({"partial, case-insensitive text and a currency", t.Bytes(root), &smith, true});
  }
  {
    Tree t;  // a field node with a stale number but the right name: NAME named as field 5
    const uint16_t root = t.ReserveRoot();
    const uint16_t name = t.Compare(3, false, 0, t.Field(5, "name"), t.Text("SMITH"));
    t.SetRoot(2, 11, name, name);
    cases.push_back({"a field found by its name", t.Bytes(root), &smith, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto filter = ServerFilter::Parse(c.tree, *dictionary);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->Passes(c.record->data()), c.passes);
  }
}

TEST(ServerFilter, ATreeThatDoesNotHoldTogetherIsRefused) {
  const auto dictionary = storage::testing::AccountsDictionaryObject();
  const auto codeOf = [&](const std::vector<uint8_t>& tree) {
    try {
      ServerFilter::Parse(tree, *dictionary);
    } catch (const RequestError& e) {
      return e.Code();
    }
    return uint16_t{0};
  };
  Tree deep;
  const uint16_t root = deep.ReserveRoot();
  uint16_t node = deep.Field(1, "CODE");
  for (int i = 0; i < 100; ++i) node = deep.Unary(9, node);
  deep.SetRoot(2, 10, node, node);
  EXPECT_EQ(codeOf(deep.Bytes(root)), 0x3C50);

  // Shared operands: a tree of 40 levels whose every node points twice at the next would take
  // 2^40 visits.
  Tree wide;
  const uint16_t top = wide.ReserveRoot();
  uint16_t next = wide.Field(1, "CODE");
  for (int i = 0; i < 40; ++i) next = wide.Binary(10, next, next);
  wide.SetRoot(2, 10, next, next);
  EXPECT_EQ(codeOf(wide.Bytes(top)), 0x3C50);

  EXPECT_EQ(codeOf({2, 0, 9, 0}), 0x3C50);                           // shorter than a header
  EXPECT_EQ(codeOf({2, 0, 40, 0, 1, 0, 10, 0, 10, 0}), 0x3C50);      // size past the bytes
  EXPECT_EQ(codeOf({2, 0, 10, 0, 1, 0, 10, 0, 10, 0}), 0x3C50);      // node 0 outside
}

}  // namespace
}  // namespace zesrv::data
