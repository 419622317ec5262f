#pragma once

#include <QString>
#include <QtGlobal>

#include "platform/Accessibility.h"

namespace tw {

// One listed window of the Window Switcher. Two values are the same window when their ids are
// equal, whatever their other fields say.
struct WindowInfo {
    // From accessibility: the element's identity; from the window list: the window number, or a
    // random number when it has none.
    qint64 id = 0;
    QString title;
    QString appName;
    qint32 pid = 0;
    // The window's element, or for a window-list entry an application element of the process.
    AXElement axElement;

    friend bool operator==(const WindowInfo& a, const WindowInfo& b) { return a.id == b.id; }
};

}  // namespace tw
