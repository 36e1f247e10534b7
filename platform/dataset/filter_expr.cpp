// The filter expression builder and its CANExpr encoding.
#include "platform/dataset/filter_expr.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_errors.h"
#include "platform/dataset/value_text.h"

namespace db {
namespace {

// Node sizes of the CANExpr layout (see the table in filter_expr.h).
constexpr size_t kHeaderSize = 10;
// Every node starts with two dwords, its class and its operator, followed by 16-bit operand words:
// unary 1 (10 bytes), binary 2 (12), compare 4 (16), field 2 (12) and const 3 (14). The 10-byte
// header holds five words: version, total size, node count, node-area offset and literal-area
// offset.
constexpr size_t kUnarySize = 10;
constexpr size_t kBinarySize = 12;
constexpr size_t kCompareSize = 16;
constexpr size_t kFieldSize = 12;
constexpr size_t kConstSize = 14;

bool IsStringType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftMemo || type == ftFmtMemo;
}

// Fields and constants are classed by kind, operators by their op.
TCANNodeClass ClassOf(const TExprNode& node) {
  switch (node.kind) {
    case enField:
      return nodeFIELD;
    case enConst:
      return nodeCONST;
    case enOperator:
      break;
  }
  switch (node.op) {
    case coISBLANK:
    case coNOTBLANK:
    case coNOT:
      return nodeUNARY;
    case coAND:
    case coOR:
      return nodeBINARY;
    default:
      // String comparisons carry their case and partial-length options in a compare node.
      if (node.partial || node.caseInsensitive ||
          (node.left != nullptr && IsStringType(node.left->dataType)))
        return nodeCOMPARE;
      return nodeBINARY;
  }
}

size_t SizeOf(TCANNodeClass nodeClass) {
  switch (nodeClass) {
    case nodeUNARY:
      return kUnarySize;
    case nodeBINARY:
      return kBinarySize;
    case nodeCOMPARE:
      return kCompareSize;
    case nodeFIELD:
      return kFieldSize;
    case nodeCONST:
      return kConstSize;
    default:
      // An unknown class takes no room in the node area.
      return 0;
  }
}

void PutWord(std::vector<uint8_t>& out, size_t offset, size_t value) {
  // Stores the low 16 bits little-endian; GetFilterData throws when the total exceeds 0xFFFF.
  out[offset] = static_cast<uint8_t>(value & 0xFF);
  out[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void PutDWord(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

template <typename T>
std::string Bytes(T value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);  // the host is little-endian, as the layout
  return bytes;
}

// The constant's tree type and literal bytes.
void EncodeConst(const TExprNode& node, uint16_t& type, std::string& literal) {
  const Variant& v = node.data;
  switch (node.dataType) {
    case ftSmallint:
      type = fldINT16;
      literal = Bytes(static_cast<int16_t>(v.AsInt64()));
      return;
    case ftInteger:
    case ftAutoInc:
      type = fldINT32;
      literal = Bytes(static_cast<int32_t>(v.AsInt64()));
      return;
    case ftWord:
      type = fldUINT16;
      literal = Bytes(static_cast<uint16_t>(v.AsInt64()));
      return;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      type = fldFLOAT;
      // Largeint and the decimal kinds are all encoded as a double.
      literal = Bytes(v.AsDouble());
      return;
    case ftBoolean:
      type = fldBOOL;
      literal = Bytes(static_cast<uint16_t>(v.AsBoolean() ? 1 : 0));
      return;
    case ftDate:
    case ftTime:
    case ftDateTime: {
      TTimeStamp stamp;
      DateTimeToTimeStamp(v.AsDateTime(), stamp);
      if (node.dataType == ftDate) {
        type = fldDATE;
        literal = Bytes(stamp.date);
      } else if (node.dataType == ftTime) {
        type = fldTIME;
        literal = Bytes(stamp.time);
      } else {
        type = fldTIMESTAMP;
        // The timestamp uses the same form as a date-time field's native value: days times ms per
        // day plus the ms of the day.
        literal = Bytes(static_cast<double>(stamp.date) * kMSecsPerDay + stamp.time);
      }
      return;
    }
    default:
      type = fldZSTRING;
      literal = v.AsString();
      // Strings, and any other type, are encoded as zero-terminated text.
      literal.push_back('\0');
      return;
  }
}

}  // namespace

TFilterExpr::TFilterExpr(TDataSet& dataSet, TFilterOptions options)
    : dataSet_(dataSet), options_(options) {}

TFilterExpr::~TFilterExpr() = default;

TExprNode* TFilterExpr::NewNode(TExprNodeKind kind, TCANOperator op, const Variant& data,
                                TExprNode* left, TExprNode* right) {
  auto node = std::make_unique<TExprNode>();
  node->kind = kind;
  node->op = op;
  node->data = data;
  node->left = left;
  node->right = right;
  // nodes_ owns every node; the raw pointers stay valid only while this builder lives.
  nodes_.push_back(std::move(node));
  return nodes_.back().get();
}

TExprNode* TFilterExpr::NewFieldNode(TField& field) {
  // Refuses a field without a positive field number, and a BLOB field unless it has a string type.
  if (field.FieldNo() <= 0 || (field.IsBlob() && !IsStringType(field.DataType())))
    throw EFilterExprError(FormatText(msg::kExprBadField, {field.FieldName()}));
  // The field node's data carries the field name.
  TExprNode* node = NewNode(enField, coNOTDEFINED, Variant(field.FieldName()), nullptr, nullptr);
  node->field = &field;
  node->dataType = field.DataType();
  return node;
}

TExprNode* TFilterExpr::NewConstNode(const Variant& value, TFieldType type) {
  Variant converted;
  switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
    case ftWord:
    case ftLargeint: {
      // A fraction compared with a whole-number field is a mismatch, not a rounded value.
      int64_t whole = 0;
      // Ordinals and booleans are taken as they are, and a string is parsed as integer text.
      // Anything else goes through a double and must be whole: 3.0 gives 3, 2.5 throws.
      if (value.IsOrdinal() || value.VarType() == varBoolean) {
        whole = value.AsInt64();
      } else if (value.VarType() != varString || !TextToInt64(value.AsString(), whole)) {
        double d = value.AsDouble();
        if (d != std::trunc(d))
          throw EVariantError(
              FormatText(msg::kVarConvert, {Variant::TypeName(value.VarType()), "Int64"}));
        whole = value.AsInt64();
      }
      converted = Variant(whole);
      break;
    }
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      converted = Variant(value.AsDouble());
      break;
    case ftBoolean:
      converted = Variant(value.AsBoolean());
      break;
    case ftDate:
    case ftTime:
    case ftDateTime: {
      TDateTime dt = value.AsDateTime();
      TTimeStamp stamp;
      // A date-time that cannot become a timestamp is refused as a conversion error.
      if (!DateTimeToTimeStamp(dt, stamp))
        throw EVariantError(
            FormatText(msg::kVarConvert, {Variant::TypeName(value.VarType()), "Date"}));
      converted = Variant::FromDateTime(dt);
      break;
    }
    default:
      converted = Variant(value.AsString());
      break;
  }
  TExprNode* node = NewNode(enConst, coNOTDEFINED, converted, nullptr, nullptr);
  node->dataType = type;
  return node;
}

TExprNode* TFilterExpr::NewCompareNode(TField& field, TCANOperator op, const Variant& value) {
  TExprNode* fieldNode = NewFieldNode(field);
  // A null or empty value is allowed only with = (ISBLANK) or <> (NOTBLANK); any other operator
  // with null throws.
  if (value.IsNull() || value.IsEmpty()) {
    if (op == coEQ) return NewNode(enOperator, coISBLANK, Variant(), fieldNode, nullptr);
    if (op == coNE) return NewNode(enOperator, coNOTBLANK, Variant(), fieldNode, nullptr);
    throw EFilterExprError(msg::kExprBadNullTest);
  }
  TExprNode* constNode;
  try {
    constNode = NewConstNode(value, field.DataType());
  } catch (const EVariantError&) {
    // A failed conversion is reported as a type mismatch naming the field.
    throw EFilterExprError(FormatText(msg::kExprTypeMismatch, {field.FieldName()}));
  }
  TExprNode* node = NewNode(enOperator, op, Variant(), fieldNode, constNode);
  // Case-insensitivity applies only to string fields; partial is not set here.
  node->caseInsensitive = (options_ & foCaseInsensitive) != 0 && IsStringType(field.DataType());
  return node;
}

std::vector<uint8_t> TFilterExpr::GetFilterData(const TExprNode* root) const {
  // Nodes in pre-order, so the root sits at offset 0.
  std::vector<const TExprNode*> order;
  // Right is pushed before left so the left subtree is popped first, giving root, left, right;
  // null children are skipped.
  std::vector<const TExprNode*> stack{root};
  while (!stack.empty()) {
    const TExprNode* node = stack.back();
    stack.pop_back();
    if (node == nullptr) continue;
    order.push_back(node);
    stack.push_back(node->right);
    stack.push_back(node->left);
  }
  // Each node's offset, looked up once per reference: a long chain of terms must not cost the
  // square of its length.
  std::vector<size_t> offsets(order.size());
  std::unordered_map<const TExprNode*, size_t> offsetByNode;
  offsetByNode.reserve(order.size());
  size_t nodeArea = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    offsets[i] = nodeArea;
    offsetByNode.emplace(order[i], nodeArea);
    // Offsets are relative to the start of the node area. Example: an AND root takes 0..11, so its
    // left child starts at 12.
    nodeArea += SizeOf(ClassOf(*order[i]));
  }
  auto offsetOf = [&](const TExprNode* node) -> size_t {
    const auto it = offsetByNode.find(node);
    // A node that is not in the tree resolves to offset 0.
    return it == offsetByNode.end() ? 0 : it->second;
  };

