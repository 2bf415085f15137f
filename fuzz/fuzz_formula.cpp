// Formula texts come from the files: any text must parse, order and evaluate without a crash or hang,
// over cells of every kind, with itself and its neighbours among what it may read.
#include <cstdint>
#include <string>

#include "spreadsheet/calc/recalc.h"
#include "spreadsheet/model/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tw::sheet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Workbook wb;
  wb.staleResults = true;
  Sheet& s = wb.addSheet("S");
  wb.addSheet("T");
  setNumber(wb, s, 0, 0, 2.5);
  setString(wb, s, 1, 0, "text");
  setBoolean(wb, s, 2, 0, true);
  setError(wb, s, 3, 0, ErrorCode::NA);
  setNumber(wb, s, 4, 0, 45000);
  wb.names.push_back(DefinedName{"Rate", "S!$A$1", nullptr, false, {}});
  wb.names.push_back(DefinedName{"Loop", "Loop+1", nullptr, false, {}});
  // The text in three cells, one reading the others, as a column of copies does.
  for (uint32_t r = 0; r < 3; ++r) {
    Cell c;
    c.formula = s.addFormula(text);
    s.put(r, 1, c);
  }
  Cell array;
  array.formula = s.addFormula(text);
  array.flags = kCellArrayFormula;
  s.arrayRanges[uint64_t(5) << 16 | 1] = Range{5, 1, 7, 2};
  s.put(5, 1, array);
  (void)calculateFormulas(wb, 0);
  return 0;
}
