// Focus Dim on a real X server: two monitors, a full-width dock (with the tray) atop LEFT, black
// overlays kept directly below the active xterm's frame.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <algorithm>
#include <csignal>

#include "FocusDimX11Support.h"
#include "app/SettingsStore.h"
#include "focusdim/FocusDimmer.h"
#include "focusdim/MenuBarDimmer.h"
#include "platform/common/Logging.h"
#include "platform/x11/X11Panels.h"
#include "switcher/AppDiscoveryStore.h"

namespace tw::x11test {
namespace {

class FocusDimX11 : public FocusDimFixture {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            GTEST_SKIP() << "trayer is not installed";
        FocusDimFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // A dock exactly as wide as LEFT and 30 px tall: the menu bar there.
        startClient(
            QStringLiteral("trayer"),
            {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("left"),
             QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("1920"),
             QStringLiteral("--height"), QStringLiteral("30"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
             QStringLiteral("--SetPartialStrut"), QStringLiteral("true"), QStringLiteral("--transparent"),
             QStringLiteral("false"), QStringLiteral("--tint"), QStringLiteral("0x3366cc")},
            {});
        ASSERT_TRUE(waitFor([&] { return dock().has_value(); })) << "no dock";

        SettingsStore::shared(*platform_).setFocusDimBlackBackground(true);
        inactive = xterm(QStringLiteral("inactive"), QStringLiteral("80x24+600+500"));
        other = xterm(QStringLiteral("other"), QStringLiteral("80x24+2200+200"));
        active = xterm(QStringLiteral("active"), QStringLiteral("80x24+100+100"));
        ASSERT_TRUE(inactive.window && other.window && active.window);
        ASSERT_TRUE(activateAndWait(active.window));
        settle();
        FocusDimmer::shared(*platform_).refresh();
        settle();
    }

    std::optional<xcb_window_t> dock()
    {
        for (xcb_window_t w : probe_.stackingBottomToTop()) {
            auto g = probe_.geometry(w);
            if (g && g->topLeft() == QPoint(0, 0) && g->width() == 1920 && g->height() == 30)
                return w;
        }
        return std::nullopt;
    }
    Started inactive, other, active;
};

TEST_F(FocusDimX11, OverlaysLieDirectlyBelowTheActiveWindowAndLeaveTheDockAlone)
{
    ASSERT_NE(overlay(QStringLiteral("LEFT")), XCB_NONE);
    ASSERT_NE(overlay(QStringLiteral("RIGHT")), XCB_NONE);
    EXPECT_TRUE(waitFor([&] { return directlyBelow(overlay(QStringLiteral("LEFT")), active.window); }));
    EXPECT_TRUE(waitFor([&] { return directlyBelow(overlay(QStringLiteral("RIGHT")), other.window); }))
        << "RIGHT shows the topmost window there";
    EXPECT_EQ(probe_.geometry(overlay(QStringLiteral("LEFT"))), QRect(0, 30, 1920, 1050)) << "starts under the dock";
    EXPECT_EQ(probe_.geometry(overlay(QStringLiteral("RIGHT"))), QRect(1920, 0, 1920, 1080));

    const QImage shot = screenshot(QStringLiteral("focusdim.png"));
    ASSERT_FALSE(shot.isNull());
    EXPECT_NE(shot.pixelColor(centreOf(active.window)), QColor(Qt::black)) << "the active xterm shows";
    EXPECT_EQ(shot.pixelColor(centreOf(inactive.window)), QColor(Qt::black)) << "the inactive xterm is dimmed";
    EXPECT_NE(shot.pixelColor(QPoint(1000, 15)), QColor(Qt::black)) << "the dock stays above the overlay";

    // Activating the other xterm moves LEFT's overlay below it... and RIGHT's below it too.
    ASSERT_TRUE(activateAndWait(inactive.window));
    EXPECT_TRUE(waitFor([&] { return directlyBelow(overlay(QStringLiteral("LEFT")), inactive.window); }));
}

TEST_F(FocusDimX11, OtherScreensFullyCoversRightButNotAnAboveWindow)
{
    Started floating = helper(QStringLiteral("floating"), QStringLiteral("above"));
    ASSERT_TRUE(floating.window);
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("windowmove"), QString::number(*probe_.topLevelOf(floating.window)), QStringLiteral("2800"),
             QStringLiteral("600")});
    ASSERT_TRUE(activateAndWait(active.window));
    SettingsStore::shared(*platform_).setFocusDimOtherScreensFully(true);
    FocusDimmer::shared(*platform_).refresh();
    settle();
    EXPECT_TRUE(waitFor([&] {
        const QImage shot = screenshot(QStringLiteral("fully.png"));
        return shot.pixelColor(centreOf(other.window)) == QColor(Qt::black) &&
               shot.pixelColor(centreOf(floating.window)) != QColor(Qt::black) &&
               shot.pixelColor(centreOf(active.window)) != QColor(Qt::black);
    })) << "RIGHT covered, the ABOVE window and the active xterm visible";
}

