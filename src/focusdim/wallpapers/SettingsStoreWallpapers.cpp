// The settings store's wallpaper operations: choosing, remembering and decoding the overlay's picture.

#include <QImageReader>
#include <cmath>

#include "app/SettingsStore.h"
#include "focusdim/wallpapers/DesktopPictureSource.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "platform/common/Bookmarks.h"
#include "platform/Platform.h"

namespace tw {

namespace {
constexpr int kDecodedCacheLimit = 6;
constexpr int kHistoryLimit = 10;

std::optional<QString> resolvedPath(const QByteArray& bookmark)
{
    auto resolved = Bookmarks::resolve(bookmark);
    if (!resolved)
        return std::nullopt;
    return resolved->path;  // a stale bookmark is used as it is
}
}  // namespace

std::optional<QString> SettingsStore::screenKey(const Screen& screen) const
{
    if (!screen.displayNumber)
        return std::nullopt;
    return platform_.screens().displayUUID(*screen.displayNumber);
}

std::optional<QImage> SettingsStore::backgroundImage(const Screen& screen)
{
    if (focusDimBlackBackground_)
        return std::nullopt;
    const double pixelWidth = screen.frame.width * screen.backingScaleFactor;
    const double pixelHeight = screen.frame.height * screen.backingScaleFactor;
    QList<QByteArray> candidates;
    if (auto key = screenKey(screen); key && focusDimPerScreenImageBookmarks_.contains(*key))
        candidates.append(focusDimPerScreenImageBookmarks_.value(*key));
    if (focusDimBackgroundImageBookmark_)
        candidates.append(*focusDimBackgroundImageBookmark_);
    for (const QByteArray& bookmark : candidates) {
        const auto path = resolvedPath(bookmark);
        if (!path)
            continue;
        Bookmarks::startAccessing(*path);
        auto image = decodedWallpaper(*path, pixelWidth, pixelHeight);
        Bookmarks::stopAccessing(*path);
        if (image)
            return image;
    }
    const auto fallback = WallpaperLibrary::defaultWallpaperURL(platform_);
    if (!fallback)
        return std::nullopt;
    return decodedWallpaper(*fallback, pixelWidth, pixelHeight);
}

std::optional<QImage> SettingsStore::decodedWallpaper(const QString& path, double pixelWidth, double pixelHeight)
{
    const QString key =
        QStringLiteral("%1x%2|%3").arg(qint64(std::trunc(pixelWidth))).arg(qint64(std::trunc(pixelHeight))).arg(path);
    if (auto it = decodedWallpapers.constFind(key); it != decodedWallpapers.constEnd())
        return *it;
    if (!std::isfinite(pixelWidth) || !std::isfinite(pixelHeight) || pixelWidth < 1 || pixelHeight < 1)
        return std::nullopt;
    const auto source = DesktopPictureSource::open(path);
    if (!source)
        return std::nullopt;
    // Dynamic pictures draw their dark frame; a frame over the allocation limit gives nothing.
    const auto decoded = source->imageCovering(
        WallpaperLibrary::darkFrameIndex(*source),
        QSize(int(std::min(std::ceil(pixelWidth), 1e9)), int(std::min(std::ceil(pixelHeight), 1e9))));
    if (!decoded || decoded->isNull())
        return std::nullopt;
    const QImage& image = *decoded;
    if (decodedWallpapers.size() >= kDecodedCacheLimit)
        decodedWallpapers.clear();
    decodedWallpapers.insert(key, image);
    return image;
}

void SettingsStore::setFocusBackgroundImage(const std::optional<QString>& path, const std::optional<QString>& screenKey,
                                            bool addToHistory)
{
    std::optional<QByteArray> bookmark;
    if (path) {
        bookmark = Bookmarks::create(*path);
        // A picture that cannot be bookmarked changes nothing: storing absent would erase the wallpaper.
        if (!bookmark)
            return;
    }
    if (!screenKey) {
        setFocusDimBackgroundImageBookmark(bookmark);
    } else {
        QMap<QString, QByteArray> copy = focusDimPerScreenImageBookmarks_;
        if (bookmark)
            copy.insert(*screenKey, *bookmark);
        else
            copy.remove(*screenKey);
        setFocusDimPerScreenImageBookmarks(copy);
    }
    if (path && bookmark && addToHistory)
        addToWallpaperHistory(*path);
}

void SettingsStore::addToWallpaperHistory(const QString& path)
{
    const auto bookmark = Bookmarks::create(path);
    if (!bookmark)
        return;
    QList<QByteArray> kept;
    for (const QByteArray& entry : wallpaperHistoryBookmarks_)
        if (bookmarkResolvesElsewhere(entry, path))
            kept.append(entry);
    kept.prepend(*bookmark);
    if (kept.size() > kHistoryLimit)
        kept.resize(kHistoryLimit);
    setWallpaperHistoryBookmarks(kept);
}

bool SettingsStore::bookmarkResolvesElsewhere(const QByteArray& bookmark, const QString& path) const
{
    const auto resolved = resolvedPath(bookmark);
    if (!resolved)
        return false;
    Bookmarks::startAccessing(*resolved);
    Bookmarks::stopAccessing(*resolved);
    return *resolved != path;
}

std::optional<QString> SettingsStore::perScreenImageURL(const QString& screenKey) const
{
    auto it = focusDimPerScreenImageBookmarks_.constFind(screenKey);
    if (it == focusDimPerScreenImageBookmarks_.constEnd())
        return std::nullopt;
    const auto path = resolvedPath(*it);
    if (path) {
        Bookmarks::startAccessing(*path);
        Bookmarks::stopAccessing(*path);
    }
    return path;
}

QStringList SettingsStore::setWallpaperRotation(const QStringList& paths)
{
    QList<QByteArray> bookmarks;
    QStringList stored;
    for (const QString& path : paths) {
        if (auto bookmark = Bookmarks::create(path)) {
            bookmarks.append(*bookmark);
            stored.append(path);
        }
    }
    setWallpaperRotationBookmarks(bookmarks);
    return stored;
}

}  // namespace tw
