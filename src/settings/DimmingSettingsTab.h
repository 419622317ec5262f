#pragma once

#include <functional>

#include "settings/AppShortcutRows.h"
#include "settings/SettingsBlocks.h"

namespace tw {

class Platform;
class SettingsStore;

// The "Dimming" page: menu-bar dimming, the focus overlay, and the section that holds the
// overlay's wallpaper card. Every control writes its setting and then, when the value really
// changed from the last one the page saw, calls the part of the dimmers it affects. A change made
// elsewhere (the tray menu) only moves the control: its maker has run the handler already.
class DimmingSettingsTab : public SettingsPage {
    Q_OBJECT
public:
    // wallpaperCard: the wallpaper section's content, disabled while Focus Dim is off; none
    // leaves the section empty.
    DimmingSettingsTab(Platform& platform, SettingsStore& settingsStore, QWidget* wallpaperCard = nullptr,
                       QWidget* parent = nullptr);

    SwitchToggle* menuBarSwitch() const { return menuBarSwitch_; }
    PercentSlider* opacitySlider() const { return opacity_; }
    SettingsRow* opacityRow() const { return opacityRow_; }
    SwitchToggle* focusDimSwitch() const { return focusDimSwitch_; }
    PercentSlider* darkeningSlider() const { return darkening_; }
    SettingsRow* darkeningRow() const { return darkeningRow_; }
    SwitchToggle* otherScreensSwitch() const { return otherScreens_; }
    QWidget* wallpaperCard() const { return wallpaperCard_; }

private:
    // One switch bound to a Boolean setting, with its change handler.
    SwitchToggle* boundSwitch(const QString& label, std::function<bool()> get, std::function<void(bool)> set,
                              void (SettingsStore::*changed)(), std::function<void()> handler);
    PercentSlider* boundSlider(double high, std::function<double()> get, std::function<void(double)> set,
                               void (SettingsStore::*changed)(), std::function<void()> handler);
    void showDependants();

    Platform& platform_;
    SettingsStore& settings_;
    SwitchToggle* menuBarSwitch_;
    PercentSlider* opacity_;
    SettingsRow* opacityRow_;
    SwitchToggle* focusDimSwitch_;
    PercentSlider* darkening_;
    SettingsRow* darkeningRow_;
    SwitchToggle* otherScreens_;
    QWidget* wallpaperCard_;
};

}  // namespace tw
