// Which desktop entry a window belongs to.
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "X11Workspace.h"

namespace tw::x11 {

DesktopIndex::DesktopIndex(const DesktopEntries& entries) : entries_(entries) {}

void DesktopIndex::refreshIfStale()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (scannedAt_ >= 0 && now - scannedAt_ < 10000)
        return;
    scannedAt_ = now;
    byId_.clear();
    byWmClass_.clear();
    byWmClassLower_.clear();
    const QStringList folders = entries_.applicationFolders();
    // Later folders have lower priority: walk them first so earlier ones overwrite.
    for (auto it = folders.crbegin(); it != folders.crend(); ++it) {
        QDirIterator files(*it, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            auto entry = entries_.read(path);
            if (!entry || entry->type != QLatin1String("Application"))
                continue;
            byId_.insert(entry->desktopId.toLower(), *entry);
            if (entry->startupWMClass && !entry->startupWMClass->isEmpty()) {
                byWmClass_.insert(*entry->startupWMClass, *entry);
                byWmClassLower_.insert(entry->startupWMClass->toLower(), *entry);
            }
        }
    }
}

std::optional<DesktopEntry> DesktopIndex::entryForId(const QString& id)
{
    refreshIfStale();
    QString key = id.toLower();
    if (key.endsWith(QLatin1String(".desktop")))
        key.chop(8);
    auto it = byId_.constFind(key);
    if (it != byId_.constEnd())
        return *it;
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopIndex::entryFor(const ClientWindow& w)
{
    refreshIfStale();
    if (!w.gtkApplicationId.isEmpty())
        if (auto e = entryForId(w.gtkApplicationId))
            return e;
    if (!w.kdeDesktopFile.isEmpty())
        if (auto e = entryForId(QFileInfo(w.kdeDesktopFile).fileName()))
            return e;
    const QString cls = QString::fromUtf8(w.wmClass), inst = QString::fromUtf8(w.wmInstance);
    for (const QString& key : {cls, inst}) {
        if (key.isEmpty())
            continue;
        if (auto it = byWmClass_.constFind(key); it != byWmClass_.constEnd())
            return *it;
    }
    for (const QString& key : {cls, inst}) {
        if (key.isEmpty())
            continue;
        if (auto it = byWmClassLower_.constFind(key.toLower()); it != byWmClassLower_.constEnd())
            return *it;
        if (auto e = entryForId(key))
            return e;
    }
    return std::nullopt;
}
}  // namespace tw::x11
