#include "switcher/DiscoveredApp.h"

#include "switcher/ShortcutKeys.h"

namespace tw {

bool operator==(const DiscoveredApp& a, const DiscoveredApp& b)
{
    return shortcutkeys::sameText(a.id, b.id);
}

size_t qHash(const DiscoveredApp& app, size_t seed)
{
    return qHash(shortcutkeys::nfc(app.id), seed);
}

}  // namespace tw
