#include "windows/InactiveAppsWindowController.h"

#include "platform/Platform.h"

namespace tw {

InactiveAppsWindowController::InactiveAppsWindowController(Platform& platform, QObject* parent)
    : QObject(parent), platform_(platform)
{
}

InactiveAppsWindowController::~InactiveAppsWindowController() = default;

// The inactive-apps panel is not built yet.
void InactiveAppsWindowController::show() {}

}  // namespace tw