TEST_F(FocusDimX11, AnOverlayOrderedFrontStaysBelowOurFloatingSettingsWindow)
{
    platform_->tray().setSettingsWindowFactory([] {
        auto* w = new QWidget;
        w->resize(600, 400);
        return w;
    });
    platform_->tray().openSettingsWindow();
    QWidget* settingsWindow = platform_->tray().settingsWindow();
    ASSERT_TRUE(settingsWindow);
    const auto client = xcb_window_t(settingsWindow->winId());
    ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == client; }, 3000));
    settle();
    // A click on the tray raises the dock over the settings window, both in the window manager's
    // upper layer. Covering a display then orders its overlay front within its level: below the
    // dock, yet still below the floating settings window.
    ASSERT_TRUE(dock());
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), QString::number(*dock())});
    settle();
    ASSERT_NE(overlay(QStringLiteral("LEFT")), XCB_NONE);
    FocusDimmer::shared(*platform_).windowsByScreen().at(display(QStringLiteral("LEFT")))->orderFront();
    settle();
    EXPECT_TRUE(waitFor([&] {
        const auto children = probe_.stackingBottomToTop();
        const auto frame = probe_.topLevelOf(client);
        auto o = std::find(children.begin(), children.end(), overlay(QStringLiteral("LEFT")));
        auto f = frame ? std::find(children.begin(), children.end(), *frame) : children.end();
        return o != children.end() && f != children.end() && o < f;
    })) << "the overlay lies below the settings window";
    settingsWindow->hide();
}

TEST_F(FocusDimX11, FullScreenHidesTheOverlaysUntilItEnds)
{
    ASSERT_NE(overlay(QStringLiteral("LEFT")), XCB_NONE);
    setFullScreen(active.window, true);
    FocusDimmer& dimmer = FocusDimmer::shared(*platform_);
    EXPECT_TRUE(waitFor(
        [&] {
            dimmer.refresh();
            return dimmer.windowsByScreen().empty();
        },
        8000))
        << "hidden while full screen";
    setFullScreen(active.window, false);
    EXPECT_TRUE(waitFor([&] { return dimmer.windowsByScreen().size() == 2; }, 8000))
        << "the recovery poll brings them back";
}

