#include "settings/WallpaperTile.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "platform/Platform.h"
#include "platform/common/Drawing.h"
#include "platform/common/Formatting.h"

namespace tw {

namespace {

constexpr double kCornerRadius = 8;
constexpr double kBadgeInset = 6;
constexpr double kProgressBarHeight = 4;
constexpr double kTitleSpacing = 4;

// The thin material the badges sit on: a wash of the window colour that lets the picture through.
QColor badgeMaterial(bool dark)
{
    return dark ? QColor(30, 30, 30, 165) : QColor(255, 255, 255, 175);
}

QColor withOpacity(QColor c, double opacity)
{
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

// Scales the image to cover the rectangle, centred, as an aspect fill does.
QRectF coverRect(const QSizeF& image, const QRectF& frame)
{
    if (image.isEmpty())
        return frame;
    const double scale = std::max(frame.width() / image.width(), frame.height() / image.height());
    const QSizeF size = image * scale;
    return QRectF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2, size.width(),
                  size.height());
}

}  // namespace

WallpaperTile::WallpaperTile(Platform& platform, QWidget* parent) : QWidget(parent), platform_(platform)
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void WallpaperTile::setContent(const Content& content)
{
    if (content == content_)
        return;
    if (content.previewURL != content_.previewURL) {
        image_.reset();
        thumbnailRequested_ = false;
    }
    content_ = content;
    setToolTip(helpText());
    update();
}

void WallpaperTile::tapAction()
{
    if (content_.progress)
        return;
    if (onTap_)
        onTap_();
}

QString WallpaperTile::helpText() const
{
    if (content_.downloadSize)
        return QStringLiteral("Download (") + Format::byteCount(*content_.downloadSize) +
               QStringLiteral(") and use it");
    return content_.title;
}

QString WallpaperTile::badgeText() const
{
    if (content_.progress || !content_.downloadSize)
        return QString();
    return content_.failed ? QStringLiteral("Retry") : Format::byteCount(*content_.downloadSize);
}

int WallpaperTile::captionHeight()
{
    return QFontMetrics(Style::font(TextStyle::Caption)).height();
}

int WallpaperTile::tileHeight()
{
    return previewHeight + int(kTitleSpacing) + captionHeight();
}

QSize WallpaperTile::sizeHint() const
{
    return QSize(160, tileHeight());
}

QSize WallpaperTile::minimumSizeHint() const
{
    return QSize(10, tileHeight());
}

void WallpaperTile::loadThumbnail()
{
    if (image_ || !content_.previewURL || thumbnailRequested_)
        return;
    thumbnailRequested_ = true;
    const QString path = *content_.previewURL;
    Dispatch& dispatch = platform_.dispatch();
    // The tile may be gone by the time the image is made: the result then finds no one.
    QPointer<WallpaperTile> self(this);
    dispatch.globalQueue(QualityOfService::UserInitiated).async([&dispatch, self, path] {
        std::optional<QImage> image = WallpaperLibrary::thumbnail(path, thumbnailPixelSize);
        dispatch.async([self, path, image = std::move(image)] {
            if (!self || self->content_.previewURL != path || !image)
                return;
            self->image_ = image;
            self->update();
        });
    });
}

void WallpaperTile::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Shown again, a tile still without a thumbnail asks once more.
    thumbnailRequested_ = false;
}

