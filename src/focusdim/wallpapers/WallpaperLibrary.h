#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <variant>

#include "focusdim/wallpapers/SystemWallpaper.h"
#include "platform/common/AtomicFileWriter.h"

namespace tw {

class Platform;
class DesktopPictureSource;
struct SystemFolders;

// Functions over the desktop-picture catalogue. They keep no state (the default wallpaper's
// cache is DefaultWallpaperCache) and may run on any thread unless noted.
namespace WallpaperLibrary {

// --- Constants
const QStringList& imageExtensions();  // heic, jpg, jpeg, png, tif, tiff
// What picture folders may hold: those six, and the formats the desktops' collections ship.
const QStringList& pictureExtensions();  // the six, webp, svg
const QStringList& natureOrder();        // the 25 nature names, in display order
const QStringList& naturePrefixes();     // "Big Sur", "Catalina", "The "
// The program's own folder of installed pictures.
QString installFolder(const SystemFolders& folders);

// --- The catalogue
// Every source scanned afresh, merged and sorted in display order. `displayPixels` is the main
// display's size, which chooses a wallpaper package's image; none: its largest.
QList<SystemWallpaper> available(const SystemFolders& folders, QSize displayPixels = {});
// The primary display's size in pixels; empty without a screen. Main thread.
QSize mainDisplayPixels(Platform& p);
// The image of a wallpaper package (its contents/images folder) closest to `displayPixels`, by
// the size its name spells ("1920x1080.svg"), else the size it reads as.
std::optional<QString> packageImage(const QString& imagesFolder, QSize displayPixels);
// The downloadable assets by picture id; empty (and logged) when the catalogue is not available.
QHash<QString, SystemWallpaper::Remote> loadCatalog(const SystemFolders& folders);
// Images of the installed assets by name without extension.
QHash<QString, QString> installedAssetIndex(const SystemFolders& folders);
std::optional<QString> localAssetURL(const QString& id, const QHash<QString, QString>& index,
                                     const SystemFolders& folders);
// What a picture file is called: a wallpaper package's image (wallpapers/<Name>/contents/images/)
// its package's name, any other file its name without extension.
QString pictureName(const QString& path);
// The picture files at the top level of a folder, hidden entries skipped, in listing order.
QStringList imageFiles(const QString& folder);
bool isNatureName(const QString& name);
// The list being built: entries in insertion order, indexed by id.
struct WallpaperMap {
    QList<SystemWallpaper> entries;
    QHash<QString, qsizetype> index;
};
void mergeByID(const SystemWallpaper& wallpaper, WallpaperMap& map);
bool displayOrder(const SystemWallpaper& a, const SystemWallpaper& b);
// A number of a property-list value: numbers (booleans included) and strings that are a whole
// floating-point number in the C locale.
std::optional<double> number(const std::optional<QVariant>& value);
// Ids that are never used as file names: empty, ".", "..", or holding "/" or NUL.
bool isUsableID(const QString& id);

// --- The default wallpaper
inline const QString preferredDefaultID = QStringLiteral("Big Sur Mountains");
// The default wallpaper's file; main thread. Computed by a full scan on first use and after each
// installation, a stored lookup otherwise.
std::optional<QString> defaultWallpaperURL(Platform& p);
// Fetches the default wallpaper when it is listed with a download address and not installed.
// Returns at once; the hooks run on the main queue, neither when nothing is fetched.
void ensureDefaultWallpaper(Platform& p, std::function<void(const QString& id)> onStart,
                            std::function<void(bool installed)> onFinish);

// --- Frames and thumbnails
// The frame to show of a multi-frame desktop picture: its darkest, 0 when nothing better is known.
int darkFrameIndex(const DesktopPictureSource& source);
// The darkest frame scaled so that its longest side is at most maxPixelSize, upright.
std::optional<QImage> thumbnail(const QString& path, int maxPixelSize);

// --- Installation
enum class InstallError { checksumMismatch, unzipFailed, noImage };
QString errorName(InstallError error);
struct InstallFailure {
    std::optional<InstallError> error;  // else `text` describes a file-system failure
    QString text;
    QString description() const { return error ? errorName(*error) : text; }
};
struct InstallOptions {
    qint64 maxUnpackedBytes = qint64(1) << 30;
    int maxMembers = 10000;
    // Makes one step of writing the installed file fail; tests only.
    FileWriteFault fault;
};
// Checks the archive's digest, unpacks it and installs its image as "<id>.<ext>" in the
// program's folder, replacing an older file atomically. Returns the installed file.
std::variant<QString, InstallFailure> install(const QString& file, const QString& id,
                                              const std::optional<QByteArray>& sha1, const SystemFolders& folders,
                                              const InstallOptions& options = {});

}  // namespace WallpaperLibrary

// The default wallpaper's location, one per Platform: not computed, or computed (maybe none).
class DefaultWallpaperCache {
public:
    static DefaultWallpaperCache& shared(Platform& p);
    bool isComputed() const { return value_.has_value(); }
    const std::optional<QString>& value() const { return *value_; }
    void store(std::optional<QString> value) { value_ = std::move(value); }
    void reset() { value_.reset(); }

private:
    std::optional<std::optional<QString>> value_;
};

}  // namespace tw
