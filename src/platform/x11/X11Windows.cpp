#include "X11Windows.h"

#include <xcb/randr.h>
#include <xcb/res.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace tw::x11 {

std::vector<Monitor> queryMonitors(X11Context& x)
{
    std::vector<Monitor> out;
    xcb_connection_t* c = x.connection();
    auto* reply = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, x.root(), 1), nullptr);
    if (reply) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* m = it.data;
            Monitor mon;
            mon.name = m->name;
            mon.primary = m->primary;
            mon.px = QRect(m->x, m->y, m->width, m->height);
            const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(m);
            mon.outputs.assign(outputs, outputs + xcb_randr_monitor_info_outputs_length(m));
            out.push_back(mon);
        }
        std::free(reply);
    }
    for (Monitor& m : out)
        m.nameText = x.atomName(m.name);
    return out;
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
    m.px = QRect(0, 0, x.screen()->width_in_pixels, x.screen()->height_in_pixels);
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

WindowQuery::WindowQuery(X11Context& x) : x_(x)
{
    x_.addListener([this](xcb_generic_event_t* ev) {
        const uint8_t type = ev->response_type & 0x7F;
        if (type == XCB_REPARENT_NOTIFY)
            frames_.erase(reinterpret_cast<xcb_reparent_notify_event_t*>(ev)->window);
        else if (type == XCB_DESTROY_NOTIFY)
            frames_.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window);
        return false;
    });
}

qint64 WindowQuery::pidOf(xcb_window_t window)
{
    if (auto pid = x_.cardinal(window, "_NET_WM_PID"); pid && *pid > 0)
        return *pid;
    xcb_connection_t* c = x_.connection();
    xcb_res_client_id_spec_t query{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    qint64 pid = 0;
    if (auto* reply = xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &query), nullptr)) {
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem; xcb_res_client_id_value_next(&it)) {
            if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                xcb_res_client_id_value_value_length(it.data) >= 1) {
                pid = *xcb_res_client_id_value_value(it.data);
                break;
            }
        }
        std::free(reply);
    }
    return pid;
}

std::optional<xcb_window_t> WindowQuery::frameOf(xcb_window_t client)
{
    auto it = frames_.find(client);
    if (it != frames_.end())
        return it->second;
    auto top = x_.topLevelOf(client);
    if (top)
        frames_[client] = *top;
    return top;
}

xcb_window_t WindowQuery::activeWindow()
{
    return x_.cardinal(x_.root(), "_NET_ACTIVE_WINDOW").value_or(XCB_NONE);
}

