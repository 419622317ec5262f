#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>

namespace tw {

class Platform;
class UpdaterService;
class UserDefaults;

// Supplies the program's own feed parameter: the install ID.
class UpdaterDelegate {
public:
    explicit UpdaterDelegate(UserDefaults& defaults) : defaults_(defaults) {}

    static constexpr const char* kInstallIDKey = "tidewicket.installID";

    // The stored install ID when it is a UUID (kept as stored), else a new upper-case UUID that
    // is stored first. Safe from any thread.
    QString installID();
    // One entry: {"key": "id", "value": <id>, "displayKey": "Install ID", "displayValue": <id>}.
    QList<QVariantMap> feedParameters();

private:
    UserDefaults& defaults_;
    QMutex replaceMutex_;
};

// Update checks: starts the platform's updater with the delegate and mirrors its states.
class Updater : public QObject {
    Q_OBJECT
public:
    // Over the platform's updater, or another one (tests, other backends).
    explicit Updater(Platform& platform, QObject* parent = nullptr);
    Updater(Platform& platform, UpdaterService& controller, QObject* parent = nullptr);
    ~Updater() override;
    static Updater& shared(Platform& p);

    UpdaterService& controller() { return controller_; }
    UpdaterDelegate& delegate() { return *delegate_; }

    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    // The published copy, read from the updater once at construction.
    bool automaticallyChecksForUpdates() const { return automaticallyChecksForUpdates_; }
    // Publishes first, then writes the updater's preference.
    void setAutomaticallyChecksForUpdates(bool on);
    // The "Check for Updates…" action.
    void checkForUpdates();

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void automaticallyChecksForUpdatesChanged(bool on);

private:
    Platform& platform_;
    UpdaterService& controller_;
    std::shared_ptr<UpdaterDelegate> delegate_;
    bool canCheckForUpdates_ = false;
    bool automaticallyChecksForUpdates_ = false;
};

}  // namespace tw
