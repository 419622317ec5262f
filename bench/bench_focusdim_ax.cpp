// Focus Dim following the front application from inside: the latency from a _NET_ACTIVE_WINDOW
// request for the other window of the same process until the overlay sits directly below it (the
// focus notification's optimistic reorder and the verify pass after it), and how many refreshes a
// burst of 100 moves in 1 s costs. The X server (Xvfb with openbox) comes from the X11 tests'
// helpers, started before main; the two windows are the helper's "pair".

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "BenchX11.h"
#include "focusdim/FocusDimmer.h"
#include "platform/common/Logging.h"

namespace {

using namespace tw;
using tw::x11test::Client;
using tw::x11test::Probe;

using bench::directlyBelow;
using bench::nowMs;
using bench::runFor;
using bench::spinUntil;

int run()
{
    auto platform = bench::twoMonitorPlatform();
    if (!platform)
        return 1;
    Probe probe;
    // Another application on each monitor, so that no display waits for a target.
    std::vector<std::unique_ptr<Client>> clients;
    for (const auto& [title, geometry] : {std::pair{"dimmed", "80x24+600+500"}, std::pair{"right", "80x24+2200+200"}}) {
        clients.push_back(std::make_unique<Client>(
            QStringLiteral("xterm"), QStringList{QStringLiteral("-title"), QString::fromLatin1(title),
                                                 QStringLiteral("-geometry"), QString::fromLatin1(geometry)}));
        clients.back()->waitForWindow(probe, QString::fromLatin1(title));
    }
    clients.push_back(tw::x11test::startQtHelper(QStringLiteral("pair"), QStringLiteral("pair")));
    const auto first = clients.back()->waitForWindow(probe, QStringLiteral("pair 1"), 15000);
    const auto second = clients.back()->waitForWindow(probe, QStringLiteral("pair 2"), 15000);
    if (!first || !second) {
        std::printf("focus dim X11 (accessibility): the helper's windows did not appear\n");
        return 1;
    }
    probe.activate(*first);
    spinUntil([&] { return probe.activeWindow() == *first; }, 5000);
    FocusDimmer& dimmer = FocusDimmer::shared(*platform);
    dimmer.refresh();
    const xcb_window_t overlay = bench::overlayOn(*platform, dimmer, QStringLiteral("LEFT"));
    if (overlay == XCB_NONE || !spinUntil([&] { return directlyBelow(probe, overlay, *first); }, 5000)) {
        std::printf("focus dim X11 (accessibility): no overlay below the pair\n");
        return 1;
    }

    // Each timed flip goes to the second window; an untimed one brings the first back. The pause
    // after each lets the 0.05 s throttle run out, so every flip's notification acts at once.
    std::vector<double> latency;
    int missed = 0;
    for (int i = 0; i < 40; ++i) {
        probe.activate(*first);
        spinUntil([&] { return directlyBelow(probe, overlay, *first); }, 2000);
        runFor(80);
        const double t0 = nowMs();
        probe.activate(*second);
        if (spinUntil([&] { return directlyBelow(probe, overlay, *second); }, 2000))
            latency.push_back(nowMs() - t0);
        else
            ++missed;
        runFor(80);
    }
    const bench::Figures l = bench::figures(latency);
    std::printf(
        "focus dim X11, _NET_ACTIVE_WINDOW to the other window of the front process until the overlay is directly "
        "below it: median %.2f ms, p95 %.2f ms over %zu flips, %d missed (target < 50 ms)\n",
        l.median, l.p95, latency.size(), missed);

    // 100 moves of the front window in 1 s, asked for on our own connection.
    probe.activate(*first);
    spinUntil([&] { return directlyBelow(probe, overlay, *first); }, 2000);
    runFor(200);
    int refreshes = 0, notifications = 0;
    {
        LogCapture logs;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 100; ++i) {
            while (t.elapsed() < i * 10)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const uint32_t at[] = {uint32_t(100 + (i % 2) * 40), uint32_t(100 + (i % 4) * 10)};
            xcb_configure_window(probe.c(), *first, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
            xcb_flush(probe.c());
        }
        runFor(500);
        for (const QString& line : logs.lines()) {
            refreshes += line.contains(QStringLiteral("debouncedRefresh: ")) ? 1 : 0;
            notifications += line.contains(QStringLiteral("AX window resized/moved received")) ? 1 : 0;
        }
    }
    std::printf("focus dim X11, a burst of 100 moves in 1 s: %d refreshes for %d move notifications (expected <= 21)\n",
                refreshes, notifications);
    clients.clear();
    platform.reset();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return tw::bench::runOnXServer(argc, argv, "bench_focusdim_ax", run);
}
