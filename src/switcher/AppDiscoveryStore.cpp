#include "switcher/AppDiscoveryStore.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <cmath>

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

const QString kEntryExtension = QStringLiteral("desktop");

// Hidden files are skipped; entries come in name order so every scan lists alike.
QFileInfoList listFolder(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return {};
    return dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

QList<ScannedApp> scanFolder(const DesktopEntries& entries, const QString& folder, const QFileInfoList& listing)
{
    QList<ScannedApp> found;
    for (const QFileInfo& info : listing) {
        // Exactly the extension: "X.DESKTOP" is not an entry.
        if (info.suffix() != kEntryExtension)
            continue;
        ScannedApp scanned;
        DiscoveredApp& app = scanned.app;
        const QString path = QDir(folder).filePath(info.fileName());
        app.url = path;
        const QString baseName = info.completeBaseName();
        // Only regular files are read: opening a FIFO carrying the extension would block the scan
        // for good. Anything else is listed by its path, like a file that is no entry.
        std::optional<DesktopEntry> entry;
        if (info.isFile())
            entry = entries.read(path);
        if (entry) {
            app.name = entry->displayName ? *entry->displayName : entry->name ? *entry->name : baseName;
            if (!entry->desktopId.isEmpty())
                app.bundleIdentifier = entry->desktopId;
            app.id = app.bundleIdentifier.value_or(path);
            scanned.shown = entry->type == QStringLiteral("Application") && !entry->noDisplay && !entry->hidden &&
                            entry->isShownOn(entries.currentDesktops());
        } else {
            // Not a desktop entry at all: listed by its path, like a bundle that cannot be opened.
            app.name = baseName;
            app.id = path;
        }
        found.append(scanned);
    }
    return found;
}

QList<ScannedApp> scanFolder(const DesktopEntries& entries, const QString& folder)
{
    return scanFolder(entries, folder, listFolder(folder));
}

QList<DiscoveredApp> scanAll(const DesktopEntries& entries)
{
    QList<ScannedApp> all;
    for (const QString& root : entries.applicationFolders()) {
        const auto start = std::chrono::steady_clock::now();
        const QFileInfoList listing = listFolder(root);
        all += scanFolder(entries, root, listing);
        // One level of sub-folders; symlinked folders are not descended.
        for (const QFileInfo& info : listing)
            if (info.isDir() && !info.isSymLink())
                all += scanFolder(entries, QDir(root).filePath(info.fileName()));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (ms > 100)
            log().info(QStringLiteral("discovery: scanning %1 took %2 ms").arg(root).arg(qlonglong(ms)));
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

AppDiscoveryStore::AppDiscoveryStore(Platform& platform, QObject* parent) : QObject(parent), platform_(platform) {}

AppDiscoveryStore::~AppDiscoveryStore() = default;

QList<DiscoveredApp> AppDiscoveryStore::scan() const
{
    return scanAll(platform_.desktopEntries());
}

QList<DiscoveredApp> AppDiscoveryStore::appsIn(const QString& folder) const
{
    QList<DiscoveredApp> apps;
    for (const ScannedApp& scanned : scanFolder(platform_.desktopEntries(), folder))
        apps.append(scanned.app);
    return apps;
}

void AppDiscoveryStore::refresh()
{
    if (refreshInFlight_)
        return;
    refreshInFlight_ = true;
    Dispatch& dispatch = platform_.dispatch();
    const double requested = dispatch.monotonicNow();
    const DesktopEntries& entries = platform_.desktopEntries();
    QPointer<AppDiscoveryStore> self(this);
    dispatch.globalQueue(QualityOfService::UserInitiated).async([self, &dispatch, &entries, requested] {
        QList<DiscoveredApp> apps = scanAll(entries);
        const qlonglong ms = qlonglong(std::floor((dispatch.monotonicNow() - requested) * 1000.0));
        dispatch.async([self, apps = std::move(apps), ms] {
            if (!self)
                return;
            self->apps_ = apps;
            self->hasPublishedScan_ = true;
            Q_EMIT self->appsChanged();
            self->refreshInFlight_ = false;
            log().info(QStringLiteral("discovery: refreshed %1 apps in %2 ms (background)").arg(apps.size()).arg(ms));
        });
    });
}

}  // namespace tw
