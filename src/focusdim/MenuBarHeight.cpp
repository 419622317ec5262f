#include "focusdim/MenuBarHeight.h"

#include <cmath>

#include "platform/Platform.h"

namespace tw {

double menuBarHeight(const Screen& screen, const QList<Screen>& screens, const std::optional<WindowList>& list)
{
    const double primaryTop = screens.isEmpty() ? 0 : screens.front().frame.maxY();
    const double top = primaryTop - screen.frame.maxY();
    if (!list)
        return std::max(screen.safeAreaTopInset, std::max(0.0, screen.frame.maxY() - screen.visibleFrame.maxY()));
    const int mainMenu = WindowServer::windowLevel(WindowLevelKey::MainMenu);
    for (const WindowDict& w : *list) {
        if (w.string(WindowKey::OwnerName) != QStringLiteral("Window Server") || w.layer() != mainMenu)
            continue;
        const auto b = w.bounds();
        if (!b)
            continue;
        if (std::abs(b->x - screen.frame.minX()) < 1 && std::abs(b->y - top) < 1 &&
            std::abs(b->width - screen.frame.width) < 1 && b->height >= 10 && b->height <= 80)
            return b->height;
    }
    return 0;
}

double menuBarHeight(Platform& platform, const Screen& screen)
{
    return menuBarHeight(screen, platform.screens().screens(),
                         platform.windowServer().windowList(WindowListOption::OnScreenOnly));
}

}  // namespace tw
