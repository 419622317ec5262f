#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <algorithm>

#include "SettingsX11Support.h"
#include "X11Fixture.h"
#include "app/HotKeyManager.h"
#include "app/SettingsStore.h"
#include "app/TidewicketApp.h"
#include "focusdim/FocusDimmer.h"
#include "settings/HotkeyControl.h"
#include "settings/HotkeysSettingsTab.h"
#include "settings/ResizingSettingsTab.h"
#include "settings/SettingsView.h"
#include "switcher/SwitcherWindowController.h"

// The settings window on a real X server under openbox.
namespace {

using namespace tw;
using namespace tw::x11test;

constexpr uint8_t kSuperL = 133;
constexpr uint8_t kSpace = 65;

class SettingsX11 : public SettingsWindowFixture {
protected:
    void SetUp() override
    {
        X11Test::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* tool : {"xdotool", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        startApp();
    }

    QString xprop(const QStringList& properties)
    {
        return toolOutput(QStringLiteral("xprop"),
                          QStringList{QStringLiteral("-id"), QString::number(view->winId())} + properties);
    }

    void click(QWidget* w)
    {
        const QPoint p = w->mapToGlobal(w->rect().center());
        toolOutput(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()),
                                               QString::number(p.y()), QStringLiteral("click"), QStringLiteral("1")});
        settle();
    }

    void superSpace()
    {
        probe_.fakeKey(kSuperL, true);
        probe_.fakeKey(kSpace, true);
        probe_.fakeKey(kSpace, false);
        probe_.fakeKey(kSuperL, false);
        settle();
    }
};

}  // namespace

TEST_F(SettingsX11, TheWindowFloatsOnEveryDesktopAndComesBackFromMinimised)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitFor([&] { return xprop({QStringLiteral("_NET_WM_STATE")}).contains("_NET_WM_STATE_ABOVE"); }));
    const QString state = xprop({QStringLiteral("_NET_WM_STATE")});
    // Sticky: on every desktop (openbox records it in _NET_WM_DESKTOP).
    const QString desktop = xprop({QStringLiteral("_NET_WM_DESKTOP")});
    EXPECT_TRUE(state.contains("_NET_WM_STATE_STICKY") || desktop.contains("4294967295"))
        << state.toStdString() << desktop.toStdString();
    EXPECT_TRUE(state.contains("_NET_WM_STATE_SKIP_TASKBAR")) << state.toStdString();
    EXPECT_TRUE(xprop({QStringLiteral("WM_NORMAL_HINTS")}).contains("minimum size: 900 by 400"))
        << xprop({QStringLiteral("WM_NORMAL_HINTS")}).toStdString();

    // Focus Dim covers the screens (no other application's window is open); the window was mapped
    // after the overlays, above them on a real server only because it floats.
    const auto& overlays = FocusDimmer::shared(*platform_).windowsByScreen();
    ASSERT_FALSE(overlays.empty());
    EXPECT_TRUE(waitFor([&] {
        const auto children = probe_.stackingBottomToTop();
        const auto frame = probe_.topLevelOf(xcb_window_t(view->winId()));
        const auto f = frame ? std::find(children.begin(), children.end(), *frame) : children.end();
        return f != children.end() && std::all_of(overlays.begin(), overlays.end(), [&](const auto& entry) {
                   const auto o =
                       std::find(children.begin(), children.end(), xcb_window_t(entry.second->windowNumber()));
                   return o < f;
               });
    })) << "the settings window lies above the overlays";

    toolOutput(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(view->winId())});
    ASSERT_TRUE(waitFor([&] { return xprop({QStringLiteral("WM_STATE")}).contains("Iconic"); }));
    platform_->tray().openSettingsWindow();
    EXPECT_TRUE(waitFor([&] { return xprop({QStringLiteral("WM_STATE")}).contains("Normal"); }))
        << xprop({QStringLiteral("WM_STATE")}).toStdString();
}

