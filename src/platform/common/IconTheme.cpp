#include "platform/common/IconTheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QSvgRenderer>
#include <climits>

#include "platform/common/DesktopEntries.h"
#include "platform/common/RegularFile.h"
#include "platform/common/SystemFolders.h"

#undef signals
#include <gio/gio.h>
#define signals Q_SIGNALS

namespace tw {

namespace {

const QStringList kExtensions{QStringLiteral("png"), QStringLiteral("svg"), QStringLiteral("xpm")};
const QString kHicolor = QStringLiteral("hicolor");
// Bounds for what a theme index may say, far beyond any real theme.
constexpr int kMaxIconSize = 8192;
constexpr int kMaxIconScale = 64;
constexpr qint64 kMaxSettingsFileBytes = 16 * 1024 * 1024;

// A key file (index.theme, GTK's settings.ini, kdeglobals) read through GLib's parser, from the
// bytes of a regular file of bounded size (a FIFO would block the read for good).
class KeyFile {
public:
    static std::unique_ptr<KeyFile> load(const QString& path)
    {
        const RegularFileRead file = readRegularFile(path, kMaxSettingsFileBytes);
        if (!file.ok())
            return nullptr;
        auto keys = std::unique_ptr<KeyFile>(new KeyFile);
        if (!g_key_file_load_from_data(keys->file_, file.bytes.constData(), gsize(file.bytes.size()), G_KEY_FILE_NONE,
                                       nullptr))
            return nullptr;
        return keys;
    }
    ~KeyFile() { g_key_file_free(file_); }
    KeyFile(const KeyFile&) = delete;
    KeyFile& operator=(const KeyFile&) = delete;

    bool hasGroup(const QString& group) const { return g_key_file_has_group(file_, group.toUtf8().constData()); }
    // The value, trimmed; absent when missing or empty.
    std::optional<QString> value(const QString& group, const char* key) const
    {
        gchar* raw = g_key_file_get_string(file_, group.toUtf8().constData(), key, nullptr);
        if (!raw)
            return std::nullopt;
        const QString text = QString::fromUtf8(raw).trimmed();
        g_free(raw);
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    }

private:
    KeyFile() : file_(g_key_file_new()) {}
    GKeyFile* file_;
};

std::optional<QString> settingValue(const QString& path, const QString& group, const char* key)
{
    const std::unique_ptr<KeyFile> keys = KeyFile::load(path);
    return keys ? keys->value(group, key) : std::nullopt;
}

QStringList splitList(const QString& value)
{
    QStringList out;
    for (const QString& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            out << part.trimmed();
    return out;
}

QString configHome()
{
    const QString value = qEnvironmentVariable("XDG_CONFIG_HOME");
    return value.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : value;
}

std::optional<QString> gnomeIconTheme()
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema)
        return std::nullopt;
    std::optional<QString> result;
    if (g_settings_schema_has_key(schema, "icon-theme")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar* value = g_settings_get_string(settings, "icon-theme");
        if (value && *value)
            result = QString::fromUtf8(value);
        g_free(value);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return result;
}

std::optional<QString> kdeIconTheme()
{
    return settingValue(configHome() + QStringLiteral("/kdeglobals"), QStringLiteral("Icons"), "Theme");
}

// One folder of a theme, as its index.theme describes it.
struct ThemeDir {
    enum class Type { Fixed, Scalable, Threshold };
    QString path;  // relative to the theme folder
    int size = 0;
    int scale = 1;
    int minSize = 0;
    int maxSize = 0;
    int threshold = 2;
    Type type = Type::Threshold;

