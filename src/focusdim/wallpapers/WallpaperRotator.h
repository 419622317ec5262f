#pragma once

#include <QObject>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>

namespace tw {

class Platform;
class RepeatingTimer;

// The rotation list of wallpapers with its timed check. Main thread.
class WallpaperRotator : public QObject {
    Q_OBJECT
public:
    static inline const QString lastChangeKey = QStringLiteral("tidewicket.settings.wallpaper.rotation.lastChange");
    static constexpr double checkInterval = 300;
    static constexpr double checkTolerance = 60;

    static WallpaperRotator& shared(Platform& p);
    explicit WallpaperRotator(Platform& platform, QObject* parent = nullptr);
    ~WallpaperRotator() override;

    // Loads the stored list, checks once and starts the repeating check.
    void start();
    // An interval of at least one hour and at least two pictures.
    bool isActive() const;
    void rotateIfDue();
    // A random other picture of the list, now, whatever the interval.
    void advance();
    void setURLs(const QStringList& urls);
    void add(const QStringList& urls);
    void toggle(const QString& url);
    void rotationHoursChanged();
    // Makes the picture the background of all displays.
    void apply(const QString& url);

    const QStringList& urls() const { return urls_; }
    const QSet<QString>& paths() const { return paths_; }
    // The path with symbolic links resolved; the cleaned path for a file that is gone.
    static QString resolvedPath(const QString& url);

signals:
    void urlsChanged();

private:
    void assignURLs(QStringList urls);
    std::optional<QString> currentBackground() const;
    bool isSamePicture(const QString& a, const QString& b) const;

    Platform& platform_;
    QStringList urls_;
    QSet<QString> paths_;
    std::unique_ptr<RepeatingTimer> timer_;
};

}  // namespace tw
