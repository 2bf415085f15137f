// The order in which formulas are computed: every formula after those whose cells it reads.
#pragma once

#include <cstdint>
#include <vector>

#include "spreadsheet/calc/detail/program.h"

namespace tw::sheet::calc {

struct OrderInput {
  std::vector<FormulaCell> cells;
  std::vector<std::vector<Ref>> refs;  // by cell: what it reads
  std::vector<bool> blocked;           // by cell: cannot be computed by itself
  // Extra cells a formula fills (the rest of an array formula's range): cell index for each.
  std::vector<std::pair<Ref, uint32_t>> spans;
};

struct Order {
  std::vector<uint32_t> sequence;  // cells, dependencies first
  std::vector<bool> circular;      // by cell: in a cycle
  std::vector<bool> blocked;       // by cell: reads, directly or not, one that cannot be computed
};

Order orderFormulas(const OrderInput& in);

}  // namespace tw::sheet::calc
