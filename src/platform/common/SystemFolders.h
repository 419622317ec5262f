#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

struct SystemFolders {
    QStringList desktopPictures;            // /usr/share/backgrounds, /usr/local/share/backgrounds
    std::optional<QString> assetCatalogue;  // none on Linux
    // The installed desktop-picture assets and the two further folders of asset pictures (the
    // user's and the system's); none on Linux.
    std::optional<QString> installedAssets;
    std::optional<QString> userAssetPictures;
    std::optional<QString> systemAssetPictures;
    QString applicationSupport;  // $XDG_DATA_HOME
    QString temporary;

    static SystemFolders standard();
};

}  // namespace tw
