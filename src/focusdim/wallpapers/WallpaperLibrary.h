#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace tw {

class Platform;

// Functions over the desktop-picture catalogue.
namespace WallpaperLibrary {
// The default wallpaper's file, when one is installed.
std::optional<QString> defaultWallpaperURL(Platform& p);
// Fetches the default wallpaper when it is not installed.
void ensureDefaultWallpaper(Platform& p, std::function<void(const QString& id)> onStart,
                            std::function<void(bool installed)> onFinish);
}  // namespace WallpaperLibrary

}  // namespace tw
