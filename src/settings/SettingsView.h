#pragma once

#include <QWidget>

namespace tw {

class Platform;
class ShortcutStore;
class SettingsStore;
class HotKeyManager;

// The settings window's root view.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(Platform& platform, ShortcutStore& shortcutStore, SettingsStore& settingsStore,
                 HotKeyManager& hotKeyManager, QWidget* parent = nullptr);
    ~SettingsView() override;

private:
    Platform& platform_;
    ShortcutStore& shortcutStore_;
    SettingsStore& settingsStore_;
    HotKeyManager& hotKeyManager_;
};

}  // namespace tw
