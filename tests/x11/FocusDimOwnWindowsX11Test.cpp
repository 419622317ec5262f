// Focus Dim beside the program's own windows on a real X server: two monitors, a dock with the
// tray atop LEFT, a picture behind the overlays. No overlay is ever above the settings window, its
// sheet or pop-up list, the switcher panel or the dock, and our own windows are never a display's
// front window.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>

#include "FocusDimX11Support.h"
#include "SettingsX11Support.h"
#include "app/SettingsStore.h"
#include "app/TidewicketApp.h"
#include "focusdim/FocusDimmer.h"
#include "platform/common/Logging.h"
#include "settings/DimmingSettingsTab.h"
#include "settings/SettingsView.h"
#include "settings/WallpaperPickerView.h"
#include "settings/WallpaperSection.h"
#include "switcher/SwitcherWindowController.h"

namespace tw::x11test {
namespace {

// The left half of the screen as two 960 x 1080 monitors, LEFT and RIGHT: the settings window
// is wider than half of either.
::testing::AssertionResult twoNarrowMonitors()
{
    runTool(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("LEFT")});
    runTool(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")});
    const QStringList left{QStringLiteral("LEFT"), QStringLiteral("960/254x1080/286+0+0"), QStringLiteral("screen")};
    const QStringList right{QStringLiteral("RIGHT"), QStringLiteral("960/254x1080/286+960+0"), QStringLiteral("none")};
    for (const QStringList& monitor : {left, right})
        if (runTool(QStringLiteral("xrandr"), QStringList{QStringLiteral("--setmonitor")} + monitor) != 0)
            return ::testing::AssertionFailure() << "xrandr --setmonitor " << monitor.join(u' ').toStdString();
    return ::testing::AssertionSuccess();
}

// The settings window's own light grey, not the darkened blue-green picture of an overlay.
bool windowGrey(const QColor& c)
{
    return std::abs(c.red() - c.blue()) < 16 && std::abs(c.green() - c.blue()) < 16 && c.lightness() > 150;
}

class FocusDimOwnWindows : public SettingsWindowFixture {
protected:
    void SetUp() override
    {
        for (const char* tool : {"xrandr", "xterm", "import", "xdotool", "trayer"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(twoNarrowMonitors());
        X11Test::SetUp();
        if (HasFatalFailure())
            return;
        // A dock exactly as wide as LEFT: the menu bar there, holding the tray.
        startClient(
            QStringLiteral("trayer"),
            {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("left"),
             QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("960"),
             QStringLiteral("--height"), QStringLiteral("30"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
             QStringLiteral("--SetPartialStrut"), QStringLiteral("true"), QStringLiteral("--transparent"),
             QStringLiteral("false"), QStringLiteral("--tint"), QStringLiteral("0x3366cc")},
            {});
        ASSERT_TRUE(waitFor([&] { return dock() != XCB_NONE; })) << "no dock";

        // A bright picture, so that an overlay is told apart from a window in a screenshot.
        const QString picture = home_.path() + QStringLiteral("/Pictures/Meadow.png");
        QDir().mkpath(QFileInfo(picture).path());
        QImage image(960, 600, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 0, 600);
        g.setColorAt(0, QColor(120, 180, 230));
        g.setColorAt(1, QColor(70, 140, 60));
        p.fillRect(image.rect(), g);
        p.end();
        ASSERT_TRUE(image.save(picture));
        settings().setFocusBackgroundImage(picture, std::nullopt, true);
        settings().setFocusDimEnabled(true);
    }

    // The whole program with Focus Dim on, its overlays shown.
    void startDimming()
    {
        startApp();
        FocusDimmer::shared(*platform_).refresh();
        settle();
        ASSERT_EQ(FocusDimmer::shared(*platform_).windowsByScreen().size(), 2u);
    }

    xcb_window_t dock()
    {
        for (xcb_window_t w : probe_.stackingBottomToTop()) {
            auto g = probe_.geometry(w);
            if (g && g->topLeft() == QPoint(0, 0) && g->width() == 960 && g->height() == 30)
                return w;
        }
        return XCB_NONE;
    }
    quint32 display(const QString& name) { return displayNumberOf(*platform_, name); }
    xcb_window_t overlay(const QString& monitor) { return overlayOn(*platform_, monitor); }
    bool directlyBelow(xcb_window_t overlayWindow, xcb_window_t client)
    {
        const auto frame = probe_.topLevelOf(client);
        const auto children = probe_.viewableBottomToTop();
        auto o = std::find(children.begin(), children.end(), overlayWindow);
        return frame && o != children.end() && o + 1 != children.end() && *(o + 1) == *frame;
    }

    // The on-screen window list, front to back, for failure messages.
    std::string listing()
    {
        std::string out;
        if (const auto list = platform_->windowServer().windowList(WindowListOption::OnScreenOnly))
            for (const WindowDict& w : *list)
                out += std::to_string(w.number32().value_or(0)) + " layer " + std::to_string(w.layer().value_or(0)) +
                       " pid " + std::to_string(w.ownerPID().value_or(0)) + " " +
                       w.string(WindowKey::Name).value_or(QString()).toStdString() + "\n";
        return out;
    }
    std::string serverOrder()
    {
        std::string out = "server, front to back:";
        const auto order = probe_.viewableBottomToTop();
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            out += " " + std::to_string(*it);
        return out + "\n";
    }
    // Empty while no overlay lies above one of our own shown windows or the dock; else what does.
    std::string coverFault()
    {
        std::vector<std::pair<xcb_window_t, QString>> guarded{{dock(), QStringLiteral("the dock")}};
        const xcb_window_t left = overlay(QStringLiteral("LEFT")), right = overlay(QStringLiteral("RIGHT"));
        const QWidgetList tops = QApplication::topLevelWidgets();
        for (QWidget* w : tops) {
            if (!w->isVisible() || !w->internalWinId())
                continue;
            const auto id = xcb_window_t(w->winId());
            if (id == left || id == right)
                continue;
            if (const auto frame = probe_.topLevelOf(id))
                guarded.emplace_back(*frame,
                                     QString::fromLatin1(w->metaObject()->className()) + u' ' + w->windowTitle());
        }
        const auto order = probe_.viewableBottomToTop();
        const auto at = [&](xcb_window_t w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
        std::string fault;
        for (const auto& [name, o] : {std::pair{"LEFT", left}, std::pair{"RIGHT", right}}) {
            if (o == XCB_NONE || at(o) == qsizetype(order.size()))
                continue;
            for (const auto& [frame, what] : guarded)
                if (at(frame) < qsizetype(order.size()) && at(frame) < at(o))
                    fault += std::string(name) + " overlay above " + what.toStdString() + "; ";
        }
        return fault;
    }
    // The rule holds once things settled, and still holds a moment later.
    void expectNoCover(const char* when)
    {
        std::string fault;
        EXPECT_TRUE(waitFor([&] {
            settle();
            fault = coverFault();
            return fault.empty();
        })) << when
            << ": " << fault;
        idle(400);
        settle();
        EXPECT_EQ(coverFault(), "") << when << ", a moment later";
    }
    QImage shot(const QString& name)
    {
        QTest::qWait(100);
        settle();
        return QImage(saveScreenshot(QStringLiteral("ownwindows-") + name));
    }

    // The settings window on the Dimming page, moved across the border of the two monitors.
    bool openAcrossMonitors()
    {
        if (!open(1) || !isActive(view))
            return false;
        const auto frame = platform_->tray().settingsWindowFrame();
        if (!frame)
            return false;
        const Screen left = platform_->screens().screens().first();
        platform_->tray().setSettingsWindowFrame(
            {960 - frame->width / 2, left.visibleFrame.maxY() - 60 - frame->height, frame->width, frame->height});
        return waitFor([&] {
            settle();
            const auto now = platform_->tray().settingsWindowFrame();
            return now && now->x < 940 && now->maxX() > 980;
        });
    }
    // Empty when the settings window's own grey shows near its lower corners, on both monitors.
    std::string settingsHidden(const QImage& image)
    {
        const QRect f = view->geometry();  // the client, inside any window manager's border
        std::string hidden;
        for (const QPoint at : {QPoint(f.left() + 30, f.bottom() - 4), QPoint(f.right() - 40, f.bottom() - 4)})
            if (!windowGrey(image.pixelColor(at)))
                hidden += std::to_string(at.x()) + "," + std::to_string(at.y()) + " shows " +
                          image.pixelColor(at).name().toStdString() + "; ";
        return hidden;
    }
    WallpaperSection* wallpaperSection() { return view ? view->findChild<WallpaperSection*>() : nullptr; }
};

TEST_F(FocusDimOwnWindows, NoOverlayCoversTheSettingsWindowItsSheetItsPopUpListOrTheDock)
{
    const Started front = xterm(QStringLiteral("front"), QStringLiteral("80x24+300+300"));
    const Started right = xterm(QStringLiteral("right"), QStringLiteral("80x24+1300+300"));
    ASSERT_TRUE(front.window && right.window);
    ASSERT_TRUE(activateAndWait(front.window));
    startDimming();
    ASSERT_TRUE(waitFor([&] { return directlyBelow(overlay(QStringLiteral("LEFT")), front.window); }));

    ASSERT_TRUE(openAcrossMonitors());
    expectNoCover("settings open across both monitors");
    EXPECT_EQ(settingsHidden(shot(QStringLiteral("1-settings"))), "");

    WallpaperSection* section = wallpaperSection();
    ASSERT_TRUE(section);
    section->allScreensRow()->chooseButton()->click();
    WallpaperPickerView* picker = view->wallpaperPicker();
    ASSERT_TRUE(picker && QTest::qWaitForWindowExposed(picker));
    probe_.activate(xcb_window_t(picker->winId()));
    ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() == xcb_window_t(picker->winId()); }));
    settle();
    // The 3 s timer's pass while the sheet has the focus.
    FocusDimmer::shared(*platform_).updateOrdering(QStringLiteral("timer"));
    expectNoCover("the wallpaper picker shows");
    shot(QStringLiteral("2-picker"));

    probe_.fakeKey(9, true);  // Escape
    probe_.fakeKey(9, false);
    ASSERT_TRUE(waitFor([&] {
        settle();
        return !view->wallpaperPicker();
    }));
    FocusDimmer::shared(*platform_).updateOrdering(QStringLiteral("timer"));
    expectNoCover("the picker closed with Escape");
    EXPECT_EQ(settingsHidden(shot(QStringLiteral("3-picker-closed"))), "");

    QComboBox* interval = section->intervalPicker();
    ASSERT_TRUE(interval);
    interval->setEnabled(true);
    interval->showPopup();
    ASSERT_TRUE(waitFor([&] { return interval->view()->window()->isVisible(); }));
    settle();
    FocusDimmer::shared(*platform_).updateOrdering(QStringLiteral("timer"));
    expectNoCover("the interval's pop-up list shows");
    shot(QStringLiteral("4-popup"));
    interval->hidePopup();
    expectNoCover("the pop-up list closed");

    // Settings closes: each display's overlay goes back below its front window.
    view->close();
    ASSERT_TRUE(activateAndWait(front.window));
    EXPECT_TRUE(waitFor([&] { return directlyBelow(overlay(QStringLiteral("LEFT")), front.window); }, 15000));
    EXPECT_TRUE(waitFor([&] { return directlyBelow(overlay(QStringLiteral("RIGHT")), right.window); }, 15000));
    expectNoCover("settings closed");
    const QImage closed = shot(QStringLiteral("5-settings-closed"));
    ASSERT_FALSE(closed.isNull());
    EXPECT_NE(closed.pixelColor(QPoint(500, 15)), closed.pixelColor(QPoint(500, 900))) << "the dock shows";
}

// With no window of another application, our own overlays are no display's front window: the
// settings window opened from the tray shows over both.
TEST_F(FocusDimOwnWindows, OurOverlaysAreNeverADisplaysFrontWindow)
{
    LogCapture logs;
    startDimming();
    FocusDimmer& dimmer = FocusDimmer::shared(*platform_);
    // Settings opened and closed again: this program stays the front application, with no window
    // of its own in front.
    ASSERT_TRUE(openAcrossMonitors());
    view->close();
    ASSERT_TRUE(waitFor([&] { return probe_.activeWindow() != xcb_window_t(view->winId()); }));
    settle();
    dimmer.updateOrdering(QStringLiteral("timer"));
    settle();
    ASSERT_TRUE(openAcrossMonitors());
    expectNoCover("settings open, no other application");
    dimmer.updateOrdering(QStringLiteral("timer"));
    settle();
    for (const QString& monitor : {QStringLiteral("LEFT"), QStringLiteral("RIGHT")}) {
        const QString number = QString::number(overlay(monitor));
        EXPECT_TRUE(logs.lines().filter(QRegularExpression(QStringLiteral("-> window %1\\b").arg(number))).isEmpty())
            << monitor.toStdString() << "'s overlay taken as a front window\n"
            << logs.lines().join('\n').toStdString();
        EXPECT_TRUE(
            logs.lines().filter(QRegularExpression(QStringLiteral("below windowNumber=%1\\b").arg(number))).isEmpty())
            << monitor.toStdString();
    }
    EXPECT_EQ(settingsHidden(shot(QStringLiteral("6-settings-alone"))), "");
    expectNoCover("after a timer pass");
}

// Both at the floating level: the panel shown last is on top.
TEST_F(FocusDimOwnWindows, TheAppSwitcherOpensAboveTheSettingsWindow)
{
    const Started front = xterm(QStringLiteral("front"), QStringLiteral("80x24+300+300"));
    ASSERT_TRUE(front.window);
    ASSERT_TRUE(activateAndWait(front.window));
    startDimming();
    ASSERT_TRUE(openAcrossMonitors());
    SwitcherWindowController& switcher = app->switcherController();
    switcher.show();
    settle();
    QWidget* panel = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("tw::x11::PanelWindow") &&
                xcb_window_t(w->winId()) != overlay(QStringLiteral("LEFT")) &&
                xcb_window_t(w->winId()) != overlay(QStringLiteral("RIGHT")))
                panel = w;
        return panel != nullptr;
    }));
    const auto settingsFrame = probe_.topLevelOf(xcb_window_t(view->winId()));
    ASSERT_TRUE(settingsFrame);
    EXPECT_TRUE(waitFor([&] {
        settle();
        const auto order = probe_.viewableBottomToTop();
        const auto p = std::find(order.begin(), order.end(), xcb_window_t(panel->winId()));
        const auto s = std::find(order.begin(), order.end(), *settingsFrame);
        return p != order.end() && s != order.end() && p > s;
    })) << "the App Switcher lies above the settings window\n"
        << listing() << serverOrder() << "panel " << panel->winId() << " LEFT " << overlay(QStringLiteral("LEFT"))
        << " RIGHT " << overlay(QStringLiteral("RIGHT"));
    expectNoCover("the App Switcher shows over the settings window");
    shot(QStringLiteral("7-switcher-over-settings"));
    switcher.close();
    settle();
}

TEST(FocusDimOwnWindowsOtherWindowManager, Xfwm)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xfwm4")).isEmpty())
        GTEST_SKIP() << "xfwm4 is not installed";
    expectPassUnderXfwm(QStringLiteral("FocusDimOwnWindows.*"), 3, 240000);
}

}  // namespace
}  // namespace tw::x11test
