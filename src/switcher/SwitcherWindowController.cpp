#include "switcher/SwitcherWindowController.h"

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

void SwitcherWindowController::show() {}

void SwitcherWindowController::close() {}

void SwitcherWindowController::createPanel() {}

}  // namespace tw
