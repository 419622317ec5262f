#pragma once

#include <QDateTime>
#include <QHash>
#include <QMetaObject>
#include <QObject>

#include "platform/Workspace.h"

namespace tw {

class Platform;

// The per-application record of the last activation, kept across launches in the user defaults.
class AppUsageTracker : public QObject {
    Q_OBJECT
public:
    static inline const QString lastActivatedKey = QStringLiteral("tidewicket.usage.lastActivated");
    static inline const QString trackingSinceKey = QStringLiteral("tidewicket.usage.trackingSince");
    static constexpr double pruneAfter = 7776000;  // 90 days

    static AppUsageTracker& shared(Platform& p);
    // Loads the record; writes trackingSince when none is stored.
    explicit AppUsageTracker(Platform& platform, QObject* parent = nullptr);
    ~AppUsageTracker() override;

    // Does nothing when already started.
    void start();
    bool isStarted() const { return started_; }
    QDateTime lastUsed(const RunningAppPtr& app) const;

    void recordActivation(const RunningAppPtr& app);
    // Prunes and writes the map.
    void save();

    const QHash<QString, QDateTime>& lastActivated() const { return lastActivated_; }
    QDateTime trackingSince() const { return trackingSince_; }

private:
    void load();

    Platform& platform_;
    QHash<QString, QDateTime> lastActivated_;
    // Activations of every process, with or without a bundle identifier; not stored.
    QHash<quint64, QDateTime> activatedProcesses_;
    QDateTime trackingSince_;
    bool started_ = false;
};

}  // namespace tw
