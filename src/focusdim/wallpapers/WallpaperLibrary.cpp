#include "focusdim/wallpapers/WallpaperLibrary.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <algorithm>

#include "focusdim/wallpapers/PropertyList.h"
#include "platform/Logging.h"
#include "platform/SystemFolders.h"

namespace tw::WallpaperLibrary {

namespace {

const Logger& logger()
{
    return Logger::get(QStringLiteral("wallpapers"));
}

// Entry names of a folder in a stable order; nothing when it cannot be listed.
QStringList listFolder(const QString& folder, bool includeHidden)
{
    QDir dir(folder);
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    if (includeHidden)
        filters |= QDir::Hidden;
    QStringList names = dir.entryList(filters, QDir::Unsorted);
    std::sort(names.begin(), names.end());
    if (!includeHidden)
        names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return n.startsWith(u'.'); }),
                    names.end());
    return names;
}

QString withoutExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

QString extension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.mid(dot + 1) : QString();
}

bool hasImageExtension(const QString& fileName)
{
    return imageExtensions().contains(extension(fileName).toLower());
}

const QHash<QString, int>& naturePositions()
{
    static const QHash<QString, int> positions = [] {
        QHash<QString, int> h;
        const QStringList& names = natureOrder();
        for (int i = 0; i < names.size(); ++i)
            h.insert(names[i], i);
        return h;
    }();
    return positions;
}

