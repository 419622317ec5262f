#pragma once

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>

#include "platform/Geometry.h"

namespace tw::x11 {

// The one conversion between the X server's root coordinates (pixels, origin at root's top left)
// and the two spaces the system's code uses, both in device-independent pixels:
//   window coordinates: origin at the primary monitor's top left, y down;
//   screen coordinates: origin at the primary monitor's bottom left, y up.
// Qt's own logical coordinates keep each screen's native origin and scale from there; the
// widget geometry of our panels goes through qtFromRoot/rootFromQt.
class CoordinateSpace {
public:
    CoordinateSpace() = default;
    // primaryPx: the primary monitor in root pixels; scale: pixels per device-independent pixel.
    // qtScreensPx: the native rectangles of Qt's screens (for the Qt logical mapping).
    CoordinateSpace(QRect primaryPx, double scale, QList<QRect> qtScreensPx = {});

    // The current space, from Qt's screens and the primary RandR monitor.
    static CoordinateSpace current(const QRect& primaryMonitorPx);

    double scale() const { return scale_; }
    const QRect& primaryPx() const { return primary_; }
    double primaryHeight() const { return primary_.height() / scale_; }

    Point windowPointFromRoot(QPointF px) const;
    QPointF rootPointFromWindow(Point p) const;
    Rect windowFromRoot(const QRect& px) const;
    QRect rootFromWindow(const Rect& r) const;  // rounded to whole pixels

    Rect screenFromWindow(const Rect& r) const;
    Rect windowFromScreen(const Rect& r) const;
    Point screenPointFromWindow(Point p) const;
    Point windowPointFromScreen(Point p) const;

    Rect screenFromRoot(const QRect& px) const { return screenFromWindow(windowFromRoot(px)); }
    QRect rootFromScreen(const Rect& r) const { return rootFromWindow(windowFromScreen(r)); }
    Point screenPointFromRoot(QPointF px) const { return screenPointFromWindow(windowPointFromRoot(px)); }

    // Qt logical coordinates of a root rectangle and back (by the screen holding its centre).
    QRect qtFromRoot(const QRect& px) const;
    QRect rootFromQt(const QRect& logical) const;

private:
    QRect qtScreenFor(QPoint nativePoint) const;

    QRect primary_;
    double scale_ = 1;
    QList<QRect> qtScreens_;
};

}  // namespace tw::x11
