// The falling-characters background of the about box: a grid of 8 x 12 pixel cells in which drops of
// characters move down at their own pace, each leaving a dim trail and blanking a cell far behind it.
#pragma once

#include <QColor>
#include <QString>

#include <random>
#include <vector>

class QPainter;

namespace tw::dialogs {

struct Drop {
  int column = 0;      // 0 .. matrixWidth - 1
  int row = 0;         // row of the head, 0 .. matrixHeight + 1
  int period = 1;      // 1 .. 3: moves on every tick that is a multiple of it
  int brightness = 0;  // 0 .. 99, percent
};

inline constexpr int kMaxDrops = 5000;

struct MatrixState {
  QString matrixChars;
  int matrixWidth = 0;
  int matrixHeight = 0;
  int charWidth = 8;
  int charHeight = 12;
  int bitmapWidth = 0;   // size of the animated area, taken once when the animation starts
  int bitmapHeight = 0;
  std::vector<Drop> drops;  // never more than kMaxDrops
  int tickCount = 0;
  std::mt19937 random{std::random_device{}()};
};

// Sizes the grid from the stored bitmap size and deals out two drops per column.
void InitMatrix(MatrixState& state);
void InitDrops(MatrixState& state);
void AddDrop(MatrixState& state);

// The row blanked behind a drop whose head is at `row`: 40 rows back, wrapping round the grid.
int ErasedRow(int row, int matrixHeight);

struct DropColors {
  QColor head;
  QColor trail;
};
DropColors ColorsFor(int brightness);

// Blanks the cell far behind the drop, draws the trail character above the head (not for row 0) and
// the head character, each on a black cell.
void DrawDropChar(QPainter& painter, const MatrixState& state, const Drop& drop, QChar character);

// One animation tick: every drop draws a random character of matrixChars, then moves on if its period
// says so; a drop that leaves the grid starts again at the top with a new period and brightness.
void StepMatrix(MatrixState& state, QPainter& painter);

}  // namespace tw::dialogs
