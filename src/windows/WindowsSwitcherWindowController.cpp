#include "windows/WindowsSwitcherWindowController.h"

#include "platform/Platform.h"

namespace tw {

WindowsSwitcherWindowController::WindowsSwitcherWindowController(Platform& platform, QObject* parent)
    : QObject(parent), platform_(platform)
{
}

WindowsSwitcherWindowController::~WindowsSwitcherWindowController() = default;

// The Window Switcher panel is not built yet.
void WindowsSwitcherWindowController::show(int32_t, const QString&) {}

}  // namespace tw
