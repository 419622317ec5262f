#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "platform/common/Drawing.h"

class QLabel;
class QProgressBar;

namespace tw {

class Platform;
class Panel;
class WallpaperDownloader;

// The card's content: title, progress bar and caption, following the downloader.
class WallpaperDownloadView : public VisualEffectBackground {
    Q_OBJECT
public:
    WallpaperDownloadView(Platform& platform, QString wallpaperID, QWidget* parent = nullptr);

    QString titleText() const;
    QString captionText() const;
    double progressValue() const;  // 0..1

private:
    void refresh();

    QString wallpaperID_;
    WallpaperDownloader& downloader_;
    QLabel* title_;
    QProgressBar* bar_;
    QLabel* caption_;
};

// The small floating card shown while the default wallpaper downloads. Main thread.
class WallpaperDownloadPanel : public QObject {
    Q_OBJECT
public:
    static constexpr int cardLevel = 25;
    static constexpr double contentWidth = 300;
    static constexpr double padding = 16;
    static constexpr double topOffset = 60;

    static WallpaperDownloadPanel& shared(Platform& p);
    explicit WallpaperDownloadPanel(Platform& platform, QObject* parent = nullptr);
    ~WallpaperDownloadPanel() override;

    // Shows the card for the picture unless one is shown already.
    void show(const QString& wallpaperID);
    // Hides the shown card that many seconds from now.
    void hide(double after);

    Panel* panel() const { return panel_.get(); }
    WallpaperDownloadView* view() const;

private:
    Platform& platform_;
    std::shared_ptr<Panel> panel_;
};

}  // namespace tw
