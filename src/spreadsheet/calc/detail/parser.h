// Formula text, as the model keeps it (no leading "=", references in A1 style, newer functions with
// their "_xlfn." prefix), parsed into nodes of a Program.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spreadsheet/calc/detail/program.h"
#include "spreadsheet/model/model.h"

namespace tw::sheet::calc {

// What the parser keeps between formulas of one workbook: the trees of defined names and the
// functions already looked up.
struct ParseState {
  const Workbook& wb;
  Program& program;
  std::unordered_map<std::string, uint32_t> nameRoots;  // "scope|NAME" -> root, refs in nameRefs
  std::unordered_map<std::string, std::vector<Ref>> nameRefs;
  std::unordered_map<std::string, Function> functions;
  std::unordered_map<std::string, uint32_t> sharedCalls;  // "SUM|ranges" -> the one node for them
  int nameDepth = 0;
};

struct Parsed {
  uint32_t root = 0;
  std::vector<Ref> refs;  // every reference the formula reads, for the order of evaluation
  // Why it cannot be computed: the functions we do not have, or "external reference" and the like.
  std::set<std::string> unsupported;
  bool volatileTime = false;  // uses TODAY or NOW, whose values are the moment of computing
};

Parsed parseFormula(ParseState& state, std::string_view text, uint16_t sheet);

}  // namespace tw::sheet::calc
