// The workspace's activation and polite quit: _NET_ACTIVE_WINDOW and WM_DELETE_WINDOW requests.
#include "X11Workspace.h"

namespace tw::x11 {

void X11Workspace::noteActivationRequested()
{
    if (activationRequested_)
        return;
    activationRequested_ = true;
    dispatch_.async([this] { activationRequested_ = false; });
}

void X11Workspace::activateWindow(xcb_window_t client)
{
    noteActivationRequested();
    const xcb_window_t current = windows_.activeWindow();
    x_.sendRootMessage(client, x_.atom("_NET_ACTIVE_WINDOW"), {2, x_.lastInputTime(), current, 0, 0});
}

bool X11Workspace::activateApp(qint64 pid, bool allWindows)
{
    const WindowSnapshot snap = windows_.snapshot();
    std::vector<xcb_window_t> mine;  // front to back
    for (const ClientWindow& w : snap.frontToBack)
        if (w.managed && w.pid == pid && !windows_.isDock(w) && !windows_.isDesktop(w))
            mine.push_back(w.client);
    if (mine.empty())
        return false;
    if (allWindows) {
        for (auto it = mine.rbegin(); it != mine.rend(); ++it)
            activateWindow(*it);
        return true;
    }
    // Activating a minimised window would restore it: the application comes forward with its
    // front visible window only.
    for (xcb_window_t client : mine) {
        const ClientWindow* w = snap.find(client);
        if (w && !windows_.isHidden(*w)) {
            activateWindow(client);
            return true;
        }
    }
    return false;
}

bool X11Workspace::quitApp(qint64 pid)
{
    const WindowSnapshot snap = windows_.snapshot();
    bool sent = false;
    for (const ClientWindow& w : snap.frontToBack) {
        // A desktop or dock window of the same process (a file manager drawing the desktop)
        // must not go with the application's windows.
        if (!w.managed || w.pid != pid || !w.supportsDelete || windows_.isDock(w) || windows_.isDesktop(w))
            continue;
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w.client;
        ev.type = x_.atom("WM_PROTOCOLS");
        ev.data.data32[0] = x_.atom("WM_DELETE_WINDOW");
        ev.data.data32[1] = x_.lastInputTime();
        xcb_send_event(x_.connection(), 0, w.client, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        sent = true;
    }
    x_.flush();
    return sent;
}

void X11Workspace::keyPanelClosed(bool focusMovedToUs)
{
    if (!focusMovedToUs)
        return;
    const bool requestedBefore = activationRequested_;
    dispatch_.async([this, requestedBefore] {
        if (requestedBefore || activationRequested_)
            return;
        if (lastForeignActive_ != XCB_NONE)
            activateWindow(lastForeignActive_);
    });
}
}  // namespace tw::x11
