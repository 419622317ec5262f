// Hotkey latency of a bare key panel (one widget that fills itself and draws a word, not the App
// Switcher): from the XTest request for the hotkey, sent on the benchmark's own connection, to the
// first paint of the panel it shows. Runs on a private Xvfb with openbox, started
// before main by the X11 tests' helpers.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "BenchX11.h"
#include "XEnv.h"
#include "platform/common/KeyCodes.h"
#include "platform/x11/X11Platform.h"

namespace {

using tw::bench::nowMs;
using tw::bench::spinFor;
using tw::bench::spinUntil;

class PaintProbe : public QWidget {
public:
    double lastPaint = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(40, 40, 48));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("App Switcher"));
        lastPaint = nowMs();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    return tw::bench::runOnXServer(argc, argv, "bench_hotkey_latency", [] {
        auto platform = tw::x11::createPlatform();
        if (!platform)
            return 1;
        tw::PanelConfig config;
        config.frame = {660, 340, 600, 400};
        config.role = tw::PanelRole::KeyPanel;
        config.canBecomeKey = true;
        config.ignoresMouseEvents = false;
        config.opaque = true;
        auto panel = platform->panels().createPanel(config);
        auto* probe = new PaintProbe;
        panel->setContent(probe);
        // The first show of a process is slow: pay it at start-up, hidden again at once.
        panel->orderFront();
        spinUntil([&] { return probe->lastPaint > 0; }, 5000);
        panel->orderOut();
        spinFor(100);

        bool pressed = false;
        platform->hotKeys().installHandler([&](tw::HotKeyID) {
            pressed = true;
            panel->makeKeyAndOrderFront();
        });
        std::shared_ptr<tw::HotKeyRef> ref;
        platform->hotKeys().registerHotKey(49, tw::CarbonModifier::Command, {1, 1}, ref);

        tw::x11test::Probe sender;
        xcb_connection_t* c = sender.c();
        const uint8_t super = 133, space = *tw::KeyCodes::xKeycode(49);
        std::vector<double> samples;
        const int presses = 40;
        for (int i = 0; i < presses; ++i) {
            pressed = false;
            probe->lastPaint = 0;
            const double t0 = nowMs();
            xcb_test_fake_input(c, XCB_KEY_PRESS, super, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(c, XCB_KEY_PRESS, space, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(c, XCB_KEY_RELEASE, space, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(c, XCB_KEY_RELEASE, super, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_flush(c);
            if (spinUntil([&] { return probe->lastPaint > 0; }, 2000))
                samples.push_back(probe->lastPaint - t0);
            panel->orderOut();
            spinFor(30);
        }
        int status = 0;
        if (samples.size() < 30) {
            std::printf("hotkey latency: only %zu of %d presses showed the panel\n", samples.size(), presses);
            status = 1;
        } else {
            const tw::bench::Figures f = tw::bench::figures(samples);
            std::printf(
                "hotkey latency of a bare key panel (XTest request to its first paint): median %.2f ms, p90 %.2f ms, "
                "max %.2f ms over %zu presses (target median < 16 ms)\n",
                f.median, f.p90, f.max, f.count);
        }
        panel.reset();
        platform.reset();
        return status;
    });
}
