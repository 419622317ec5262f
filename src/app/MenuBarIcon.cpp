#include "MenuBarIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace tw {

namespace {

constexpr double kSize = 18;

// The icon is specified with the origin at the lower left; Qt's y grows downwards.
QRectF flipped(double x, double y, double w, double h)
{
    return QRectF(x, kSize - y - h, w, h);
}

}  // namespace

QImage menuBarIconImage(const QColor& color, double devicePixelRatio)
{
    const int pixels = int(std::ceil(kSize * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // The back window's outline.
    QPen pen(color, 1.8);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(flipped(5.5, 5.5, 11, 11), 2.6, 2.6);

    // A clear gap of 1.4 points around the front window.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(flipped(1 - 1.4, 1 - 1.4, 11.5 + 2.8, 11.5 + 2.8), 4.0, 4.0);

    // The front window, filled.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setBrush(color);
    painter.drawRoundedRect(flipped(1, 1, 11.5, 11.5), 2.6, 2.6);
    painter.end();
    return image;
}

}  // namespace tw
