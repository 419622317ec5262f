#include "X11Windows.h"

#include <algorithm>

#include "X11ServerModel.h"

namespace tw::x11 {

std::vector<Monitor> queryMonitors(X11Context& x)
{
    return x.model().monitors();
}

Monitor primaryMonitor(X11Context& x, const std::vector<Monitor>& monitors)
{
    for (const Monitor& m : monitors)
        if (m.primary)
            return m;
    if (!monitors.empty())
        return monitors.front();
    Monitor m;
    m.primary = true;
    m.px = QRect(QPoint(0, 0), x.model().rootSize());
    m.nameText = QStringLiteral("screen");
    return m;
}

bool ClientWindow::hasType(xcb_atom_t t) const
{
    return std::find(types.begin(), types.end(), t) != types.end();
}

bool ClientWindow::hasState(xcb_atom_t t) const
{
    return std::find(states.begin(), states.end(), t) != states.end();
}

const ClientWindow* WindowSnapshot::find(xcb_window_t client) const
{
    for (const ClientWindow& w : frontToBack)
        if (w.client == client || w.topLevel == client)
            return &w;
    return nullptr;
}

WindowQuery::WindowQuery(X11Context& x) : x_(x) {}

qint64 WindowQuery::pidOf(xcb_window_t window)
{
    return x_.model().pidOf(window);
}

std::optional<xcb_window_t> WindowQuery::frameOf(xcb_window_t client)
{
    return x_.model().frameOf(client);
}

xcb_window_t WindowQuery::activeWindow()
{
    return x_.model().activeWindow();
}

WindowSnapshot WindowQuery::snapshot()
{
    return *x_.model().snapshot();
}

std::shared_ptr<const WindowSnapshot> WindowQuery::current()
{
    return x_.model().snapshot();
}

bool WindowQuery::isDock(const ClientWindow& w)
{
    return w.hasType(x_.atom("_NET_WM_WINDOW_TYPE_DOCK"));
}

bool WindowQuery::isDesktop(const ClientWindow& w)
{
    return w.hasType(x_.atom("_NET_WM_WINDOW_TYPE_DESKTOP"));
}

bool WindowQuery::isDialog(const ClientWindow& w)
{
    return w.hasType(x_.atom("_NET_WM_WINDOW_TYPE_DIALOG")) || w.transientFor != XCB_NONE;
}

bool WindowQuery::isUtility(const ClientWindow& w)
{
    return w.hasType(x_.atom("_NET_WM_WINDOW_TYPE_UTILITY"));
}

bool WindowQuery::isNotification(const ClientWindow& w)
{
    return w.hasType(x_.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION"));
}

bool WindowQuery::isNormal(const ClientWindow& w)
{
    if (!w.managed)
        return false;
    if (w.types.empty())
        return w.transientFor == XCB_NONE;
    // The first type the client names is the one it prefers.
    return w.types.front() == x_.atom("_NET_WM_WINDOW_TYPE_NORMAL");
}

bool WindowQuery::isHidden(const ClientWindow& w)
{
    return w.hasState(x_.atom("_NET_WM_STATE_HIDDEN"));
}

bool WindowQuery::isFullScreen(const ClientWindow& w)
{
    return w.hasState(x_.atom("_NET_WM_STATE_FULLSCREEN"));
}

bool WindowQuery::isAbove(const ClientWindow& w)
{
    return w.hasState(x_.atom("_NET_WM_STATE_ABOVE"));
}

bool WindowQuery::isSticky(const ClientWindow& w)
{
    return (w.desktop && *w.desktop == 0xFFFFFFFFu) || w.hasState(x_.atom("_NET_WM_STATE_STICKY"));
}

bool WindowQuery::isOnScreen(const ClientWindow& w, uint32_t currentDesktop)
{
    if (!w.viewable || isHidden(w))
        return false;
    if (!w.managed || !w.desktop)
        return true;
    return *w.desktop == currentDesktop || isSticky(w);
}

}  // namespace tw::x11
