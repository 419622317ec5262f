// The media adapter against two MPRIS test players on a private session bus:
//  1. "status", "pause" and "play" each run through perl as the program runs them: median of 20;
//  2. MediaPlaybackController::pauseIfPlaying on the X11 platform (its serial queue and child
//     processes) until the playing test player reports "Paused": median of 10.
// Goal for 1: median under 50 ms.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "XEnv.h"
#include "focusdim/MediaPlaybackController.h"
#include "platform/Platform.h"
#include "platform/x11/X11Platform.h"

namespace {

using tw::bench::median;
using tw::bench::spinUntil;

QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

int main(int argc, char** argv)
{
    if (tw::x11test::processDisplay().number < 0) {
        std::fprintf(stderr, "bench_media_adapter: no X server\n");
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("QT_LOGGING_RULES", "*.info=false");
    // GIO's settings module would join the private bus and end this process when the bus ends.
    qputenv("GSETTINGS_BACKEND", "memory");
    QApplication app(argc, argv);

    QProcess bus;
    bus.start(QStringLiteral("dbus-run-session"),
              {QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
               QStringLiteral(TW_TEST_SOURCE_DIR_FALLBACK) + QStringLiteral("/tests/focusdim/mpris_test_player.py"),
               runtime.path(), QStringLiteral("first=Playing"), QStringLiteral("second=Paused")});
    const QString addressFile = runtime.filePath(QStringLiteral("address"));
    const QString stateFile = runtime.filePath(QStringLiteral("state"));
    if (!bus.waitForStarted() || !spinUntil([&] { return QFile::exists(addressFile); }, 10000)) {
        std::fprintf(stderr, "bench_media_adapter: the test players did not start\n");
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", readFile(addressFile).toLocal8Bit());

    std::unique_ptr<tw::Platform> platform = tw::x11::createPlatform();
    if (!platform)
        return 1;
    tw::MediaPlaybackController& media = tw::MediaPlaybackController::shared(*platform);
    if (!media.adapterPath()) {
        std::fprintf(stderr, "bench_media_adapter: no adapter in %s\n",
                     qPrintable(platform->application().resourcesPath()));
        return 1;
    }

    // 1. One command per perl run, in the order quick dim uses them.
    std::vector<double> ms[3];
    const QString commands[3] = {QStringLiteral("status"), QStringLiteral("pause"), QStringLiteral("play")};
    for (int i = 0; i < 20; ++i) {
        for (int c = 0; c < 3; ++c) {
            QElapsedTimer t;
            t.start();
            if (!media.runAdapter(commands[c])) {
                std::fprintf(stderr, "bench_media_adapter: %s failed\n", qPrintable(commands[c]));
                return 1;
            }
            ms[c].push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    for (int c = 0; c < 3; ++c)
        std::printf("media adapter: \"%s\" through perl: median %.1f ms of 20 (goal < 50 ms)\n",
                    qPrintable(commands[c]), median(ms[c]));

    // 2. The controller's pause chain until the player has paused.
    std::vector<double> chain;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer t;
        t.start();
        media.pauseIfPlaying();
        if (!spinUntil([&] { return readFile(stateFile).contains(QStringLiteral("first=Paused")); }, 10000)) {
            std::fprintf(stderr, "bench_media_adapter: the player was not paused\n");
            return 1;
        }
        chain.push_back(double(t.nsecsElapsed()) / 1e6);
        spinUntil([&] { return media.pausedByUs(); }, 5000);
        media.resumeIfPausedByUs();
        if (!spinUntil([&] { return readFile(stateFile).contains(QStringLiteral("first=Playing")); }, 10000)) {
            std::fprintf(stderr, "bench_media_adapter: the player was not resumed\n");
            return 1;
        }
    }
    std::printf("media adapter: pause request until the player reports \"Paused\": median %.1f ms of 10\n",
                median(chain));

    platform.reset();
    bus.closeWriteChannel();
    if (!bus.waitForFinished(5000))
        bus.kill();
    return 0;
}
