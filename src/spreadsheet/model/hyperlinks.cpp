#include "spreadsheet/model/hyperlinks.h"

#include <algorithm>

#include "spreadsheet/model/model.h"

namespace tw::sheet {

namespace {

bool meets(const Hyperlink& h, const Range& r) {
  return h.firstRow <= r.lastRow && r.firstRow <= h.lastRow && h.firstCol <= r.lastCol && r.firstCol <= h.lastCol;
}

}  // namespace

void pasteHyperlinks(const std::vector<Hyperlink>& from, const Range& source, const Range& area, int64_t dRow,
                     int64_t dCol, std::vector<Hyperlink>& to) {
  std::erase_if(to, [&](const Hyperlink& h) { return meets(h, area); });
  for (const Hyperlink& h : from) {
    if (!meets(h, source)) continue;
    Hyperlink moved = h;
    moved.firstRow = uint32_t(std::max(h.firstRow, source.firstRow) + dRow);
    moved.firstCol = uint32_t(std::max(h.firstCol, source.firstCol) + dCol);
    moved.lastRow = uint32_t(std::min(h.lastRow, source.lastRow) + dRow);
    moved.lastCol = uint32_t(std::min(h.lastCol, source.lastCol) + dCol);
    to.push_back(std::move(moved));
  }
}

}  // namespace tw::sheet