void WallpaperTile::paintEvent(QPaintEvent*)
{
    // Drawing is what shows the tile in the scroll area; only then is its thumbnail made.
    loadThumbnail();

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Appearance appearance = appearanceOf(palette());
    const bool dark = appearance == Appearance::Dark;
    const QColor accent = color(SemanticColor::Accent, appearance);

    const QRectF preview(0, 0, width(), previewHeight);
    QPainterPath clip;
    clip.addRoundedRect(preview, kCornerRadius, kCornerRadius);
    p.save();
    p.setClipPath(clip);
    if (image_)
        p.drawImage(coverRect(image_->deviceIndependentSize(), preview), *image_);
    else
        p.fillRect(preview, QColor(142, 142, 147, 51));
    p.restore();

    const bool chosen = content_.isChosen.value_or(false);
    // The border lies inside the edge.
    const double borderWidth = chosen ? 3 : 1;
    const double half = borderWidth / 2;
    p.setPen(QPen(chosen ? accent : withOpacity(color(SemanticColor::SecondaryLabel, appearance), 0.4), borderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(preview.adjusted(half, half, -half, -half), kCornerRadius - half, kCornerRadius - half);

    if (chosen) {
        // White check on an accent disc: the symbol's cut-out check shows the white disc below.
        const double side = Style::pixelSize(TextStyle::Title2);
        const QRectF box(preview.right() - kBadgeInset - side, preview.top() + kBadgeInset, side, side);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(box.center(), side * 9.5 / 24, side * 9.5 / 24);
        p.drawImage(box.topLeft(),
                    symbolImage(QStringLiteral("checkmark.circle.fill"), side, accent, devicePixelRatioF()));
    }

    paintBadge(p, preview, dark);

    const QFont caption = Style::font(TextStyle::Caption);
    p.setFont(caption);
    p.setPen(textColor(SemanticColor::SecondaryLabel, appearance));
    const QRectF titleRect(0, previewHeight + kTitleSpacing, width(), captionHeight());
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(caption).elidedText(content_.title, Qt::ElideRight, width()));
}

void WallpaperTile::paintBadge(QPainter& p, const QRectF& preview, bool dark)
{
    const Appearance appearance = dark ? Appearance::Dark : Appearance::Light;
    p.setPen(Qt::NoPen);
    if (content_.progress) {
        const double padding = 8;
        const double height = kProgressBarHeight + 2 * padding;
        const QRectF box(preview.left() + kBadgeInset, preview.bottom() - kBadgeInset - height,
                         preview.width() - 2 * kBadgeInset, height);
        p.setBrush(badgeMaterial(dark));
        p.drawRoundedRect(box, 6, 6);
        const QRectF track = box.adjusted(padding, padding, -padding, -padding);
        const double radius = kProgressBarHeight / 2;
        p.setBrush(withOpacity(color(SemanticColor::SecondaryLabel, appearance), 0.3));
        p.drawRoundedRect(track, radius, radius);
        const double fraction = std::clamp(*content_.progress, 0.0, 1.0);
        if (fraction > 0) {
            p.setBrush(color(SemanticColor::Accent, appearance));
            p.drawRoundedRect(
                QRectF(track.topLeft(), QSizeF(std::max(track.width() * fraction, track.height()), track.height())),
                radius, radius);
        }
        return;
    }
    const QString text = badgeText();
    if (text.isEmpty())
        return;
    const QFont font = Style::font(TextStyle::Caption);
    const QFontMetricsF metrics(font);
    const double symbolSide = Style::pixelSize(TextStyle::Caption);
    const double gap = 4;
    const double width = symbolSide + gap + metrics.horizontalAdvance(text) + 12;
    const double height = std::max(symbolSide, metrics.height()) + 6;
    const QRectF box(preview.right() - kBadgeInset - width, preview.bottom() - kBadgeInset - height, width, height);
    p.setBrush(badgeMaterial(dark));
    p.drawRoundedRect(box, height / 2, height / 2);
    const QColor label = color(SemanticColor::Label, appearance);
    const QString symbol =
        content_.failed ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("arrow.down.circle.fill");
    p.drawImage(QPointF(box.left() + 6, box.center().y() - symbolSide / 2),
                symbolImage(symbol, symbolSide, label, devicePixelRatioF()));
    p.setFont(font);
    p.setPen(label);
    p.drawText(QRectF(box.left() + 6 + symbolSide + gap, box.top(), metrics.horizontalAdvance(text) + 1, box.height()),
               Qt::AlignLeft | Qt::AlignVCenter, text);
}

void WallpaperTile::mouseReleaseEvent(QMouseEvent* event)
{
    // The whole rectangle takes taps.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tapAction();
    QWidget::mouseReleaseEvent(event);
}

}  // namespace tw
