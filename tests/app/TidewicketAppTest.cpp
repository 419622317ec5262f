#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/HotKeyManager.h"
#include "app/LoginItem.h"
#include "app/PermissionsMonitor.h"
#include "app/SettingsStore.h"
#include "app/SettingsWindow.h"
#include "app/TidewicketApp.h"
#include "app/Updater.h"
#include "focusdim/FocusDimmer.h"
#include "focusdim/MenuBarDimmer.h"
#include "focusdim/wallpapers/WallpaperRotator.h"
#include "platform/common/Logging.h"
#include "platform/sim/SimPlatform.h"
#include "settings/SettingsView.h"
#include "switcher/AppDiscoveryStore.h"
#include "switcher/SwitcherWindowController.h"
#include "windows/AppUsageTracker.h"
#include "windows/WindowResizer.h"

using namespace tw;

namespace {

using Combo = std::pair<uint32_t, uint32_t>;

QList<Combo> sorted(QList<Combo> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Counts registrations: with the App Switcher's default refused, every registerAll logs one line.
int registrationRuns(const LogCapture& capture)
{
    return int(capture.messages(QStringLiteral("hotkeys")).count());
}

}  // namespace

TEST(TidewicketAppStartup, OrderAndTiming)
{
    sim::SimPlatform sim;
    sim.setAccessibilityTrusted(false);
    TidewicketApp app(sim);
    SharedInstances& shared = sim.shared();

    // Made by the start-up itself.
    EXPECT_TRUE(shared.find<SettingsStore>());
    EXPECT_TRUE(shared.find<MenuBarDimmer>());
    EXPECT_TRUE(shared.find<FocusDimmer>());
    EXPECT_TRUE(shared.find<AppDiscoveryStore>());
    EXPECT_TRUE(shared.find<AppUsageTracker>());
    EXPECT_EQ(app.switcherController().store(), &app.shortcutStore());
    EXPECT_EQ(sim.registeredHotKeys().size(), 4);
    // Made later: by the scenes, and by the two delayed blocks.
    EXPECT_FALSE(shared.find<LoginItem>());
    EXPECT_FALSE(shared.find<Updater>());
    EXPECT_FALSE(shared.find<PermissionsMonitor>());
    EXPECT_FALSE(shared.find<WallpaperRotator>());

    sim.advance(0.49);
    EXPECT_FALSE(shared.find<PermissionsMonitor>());
    EXPECT_EQ(sim.accessibilityPromptCount(), 0);

    // The permission step runs first although it was scheduled last.
    sim.advance(0.02);
    EXPECT_TRUE(shared.find<PermissionsMonitor>());
    EXPECT_EQ(sim.accessibilityPromptCount(), 1);
    EXPECT_FALSE(shared.find<WallpaperRotator>());

    sim.advance(0.98);
    EXPECT_FALSE(shared.find<WallpaperRotator>());
    sim.advance(0.02);
    EXPECT_TRUE(shared.find<WallpaperRotator>());

    app.buildScenes();
    EXPECT_TRUE(shared.find<LoginItem>());
    EXPECT_TRUE(shared.find<Updater>());
}

TEST(TidewicketAppStartup, DelayedBlocksRunWithFocusDimOffAndPermissionsGranted)
{
    sim::SimPlatform sim;
    sim.setAccessibilityTrusted(true);
    sim.setScreenCaptureAllowed(true);
    sim.userDefaults().set(SettingsStore::keyFocusEnabled, false);
    TidewicketApp app(sim);
    ASSERT_FALSE(SettingsStore::shared(sim).focusDimEnabled());

    sim.advance(0.51);
    EXPECT_TRUE(sim.shared().find<PermissionsMonitor>());
    EXPECT_EQ(sim.accessibilityPromptCount(), 0);
    EXPECT_EQ(sim.screenCaptureRequestCount(), 0);
    sim.advance(1.0);
    EXPECT_EQ(sim.settingsWindowOpenCount(), 0);
    EXPECT_TRUE(sim.shared().find<WallpaperRotator>());
}

TEST(TidewicketAppDefaultsPass, ObsoleteKeyRemovalAtStartCausesNoPass)
{
    sim::SimPlatform sim;
    for (const QString& key : SettingsStore::obsoleteKeys())
        sim.userDefaults().set(key, true);
    sim.runPending();
    TidewicketApp app(sim);
    QSignalSpy passes(&app, &TidewicketApp::settingsReapplied);
    sim.runPending();
    EXPECT_EQ(passes.count(), 0);
    for (const QString& key : SettingsStore::obsoleteKeys())
        EXPECT_FALSE(sim.userDefaults().object(key));

    // A write after start-up does cause one.
    sim.userDefaults().set(QStringLiteral("tidewicket.usage.trackingSince"), 1.0);
    sim.runPending();
    EXPECT_EQ(passes.count(), 1);
}

TEST(TidewicketAppDefaultsPass, ChangesOfOneTurnFoldIntoOnePassThatSeesThemAll)
{
    sim::SimPlatform sim;
    TidewicketApp app(sim);
    sim.runPending();
    QSignalSpy passes(&app, &TidewicketApp::settingsReapplied);
    SettingsStore& settings = SettingsStore::shared(sim);

    // No scenes, so no watchers: only the pass re-registers.
    settings.setAppSwitcherHotKey(HotKeyConfig{0, 0x100});
    settings.setSnapLeftHotKey(HotKeyConfig{4, 0x1800});
    EXPECT_EQ(sorted(sim.registeredHotKeys()), (QList<Combo>{{10, 0x100}, {49, 0x100}, {123, 0x1800}, {124, 0x1800}}));
    sim.runPending();
    EXPECT_EQ(passes.count(), 1);
    EXPECT_FALSE(app.reapplyPending());
    EXPECT_EQ(sorted(sim.registeredHotKeys()), (QList<Combo>{{0, 0x100}, {4, 0x1800}, {10, 0x100}, {124, 0x1800}}));
}

TEST(TidewicketAppDefaultsPass, WriteDuringThePassQueuesExactlyOneMore)
{
    sim::SimPlatform sim;
    TidewicketApp app(sim);
    sim.runPending();
    QSignalSpy passes(&app, &TidewicketApp::settingsReapplied);
    bool wrote = false;
    QObject::connect(&app, &TidewicketApp::settingsReapplied, [&] {
        if (wrote)
            return;
        wrote = true;
        sim.userDefaults().set(QStringLiteral("tidewicket.installID"), QStringLiteral("X"));
        sim.userDefaults().set(QStringLiteral("tidewicket.usage.trackingSince"), 2.0);
    });
    SettingsStore::shared(sim).setDimMenuBarOpacity(0.5);
    sim.runPending();
    EXPECT_EQ(passes.count(), 2);
    sim.advance(1);
    EXPECT_EQ(passes.count(), 2);
}

TEST(TidewicketAppScenes, WatchersReRegisterAtOnceAndThePassAgain)
{
    sim::SimPlatform sim;
    sim.refuseHotKey(49, 0x100);
    TidewicketApp app(sim);
    app.buildScenes();
    sim.runPending();
    SettingsStore& s = SettingsStore::shared(sim);
    LogCapture capture;

    // A setting that no watcher observes re-registers only through the pass.
    s.setDimMenuBarEnabled(false);
    EXPECT_EQ(registrationRuns(capture), 0);
    sim.runPending();
    EXPECT_EQ(registrationRuns(capture), 1);

    const std::function<void()> edits[] = {
        [&] { s.setAppSwitcherHotKey(std::nullopt); },
        [&] {
            s.setWindowsSwitcherHotKey(HotKeyConfig{50, 0x100});
        },
        [&] {
            s.setQuickDimHotKey(HotKeyConfig{12, 0x100});
        },
        [&] {
            s.setClearInactiveScreensHotKey(HotKeyConfig{13, 0x100});
        },
        [&] { s.setWindowSizePresets({}); },
        [&] {
            s.setMoveToNextScreenHotKey(HotKeyConfig{45, 0x1800});
        },
        [&] {
            s.setInsertDateHotKey(HotKeyConfig{14, 0x100});
        },
        [&] {
            s.setSnapLeftHotKey(HotKeyConfig{4, 0x1800});
        },
        [&] {
            s.setSnapRightHotKey(HotKeyConfig{37, 0x1800});
        },
    };
    int index = 0;
    for (const auto& edit : edits) {
        capture.clear();
        edit();
        EXPECT_EQ(registrationRuns(capture), 1) << "watcher " << index;
        sim.runPending();
        EXPECT_EQ(registrationRuns(capture), 2) << "watcher " << index;
        ++index;
    }
    // Registered twice per edit, the outcome is exactly what the settings describe.
    EXPECT_EQ(sorted(sim.registeredHotKeys()), (QList<Combo>{{4, 0x1800}, {37, 0x1800}, {45, 0x1800}, {50, 0x100}}));
    EXPECT_EQ(app.hotKeyManager().failedRegistrations(), QStringList{"App Switcher"});
}

TEST(TidewicketAppScenes, SettingsWindowOpensThroughTheActionUntilTheLabelIsShown)
{
    sim::SimPlatform sim;
    TidewicketApp app(sim);
    sim.runPending();
    app.buildScenes();
    // The label has been set but not shown yet: the action message opens the window.
    EXPECT_FALSE(SettingsWindow::shared(sim).hasOpenAction());
    SettingsWindow::open(sim);
    EXPECT_EQ(sim.settingsWindowOpenCount(), 1);
    EXPECT_EQ(sim.frontmostPid(), sim.application().processIdentifier());
    EXPECT_TRUE(qobject_cast<SettingsView*>(sim.tray().settingsWindow()));

    sim.runPending();
    EXPECT_TRUE(SettingsWindow::shared(sim).hasOpenAction());
    SettingsWindow::open(sim);
    EXPECT_EQ(sim.settingsWindowOpenCount(), 2);
}

TEST(TidewicketAppScenes, RunsWithoutATrayHost)
{
    sim::SimPlatform sim;
    sim.setTrayAvailable(false);
    TidewicketApp app(sim);
    app.buildScenes();
    sim.advance(2);
    EXPECT_EQ(sim.registeredHotKeys().size(), 4);
    // No label ever shows, so the settings window keeps opening through the action message.
    EXPECT_FALSE(SettingsWindow::shared(sim).hasOpenAction());
    SettingsWindow::open(sim);
    EXPECT_EQ(sim.settingsWindowOpenCount(), 1);
}

TEST(TidewicketAppHotKeys, PresetHotKeyFindsItsPresetAtThePress)
{
    sim::SimPlatform sim;
    TidewicketApp app(sim);
    sim.runPending();
    SettingsStore& s = SettingsStore::shared(sim);
    const WindowSizePreset half{QUuid::createUuid(), "Half", "0.5", "1", HotKeyConfig{18, 0x1800}};
    s.setWindowSizePresets({half});
    sim.runPending();
    ASSERT_EQ(app.hotKeyManager().resizePresetIDsByHotKeyID().value(100), half.id);

    // Removed before the hotkeys were registered again: the press does nothing.
    QSignalSpy passes(&app, &TidewicketApp::settingsReapplied);
    s.setWindowSizePresets({});
    sim.pressHotKey(18, 0x1800);
    sim.runPending();
    EXPECT_EQ(passes.count(), 1);
    EXPECT_FALSE(sim.shared().find<WindowResizer>());

    app.resizeHotKeyPressed(QUuid::createUuid());
    EXPECT_FALSE(sim.shared().find<WindowResizer>());
    s.setWindowSizePresets({half});
    app.resizeHotKeyPressed(half.id);
    EXPECT_TRUE(sim.shared().find<WindowResizer>());
}

TEST(TidewicketAppHotKeys, AppSwitcherHotKeyShowsTheSwitcher)
{
    sim::SimPlatform sim;
    TidewicketApp app(sim);
    sim.runPending();
    EXPECT_EQ(sim.keyWindowNumber(), 0u);
    sim.pressHotKey(49, 0x100);
    sim.runPending();
    ASSERT_TRUE(app.switcherController().window());
    EXPECT_TRUE(app.switcherController().window()->isVisible());
    EXPECT_NE(sim.keyWindowNumber(), 0u);
}
