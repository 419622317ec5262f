#pragma once

#include <QDateTime>
#include <QObject>
#include <optional>

#include "platform/Workspace.h"

namespace tw {

class Platform;

// The per-application record of the last activation.
class AppUsageTracker : public QObject {
    Q_OBJECT
public:
    static inline const QString lastActivatedKey = QStringLiteral("tidewicket.usage.lastActivated");
    static inline const QString trackingSinceKey = QStringLiteral("tidewicket.usage.trackingSince");

    static AppUsageTracker& shared(Platform& p);
    explicit AppUsageTracker(Platform& platform, QObject* parent = nullptr);
    ~AppUsageTracker() override;

    // Does nothing when already started.
    void start();
    std::optional<QDateTime> lastUsed(const RunningAppPtr& app) const;

private:
    Platform& platform_;
};

}  // namespace tw
