#include "focusdim/MenuBarDimmer.h"

#include "platform/Platform.h"

namespace tw {

MenuBarDimmer& MenuBarDimmer::shared(Platform& p)
{
    return p.shared().get<MenuBarDimmer>([&] { return std::make_unique<MenuBarDimmer>(p); });
}

MenuBarDimmer::MenuBarDimmer(Platform& platform, QObject* parent) : QObject(parent), platform_(platform) {}
MenuBarDimmer::~MenuBarDimmer() = default;

// No menu-bar panels yet.
void MenuBarDimmer::applyFromSettings() {}

}  // namespace tw
