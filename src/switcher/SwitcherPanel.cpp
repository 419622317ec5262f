#include "switcher/SwitcherPanel.h"

namespace tw {

PanelConfig switcherPanelConfig(double width, double height, bool darkAppearance)
{
    PanelConfig config;
    config.frame = {0, 0, width, height};
    config.style = PanelStyle::Titled | PanelStyle::NonactivatingPanel | PanelStyle::FullSizeContentView;
    config.role = PanelRole::KeyPanel;
    config.level = 3;  // floating
    config.collectionBehavior = CollectionBehavior::CanJoinAllSpaces | CollectionBehavior::FullScreenAuxiliary;
    config.hidesOnDeactivate = false;
    config.canBecomeKey = true;
    config.ignoresMouseEvents = false;
    config.opaque = false;
    config.hasShadow = true;
    config.backgroundColor = Qt::transparent;
    config.movableByBackground = true;
    config.titleVisible = false;
    config.darkAppearance = darkAppearance;
    return config;
}

bool orderFrontCentred(Panel& panel, const Screens& screens)
{
    const std::optional<Screen> screen = screens.mainScreen();
    if (!screen)
        return false;
    const Rect frame = panel.frame();
    const Rect& visible = screen->visibleFrame;
    panel.setFrame({visible.midX() - frame.width / 2, visible.midY() - frame.height / 2, frame.width, frame.height});
    panel.makeKeyAndOrderFront();
    return true;
}

}  // namespace tw
