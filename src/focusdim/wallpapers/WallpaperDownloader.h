#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "focusdim/wallpapers/SystemWallpaper.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"

namespace tw {

class Platform;
class DownloadTask;
struct DownloadResult;

// Downloads catalogue wallpapers and installs them, one download per id at a time. Main thread.
class WallpaperDownloader : public QObject {
    Q_OBJECT
public:
    static WallpaperDownloader& shared(Platform& p);
    explicit WallpaperDownloader(Platform& platform, QObject* parent = nullptr);
    ~WallpaperDownloader() override;

    // Id to the fraction done; an entry exists exactly while that id downloads.
    const QHash<QString, double>& progress() const { return progress_; }
    // Ids whose most recent download or installation failed.
    const QSet<QString>& failed() const { return failed_; }
    // The picker's wish, kept here for it.
    std::optional<QString> pendingSelection;

    // Starts the download; the completion runs once on the main queue with the installed file or
    // nil. Refused (no completion ever) without a remote or while the id downloads.
    void download(const SystemWallpaper& wallpaper, std::function<void(std::optional<QString>)> completion);

    // Tests shrink the unpacking caps and make the final rename fail.
    WallpaperLibrary::InstallOptions installOptions;

signals:
    void progressChanged();
    void failedChanged();

private:
    void updateProgress(const QString& id, double fraction);
    void finish(const QString& id, std::optional<QString> result,
                const std::function<void(std::optional<QString>)>& completion);

    Platform& platform_;
    QHash<QString, double> progress_;
    QSet<QString> failed_;
    QHash<QString, std::shared_ptr<DownloadTask>> tasks_;
};

}  // namespace tw
