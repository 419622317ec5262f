// Stand-ins for the settings store's wallpaper operations, which live with the wallpaper code in
// another branch; removed when the branches meet.
#include "app/SettingsStore.h"
#include "platform/Bookmarks.h"
#include "platform/Platform.h"
#include "platform/Screens.h"

namespace tw {

std::optional<QString> SettingsStore::screenKey(const Screen& screen) const
{
    if (!screen.displayNumber)
        return std::nullopt;
    return platform_.screens().displayUUID(*screen.displayNumber);
}

void SettingsStore::setFocusBackgroundImage(const std::optional<QString>& path, const std::optional<QString>& key, bool)
{
    const std::optional<QByteArray> bookmark = path ? Bookmarks::create(*path) : std::nullopt;
    if (!key) {
        setFocusDimBackgroundImageBookmark(bookmark);
        return;
    }
    QMap<QString, QByteArray> map = focusDimPerScreenImageBookmarks();
    if (bookmark)
        map.insert(*key, *bookmark);
    else
        map.remove(*key);
    setFocusDimPerScreenImageBookmarks(map);
}

std::optional<QString> SettingsStore::perScreenImageURL(const QString& key) const
{
    const auto map = focusDimPerScreenImageBookmarks();
    if (!map.contains(key))
        return std::nullopt;
    const auto resolved = Bookmarks::resolve(map.value(key));
    return resolved ? std::optional(resolved->path) : std::nullopt;
}

}  // namespace tw
