#include "focusdim/wallpapers/WallpaperRotator.h"

#include "platform/Platform.h"

namespace tw {

WallpaperRotator& WallpaperRotator::shared(Platform& p)
{
    return p.shared().get<WallpaperRotator>([&] { return std::make_unique<WallpaperRotator>(p); });
}

WallpaperRotator::WallpaperRotator(Platform& platform, QObject* parent) : QObject(parent), platform_(platform) {}
WallpaperRotator::~WallpaperRotator() = default;

// Rotation is not built yet.
void WallpaperRotator::start() {}
void WallpaperRotator::advance() {}

}  // namespace tw
