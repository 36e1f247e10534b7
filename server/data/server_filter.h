// A server-side filter: the filter expression tree a client sends with a cursor, checked once
// against the table's dictionary and then asked about each record the cursor steps over.
//
// The tree (words little-endian; node class and operator 32-bit): a 10-byte header of version,
// total size, node count, node-area start and literal-area start; nodes addressed from the node
// area, literals from the literal area. Node classes: 1 unary (operand at 8), 2 binary (operands
// at 8 and 10), 3 compare (case-insensitive word at 8, partial length at 10, operands at 12 and
// 14), 4 field (1-based field number at 8, field-name literal at 10), 5 constant (field type at
// 8, size at 10, value literal at 12), 7 continue (flag at 8). Operators: 1 is blank, 2 is not
// blank, 3 equal, 4 not equal, 5 greater, 6 less, 7 greater or equal, 8 less or equal, 9 not,
// 10 and, 11 or. Blanks sort before every value; values compare by the first operand's kind
// (whole numbers, floating point, dates and times in days, Booleans, text, else bytes).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "zeclient/base/data_dictionary.h"

namespace zesrv::data {

class ServerFilter {
 public:
  // A tree with no node clears the filter: nothing is returned then. Raises RequestError 0x3C50
  // for a tree that does not hold together (a node or literal outside it, a loop, more nesting
  // or work than a filter may ask for) and 0x3C51 for a field node naming no field of the table.
  static std::unique_ptr<ServerFilter> Parse(std::span<const uint8_t> tree,
                                             const ze::TzeDataDictionary& dictionary);

  bool Passes(const uint8_t* record) const;

 private:
  struct Operand {
    bool isField = false;
    uint16_t type = 0;  // the dictionary's type for a field, the filter's own for a constant
    int32_t length = 0;
    const uint8_t* value = nullptr;
    bool blank = false;
  };

  ServerFilter(std::vector<uint8_t> tree, const ze::TzeDataDictionary& dictionary);
  void Check(uint32_t node, int depth, int& budget);
  bool Evaluate(uint32_t node, const uint8_t* record, Operand* operand) const;
  bool Compare(uint32_t op, uint32_t first, uint32_t second, uint16_t partial, bool ignoreCase,
               const uint8_t* record) const;
  const uint8_t* Node(uint32_t node, size_t size) const;
  const uint8_t* Literal(uint32_t offset, size_t size) const;

  std::vector<uint8_t> tree_;
  uint16_t nodeStart_ = 0;
  uint16_t literalStart_ = 0;
  // What the filter needs of the dictionary, copied: the dictionary may be replaced (an index
  // added) while the filter stays.
  int32_t recordLength_ = 0;
  std::vector<int32_t> fieldOffsets_, fieldLengths_;
  std::vector<uint8_t> fieldTypes_;
  std::map<uint32_t, int32_t> fieldOfNode_;  // field nodes resolved to field numbers (0-based)
};

}  // namespace zesrv::data
