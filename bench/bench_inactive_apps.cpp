// The inactive-apps panel on a real X server (Xvfb and openbox, started before main), with 30
// xterms listed: from InactiveAppsWindowController::show to the end of the view's first paint.
// Prints the median and the 90th percentile. Goal: median under 50 ms.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "BenchX11.h"
#include "XEnv.h"
#include "app/SettingsStore.h"
#include "platform/x11/X11Platform.h"
#include "windows/InactiveAppsWindowController.h"

namespace {

using namespace tw::bench;
constexpr int kApps = 30;

}  // namespace

int main(int argc, char** argv)
{
    if (!xServerUp("bench_inactive_apps"))
        return 1;
    QTemporaryDir home;
    const QString apps = home.filePath(QStringLiteral("data/applications"));
    QDir().mkpath(apps);
    useHome(home, /*ownDataDirs=*/false);
    for (int n = 0; n < kApps; ++n) {
        QFile f(QStringLiteral("%1/bench-idle-%2.desktop").arg(apps).arg(n));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Idle %1\nExec=xterm\nIcon=xterm-color\n"
                                   "StartupWMClass=bench-idle-%1\n")
                        .arg(n)
                        .toUtf8());
    }

    QApplication app(argc, argv);
    std::unique_ptr<tw::Platform> platform = tw::x11::createPlatform();
    if (!platform)
        return 1;
    tw::Platform& p = *platform;

    std::vector<std::unique_ptr<tw::x11test::Client>> clients;
    for (int n = 0; n < kApps; ++n)
        clients.push_back(std::make_unique<tw::x11test::Client>(
            QStringLiteral("xterm"),
            QStringList{QStringLiteral("-class"), QStringLiteral("bench-idle-%1").arg(n), QStringLiteral("-geometry"),
                        QStringLiteral("40x5+%1+%2").arg(20 + 30 * (n % 10)).arg(40 + 120 * (n / 10))}));

    tw::SettingsStore::shared(p).setInactiveThresholdHours(0.0001);
    tw::InactiveAppsWindowController controller(p);
    auto listed = [&] {
        controller.show();
        const int n = controller.view() ? int(controller.view()->items().size()) : 0;
        controller.close();
        return n;
    };
    if (!spinUntil([&] { return listed() == kApps; }, 30000)) {
        std::fprintf(stderr, "bench_inactive_apps: %d of %d xterms listed\n", listed(), kApps);
        return 1;
    }

    tw::bench::PaintClock clock;
    app.installEventFilter(&clock);
    std::vector<double> ms, showMs;
    constexpr int kShows = 20;
    for (int i = 0; i < kShows + 2; ++i) {
        clock.painted.reset();
        const Clock::time_point start = Clock::now();
        controller.show();
        const Clock::time_point shown = Clock::now();
        clock.target = controller.view();
        if (!spinUntil([&] { return clock.painted.has_value(); }, 3000)) {
            std::fprintf(stderr, "bench_inactive_apps: no paint after show\n");
            return 1;
        }
        if (i >= 2)  // the first showings make the panel and warm the caches
            ms.push_back(millis(start, *clock.painted)), showMs.push_back(millis(start, shown));
        controller.close();
        tw::bench::spinFor(50);
    }
    const tw::bench::Figures paint = tw::bench::figures(ms);
    std::printf("inactive apps: show() to first paint, %d apps listed: median %.1f ms, p90 %.1f ms (goal < 50 ms)\n",
                kApps, paint.median, paint.p90);
    std::printf("inactive apps: show() itself returns after a median %.1f ms\n", tw::bench::median(showMs));
    return 0;
}
