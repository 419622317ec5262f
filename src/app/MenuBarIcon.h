#pragma once

#include <QColor>
#include <QImage>

namespace tw {

// The menu-bar label's two-windows icon: 18 x 18 points, drawn in `color` (the menu bar's text
// colour) at the given device pixel ratio.
QImage menuBarIconImage(const QColor& color, double devicePixelRatio = 1.0);

// The text the label shows in the "line" style.
inline constexpr const char* kMenuBarLineLabel = " | ";

}  // namespace tw