WindowSnapshot WindowQuery::snapshot()
{
    WindowSnapshot snap;
    xcb_connection_t* c = x_.connection();
    const xcb_window_t root = x_.root();

    const std::vector<xcb_window_t> children = x_.stackingBottomToTop();
    auto rootProps = x_.properties({{root, x_.atom("_NET_CLIENT_LIST")},
                                    {root, x_.atom("_NET_ACTIVE_WINDOW")},
                                    {root, x_.atom("_NET_CURRENT_DESKTOP")},
                                    {root, x_.atom("_NET_SUPPORTING_WM_CHECK")}});
    const std::vector<uint32_t> clients = rootProps[0].values32();
    snap.active = rootProps[1].first32().value_or(XCB_NONE);
    snap.currentDesktop = rootProps[2].first32().value_or(0);
    const xcb_window_t wmCheck = rootProps[3].first32().value_or(XCB_NONE);

    std::unordered_set<xcb_window_t> childSet(children.begin(), children.end());
    std::unordered_map<xcb_window_t, xcb_window_t> clientOfTop;
    for (uint32_t client : clients) {
        auto top = frameOf(client);
        if (top && !childSet.count(*top)) {
            frames_.erase(client);
            top = frameOf(client);
        }
        if (top && childSet.count(*top))
            clientOfTop[*top] = client;
    }

    // Attributes of every child: override-redirect and map state.
    std::vector<xcb_get_window_attributes_cookie_t> attrCookies;
    attrCookies.reserve(children.size());
    for (xcb_window_t w : children)
        attrCookies.push_back(xcb_get_window_attributes(c, w));
    struct Candidate {
        xcb_window_t top;
        xcb_window_t client;
        bool managed;
        bool overrideRedirect;
        bool viewable;
    };
    std::vector<Candidate> candidates;  // bottom to top
    for (size_t i = 0; i < children.size(); ++i) {
        auto* attrs = xcb_get_window_attributes_reply(c, attrCookies[i], nullptr);
        if (!attrs)
            continue;
        const bool viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        const bool overrideRedirect = attrs->override_redirect;
        const bool inputOnly = attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
        std::free(attrs);
        const xcb_window_t w = children[i];
        if (auto it = clientOfTop.find(w); it != clientOfTop.end()) {
            candidates.push_back({w, it->second, true, overrideRedirect, viewable});
        } else if (overrideRedirect && viewable && !inputOnly && w != wmCheck) {
            candidates.push_back({w, w, false, true, true});
        }
    }

    // A client destroyed a moment ago may still be listed (and framed) until the window manager
    // catches up: keep only clients that still exist.
    {
        std::vector<xcb_get_window_attributes_cookie_t> alive;
        alive.reserve(candidates.size());
        for (const Candidate& cand : candidates)
            alive.push_back(xcb_get_window_attributes(c, cand.client));
        std::vector<Candidate> kept;
        for (size_t i = 0; i < candidates.size(); ++i) {
            xcb_generic_error_t* error = nullptr;
            auto* a = xcb_get_window_attributes_reply(c, alive[i], &error);
            std::free(error);
            if (a)
                kept.push_back(candidates[i]);
            std::free(a);
        }
        candidates = std::move(kept);
    }

    std::vector<xcb_get_geometry_cookie_t> geoCookies;
    geoCookies.reserve(candidates.size());
    for (const Candidate& cand : candidates)
        geoCookies.push_back(xcb_get_geometry(c, cand.top));

    static const char* const names[] = {"_NET_WM_PID",
                                        "_NET_WM_NAME",
                                        "WM_NAME",
                                        "_NET_WM_WINDOW_TYPE",
                                        "_NET_WM_STATE",
                                        "_NET_WM_DESKTOP",
                                        "WM_TRANSIENT_FOR",
                                        "WM_CLASS",
                                        "_GTK_APPLICATION_ID",
                                        "_KDE_NET_WM_DESKTOP_FILE",
                                        "_NET_FRAME_EXTENTS",
                                        "_GTK_FRAME_EXTENTS",
                                        "WM_PROTOCOLS",
                                        "_NET_WM_STRUT_PARTIAL",
                                        "_NET_WM_STRUT",
                                        "_NET_WM_WINDOW_OPACITY"};
    constexpr size_t kProps = sizeof(names) / sizeof(names[0]);
    std::vector<xcb_atom_t> atoms;
    for (const char* n : names)
        atoms.push_back(x_.atom(n));
    std::vector<std::pair<xcb_window_t, xcb_atom_t>> requests;
    requests.reserve(candidates.size() * kProps);
    for (const Candidate& cand : candidates)
        for (xcb_atom_t a : atoms)
            requests.emplace_back(cand.client, a);
    const std::vector<Property> props = x_.properties(requests, 4096);
    const xcb_atom_t utf8 = x_.atom("UTF8_STRING");
    const xcb_atom_t deleteWindow = x_.atom("WM_DELETE_WINDOW");

    std::vector<ClientWindow> bottomToTop;
    bottomToTop.reserve(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& cand = candidates[i];
        ClientWindow w;
        w.client = cand.client;
        w.topLevel = cand.top;
        w.managed = cand.managed;
        w.overrideRedirect = cand.overrideRedirect;
        w.viewable = cand.viewable;
        if (auto* geo = xcb_get_geometry_reply(c, geoCookies[i], nullptr)) {
            w.outerPx = QRect(geo->x, geo->y, geo->width + 2 * geo->border_width, geo->height + 2 * geo->border_width);
            std::free(geo);
        } else {
            continue;  // gone meanwhile
        }
        const Property* p = &props[i * kProps];
        if (auto pid = p[0].first32())
            w.pid = *pid;
        if (p[1].exists())
            w.title = QString::fromUtf8(p[1].data);
        else if (p[2].exists())
            w.title = p[2].type == utf8 ? QString::fromUtf8(p[2].data) : QString::fromLatin1(p[2].data);
        w.types = p[3].values32();
        w.states = p[4].values32();
        w.desktop = p[5].first32();
        w.transientFor = p[6].first32().value_or(XCB_NONE);
        if (p[7].exists()) {
            const QList<QByteArray> parts = p[7].data.split('\0');
            w.wmInstance = parts.value(0);
            w.wmClass = parts.value(1);
        }
        w.gtkApplicationId = QString::fromUtf8(p[8].data);
        w.kdeDesktopFile = QString::fromUtf8(p[9].data);
        if (auto ext = p[10].values32(); ext.size() >= 4)
            std::copy_n(ext.begin(), 4, w.frameExtents.begin());
        if (auto gtk = p[11].values32(); gtk.size() >= 4) {
            std::copy_n(gtk.begin(), 4, w.gtkExtents.begin());
            const int l = int(gtk[0]), r = int(gtk[1]), t = int(gtk[2]), b = int(gtk[3]);
            w.outerPx = w.outerPx.adjusted(l, t, -r, -b);
        }
        for (uint32_t proto : p[12].values32())
            if (proto == deleteWindow)
                w.supportsDelete = true;
        w.strut = p[13].values32();
        if (w.strut.size() < 12)
            w.strut = p[14].values32();
        if (auto op = p[15].first32())
            w.opacity = double(*op) / double(0xFFFFFFFFu);
        if (x_.isOurs(w.client)) {
            w.own = x_.ownWindow(w.client).value_or(OwnWindow{});
            w.pid = ::getpid();
        }
        bottomToTop.push_back(std::move(w));
    }
    for (ClientWindow& w : bottomToTop)
        if (w.pid == 0)
            w.pid = pidOf(w.client);
    snap.frontToBack.assign(std::make_move_iterator(bottomToTop.rbegin()), std::make_move_iterator(bottomToTop.rend()));
    return snap;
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