    bool matches(int iconSize, int iconScale) const
    {
        if (scale != iconScale)
            return false;
        switch (type) {
            case Type::Fixed:
                return size == iconSize;
            case Type::Scalable:
                return minSize <= iconSize && iconSize <= maxSize;
            case Type::Threshold:
                return size - threshold <= iconSize && iconSize <= size + threshold;
        }
        return false;
    }
    int distance(int iconSize, int iconScale) const
    {
        const int wanted = iconSize * iconScale;
        int low = size * scale, high = size * scale;
        if (type == Type::Scalable) {
            low = minSize * scale;
            high = maxSize * scale;
        } else if (type == Type::Threshold) {
            low = (size - threshold) * scale;
            high = (size + threshold) * scale;
        }
        if (type == Type::Fixed)
            return std::abs(size * scale - wanted);
        if (wanted < low)
            return low - wanted;
        if (wanted > high)
            return wanted - high;
        return 0;
    }
};

struct Candidate {
    int dir;   // index into the theme's dirs
    int base;  // index of the base folder
    int ext;   // index into kExtensions
    QString path;
};

struct Theme {
    QString name;
    QStringList inherits;
    QList<ThemeDir> dirs;
    QHash<QString, QList<Candidate>> icons;  // by name, in (dir, base, extension) order
};

std::shared_ptr<const Theme> loadTheme(const QString& name, const QStringList& bases)
{
    QString indexPath;
    for (const QString& base : bases) {
        const QString candidate = base + QLatin1Char('/') + name + QStringLiteral("/index.theme");
        if (QFileInfo::exists(candidate)) {
            indexPath = candidate;
            break;
        }
    }
    if (indexPath.isEmpty())
        return nullptr;

    // The [Icon Theme] header and one group per folder.
    const std::unique_ptr<KeyFile> index = KeyFile::load(indexPath);
    if (!index)
        return nullptr;
    const QString header = QStringLiteral("Icon Theme");
    auto list = [&](const char* key) { return splitList(index->value(header, key).value_or(QString())); };

    auto theme = std::make_shared<Theme>();
    theme->name = name;
    theme->inherits = list("Inherits");
    QStringList dirNames = list("Directories");
    dirNames += list("ScaledDirectories");
    QSet<QString> seenDirs;
    for (const QString& dirName : dirNames) {
        if (seenDirs.contains(dirName) || !index->hasGroup(dirName))
            continue;
        seenDirs.insert(dirName);
        auto value = [&](const char* key) { return index->value(dirName, key).value_or(QString()); };
        ThemeDir dir;
        dir.path = dirName;
        // Sizes are checked before any arithmetic: Size=2147483647 with Scale=2 must not overflow.
        auto number = [&value](const char* name, int min, int max) -> std::optional<int> {
            bool ok = false;
            const int n = value(name).toInt(&ok);
            return ok && n >= min && n <= max ? std::optional<int>(n) : std::nullopt;
        };
        const std::optional<int> size = number("Size", 1, kMaxIconSize);
        if (!size)
            continue;
        dir.size = *size;
        // An unreadable scale reads as 1, as it always has; a folder for an absurd one is skipped.
        bool scaleOk = false;
        const int scale = value("Scale").toInt(&scaleOk);
        if (scaleOk && scale > kMaxIconScale)
            continue;
        dir.scale = scaleOk && scale >= 1 ? scale : 1;
        dir.minSize = number("MinSize", 1, kMaxIconSize).value_or(dir.size);
        dir.maxSize = number("MaxSize", 1, kMaxIconSize).value_or(dir.size);
        dir.threshold = number("Threshold", 0, kMaxIconSize).value_or(2);
        const QString type = index->value(dirName, "Type").value_or(QStringLiteral("Threshold"));
        dir.type = type == QStringLiteral("Fixed")      ? ThemeDir::Type::Fixed
                   : type == QStringLiteral("Scalable") ? ThemeDir::Type::Scalable
                                                        : ThemeDir::Type::Threshold;
        theme->dirs.append(dir);
    }

    // Index what is there once, so a lookup costs no file-system calls.
    for (int d = 0; d < theme->dirs.size(); ++d) {
        for (int b = 0; b < bases.size(); ++b) {
            const QDir dir(bases[b] + QLatin1Char('/') + name + QLatin1Char('/') + theme->dirs[d].path);
            if (!dir.exists())
                continue;
            for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
                const int ext = int(kExtensions.indexOf(info.suffix()));
                if (ext < 0)
                    continue;
                theme->icons[info.completeBaseName()].append(Candidate{d, b, ext, info.filePath()});
            }
        }
    }
    for (auto& list : theme->icons)
        std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
            return std::tie(a.dir, a.base, a.ext) < std::tie(b.dir, b.base, b.ext);
        });
    return theme;
}

