#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QTabWidget;

namespace tw {

class Platform;
class ShortcutStore;
class SettingsStore;
class HotKeyManager;
class SettingsPage;
class WallpaperPickerView;

// The settings window's root view: four tabs, the window's minimum size, a one-time fit of the
// window's height to the Applications page, and the wallpaper picker sheet the Dimming page asks for.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(Platform& platform, ShortcutStore& shortcutStore, SettingsStore& settingsStore,
                 HotKeyManager& hotKeyManager, QWidget* parent = nullptr);
    ~SettingsView() override;

    QTabWidget* tabs() const { return tabs_; }
    // The page of a tab, made when the tab first shows; null before.
    SettingsPage* page(int index) const;
    bool didAutoSize() const { return didAutoSize_; }
    double generalContentHeight() const { return generalContentHeight_; }
    // Tests put a page of their own in place of a tab's page before it is made.
    void setPageFactory(int index, std::function<SettingsPage*()> factory);

    // Shows the wallpaper picker for a target (none: all screens), for one pick or for the
    // rotation list. One sheet at a time: while one shows, it is only raised.
    void openWallpaperPicker(const std::optional<QString>& targetKey, bool forRotation);
    // The sheet while it shows; null otherwise.
    WallpaperPickerView* wallpaperPicker() const;
    // What the last opening asked for; kept until the next.
    const std::optional<QString>& wallpaperTargetKey() const { return wallpaperTargetKey_; }
    bool pickingForRotation() const { return pickingForRotation_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    SettingsPage* makePage(int index);
    void ensurePage(int index);
    void currentTabChanged(int index);
    void contentHeightChanged(double height);
    void autoSizeWindowIfNeeded();
    void pickWallpaper(const QString& url);
    void closeWallpaperPicker();

    Platform& platform_;
    ShortcutStore& shortcutStore_;
    SettingsStore& settingsStore_;
    HotKeyManager& hotKeyManager_;
    QTabWidget* tabs_;
    QList<SettingsPage*> pages_;
    QList<std::function<SettingsPage*()>> factories_;
    double generalContentHeight_ = 0;
    bool settingsWindowCaptured_ = false;
    bool didAutoSize_ = false;
    std::optional<QString> wallpaperTargetKey_;
    bool pickingForRotation_ = false;
    QPointer<WallpaperPickerView> picker_;
};

}  // namespace tw