TEST_F(SettingsX11, RecordingTakesOurGrabbedHotKeyAndDoneGivesItBack)
{
    ASSERT_TRUE(open(2));
    auto* page = qobject_cast<HotkeysSettingsTab*>(view->page(2));
    ASSERT_TRUE(page);
    ASSERT_TRUE(probe_.heldElsewhere(kSpace, probe_.modifierMaskOf(0xffeb)));

    click(page->appSwitcherRecorder()->field());
    ASSERT_TRUE(page->appSwitcherRecorder()->field()->hasFocus());
    superSpace();
    ASSERT_TRUE(waitFor([&] { return settings().appSwitcherHotKey() == HotKeyConfig{49, 256}; }));
    EXPECT_EQ(page->appSwitcherRecorder()->field()->text(), "Super+Space");
    EXPECT_FALSE(app->switcherController().hasKeyMonitor());
    settle();
    EXPECT_TRUE(probe_.heldElsewhere(kSpace, probe_.modifierMaskOf(0xffeb)));  // the grab is still ours

    click(page->appSwitcherRecorder()->button());  // "Done"
    EXPECT_FALSE(page->appSwitcherRecorder()->field()->hasFocus());
    EXPECT_EQ(settings().appSwitcherHotKey(), (HotKeyConfig{49, 256}));
    superSpace();
    EXPECT_TRUE(waitFor([&] { return app->switcherController().hasKeyMonitor(); }));
}

TEST_F(SettingsX11, ACombinationAnotherClientGrabsIsNotRecorded)
{
    const uint16_t alt = probe_.modifierMaskOf(0xffe9);
    ASSERT_TRUE(probe_.grabKey(kSpace, uint16_t(XCB_MOD_MASK_CONTROL | alt)));
    ASSERT_TRUE(open(2));
    auto* page = qobject_cast<HotkeysSettingsTab*>(view->page(2));
    ASSERT_TRUE(page);
    click(page->windowSwitcherRecorder()->field());
    probe_.fakeKey(37, true);  // Control_L
    probe_.fakeKey(64, true);  // Alt_L
    probe_.fakeKey(kSpace, true);
    probe_.fakeKey(kSpace, false);
    probe_.fakeKey(64, false);
    probe_.fakeKey(37, false);
    settle();
    QTest::qWait(200);
    settle();
    EXPECT_EQ(settings().windowsSwitcherHotKey(), std::nullopt);
}

TEST_F(SettingsX11, ScreenshotsInLightAndDarkKeepTextReadable)
{
    QList<WindowSizePreset> presets{{QUuid::createUuid(), "Wide", "40", ".9", std::nullopt}};
    settings().setWindowSizePresets(presets);
    app->hotKeyManager().registerAll(settings());
    const QString dir = screenshotFolder();
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        // The window stays open: a palette change re-applies the appearance.
        QApplication::setPalette(dark ? darkPalette() : light);
        if (!view) {
            ASSERT_TRUE(open(2));
        }
        view->tabs()->setCurrentIndex(2);
        settle();
        const QColor window = view->palette().color(QPalette::Window);
        const Appearance a = appearanceOf(view->palette());
        EXPECT_EQ(a, dark ? Appearance::Dark : Appearance::Light);
        // The text colours against the window colour: a contrast of at least 3:1.
        for (SemanticColor c : {SemanticColor::Label, SemanticColor::SecondaryLabel, SemanticColor::Orange,
                                SemanticColor::Red, SemanticColor::Accent})
            EXPECT_GE(contrast(textColor(c, a), window), 3.0) << int(c) << (dark ? " dark" : " light");

        auto* hotkeys = qobject_cast<HotkeysSettingsTab*>(view->page(2));
        ASSERT_TRUE(hotkeys);
        // Refused hotkeys show the banner; one recorder records.
        settings().setWindowsSwitcherHotKey(HotKeyConfig{49, 0x100});  // the App Switcher holds it
        app->hotKeyManager().registerAll(settings());
        settle();
        click(hotkeys->windowSwitcherRecorder()->field());
        EXPECT_TRUE(hotkeys->windowSwitcherRecorder()->field()->hasFocus());
        QTest::qWait(100);
        settle();
        const QString name = dark ? QStringLiteral("dark") : QStringLiteral("light");
        saveScreenshot("hotkeys-" + name);
        view->tabs()->setCurrentIndex(3);
        QTest::qWait(100);
        settle();
        saveScreenshot("resizing-" + name);
        auto* resizing = qobject_cast<ResizingSettingsTab*>(view->page(3));
        ASSERT_TRUE(resizing);
        ASSERT_EQ(resizing->presetRows().size(), 1);
        EXPECT_TRUE(resizing->presetRows().first()->widthField()->showsInvalid());
        settings().setWindowsSwitcherHotKey(std::nullopt);
        settle();
    }
    QApplication::setPalette(light);
    EXPECT_TRUE(QFileInfo::exists(dir + "/hotkeys-dark.png"));
}

