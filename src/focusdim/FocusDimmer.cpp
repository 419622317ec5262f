#include "focusdim/FocusDimmer.h"

#include "platform/Platform.h"
#include "platform/Screens.h"

namespace tw {

FocusDimmer& FocusDimmer::shared(Platform& p)
{
    return p.shared().get<FocusDimmer>([&] { return std::make_unique<FocusDimmer>(p); });
}

FocusDimmer::FocusDimmer(Platform& platform, QObject* parent) : QObject(parent), platform_(platform) {}
FocusDimmer::~FocusDimmer() = default;

// The overlays are not built yet: every entry point is a no-op for now.
void FocusDimmer::enterQuickDimMode() {}
void FocusDimmer::clearInactiveScreens() {}
void FocusDimmer::refresh() {}
void FocusDimmer::applyEnabledSetting() {}
void FocusDimmer::applyAppearance() {}
void FocusDimmer::ensureDefaultBackground() {}
void FocusDimmer::updateOrdering(std::optional<QString>) {}
void FocusDimmer::coverScreenAfterWindowMoved(const Screen&) {}

}  // namespace tw
