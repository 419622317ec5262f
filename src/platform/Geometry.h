#pragma once

#include <QtGlobal>

namespace tw {

// One unit everywhere: device-independent pixels. Screen coordinates have their origin at the
// bottom left of the primary display (y up); window coordinates at its top left (y down).
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    Rect intersected(const Rect& o) const;
    bool intersects(const Rect& o) const { return !intersected(o).isEmpty(); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

inline Rect Rect::intersected(const Rect& o) const
{
    const double l = qMax(x, o.x), t = qMax(y, o.y);
    const double r = qMin(maxX(), o.maxX()), b = qMin(maxY(), o.maxY());
    if (r <= l || b <= t)
        return {};
    return {l, t, r - l, b - t};
}

}  // namespace tw
