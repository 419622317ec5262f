#include "Coordinates.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace tw::x11 {

CoordinateSpace::CoordinateSpace(QRect primaryPx, double scale, QList<QRect> qtScreensPx)
    : primary_(primaryPx), scale_(scale > 0 ? scale : 1), qtScreens_(std::move(qtScreensPx))
{
}

CoordinateSpace CoordinateSpace::current(const QRect& primaryMonitorPx)
{
    QList<QRect> native;
    double scale = 1;
    if (qGuiApp) {
        if (QScreen* primary = QGuiApplication::primaryScreen())
            scale = primary->devicePixelRatio();
        for (QScreen* s : QGuiApplication::screens()) {
            const QRect g = s->geometry();
            const double dpr = s->devicePixelRatio();
            native.append(
                QRect(g.topLeft(), QSize(int(std::lround(g.width() * dpr)), int(std::lround(g.height() * dpr)))));
        }
    }
    QRect primary = primaryMonitorPx;
    if (primary.isEmpty() && !native.isEmpty())
        primary = native.front();
    return CoordinateSpace(primary, scale, native);
}

Point CoordinateSpace::windowPointFromRoot(QPointF px) const
{
    return {(px.x() - primary_.x()) / scale_, (px.y() - primary_.y()) / scale_};
}

QPointF CoordinateSpace::rootPointFromWindow(Point p) const
{
    return {p.x * scale_ + primary_.x(), p.y * scale_ + primary_.y()};
}

Rect CoordinateSpace::windowFromRoot(const QRect& px) const
{
    const Point o = windowPointFromRoot(px.topLeft());
    return {o.x, o.y, px.width() / scale_, px.height() / scale_};
}

QRect CoordinateSpace::rootFromWindow(const Rect& r) const
{
    const QPointF tl = rootPointFromWindow({r.x, r.y});
    const QPointF br = rootPointFromWindow({r.maxX(), r.maxY()});
    const int x = int(std::lround(tl.x())), y = int(std::lround(tl.y()));
    return QRect(x, y, int(std::lround(br.x())) - x, int(std::lround(br.y())) - y);
}

Rect CoordinateSpace::screenFromWindow(const Rect& r) const
{
    return {r.x, primaryHeight() - r.maxY(), r.width, r.height};
}

Rect CoordinateSpace::windowFromScreen(const Rect& r) const
{
    return {r.x, primaryHeight() - r.maxY(), r.width, r.height};
}

Point CoordinateSpace::screenPointFromWindow(Point p) const
{
    return {p.x, primaryHeight() - p.y};
}

Point CoordinateSpace::windowPointFromScreen(Point p) const
{
    return {p.x, primaryHeight() - p.y};
}

QRect CoordinateSpace::qtScreenFor(QPoint nativePoint) const
{
    for (const QRect& s : qtScreens_)
        if (s.contains(nativePoint))
            return s;
    // Off every screen: the nearest one by centre distance.
    QRect best;
    qint64 bestDist = -1;
    for (const QRect& s : qtScreens_) {
        const QPoint d = s.center() - nativePoint;
        const qint64 dist = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (bestDist < 0 || dist < bestDist) {
            best = s;
            bestDist = dist;
        }
    }
    return best.isNull() ? primary_ : best;
}

QRect CoordinateSpace::qtFromRoot(const QRect& px) const
{
    const QRect s = qtScreenFor(px.center());
    const QPoint o = s.topLeft();
    const int x = o.x() + int(std::lround((px.x() - o.x()) / scale_));
    const int y = o.y() + int(std::lround((px.y() - o.y()) / scale_));
    return QRect(x, y, int(std::lround(px.width() / scale_)), int(std::lround(px.height() / scale_)));
}

QRect CoordinateSpace::rootFromQt(const QRect& logical) const
{
    // Find the screen whose logical rectangle holds the centre.
    for (const QRect& s : qtScreens_) {
        const QRect logicalScreen(s.topLeft(),
                                  QSize(int(std::lround(s.width() / scale_)), int(std::lround(s.height() / scale_))));
        if (logicalScreen.contains(logical.center()) || qtScreens_.size() == 1) {
            const QPoint o = s.topLeft();
            return QRect(o.x() + int(std::lround((logical.x() - o.x()) * scale_)),
                         o.y() + int(std::lround((logical.y() - o.y()) * scale_)),
                         int(std::lround(logical.width() * scale_)), int(std::lround(logical.height() * scale_)));
        }
    }
    return QRect(int(std::lround(logical.x() * scale_)), int(std::lround(logical.y() * scale_)),
                 int(std::lround(logical.width() * scale_)), int(std::lround(logical.height() * scale_)));
}

}  // namespace tw::x11
