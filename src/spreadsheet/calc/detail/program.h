// Formulas parsed into a flat tree: every node of every formula of a workbook in one vector, children
// by index, so that 100,000 formulas cost a few large allocations and no pointer chasing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "spreadsheet/model/cell.h"

namespace tw::sheet::calc {

struct Call;
struct Value;
using Function = Value (*)(Call&);

// A rectangle on one sheet, 0-based and inclusive; `sheet` indexes Workbook::sheets.
struct Ref {
  uint32_t r0 = 0, r1 = 0;
  uint16_t c0 = 0, c1 = 0;
  uint16_t sheet = 0;
  bool single() const { return r0 == r1 && c0 == c1; }
  bool operator==(const Ref&) const = default;
};

enum class NodeKind : uint8_t { Number, Text, Boolean, Error, Blank, Reference, Call, Unary, Binary, Array };

enum class Op : uint8_t {
  None, Neg, Plus, Percent,                       // unary
  Add, Sub, Mul, Div, Pow, Concat,                // arithmetic and text
  Eq, Ne, Lt, Le, Gt, Ge,                         // comparison
  Range, Intersect,                               // reference operators
};

struct Node {
  NodeKind kind = NodeKind::Blank;
  Op op = Op::None;
  ErrorCode error = ErrorCode::Value;
  bool boolean = false;
  bool shared = false;   // a call that many formulas make alike: its value is kept once computed
  uint16_t argc = 0;     // children of a call, operator or array (rows * cols for an array)
  uint16_t cols = 0;     // columns of an array constant
  uint32_t first = 0;    // index in Program::kids of the first child
  union {
    double number;
    uint32_t text;       // index in Program::texts
    Function function;
    Ref ref;
  };
  Node() : number(0) {}
};

struct Program {
  std::vector<Node> nodes;
  std::vector<uint32_t> kids;
  std::vector<std::string> texts;
};

// One formula cell to compute: where it is and the root of its tree.
struct FormulaCell {
  uint32_t row = 0;
  uint16_t col = 0;
  uint16_t sheet = 0;
  uint32_t root = 0;
  bool array = false;  // anchor of an array formula: its operators work on whole ranges
};

}  // namespace tw::sheet::calc
