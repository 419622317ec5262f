#pragma once

#include <QObject>
#include <QUuid>
#include <memory>

namespace tw {

class Platform;
class ShortcutStore;
class HotKeyManager;
class SwitcherWindowController;
class WindowsSwitcherWindowController;
class InactiveAppsWindowController;

// The program's root: owns its five objects, runs the start-up sequence and keeps the running
// state in step with the user defaults (the defaults pass). Main thread.
class TidewicketApp : public QObject {
    Q_OBJECT
public:
    static constexpr double permissionsStartupDelay = 0.5;
    static constexpr double delayedStartupDelay = 1.5;

    // The start-up sequence.
    explicit TidewicketApp(Platform& platform, QObject* parent = nullptr);
    ~TidewicketApp() override;

    // Builds the two scenes: the tray extra (menu, label, settings bridge, hotkey watchers) and the
    // settings window.
    void buildScenes();

    void applyHotKeys();
    void resizeHotKeyPressed(const QUuid& presetID);
    void defaultsDidChange();
    void reapplySettings();

    ShortcutStore& shortcutStore() const { return *shortcutStore_; }
    HotKeyManager& hotKeyManager() const { return *hotKeyManager_; }
    SwitcherWindowController& switcherController() const { return *switcherController_; }
    WindowsSwitcherWindowController& windowsSwitcherController() const { return *windowsSwitcherController_; }
    InactiveAppsWindowController& inactiveAppsController() const { return *inactiveAppsController_; }
    bool reapplyPending() const { return reapplyPending_; }
    bool scenesBuilt() const { return scenesBuilt_; }

signals:
    // The pass has run (for observers and tests).
    void settingsReapplied();

private:
    void wireUp();
    void delayedStartup();
    void permissionsStartup();
    void watchHotKeySettings();

    Platform& platform_;
    std::unique_ptr<ShortcutStore> shortcutStore_;
    std::unique_ptr<HotKeyManager> hotKeyManager_;
    std::unique_ptr<SwitcherWindowController> switcherController_;
    std::unique_ptr<WindowsSwitcherWindowController> windowsSwitcherController_;
    std::unique_ptr<InactiveAppsWindowController> inactiveAppsController_;
    bool reapplyPending_ = false;
    bool defaultsObserverLive_ = false;
    bool scenesBuilt_ = false;
};

}  // namespace tw
