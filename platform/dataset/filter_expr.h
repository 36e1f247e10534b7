// Filter expressions: a builder of expression nodes over a dataset's fields, their encoding as a
// CANExpr tree (the byte layout cursors and servers evaluate), and a parser of filter texts such as
//   Name = 'Jo*' and (Age >= 18 or Active) and not (City IS NULL)
//
// CANExpr layout (words little-endian; node class and operator 32-bit):
//   header   0 version (2)  2 total size  4 node count  6 node-area start  8 literal-area start
//   unary    0 class 1, 4 operator, 8 operand node
//   binary   0 class 2, 4 operator, 8 first operand, 10 second operand
//   compare  0 class 3, 4 operator, 8 case-insensitive (word), 10 partial length, 12 first, 14
//   second field    0 class 4, 4 operator 0, 8 field number (1-based), 10 name (literal offset,
//   NUL-ended) constant 0 class 5, 4 operator 0, 8 field type, 10 size, 12 value (literal offset)
// Node offsets count from the node-area start, literal offsets from the literal-area start; the
// root is the node at offset 0.
//
// Text syntax: field names as identifiers or in [brackets]; string constants in single quotes
// ('' for a quote); numbers with "." decimals; TRUE, FALSE, NULL; = <> < > <= >=; AND, OR, NOT;
// "x IS NULL", "x IS NOT NULL", "x = NULL", "x <> NULL"; a Boolean field alone is a condition.
// Constants take the type of the field they are compared with (dates and times as text in the
// variant convention). A string constant ending in "*" compares partially (its leading part)
// unless foNoPartialCompare is given; foCaseInsensitive makes string comparisons ignore case.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/db_types.h"
#include "platform/dataset/variant.h"

namespace db {

// Node classes and operators of the tree.
enum TCANNodeClass : uint32_t {
  nodeUNARY = 1,
  nodeBINARY = 2,
  nodeCOMPARE = 3,
  nodeFIELD = 4,
  nodeCONST = 5,
  nodeCONTINUE = 7,
};
enum TCANOperator : uint32_t {
  coNOTDEFINED = 0,
  coISBLANK = 1,
  coNOTBLANK = 2,
  coEQ = 3,
  coNE = 4,
  coGT = 5,
  coLT = 6,
  coGE = 7,
  coLE = 8,
  coNOT = 9,
  coAND = 10,
  coOR = 11,
};
// Constant types of the tree (the engine's logical field types).
enum TCANFieldType : uint16_t {
  fldZSTRING = 1,
  fldDATE = 2,
  fldBOOL = 4,
  fldINT16 = 5,
  fldINT32 = 6,
  fldFLOAT = 7,
  fldTIME = 10,
  fldTIMESTAMP = 11,
  fldUINT16 = 12,
};
constexpr uint16_t kCANExprVersion = 2;

enum TExprNodeKind : uint8_t { enField, enConst, enOperator };

struct TExprNode {
  TExprNodeKind kind = enOperator;
  TCANOperator op = coNOTDEFINED;
  bool partial = false;  // compare nodes: compare the leading part of the string constant
  bool caseInsensitive = false;
  TField* field = nullptr;          // enField
  Variant data;                     // enConst: the value, already of the field's kind
  TFieldType dataType = ftUnknown;  // enField, enConst: the type the value is compared as
  TExprNode* left = nullptr;
  TExprNode* right = nullptr;
};

class TFilterExpr {
 public:
  TFilterExpr(TDataSet& dataSet, TFilterOptions options);
  ~TFilterExpr();

  // field <op> value, the value converted to the field's kind (EFilterExprError when it cannot
  // be); a Null value with coEQ / coNE gives an IS NULL / IS NOT NULL test.
  TExprNode* NewCompareNode(TField& field, TCANOperator op, const Variant& value);
  TExprNode* NewFieldNode(TField& field);
  TExprNode* NewConstNode(const Variant& value, TFieldType type);
  TExprNode* NewNode(TExprNodeKind kind, TCANOperator op, const Variant& data, TExprNode* left,
                     TExprNode* right);
  // The CANExpr bytes of the tree under root (EFilterExprError over 64 KB).
  std::vector<uint8_t> GetFilterData(const TExprNode* root) const;

  TDataSet& DataSet() const { return dataSet_; }
  TFilterOptions Options() const { return options_; }

 private:
  TDataSet& dataSet_;
  TFilterOptions options_;
  std::vector<std::unique_ptr<TExprNode>> nodes_;
};

class TExprParser {
 public:
  // Parses the text at once; EFilterExprError for a text it cannot read.
  TExprParser(TDataSet& dataSet, const std::string& text, TFilterOptions options);
  ~TExprParser();

  const std::vector<uint8_t>& FilterData() const { return filterData_; }
  int DataSize() const { return static_cast<int>(filterData_.size()); }
  const TExprNode* Root() const { return root_; }

 private:
  std::unique_ptr<TFilterExpr> expr_;
  TExprNode* root_ = nullptr;
  std::vector<uint8_t> filterData_;
};

// Evaluates a tree against the dataset's current field values (read through the fields, so in
// whatever buffer the dataset's state selects). Blank values sort before every other value.
bool EvaluateFilterNode(const TExprNode& node);

}  // namespace db
