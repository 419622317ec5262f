// Window queries: what one call of the window list, an accessibility position read, the screen list
// and the main screen cost with 50 xterms on two monitors, in time and in X requests. Runs on a
// private Xvfb with openbox, started before main by the X11 tests' helpers.

#include <xcb/xcb.h>

#include <QApplication>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "XEnv.h"
#include "platform/Accessibility.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11PlatformImpl.h"

namespace {

using tw::bench::nowMs;
using tw::x11test::Client;
using tw::x11test::Probe;

// The sequence number of the next request on the connection, read with a request of its own.
unsigned nextSequence(xcb_connection_t* c)
{
    return xcb_no_operation(c).sequence + 1;
}

struct Figure {
    double median = 0;
    double p90 = 0;
    unsigned requests = 0;  // of the last call
};

Figure measure(xcb_connection_t* c, const std::function<void()>& query, int runs = 300)
{
    std::vector<double> samples;
    samples.reserve(size_t(runs));
    unsigned requests = 0;
    for (int i = 0; i < runs; ++i) {
        const unsigned before = nextSequence(c);
        const double t0 = nowMs();
        query();
        const double t1 = nowMs();
        requests = nextSequence(c) - before - 1;
        samples.push_back(t1 - t0);
    }
    const tw::bench::Figures f = tw::bench::figures(samples);
    return {f.median, f.p90, requests};
}

void print(const char* name, const Figure& f)
{
    std::printf("window queries, %-10s median %.4f ms, p90 %.4f ms, %u X requests per call (target < 0.1 ms, 0)\n",
                name, f.median, f.p90, f.requests);
}

}  // namespace

int main(int argc, char** argv)
{
    if (tw::x11test::processDisplay().number < 0) {
        std::fprintf(stderr, "bench_window_queries: Xvfb did not start\n");
        return 1;
    }
    using tw::x11test::runTool;
    runTool(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("LEFT"),
                                       QStringLiteral("1920/508x1080/286+0+0"), QStringLiteral("screen")});
    runTool(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
                                       QStringLiteral("1920/508x1080/286+1920+0"), QStringLiteral("none")});
    int status = 0;
    {
        QApplication app(argc, argv);
        auto platform = tw::x11::createPlatform();
        if (!platform)
            return 1;
        auto* x11 = static_cast<tw::x11::X11Platform*>(platform.get());
        xcb_connection_t* c = x11->context().connection();

        Probe probe;
        std::vector<std::unique_ptr<Client>> clients;
        const int count = 50;
        for (int i = 0; i < count; ++i) {
            const QString geometry = QStringLiteral("40x10+%1+%2").arg((i % 10) * 370).arg((i / 10) * 180);
            clients.push_back(std::make_unique<Client>(
                QStringLiteral("xterm"), QStringList{QStringLiteral("-title"), QStringLiteral("bench %1").arg(i),
                                                     QStringLiteral("-geometry"), geometry}));
        }
        xcb_window_t target = XCB_NONE;
        qint64 targetPid = 0;
        for (int i = 0; i < count; ++i) {
            auto w = clients[size_t(i)]->waitForWindow(probe, QStringLiteral("bench %1").arg(i), 20000);
            if (!w) {
                std::printf("window queries: xterm %d did not show its window\n", i);
                return 1;
            }
            if (i == count / 2) {
                target = *w;
                targetPid = clients[size_t(i)]->pid();
            }
        }
        // Let the window manager and our connection settle.
        tw::x11test::waitFor([] { return false; }, 500);

        const auto list = platform->windowServer().windowList(0);
        std::printf("window queries: %lld windows listed, %lld screens\n", list ? qlonglong(list->size()) : -1LL,
                    qlonglong(platform->screens().screens().size()));

        tw::Accessibility& ax = platform->accessibility();
        const tw::AXElement element{targetPid, target};
        print("windowList", measure(c, [&] { (void)platform->windowServer().windowList(0); }));
        print("AXPosition", measure(c, [&] { (void)ax.copyAttribute(element, QLatin1String(tw::AX::Position)); }));
        print("screens", measure(c, [&] { (void)platform->screens().screens(); }));
        print("mainScreen", measure(c, [&] { (void)platform->screens().mainScreen(); }));

        clients.clear();
        platform.reset();
    }
    return status;
}
