#pragma once

#include <QObject>
#include <QStringList>

namespace tw {

class Platform;

// The rotation list of wallpapers with its timed check.
class WallpaperRotator : public QObject {
    Q_OBJECT
public:
    static inline const QString lastChangeKey = QStringLiteral("tidewicket.settings.wallpaper.rotation.lastChange");

    static WallpaperRotator& shared(Platform& p);
    explicit WallpaperRotator(Platform& platform, QObject* parent = nullptr);
    ~WallpaperRotator() override;

    void start();
    void advance();

    const QStringList& urls() const { return urls_; }

signals:
    void urlsChanged();

private:
    Platform& platform_;
    QStringList urls_;
};

}  // namespace tw
