#pragma once

#include <xcb/xcb.h>

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "X11Context.h"
#include "platform/WindowServer.h"

namespace tw::x11 {

// A RandR monitor in root pixels.
struct Monitor {
    xcb_atom_t name = XCB_NONE;
    QString nameText;
    bool primary = false;
    QRect px;
    std::vector<uint32_t> outputs;
};

std::vector<Monitor> queryMonitors(X11Context& x);
// The primary monitor (the first when none is marked), or root's size when RandR says nothing.
Monitor primaryMonitor(X11Context& x, const std::vector<Monitor>& monitors);
// Its rectangle only, without copying the monitor.
QRect primaryMonitorPx(X11Context& x, const std::vector<Monitor>& monitors);

// One top-level window as the window list and accessibility see it.
struct ClientWindow {
    xcb_window_t client = XCB_NONE;    // the window number
    xcb_window_t topLevel = XCB_NONE;  // its frame among root's children
    bool managed = false;
    bool overrideRedirect = false;
    bool viewable = false;
    QRect outerPx;  // outer frame in root pixels, client-side shadows excluded
    qint64 pid = 0;
    std::optional<QString> title;
    std::vector<xcb_atom_t> types;
    std::vector<xcb_atom_t> states;
    std::optional<uint32_t> desktop;
    xcb_window_t transientFor = XCB_NONE;
    QByteArray wmInstance;
    QByteArray wmClass;
    QString gtkApplicationId;
    QString kdeDesktopFile;
    std::array<uint32_t, 4> frameExtents{};  // left, right, top, bottom
    std::array<uint32_t, 4> gtkExtents{};    // client-side shadows: left, right, top, bottom
    bool supportsDelete = false;
    std::vector<uint32_t> strut;  // _NET_WM_STRUT_PARTIAL (12) or _NET_WM_STRUT (4)
    std::optional<OwnWindow> own;
    double opacity = 1;

    bool hasType(xcb_atom_t t) const;
    bool hasState(xcb_atom_t t) const;
    bool operator==(const ClientWindow&) const = default;
};

struct WindowSnapshot {
    std::vector<ClientWindow> frontToBack;
    xcb_window_t active = XCB_NONE;
    uint32_t currentDesktop = 0;
    const ClientWindow* find(xcb_window_t client) const;
};

// The window state, answered from the context's model of the server.
class WindowQuery {
public:
    explicit WindowQuery(X11Context& x);

    // Managed clients and viewable override-redirect windows (ours included), front to back.
    WindowSnapshot snapshot();
    // The same without a copy; it stays valid while held.
    std::shared_ptr<const WindowSnapshot> current();
    // Pid from _NET_WM_PID, else the X-Resource extension; 0 when unknown.
    qint64 pidOf(xcb_window_t window);
    std::optional<xcb_window_t> frameOf(xcb_window_t client);
    xcb_window_t activeWindow();

    // Type and state tests by EWMH atom.
    bool isDock(const ClientWindow& w);
    bool isDesktop(const ClientWindow& w);
    bool isDialog(const ClientWindow& w);
    bool isUtility(const ClientWindow& w);
    bool isNotification(const ClientWindow& w);
    bool isNormal(const ClientWindow& w);
    bool isHidden(const ClientWindow& w);
    bool isFullScreen(const ClientWindow& w);
    bool isAbove(const ClientWindow& w);
    bool isSticky(const ClientWindow& w);
    bool isOnScreen(const ClientWindow& w, uint32_t currentDesktop);

    X11Context& context() { return x_; }

private:
    // The window types and states the queries test, interned once: they run many times a pass.
    enum Known : size_t {
        Dock,
        Desktop,
        Dialog,
        Utility,
        Notification,
        Normal,
        Hidden,
        FullScreen,
        Above,
        Sticky,
        KnownCount
    };
    xcb_atom_t known(Known which);

    X11Context& x_;
    std::array<xcb_atom_t, KnownCount> known_{};
};

class X11Workspace;

// The window server's list, built once per change. A built list stays while the model hands out
// the same snapshot (every event it applies makes a new one), the names applications are listed
// under stay the same, and the monitors and scale stay put; so a query with nothing changed costs
// neither a request nor a dictionary. A new snapshot mostly holds the windows of the one before
// unchanged: their entries are kept too. Main thread only, like the model.
class WindowListCache {
public:
    WindowListCache(X11Context& x, WindowQuery& windows, X11Workspace& workspace);
    WindowList list(unsigned options);

private:
    // One window's entry and what it was made from: the same window on the same desktop gives the
    // same entry while the names, monitors and scale stay.
    struct Entry {
        ClientWindow from;
        uint32_t currentDesktop = 0;
        WindowDict dict;
        bool desktop = false;  // a desktop window: never listed
        bool overlay = false;  // our click-through overlay or strip: a desktop element
        bool onScreen = false;
        unsigned seen = 0;
    };
    const Entry& entryFor(const ClientWindow& w, uint32_t currentDesktop, const std::vector<Monitor>& monitors);
    WindowList build(const WindowSnapshot& snap, const std::vector<Monitor>& monitors, bool onScreenOnly,
                     bool excludeDesktop);
    WindowDict dictFor(const ClientWindow& w, bool onScreen, const std::vector<Monitor>& monitors);

    X11Context& x_;
    WindowQuery& windows_;
    X11Workspace& workspace_;
    std::shared_ptr<const WindowSnapshot> snapshot_;  // what the lists below were built from
    quint64 names_ = 0;
    QRect primaryPx_;
    double scale_ = 1;
    std::vector<QRect> monitorsPx_;
    // By options: all, on screen only, and each without desktop elements.
    std::array<std::optional<WindowList>, 4> lists_;
    std::unordered_map<xcb_window_t, Entry> entries_;
    unsigned builds_ = 0;
};

}  // namespace tw::x11
