#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <algorithm>

#include "X11Fixture.h"
#include "focusdim/FocusDimmer.h"

namespace tw::x11test {

// Runs the event loop for that long: for checks that nothing more happens.
inline void idle(int ms)
{
    QElapsedTimer t;
    t.start();
    waitFor([&] { return t.elapsed() >= ms; }, ms + 1000);
}

// The display number of the monitor with that name; 0 when there is none.
inline quint32 displayNumberOf(Platform& platform, const QString& name)
{
    for (const Screen& s : platform.screens().screens())
        if (s.localizedName == name && s.displayNumber)
            return *s.displayNumber;
    return 0;
}

// Focus Dim's overlay on the monitor with that name.
inline xcb_window_t overlayOn(Platform& platform, const QString& monitor)
{
    const auto& panels = FocusDimmer::shared(platform).windowsByScreen();
    auto it = panels.find(displayNumberOf(platform, monitor));
    return it == panels.end() ? XCB_NONE : xcb_window_t(it->second->windowNumber());
}

// Focus Dim over the monitors LEFT and RIGHT, with the helpers to read its overlays back.
class FocusDimFixture : public X11Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"xrandr", "xterm", "import", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(twoMonitors());
        X11Test::SetUp();
    }

    quint32 display(const QString& name) { return displayNumberOf(*platform_, name); }
    xcb_window_t overlay(const QString& monitor) { return overlayOn(*platform_, monitor); }
    // The overlay sits directly below the client's frame among root's children.
    bool directlyBelow(xcb_window_t overlayWindow, xcb_window_t client)
    {
        const auto frame = probe_.topLevelOf(client);
        const auto children = probe_.stackingBottomToTop();
        auto o = std::find(children.begin(), children.end(), overlayWindow);
        return frame && o != children.end() && o + 1 != children.end() && *(o + 1) == *frame;
    }
    QRect frameOf(xcb_window_t client)
    {
        const auto top = probe_.topLevelOf(client);
        return top ? probe_.geometry(*top).value_or(QRect()) : QRect();
    }
    QPoint centreOf(xcb_window_t client) { return frameOf(client).center(); }
    void setFullScreen(xcb_window_t client, bool on) { probe_.changeState(client, on, "_NET_WM_STATE_FULLSCREEN"); }
    // The whole screen; kept in $TW_X11_SCREENSHOTS as well when that is set.
    QImage screenshot(const QString& name)
    {
        const QString path = home_.filePath(name);
        runTool(QStringLiteral("import"), {QStringLiteral("-display"), processDisplay().name(),
                                           QStringLiteral("-window"), QStringLiteral("root"), path});
        if (const QString keep = qEnvironmentVariable("TW_X11_SCREENSHOTS"); !keep.isEmpty())
            QFile::copy(path, QDir(keep).filePath(name));
        return QImage(path);
    }
};

}  // namespace tw::x11test
