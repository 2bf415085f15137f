#include "dialogs/matrix_rain.h"

#include <QPainter>

namespace tw::dialogs {
namespace {

int RandomIn(std::mt19937& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

// A character on a black cell; a glyph taller than the cell is cut off rather than spill over.
void DrawCell(QPainter& painter, const QRect& cell, QChar character, const QColor& color) {
  painter.fillRect(cell, Qt::black);
  painter.setClipRect(cell);
  painter.setPen(color);
  painter.drawText(cell, Qt::AlignCenter, QString(character));
  painter.setClipping(false);
}

}  // namespace

void InitMatrix(MatrixState& state) {
  state.charWidth = 8;
  state.charHeight = 12;
  state.matrixWidth = state.bitmapWidth / state.charWidth;
  state.matrixHeight = state.bitmapHeight / state.charHeight;
  InitDrops(state);
}

void InitDrops(MatrixState& state) {
  state.drops.clear();
  state.drops.reserve(static_cast<size_t>(std::min(kMaxDrops, 2 * std::max(state.matrixWidth, 0))));
  for (int i = 0; i < 2 * state.matrixWidth; ++i) AddDrop(state);
}

void AddDrop(MatrixState& state) {
  const int count = static_cast<int>(state.drops.size());
  if (count >= kMaxDrops || state.matrixWidth <= 0) return;
  Drop drop;
  drop.column = count % state.matrixWidth;
  drop.row = RandomIn(state.random, 0, std::max(state.matrixHeight - 1, 0));
  drop.period = RandomIn(state.random, 1, 3);
  drop.brightness = RandomIn(state.random, 0, 99);
  state.drops.push_back(drop);
}

int ErasedRow(int row, int matrixHeight) {
  if (matrixHeight < 0) return 0;
  int e = row - 40;
  while (e < 0) e += matrixHeight + 1;
  return e;
}

DropColors ColorsFor(int brightness) {
  const int b = brightness * 255 / 100;
  const int d = b / 3;
  return {QColor(b * 150 / 255, b, b * 100 / 255), QColor(d * 150 / 255, d, d * 100 / 255)};
}

void DrawDropChar(QPainter& painter, const MatrixState& state, const Drop& drop, QChar character) {
  const int w = state.charWidth;
  const int h = state.charHeight;
  const int x = drop.column * w;
  painter.fillRect(QRect(x, ErasedRow(drop.row, state.matrixHeight) * h, w, h), Qt::black);
  const DropColors colors = ColorsFor(drop.brightness);
  if (drop.row > 0) DrawCell(painter, QRect(x, (drop.row - 1) * h, w, h), character, colors.trail);
  DrawCell(painter, QRect(x, drop.row * h, w, h), character, colors.head);
}

void StepMatrix(MatrixState& state, QPainter& painter) {
  const int charCount = static_cast<int>(state.matrixChars.size());
  for (Drop& drop : state.drops) {
    const QChar character = charCount > 0 ? state.matrixChars[RandomIn(state.random, 0, charCount - 1)] : QChar(' ');
    DrawDropChar(painter, state, drop, character);
    if (state.tickCount % drop.period == 0) {
      ++drop.row;
      if (drop.row > state.matrixHeight + 1) {
        drop.row = 0;
        drop.period = RandomIn(state.random, 1, 3);
        drop.brightness = RandomIn(state.random, 0, 99);
      }
    }
  }
  ++state.tickCount;
}

}  // namespace tw::dialogs
