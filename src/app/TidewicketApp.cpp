#include "app/TidewicketApp.h"

#include <QPointer>

#include "app/HotKeyManager.h"
#include "app/InsertDate.h"
#include "app/LoginItem.h"
#include "app/MenuBarMenu.h"
#include "app/PermissionsMonitor.h"
#include "app/SettingsStore.h"
#include "app/SettingsWindow.h"
#include "app/Updater.h"
#include "focusdim/FocusDimmer.h"
#include "focusdim/MenuBarDimmer.h"
#include "focusdim/wallpapers/WallpaperRotator.h"
#include "platform/Platform.h"
#include "settings/SettingsView.h"
#include "switcher/AppDiscoveryStore.h"
#include "switcher/ShortcutStore.h"
#include "switcher/SwitcherWindowController.h"
#include "windows/AppUsageTracker.h"
#include "windows/InactiveAppsWindowController.h"
#include "windows/WindowResizer.h"
#include "windows/WindowsSwitcherWindowController.h"

namespace tw {

TidewicketApp::TidewicketApp(Platform& platform, QObject* parent) : QObject(parent), platform_(platform)
{
    shortcutStore_ = std::make_unique<ShortcutStore>(platform_);
    hotKeyManager_ = std::make_unique<HotKeyManager>(platform_);

    switcherController_ = std::make_unique<SwitcherWindowController>(platform_);
    windowsSwitcherController_ = std::make_unique<WindowsSwitcherWindowController>(platform_);
    inactiveAppsController_ = std::make_unique<InactiveAppsWindowController>(platform_);

    platform_.application().setAccessoryActivationPolicy();

    // Made with the other loaders: its first-launch stamp is part of loading, not a change.
    AppUsageTracker::shared(platform_);
    wireUp();

    AppDiscoveryStore::shared(platform_).refresh();

    QPointer<TidewicketApp> self(this);
    platform_.dispatch().after(delayedStartupDelay, [self] {
        if (self)
            self->delayedStartup();
    });

    AppUsageTracker::shared(platform_).start();

    platform_.dispatch().after(permissionsStartupDelay, [self] {
        if (self)
            self->permissionsStartup();
    });
}

TidewicketApp::~TidewicketApp() = default;

void TidewicketApp::wireUp()
{
    switcherController_->setStore(shortcutStore_.get());

    Platform& p = platform_;
    SwitcherWindowController* switcher = switcherController_.get();
    WindowsSwitcherWindowController* windowsSwitcher = windowsSwitcherController_.get();
    HotKeyManager& hk = *hotKeyManager_;
    hk.onHotKeyPressed = [switcher] { switcher->show(); };
    hk.onWindowsHotKeyPressed = [windowsSwitcher](int32_t pid, const QString& name) {
        windowsSwitcher->show(pid, name);
    };
    hk.onQuickDimHotKeyPressed = [&p] { FocusDimmer::shared(p).enterQuickDimMode(); };
    hk.onClearInactiveScreensHotKeyPressed = [&p] { FocusDimmer::shared(p).clearInactiveScreens(); };
    hk.onResizeHotKeyPressed = [this](const QUuid& id) { resizeHotKeyPressed(id); };
    hk.onMoveToNextScreenHotKeyPressed = [&p] { WindowResizer::shared(p).moveToNextScreen(); };
    hk.onInsertDateHotKeyPressed = [&p] { insertCurrentDate(p); };
    hk.onSnapLeftHotKeyPressed = [&p] { WindowResizer::shared(p).snap(false); };
    hk.onSnapRightHotKeyPressed = [&p] { WindowResizer::shared(p).snap(true); };

    // First use of the settings: this loads every one of them.
    applyHotKeys();
    MenuBarDimmer::shared(platform_).applyFromSettings();
    FocusDimmer::shared(platform_).refresh();

    // Change notifications are delivered through the main queue, so the ones the loading itself
    // caused (the removal of obsolete keys) are still queued here; they are let through unseen.
    connect(&platform_.userDefaults(), &UserDefaults::changed, this, [this](const QString&) {
        if (defaultsObserverLive_)
            defaultsDidChange();
    });
    QPointer<TidewicketApp> self(this);
    platform_.dispatch().async([self] {
        if (self)
            self->defaultsObserverLive_ = true;
    });
}

void TidewicketApp::applyHotKeys()
{
    hotKeyManager_->registerAll(SettingsStore::shared(platform_));
}

void TidewicketApp::resizeHotKeyPressed(const QUuid& presetID)
{
    for (const WindowSizePreset& preset : SettingsStore::shared(platform_).windowSizePresets()) {
        if (preset.id == presetID) {
            WindowResizer::shared(platform_).apply(preset);
            return;
        }
    }
}

void TidewicketApp::delayedStartup()
{
    FocusDimmer::shared(platform_).ensureDefaultBackground();
    WallpaperRotator::shared(platform_).start();
}

void TidewicketApp::permissionsStartup()
{
    PermissionsMonitor& monitor = PermissionsMonitor::shared(platform_);
    // A relaunch hands the hotkeys over to the new instance.
    monitor.setHotKeyManager(hotKeyManager_.get());
    monitor.requestMissingPermissionsAtLaunch();
}

void TidewicketApp::defaultsDidChange()
{
    if (reapplyPending_)
        return;
    reapplyPending_ = true;
    QPointer<TidewicketApp> self(this);
    platform_.dispatch().async([self] {
        if (self)
            self->reapplySettings();
    });
}

void TidewicketApp::reapplySettings()
{
    reapplyPending_ = false;
    MenuBarDimmer::shared(platform_).applyFromSettings();
    FocusDimmer::shared(platform_).refresh();
    FocusDimmer::shared(platform_).applyAppearance();
    applyHotKeys();
    emit settingsReapplied();
}

void TidewicketApp::buildScenes()
{
    if (scenesBuilt_)
        return;
    scenesBuilt_ = true;

    // The state objects the scenes observe are made now.
    LoginItem::shared(platform_);
    Updater::shared(platform_);

    // The tray extra: menu and label, with the bridge that captures the open-settings action.
    Tray& tray = platform_.tray();
    SettingsWindow::Bridge::attach(platform_, tray);
    SwitcherWindowController* switcher = switcherController_.get();
    WindowsSwitcherWindowController* windowsSwitcher = windowsSwitcherController_.get();
    InactiveAppsWindowController* inactive = inactiveAppsController_.get();
    MenuBarMenu::Targets targets;
    targets.showAppSwitcher = [switcher] { switcher->show(); };
    targets.showWindowSwitcher = [windowsSwitcher](qint64 pid, const QString& name) {
        windowsSwitcher->show(int32_t(pid), name);
    };
    targets.showInactiveApps = [inactive] { inactive->show(); };
    auto* menu = new MenuBarMenu(platform_, std::move(targets), this);
    menu->install();

    watchHotKeySettings();

    // The settings scene.
    Platform& p = platform_;
    ShortcutStore* shortcuts = shortcutStore_.get();
    HotKeyManager* hotKeys = hotKeyManager_.get();
    tray.setSettingsWindowFactory([&p, shortcuts, hotKeys]() -> QWidget* {
        return new SettingsView(p, *shortcuts, SettingsStore::shared(p), *hotKeys);
    });
}

void TidewicketApp::watchHotKeySettings()
{
    SettingsStore& s = SettingsStore::shared(platform_);
    auto apply = [this] { applyHotKeys(); };
    connect(&s, &SettingsStore::appSwitcherHotKeyChanged, this, apply);
    connect(&s, &SettingsStore::windowsSwitcherHotKeyChanged, this, apply);
    connect(&s, &SettingsStore::quickDimHotKeyChanged, this, apply);
    connect(&s, &SettingsStore::clearInactiveScreensHotKeyChanged, this, apply);
    connect(&s, &SettingsStore::windowSizePresetsChanged, this, apply);
    connect(&s, &SettingsStore::moveToNextScreenHotKeyChanged, this, apply);
    connect(&s, &SettingsStore::insertDateHotKeyChanged, this, apply);
    connect(&s, &SettingsStore::snapLeftHotKeyChanged, this, apply);
    connect(&s, &SettingsStore::snapRightHotKeyChanged, this, apply);
}

}  // namespace tw
