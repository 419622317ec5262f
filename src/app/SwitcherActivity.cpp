#include "app/SwitcherActivity.h"

#include "platform/Platform.h"

namespace tw {

SwitcherActivity& SwitcherActivity::shared(Platform& p)
{
    return p.shared().get<SwitcherActivity>([&] { return std::make_unique<SwitcherActivity>(p); });
}

}  // namespace tw
