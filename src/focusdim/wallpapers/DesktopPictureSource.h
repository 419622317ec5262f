#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace tw {

// One metadata tag of a desktop picture's first frame (its XMP), e.g. apple_desktop:apr.
struct DesktopPictureTag {
    QString prefix;
    QString name;
    std::optional<QString> text;  // absent when the value is not plain text
};

// An opened image file with its frames: HEIC through libheif (its top-level images are the
// frames), every other format through Qt's image readers. Safe to use on any one thread.
class DesktopPictureSource {
public:
    // Nothing when the file cannot be opened as an image. HEIC is told by its content.
    static std::unique_ptr<DesktopPictureSource> open(const QString& path);
    virtual ~DesktopPictureSource() = default;

    virtual int count() const = 0;
    // The tags of frame 0's metadata in document order; absent when it has none.
    virtual std::optional<QList<DesktopPictureTag>> metadata() const = 0;
    // Frame `index` turned upright and, with a maximum, scaled so that its longest side is at
    // most that many pixels (a scalable image: exactly that many). Absent when the frame cannot
    // be decoded or is too large to hold.
    virtual std::optional<QImage> image(int index, std::optional<int> maxPixelSize) const = 0;
    // A preview of frame `index`, at most `maxPixelSize` on its longest side: the file's own
    // thumbnail of that frame when it has one (never enlarged), else the frame scaled.
    virtual std::optional<QImage> thumbnailImage(int index, int maxPixelSize) const
    {
        return image(index, maxPixelSize);
    }
    // Frame `index`'s size, upright, without decoding it; a scalable image's natural size.
    virtual std::optional<QSize> frameSize(int index) const = 0;
    // A vector image (SVG), drawn sharp at any size.
    virtual bool isScalable() const { return false; }
    // Frame `index` scaled just enough to still cover `pixels` (a screen's pixel size): scaled
    // down, never up, except a scalable image, which is drawn at that size.
    std::optional<QImage> imageCovering(int index, QSize pixels) const;

    // Decoded images above this many bytes are refused.
    static constexpr qint64 allocationLimit = qint64(128) << 20;
    // Files above this many bytes are not opened.
    static constexpr qint64 fileLimit = qint64(1) << 30;
};

// Reads the tags of an XMP packet with the given prefix, in document order.
QList<DesktopPictureTag> xmpTags(const QByteArray& xmp, const QString& prefix);

}  // namespace tw
