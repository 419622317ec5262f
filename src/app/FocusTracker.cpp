#include "app/FocusTracker.h"

#include "app/AppIdentity.h"
#include "platform/Platform.h"

namespace tw {

FocusTracker& FocusTracker::shared(Platform& p)
{
    return p.shared().get<FocusTracker>([&] { return std::make_unique<FocusTracker>(p); });
}

FocusTracker::FocusTracker(Platform& platform, QObject* parent) : QObject(parent), platform_(platform)
{
    connect(&platform_.workspace(), &Workspace::didActivateApplication, this,
            [this](const RunningAppPtr& app) { handleActivation(app); });
}

void FocusTracker::handleActivation(const RunningAppPtr& app)
{
    if (!app || isThisProgram(platform_, app))
        return;
    lastNonSelf_ = app;
}

}  // namespace tw
