// The Window Switcher on a real X server (Xvfb and openbox, started before main): a helper
// application with 20 of the 60 managed windows is active; from the XTest press of Super+` to the
// end of the window list's first paint. Prints the median and the 90th percentile, and the same
// for WindowDataProvider::refresh() alone.
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "BenchX11.h"
#include "XEnv.h"
#include "platform/x11/X11Platform.h"
#include "windows/WindowDataProvider.h"
#include "windows/WindowsSwitcherView.h"
#include "windows/WindowsSwitcherWindowController.h"

namespace {

using namespace tw::bench;
using tw::x11test::Client;
using tw::x11test::Probe;

std::unique_ptr<Client> manyWindows(const QString& title, int count)
{
    return std::make_unique<Client>(
        QCoreApplication::applicationFilePath(), QStringList{},
        QStringList{QStringLiteral("TW_X11_HELPER=many"), QStringLiteral("TW_X11_HELPER_TITLE=") + title,
                    QStringLiteral("TW_X11_HELPER_COUNT=%1").arg(count),
                    QStringLiteral("TW_X11_USE_DISPLAY=%1").arg(tw::x11test::processDisplay().number)});
}

}  // namespace

int main(int argc, char** argv)
{
    if (!xServerUp("bench_windows_switcher"))
        return 1;
    QTemporaryDir home;
    QDir().mkpath(home.filePath(QStringLiteral("dirs")));
    useHome(home);

    QApplication app(argc, argv);
    std::unique_ptr<tw::Platform> platform = tw::x11::createPlatform();
    if (!platform)
        return 1;
    tw::Platform& p = *platform;
    Probe probe;
    // 40 windows of two other applications, then the target with 20.
    auto other1 = manyWindows(QStringLiteral("other-a"), 20);
    auto other2 = manyWindows(QStringLiteral("other-b"), 20);
    auto target = manyWindows(QStringLiteral("target"), 20);
    if (!spinUntil([&] { return probe.clientList().size() >= 60; }, 20000)) {
        std::fprintf(stderr, "bench_windows_switcher: %d managed windows\n", int(probe.clientList().size()));
        return 1;
    }
    const auto targetWindow = probe.findClient(QStringLiteral("target"));
    if (!targetWindow)
        return 1;
    probe.activate(*targetWindow);
    spinUntil([&] { return probe.activeWindow() == *targetWindow; }, 5000);
    const qint32 pid = qint32(target->pid());

    tw::WindowsSwitcherWindowController controller(p);
    spinFor(300);  // start-up: the panel is made and painted once, hidden

    tw::bench::PaintClock clock;
    app.installEventFilter(&clock);
    p.hotKeys().installHandler([&](tw::HotKeyID id) {
        if (id.id == 2)
            p.dispatch().async([&] {
                controller.show(pid, QStringLiteral("target"));
                // Watched from the showing on: the list may paint before the wait below looks again.
                clock.target = controller.hosting()->listView()->viewport();
            });
    });
    std::shared_ptr<tw::HotKeyRef> ref;
    if (p.hotKeys().registerHotKey(tw::VirtualKey::Section, tw::CarbonModifier::Command, {tw::fourCharCode("QZHK"), 2},
                                   ref) != 0) {
        std::fprintf(stderr, "bench_windows_switcher: Super+` is taken\n");
        return 1;
    }
    xcb_connection_t* c = probe.c();
    const xcb_keycode_t super = keycodeOf(c, 0xffeb), grave = keycodeOf(c, 0x60);

    std::vector<double> showMs;
    constexpr int kShows = 40;
    int listed = 0;
    for (int i = 0; i < kShows + 3; ++i) {
        probe.fakeKey(super, true);
        spinFor(20);
        clock.arm(nullptr);
        const Clock::time_point start = Clock::now();
        probe.fakeKey(grave, true);
        const bool ok = spinUntil([&] { return clock.painted.has_value(); }, 3000);
        probe.fakeKey(grave, false);
        probe.fakeKey(super, false);
        if (!ok) {
            std::fprintf(stderr, "bench_windows_switcher: no paint after Super+`\n");
            return 1;
        }
        listed = int(controller.hosting()->filteredWindows().size());
        if (i >= 3)
            showMs.push_back(millis(start, *clock.painted));
        spinFor(30);
        controller.close();
        spinFor(40);
    }

    std::vector<double> refreshMs;
    for (int i = 0; i < 40; ++i) {
        tw::WindowDataProvider provider(p, pid, QStringLiteral("target"));
        const Clock::time_point start = Clock::now();
        provider.refresh();
        refreshMs.push_back(millis(start, Clock::now()));
    }

    // One read of the server's window state, which each accessibility read of a window makes.
    std::vector<double> listMs;
    for (int i = 0; i < 40; ++i) {
        const Clock::time_point start = Clock::now();
        (void)p.windowServer().windowList(tw::WindowListOption::OnScreenOnly |
                                          tw::WindowListOption::ExcludeDesktopElements);
        listMs.push_back(millis(start, Clock::now()));
    }

    const Figures show = figures(showMs), refresh = figures(refreshMs), list = figures(listMs);
    std::printf("windows switcher, %d of 60 windows: Super+` to first paint median %.2f ms, p90 %.2f ms (%d runs)\n",
                listed, show.median, show.p90, int(showMs.size()));
    std::printf("windows switcher: refresh() alone median %.2f ms, p90 %.2f ms (%d runs)\n", refresh.median,
                refresh.p90, int(refreshMs.size()));
    std::printf("windows switcher: one window-list read median %.2f ms, p90 %.2f ms (%d runs)\n", list.median, list.p90,
                int(listMs.size()));
    return 0;
}
