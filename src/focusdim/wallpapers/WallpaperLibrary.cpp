#include "focusdim/wallpapers/WallpaperLibrary.h"

namespace tw::WallpaperLibrary {

// The catalogue is not built yet: nothing is installed and nothing is fetched.
std::optional<QString> defaultWallpaperURL(Platform&)
{
    return std::nullopt;
}

void ensureDefaultWallpaper(Platform&, std::function<void(const QString&)>, std::function<void(bool)>) {}

}  // namespace tw::WallpaperLibrary
