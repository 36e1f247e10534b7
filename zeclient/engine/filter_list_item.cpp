// TttFilterListItem: the verdict of a filter and the evaluation of its tree.
#include "zeclient/engine/filter_list_item.h"

#include <algorithm>

#include "platform/dataset/filter_expr.h"
#include "platform/kernel/text.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/engine/base_table.h"

namespace ze {
namespace {

// The answer of a callback that makes the record fail at once when the filter may abort.
constexpr int16_t kAbortAnswer = -2;
constexpr size_t kFieldNumberAt = 8;  // offset of a field node's number

// The tree as a filter keeps it: as many bytes as its total-size word says, within what is given.
std::span<const uint8_t> TreeCopy(std::span<const uint8_t> tree) {
  if (tree.size() < 4) return {};
  return tree.first(std::min<size_t>(LoadU16(tree.data() + 2), tree.size()));
}

// Walks every node under nodeOffset as an evaluation could, each operand as often as it is named;
// false once the visits pass the budget. The depth is bounded as evaluation bounds it.
bool Walk(std::span<const uint8_t> tree, const CANHdr& header, size_t nodeOffset, size_t depth,
          int32_t& budget) {
  if (--budget < 0) return false;
  CANNode node;
  if (depth > tree.size() / 8 || !ReadCanNode(tree, header, nodeOffset, node)) return true;
  switch (node.nodeClass) {
    case db::nodeUNARY:
      return Walk(tree, header, node.operand1, depth + 1, budget);
    case db::nodeBINARY:
    case db::nodeCOMPARE:
      return Walk(tree, header, node.operand1, depth + 1, budget) &&
             Walk(tree, header, node.operand2, depth + 1, budget);
    default:
      return true;
  }
}

}  // namespace

bool TttFilterListItem::WithinWorkLimit(std::span<const uint8_t> tree) {
  const std::span<const uint8_t> copy = TreeCopy(tree);
  CANHdr header;
  if (copy.empty() || !ReadCanHeader(copy, header)) return true;
  int32_t budget = kMaxFilterWork;
  return Walk(copy, header, 0, 0, budget);
}

TttFilterListItem::TttFilterListItem(TttCollection* filters, TFilterCallback callback,
                                     std::span<const uint8_t> tree, bool canAbort,
                                     uint16_t priority, uintptr_t clientData, TttBaseTable* cursor)
    : TttCollectionItem(cursor, filters),
      canAbort_(canAbort),
      callback_(std::move(callback)),
      clientData_(clientData),
      cursor_(cursor),
      priority_(priority) {
  const std::span<const uint8_t> copy = TreeCopy(tree);
  tree_.assign(copy.begin(), copy.end());
}

bool TttFilterListItem::RecordPasses(const uint8_t* record) {
  if (!active_) return true;
  bool verdict = true;
  if (callback_) {
    const int16_t answer = callback_(clientData_, record, 0);
    if (canAbort_ && answer == kAbortAnswer) return false;
    verdict = answer != 0;
  }
  if (!verdict || tree_.empty()) return verdict;
  if (!ReadCanHeader(tree_, header_)) return false;
  broken_ = false;
  work_ = 0;
  const bool result = Evaluate(0, record, nullptr, 0);
  return result && !broken_;
}

bool TttFilterListItem::Evaluate(size_t nodeOffset, const uint8_t* record,
                                 TFilterOperand* operand, size_t depth) {
  // A tree whose nodes lead back to themselves would never end: no sound tree is deeper than it
  // has nodes. And none takes more work than a tree may (WithinWorkLimit checked it when it was
  // added; a field number mended in the copy must not change that).
  if (depth > tree_.size() / 8 || ++work_ > kMaxFilterWork) {
    broken_ = true;
    return false;
  }
  CANNode node;
  if (!ReadCanNode(tree_, header_, nodeOffset, node)) {
    broken_ = true;
    return false;
  }
  if (operand != nullptr) *operand = TFilterOperand{};
  switch (node.nodeClass) {
    case db::nodeUNARY: {
      TFilterOperand leaf;
      if (Evaluate(node.operand1, record, &leaf, depth + 1)) {
        if (node.op == db::coISBLANK) return leaf.blank;
        if (node.op == db::coNOTBLANK) return !leaf.blank;
        return false;
      }
      return node.op == db::coNOT;
    }
    case db::nodeBINARY:
      if (node.op == db::coOR) {
        return Evaluate(node.operand1, record, nullptr, depth + 1) ||
               Evaluate(node.operand2, record, nullptr, depth + 1);
      }
      if (node.op == db::coAND) {
        return Evaluate(node.operand1, record, nullptr, depth + 1) &&
               Evaluate(node.operand2, record, nullptr, depth + 1);
      }
      return Compare(node.op, node.operand1, node.operand2, 0, false, record, depth);
    case db::nodeCOMPARE:
      return Compare(node.op, node.operand1, node.operand2, node.partialLength,
                     node.caseInsensitive, record, depth);
    case db::nodeFIELD:
      return EvaluateField(nodeOffset, node, record, operand);
    case db::nodeCONST: {
      std::span<const uint8_t> literal;
      if (!CanLiteral(tree_, header_, node.constOffset, node.constSize, literal)) {
        broken_ = true;
        return false;
      }
      if (operand != nullptr) {
        operand->type = node.constType;
        operand->length = node.constSize;
        operand->value = literal.data();
        operand->constant = true;
      }
      return true;
    }
    case db::nodeCONTINUE:
      return node.continueFlag != 0;
    default:
      return false;
  }
}

bool TttFilterListItem::EvaluateField(size_t nodeOffset, const CANNode& node,
                                      const uint8_t* record, TFilterOperand* operand) {
  std::string name;
  if (!CanLiteralText(tree_, header_, node.nameOffset, name)) {
    broken_ = true;
    return false;
  }
  TttFieldDescItem* item = nullptr;
  cursor_->FieldDescItem(node.fieldNumber, item);
  if (item == nullptr || !rtl::SameText(item->Physical().name, name)) {
    // The tree was built for another field order: follow the name, and remember it in the copy.
    const uint16_t number = cursor_->FieldNumberFromName(name);
    if (number == 0 || !cursor_->FieldDescItem(number, item)) {
      broken_ = true;
      return false;
    }
    StoreU16(tree_.data() + header_.nodeStart + nodeOffset + kFieldNumberAt, number);
  }
  const FLDDesc& field = item->Physical();
  if (size_t{field.offset} + field.length > cursor_->GetRecordSize()) {
    broken_ = true;
    return false;
  }
  if (operand != nullptr) {
    operand->type = field.type;
    operand->length = field.length;
    operand->value = record != nullptr ? record + field.offset : nullptr;
    bool blank = false;
    cursor_->TranslateGet(*item, record, nullptr, blank);
    operand->blank = blank;
  }
  return true;
}

bool TttFilterListItem::Compare(uint32_t op, uint16_t first, uint16_t second,
                                uint16_t partialLength, bool caseInsensitive,
                                const uint8_t* record, size_t depth) {
  TFilterOperand a;
  TFilterOperand b;
  const bool gotFirst = Evaluate(first, record, &a, depth + 1);
  const bool gotSecond = Evaluate(second, record, &b, depth + 1);
  if (!gotFirst || !gotSecond) return false;
  int c;
  if (a.blank || b.blank) {
    c = a.blank && b.blank ? 0 : (a.blank ? -1 : 1);
  } else {
    c = cursor_->CompareFieldValues(a, b, partialLength, caseInsensitive);
  }
  switch (op) {
    case db::coEQ: return c == 0;
    case db::coNE: return c != 0;
    case db::coGT: return c > 0;
    case db::coLT: return c < 0;
    case db::coGE: return c >= 0;
    case db::coLE: return c <= 0;
    default: return false;
  }
}

void TttFilterListItem::FillFilterInfo(uint16_t number, FILTERInfo& info) const {
  info = FILTERInfo{};
  info.number = number;
  info.filter = const_cast<TttFilterListItem*>(this);
  info.clientData = clientData_;
  info.priority = priority_;
  info.canAbort = canAbort_;
  info.callback = callback_;
  info.tree = tree_.empty() ? nullptr : tree_.data();
  info.active = active_;
}

}  // namespace ze
