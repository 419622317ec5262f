#include "focusdim/wallpapers/DesktopPictureSource.h"

#include <QFile>
#include <QImageReader>
#include <QXmlStreamReader>

#include <libheif/heif.h>

#include "focusdim/wallpapers/HeifCodedSizes.h"
#include "platform/common/Logging.h"
#include "platform/common/RegularFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>
#include <vector>

namespace tw {

namespace {

const QString kDesktopPrefix = QStringLiteral("apple_desktop");

QSize withLongestSide(QSize size, int pixels)
{
    const double scale = double(pixels) / std::max(size.width(), size.height());
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

const Logger& logger()
{
    return Logger::get(QStringLiteral("wallpapers"));
}

QSize fitting(QSize size, std::optional<int> maxPixelSize)
{
    if (!maxPixelSize || *maxPixelSize <= 0 || std::max(size.width(), size.height()) <= *maxPixelSize)
        return size;
    return withLongestSide(size, *maxPixelSize);
}

// Averages factor x factor blocks of an interleaved 8-bit image: a cheap first step, so that a
// huge frame is never converted or smooth-scaled whole.
QImage boxShrink(const uint8_t* data, int width, int height, int stride, int channels, int factor,
                 QImage::Format format)
{
    const int w = width / factor, h = height / factor;
    QImage out(w, h, format);
    if (out.isNull())
        return out;
    std::vector<uint32_t> sums(size_t(w) * size_t(channels));
    const uint32_t area = uint32_t(factor) * uint32_t(factor);
    for (int oy = 0; oy < h; ++oy) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int dy = 0; dy < factor; ++dy) {
            const uint8_t* row = data + qsizetype(oy * factor + dy) * stride;
            for (int ox = 0; ox < w; ++ox) {
                const uint8_t* p = row + qsizetype(ox) * factor * channels;
                uint32_t* sum = sums.data() + size_t(ox) * size_t(channels);
                for (int dx = 0; dx < factor; ++dx, p += channels)
                    for (int c = 0; c < channels; ++c)
                        sum[c] += p[c];
            }
        }
        uint8_t* dst = out.scanLine(oy);
        for (size_t i = 0; i < sums.size(); ++i)
            dst[i] = uint8_t((sums[i] + area / 2) / area);
    }
    return out;
}

// ---------------------------------------------------------------- HEIC

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
using HeifContext = std::unique_ptr<heif_context, ContextDeleter>;
using HeifHandle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using HeifImage = std::unique_ptr<heif_image, ImageDeleter>;

// libheif reads the opened file through this, at its own position.
struct HeifStream {
    RegularFile file;
    int64_t position = 0;

    static const heif_reader& reader()
    {
        static const heif_reader r = {
            1,
            [](void* self) { return static_cast<HeifStream*>(self)->position; },
            [](void* data, size_t size, void* self) {
                auto* s = static_cast<HeifStream*>(self);
                if (s->file.readAt(s->position, static_cast<char*>(data), qint64(size)) != qint64(size))
                    return 1;
                s->position += int64_t(size);
                return 0;
            },
            [](int64_t position, void* self) {
                auto* s = static_cast<HeifStream*>(self);
                if (position < 0 || position > s->file.size())
                    return 1;
                s->position = position;
                return 0;
            },
            [](int64_t target, void* self) {
                return target <= static_cast<HeifStream*>(self)->file.size() ? heif_reader_grow_status_size_reached
                                                                             : heif_reader_grow_status_size_beyond_eof;
            },
        };
        return r;
    }
};

// Desktop pictures are at most 8K; libheif refuses a larger declared side before it allocates.
constexpr int kMaxDeclaredSide = 16384;

class HeifSource : public DesktopPictureSource {
public:
    static std::unique_ptr<HeifSource> open(const QString& path, RegularFile file)
    {
        // The decoder allocates what the coded stream says, whatever the file declares: that is
        // checked against the limit before anything is decoded.
        if (const auto refusal = heifRefusal(file, allocationLimit)) {
            logger().error(QStringLiteral("picture refused: %1: %2").arg(path, *refusal));
            return nullptr;
        }
        auto stream = std::make_unique<HeifStream>();
        stream->file = std::move(file);
        HeifContext context(heif_context_alloc());
        if (!context)
            return nullptr;
        heif_context_set_maximum_image_size_limit(context.get(), kMaxDeclaredSide);
        if (heif_context_read_from_reader(context.get(), &HeifStream::reader(), stream.get(), nullptr).code !=
            heif_error_Ok)
            return nullptr;
        // Desktop pictures are grids of tiles, decoded side by side.
        heif_context_set_max_decoding_threads(context.get(), int(std::max(1u, std::thread::hardware_concurrency())));
        const int n = heif_context_get_number_of_top_level_images(context.get());
        if (n <= 0)
            return nullptr;
        std::vector<heif_item_id> ids(static_cast<size_t>(n));
        heif_context_get_list_of_top_level_image_IDs(context.get(), ids.data(), n);
        auto source = std::make_unique<HeifSource>();
        source->path_ = path;
        source->stream_ = std::move(stream);
        source->context_ = std::move(context);
        source->ids_ = std::move(ids);
        return source;
    }

