#include "switcher/AppDiscoveryStore.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "platform/common/Logging.h"
#include "switcher/ShortcutKeys.h"

namespace tw {

namespace {

const Logger& log()
{
    return Logger::get(QStringLiteral("switcher"));
}

struct ScannedApp {
    DiscoveredApp app;
    bool shown = true;  // whether a user would see it in a menu
};

ScannedApp scannedFrom(const DesktopEntrySnapshot::File& file, const QStringList& currentDesktops)
{
    ScannedApp scanned;
    DiscoveredApp& app = scanned.app;
    app.url = file.path;
    // Only regular files were read (a FIFO carrying the extension would block for good); anything
    // else is listed by its path, like a file that is no entry.
    if (const std::optional<DesktopEntry>& entry = file.entry) {
        app.name = entry->displayName ? *entry->displayName : entry->name ? *entry->name : file.baseName;
        if (!entry->desktopId.isEmpty())
            app.bundleIdentifier = entry->desktopId;
        app.id = app.bundleIdentifier.value_or(file.path);
        scanned.shown = entry->type == QStringLiteral("Application") && entry->isShownOn(currentDesktops);
    } else {
        app.name = file.baseName;
        app.id = file.path;
    }
    return scanned;
}

// Every root's own entries, then those of its direct sub-folders in listing order; first
// occurrence of an id wins, then what a user never sees is left out, then sorted by name.
QList<DiscoveredApp> appsFrom(const DesktopEntrySnapshot& snapshot, bool reportSlowRoots)
{
    QList<ScannedApp> all;
    for (const DesktopEntrySnapshot::Root& root : snapshot.roots()) {
        for (const DesktopEntrySnapshot::Folder& folder : root.folders)
            if (folder.depth <= 1)
                for (const DesktopEntrySnapshot::File& file : folder.files)
                    all.append(scannedFrom(file, snapshot.currentDesktops()));
        if (reportSlowRoots && root.elapsedMs > 100)
            log().info(
                QStringLiteral("discovery: scanning %1 took %2 ms").arg(root.path, QString::number(root.elapsedMs)));
    }

    // First occurrence wins, before anything is left out: a user's hidden copy hides the system's.
    QSet<QString> seen;
    QList<DiscoveredApp> apps;
    apps.reserve(all.size());
    for (const ScannedApp& scanned : all) {
        const QString key = shortcutkeys::nfc(scanned.app.id);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        if (scanned.shown)
            apps.append(scanned.app);
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(apps.begin(), apps.end(), [&](const DiscoveredApp& a, const DiscoveredApp& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return apps;
}

}  // namespace

AppDiscoveryStore::AppDiscoveryStore(Platform& platform, QObject* parent) : QObject(parent), platform_(platform)
{
    // Installed or removed applications show without waiting for the next showing of the switcher.
    connect(&platform_.desktopEntryIndex(), &DesktopEntryIndex::changed, this, [this] {
        if (!hasPublishedScan_ && !refreshInFlight_)
            return;  // the first refresh is the program's own
        if (refreshInFlight_)
            refreshAgain_ = true;
        else
            refresh();
    });
}

AppDiscoveryStore::~AppDiscoveryStore() = default;

QList<DiscoveredApp> AppDiscoveryStore::scan() const
{
    return appsFrom(*DesktopEntrySnapshot::build(platform_.desktopEntries()), true);
}

QList<DiscoveredApp> AppDiscoveryStore::appsIn(const QString& folder) const
{
    const DesktopEntries& entries = platform_.desktopEntries();
    QList<DiscoveredApp> apps;
    for (const DesktopEntrySnapshot::File& file : DesktopEntrySnapshot::readFolder(entries, folder).files)
        apps.append(scannedFrom(file, entries.currentDesktops()).app);
    return apps;
}

void AppDiscoveryStore::refresh()
{
    if (refreshInFlight_)
        return;
    refreshInFlight_ = true;
    Dispatch& dispatch = platform_.dispatch();
    const double requested = dispatch.monotonicNow();
    DesktopEntryIndex& index = platform_.desktopEntryIndex();
    QPointer<AppDiscoveryStore> self(this);
    std::shared_ptr<std::atomic<quint64>> reported = reportedGeneration_;
    dispatch.globalQueue(QualityOfService::UserInitiated).async([self, &dispatch, &index, reported, requested] {
        // The shared index: read once and again after each change of the folders, not per refresh.
        const DesktopEntryIndex::SnapshotPtr snapshot = index.current();
        const bool firstLook = reported->exchange(snapshot->generation()) != snapshot->generation();
        QList<DiscoveredApp> apps = appsFrom(*snapshot, firstLook);
        const qlonglong ms = qlonglong(std::floor((dispatch.monotonicNow() - requested) * 1000.0));
        dispatch.async([self, apps = std::move(apps), ms] {
            if (!self)
                return;
            self->apps_ = apps;
            self->hasPublishedScan_ = true;
            Q_EMIT self->appsChanged();
            self->refreshInFlight_ = false;
            log().info(QStringLiteral("discovery: refreshed %1 apps in %2 ms (background)").arg(apps.size()).arg(ms));
            if (std::exchange(self->refreshAgain_, false))
                self->refresh();
        });
    });
}

}  // namespace tw
