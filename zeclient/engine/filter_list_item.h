// TttFilterListItem: one client-side record filter of a cursor - a filter expression tree
// (CANExpr, see bde_records.h), a callback, or both - and its verdict on a fetched record.
//
// Verdict of an active filter (an inactive one passes every record):
//   1. With a callback, it is asked with the client data, the record and 0. When the filter may
//      abort and the answer is -2, the record fails at once; otherwise it passes the callback when
//      the answer is nonzero.
//   2. A record that passed so far and a filter with a tree: the tree's root (the node at offset
//      0) decides.
// Tree nodes: unary ISBLANK / NOTBLANK test a leaf's blank flag, NOT negates; binary AND and OR
// evaluate their second operand only when the first leaves the answer open; a binary node with
// another operator, and a compare node (with its partial length and case flag), compares its two
// leaves (blanks order before every value; the cursor's CompareFieldValues orders the rest); a
// field leaf whose number names another field than its name is re-pointed at the named field in
// the filter's copy of the tree; a continue node is its flag; a node of any other class is false.
//
// Trees come from outside the cursor, so every offset is checked against the tree's bytes and
// every field value against the record. A tree that cannot be read (a node or literal outside the
// tree, a name without a terminator, nodes that lead back to themselves) or that names a field the
// cursor does not have makes the record fail the filter. Nodes may share operands, so a small tree
// can stand for a huge one: a tree whose whole walk takes more node visits than the server allows
// its own filters is refused when it is added, with the server's answer for it, and an evaluation
// never takes more.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zeclient/base/result_codes.h"
#include "zeclient/engine/bde_records.h"
#include "zeclient/engine/collection.h"
#include "zeclient/engine/filter_compare.h"

namespace ze {

class TttBaseTable;

// Node visits a whole walk of a filter's tree may take.
inline constexpr int32_t kMaxFilterWork = 10000;
// "ZE SERVER ERROR: The filter expression is invalid.": what the server answers a filter tree
// that asks for more work, and what adding one here answers.
inline constexpr TzeResult kResultFilterExpressionInvalid = 0x3C50;

class TttFilterListItem : public TttCollectionItem {
 public:
  // Copies the tree (as many bytes as its total-size word says, within what is given; none for an
  // empty span or a size of 0). The filter starts inactive.
  TttFilterListItem(TttCollection* filters, TFilterCallback callback,
                    std::span<const uint8_t> tree, bool canAbort, uint16_t priority,
                    uintptr_t clientData, TttBaseTable* cursor);

  bool Active() const { return active_; }
  void SetActive(bool value) { active_ = value; }
  bool CanAbort() const { return canAbort_; }
  uint16_t Priority() const { return priority_; }
  uintptr_t ClientData() const { return clientData_; }
  // The filter's own copy of the tree (field numbers may have been re-pointed).
  std::span<const uint8_t> Tree() const { return tree_; }
  uint16_t TreeSize() const { return static_cast<uint16_t>(tree_.size()); }

  bool RecordPasses(const uint8_t* record);
  // Whether a walk of every node of the tree (the copy a filter would keep of these bytes) takes
  // no more than kMaxFilterWork visits. A tree that cannot be read is within it: it fails every
  // record instead.
  static bool WithinWorkLimit(std::span<const uint8_t> tree);
  // Zero-fills info and describes this filter under the number given.
  void FillFilterInfo(uint16_t number, FILTERInfo& info) const;

 private:
  bool Evaluate(size_t nodeOffset, const uint8_t* record, TFilterOperand* operand, size_t depth);
  bool Compare(uint32_t op, uint16_t first, uint16_t second, uint16_t partialLength,
               bool caseInsensitive, const uint8_t* record, size_t depth);
  bool EvaluateField(size_t nodeOffset, const CANNode& node, const uint8_t* record,
                     TFilterOperand* operand);

  bool active_ = false;
  bool canAbort_;
  std::vector<uint8_t> tree_;
  CANHdr header_;
  TFilterCallback callback_;
  uintptr_t clientData_;
  TttBaseTable* cursor_;
  uint16_t priority_;
  bool broken_ = false;  // the tree being evaluated could not be read
  int32_t work_ = 0;     // node visits of the evaluation under way
};

}  // namespace ze
