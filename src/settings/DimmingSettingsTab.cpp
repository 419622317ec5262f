#include "settings/DimmingSettingsTab.h"

#include <QSlider>
#include <memory>

#include "app/SettingsStore.h"
#include "focusdim/FocusDimmer.h"
#include "focusdim/MenuBarDimmer.h"

namespace tw {

DimmingSettingsTab::DimmingSettingsTab(Platform& platform, SettingsStore& settingsStore, QWidget* wallpaperCard,
                                       QWidget* parent)
    : SettingsPage(false, parent), platform_(platform), settings_(settingsStore)
{
    SettingsStore& s = settings_;
    auto applyMenuBar = [this] { MenuBarDimmer::shared(platform_).applyFromSettings(); };

    // Menu Bar Dimming
    menuBarSwitch_ = boundSwitch(
        tr("Enabled"), [&s] { return s.dimMenuBarEnabled(); }, [&s](bool v) { s.setDimMenuBarEnabled(v); },
        &SettingsStore::dimMenuBarEnabledChanged, applyMenuBar);
    opacity_ = boundSlider(
        1, [&s] { return s.dimMenuBarOpacity(); }, [&s](double v) { s.setDimMenuBarOpacity(v); },
        &SettingsStore::dimMenuBarOpacityChanged, applyMenuBar);
    auto* menuBarCard = new SettingsCard;
    opacityRow_ = new SettingsRow(tr("Opacity"), std::nullopt, std::nullopt, opacity_);
    menuBarCard->addRow(opacityRow_);
    addContent(new SettingsSection(tr("Menu Bar Dimming"), std::nullopt, menuBarSwitch_, menuBarCard));

    // Focus Dimmer
    focusDimSwitch_ = boundSwitch(
        tr("Enabled"), [&s] { return s.focusDimEnabled(); }, [&s](bool v) { s.setFocusDimEnabled(v); },
        &SettingsStore::focusDimEnabledChanged, [this] { FocusDimmer::shared(platform_).applyEnabledSetting(); });
    darkening_ = boundSlider(
        0.8, [&s] { return s.focusDimWallpaperDarkening(); }, [&s](double v) { s.setFocusDimWallpaperDarkening(v); },
        &SettingsStore::focusDimWallpaperDarkeningChanged,
        [this] { FocusDimmer::shared(platform_).applyAppearance(); });
    const QString fully = tr("Fully dim screens where the active app has no window");
    otherScreens_ = boundSwitch(
        fully, [&s] { return s.focusDimOtherScreensFully(); }, [&s](bool v) { s.setFocusDimOtherScreensFully(v); },
        &SettingsStore::focusDimOtherScreensFullyChanged, [this] { FocusDimmer::shared(platform_).refresh(); });
    auto* focusCard = new SettingsCard;
    darkeningRow_ = new SettingsRow(tr("Darken wallpaper"), std::nullopt, std::nullopt, darkening_);
    focusCard->addRow(darkeningRow_);
    focusCard->addRow(new SettingsRow(fully, std::nullopt, std::nullopt, otherScreens_));
    addContent(new SettingsSection(tr("Focus Dimmer"), std::nullopt, focusDimSwitch_, focusCard));

    // Wallpaper
    wallpaperCard_ = wallpaperCard ? wallpaperCard : new QWidget;
    addContent(new SettingsSection(
        tr("Wallpaper"),
        tr("Everything behind the active window is covered by this wallpaper. Screens without their own wallpaper use "
           "the All Screens one, which can change to another of several wallpapers now and then; \"Black "
           "Background\" in the tray icon's menu switches to solid black."),
        nullptr, wallpaperCard_));

    connect(&settings_, &SettingsStore::dimMenuBarEnabledChanged, this, &DimmingSettingsTab::showDependants);
    connect(&settings_, &SettingsStore::focusDimEnabledChanged, this, &DimmingSettingsTab::showDependants);
    showDependants();
}

SwitchToggle* DimmingSettingsTab::boundSwitch(const QString& label, std::function<bool()> get,
                                              std::function<void(bool)> set, void (SettingsStore::*changed)(),
                                              std::function<void()> handler)
{
    auto* toggle = new SwitchToggle(label);
    toggle->setChecked(get());
    auto lastSeen = std::make_shared<bool>(get());
    auto writing = std::make_shared<bool>(false);
    connect(toggle, &QAbstractButton::clicked, this, [get, set, handler, lastSeen, writing](bool on) {
        *writing = true;
        set(on);
        *writing = false;
        // Every setter announces, even an equal value: only a real change runs the handler.
        if (get() != *lastSeen) {
            *lastSeen = get();
            handler();
        }
    });
    connect(&settings_, changed, toggle, [toggle, get, lastSeen, writing] {
        if (*writing)
            return;
        *lastSeen = get();
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(*lastSeen);
    });
    return toggle;
}

PercentSlider* DimmingSettingsTab::boundSlider(double high, std::function<double()> get,
                                               std::function<void(double)> set, void (SettingsStore::*changed)(),
                                               std::function<void()> handler)
{
    auto lastSeen = std::make_shared<double>(get());
    auto writing = std::make_shared<bool>(false);
    auto* slider = new PercentSlider({get,
                                      [get, set, handler, lastSeen, writing](const double& v) {
                                          *writing = true;
                                          set(v);
                                          *writing = false;
                                          if (get() != *lastSeen) {
                                              *lastSeen = get();
                                              handler();
                                          }
                                      }},
                                     0, high);
    connect(&settings_, changed, slider, [slider, get, lastSeen, writing] {
        if (*writing)
            return;
        *lastSeen = get();
        slider->sync();
    });
    return slider;
}

void DimmingSettingsTab::showDependants()
{
    opacityRow_->setEnabled(settings_.dimMenuBarEnabled());
    darkeningRow_->setEnabled(settings_.focusDimEnabled());
    wallpaperCard_->setEnabled(settings_.focusDimEnabled());
}

}  // namespace tw
