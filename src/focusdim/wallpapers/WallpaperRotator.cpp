#include "focusdim/wallpapers/WallpaperRotator.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "app/SettingsStore.h"
#include "focusdim/FocusDimmer.h"
#include "focusdim/wallpapers/WallpaperLibrary.h"
#include "platform/Platform.h"

namespace tw {

namespace {

// Now to the whole second: a date with a fraction is one that some property-list readers refuse.
QDateTime wholeSecondNow(Platform& platform)
{
    const QDateTime now = platform.dispatch().now();
    const qint64 ms = now.toMSecsSinceEpoch();
    return now.addMSecs(-(((ms % 1000) + 1000) % 1000));
}

}  // namespace

WallpaperRotator& WallpaperRotator::shared(Platform& p)
{
    return p.shared().get<WallpaperRotator>([&] { return std::make_unique<WallpaperRotator>(p); });
}

WallpaperRotator::WallpaperRotator(Platform& platform, QObject* parent) : QObject(parent), platform_(platform) {}
WallpaperRotator::~WallpaperRotator() = default;

QString WallpaperRotator::resolvedPath(const QString& url)
{
    const QString canonical = QFileInfo(url).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(url) : canonical;
}

void WallpaperRotator::assignURLs(QStringList urls)
{
    urls_ = std::move(urls);
    paths_.clear();
    for (const QString& u : urls_)
        paths_.insert(resolvedPath(u));
    Q_EMIT urlsChanged();
}

bool WallpaperRotator::isSamePicture(const QString& a, const QString& b) const
{
    return resolvedPath(a) == resolvedPath(b);
}

std::optional<QString> WallpaperRotator::currentBackground() const
{
    const auto bookmark = SettingsStore::shared(platform_).focusDimBackgroundImageBookmark();
    if (!bookmark)
        return std::nullopt;
    const auto resolved = Bookmarks::resolve(*bookmark);
    if (!resolved)
        return std::nullopt;
    Bookmarks::startAccessing(resolved->path);
    Bookmarks::stopAccessing(resolved->path);
    return resolved->path;
}

void WallpaperRotator::start()
{
    QStringList resolved;
    for (const QByteArray& bookmark : SettingsStore::shared(platform_).wallpaperRotationBookmarks()) {
        if (auto r = Bookmarks::resolve(bookmark)) {
            Bookmarks::startAccessing(r->path);  // kept for the life of the process
            resolved.append(r->path);
        }
    }
    assignURLs(resolved);
    rotateIfDue();
    QPointer<WallpaperRotator> self(this);
    timer_ = platform_.dispatch().every(checkInterval, checkTolerance, [self] {
        if (self)
            self->rotateIfDue();
    });
}

bool WallpaperRotator::isActive() const
{
    return SettingsStore::shared(platform_).wallpaperRotationHours() >= 1 && urls_.size() >= 2;
}

void WallpaperRotator::rotateIfDue()
{
    if (!isActive())
        return;
    const QDateTime now = platform_.dispatch().now();
    const auto stored = platform_.userDefaults().object(lastChangeKey);
    // Anything but a date reads as the distant past; a date after now (a clock set back) is due too.
    const bool due =
        !stored || stored->typeId() != QMetaType::QDateTime || stored->toDateTime() > now ||
        stored->toDateTime().secsTo(now) >= SettingsStore::shared(platform_).wallpaperRotationHours() * 3600;
    if (due)
        advance();
}

void WallpaperRotator::advance()
{
    const auto current = currentBackground();
    QStringList candidates;
    for (const QString& u : urls_)
        if ((!current || !isSamePicture(u, *current)) && QFileInfo::exists(u))
            candidates.append(u);
    if (candidates.isEmpty())
        return;
    apply(candidates[qsizetype(platform_.dispatch().randomBelow(uint64_t(candidates.size())))]);
}

void WallpaperRotator::apply(const QString& url)
{
    // A picture that cannot be bookmarked leaves the current one in place, rather than dropping
    // the overlay to the default wallpaper.
    auto bookmark = Bookmarks::create(url, true);
    if (!bookmark)
        return;
    SettingsStore::shared(platform_).setFocusDimBackgroundImageBookmark(bookmark);
    platform_.userDefaults().set(lastChangeKey, wholeSecondNow(platform_));
    FocusDimmer::shared(platform_).applyAppearance();
}

void WallpaperRotator::setURLs(const QStringList& urls)
{
    // Pictures that cannot be bookmarked are dropped from the list.
    QList<QByteArray> bookmarks;
    QStringList kept;
    for (const QString& u : urls) {
        if (auto b = Bookmarks::create(u, true)) {
            bookmarks.append(*b);
            kept.append(u);
        }
    }
    SettingsStore& settings = SettingsStore::shared(platform_);
    settings.setWallpaperRotationBookmarks(bookmarks);
    assignURLs(kept);
    if (settings.wallpaperRotationHours() >= 1 && !urls_.isEmpty()) {
        const auto current = currentBackground();
        if (current && paths_.contains(resolvedPath(*current)))
            return;
        advance();
    }
}

void WallpaperRotator::add(const QStringList& urls)
{
    QStringList next = urls_;
    for (const QString& u : urls)
        if (!paths_.contains(resolvedPath(u)))
            next.append(u);
    setURLs(next);
}

void WallpaperRotator::toggle(const QString& url)
{
    if (paths_.contains(resolvedPath(url))) {
        QStringList next;
        for (const QString& u : urls_)
            if (!isSamePicture(u, url))
                next.append(u);
        setURLs(next);
    } else {
        setURLs(urls_ + QStringList{url});
    }
}

void WallpaperRotator::rotationHoursChanged()
{
    if (SettingsStore::shared(platform_).wallpaperRotationHours() < 1)
        return;
    if (urls_.isEmpty()) {
        std::optional<QString> seed = currentBackground();
        if (!seed)
            seed = WallpaperLibrary::defaultWallpaperURL(platform_);
        if (seed)
            setURLs({*seed});
    }
    platform_.userDefaults().set(lastChangeKey, wholeSecondNow(platform_));
}

}  // namespace tw
