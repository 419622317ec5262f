#pragma once

#include <QList>
#include <optional>

#include "platform/Screens.h"
#include "platform/WindowServer.h"

namespace tw {

class Platform;

// The height of a display's menu bar, 0 when it has none: the window server's menu window along
// the top of that display, 10 to 80 pt tall; without a window list, the screen's top insets.
double menuBarHeight(const Screen& screen, const QList<Screen>& screens, const std::optional<WindowList>& list);
double menuBarHeight(Platform& platform, const Screen& screen);

}  // namespace tw
