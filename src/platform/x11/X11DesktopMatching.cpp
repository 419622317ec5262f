// Which desktop entry a window belongs to.

#include <QFileInfo>

#include "X11Workspace.h"

namespace tw::x11 {

std::optional<DesktopEntry> entryForWindow(const DesktopEntrySnapshot& index, const ClientWindow& w)
{
    if (!w.gtkApplicationId.isEmpty())
        if (auto e = index.entryForId(w.gtkApplicationId))
            return e;
    if (!w.kdeDesktopFile.isEmpty())
        if (auto e = index.entryForId(QFileInfo(w.kdeDesktopFile).fileName()))
            return e;
    const QString cls = QString::fromUtf8(w.wmClass), inst = QString::fromUtf8(w.wmInstance);
    for (const QString& key : {cls, inst})
        if (auto e = index.entryForStartupWMClass(key, Qt::CaseSensitive))
            return e;
    for (const QString& key : {cls, inst}) {
        if (key.isEmpty())
            continue;
        if (auto e = index.entryForStartupWMClass(key, Qt::CaseInsensitive))
            return e;
        if (auto e = index.entryForId(key))
            return e;
    }
    return std::nullopt;
}

}  // namespace tw::x11
