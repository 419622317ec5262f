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
    f.pictureDataFolders = dataDirs();
    f.assetCatalogue = std::nullopt;
    f.installedAssets = std::nullopt;
    f.userAssetPictures = std::nullopt;
    f.systemAssetPictures = std::nullopt;
    f.applicationSupport = xdgDir("XDG_DATA_HOME", QStringLiteral(".local/share"));
    f.temporary = QDir::tempPath();
    return f;
}

QStringList SystemFolders::dataDirs()
{
    QStringList dirs;
    for (const QString& part : qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts)) {
        const QString dir = QDir::cleanPath(part);
        if (QDir::isAbsolutePath(part) && !dirs.contains(dir))
            dirs.append(dir);
    }
    if (dirs.isEmpty())
        dirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    return dirs;
}

}  // namespace tw
