#include <gtest/gtest.h>

#include <QStandardPaths>

#include "X11Fixture.h"
#include "platform/common/Logging.h"
#include "windows/WindowResizer.h"

// The window resizer on the test's X server: one 3840 x 1080 monitor with a 24 px dock along the
// top, the active window of another client snapped, un-maximised first, and moved between two
// monitors.
namespace tw::x11test {
namespace {

class ResizerX11 : public X11Test {
protected:
    void SetUp() override
    {
        X11Test::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* tool : {"trayer", "xrandr", "xterm"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
    }

    void startDock()
    {
        startClient(
            QStringLiteral("trayer"),
            {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("left"),
             QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("1920"),
             QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
             QStringLiteral("--SetPartialStrut"), QStringLiteral("true")},
            QString());
        ASSERT_TRUE(waitFor([&] {
            const auto all = platform_->screens().screens();
            return all.size() == 1 && all[0].visibleFrame.height == 1056;
        })) << "the dock's strut";
    }

    // Active, and known as the frontmost application.
    void makeActive(const Started& s)
    {
        ASSERT_TRUE(activateAndWait(s.window));
        ASSERT_TRUE(waitFor([&] {
            const RunningAppPtr front = platform_->workspace().frontmostApplication();
            return front && front->processIdentifier() == s.pid;
        }));
    }

    // The outer frame: the manager's frame window around the client, in root pixels.
    QRect outerFrame(xcb_window_t client)
    {
        const auto top = probe_.topLevelOf(client);
        return top ? probe_.geometry(*top).value_or(QRect()) : QRect();
    }
    bool waitForFrame(xcb_window_t client, const QRect& expected)
    {
        return waitFor([&] { return outerFrame(client) == expected; });
    }

    bool hasState(xcb_window_t w, const char* state)
    {
        auto* r = xcb_get_property_reply(
            probe_.c(), xcb_get_property(probe_.c(), 0, w, probe_.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 32),
            nullptr);
        bool found = false;
        if (r) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
            for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
                found = found || atoms[i] == probe_.atom(state);
            std::free(r);
        }
        return found;
    }
    WindowResizer& resizer() { return WindowResizer::shared(*platform_); }
};

TEST_F(ResizerX11, SnapPutsTheOuterFrameExactlyOnEachHalfOfTheVisibleArea)
{
    startDock();
    auto helperWindow = helper(QStringLiteral("window"), QStringLiteral("snap-me"));
    ASSERT_NE(helperWindow.window, XCB_NONE);
    makeActive(helperWindow);

    resizer().snap(false);
    EXPECT_TRUE(waitForFrame(helperWindow.window, QRect(0, 24, 1920, 1056)))
        << "frame " << outerFrame(helperWindow.window).x() << "," << outerFrame(helperWindow.window).y() << " "
        << outerFrame(helperWindow.window).width() << "x" << outerFrame(helperWindow.window).height();
    settle();
    resizer().snap(true);
    EXPECT_TRUE(waitForFrame(helperWindow.window, QRect(1920, 24, 1920, 1056)))
        << "frame " << outerFrame(helperWindow.window).x() << "," << outerFrame(helperWindow.window).y() << " "
        << outerFrame(helperWindow.window).width() << "x" << outerFrame(helperWindow.window).height();
}

TEST_F(ResizerX11, AMaximisedWindowIsUnmaximisedBeforeItIsSnapped)
{
    startDock();
    auto helperWindow = helper(QStringLiteral("window"), QStringLiteral("maximised"));
    ASSERT_NE(helperWindow.window, XCB_NONE);
    makeActive(helperWindow);
    probe_.changeState(helperWindow.window, true, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
    ASSERT_TRUE(waitFor([&] { return hasState(helperWindow.window, "_NET_WM_STATE_MAXIMIZED_HORZ"); }));
    settle();

    resizer().snap(true);
    EXPECT_TRUE(waitForFrame(helperWindow.window, QRect(1920, 24, 1920, 1056)))
        << "frame " << outerFrame(helperWindow.window).x() << "," << outerFrame(helperWindow.window).y() << " "
        << outerFrame(helperWindow.window).width() << "x" << outerFrame(helperWindow.window).height();
    EXPECT_FALSE(hasState(helperWindow.window, "_NET_WM_STATE_MAXIMIZED_HORZ"));
    EXPECT_FALSE(hasState(helperWindow.window, "_NET_WM_STATE_MAXIMIZED_VERT"));
}

TEST_F(ResizerX11, AnXtermKeepsTheOriginAndRoundsItsSizeToItsCells)
{
    startDock();
    auto term = xterm(QStringLiteral("cells"));
    ASSERT_NE(term.window, XCB_NONE);
    makeActive(term);
    resizer().snap(false);
    ASSERT_TRUE(waitFor([&] { return outerFrame(term.window).topLeft() == QPoint(0, 24); }, 3000))
        << outerFrame(term.window).x() << "," << outerFrame(term.window).y();
    settle();
    const QRect frame = outerFrame(term.window);
    // One character cell of xterm's default font is well under 20 px either way.
    EXPECT_LE(1920 - frame.width(), 20) << frame.width();
    EXPECT_GE(1920 - frame.width(), 0) << frame.width();
    EXPECT_LE(1056 - frame.height(), 20) << frame.height();
    EXPECT_GE(1056 - frame.height(), 0) << frame.height();
}

TEST_F(ResizerX11, MoveToTheNextMonitorKeepsTheRelativePosition)
{
    struct Cleanup {
        ~Cleanup()
        {
            runTool(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")});
            runTool(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("LEFT")});
        }
    } cleanup;
    ASSERT_EQ(runTool(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("LEFT"),
                                                 QStringLiteral("1920/508x1080/286+0+0"), QStringLiteral("screen")}),
              0);
    ASSERT_EQ(runTool(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
                                                 QStringLiteral("1920/508x1080/286+1920+0"), QStringLiteral("none")}),
              0);
    ASSERT_TRUE(waitFor([&] { return platform_->screens().screens().size() == 2; }));