TEST_F(FocusDimX11, RemovingAMonitorRebuildsTheOverlays)
{
    ASSERT_EQ(FocusDimmer::shared(*platform_).windowsByScreen().size(), 2u);
    ASSERT_EQ(runTool(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")}), 0);
    EXPECT_TRUE(waitFor([&] { return FocusDimmer::shared(*platform_).windowsByScreen().size() == 1; }));
    EXPECT_TRUE(waitFor([&] { return directlyBelow(overlay(QStringLiteral("LEFT")), active.window); }));
}

TEST_F(FocusDimX11, ClicksPassThroughTheOverlayWithoutARestackLoop)
{
    const auto clickOn = [&](xcb_window_t client) {
        const QPoint c = centreOf(client);
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()),
                                            QStringLiteral("click"), QStringLiteral("1")});
    };
    const xcb_window_t left = overlay(QStringLiteral("LEFT"));
    ASSERT_TRUE(waitFor([&] { return directlyBelow(left, active.window); }));
    for (int i = 0; i < 20; ++i) {
        const xcb_window_t target = i % 2 == 0 ? inactive.window : active.window;
        clickOn(target);  // the dimmed one: the click reaches it through the overlay
        ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == target; })) << "click " << i;
        ASSERT_TRUE(waitFor([&] { return directlyBelow(left, target); })) << "click " << i;
    }
    for (const auto& [display, panel] : FocusDimmer::shared(*platform_).windowsByScreen())
        EXPECT_LE(static_cast<tw::x11::X11Panel*>(panel.get())->reassertCount(), 4) << display;
}

TEST_F(FocusDimX11, MenuBarStripDarkensTheDockOnlyUnderACompositor)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        GTEST_SKIP() << "xcompmgr is not installed";
    SettingsStore& settings = SettingsStore::shared(*platform_);
    settings.setDimMenuBarEnabled(true);
    settings.setDimMenuBarOpacity(0.5);
    MenuBarDimmer& dimmer = MenuBarDimmer::shared(*platform_);
    const QColor before = screenshot(QStringLiteral("dock-before.png")).pixelColor(1000, 15);
    {
        LogCapture logs;
        dimmer.applyFromSettings();
        EXPECT_TRUE(dimmer.windows().empty()) << "no compositing manager: no strip";
        EXPECT_TRUE(logs.contains("menu-bar strips need a compositing manager; none shown"));
    }
    startClient(QStringLiteral("xcompmgr"), {}, {});
    ASSERT_TRUE(waitFor([&] { return dimmer.windows().size() == 1; }, 10000)) << "the compositor's arrival re-applies";
    EXPECT_EQ(dimmer.windows()[0]->frame().height, 30);
    EXPECT_TRUE(waitFor([&] {
        const QColor after = screenshot(QStringLiteral("dock-dimmed.png")).pixelColor(1000, 15);
        return after.value() < before.value() - 40 && after.value() > 10;
    })) << "the dock shows through, darkened";
}

TEST_F(FocusDimX11, AFocusChangeInsideTheFrontApplicationMovesTheOverlayAtOnce)
{
    // X11Test::helper waits for the window with exactly this title.
    clients_.push_back(startQtHelper(QStringLiteral("pair"), QStringLiteral("pair")));
    const auto first = clients_.back()->waitForWindow(probe_, QStringLiteral("pair 1"), 15000);
    const auto second = clients_.back()->waitForWindow(probe_, QStringLiteral("pair 2"), 15000);
    ASSERT_TRUE(first && second);
    probe_.activate(*first);
    ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == *first; }, 15000));
    const xcb_window_t left = overlay(QStringLiteral("LEFT"));
    ASSERT_TRUE(waitFor([&] { return directlyBelow(left, *first); }, 15000));

    LogCapture logs;
    probe_.activate(*second);
    EXPECT_TRUE(waitFor([&] { return directlyBelow(left, *second); }, 15000));
    EXPECT_TRUE(waitFor([&] { return logs.contains("-verify)"); }, 15000));
    EXPECT_TRUE(logs.contains("AX kAXFocusedWindowChanged received"));
}

// The stacking and the screenshot once more under xfwm4, in a child process with a server of its own.
TEST(FocusDimOtherWindowManager, XfwmStacking)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xfwm4")).isEmpty())
        GTEST_SKIP() << "xfwm4 is not installed";
    expectPassUnderXfwm(QStringLiteral("FocusDimX11.OverlaysLieDirectlyBelow*:FocusDimX11.OtherScreensFully*"), 2,
                        120000);
}

