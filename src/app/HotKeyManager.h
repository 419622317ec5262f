#pragma once

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/HotKeyConfig.h"

namespace tw {

class Platform;
class SettingsStore;
class HotKeyRef;

// The action an id below 100 selects.
enum class HotKeyAction : uint8_t {
    AppSwitcher = 0,
    WindowSwitcher = 1,
    QuickDim = 2,
    ClearInactiveScreens = 3,
    MoveToNextScreen = 4,
    InsertDate = 5,
    SnapLeft = 6,
    SnapRight = 7,
    None = 8,
};

// Turns the hotkey settings into global hotkeys and runs the action set for each press.
class HotKeyManager : public QObject {
    Q_OBJECT
public:
    static constexpr uint32_t signature = 0x515A484B;  // 'QZHK'
    static constexpr uint32_t resizeHotKeyBaseID = 100;
    // What applies while a hotkey setting is absent (move to next display has none).
    static constexpr HotKeyConfig appSwitcherDefault{49, CarbonModifier::Command};
    static constexpr HotKeyConfig windowSwitcherDefault{10, CarbonModifier::Command};
    static constexpr HotKeyConfig snapLeftDefault{123, CarbonModifier::Control | CarbonModifier::Option};
    static constexpr HotKeyConfig snapRightDefault{124, CarbonModifier::Control | CarbonModifier::Option};

    explicit HotKeyManager(Platform& platform, QObject* parent = nullptr);
    ~HotKeyManager() override;

    std::function<void()> onHotKeyPressed;
    std::function<void(int32_t pid, const QString& appName)> onWindowsHotKeyPressed;
    std::function<void()> onQuickDimHotKeyPressed;
    std::function<void()> onClearInactiveScreensHotKeyPressed;
    std::function<void(const QUuid& presetID)> onResizeHotKeyPressed;
    std::function<void()> onMoveToNextScreenHotKeyPressed;
    std::function<void()> onInsertDateHotKeyPressed;
    std::function<void()> onSnapLeftHotKeyPressed;
    std::function<void()> onSnapRightHotKeyPressed;

    // Replaces every registration by the ones the settings describe.
    void registerAll(const SettingsStore& settings);
    void registerHotKey(const QString& name, const std::optional<HotKeyConfig>& config,
                        const std::optional<HotKeyConfig>& fallback, uint32_t id);
    void unregisterAll();
    void installEventHandler();
    // Main thread.
    void handleHotKey(uint32_t id);
    static HotKeyAction actionForHotKeyID(uint32_t id);

    // Names of the hotkeys refused at the last registration, in registration order.
    const QStringList& failedRegistrations() const { return failedRegistrations_; }
    const QMap<uint32_t, QUuid>& resizePresetIDsByHotKeyID() const { return resizePresetIDsByHotKeyID_; }
    int registeredCount() const { return int(registeredRefs_.size()); }
    bool hasEventHandler() const { return eventHandlerInstalled_; }

signals:
    void failedRegistrationsChanged();

private:
    void windowsSwitcherPressed();

    Platform& platform_;
    std::vector<std::shared_ptr<HotKeyRef>> registeredRefs_;
    QMap<uint32_t, QUuid> resizePresetIDsByHotKeyID_;
    bool eventHandlerInstalled_ = false;
    QStringList failedRegistrations_;
    QStringList pendingFailures_;
};

}  // namespace tw
