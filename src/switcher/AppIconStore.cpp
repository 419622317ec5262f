#include "switcher/AppIconStore.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QSet>

namespace tw {

namespace {

// Every cached icon is exactly iconSide x iconSide.
QImage fitted(const QImage& image)
{
    const int side = AppIconStore::iconSide;
    if (image.isNull() || image.size() == QSize(side, side))
        return image;
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawImage((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
    return canvas;
}

}  // namespace

// Shared with the loading queue, which holds it weakly.
struct AppIconStore::Cache {
    QMutex lock;
    QHash<QString, QImage> icons;
    QSet<QString> inFlight;
};

AppIconStore::AppIconStore(Platform& platform, QObject* parent)
    : QObject(parent), platform_(platform), cache_(std::make_shared<Cache>())
{
}

AppIconStore::~AppIconStore() = default;

std::optional<QImage> AppIconStore::icon(const QString& key, const std::optional<QString>& path)
{
    {
        QMutexLocker locker(&cache_->lock);
        auto it = cache_->icons.constFind(key);
        if (it != cache_->icons.constEnd())
            return *it;
        // Nothing is recorded without a path, so a later call with one still loads.
        if (!path || cache_->inFlight.contains(key))
            return std::nullopt;
        cache_->inFlight.insert(key);
    }

    std::weak_ptr<Cache> weakCache = cache_;
    QPointer<AppIconStore> self(this);
    Workspace& workspace = platform_.workspace();
    Dispatch& dispatch = platform_.dispatch();
    dispatch.globalQueue(QualityOfService::UserInitiated)
        .async([weakCache, self, &workspace, &dispatch, key, file = *path] {
            std::shared_ptr<Cache> cache = weakCache.lock();
            if (!cache)
                return;
            const QImage image = fitted(workspace.iconForFile(file, iconSide));
            {
                QMutexLocker locker(&cache->lock);
                cache->icons.insert(key, image);
                cache->inFlight.remove(key);
            }
            dispatch.async([self] {
                if (!self)
                    return;
                ++self->version_;
                Q_EMIT self->versionChanged();
            });
        });
    return std::nullopt;
}

}  // namespace tw
