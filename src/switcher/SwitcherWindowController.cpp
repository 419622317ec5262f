#include "switcher/SwitcherWindowController.h"

#include "switcher/SwitcherKeyRouter.h"

namespace tw {
class SwitcherView : public QObject {};
}  // namespace tw

namespace tw {

SwitcherWindowController::SwitcherWindowController(Platform& platform, QObject* parent)
    : QObject(parent), platform_(platform)
{
}

SwitcherWindowController::~SwitcherWindowController() = default;

void SwitcherWindowController::setStore(ShortcutStore* store)
{
    store_ = store;
}

SwitcherView* SwitcherWindowController::hosting() const
{
    return hosting_.data();
}

void SwitcherWindowController::show() {}

void SwitcherWindowController::close() {}

void SwitcherWindowController::createPanel() {}

}  // namespace tw
