#pragma once

#include <QWidget>

#include "app/HotKeyConfig.h"
#include "settings/SettingsBlocks.h"

namespace tw {

class HotKeyManager;
class HotkeyControl;
class Platform;
class SettingsStore;
class SettingsRow;

// The orange note over a page: a warning symbol and a text.
class WarningBanner : public QWidget {
    Q_OBJECT
public:
    explicit WarningBanner(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* icon_;
    QLabel* text_;
};

// The "Hotkeys" tab: the two switcher hotkeys and the refused-hotkeys banner.
class HotkeysSettingsTab : public SettingsPage {
    Q_OBJECT
public:
    HotkeysSettingsTab(Platform& platform, SettingsStore& settings, HotKeyManager& hotKeys, QWidget* parent = nullptr);

    WarningBanner* banner() const { return banner_; }
    SettingsRow* appSwitcherRow() const { return appRow_; }
    SettingsRow* windowSwitcherRow() const { return windowsRow_; }
    HotkeyControl* appSwitcherRecorder() const { return appRecorder_; }
    HotkeyControl* windowSwitcherRecorder() const { return windowsRecorder_; }

    static QString bannerText(const QStringList& names);

private:
    void refresh();

    SettingsStore& settings_;
    HotKeyManager& hotKeys_;
    bool capturingApp_ = false;
    bool capturingWindows_ = false;
    bool capturingQuickDim_ = false;
    bool capturingClearInactiveScreens_ = false;
    bool capturingInsertDate_ = false;
    WarningBanner* banner_;
    SettingsRow* appRow_ = nullptr;
    SettingsRow* windowsRow_ = nullptr;
    HotkeyControl* appRecorder_ = nullptr;
    HotkeyControl* windowsRecorder_ = nullptr;
};

// A binding onto one optional hotkey setting: the setter stores it, which saves every setting.
Binding<std::optional<HotKeyConfig>> hotKeyBinding(SettingsStore& settings,
                                                   std::optional<HotKeyConfig> (SettingsStore::*get)() const,
                                                   void (SettingsStore::*set)(const std::optional<HotKeyConfig>&));

}  // namespace tw
