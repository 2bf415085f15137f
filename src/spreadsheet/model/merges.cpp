#include "spreadsheet/model/merges.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <queue>
#include <string>
#include <vector>

namespace tw::sheet {

size_t dropOverlappingMerges(Sheet& sheet) {
  std::vector<Range>& merges = sheet.merges;
  if (merges.size() < 2) return 0;
  std::vector<size_t> order(merges.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return merges[a].firstRow < merges[b].firstRow; });
  // A sweep down the rows: the kept ranges that reach the current row lie side by side, so a new range
  // that starts there overlaps one of them exactly when their columns do.
  std::map<uint32_t, uint32_t> across;  // first column -> last column
  using Ends = std::pair<uint32_t, uint32_t>;  // last row, first column
  std::priority_queue<Ends, std::vector<Ends>, std::greater<>> ending;
  std::vector<bool> keep(merges.size(), false);
  size_t dropped = 0;
  for (size_t i : order) {
    const Range& m = merges[i];
    while (!ending.empty() && ending.top().first < m.firstRow) {
      across.erase(ending.top().second);
      ending.pop();
    }
    auto next = across.lower_bound(m.firstCol);
    const bool hitsNext = next != across.end() && next->first <= m.lastCol;
    const bool hitsPrevious = next != across.begin() && std::prev(next)->second >= m.firstCol;
    if (hitsNext || hitsPrevious) {
      ++dropped;
      continue;
    }
    keep[i] = true;
    across.emplace(m.firstCol, m.lastCol);
    ending.emplace(m.lastRow, m.firstCol);
  }
  if (dropped == 0) return 0;  // the ranges stay in the file's order
  std::vector<Range> kept;
  kept.reserve(merges.size() - dropped);
  for (size_t i = 0; i < merges.size(); ++i) {
    if (keep[i]) kept.push_back(merges[i]);
  }
  merges = std::move(kept);
  return dropped;
}

void keepMergesApart(Workbook& wb, Sheet& sheet) {
  if (const size_t n = dropOverlappingMerges(sheet)) {
    wb.warnings.push_back("sheet \"" + sheet.name + "\": " + std::to_string(n) +
                          " merged ranges that overlap others were left out");
  }
}

}  // namespace tw::sheet