TEST_F(FocusDimX11, ClearModeCoversTheInactiveMonitorUntilTheFocusMovesThere)
{
    LogCapture logs;
    FocusDimmer& dimmer = FocusDimmer::shared(*platform_);
    dimmer.clearInactiveScreens();
    settle();
    EXPECT_TRUE(waitFor([&] {
        const QImage shot = screenshot(QStringLiteral("clear.png"));
        return shot.pixelColor(centreOf(other.window)) == QColor(Qt::black) &&
               shot.pixelColor(centreOf(active.window)) != QColor(Qt::black) &&
               shot.pixelColor(QPoint(1000, 15)) != QColor(Qt::black);
    })) << "RIGHT covered, the active xterm and the dock visible";

    ASSERT_TRUE(activateAndWait(other.window));
    EXPECT_TRUE(waitFor([&] { return !dimmer.clearInactiveScreensActive(); }));
    EXPECT_TRUE(
        logs.contains(QStringLiteral("updateOrdering: focus moved to screen %1 — ending clear-inactive-screens mode")
                          .arg(display(QStringLiteral("RIGHT")))));
    EXPECT_TRUE(logs.contains("clearInactiveScreens: off"));
    EXPECT_TRUE(waitFor([&] { return directlyBelow(overlay(QStringLiteral("RIGHT")), other.window); }));
}

TEST_F(FocusDimX11, QuickDimStartsTheClockCoversOnceItIsInFrontAndASecondPressReturns)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclock")).isEmpty())
        GTEST_SKIP() << "xclock is not installed";
    const QString apps = home_.filePath(QStringLiteral("data/applications"));
    ASSERT_TRUE(QDir().mkpath(apps));
    QFile entry(apps + QStringLiteral("/xclock.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(
        "[Desktop Entry]\nType=Application\nName=XClock\n"
        "Exec=xclock -geometry 200x200+2400+300 -xrm \"XClock.input: True\"\n");
    entry.close();
    AppDiscoveryStore& discovery = AppDiscoveryStore::shared(*platform_);
    discovery.refresh();
    QString id;
    ASSERT_TRUE(waitFor([&] {
        for (const DiscoveredApp& app : discovery.apps())
            if (app.name == QStringLiteral("XClock"))
                id = app.id;
        return !id.isEmpty();
    }));
    SettingsStore::shared(*platform_).setQuickDimAppID(id);

    FocusDimmer& dimmer = FocusDimmer::shared(*platform_);
    const auto frontPid = [&]() -> qint64 {
        const RunningAppPtr front = platform_->workspace().frontmostApplication();
        return front ? front->processIdentifier() : 0;
    };
    dimmer.enterQuickDimMode();
    qint64 clockPid = 0;
    EXPECT_TRUE(waitFor(
        [&] {
            const RunningAppPtr front = platform_->workspace().frontmostApplication();
            if (dimmer.isQuickDimApp(front))
                clockPid = front->processIdentifier();
            return clockPid && dimmer.clearInactiveScreensAnchorDisplayID() == display(QStringLiteral("RIGHT"));
        },
        10000))
        << "the clock comes to the front on RIGHT and the mode anchors there";
    EXPECT_TRUE(waitFor([&] {
        return screenshot(QStringLiteral("quickdim.png")).pixelColor(centreOf(active.window)) == QColor(Qt::black);
    })) << "LEFT covered";

    dimmer.enterQuickDimMode();
    EXPECT_FALSE(dimmer.quickDimModeActive());
    EXPECT_TRUE(waitFor([&] { return frontPid() == active.pid; })) << "the first xterm is active again";
    if (clockPid)
        ::kill(pid_t(clockPid), SIGTERM);
}

}  // namespace
}  // namespace tw::x11test
