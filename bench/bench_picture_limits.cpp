// Decoding a HEIC whose declared size (64 x 48) hides a coded image of 8448 x 16384: the time
// it takes and the process's peak memory. Target: refused, peak under 300 MB. Run alone, so the
// peak is this file's.
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

#include <sys/resource.h>

#include "BenchSupport.h"
#include "focusdim/wallpapers/DesktopPictureSource.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"

namespace {

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString file = QStringLiteral(TW_SOURCE_DIR "/tests/focusdim/fixtures/declared-64x48-coded-8448x16384.heic");
    if (!QFileInfo::exists(file)) {
        std::printf("missing %s\n", qPrintable(file));
        return 1;
    }
    const double before = peakMegabytes();
    const auto start = tw::bench::Clock::now();
    const auto thumbnail = tw::WallpaperLibrary::thumbnail(file, 480);
    std::optional<QImage> full;
    if (const auto source = tw::DesktopPictureSource::open(file))
        full = source->imageCovering(0, QSize(1920, 1080));
    const double ms = tw::bench::millis(start, tw::bench::Clock::now());
    std::printf("HEIC declaring 64 x 48, coding 8448 x 16384 (%lld bytes):\n", qlonglong(QFileInfo(file).size()));
    std::printf("  thumbnail(480) %s, overlay picture %s: %.0f ms\n", thumbnail ? "decoded" : "refused",
                full ? "decoded" : "refused", ms);
    std::printf("  peak memory %.0f MB (%.0f MB before decoding; target < 300 MB)\n", peakMegabytes(), before);
    return 0;
}
