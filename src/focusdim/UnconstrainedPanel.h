#pragma once

#include <memory>

#include "platform/Panels.h"

namespace tw {

// The focus overlay's panel: borderless, click-through, never key, at the normal window level on
// every space, placed exactly where it is asked (the platform never moves it clear of a menu bar).
struct UnconstrainedPanel {
    static PanelConfig config(const Rect& contentRect)
    {
        PanelConfig s;
        s.frame = contentRect;
        s.style = PanelStyle::Borderless;
        s.role = PanelRole::Overlay;
        s.level = 0;
        s.collectionBehavior = CollectionBehavior::CanJoinAllSpaces | CollectionBehavior::FullScreenAuxiliary;
        s.hidesOnDeactivate = false;
        s.canBecomeKey = false;
        s.ignoresMouseEvents = true;
        s.opaque = false;
        s.hasShadow = false;
        s.backgroundColor = Qt::transparent;
        return s;
    }
    static std::unique_ptr<Panel> create(Panels& panels, const Rect& contentRect)
    {
        return panels.createPanel(config(contentRect));
    }
};

}  // namespace tw
