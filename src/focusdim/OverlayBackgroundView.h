#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

namespace tw {

// The content of every focus overlay: the wallpaper aspect-filled as if it covered the whole
// display (menu bar included, the part above the view clipped), under black at the darkening's
// alpha; plain black without a picture.
class OverlayBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit OverlayBackgroundView(QWidget* parent = nullptr);

    // Repaints only when the picture, the darkening or the inset changed.
    void update(const std::optional<QImage>& image, double darkening, double topInset);

    const std::optional<QImage>& image() const { return image_; }
    double darkening() const { return darkening_; }
    double topInset() const { return topInset_; }
    int updateCount() const { return updates_; }

    // The darkening as drawn: clamped to [0, 1], a non-finite value as 0.
    static double drawnAlpha(double darkening);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QImage> image_;
    double darkening_ = 0;
    double topInset_ = 0;
    int updates_ = 0;
};

}  // namespace tw
