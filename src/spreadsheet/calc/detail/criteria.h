// The criteria of SUMIF, COUNTIF and their kin (">5", "<>x", "a*", 3, TRUE), and the wildcard
// matching that they, MATCH, the lookups and SEARCH share.
#pragma once

#include <string_view>

#include "spreadsheet/calc/detail/evaluator.h"

namespace tw::sheet::calc {

// Whether `text` matches `pattern`, where * is any run, ? any one character and ~ escapes; no case.
bool wildcardMatch(std::string_view pattern, std::string_view text);
// Where `pattern` first matches within `text` from byte `from`: its first byte, or npos.
size_t wildcardFind(std::string_view pattern, std::string_view text, size_t from, size_t* length);

struct Criterion {
  Op op = Op::Eq;
  Value operand;        // a number, text, boolean or error; blank for "" / "=" / "<>"
  bool wildcards = false;
  bool matches(const Value& cell) const;
};
Criterion makeCriterion(const Context& ctx, const Value& criterion);

}  // namespace tw::sheet::calc
