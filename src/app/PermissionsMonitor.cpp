#include "PermissionsMonitor.h"

#include <QPointer>
#include <QUrl>

#include "app/HotKeyManager.h"
#include "app/SettingsStore.h"
#include "app/SettingsWindow.h"
#include "platform/common/Formatting.h"
#include "platform/common/Logging.h"
#include "platform/Platform.h"

namespace tw {

namespace {

const Logger& log()
{
    return Logger::get(QStringLiteral("permissions"));
}

QString b(bool value)
{
    return Format::boolean(value);
}

}  // namespace

PermissionsMonitor::PermissionsMonitor(Platform& platform, QObject* parent) : QObject(parent), platform_(platform)
{
    Permissions& permissions = platform_.permissions();
    accessibilityGranted_ = permissions.isAccessibilityTrusted(false);
    screenRecordingGranted_ = permissions.screenCapturePreflight();
    screenRecordingGrantedAtLaunch_ = screenRecordingGranted_;
    log().info(QStringLiteral("launch status: accessibility=%1 screenRecording=%2")
                   .arg(b(accessibilityGranted_), b(screenRecordingGranted_)));
    startPollingIfNeeded();
}

PermissionsMonitor::~PermissionsMonitor()
{
    stopPolling();
}

PermissionsMonitor& PermissionsMonitor::shared(Platform& p)
{
    return p.shared().get<PermissionsMonitor>([&] { return std::make_unique<PermissionsMonitor>(p); });
}

void PermissionsMonitor::setHotKeyManager(HotKeyManager* manager)
{
    hotKeyManager_ = manager;
}

void PermissionsMonitor::startPollingIfNeeded()
{
    if (timer_ || (accessibilityGranted_ && screenRecordingGranted_))
        return;
    // The timer holds the monitor weakly; each tick refreshes on the main queue.
    QPointer<PermissionsMonitor> self(this);
    Dispatch& dispatch = platform_.dispatch();
    timer_ = dispatch.every(kPollInterval, 0, [self, &dispatch] {
        dispatch.async([self] {
            if (self)
                self->refresh();
        });
    });
}

void PermissionsMonitor::stopPolling()
{
    if (!timer_)
        return;
    timer_->invalidate();
    timer_.reset();
}

void PermissionsMonitor::refresh()
{
    Permissions& permissions = platform_.permissions();
    const bool accessibility = permissions.isAccessibilityTrusted(false);
    const bool screenRecording = permissions.screenCapturePreflight();
    if (accessibility != accessibilityGranted_) {
        log().info(QStringLiteral("accessibility changed: %1").arg(b(accessibility)));
        accessibilityGranted_ = accessibility;
        emit accessibilityGrantedChanged(accessibility);
    }
    if (screenRecording != screenRecordingGranted_) {
        log().info(QStringLiteral("screenRecording changed: %1").arg(b(screenRecording)));
        screenRecordingGranted_ = screenRecording;
        emit screenRecordingGrantedChanged(screenRecording);
    }
    if (accessibilityGranted_ && screenRecordingGranted_)
        stopPolling();
    else
        startPollingIfNeeded();
}

void PermissionsMonitor::requestMissingPermissionsAtLaunch()
{
    refresh();
    if (accessibilityGranted_ && screenRecordingGranted_)
        return;
    if (!accessibilityGranted_)
        requestAccessibilityPrompt();
    Dispatch& dispatch = platform_.dispatch();
    QPointer<PermissionsMonitor> self(this);
    if (!screenRecordingGranted_) {
        dispatch.after(accessibilityGranted_ ? 0.0 : 1.5, [self] {
            if (self)
                self->requestScreenRecordingPrompt();
        });
    }
    Platform* platform = &platform_;
    dispatch.after(0.8, [self, platform] {
        if (self)
            SettingsWindow::open(*platform);
    });
}

void PermissionsMonitor::requestAccessibilityPrompt()
{
    const bool trusted = platform_.permissions().isAccessibilityTrusted(true);
    log().info(QStringLiteral("requested accessibility prompt (trusted=%1)").arg(b(trusted)));
}

void PermissionsMonitor::requestScreenRecordingPrompt()
{
    const bool granted = platform_.permissions().screenCaptureRequest();
    log().info(QStringLiteral("requested screen recording prompt (granted=%1)").arg(b(granted)));
}

void PermissionsMonitor::openAccessibilitySettings()
{
    requestAccessibilityPrompt();
    openSystemSettingsURL(QString::fromLatin1(kAccessibilitySettingsURL));
}

void PermissionsMonitor::openScreenRecordingSettings()
{
    requestScreenRecordingPrompt();
    openSystemSettingsURL(QString::fromLatin1(kScreenRecordingSettingsURL));
}

void PermissionsMonitor::openSystemSettingsURL(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return;
    platform_.permissions().openPrivacySettings(parsed.toString());
}

void PermissionsMonitor::relaunch()
{
    // Two instances cannot hold the same grabs: hand the hotkeys over before the new one starts.
    if (hotKeyManager_)
        hotKeyManager_->unregisterAll();
    QPointer<PermissionsMonitor> self(this);
    Platform* platform = &platform_;
    platform_.application().openNewInstance([self, platform](std::optional<QString> error) {
        if (!error) {
            platform->dispatch().async([platform] { platform->application().terminate(); });
            return;
        }
        log().error(QStringLiteral("relaunch failed: %1").arg(*error));
        if (self && self->hotKeyManager_)
            self->hotKeyManager_->registerAll(SettingsStore::shared(*platform));
    });
}

}  // namespace tw
