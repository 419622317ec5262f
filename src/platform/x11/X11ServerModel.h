#pragma once

#include <xcb/xcb.h>

#include <QRect>
#include <QSize>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "X11Windows.h"

namespace tw::x11 {

class X11Context;

// What the server holds that the layer reads, kept from the events Qt's connection already
// receives (root's substructure and properties, each tracked window's structure and properties,
// RandR), so that queries answer without a round trip. A changed property is asked for as its
// event is applied; its reply is collected by the next query, usually without waiting.
class X11ServerModel {
public:
    explicit X11ServerModel(X11Context& x);
    ~X11ServerModel();
    X11ServerModel(const X11ServerModel&) = delete;
    X11ServerModel& operator=(const X11ServerModel&) = delete;

    // Applies one event of Qt's connection; the context calls it before any listener sees it.
    void apply(const xcb_generic_event_t* event);

    // Managed clients and viewable override-redirect windows (ours included), front to back.
    std::shared_ptr<const WindowSnapshot> snapshot();
    xcb_window_t activeWindow();
    uint32_t currentDesktop();
    // The direct child of root that holds `client`.
    std::optional<xcb_window_t> frameOf(xcb_window_t client);
    // Pid from _NET_WM_PID, else the X-Resource extension; 0 when unknown.
    qint64 pidOf(xcb_window_t window);
    // RandR monitors in root pixels.
    const std::vector<Monitor>& monitors();
    QSize rootSize();

    // Owner of a selection (compositor, tray host), kept from XFixes selection events.
    // Watching starts at the first call for that selection.
    xcb_window_t selectionOwner(xcb_atom_t selection);
    bool hasXFixes() const { return xfixesEventBase_ != 0; }
    uint8_t xfixesEventBase() const { return xfixesEventBase_; }

    // The nearest mapped sibling above (or below) `w` among root's children, as the events tell
    // the stacking; none when `w` is not a mapped root child or has no such sibling. Lets a
    // restack that is already in place be left out.
    std::optional<xcb_window_t> mappedNeighbour(xcb_window_t w, bool above);
    bool isMappedRootChild(xcb_window_t w);

    // Whether a ConfigureNotify of one of our own override-redirect windows tells a position and
    // size the model already had: a restack only. Asked before the event is applied.
    bool repeatsOwnGeometry(const xcb_configure_notify_event_t* ev) const;

    // Our own windows' registrations changed (they are part of the snapshot).
    void invalidate() { snapshot_.reset(); }

private:
    enum Prop : size_t {
        Pid,
        NetName,
        Name,
        WindowType,
        State,
        Desktop,
        TransientFor,
        Class,
        GtkApplicationId,
        KdeDesktopFile,
        FrameExtents,
        GtkFrameExtents,
        Protocols,
        StrutPartial,
        Strut,
        Opacity,
        PropCount
    };
    enum RootProp : size_t { ClientList, ActiveWindow, CurrentDesktop, WmCheck, RootPropCount };

    struct Slot {
        Property value;
        bool pending = false;
        unsigned cookie = 0;
    };
    struct Win {
        xcb_window_t parent = XCB_NONE;
        bool rootChild = false;
        QRect geometry;  // as a child of root, borders included
        bool geometryPending = false;
        unsigned geometryCookie = 0;
        bool overrideRedirect = false;
        bool mapped = false;
        std::optional<bool> inputOnly;
        bool attrsPending = false;
        unsigned attrsCookie = 0;
        bool parentPending = false;
        unsigned parentCookie = 0;
        // Properties, once the window is tracked (a client or a shown override-redirect window).
        bool tracked = false;
        bool selectPending = false;
        unsigned selectCookie = 0;
        std::array<Slot, PropCount> props;
        bool resPidPending = false;
        unsigned resPidCookie = 0;
        std::optional<qint64> resPid;
        // What the snapshot takes from the properties, made once after they change: a snapshot
        // is made again after every event that moves or restacks any window.
        std::optional<ClientWindow> fromProps;
    };
    ClientWindow fromProps(xcb_window_t client, const Win& rec) const;

    bool ours(xcb_window_t w) const;
    Win& win(xcb_window_t w);
    void track(xcb_window_t w);
    // Asks for a root child's own structure events, which Qt does not fold into its siblings'.
    void watchRootChild(xcb_window_t w);
    void requestProp(Slot& slot, xcb_window_t w, xcb_atom_t atom);
    void requestRootProp(size_t which);
    void requestMonitors();
    void restack(xcb_window_t w, xcb_window_t above, bool known);
    void removeFromStack(xcb_window_t w);
    void forget(xcb_window_t w);
    void discard(bool& pending, unsigned cookie);
    // Collects every reply asked for; may ask for more (a new client's properties) and collect those.
    void resolve();
    // Takes the reply a pending slot waits for; false when none was pending.
    bool collect(Slot& slot);
    bool resolveOnce();
    void loadStack();
    void build();

    X11Context& x_;
    xcb_connection_t* c_;
    xcb_window_t root_;
    uint32_t idBase_ = 0, idMask_ = 0;
    const qint64 ownPid_;
    std::array<xcb_atom_t, PropCount> atoms_{};
    std::array<xcb_atom_t, RootPropCount> rootAtoms_{};
    xcb_atom_t utf8_ = XCB_NONE, deleteWindow_ = XCB_NONE;

    std::unordered_map<xcb_window_t, Win> windows_;
    std::vector<xcb_window_t> stack_;  // root's children, bottom to top
    bool stackDirty_ = true;
    std::array<Slot, RootPropCount> rootProps_;
    std::vector<xcb_window_t> clients_;
    std::unordered_set<xcb_window_t> busy_;  // windows with replies outstanding
    bool rootBusy_ = false;

    std::vector<Monitor> monitors_;
    bool monitorsPending_ = false;
    unsigned monitorsCookie_ = 0;
    QSize rootSize_;

    uint8_t xfixesEventBase_ = 0;
    std::unordered_map<xcb_atom_t, xcb_window_t> owners_;
    std::unordered_map<xcb_atom_t, unsigned> ownerCookies_;

    std::shared_ptr<const WindowSnapshot> snapshot_;
};

}  // namespace tw::x11
