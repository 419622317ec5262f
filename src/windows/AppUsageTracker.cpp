#include "windows/AppUsageTracker.h"

#include "platform/Platform.h"

namespace tw {

AppUsageTracker& AppUsageTracker::shared(Platform& p)
{
    return p.shared().get<AppUsageTracker>([&] { return std::make_unique<AppUsageTracker>(p); });
}

AppUsageTracker::AppUsageTracker(Platform& platform, QObject* parent) : QObject(parent), platform_(platform) {}
AppUsageTracker::~AppUsageTracker() = default;

// Usage tracking is not built yet.
void AppUsageTracker::start() {}

std::optional<QDateTime> AppUsageTracker::lastUsed(const RunningAppPtr&) const
{
    return std::nullopt;
}

}  // namespace tw
