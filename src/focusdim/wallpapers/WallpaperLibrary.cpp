#include "focusdim/wallpapers/WallpaperLibrary.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

#include <dirent.h>

#include "focusdim/wallpapers/DesktopPictureSource.h"
#include "platform/common/Logging.h"
#include "platform/common/PropertyList.h"
#include "platform/common/RegularFile.h"
#include "platform/common/SystemFolders.h"

namespace tw::WallpaperLibrary {

namespace {

const Logger& logger()
{
    return Logger::get(QStringLiteral("wallpapers"));
}

// Entry names of a folder in a stable order; nothing when it cannot be listed. Read straight
// from the directory, without a stat per entry.
QStringList listFolder(const QString& folder, bool includeHidden)
{
    QStringList names;
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* e = readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        if (!includeHidden && n[0] == '.')
            continue;
        names.append(QFile::decodeName(n));
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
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

bool hasPictureExtension(const QString& fileName)
{
    return pictureExtensions().contains(extension(fileName).toLower());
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

// The display-order key of one picture, made once per sort: the kind, the position among the
// nature names, and the id as runs of digits (compared by value) and of text (compared by the
// collator's sort keys). That is the file manager's order: locale-aware, case-insensitive, digits
// by value. (Qt's collator has no numeric mode without ICU.)
struct OrderKey {
    int kind = 0;
    int position = 0;
    struct Run {
        bool digits = false;
        QString number;       // digits without leading zeros
        qsizetype text = -1;  // index into texts
    };
    std::vector<Run> runs;
    std::vector<QCollatorSortKey> texts;
    std::vector<QCollatorSortKey> whole;  // one element
};

OrderKey orderKey(const QCollator& collator, const SystemWallpaper& w)
{
    OrderKey key;
    key.kind = int(w.kind);
    key.position =
        w.kind == SystemWallpaper::Kind::nature ? naturePositions().value(w.id, int(natureOrder().size())) : 0;
    const QString& s = w.id;
    for (qsizetype i = 0; i < s.size();) {
        const bool digits = s[i].isDigit();
        qsizetype j = i;
        while (j < s.size() && s[j].isDigit() == digits)
            ++j;
        OrderKey::Run run;
        run.digits = digits;
        if (digits) {
            qsizetype k = i;
            while (k < j - 1 && s[k] == u'0')
                ++k;
            run.number = s.mid(k, j - k);
        } else {
            run.text = qsizetype(key.texts.size());
            key.texts.push_back(collator.sortKey(s.mid(i, j - i)));
        }
        key.runs.push_back(std::move(run));
        i = j;
    }
    key.whole.push_back(collator.sortKey(s));
    return key;
}

int compareIDs(const OrderKey& a, const OrderKey& b)
{
    const size_t n = std::min(a.runs.size(), b.runs.size());
    for (size_t i = 0; i < n; ++i) {
        const OrderKey::Run &x = a.runs[i], &y = b.runs[i];
        if (x.digits && y.digits) {
            if (x.number.size() != y.number.size())
                return x.number.size() < y.number.size() ? -1 : 1;
            if (const int c = x.number.compare(y.number))
                return c;
            continue;
        }
        if (x.digits != y.digits)
            return x.digits ? -1 : 1;  // digits before letters
        if (const int c = a.texts[size_t(x.text)].compare(b.texts[size_t(y.text)]))
            return c;
    }
    if (a.runs.size() != b.runs.size())
        return a.runs.size() < b.runs.size() ? -1 : 1;
    return a.whole.front().compare(b.whole.front());
}

bool keyOrder(const OrderKey& a, const OrderKey& b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind;
    if (a.position != b.position)
        return a.position < b.position;
    return compareIDs(a, b) < 0;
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

// Catalogues and descriptors are small; a FIFO or a device in their place is not waited on.
constexpr qint64 kMaxPropertyListBytes = 16 * 1024 * 1024;

std::optional<QVariantMap> readDictionary(const QString& path)
{
    const RegularFileRead file = readRegularFile(path, kMaxPropertyListBytes);
    if (!file.ok()) {
        if (file.status != RegularFileRead::Status::Missing)
            logger().error(QStringLiteral("property list refused: %1").arg(file.error));
        return std::nullopt;
    }
    return PropertyList::parseDictionary(file.bytes);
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

const QStringList& pictureExtensions()
{
    static const QStringList ext = imageExtensions() + QStringList{QStringLiteral("webp"), QStringLiteral("svg")};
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
        if (hasPictureExtension(name))
            files.append(folder + u'/' + name);
    return files;
}

namespace {

// The size a package image's name spells: "1920x1080.svg".
std::optional<QSize> sizeInName(const QString& file)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
    const auto match = pattern.match(withoutExtension(QFileInfo(file).fileName()));
    if (!match.hasMatch())
        return std::nullopt;
    return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}

qint64 area(QSize s)
{
    return qint64(s.width()) * s.height();
}

// Whether an image of size a suits the display better than one of size b; on equal distance,
// and without a display, the larger wins. An unknown size never wins.
bool suitsBetter(QSize a, QSize b, QSize display)
{
    if (!a.isValid() || a.isEmpty())
        return false;
    if (!b.isValid() || b.isEmpty())
        return true;
    if (!display.isEmpty()) {
        const auto distance = [&](QSize s) {
            return std::abs(qint64(s.width()) - display.width()) + std::abs(qint64(s.height()) - display.height());
        };
        if (distance(a) != distance(b))
            return distance(a) < distance(b);
    }
    return area(a) > area(b);
}

}  // namespace

QString pictureName(const QString& path)
{
    const QStringList parts = QDir::cleanPath(path).split(u'/');
    const qsizetype n = parts.size();
    if (n >= 5 && parts[n - 2] == u"images" && parts[n - 3] == u"contents" && parts[n - 5] == u"wallpapers")
        return parts[n - 4];
    return QFileInfo(path).completeBaseName();
}

std::optional<QString> packageImage(const QString& imagesFolder, QSize displayPixels)
{
    std::optional<QString> best;
    QSize bestSize;
    for (const QString& file : imageFiles(imagesFolder)) {
        // Most packages name their images by size; any other is asked through the checked open.
        QSize size = sizeInName(file).value_or(QSize());
        if (!size.isValid()) {
            const std::unique_ptr<DesktopPictureSource> source = DesktopPictureSource::open(file);
            size = source ? source->frameSize(0).value_or(QSize()) : QSize();
        }
        if (!best || suitsBetter(size, bestSize, displayPixels)) {
            best = file;
            bestSize = size;
        }
    }
    return best;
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
    const QCollator collator = standardCollator();
    return keyOrder(orderKey(collator, a), orderKey(collator, b));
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
                QVariantList list = it->toList();
                if (std::all_of(list.cbegin(), list.cend(),
                                [](const QVariant& a) { return a.typeId() == QMetaType::QVariantMap; }))
                    assets = std::move(list);
            }
        }
    }
    if (!assets) {
        logger().info(QStringLiteral("wallpaper catalog not available"));
        return catalog;
    }
    for (const QVariant& value : std::as_const(*assets)) {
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

namespace {

// The installed copy, with `exists` telling whether a folder holds a file of that name.
template <class Exists>
std::optional<QString> findLocalAsset(const QString& id, const QHash<QString, QString>& index,
                                      const SystemFolders& folders, Exists&& exists)
{
    if (isUsableID(id)) {
        // Installation writes lower-case extensions, any of the six.
        const QString own = installFolder(folders);
        for (const QString& ext : imageExtensions())
            if (exists(own, id + u'.' + ext))
                return own + u'/' + id + u'.' + ext;
        static const QStringList systemExtensions = {QStringLiteral("heic"), QStringLiteral("jpg"),
                                                     QStringLiteral("png")};
        for (const auto& folder : {folders.userAssetPictures, folders.systemAssetPictures}) {
            if (!folder)
                continue;
            for (const QString& ext : systemExtensions)
                if (exists(*folder, id + u'.' + ext))
                    return *folder + u'/' + id + u'.' + ext;
        }
    }
    if (auto it = index.find(id); it != index.end())
        return *it;
    return std::nullopt;
}

// One listing per folder for a whole scan, in place of a lookup per candidate name.
class FolderSnapshot {
public:
    bool exists(const QString& folder, const QString& name)
    {
        auto it = names_.find(folder);
        if (it == names_.end()) {
            QSet<QString> names;
            for (const QString& n : listFolder(folder, true))
                if (QFileInfo::exists(folder + u'/' + n))
                    names.insert(n);
            it = names_.insert(folder, names);
        }
        return it->contains(name);
    }

private:
    QHash<QString, QSet<QString>> names_;
};

// The desktops' own pictures in one data folder, in the order they are merged: the pictures of
// backgrounds/ and of its collection folders one level down, then one picture per wallpaper
// package of wallpapers/, named after its folder. Links are followed; a folder reached again
// under another name (a link back up, a package's second name, a data folder listed twice) is
// not read again, which also keeps a link loop from being walked.
class DataFolderScan {
public:
    DataFolderScan(QSize displayPixels, WallpaperMap& map) : displayPixels_(displayPixels), map_(map) {}

    void scan(const QString& dataFolder)
    {
        const QString backgrounds = dataFolder + QStringLiteral("/backgrounds");
        if (firstVisit(backgrounds)) {
            addFiles(backgrounds);
            for (const QString& entry : listFolder(backgrounds, false))
                if (const QString collection = backgrounds + u'/' + entry; firstVisit(collection))
                    addFiles(collection);
        }
        const QString wallpapers = dataFolder + QStringLiteral("/wallpapers");
        for (const QString& entry : listFolder(wallpapers, false)) {
            const QString package = wallpapers + u'/' + entry;
            if (!firstVisit(package))
                continue;
            if (const auto image = packageImage(package + QStringLiteral("/contents/images"), displayPixels_))
                mergeByID({entry, kindForName(entry), std::nullopt, *image, std::nullopt}, map_);
        }
    }

private:
    bool firstVisit(const QString& folder)
    {
        const QFileInfo info(folder);
        if (!info.isDir())
            return false;
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty() || visited_.contains(canonical))
            return false;
        visited_.insert(canonical);
        return true;
    }

    void addFiles(const QString& folder)
    {
        for (const QString& file : imageFiles(folder)) {
            const QString id = withoutExtension(QFileInfo(file).fileName());
            mergeByID({id, kindForName(id), std::nullopt, file, std::nullopt}, map_);
        }
    }

    QSize displayPixels_;
    WallpaperMap& map_;
    QSet<QString> visited_;
};

}  // namespace

std::optional<QString> localAssetURL(const QString& id, const QHash<QString, QString>& index,
                                     const SystemFolders& folders)
{
    return findLocalAsset(id, index, folders, [](const QString& folder, const QString& name) {
        return QFileInfo::exists(folder + u'/' + name);
    });
}

QList<SystemWallpaper> available(const SystemFolders& folders, QSize displayPixels)
{
    const auto catalog = loadCatalog(folders);
    const auto index = installedAssetIndex(folders);
    FolderSnapshot snapshot;
    WallpaperMap map;
    using Kind = SystemWallpaper::Kind;

    // Plain pictures of the system folder, then of the library folder.
    for (const QString& folder : folders.desktopPictures.mid(0, 2)) {
        for (const QString& file : imageFiles(folder)) {
            const QString id = withoutExtension(QFileInfo(file).fileName());
            mergeByID({id, kindForName(id), std::nullopt, file, std::nullopt}, map);
        }
    }
    // The desktops' own pictures (Linux's, where the two folders above do not exist).
    DataFolderScan dataFolders(displayPixels, map);
    for (const QString& folder : folders.pictureDataFolders)
        dataFolders.scan(folder);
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
            const auto local = findLocalAsset(name, index, folders, [&](const QString& folder, const QString& file) {
                return snapshot.exists(folder, file);
            });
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
    std::vector<std::pair<OrderKey, qsizetype>> keys;
    keys.reserve(size_t(map.entries.size()));
    for (qsizetype i = 0; i < map.entries.size(); ++i)
        keys.emplace_back(orderKey(collator, map.entries[i]), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return keyOrder(a.first, b.first); });
    QList<SystemWallpaper> list;
    list.reserve(map.entries.size());
    for (const auto& k : keys)
        list.append(std::move(map.entries[k.second]));
    return list;
}

}  // namespace tw::WallpaperLibrary
