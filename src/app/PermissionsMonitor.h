#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

namespace tw {

class Platform;
class RepeatingTimer;
class HotKeyManager;

// Accessibility and Screen Recording: their state, the requests at launch, the poll while one
// is missing, the privacy settings and the relaunch a Screen Recording grant needs.
class PermissionsMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr double kPollInterval = 2.0;
    static constexpr const char* kAccessibilitySettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
    static constexpr const char* kScreenRecordingSettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

    explicit PermissionsMonitor(Platform& platform, QObject* parent = nullptr);
    ~PermissionsMonitor() override;
    static PermissionsMonitor& shared(Platform& p);

    bool accessibilityGranted() const { return accessibilityGranted_; }
    bool screenRecordingGranted() const { return screenRecordingGranted_; }
    bool screenRecordingGrantedAtLaunch() const { return screenRecordingGrantedAtLaunch_; }
    bool isPolling() const { return timer_ != nullptr; }

    // Called once, shortly after launch: prompts for what is missing and opens the settings window.
    void requestMissingPermissionsAtLaunch();
    // Re-reads both permissions (announcing only changes) and starts or stops the poll.
    void refresh();
    void requestAccessibilityPrompt();
    void requestScreenRecordingPrompt();
    void openAccessibilitySettings();
    void openScreenRecordingSettings();
    void openSystemSettingsURL(const QString& url);
    // Starts a new instance and quits this one once it has started. The hotkeys are released
    // first so the new instance can take them; when the start fails they are registered again
    // and this instance keeps running.
    void relaunch();

    // The manager whose hotkeys a relaunch hands over (owned by the application).
    void setHotKeyManager(HotKeyManager* manager);

signals:
    void accessibilityGrantedChanged(bool granted);
    void screenRecordingGrantedChanged(bool granted);

private:
    void startPollingIfNeeded();
    void stopPolling();

    Platform& platform_;
    QPointer<HotKeyManager> hotKeyManager_;
    bool accessibilityGranted_ = false;
    bool screenRecordingGranted_ = false;
    bool screenRecordingGrantedAtLaunch_ = false;
    std::unique_ptr<RepeatingTimer> timer_;
};

}  // namespace tw
