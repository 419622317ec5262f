#include "focusdim/OverlayBackgroundView.h"

#include <QPainter>
#include <cmath>

namespace tw {

OverlayBackgroundView::OverlayBackgroundView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

double OverlayBackgroundView::drawnAlpha(double darkening)
{
    if (!std::isfinite(darkening))
        return 0;
    return std::clamp(darkening, 0.0, 1.0);
}

void OverlayBackgroundView::update(const std::optional<QImage>& image, double darkening, double topInset)
{
    const bool sameImage =
        image.has_value() == image_.has_value() && (!image || image->cacheKey() == image_->cacheKey());
    const bool sameDarkening = darkening == darkening_ || (std::isnan(darkening) && std::isnan(darkening_));
    if (sameImage && sameDarkening && topInset == topInset_)
        return;
    image_ = image;
    darkening_ = darkening;
    topInset_ = topInset;
    ++updates_;
    QWidget::update();
}

void OverlayBackgroundView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!image_ || image_->isNull())
        return;
    // Aspect fill into the view extended upwards by the inset; what lies above the view is clipped.
    const QRectF target(0, -topInset_, width(), height() + topInset_);
    const QSizeF source = image_->size();
    const double scale = std::max(target.width() / source.width(), target.height() / source.height());
    const QSizeF drawn = source * scale;
    const QRectF placed(target.center().x() - drawn.width() / 2, target.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(placed, *image_);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(drawnAlpha(darkening_) * 255)));
}

}  // namespace tw