    auto helperWindow = helper(QStringLiteral("window"), QStringLiteral("traveller"));
    ASSERT_NE(helperWindow.window, XCB_NONE);
    makeActive(helperWindow);
    Accessibility& ax = platform_->accessibility();
    const AXElement window{helperWindow.pid, helperWindow.window};
    ax.setAttribute(window, QString::fromLatin1(AX::Position), Point{100, 100});
    ax.setAttribute(window, QString::fromLatin1(AX::Size), Size{600, 400});
    ASSERT_TRUE(waitForFrame(helperWindow.window, QRect(100, 100, 600, 400)))
        << outerFrame(helperWindow.window).x() << "," << outerFrame(helperWindow.window).y();
    settle();

    LogCapture log;
    resizer().moveToNextScreen();
    EXPECT_TRUE(waitForFrame(helperWindow.window, QRect(2020, 100, 600, 400)))
        << outerFrame(helperWindow.window).x() << "," << outerFrame(helperWindow.window).y();
    EXPECT_TRUE(log.contains(QStringLiteral("moveToNextScreen: \u2192 RIGHT (2020.0, 100.0, 600.0, 400.0)")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace tw::x11test

namespace tw::x11test {
namespace {

// Snapping (maximised too), the backend's activation and click handling, and the Window
// Switcher once more under xfwm4, in a child process with a server of its own.
TEST(OtherWindowManager, XfwmWindowTools)
{
    expectPassUnderXfwm(QStringLiteral("ResizerX11.Snap*:ResizerX11.AMaximised*:WindowToolsBackend.*:"
                                       "WindowsSwitcherX11.Super*"),
                        5, 180000);
}

}  // namespace
}  // namespace tw::x11test