    int count() const override { return int(ids_.size()); }

    std::optional<QList<DesktopPictureTag>> metadata() const override
    {
        HeifHandle handle = handleAt(0);
        if (!handle)
            return std::nullopt;
        const int n = heif_image_handle_get_number_of_metadata_blocks(handle.get(), "mime");
        if (n <= 0)
            return std::nullopt;
        std::vector<heif_item_id> blocks(static_cast<size_t>(n));
        heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "mime", blocks.data(), n);
        for (heif_item_id block : blocks) {
            const char* type = heif_image_handle_get_metadata_content_type(handle.get(), block);
            if (!type || QByteArray(type) != "application/rdf+xml")
                continue;
            QByteArray xmp(qsizetype(heif_image_handle_get_metadata_size(handle.get(), block)), '\0');
            if (heif_image_handle_get_metadata(handle.get(), block, xmp.data()).code != heif_error_Ok)
                return std::nullopt;
            return xmpTags(xmp, kDesktopPrefix);
        }
        return std::nullopt;
    }

    std::optional<QImage> image(int index, std::optional<int> maxPixelSize) const override
    {
        HeifHandle handle = handleAt(index);
        if (!handle)
            return std::nullopt;
        return decode(handle.get(), maxPixelSize);
    }

    std::optional<QImage> thumbnailImage(int index, int maxPixelSize) const override
    {
        HeifHandle handle = handleAt(index);
        if (!handle)
            return std::nullopt;
        // The frame's own thumbnail, the largest when it has several: a preview of a many-megapixel
        // picture without decoding it whole.
        const int n = heif_image_handle_get_number_of_thumbnails(handle.get());
        if (n > 0) {
            std::vector<heif_item_id> ids(static_cast<size_t>(n));
            heif_image_handle_get_list_of_thumbnail_IDs(handle.get(), ids.data(), n);
            HeifHandle largest;
            qint64 largestArea = 0;
            for (heif_item_id id : ids) {
                heif_image_handle* raw = nullptr;
                if (heif_image_handle_get_thumbnail(handle.get(), id, &raw).code != heif_error_Ok)
                    continue;
                HeifHandle thumbnail(raw);
                const qint64 area = qint64(heif_image_handle_get_width(raw)) * heif_image_handle_get_height(raw);
                if (area > largestArea) {
                    largestArea = area;
                    largest = std::move(thumbnail);
                }
            }
            if (largest)
                if (auto image = decode(largest.get(), maxPixelSize))
                    return image;
        }
        return decode(handle.get(), maxPixelSize);
    }

