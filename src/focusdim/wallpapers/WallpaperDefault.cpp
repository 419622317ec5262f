// The default wallpaper: which file it is, and fetching it when it is not on this machine.

#include <QPointer>
#include <cmath>

#include "focusdim/wallpapers/WallpaperDownloader.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "platform/Platform.h"

namespace tw {

DefaultWallpaperCache& DefaultWallpaperCache::shared(Platform& p)
{
    return p.shared().get<DefaultWallpaperCache>([] { return std::make_unique<DefaultWallpaperCache>(); });
}

namespace WallpaperLibrary {

namespace {

void startDefaultWallpaperDownload(Platform& p, const SystemWallpaper& wallpaper,
                                   std::function<void(const QString&)> onStart, std::function<void(bool)> onFinish)
{
    WallpaperDownloader& downloader = WallpaperDownloader::shared(p);
    if (downloader.progress().contains(wallpaper.id))
        return;
    if (onStart)
        onStart(wallpaper.id);
    downloader.download(wallpaper, [onFinish](std::optional<QString> installed) {
        if (onFinish)
            onFinish(installed.has_value());
    });
}

}  // namespace

QSize mainDisplayPixels(Platform& p)
{
    const QList<Screen> screens = p.screens().screens();
    if (screens.isEmpty())
        return {};
    const Screen& s = screens.first();
    return QSize(int(std::lround(s.frame.width * s.backingScaleFactor)),
                 int(std::lround(s.frame.height * s.backingScaleFactor)));
}

std::optional<QString> defaultWallpaperURL(Platform& p)
{
    DefaultWallpaperCache& cache = DefaultWallpaperCache::shared(p);
    if (cache.isComputed())
        return cache.value();
    std::optional<QString> result;
    const SystemWallpaper* firstNature = nullptr;
    const SystemWallpaper* first = nullptr;
    const QList<SystemWallpaper> list = available(p.systemFolders(), mainDisplayPixels(p));
    for (const SystemWallpaper& w : list) {
        if (!w.localURL)
            continue;
        if (w.id == preferredDefaultID) {
            result = w.localURL;
            break;
        }
        if (!firstNature && w.kind == SystemWallpaper::Kind::nature)
            firstNature = &w;
        if (!first)
            first = &w;
    }
    if (!result && (firstNature || first))
        result = (firstNature ? firstNature : first)->localURL;
    cache.store(result);
    return result;
}

void ensureDefaultWallpaper(Platform& p, std::function<void(const QString& id)> onStart,
                            std::function<void(bool installed)> onFinish)
{
    Platform* platform = &p;
    const SystemFolders folders = p.systemFolders();
    const QSize display = mainDisplayPixels(p);
    p.dispatch().globalQueue(QualityOfService::Utility).async([platform, folders, display, onStart, onFinish] {
        for (const SystemWallpaper& w : available(folders, display)) {
            if (w.id != preferredDefaultID)
                continue;
            if (w.localURL || !w.remote)
                return;
            platform->dispatch().async(
                [platform, w, onStart, onFinish] { startDefaultWallpaperDownload(*platform, w, onStart, onFinish); });
            return;
        }
    });
}

}  // namespace WallpaperLibrary

}  // namespace tw