std::optional<QString> lookupInTheme(const Theme& theme, const QString& iconName, int size, int scale)
{
    auto it = theme.icons.constFind(iconName);
    if (it == theme.icons.constEnd())
        return std::nullopt;
    for (const Candidate& c : *it)
        if (theme.dirs[c.dir].matches(size, scale))
            return c.path;
    const Candidate* best = nullptr;
    int bestDistance = INT_MAX;
    for (const Candidate& c : *it) {
        const int distance = theme.dirs[c.dir].distance(size, scale);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &c;
        }
    }
    return best ? std::optional<QString>(best->path) : std::nullopt;
}

QImage drawnGenericIcon(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = side * 0.08;
    const QRectF frame(inset, inset * 1.5, side - 2 * inset, side - 3 * inset);
    QPainterPath path;
    path.addRoundedRect(frame, side * 0.08, side * 0.08);
    painter.fillPath(path, QColor(0x9a, 0x9d, 0xa3));
    painter.fillRect(QRectF(frame.left(), frame.top() + side * 0.08, frame.width(), side * 0.1),
                     QColor(0x6b, 0x6e, 0x74));
    painter.fillRect(frame.adjusted(side * 0.06, side * 0.24, -side * 0.06, -side * 0.06), QColor(0xf2, 0xf3, 0xf5));
    return image;
}

}  // namespace

struct IconTheme::Impl {
    QString themeName;
    QStringList bases;
    QStringList pixmaps;
    QMutex mutex;
    // Shared by every loading thread once loaded: read only, never changed.
    QHash<QString, std::shared_ptr<const Theme>> themes;  // null: no such theme

    std::shared_ptr<const Theme> theme(const QString& name)
    {
        QMutexLocker locker(&mutex);
        auto it = themes.constFind(name);
        if (it != themes.constEnd())
            return *it;
        std::shared_ptr<const Theme> loaded = loadTheme(name, bases);
        themes.insert(name, loaded);
        return loaded;
    }
};

IconTheme::IconTheme(QString themeName, QStringList baseFolders, QStringList pixmapFolders)
    : d(std::make_unique<Impl>())
{
    d->themeName = std::move(themeName);
    d->bases = std::move(baseFolders);
    d->pixmaps = std::move(pixmapFolders);
}

IconTheme::~IconTheme() = default;

std::unique_ptr<IconTheme> IconTheme::fromEnvironment()
{
    return std::make_unique<IconTheme>(currentThemeName(), standardBaseFolders(), standardPixmapFolders());
}

QString IconTheme::currentThemeName()
{
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (desktops.contains(QStringLiteral("KDE"), Qt::CaseInsensitive))
        if (std::optional<QString> kde = kdeIconTheme())
            return *kde;
    if (std::optional<QString> gnome = gnomeIconTheme())
        return *gnome;
    for (const char* gtk : {"/gtk-3.0/settings.ini", "/gtk-4.0/settings.ini"})
        if (std::optional<QString> value =
                settingValue(configHome() + QLatin1String(gtk), QStringLiteral("Settings"), "gtk-icon-theme-name"))
            return *value;
    if (std::optional<QString> kde = kdeIconTheme())
        return *kde;
    return {};
}

QStringList IconTheme::standardBaseFolders()
{
    QStringList bases{QDir::homePath() + QStringLiteral("/.icons")};
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    bases << dataHome + QStringLiteral("/icons");
    for (const QString& dir : SystemFolders::dataDirs())
        bases << dir + QStringLiteral("/icons");
    bases.removeDuplicates();
    return bases;
}

