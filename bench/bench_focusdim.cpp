// Focus Dim: the cost of one ordering pass (simulated desktop and X11, 50 windows on two
// displays), the latency from a _NET_ACTIVE_WINDOW request to the overlay directly below the new
// frame, and the CPU the 0.05 s retry costs while a monitor is empty. The X server (Xvfb with
// openbox) comes from the X11 tests' helpers, started before main.

#include <sys/resource.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "BenchX11.h"
#include "focusdim/FocusDimmer.h"
#include "platform/sim/SimPlatform.h"

namespace {

using namespace tw;
using tw::bench::directlyBelow;
using tw::bench::nowMs;
using tw::bench::runFor;
using tw::x11test::Client;
using tw::x11test::Probe;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

tw::bench::Figures timePasses(FocusDimmer& dimmer, int passes)
{
    std::vector<double> samples;
    for (int i = 0; i < passes; ++i) {
        const double t0 = nowMs();
        dimmer.updateOrdering(QStringLiteral("bench"));
        samples.push_back(nowMs() - t0);
    }
    return tw::bench::figures(samples);
}

void simulatedPass()
{
    sim::SimPlatform sim;
    sim.clearScreens();
    sim.addScreen({0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1);
    sim.addScreen({1920, 0, 1920, 1080}, {1920, 0, 1920, 1050}, 2);
    FocusDimmer& dimmer = FocusDimmer::shared(sim);
    quint64 front = 0;
    for (int app = 0; app < 10; ++app) {
        sim::SimAppConfig config;
        config.name = QStringLiteral("App%1").arg(app);
        config.bundleIdentifier = QStringLiteral("org.example.app%1").arg(app);
        const qint64 pid = sim.launchApp(config)->processIdentifier();
        for (int w = 0; w < 5; ++w) {
            const double x = (app * 5 + w) * 70.0;
            front = sim.addWindow(pid, {QStringLiteral("w%1").arg(w), {x, 60.0 + w * 20, 600, 400}});
        }
    }
    sim.focusWindow(front);
    sim.runPending();
    dimmer.refresh();
    const tw::bench::Figures s = timePasses(dimmer, 400);
    std::printf(
        "focus dim pass, simulated desktop, 50 windows on 2 displays: median %.3f ms, p95 %.3f ms (target < 1 ms)\n",
        s.median, s.p95);
}

int x11Figures()
{
    auto platform = tw::bench::twoMonitorPlatform();
    if (!platform)
        return 1;
    Probe probe;
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<xcb_window_t> left, right;
    const auto start = [&](int i, int x, int y, std::vector<xcb_window_t>& into) {
        const QString title = QStringLiteral("term%1").arg(i);
        clients.push_back(std::make_unique<Client>(
            QStringLiteral("xterm"), QStringList{QStringLiteral("-title"), title, QStringLiteral("-geometry"),
                                                 QStringLiteral("60x15+%1+%2").arg(x).arg(y)}));
        if (auto w = clients.back()->waitForWindow(probe, title))
            into.push_back(*w);
    };
    for (int i = 0; i < 25; ++i)
        start(i, 40 + (i % 5) * 300, 60 + (i / 5) * 150, left);
    if (left.size() < 2) {
        std::printf("focus dim X11: xterms did not start\n");
        return 1;
    }
    probe.activate(left.back());
    tw::bench::spinUntil([&] { return probe.activeWindow() == left.back(); }, 3000);
    FocusDimmer& dimmer = FocusDimmer::shared(*platform);
    dimmer.refresh();
    runFor(500);

    // RIGHT has no window: the retry runs every 0.05 s.
    const double cpu0 = cpuSeconds(), wall0 = nowMs();
    runFor(10000);
    const double cpuShare = (cpuSeconds() - cpu0) / ((nowMs() - wall0) / 1000) * 100;
    std::printf("focus dim X11, one monitor empty (retry running), CPU over 10 s: %.2f %% (goal < 0.5 %%)\n", cpuShare);

    for (int i = 25; i < 50; ++i)
        start(i, 1960 + ((i - 25) % 5) * 300, 60 + ((i - 25) / 5) * 150, right);
    probe.activate(left.back());
    runFor(500);
    const tw::bench::Figures pass = timePasses(dimmer, 200);
    std::printf("focus dim pass, X11, %zu xterms on 2 monitors: median %.3f ms, p95 %.3f ms (target < 2 ms)\n",
                left.size() + right.size(), pass.median, pass.p95);
    // Where a pass spends its time: the platform calls it makes.
    const auto timeCall = [](const std::function<void()>& call) {
        std::vector<double> v;
        for (int i = 0; i < 50; ++i) {
            const double t0 = nowMs();
            call();
            v.push_back(nowMs() - t0);
        }
        return tw::bench::median(v);
    };
    Accessibility& ax = platform->accessibility();
    const qint64 frontPid = platform->workspace().frontmostApplication()->processIdentifier();
    std::printf(
        "  of which: window list %.3f ms, screen list %.3f ms, frontmost application %.3f ms, focused window %.3f ms\n",
        timeCall([&] { platform->windowServer().windowList(17); }), timeCall([&] { platform->screens().screens(); }),
        timeCall([&] { platform->workspace().frontmostApplication(); }),
        timeCall([&] { ax.copyAttribute(ax.applicationElement(frontPid), QStringLiteral("AXFocusedWindow")); }));

    // Activation latency: the request on our own connection until the overlay sits below the new frame.
    const xcb_window_t overlay = tw::bench::overlayOn(*platform, dimmer, QStringLiteral("LEFT"));
    std::vector<double> latency;
    for (int i = 0; i < 40 && overlay != XCB_NONE; ++i) {
        const xcb_window_t target = left[size_t(i % 2 == 0 ? 0 : left.size() - 1)];
        const double t0 = nowMs();
        probe.activate(target);
        if (tw::bench::spinUntil([&] { return directlyBelow(probe, overlay, target); }, 2000))
            latency.push_back(nowMs() - t0);
        runFor(50);
    }
    const tw::bench::Figures l = tw::bench::figures(latency);
    std::printf(
        "focus dim X11, _NET_ACTIVE_WINDOW request to the overlay directly below the new frame: median %.2f ms, p95 "
        "%.2f ms over %zu activations (target 16.7 ms)\n",
        l.median, l.p95, latency.size());
    clients.clear();
    platform.reset();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return tw::bench::runOnXServer(argc, argv, "bench_focusdim", [] {
        simulatedPass();
        return x11Figures();
    });
}
