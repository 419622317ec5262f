#include "windows/InactiveAppsWindowController.h"

#include "app/SettingsStore.h"
#include "platform/Platform.h"
#include "switcher/SwitcherPanel.h"
#include "windows/InactiveAppsView.h"

namespace tw {

namespace {

// The switchers' floating panel, as a managed window that can be clicked into.
PanelConfig inactivePanelConfig()
{
    PanelConfig config = switcherPanelConfig(560, 460, false);
    config.role = PanelRole::Window;
    return config;
}

}  // namespace

InactiveAppsWindowController::InactiveAppsWindowController(Platform& platform, QObject* parent)
    : QObject(parent), platform_(platform)
{
}

InactiveAppsWindowController::~InactiveAppsWindowController() = default;

void InactiveAppsWindowController::createPanel()
{
    window_ = platform_.panels().createPanel(inactivePanelConfig());
    QPointer<InactiveAppsWindowController> weak(this);
    window_->onEscape = [weak] {
        if (weak)
            weak->close();
    };
}

void InactiveAppsWindowController::show()
{
    QPointer<InactiveAppsWindowController> weak(this);
    auto view = std::make_unique<InactiveAppsView>(platform_, SettingsStore::shared(platform_), [weak] {
        if (weak)
            weak->close();
    });
    if (!window_)
        createPanel();
    view_ = view.get();
    window_->setContent(view.release());  // ends the previous showing's view

    const std::optional<Screen> screen = platform_.screens().mainScreen();
    if (!screen)
        return;
    const Rect frame = window_->frame();
    const Rect& visible = screen->visibleFrame;
    window_->setFrame({visible.midX() - frame.width / 2, visible.midY() - frame.height / 2, frame.width, frame.height});
    window_->makeKeyAndOrderFront();
    if (view_)
        view_->reload();
}

void InactiveAppsWindowController::close()
{
    if (!window_)
        return;
    window_->orderOut();
    window_->setContent(nullptr);
}

}  // namespace tw
