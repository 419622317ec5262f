#pragma once

#include <QWidget>
#include <functional>

class QTabWidget;

namespace tw {

class Platform;
class ShortcutStore;
class SettingsStore;
class HotKeyManager;
class SettingsPage;

// The settings window's root view: four tabs, the window's minimum size, and a one-time fit of
// the window's height to the Applications page.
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

protected:
    void showEvent(QShowEvent* event) override;

private:
    SettingsPage* makePage(int index);
    void ensurePage(int index);
    void currentTabChanged(int index);
    void contentHeightChanged(double height);
    void autoSizeWindowIfNeeded();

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
};

}  // namespace tw
