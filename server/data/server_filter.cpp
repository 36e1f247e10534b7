/*
 * Decides whether a record passes a filter tree a client sends. Parse copies the tree, checks
 * every node reachable from node 0 once, and binds each field node to a dictionary field; after
 * that, Passes evaluates the tree against each record. The tree is a 10-byte header, then node
 * bytes and literal bytes, with nodes linked by 16-bit offsets from the node start. Evaluate
 * reports whether a node yields a value and fills an Operand for field and constant nodes. Compare
 * orders two operands, reading both in the kind of the first, and blank fields sort first.
 */
#include "server/data/server_filter.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "server/data/request_context.h"
#include "server/storage/key_order.h"
#include "zeclient/base/dates.h"
#include "zeclient/base/le_bytes.h"

namespace zesrv::data {
namespace {

constexpr uint16_t kInvalidFilter = 0x3C50;
constexpr uint16_t kUnknownField = 0x3C51;
// Header layout: the total tree size at offset 2, the node count at 4, the node start at 6 and the
// literal start at 8, each a 16-bit value.
constexpr size_t kTreeHeader = 10;
// Check gives up past this depth or once the budget runs out, so a tree whose nodes point back at
// each other ends in kInvalidFilter rather than in endless recursion.
constexpr int kMaxDepth = 64;
constexpr int kMaxWork = 10000;  // node visits a full walk of the tree may take

// Field types of the filter's constants.
enum ConstantType : uint16_t {
  // Constants use this numbering for their types; fields use the dictionary's own numbers, written
  // out in KindOf and Needed.
  kZString = 1, kDate = 2, kBool = 4, kInt16 = 5, kInt32 = 6, kFloat = 7, kTime = 10,
  kTimestamp = 11, kUInt16 = 12, kUInt32 = 13, kFloatIeee = 14,
};
// The dictionary's day number counts from 1600; the filter's dates from the year 1.
constexpr double kDaysBeforeDateTimeZero = 693594;

// Never returns, so code after a failed bounds check in Node or Literal is never reached.
[[noreturn]] void Invalid(const std::string& why) { throw RequestError(kInvalidFilter, why); }

enum class Kind { kWhole, kReal, kDays, kBoolean, kText, kBytes };

// Sorts a type into the kind that decides how values compare; any type not listed, field or
// constant, compares as raw bytes.
Kind KindOf(bool isField, uint16_t type) {
  if (isField) {
    switch (type) {
      case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 13:
        return Kind::kWhole;
      case 10: case 11: case 12: case 14:
        return Kind::kReal;
      case 15: case 16: case 17:
        return Kind::kDays;
      case 0:
        return Kind::kBoolean;
      case 1: case 46: case 47: case 48: case 49:
        return Kind::kText;
      default:
        return Kind::kBytes;
    }
  }
  switch (type) {
    case kInt16: case kInt32: case kUInt16: case kUInt32:
      return Kind::kWhole;
    case kFloat: case kFloatIeee:
      return Kind::kReal;
    case kDate: case kTime: case kTimestamp:
      return Kind::kDays;
    case kBool:
      return Kind::kBoolean;
    case kZString:
      return Kind::kText;
    default:
      return Kind::kBytes;
  }
}

// Bytes a value of the type needs; a shorter one reads as its bytes only.
int32_t Needed(bool isField, uint16_t type) {
  // Zero means no fixed width (text and raw bytes), which makes Enough false for such values.
  if (isField) {
    switch (type) {
      case 0: case 1: case 3: case 6: return 1;
      case 4: case 7: return 2;
      case 5: case 8: case 9: case 10: case 15: case 16: return 4;
      case 11: case 13: case 14: case 17: return 8;
      case 12: return 10;
      default: return 0;
    }
  }
  switch (type) {
    case kInt16: case kUInt16: case kBool: return 2;
    case kInt32: case kUInt32: case kDate: case kTime: return 4;
    case kFloat: case kTimestamp: return 8;
    case kFloatIeee: return 10;
    default: return 0;
  }
}

// A field in the record or a constant in the tree, viewed in place: p points into bytes the caller
// keeps alive.
struct Value {
  bool isField;
  uint16_t type;
  int32_t length;
  const uint8_t* p;
  // For example, a kInt32 constant only 2 bytes long is not enough, so WholeOf reads it as 0
  // instead of loading four bytes.
  bool Enough() const { return Needed(isField, type) > 0 && length >= Needed(isField, type); }
};

// A field's text as its type stores it; a constant's is zero-terminated.
std::string_view TextOf(const Value& v) {
  return storage::FieldText(v.isField ? static_cast<uint8_t>(v.type) : 48, v.length, v.p);
}

// Declared ahead because WholeOf and RealOf each hand the other the types it does not read itself.
long double RealOf(const Value& v);

int64_t WholeOf(const Value& v) {
  if (!v.Enough()) {
    // Text that holds a number is parsed as base ten; text with no leading digits reads as 0.
    if (KindOf(v.isField, v.type) == Kind::kText) return std::strtoll(std::string(TextOf(v)).c_str(), nullptr, 10);
    return 0;
  }
  if (v.isField) {
    switch (v.type) {
      case 0: return v.p[0] != 0;
      case 3: return v.p[0];
      case 4: return ze::LoadU16(v.p);
      case 5: return ze::LoadU32(v.p);
      case 6: return static_cast<int8_t>(v.p[0]);
      case 7: return ze::LoadI16(v.p);
      case 8: case 9: case 15: case 16: return ze::LoadI32(v.p);
      case 13: return ze::LoadI64(v.p);
      default: return static_cast<int64_t>(RealOf(v));
    }
  }
  switch (v.type) {
    case kInt16: return ze::LoadI16(v.p);
    case kUInt16: return ze::LoadU16(v.p);
    case kBool: return ze::LoadU16(v.p) != 0;
    case kInt32: case kDate: case kTime: return ze::LoadI32(v.p);
    case kUInt32: return ze::LoadU32(v.p);
    default: return static_cast<int64_t>(RealOf(v));
  }
}

long double RealOf(const Value& v) {
  if (!v.Enough()) {
    if (KindOf(v.isField, v.type) == Kind::kText) return std::strtold(std::string(TextOf(v)).c_str(), nullptr);
    return 0;
  }
  if (v.isField) {
    switch (v.type) {
      case 10: return ze::LoadFloat(v.p);
      case 11: case 17: return ze::LoadDouble(v.p);
      case 12: return storage::LoadExtended(v.p);
      // A 64-bit integer scaled by 10000: a stored 12345 reads as 1.2345.
      case 14: return static_cast<long double>(ze::LoadI64(v.p)) * 0.0001L;
      default: return static_cast<long double>(WholeOf(v));
    }
  }
  switch (v.type) {
    case kFloat: case kTimestamp: return ze::LoadDouble(v.p);
    case kFloatIeee: return storage::LoadExtended(v.p);
    default: return static_cast<long double>(WholeOf(v));
  }
}

double DaysOf(const Value& v) {
  if (!v.Enough()) return static_cast<double>(RealOf(v));
  if (v.isField) {
    switch (v.type) {
      // The day number becomes a date-time value and is shifted by kDaysBeforeDateTimeZero so it
      // counts from the same origin as a constant date.
      case 15: return ze::DayNumberToDateTime(ze::LoadI32(v.p)) + kDaysBeforeDateTimeZero;
      case 16: return ze::SecondsToDateTime(ze::LoadI32(v.p));
      case 17: return ze::LoadDouble(v.p);
      default: return static_cast<double>(RealOf(v));
    }
  }
  switch (v.type) {
    case kDate: return ze::LoadI32(v.p);
    // Milliseconds become days: 43200000 reads as 0.5.
    case kTime: return ze::LoadI32(v.p) / 86400000.0;
    case kTimestamp: return ze::LoadDouble(v.p) / 86400000.0;
    default: return static_cast<double>(RealOf(v));
  }
}

// Filtered values order as an index orders them.
using storage::Order;
using storage::OrderReal;

// The first operand's kind decides how both are read. A whole-number field against the constant
// text "42" reads the text through strtoll as 42 and compares the numbers.
int CompareValues(const Value& a, const Value& b, uint16_t partial, bool ignoreCase) {
  switch (KindOf(a.isField, a.type)) {
    case Kind::kWhole:
      return Order(WholeOf(a), WholeOf(b));
    case Kind::kReal:
      return OrderReal(RealOf(a), RealOf(b));
    case Kind::kDays:
      return OrderReal(DaysOf(a), DaysOf(b));
    case Kind::kBoolean:
      return Order(WholeOf(a) != 0, WholeOf(b) != 0);
    case Kind::kText:
      return storage::CompareText(TextOf(a), TextOf(b), ignoreCase, partial);
    case Kind::kBytes: {
      // Only the shorter length is compared, so a value that is a prefix of the other counts as
      // equal.
      const int32_t n = std::max(0, std::min(a.length, b.length));
      const int c = n > 0 ? std::memcmp(a.p, b.p, static_cast<size_t>(n)) : 0;
      return Order(c, 0);
    }
  }
  return 0;
}

}  // namespace

// Keeps each field's offset, length and type by field number, so evaluation never goes back to the
// dictionary.
ServerFilter::ServerFilter(std::vector<uint8_t> tree, const ze::TzeDataDictionary& dictionary)
    : tree_(std::move(tree)), recordLength_(dictionary.RecordLength()) {
  for (int32_t f = 0; f < dictionary.FieldCount(); ++f) {
    const ze::TzeFieldDescriptor& field = dictionary.GetFieldDescriptor(f);
    fieldOffsets_.push_back(field.offset);
    fieldLengths_.push_back(field.length);
    fieldTypes_.push_back(field.type);
  }
}

std::unique_ptr<ServerFilter> ServerFilter::Parse(std::span<const uint8_t> tree,
                                                  const ze::TzeDataDictionary& dictionary) {
  // The total at offset 2 must cover the header and fit the bytes sent; any bytes past it are left
  // out of the copy.
  if (tree.size() < kTreeHeader) Invalid("a filter tree of fewer bytes than its header");
  const uint16_t total = ze::LoadU16(&tree[2]);
  const uint16_t nodeCount = ze::LoadU16(&tree[4]);
  if (total < kTreeHeader || total > tree.size()) Invalid("the filter tree's size is not its own");
  // A tree with no nodes gives no filter: a null pointer, not a filter that passes everything.
  if (nodeCount == 0) return nullptr;
  std::unique_ptr<ServerFilter> filter(new ServerFilter(
      std::vector<uint8_t>(tree.begin(), tree.begin() + total), dictionary));
  filter->nodeStart_ = ze::LoadU16(&tree[6]);
  filter->literalStart_ = ze::LoadU16(&tree[8]);
  // Check raises kInvalidFilter on any node or literal out of bounds, and fills fieldOfNode_ with
  // every field node it reaches.
  int budget = kMaxWork;
  filter->Check(0, 0, budget);
  // Field nodes were resolved against this dictionary: names decide over numbers.
  for (auto& [node, field] : filter->fieldOfNode_) {
    const uint8_t* p = filter->Node(node, 12);
    const uint16_t number = ze::LoadU16(p + 8);
    const uint16_t nameAt = ze::LoadU16(p + 10);
    const uint8_t* name = filter->Literal(nameAt, 1);
    // Bounds the name search by the bytes left in the tree, so a name without a terminator stops
    // at the tree's end.
    const size_t room = filter->tree_.size() - (name - filter->tree_.data());
    const std::string text(reinterpret_cast<const char*>(name),
                           strnlen(reinterpret_cast<const char*>(name), room));
    const int32_t byNumber = number - 1;
    if (byNumber >= 0 && byNumber < dictionary.FieldCount() &&
        (text.empty() || dictionary.GetFieldFromName(text) == byNumber)) {
      field = byNumber;
      continue;
    }
    field = text.empty() ? -1 : dictionary.GetFieldFromName(text);
    if (field < 0)
      throw RequestError(kUnknownField, "the filter names no field of the table: \"" + text + "\"");
  }
  return filter;
}

const uint8_t* ServerFilter::Node(uint32_t node, size_t size) const {
  // Offsets count from the node start. The test is written as size > size - at so that adding the
  // two cannot overflow.
  const size_t at = size_t{nodeStart_} + node;
  if (at < kTreeHeader || at > tree_.size() || size > tree_.size() - at)
    Invalid("a filter node lies outside its tree");
  return tree_.data() + at;
}

const uint8_t* ServerFilter::Literal(uint32_t offset, size_t size) const {
  const size_t at = size_t{literalStart_} + offset;
  if (at < kTreeHeader || at > tree_.size() || size > tree_.size() - at)
    Invalid("a filter literal lies outside its tree");
  return tree_.data() + at;
}

// Visits each node reachable from node 0 and checks that it holds as many bytes as Evaluate will
// read for its kind. Field nodes are marked -1 here and resolved by Parse. Kinds it does not know
// need only their 8-byte head.
void ServerFilter::Check(uint32_t node, int depth, int& budget) {
  if (depth > kMaxDepth || --budget < 0) Invalid("the filter tree nests too deep or loops");
  const uint8_t* p = Node(node, 8);
  switch (ze::LoadU32(p)) {
    case 1:
      Check(ze::LoadU16(Node(node, 10) + 8), depth + 1, budget);
      return;
    case 2:
      p = Node(node, 12);
      Check(ze::LoadU16(p + 8), depth + 1, budget);
      Check(ze::LoadU16(p + 10), depth + 1, budget);
      return;
    case 3:
      p = Node(node, 16);
      Check(ze::LoadU16(p + 12), depth + 1, budget);
      Check(ze::LoadU16(p + 14), depth + 1, budget);
      return;
    case 4:
      p = Node(node, 12);
      // A field node's name literal must have at least its first byte inside the tree.
      Literal(ze::LoadU16(p + 10), 1);
      fieldOfNode_[node] = -1;
      return;
    case 5:
      p = Node(node, 14);
      // A constant's declared length, at offset 10, must fit within the tree from its literal
      // offset on.
      Literal(ze::LoadU16(p + 12), ze::LoadU16(p + 10));
      return;
    case 7:
      Node(node, 10);
      return;
    default:
      return;  // evaluates false
  }
}

// Evaluation starts at node 0, the root Check walked from.
bool ServerFilter::Passes(const uint8_t* record) const { return Evaluate(0, record, nullptr); }

bool ServerFilter::Evaluate(uint32_t node, const uint8_t* record, Operand* operand) const {
  if (operand) *operand = Operand{};
  // No bounds checks here: Check already found every node reachable from 0 to fit the tree.
  const uint8_t* p = tree_.data() + nodeStart_ + node;
  const uint32_t op = ze::LoadU32(p + 4);
  switch (ze::LoadU32(p)) {
    case 1: {
      Operand inner;
      // Blank test: op 1 is true for a blank operand and 2 for a filled one; a child that yields
      // no operand makes it true only under op 9.
      if (!Evaluate(ze::LoadU16(p + 8), record, &inner)) return op == 9;
      if (op == 1) return inner.blank;
      if (op == 2) return !inner.blank;
      return false;
    }
    case 2:
      // Ops 11 and 10 join two subtrees with short-circuit or and and; any other op compares the
      // two operands.
      if (op == 11)
        return Evaluate(ze::LoadU16(p + 8), record, nullptr) ||
               Evaluate(ze::LoadU16(p + 10), record, nullptr);
      if (op == 10)
        return Evaluate(ze::LoadU16(p + 8), record, nullptr) &&
               Evaluate(ze::LoadU16(p + 10), record, nullptr);
      return Compare(op, ze::LoadU16(p + 8), ze::LoadU16(p + 10), 0, false, record);
    case 3:
      // The three-operand form also carries a partial length at offset 10 and a nonzero
      // ignore-case flag at 8.
      return Compare(op, ze::LoadU16(p + 12), ze::LoadU16(p + 14), ze::LoadU16(p + 10),
                     ze::LoadU16(p + 8) != 0, record);
    case 4: {
      const int32_t field = fieldOfNode_.at(node);
      if (operand) {
        operand->isField = true;
        operand->type = fieldTypes_[static_cast<size_t>(field)];
        operand->length = fieldLengths_[static_cast<size_t>(field)];
        operand->value = record + fieldOffsets_[static_cast<size_t>(field)];
        // Blank flags sit after the record's data, one bit per field, lowest bit first: field 10
        // is bit 2 of byte recordLength_ + 1.
        operand->blank = (record[recordLength_ + field / 8] >> (field % 8)) & 1;
      }
      return true;
    }
    // isField stays false from the reset above, which marks a constant.
    case 5:
      if (operand) {
        operand->type = ze::LoadU16(p + 8);
        operand->length = ze::LoadU16(p + 10);
        operand->value = tree_.data() + literalStart_ + ze::LoadU16(p + 12);
      }
      return true;
    case 7:
      return ze::LoadU16(p + 8) != 0;
    default:
      return false;
  }
}

bool ServerFilter::Compare(uint32_t op, uint32_t first, uint32_t second, uint16_t partial,
                           bool ignoreCase, const uint8_t* record) const {
  Operand a, b;
  // A node that yields no operand makes the comparison false whatever the operator.
  if (!Evaluate(first, record, &a) || !Evaluate(second, record, &b)) return false;
  int c;
  if (a.blank || b.blank) {
    // Blanks equal each other and sort below any value, so a blank field passes op 6 against any
    // filled one.
    c = a.blank && b.blank ? 0 : a.blank ? -1 : 1;
  } else {
    c = CompareValues(Value{a.isField, a.type, a.length, a.value},
                      Value{b.isField, b.type, b.length, b.value}, partial, ignoreCase);
  }
  switch (op) {
    // Ops 3 to 8 test equal, unequal, greater, less, greater or equal, and less or equal; any
    // other op fails.
    case 3: return c == 0;
    case 4: return c != 0;
    case 5: return c > 0;
    case 6: return c < 0;
    case 7: return c >= 0;
    case 8: return c <= 0;
    default: return false;
  }
}

}  // namespace zesrv::data
