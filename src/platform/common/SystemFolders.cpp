#include "platform/common/SystemFolders.h"

#include <QDir>

namespace tw {

namespace {
// XDG base directories: only absolute paths count; otherwise the default below home.
QString xdgDir(const char* variable, const QString& fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + u'/' + fallbackBelowHome;
}
}  // namespace

SystemFolders SystemFolders::standard()
{
    SystemFolders f;
    f.desktopPictures = {QStringLiteral("/usr/share/backgrounds"), QStringLiteral("/usr/local/share/backgrounds")};
    f.assetCatalogue = std::nullopt;
    f.installedAssets = std::nullopt;
    f.userAssetPictures = std::nullopt;
    f.systemAssetPictures = std::nullopt;
    f.applicationSupport = xdgDir("XDG_DATA_HOME", QStringLiteral(".local/share"));
    f.temporary = QDir::tempPath();
    return f;
}

}  // namespace tw
