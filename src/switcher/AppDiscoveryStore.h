#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

#include "platform/Platform.h"
#include "switcher/DiscoveredApp.h"

namespace tw {

// The list of installed applications, taken from the platform's desktop-entry index on a
// background queue and published on the main thread. The index reads the folders once and again
// when the platform reports a change; a refresh publishes what it holds then, and a change of the
// index after the first publication refreshes the list by itself.
class AppDiscoveryStore : public QObject {
    Q_OBJECT
public:
    explicit AppDiscoveryStore(Platform& platform, QObject* parent = nullptr);
    ~AppDiscoveryStore() override;

    static AppDiscoveryStore& shared(Platform& p)
    {
        return p.shared().get<AppDiscoveryStore>([&] { return std::make_unique<AppDiscoveryStore>(p); });
    }

    // Sorted by name (localized, case-insensitive); empty until the first scan has been published.
    const QList<DiscoveredApp>& apps() const { return apps_; }
    // Whether some scan's result has been published (before, every binding looks missing).
    bool hasPublishedScan() const { return hasPublishedScan_; }
    // True from a request until its result has been published.
    bool refreshInFlight() const { return refreshInFlight_; }

    // Main thread. Asks for a rescan and returns at once; dropped while a scan is in flight.
    void refresh();

    // The whole synchronous scan (any thread): every root, one sub-folder level, duplicates by
    // id removed (first wins), entries a user never sees in a menu left out, sorted by name.
    QList<DiscoveredApp> scan() const;
    // The applications found directly inside a folder, in listing order (nothing left out).
    QList<DiscoveredApp> appsIn(const QString& folder) const;

signals:
    // Every publication of a scan's result, also when the list is unchanged.
    void appsChanged();

private:
    Platform& platform_;
    QList<DiscoveredApp> apps_;
    bool refreshInFlight_ = false;
    bool hasPublishedScan_ = false;
    bool refreshAgain_ = false;  // the index changed while a refresh read the one before
    // The index snapshot whose slow roots were last logged (set on the background queue).
    std::shared_ptr<std::atomic<quint64>> reportedGeneration_ = std::make_shared<std::atomic<quint64>>(0);
};

}  // namespace tw