QStringList IconTheme::standardPixmapFolders()
{
    return {QStringLiteral("/usr/share/pixmaps")};
}

const QString& IconTheme::themeName() const
{
    return d->themeName;
}

std::optional<QString> IconTheme::findIcon(const QString& iconName, int size) const
{
    if (iconName.isEmpty())
        return std::nullopt;
    if (QDir::isAbsolutePath(iconName))
        return QFileInfo(iconName).isFile() ? std::optional<QString>(iconName) : std::nullopt;

    // Older entries name the file ("foo.png"); themes are searched by the bare name.
    QString name = iconName;
    if (kExtensions.contains(QFileInfo(name).suffix()))
        name = QFileInfo(name).completeBaseName();

    QSet<QString> visited;
    std::function<std::optional<QString>(const QString&)> search =
        [&](const QString& themeName) -> std::optional<QString> {
        if (themeName.isEmpty() || visited.contains(themeName))
            return std::nullopt;
        visited.insert(themeName);
        std::shared_ptr<const Theme> theme = d->theme(themeName);
        if (!theme)
            return std::nullopt;
        if (std::optional<QString> found = lookupInTheme(*theme, name, size, 1))
            return found;
        for (const QString& parent : theme->inherits)
            if (std::optional<QString> found = search(parent))
                return found;
        return std::nullopt;
    };
    if (std::optional<QString> found = search(d->themeName))
        return found;
    if (std::optional<QString> found = search(kHicolor))
        return found;

    for (const QString& folder : std::as_const(d->pixmaps)) {
        if (name != iconName) {
            const QString exact = folder + QLatin1Char('/') + iconName;
            if (QFileInfo(exact).isFile())
                return exact;
        }
        for (const QString& ext : kExtensions) {
            const QString candidate = folder + QLatin1Char('/') + name + QLatin1Char('.') + ext;
            if (QFileInfo(candidate).isFile())
                return candidate;
        }
    }
    return std::nullopt;
}

QImage IconTheme::loadIcon(const QString& iconName, int side) const
{
    if (std::optional<QString> file = findIcon(iconName, side))
        return loadImageFile(*file, side);
    return {};
}

QImage IconTheme::iconForFile(const QString& path, int side) const
{
    const QFileInfo info(path);
    QStringList names;
    if (info.suffix() == QStringLiteral("desktop")) {
        // A FIFO carrying the extension would block the read; only regular files are entries.
        if (std::optional<DesktopEntry> entry = info.isFile() ? DesktopEntries({}).read(path) : std::nullopt)
            if (entry->iconName)
                names << *entry->iconName;
    } else if (info.isDir()) {
        names << QStringLiteral("folder");
    } else if (info.exists()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
        names << type.iconName() << type.genericIconName();
    }
    for (const QString& name : names) {
        QImage image = loadIcon(name, side);
        if (!image.isNull())
            return image;
    }
    return genericIcon(side);
}

QImage IconTheme::loadImageFile(const QString& file, int side)
{
    if (side <= 0)
        return {};
    QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == QStringLiteral("svg") || suffix == QStringLiteral("svgz")) {
        QSvgRenderer renderer(file);
        if (!renderer.isValid())
            return {};
        QSizeF size = renderer.defaultSize();
        if (size.isEmpty())
            size = QSizeF(side, side);
        size.scale(side, side, Qt::KeepAspectRatio);
        QPainter painter(&canvas);
        renderer.render(&painter,
                        QRectF((side - size.width()) / 2, (side - size.height()) / 2, size.width(), size.height()));
        return canvas;
    }
    QImageReader reader(file);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.size() != QSize(side, side))
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&canvas);
    painter.drawImage((side - image.width()) / 2, (side - image.height()) / 2, image);
    return canvas;
}

QImage IconTheme::genericIcon(int side) const
{
    QImage image = loadIcon(QStringLiteral("application-x-executable"), side);
    return image.isNull() ? drawnGenericIcon(side) : image;
}

}  // namespace tw
