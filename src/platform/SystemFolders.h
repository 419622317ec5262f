#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

struct SystemFolders {
    QStringList desktopPictures;            // /usr/share/backgrounds, /usr/local/share/backgrounds
    std::optional<QString> assetCatalogue;  // none on Linux
    QString applicationSupport;             // $XDG_DATA_HOME
    QString temporary;

    static SystemFolders standard();
};

}  // namespace tw