TEST_F(SettingsX11, FrameAndClientRectInScreenCoordinatesFollowASetFrame)
{
    ASSERT_TRUE(open());
    const auto frame = platform_->tray().settingsWindowFrame();
    const auto content = platform_->tray().settingsWindowContentRect();
    ASSERT_TRUE(frame && content);
    // The client lies inside the frame, under the title bar.
    EXPECT_GE(content->x, frame->x);
    EXPECT_LE(content->maxY(), frame->maxY());
    EXPECT_LT(content->height, frame->height);

    const Screen screen = platform_->screens().screens().first();
    const Rect target{200, screen.visibleFrame.maxY() - 700, frame->width, 650};
    platform_->tray().setSettingsWindowFrame(target);
    ASSERT_TRUE(waitFor([&] {
        settle();
        const auto now = platform_->tray().settingsWindowFrame();
        return now && std::abs(now->height - target.height) <= 1 && std::abs(now->maxY() - target.maxY()) <= 1;
    })) << platform_->tray().settingsWindowFrame()->height
        << " " << platform_->tray().settingsWindowFrame()->y;
    EXPECT_NEAR(platform_->tray().settingsWindowFrame()->x, target.x, 1);
}

// The one-time height fit waits for the window manager's frame: the window keeps the place the
// window manager gave it, its title bar on the screen, and only its height changes.
TEST_F(SettingsX11, TheHeightFitKeepsTheWindowWhereTheWindowManagerPlacedIt)
{
    ASSERT_TRUE(open(0));
    ASSERT_TRUE(waitFor([&] {
        settle();
        return view->didAutoSize();
    }));
    const auto frameWindow = probe_.topLevelOf(xcb_window_t(view->winId()));
    ASSERT_TRUE(frameWindow);
    ASSERT_NE(*frameWindow, xcb_window_t(view->winId())) << "framed by the window manager";
    const Screen screen = platform_->screens().screens().first();
    const double target = std::min(view->generalContentHeight() + 60, screen.visibleFrame.height * 0.93);
    EXPECT_TRUE(waitFor([&] {
        settle();
        const auto content = platform_->tray().settingsWindowContentRect();
        return content && std::abs(content->height - target) <= 1;
    })) << "content height "
        << platform_->tray().settingsWindowContentRect()->height << ", wanted " << target;
    QTest::qWait(300);
    settle();
    const QRect frame = probe_.geometry(*frameWindow).value_or(QRect());
    const QRect client = view->geometry();
    EXPECT_GE(frame.top(), 0) << "the title bar lies on the screen";
    EXPECT_GT(client.top(), frame.top()) << "under its title bar";
    EXPECT_LE(frame.bottom(), 1079);
    // Where the window manager placed it: centred or cascaded, never pushed into the corner with
    // its title bar cut off.
    const auto now = platform_->tray().settingsWindowFrame();
    ASSERT_TRUE(now);
    EXPECT_LE(now->maxY(), screen.visibleFrame.maxY() + 0.5);
}

// The frame, its setting and the fit once more under xfwm4, whose frame differs, in a child
// process with a server of its own.
TEST(SettingsOtherWindowManager, XfwmFrameAndHeightFit)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xfwm4")).isEmpty())
        GTEST_SKIP() << "xfwm4 is not installed";
    expectPassUnderXfwm(QStringLiteral("SettingsX11.TheHeightFitKeeps*:SettingsX11.FrameAndClientRect*"), 2, 120000);
}
