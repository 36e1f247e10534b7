// Evaluation of a filter tree against the dataset's current field values.
#include <cmath>

#include "platform/dataset/dataset.h"
#include "platform/dataset/filter_expr.h"
#include "platform/kernel/text.h"

namespace db {
namespace {

// Three-way order of two doubles; a NaN operand compares as equal because neither test holds.
int Sign(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

Variant ValueOf(const TExprNode& node) {
  if (node.kind == enField) return node.field->AsVariant();
  if (node.kind == enConst) return node.data;
  // A nested operator operand becomes a boolean variant.
  return Variant(EvaluateFilterNode(node));
}

// Orders two values as the left operand's type reads them; blanks first.
int Compare(const TExprNode& node) {
  Variant left = ValueOf(*node.left);
  Variant right = ValueOf(*node.right);
  bool leftBlank = left.IsNull();
  bool rightBlank = right.IsNull();
  // Null sorts before any value: null against 5 gives -1, and two nulls are equal, so EQ on two
  // blanks is true.
  if (leftBlank || rightBlank) return leftBlank && rightBlank ? 0 : (leftBlank ? -1 : 1);
  switch (node.left->dataType) {
    case ftString:
    case ftFixedChar:
    case ftMemo:
    case ftFmtMemo: {
      std::string a = left.AsString();
      std::string b = right.AsString();
      // A partial match cuts the left text to the right's length, so "abcdef" equals "abc".
      if (node.partial && a.size() > b.size()) a.resize(b.size());
      int c = node.caseInsensitive ? rtl::AnsiCompareText(a, b) : a.compare(b);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case ftBoolean:
      return static_cast<int>(left.AsBoolean()) - static_cast<int>(right.AsBoolean());
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      // Two ordinals compare as int64 so large values keep their precision; a fractional right
      // side such as 2.5 falls back to doubles.
      if (right.IsOrdinal()) {
        int64_t a = left.AsInt64(), b = right.AsInt64();
        return a < b ? -1 : (a > b ? 1 : 0);
      }
      return Sign(left.AsDouble(), right.AsDouble());
    case ftDate:
    case ftTime:
    case ftDateTime:
      return Sign(left.AsDateTime(), right.AsDateTime());
    default:
      return Sign(left.AsDouble(), right.AsDouble());
  }
}

}  // namespace

bool EvaluateFilterNode(const TExprNode& node) {
  switch (node.kind) {
    case enField:
      // A field or constant used as a condition is true only when it is non-null and reads as
      // true.
      return !node.field->IsNull() && node.field->AsBoolean();
    case enConst:
      return !node.data.IsNull() && node.data.AsBoolean();
    case enOperator:
      break;
  }
  switch (node.op) {
    case coISBLANK:
      // The blank tests read the left child as a field node.
      return node.left->field->IsNull();
    case coNOTBLANK:
      return !node.left->field->IsNull();
    case coNOT:
      return !EvaluateFilterNode(*node.left);
    case coAND:
      return EvaluateFilterNode(*node.left) && EvaluateFilterNode(*node.right);
    case coOR:
      return EvaluateFilterNode(*node.left) || EvaluateFilterNode(*node.right);
    case coEQ:
      return Compare(node) == 0;
    case coNE:
      return Compare(node) != 0;
    case coGT:
      return Compare(node) > 0;
    case coLT:
      return Compare(node) < 0;
    case coGE:
      return Compare(node) >= 0;
    case coLE:
      return Compare(node) <= 0;
    // Any operator not listed here evaluates to false.
    default:
      return false;
  }
}

}  // namespace db
