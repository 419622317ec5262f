#pragma once

// What the benchmarks on the X server of the X11 tests' helpers share: starting on it, and the
// two-monitor desktop the Focus Dim benchmarks measure.

#include <xcb/xcb.h>

#include <QApplication>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "XEnv.h"
#include "app/SettingsStore.h"
#include "focusdim/FocusDimmer.h"
#include "platform/x11/X11Platform.h"

namespace tw::bench {

// Whether the process's X server started; when not, says so on stderr as "program: complaint".
inline bool xServerUp(const char* program, const char* complaint = "no X server")
{
    if (tw::x11test::processDisplay().number >= 0)
        return true;
    std::fprintf(stderr, "%s: %s\n", program, complaint);
    return false;
}

// Runs `body` with a QApplication on the process's X server and returns its status; the
// application is gone before this returns.
inline int runOnXServer(int& argc, char** argv, const char* program, const std::function<int()>& body)
{
    if (!xServerUp(program, "Xvfb did not start"))
        return 1;
    QApplication app(argc, argv);
    return body();
}

// Monitors LEFT and RIGHT side by side, 1920 x 1080 each, and the platform on them, Focus Dim on
// its black background; null when the platform did not start.
inline std::unique_ptr<Platform> twoMonitorPlatform()
{
    using tw::x11test::runTool;
    runTool(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("LEFT"),
                                       QStringLiteral("1920/508x1080/286+0+0"), QStringLiteral("screen")});
    runTool(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
                                       QStringLiteral("1920/508x1080/286+1920+0"), QStringLiteral("none")});
    auto platform = tw::x11::createPlatform();
    if (platform)
        SettingsStore::shared(*platform).setFocusDimBlackBackground(true);
    return platform;
}

// The Focus Dim overlay on the monitor of that name; none when it has none.
inline xcb_window_t overlayOn(Platform& platform, const FocusDimmer& dimmer, const QString& monitor)
{
    const auto& panels = dimmer.windowsByScreen();
    xcb_window_t overlay = XCB_NONE;
    for (const Screen& s : platform.screens().screens())
        if (s.localizedName == monitor && s.displayNumber && panels.count(*s.displayNumber))
            overlay = xcb_window_t(panels.at(*s.displayNumber)->windowNumber());
    return overlay;
}

// The overlay sits directly below the frame among root's children.
inline bool directlyBelow(tw::x11test::Probe& probe, xcb_window_t overlay, xcb_window_t client)
{
    const auto frame = probe.topLevelOf(client);
    const auto children = probe.stackingBottomToTop();
    auto o = std::find(children.begin(), children.end(), overlay);
    return frame && o != children.end() && o + 1 != children.end() && *(o + 1) == *frame;
}

}  // namespace tw::bench
