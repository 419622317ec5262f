#include "focusdim/wallpapers/WallpaperDownloader.h"

#include <QPointer>

#include "platform/Platform.h"
#include "platform/common/Logging.h"

namespace tw {

namespace {

const Logger& logger()
{
    return Logger::get(QStringLiteral("wallpapers"));
}

// Runs on the download's own queue: installs without touching the downloader.
std::optional<QString> handleDownloadResult(const DownloadResult& r, const QString& id,
                                            const SystemWallpaper::Remote& remote, const SystemFolders& folders,
                                            const WallpaperLibrary::InstallOptions& options)
{
    if (r.temporaryFile && !r.error && r.httpStatus == 200) {
        auto installed = WallpaperLibrary::install(*r.temporaryFile, id, remote.sha1, folders, options);
        if (auto* path = std::get_if<QString>(&installed))
            return *path;
        logger().error(QStringLiteral("installing wallpaper '%1' failed: %2")
                           .arg(id, std::get<WallpaperLibrary::InstallFailure>(installed).description()));
        return std::nullopt;
    }
    logger().error(QStringLiteral("downloading wallpaper '%1' failed: %2")
                       .arg(id, r.error.value_or(QStringLiteral("HTTP error"))));
    return std::nullopt;
}

}  // namespace

WallpaperDownloader& WallpaperDownloader::shared(Platform& p)
{
    return p.shared().get<WallpaperDownloader>([&] { return std::make_unique<WallpaperDownloader>(p); });
}

WallpaperDownloader::WallpaperDownloader(Platform& platform, QObject* parent) : QObject(parent), platform_(platform) {}

WallpaperDownloader::~WallpaperDownloader() = default;

void WallpaperDownloader::download(const SystemWallpaper& wallpaper,
                                   std::function<void(std::optional<QString>)> completion)
{
    if (!wallpaper.remote || progress_.contains(wallpaper.id))
        return;
    const QString id = wallpaper.id;
    const SystemWallpaper::Remote remote = *wallpaper.remote;
    if (failed_.remove(id))
        Q_EMIT failedChanged();
    progress_.insert(id, 0.0);
    Q_EMIT progressChanged();
    logger().info(QStringLiteral("downloading wallpaper '%1' (%2 bytes)").arg(id, QString::number(remote.size)));

    QPointer<WallpaperDownloader> self(this);
    Dispatch& dispatch = platform_.dispatch();
    const SystemFolders folders = platform_.systemFolders();
    const WallpaperLibrary::InstallOptions options = installOptions;
    auto onProgress = [self, id, &dispatch](double fraction) {
        dispatch.async([self, id, fraction] {
            if (self)
                self->updateProgress(id, fraction);
        });
    };
    auto onComplete = [self, id, remote, folders, options, completion, &dispatch](const DownloadResult& r) {
        auto result = handleDownloadResult(r, id, remote, folders, options);
        dispatch.async([self, id, result, completion] {
            if (self)
                self->finish(id, result, completion);
        });
    };
    tasks_.insert(id, platform_.downloads().download(remote.url, onProgress, onComplete));
}

void WallpaperDownloader::updateProgress(const QString& id, double fraction)
{
    auto it = progress_.find(id);
    if (it == progress_.end() || fraction - *it < 0.01)
        return;
    *it = fraction;
    Q_EMIT progressChanged();
}

void WallpaperDownloader::finish(const QString& id, std::optional<QString> result,
                                 const std::function<void(std::optional<QString>)>& completion)
{
    tasks_.remove(id);
    progress_.remove(id);
    Q_EMIT progressChanged();
    if (!result) {
        failed_.insert(id);
        Q_EMIT failedChanged();
    } else {
        DefaultWallpaperCache::shared(platform_).reset();
    }
    if (completion)
        completion(result);
}

}  // namespace tw
