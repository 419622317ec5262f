#pragma once

#include "platform/Panels.h"
#include "platform/Screens.h"

namespace tw {

// The floating, borderless key panel that the App Switcher and the Window Switcher show in:
// transparent, shadowed, movable by its background, on every desktop and over full-screen
// windows, `width` by `height` (the content's size). The App Switcher's card is dark.
PanelConfig switcherPanelConfig(double width, double height, bool darkAppearance);

// Centres the panel on the main screen's visible frame and makes it key. False, and the panel
// left as it was, when there is no screen.
bool orderFrontCentred(Panel& panel, const Screens& screens);

}  // namespace tw