  std::string literals;
  std::vector<uint8_t> nodes(nodeArea, 0);
  for (size_t i = 0; i < order.size(); ++i) {
    const TExprNode& node = *order[i];
    size_t at = offsets[i];
    TCANNodeClass nodeClass = ClassOf(node);
    PutDWord(nodes, at, nodeClass);
    PutDWord(nodes, at + 4, node.kind == enOperator ? node.op : coNOTDEFINED);
    switch (nodeClass) {
      case nodeUNARY:
        PutWord(nodes, at + 8, offsetOf(node.left));
        break;
      case nodeBINARY:
        PutWord(nodes, at + 8, offsetOf(node.left));
        PutWord(nodes, at + 10, offsetOf(node.right));
        break;
      case nodeCOMPARE: {
        size_t partialLength = 0;
        if (node.partial && node.right != nullptr && node.right->kind == enConst)
          partialLength = node.right->data.AsString().size();
        PutWord(nodes, at + 8, node.caseInsensitive ? 1 : 0);
        PutWord(nodes, at + 10, partialLength);
        PutWord(nodes, at + 12, offsetOf(node.left));
        PutWord(nodes, at + 14, offsetOf(node.right));
        break;
      }
      case nodeFIELD:
        // A field node stores its field number and the offset of its zero-terminated name in the
        // literal area.
        PutWord(nodes, at + 8, static_cast<size_t>(node.field->FieldNo()));
        PutWord(nodes, at + 10, literals.size());
        literals += node.field->FieldName();
        literals.push_back('\0');
        break;
      case nodeCONST: {
        uint16_t type;
        std::string literal;
        EncodeConst(node, type, literal);
        // A const node stores its tree type, its literal length and its literal offset.
        PutWord(nodes, at + 8, type);
        PutWord(nodes, at + 10, literal.size());
        PutWord(nodes, at + 12, literals.size());
        literals += literal;
        break;
      }
      default:
        break;
    }
  }
  size_t total = kHeaderSize + nodes.size() + literals.size();
  // Every size and offset must fit the 16-bit header words.
  if (total > 0xFFFF || literals.size() > 0xFFFF) throw EFilterExprError(msg::kExprTooLarge);
  std::vector<uint8_t> out(kHeaderSize, 0);
  out.reserve(total);
  PutWord(out, 0, kCANExprVersion);
  PutWord(out, 2, total);
  PutWord(out, 4, order.size());
  PutWord(out, 6, kHeaderSize);
  // The literal area starts right after the header and the node area.
  PutWord(out, 8, kHeaderSize + nodes.size());
  out.insert(out.end(), nodes.begin(), nodes.end());
  out.insert(out.end(), literals.begin(), literals.end());
  return out;
}

}  // namespace db
