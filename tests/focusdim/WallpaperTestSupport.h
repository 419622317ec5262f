#pragma once

// Fixtures for the wallpaper tests: files, property lists, zip archives and HEIC pictures.

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QVariant>
#include <optional>

#include <archive.h>
#include <archive_entry.h>
#include <libheif/heif.h>
#include <locale.h>

#include "BinaryPlistWriter.h"
#include "TestSupport.h"
#include "platform/common/PropertyList.h"

namespace tw::test {

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray pngBytes(QColor color = Qt::red, int width = 8, int height = 8)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QByteArray webpBytes(QColor color, int width = 8, int height = 8)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "WEBP", 100);
    return bytes;
}

// A vector picture of one colour with that natural size.
inline QByteArray svgBytes(QColor color, int width, int height)
{
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
               "viewBox=\"0 0 %1 %2\"><rect width=\"%1\" height=\"%2\" fill=\"%3\"/></svg>")
        .arg(width)
        .arg(height)
        .arg(color.name())
        .toUtf8();
}

inline QByteArray binaryPlist(const QVariantMap& dict)
{
    return bplist::write(dict);
}

inline QByteArray xmlPlist(const QVariantMap& dict)
{
    return PropertyList::toXml(dict);
}

struct ZipMember {
    QString name;
    QByteArray content;
    std::optional<QString> linkTarget = std::nullopt;
    QByteArray rawName = {};  // the member's name as bytes, in place of `name`, for names that are not UTF-8
};

inline bool makeZip(const QString& path, const QList<ZipMember>& members)
{
    // Raw names are stored as they are (no UTF-8 flag) only when the writer's locale is C.
    struct CLocale {
        locale_t c = newlocale(LC_CTYPE_MASK, "C", locale_t(0));
        locale_t old = uselocale(c);
        ~CLocale()
        {
            uselocale(old);
            freelocale(c);
        }
    } cLocale;
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    for (const ZipMember& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.rawName.isEmpty() ? m.name.toUtf8().constData() : m.rawName.constData());
        if (m.linkTarget) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, m.linkTarget->toUtf8().constData());
            archive_entry_set_perm(e, 0777);
            archive_entry_set_size(e, 0);
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            archive_entry_set_size(e, m.content.size());
        }
        archive_write_header(a, e);
        if (!m.linkTarget && !m.content.isEmpty())
            archive_write_data(a, m.content.constData(), size_t(m.content.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return true;
}

inline QByteArray zipBytes(const QString& scratchFolder, const QList<ZipMember>& members)
{
    const QString path = scratchFolder + QStringLiteral("/archive-%1.zip").arg(QDateTime::currentMSecsSinceEpoch());
    QDir().mkpath(scratchFolder);
    makeZip(path, members);
    QByteArray bytes = readFile(path);
    QFile::remove(path);
    return bytes;
}

// A thumbnail to store with one frame, drawn in its own colour so that a test can tell it.
struct HeicThumbnail {
    int frame = 0;
    QColor colour;
    int size = 32;
};

// Writes a HEIC file with one top-level image per colour; the first carries `xmp`.
inline bool makeHeic(const QString& path, const QList<QColor>& frames, const QByteArray& xmp, int width = 64,
                     int height = 64, std::optional<HeicThumbnail> thumbnail = std::nullopt,
                     heif_compression_format format = heif_compression_HEVC)
{
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(ctx, format, &encoder).code != heif_error_Ok) {
        heif_context_free(ctx);
        return false;
    }
    heif_encoder_set_lossy_quality(encoder, 50);
    const auto filled = [&](QColor colour) {
        heif_image* image = nullptr;
        heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = plane + y * stride + x * 3;
                p[0] = uint8_t(colour.red());
                p[1] = uint8_t(colour.green());
                p[2] = uint8_t(colour.blue());
            }
        return image;
    };
    bool ok = true;
    for (int i = 0; i < frames.size() && ok; ++i) {
        heif_image* image = filled(frames[i]);
        heif_image_handle* handle = nullptr;
        ok = heif_context_encode_image(ctx, image, encoder, nullptr, &handle).code == heif_error_Ok;
        if (ok && thumbnail && thumbnail->frame == i) {
            heif_image* small = filled(thumbnail->colour);
            heif_image_handle* thumb = nullptr;
            ok = heif_context_encode_thumbnail(ctx, small, handle, encoder, nullptr, thumbnail->size, &thumb).code ==
                 heif_error_Ok;
            if (thumb)
                heif_image_handle_release(thumb);
            heif_image_release(small);
        }
        if (ok && i == 0) {
            heif_context_set_primary_image(ctx, handle);
            if (!xmp.isEmpty())
                ok = heif_context_add_XMP_metadata(ctx, handle, xmp.constData(), int(xmp.size())).code == heif_error_Ok;
        }
        if (handle)
            heif_image_handle_release(handle);
        heif_image_release(image);
    }
    heif_encoder_release(encoder);
    ok = ok && heif_context_write_to_file(ctx, QFile::encodeName(path).constData()).code == heif_error_Ok;
    heif_context_free(ctx);
    return ok;
}

// An XMP packet holding apple_desktop attributes, in the given order.
inline QByteArray desktopXmp(const QList<std::pair<QString, QByteArray>>& tags)
{
    QByteArray attributes;
    for (const auto& [name, value] : tags)
        attributes += " apple_desktop:" + name.toUtf8() + "=\"" + value + "\"";
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
           "xmlns:apple_desktop=\"http://ns.apple.com/namespace/1.0/\"" +
           attributes + "/></rdf:RDF></x:xmpmeta>";
}

}  // namespace tw::test
