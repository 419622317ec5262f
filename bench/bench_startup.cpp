// Start-up on a real X server with many installed applications: from the platform's creation to
// the end of the program's start-up sequence (tray icon set up, hotkeys grabbed), how much of it
// the main thread spent waiting rather than working, and when the installed applications have
// been listed after it. The X server (Xvfb with openbox) comes from the X11 tests' helpers.

#include <time.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "BenchX11.h"
#include "app/TidewicketApp.h"
#include "switcher/AppDiscoveryStore.h"

namespace {

using tw::bench::nowMs;
using tw::bench::spinUntil;

double mainThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

void writeEntries(const QString& folder, int count)
{
    QDir().mkpath(folder);
    for (int n = 0; n < count; ++n) {
        QFile f(QStringLiteral("%1/org.bench.Start%2.desktop").arg(folder).arg(n));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            continue;
        f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Start App %1\nExec=/usr/bin/true\n"
                               "Icon=start-app-%1\nCategories=Utility;\n")
                    .arg(n)
                    .toUtf8());
    }
}

struct Run {
    double startMs = 0;   // platform made to start-up done
    double waitedMs = 0;  // of which the main thread did not run
    double listedMs = 0;  // platform made to every entry listed; 0 when they never were
};

Run startOnce(int entries)
{
    QTemporaryDir home;
    QDir().mkpath(home.filePath(QStringLiteral("dirs")));
    tw::bench::useHome(home);
    writeEntries(home.filePath(QStringLiteral("data/applications")), entries);

    Run run;
    const double t0 = nowMs(), cpu0 = mainThreadCpuMs();
    std::unique_ptr<tw::Platform> platform = tw::x11::createPlatform();
    if (!platform)
        return run;
    auto program = std::make_unique<tw::TidewicketApp>(*platform);
    program->buildScenes();
    run.startMs = nowMs() - t0;
    run.waitedMs = run.startMs - (mainThreadCpuMs() - cpu0);
    tw::AppDiscoveryStore& discovery = tw::AppDiscoveryStore::shared(*platform);
    if (spinUntil([&] { return discovery.apps().size() >= entries; }, 60000))
        run.listedMs = nowMs() - t0;
    tw::bench::spinFor(300);
    program.reset();
    platform.reset();
    tw::bench::spinFor(100);
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!tw::bench::xServerUp("bench_startup"))
        return 1;
    QTemporaryDir first;
    QDir().mkpath(first.filePath(QStringLiteral("dirs")));
    tw::bench::useHome(first);
    QApplication app(argc, argv);
    startOnce(10);  // the process's own first costs (fonts, Qt's X set-up) apart
    for (const int entries : {300, 3000}) {
        std::vector<double> start, waited, listed;
        for (int i = 0; i < 5; ++i) {
            const Run r = startOnce(entries);
            start.push_back(r.startMs);
            waited.push_back(r.waitedMs);
            listed.push_back(r.listedMs);
        }
        std::printf(
            "start-up, %d desktop entries: platform made to tray icon and hotkeys grabbed: median %.1f ms, of which "
            "the main thread waited %.1f ms; every entry listed after %.1f ms (median of 5)\n",
            entries, tw::bench::median(start), tw::bench::median(waited), tw::bench::median(listed));
    }
    return 0;
}
