// The wallpaper catalogue and thumbnails. available() with 300 pictures and 200 catalogue assets
// behind descriptors (the first default-wallpaper read runs it on the main thread): target
// < 10 ms. thumbnail(480) of a 6016 x 6016 HEIC with 16 frames, each with its own 480-pixel
// thumbnail (a picker tile): goal < 1 s.
// Prints medians; the HEIC is written once into the build folder (encoding takes a while).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include <libheif/heif.h>

#include "BenchSupport.h"
#include "focusdim/wallpapers/DesktopPictureSource.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "platform/common/PropertyList.h"
#include "platform/common/SystemFolders.h"

namespace {

using tw::bench::Clock;

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Median wall time, and the median CPU time of this thread (steadier on a loaded machine).
struct Timing {
    double wall = 0, cpu = 0;
};

Timing median(int runs, const std::function<void()>& run)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        const double cpuStart = threadCpuMs();
        run();
        cpu.push_back(threadCpuMs() - cpuStart);
        wall.push_back(tw::bench::millis(start, Clock::now()));
    }
    return {tw::bench::median(wall), tw::bench::median(cpu)};
}

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// 16 frames of a gradient that darkens frame by frame; XMP names frame 15 as the dark one.
bool writeBigHeic(const QString& path, int side, int frames)
{
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 40);
    heif_encoder_set_parameter(encoder, "preset", "ultrafast");
    const QByteArray apr = tw::PropertyList::toXml({{"d", qlonglong(frames - 1)}, {"l", qlonglong(0)}}).toBase64();
    const QByteArray xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "xmlns:apple_desktop=\"http://ns.apple.com/namespace/1.0/\" apple_desktop:apr=\"" +
        apr + "\"/></rdf:RDF></x:xmpmeta>";
    bool ok = true;
    for (int i = 0; i < frames && ok; ++i) {
        heif_image* image = nullptr;
        heif_image_create(side, side, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, side, side, 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        const int shade = 255 - i * 255 / frames;
        for (int y = 0; y < side; ++y) {
            uint8_t* row = plane + qsizetype(y) * stride;
            for (int x = 0; x < side; ++x) {
                row[x * 3] = uint8_t(shade * x / side);
                row[x * 3 + 1] = uint8_t(shade * y / side);
                row[x * 3 + 2] = uint8_t(shade / 2);
            }
        }
        heif_image_handle* handle = nullptr;
        ok = heif_context_encode_image(ctx, image, encoder, nullptr, &handle).code == heif_error_Ok;
        // Each frame with its own 480-pixel thumbnail, as desktop pictures carry them.
        heif_image_handle* thumbnail = nullptr;
        ok = ok &&
             heif_context_encode_thumbnail(ctx, image, handle, encoder, nullptr, 480, &thumbnail).code == heif_error_Ok;
        if (thumbnail)
            heif_image_handle_release(thumbnail);
        if (ok && i == 0) {
            heif_context_set_primary_image(ctx, handle);
            heif_context_add_XMP_metadata(ctx, handle, xmp.constData(), int(xmp.size()));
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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    tw::SystemFolders folders;
    const QString system = root.filePath(QStringLiteral("system"));
    folders.desktopPictures = {system, root.filePath(QStringLiteral("library"))};
    folders.applicationSupport = root.filePath(QStringLiteral("support"));
    folders.temporary = root.filePath(QStringLiteral("tmp"));
    folders.assetCatalogue = root.filePath(QStringLiteral("catalog.xml"));
    for (int i = 0; i < 300; ++i)
        write(system + QStringLiteral("/Picture %1.%2").arg(i).arg(i % 3 ? "jpg" : "heic"), "x");
    QVariantList assets;
    for (int i = 0; i < 200; ++i) {
        const QString id = QStringLiteral("Asset %1").arg(i);
        write(system + QStringLiteral("/%1.madesktop").arg(id), tw::PropertyList::toXml({{"mobileAssetID", id}}));
        assets.append(QVariantMap{{"DesktopPictureID", id},
                                  {"__BaseURL", "https://assets.example/"},
                                  {"__RelativePath", QStringLiteral("%1.zip").arg(i)},
                                  {"_MeasurementAlgorithm", "SHA-1"},
                                  {"_Measurement", QByteArray(20, char(i))},
                                  {"_DownloadSize", qlonglong(1000 + i)}});
        if (i % 4 == 0)
            write(tw::WallpaperLibrary::installFolder(folders) + QStringLiteral("/%1.heic").arg(id), "x");
    }
    write(*folders.assetCatalogue, tw::PropertyList::toXml({{"Assets", assets}}));

    qsizetype listed = 0;
    const Timing available = median(51, [&] { listed = tw::WallpaperLibrary::available(folders).size(); });
    std::printf("wallpaper catalogue, 300 pictures and 200 assets:\n");
    std::printf("  available(): median %.2f ms wall, %.2f ms CPU (%d listed; target < 10 ms)\n", available.wall,
                available.cpu, int(listed));

    if (argc > 1 && QByteArray(argv[1]) == "--catalogue")
        return 0;
    const QString dataDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data");
    QDir().mkpath(dataDir);
    const QString heic = dataDir + QStringLiteral("/dynamic-6016-16-thumbnails.heic");
    if (!QFileInfo::exists(heic)) {
        std::printf("  writing %s (once)...\n", qPrintable(heic));
        std::fflush(stdout);
        if (!writeBigHeic(heic, 6016, 16)) {
            std::printf("  cannot write the HEIC picture\n");
            return 1;
        }
    }
    int frame = -1;
    if (auto source = tw::DesktopPictureSource::open(heic))
        frame = tw::WallpaperLibrary::darkFrameIndex(*source);
    QSize size;
    const Timing thumb = median(7, [&] {
        auto image = tw::WallpaperLibrary::thumbnail(heic, 480);
        size = image ? image->size() : QSize();
    });
    std::printf("desktop-picture thumbnail, 6016 x 6016 HEIC with 16 frames and their thumbnails:\n");
    std::printf("  thumbnail(480): median %.0f ms wall, %.0f ms CPU (frame %d, %dx%d; goal < 1000 ms)\n", thumb.wall,
                thumb.cpu, frame, size.width(), size.height());
    return 0;
}
