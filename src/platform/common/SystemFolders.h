#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

struct SystemFolders {
    // The original platform's two folders of desktop pictures (system, library); none on Linux.
    QStringList desktopPictures;
    // Where the desktops keep their own pictures, in backgrounds/ and wallpapers/: each folder of
    // $XDG_DATA_DIRS, most important first.
    QStringList pictureDataFolders;
    std::optional<QString> assetCatalogue;  // none on Linux
    // The installed desktop-picture assets and the two further folders of asset pictures (the
    // user's and the system's); none on Linux.
    std::optional<QString> installedAssets;
    std::optional<QString> userAssetPictures;
    std::optional<QString> systemAssetPictures;
    QString applicationSupport;  // $XDG_DATA_HOME
    QString temporary;

    static SystemFolders standard();
    // $XDG_DATA_DIRS: its absolute entries, else /usr/local/share and /usr/share.
    static QStringList dataDirs();
};

}  // namespace tw
