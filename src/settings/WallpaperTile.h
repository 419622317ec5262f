#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace tw {

class Platform;

// One picture of the wallpaper picker: its preview with the chosen ring and checkmark, a badge
// for a download (its size, its progress, or "Retry" after a failure), and its title.
class WallpaperTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int previewHeight = 110;
    static constexpr int thumbnailPixelSize = 480;

    struct Content {
        QString title;
        std::optional<QString> previewURL;
        // Present only for a system picture that must be downloaded first.
        std::optional<qint64> downloadSize;
        std::optional<double> progress;
        bool failed = false;
        // Rotation mode only: the picture is in the rotation list.
        std::optional<bool> isChosen;
        bool operator==(const Content&) const = default;
    };

    explicit WallpaperTile(Platform& platform, QWidget* parent = nullptr);
    // The preview, the gap and one caption line.
    static int tileHeight();

    // Repaints on a change; a new preview file drops the thumbnail and loads it again.
    void setContent(const Content& content);
    const Content& content() const { return content_; }
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    const std::optional<QImage>& image() const { return image_; }

    // A tap does nothing while a download runs.
    void tapAction();
    QString helpText() const;
    // The badge's text: empty without a download size or while the progress shows.
    QString badgeText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void loadThumbnail();
    void paintBadge(QPainter& painter, const QRectF& preview, bool dark);
    static int captionHeight();

    Platform& platform_;
    Content content_;
    std::function<void()> onTap_;
    std::optional<QImage> image_;
    // A thumbnail was asked for since the tile was last shown.
    bool thumbnailRequested_ = false;
};

}  // namespace tw