QCollator standardCollator()
{
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

// Splits a name into runs of digits and runs of everything else.
QStringList runs(const QString& s)
{
    QStringList out;
    for (qsizetype i = 0; i < s.size();) {
        const bool digits = s[i].isDigit();
        qsizetype j = i;
        while (j < s.size() && s[j].isDigit() == digits)
            ++j;
        out.append(s.mid(i, j - i));
        i = j;
    }
    return out;
}

// The file-name order the file manager uses: locale-aware and case-insensitive, runs of digits
// compared by their value. (Qt's collator has no numeric mode without ICU.)
int standardCompare(const QCollator& collator, const QString& a, const QString& b)
{
    const QStringList ra = runs(a), rb = runs(b);
    for (qsizetype i = 0; i < std::min(ra.size(), rb.size()); ++i) {
        const QString &x = ra[i], &y = rb[i];
        if (x[0].isDigit() && y[0].isDigit()) {
            qsizetype px = 0, py = 0;
            while (px < x.size() - 1 && x[px] == u'0')
                ++px;
            while (py < y.size() - 1 && y[py] == u'0')
                ++py;
            const QStringView vx = QStringView(x).mid(px), vy = QStringView(y).mid(py);
            if (vx.size() != vy.size())
                return vx.size() < vy.size() ? -1 : 1;
            if (const int c = vx.compare(vy))
                return c;
            continue;
        }
        if (const int c = collator.compare(x, y))
            return c;
    }
    if (ra.size() != rb.size())
        return ra.size() < rb.size() ? -1 : 1;
    return collator.compare(a, b);
}

bool displayOrderWith(const QCollator& collator, const SystemWallpaper& a, const SystemWallpaper& b)
{
    if (a.kind != b.kind)
        return int(a.kind) < int(b.kind);
    if (a.kind == SystemWallpaper::Kind::nature) {
        const int unlisted = int(natureOrder().size());
        const int pa = naturePositions().value(a.id, unlisted);
        const int pb = naturePositions().value(b.id, unlisted);
        if (pa != pb)
            return pa < pb;
    }
    return standardCompare(collator, a.id, b.id) < 0;
}

SystemWallpaper::Kind kindForName(const QString& name)
{
    return isNatureName(name) ? SystemWallpaper::Kind::nature : SystemWallpaper::Kind::graphic;
}

std::optional<QString> stringValue(const QVariantMap& dict, const QString& key)
{
    auto it = dict.find(key);
    if (it == dict.end() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

std::optional<QVariantMap> readDictionary(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return PropertyList::parseDictionary(f.readAll());
}

// The scheme as written: QUrl lower-cases it.
bool isHttpsText(const QString& text)
{
    return text.startsWith(QLatin1String("https:"));
}

}  // namespace

const QStringList& imageExtensions()
{
    static const QStringList ext = {QStringLiteral("heic"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                    QStringLiteral("png"),  QStringLiteral("tif"), QStringLiteral("tiff")};
    return ext;
}

const QStringList& natureOrder()
{
    static const QStringList names = {QStringLiteral("Big Sur Mountains"),
                                      QStringLiteral("Big Sur Horizon"),
                                      QStringLiteral("Big Sur Coastline"),
                                      QStringLiteral("Big Sur Waters Edge"),
                                      QStringLiteral("Big Sur Shore Rocks"),
                                      QStringLiteral("Big Sur Road"),
                                      QStringLiteral("Big Sur Aerial"),
                                      QStringLiteral("Big Sur Night Grasses"),
                                      QStringLiteral("Big Sur Night Succulents"),
                                      QStringLiteral("Big Sur"),
                                      QStringLiteral("Catalina Clouds"),
                                      QStringLiteral("Catalina Coast"),
                                      QStringLiteral("Catalina Evening"),
                                      QStringLiteral("Catalina Rock"),
                                      QStringLiteral("Catalina Shoreline"),
                                      QStringLiteral("Catalina Silhouette"),
                                      QStringLiteral("Catalina Sunset"),
                                      QStringLiteral("Catalina"),
                                      QStringLiteral("Sequoia Sunrise"),
                                      QStringLiteral("Sonoma Horizon"),
                                      QStringLiteral("The Cliffs"),
                                      QStringLiteral("The Lake"),
                                      QStringLiteral("The Desert"),
                                      QStringLiteral("The Beach"),
                                      QStringLiteral("Mojave")};
    return names;
}

const QStringList& naturePrefixes()
{
    static const QStringList prefixes = {QStringLiteral("Big Sur"), QStringLiteral("Catalina"), QStringLiteral("The ")};
    return prefixes;
}

QString installFolder(const SystemFolders& folders)
{
    return folders.applicationSupport + QStringLiteral("/Tidewicket/Wallpapers");
}

bool isUsableID(const QString& id)
{
    return !id.isEmpty() && id != u"." && id != u".." && !id.contains(u'/') && !id.contains(QChar(0));
}

QStringList imageFiles(const QString& folder)
{
    QStringList files;
    for (const QString& name : listFolder(folder, false))
        if (hasImageExtension(name))
            files.append(folder + u'/' + name);
    return files;
}

bool isNatureName(const QString& name)
{
    if (naturePositions().contains(name))
        return true;
    if (name.normalized(QString::NormalizationForm_C).contains(QLatin1String("Graphic"), Qt::CaseInsensitive))
        return false;
    for (const QString& prefix : naturePrefixes())
        if (name.startsWith(prefix))
            return true;
    return false;
}

void mergeByID(const SystemWallpaper& wallpaper, WallpaperMap& map)
{
    auto it = map.index.find(wallpaper.id);
    if (it == map.index.end()) {
        map.index.insert(wallpaper.id, map.entries.size());
        map.entries.append(wallpaper);
        return;
    }
    SystemWallpaper& existing = map.entries[*it];
    if (existing.localURL)
        return;
    existing = wallpaper;
}

bool displayOrder(const SystemWallpaper& a, const SystemWallpaper& b)
{
    return displayOrderWith(standardCollator(), a, b);
}

std::optional<double> number(const std::optional<QVariant>& value)
{
    if (!value)
        return std::nullopt;
    switch (value->typeId()) {
        case QMetaType::Bool:
            return value->toBool() ? 1.0 : 0.0;
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return value->toDouble();
        case QMetaType::QString: {
            bool ok = false;
            const QString text = value->toString();
            if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
                return std::nullopt;
            const double d = QLocale::c().toDouble(text, &ok);
            if (ok)
                return d;
            // The C locale's spellings of the non-finite values.
            const QString lower = text.toLower();
            if (lower == u"inf" || lower == u"+inf" || lower == u"infinity" || lower == u"+infinity")
                return std::numeric_limits<double>::infinity();
            if (lower == u"-inf" || lower == u"-infinity")
                return -std::numeric_limits<double>::infinity();
            if (lower == u"nan" || lower == u"+nan" || lower == u"-nan")
                return std::numeric_limits<double>::quiet_NaN();
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

QHash<QString, SystemWallpaper::Remote> loadCatalog(const SystemFolders& folders)
{
    QHash<QString, SystemWallpaper::Remote> catalog;
    std::optional<QVariantList> assets;
    if (folders.assetCatalogue) {
        if (auto top = readDictionary(*folders.assetCatalogue)) {
            auto it = top->find(QStringLiteral("Assets"));
            if (it != top->end() && it->typeId() == QMetaType::QVariantList) {
                assets = it->toList();
                for (const QVariant& a : *assets)
                    if (a.typeId() != QMetaType::QVariantMap)
                        assets.reset();
            }
        }
    }
    if (!assets) {
        logger().info(QStringLiteral("wallpaper catalog not available"));
        return catalog;
    }
    for (const QVariant& value : *assets) {
        const QVariantMap asset = value.toMap();
        if (asset.isEmpty())
            continue;
        const auto id = stringValue(asset, QStringLiteral("DesktopPictureID"));
        const auto base = stringValue(asset, QStringLiteral("__BaseURL"));
        const auto relative = stringValue(asset, QStringLiteral("__RelativePath"));
        if (!id || !base || !relative || !isUsableID(*id))
            continue;
        const QString text = *base + *relative;
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || !isHttpsText(text) || url.scheme() != u"https")
            continue;
        SystemWallpaper::Remote remote;
        remote.url = url;
        const QVariant measurement = asset.value(QStringLiteral("_Measurement"));
        if (stringValue(asset, QStringLiteral("_MeasurementAlgorithm")) == QStringLiteral("SHA-1") &&
            measurement.typeId() == QMetaType::QByteArray)
            remote.sha1 = measurement.toByteArray();
        const QVariant size = asset.value(QStringLiteral("_DownloadSize"));
        if (size.typeId() == QMetaType::LongLong)
            remote.size = size.toLongLong();
        catalog.insert(*id, remote);
    }
    return catalog;
}

QHash<QString, QString> installedAssetIndex(const SystemFolders& folders)
{
    QHash<QString, QString> index;
    if (!folders.installedAssets)
        return index;
    const QString root = *folders.installedAssets;
    for (const QString& entry : listFolder(root, true)) {
        if (extension(entry) != u"asset")
            continue;
        const QString data = root + u'/' + entry + QStringLiteral("/AssetData");
        for (const QString& name : listFolder(data, true))
            if (hasImageExtension(name))
                index.insert(withoutExtension(name), data + u'/' + name);
    }
    return index;
}

std::optional<QString> localAssetURL(const QString& id, const QHash<QString, QString>& index,
                                     const SystemFolders& folders)
{
    if (isUsableID(id)) {
        // Installation writes lower-case extensions, any of the six.
        const QString own = installFolder(folders) + u'/' + id + u'.';
        for (const QString& ext : imageExtensions())
            if (QFileInfo::exists(own + ext))
                return own + ext;
        static const QStringList systemExtensions = {QStringLiteral("heic"), QStringLiteral("jpg"),
                                                     QStringLiteral("png")};
        for (const auto& folder : {folders.userAssetPictures, folders.systemAssetPictures}) {
            if (!folder)
                continue;
            for (const QString& ext : systemExtensions) {
                const QString path = *folder + u'/' + id + u'.' + ext;
                if (QFileInfo::exists(path))
                    return path;
            }
        }
    }
    if (auto it = index.find(id); it != index.end())
        return *it;
    return std::nullopt;
}

QList<SystemWallpaper> available(const SystemFolders& folders)
{
    const auto catalog = loadCatalog(folders);
    const auto index = installedAssetIndex(folders);
    WallpaperMap map;
    using Kind = SystemWallpaper::Kind;

    // Plain pictures of the system folder, then of the library folder.
    for (const QString& folder : folders.desktopPictures.mid(0, 2)) {
        for (const QString& file : imageFiles(folder)) {
            const QString id = withoutExtension(QFileInfo(file).fileName());
            mergeByID({id, kindForName(id), std::nullopt, file, std::nullopt}, map);
        }
    }
    const QString system = folders.desktopPictures.value(0);
    if (!system.isEmpty()) {
        for (const QString& file : imageFiles(system + QStringLiteral("/Solid Colors"))) {
            const QString id = withoutExtension(QFileInfo(file).fileName());
            mergeByID({id, Kind::color, file, file, std::nullopt}, map);
        }
        const QString wallpapers = system + QStringLiteral("/.wallpapers");
        for (const QString& entry : listFolder(wallpapers, true)) {
            const QString folder = wallpapers + u'/' + entry;
            std::optional<QString> image;
            for (const QString& file : imageFiles(folder)) {
                if (withoutExtension(QFileInfo(file).fileName()) == entry) {
                    image = file;
                    break;
                }
            }
            if (!image)
                continue;
            std::optional<QString> thumbnail = folder + u'/' + entry + QStringLiteral(" Thumbnail.png");
            if (!QFileInfo::exists(*thumbnail))
                thumbnail.reset();
            mergeByID({entry, Kind::nature, thumbnail, image, std::nullopt}, map);
        }
        for (const QString& entry : listFolder(system, true)) {
            if (extension(entry) != u"madesktop")
                continue;
            const auto descriptor = readDictionary(system + u'/' + entry);
            if (!descriptor)
                continue;
            const QString name =
                stringValue(*descriptor, QStringLiteral("mobileAssetID")).value_or(withoutExtension(entry));
            const auto local = localAssetURL(name, index, folders);
            const auto remote = catalog.find(name);
            if (!local && remote == catalog.end())
                continue;
            std::optional<QString> thumbnail;
            if (const auto p = stringValue(*descriptor, QStringLiteral("thumbnailPath"))) {
                const QString dark = QFileInfo(*p).path() + u'/' + name + QStringLiteral(" Dark.heic");
                if (QFileInfo::exists(dark))
                    thumbnail = dark;
                else if (QFileInfo::exists(*p))
                    thumbnail = *p;
            }
            mergeByID({name, kindForName(name), thumbnail, local,
                       remote == catalog.end() ? std::nullopt : std::optional(*remote)},
                      map);
        }
    }

    const QCollator collator = standardCollator();
    QList<SystemWallpaper> list = std::move(map.entries);
    std::stable_sort(list.begin(), list.end(), [&](const SystemWallpaper& a, const SystemWallpaper& b) {
        return displayOrderWith(collator, a, b);
    });
    return list;
}

}  // namespace tw::WallpaperLibrary