    std::optional<QSize> frameSize(int index) const override
    {
        HeifHandle handle = handleAt(index);
        if (!handle)
            return std::nullopt;
        return QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    }

private:
    std::optional<QImage> decode(heif_image_handle* handle, std::optional<int> maxPixelSize) const
    {
        const bool alpha = heif_image_handle_has_alpha_channel(handle);
        const int declaredWidth = heif_image_handle_get_width(handle);
        const int declaredHeight = heif_image_handle_get_height(handle);
        const qint64 bytes = qint64(declaredWidth) * declaredHeight * (alpha ? 4 : 3);
        if (bytes <= 0 || bytes > allocationLimit)
            return std::nullopt;
        heif_image* raw = nullptr;
        if (heif_decode_image(handle, &raw, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
                .code != heif_error_Ok)
            return std::nullopt;
        HeifImage decoded(raw);
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
        const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
        const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
        if (!plane || width <= 0 || height <= 0)
            return std::nullopt;
        if (width != declaredWidth || height != declaredHeight) {
            logger().error(QStringLiteral("picture refused: %1: an image declares %2 x %3 but decodes to %4 x %5")
                               .arg(path_, QString::number(declaredWidth), QString::number(declaredHeight),
                                    QString::number(width), QString::number(height)));
            return std::nullopt;
        }
        // libheif has already applied the file's rotation and mirroring.
        const QImage::Format format = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
        const QSize target = fitting(QSize(width, height), maxPixelSize);
        if (target == QSize(width, height))
            return QImage(plane, width, height, stride, format).copy();
        const int factor = std::max(1, std::max(width, height) / (2 * std::max(target.width(), target.height())));
        QImage out = factor > 1 ? boxShrink(plane, width, height, stride, alpha ? 4 : 3, factor, format)
                                : QImage(plane, width, height, stride, format);
        out = out.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (out.isNull())
            return std::nullopt;
        return out;
    }

    HeifHandle handleAt(int index) const
    {
        if (index < 0 || size_t(index) >= ids_.size())
            return nullptr;
        heif_image_handle* h = nullptr;
        if (heif_context_get_image_handle(context_.get(), ids_[size_t(index)], &h).code != heif_error_Ok)
            return nullptr;
        return HeifHandle(h);
    }

    QString path_;
    std::unique_ptr<HeifStream> stream_;  // read by the context: declared first, so it goes last
    HeifContext context_;
    std::vector<heif_item_id> ids_;
};

bool looksLikeHeif(const RegularFile& file)
{
    char head[64];
    const qint64 n = file.readAt(0, head, sizeof head);
    return n >= 12 &&
           heif_check_filetype(reinterpret_cast<const uint8_t*>(head), int(n)) == heif_filetype_yes_supported;
}

// ---------------------------------------------------------------- Qt's readers

// Qt's readers over the opened file, from its start.
class FileReader {
public:
    explicit FileReader(const RegularFile& file)
    {
        if (device_.open(file.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            device_.seek(0);
        reader_.setDevice(&device_);
    }
    QImageReader* operator->() { return &reader_; }

private:
    QFile device_;
    QImageReader reader_;
};

class QtSource : public DesktopPictureSource {
public:
    QtSource(RegularFile file, int count, bool scalable) : file_(std::move(file)), count_(count), scalable_(scalable) {}

    int count() const override { return count_; }
    bool isScalable() const override { return scalable_; }
    std::optional<QList<DesktopPictureTag>> metadata() const override { return std::nullopt; }

    std::optional<QImage> image(int index, std::optional<int> maxPixelSize) const override
    {
        FileReader reader(file_);
        reader->setAutoTransform(true);
        if (index > 0 && !reader->jumpToImage(index))
            return std::nullopt;
        QSize size = reader->size();
        const bool turned = reader->transformation().testFlag(QImageIOHandler::TransformationRotate90);
        if (size.isValid() && !size.isEmpty()) {
            QSize upright = turned ? size.transposed() : size;
            QSize target = scalable_ && maxPixelSize && *maxPixelSize > 0 ? withLongestSide(upright, *maxPixelSize)
                                                                          : fitting(upright, maxPixelSize);
            // A vector image is drawn at the asked size, which may be anything.
            if (scalable_ && qint64(target.width()) * target.height() * 4 > allocationLimit)
                return std::nullopt;
            if (target != upright)
                reader->setScaledSize(turned ? target.transposed() : target);
        }
        QImage out = reader->read();
        if (out.isNull())
            return std::nullopt;
        if (maxPixelSize) {
            const QSize target = fitting(out.size(), maxPixelSize);
            if (target != out.size())
                out = out.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        return out;
    }

    std::optional<QSize> frameSize(int index) const override
    {
        FileReader reader(file_);
        reader->setAutoTransform(true);
        if (index > 0 && !reader->jumpToImage(index))
            return std::nullopt;
        const QSize size = reader->size();
        if (!size.isValid())
            return std::nullopt;
        return reader->transformation().testFlag(QImageIOHandler::TransformationRotate90) ? size.transposed() : size;
    }

private:
    RegularFile file_;
    int count_;
    bool scalable_;
};

}  // namespace

std::unique_ptr<DesktopPictureSource> DesktopPictureSource::open(const QString& path)
{
    // Pictures come from the user's folders and settings: a FIFO or a device there must not
    // block, and nothing is read but through the descriptor that was checked.
    RegularFile file = RegularFile::open(path, fileLimit);
    if (!file.isOpen()) {
        if (file.status() != RegularFile::Status::Missing)
            logger().error(QStringLiteral("picture refused: %1").arg(file.error()));
        return nullptr;
    }
    if (looksLikeHeif(file))
        return HeifSource::open(path, std::move(file));
    int count = 0;
    bool scalable = false;
    {
        FileReader reader(file);
        if (!reader->canRead())
            return nullptr;
        count = reader->imageCount();
        const QByteArray format = reader->format();
        scalable = format == "svg" || format == "svgz";
    }
    return std::make_unique<QtSource>(std::move(file), std::max(1, count), scalable);
}

std::optional<QImage> DesktopPictureSource::imageCovering(int index, QSize pixels) const
{
    const auto size = frameSize(index);
    if (!size || size->isEmpty() || pixels.isEmpty())
        return image(index, std::nullopt);
    const double cover = std::max(double(pixels.width()) / size->width(), double(pixels.height()) / size->height());
    const double scale = isScalable() ? cover : std::min(1.0, cover);
    return image(index, int(std::min(std::ceil(std::max(size->width(), size->height()) * scale), double(INT_MAX))));
}

QList<DesktopPictureTag> xmpTags(const QByteArray& xmp, const QString& prefix)
{
    QList<DesktopPictureTag> tags;
    struct Open {
        qsizetype tag;  // index into tags, or -1 for an element of another prefix
        QString text;
        bool plain = true;
    };
    QList<Open> stack;
    QXmlStreamReader r(xmp);
    while (!r.atEnd()) {
        switch (r.readNext()) {
            case QXmlStreamReader::StartElement: {
                if (!stack.isEmpty())
                    stack.last().plain = false;
                const bool ours = r.prefix() == prefix;
                if (ours)
                    tags.append({prefix, r.name().toString(), std::nullopt});
                stack.append({ours ? tags.size() - 1 : -1, {}, true});
                for (const QXmlStreamAttribute& a : r.attributes())
                    if (a.prefix() == prefix)
                        tags.append({prefix, a.name().toString(), a.value().toString()});
                break;
            }
            case QXmlStreamReader::Characters:
                if (!stack.isEmpty())
                    stack.last().text += r.text();
                break;
            case QXmlStreamReader::EndElement:
                if (!stack.isEmpty()) {
                    const Open o = stack.takeLast();
                    if (o.tag >= 0 && o.plain)
                        tags[o.tag].text = o.text;
                }
                break;
            default:
                break;
        }
    }
    return tags;
}

}  // namespace tw
