// Small pieces the dialogs' windows share.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QSize>
#include <QString>

class QWidget;

namespace tw::dialogs {

// The designs' Tahoma at a height in pixels; the font system substitutes where Tahoma is missing.
QFont DesignFont(int pixelHeight, bool bold = false);

// An SVG picture rendered sharply at `size` logical pixels for a screen of `devicePixelRatio`.
QPixmap RenderSvg(const QString& path, QSize size, qreal devicePixelRatio);

// Moves a top-level window to the middle of the screen it is on.
void CentreOnScreen(QWidget* window);

}  // namespace tw::dialogs
