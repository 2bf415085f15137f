#include "spreadsheet/model/notes.h"

#include <algorithm>

#include "spreadsheet/model/model.h"

namespace tw::sheet {

namespace {

bool inside(const Range& r, uint32_t row, uint32_t col) {
  return row >= r.firstRow && row <= r.lastRow && col >= r.firstCol && col <= r.lastCol;
}

uint32_t movedOnGrid(uint32_t v, int64_t by, uint32_t limit) {
  return uint32_t(std::clamp<int64_t>(int64_t(v) + by, 0, int64_t(limit) - 1));
}

}  // namespace

NoteAnchor defaultNoteAnchor(uint32_t row, uint32_t col) {
  // Beside the cell, a little above it, three columns wide and four rows high, kept on the grid.
  const uint32_t left = std::min(col + 1, kMaxCols - 3), top = row == 0 ? 0 : std::min(row - 1, kMaxRows - 5);
  return {left, 15, top, row == 0 ? 2u : 10u, left + 2, 15, top + 4, 16};
}

void pasteNotes(const std::vector<Note>& from, const Range& source, const Range& area, int64_t dRow,
                int64_t dCol, std::vector<Note>& to) {
  std::erase_if(to, [&](const Note& n) { return inside(area, n.row, n.col); });
  for (const Note& n : from) {
    if (!inside(source, n.row, n.col)) continue;
    Note moved = n;
    moved.row = uint32_t(n.row + dRow);
    moved.col = uint32_t(n.col + dCol);
    if (n.anchor) {
      NoteAnchor& a = *moved.anchor;
      for (size_t k = 0; k < 8; k += 4) {
        a[k] = movedOnGrid(a[k], dCol, kMaxCols);
        a[k + 2] = movedOnGrid(a[k + 2], dRow, kMaxRows);
      }
    }
    to.push_back(std::move(moved));
  }
}

}  // namespace tw::sheet
