#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "platform/Platform.h"

namespace tw {

// Icons of applications and custom shortcuts, loaded from the workspace on a background queue the
// first time they are asked for, kept for the process, and announced through one counter.
class AppIconStore : public QObject {
    Q_OBJECT
public:
    static constexpr int iconSide = 64;

    explicit AppIconStore(Platform& platform, QObject* parent = nullptr);
    ~AppIconStore() override;

    static AppIconStore& shared(Platform& p)
    {
        return p.shared().get<AppIconStore>([&] { return std::make_unique<AppIconStore>(p); });
    }

    // Main thread. The cached icon, or nothing; the first call for a key that gives a path starts
    // its load. Callers ask again when `version` changes. Keys: "disc:<id>" for installed
    // applications, "cust:<UUID>" for custom shortcuts.
    std::optional<QImage> icon(const QString& key, const std::optional<QString>& path);

    // Raised by one after each completed load.
    int version() const { return version_; }

signals:
    void versionChanged();

private:
    struct Cache;

    Platform& platform_;
    int version_ = 0;
    std::shared_ptr<Cache> cache_;
};

}  // namespace tw
