#include "X11ServerModel.h"

#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/xfixes.h>

#include <unistd.h>
#include <QList>
#include <algorithm>
#include <cstdlib>

#include "X11Context.h"

namespace tw::x11 {

namespace {

constexpr uint32_t kMaxLongs = 4096;

const char* const kPropNames[] = {
    "_NET_WM_PID",           "_NET_WM_NAME",       "WM_NAME",      "_NET_WM_WINDOW_TYPE",   "_NET_WM_STATE",
    "_NET_WM_DESKTOP",       "WM_TRANSIENT_FOR",   "WM_CLASS",     "_GTK_APPLICATION_ID",   "_KDE_NET_WM_DESKTOP_FILE",
    "_NET_FRAME_EXTENTS",    "_GTK_FRAME_EXTENTS", "WM_PROTOCOLS", "_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT",
    "_NET_WM_WINDOW_OPACITY"};
const char* const kRootPropNames[] = {"_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW", "_NET_CURRENT_DESKTOP",
                                      "_NET_SUPPORTING_WM_CHECK"};

Property propertyFrom(xcb_get_property_reply_t* reply)
{
    Property p;
    if (!reply)
        return p;
    p.type = reply->type;
    p.format = reply->format;
    const int len = xcb_get_property_value_length(reply);
    if (len > 0)
        p.data = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), len);
    return p;
}

}  // namespace

X11ServerModel::X11ServerModel(X11Context& x) : x_(x), c_(x.connection()), root_(x.root()), ownPid_(::getpid())
{
    const xcb_setup_t* setup = xcb_get_setup(c_);
    idBase_ = setup->resource_id_base;
    idMask_ = setup->resource_id_mask;
    static_assert(sizeof(kPropNames) / sizeof(kPropNames[0]) == PropCount);
    static_assert(sizeof(kRootPropNames) / sizeof(kRootPropNames[0]) == RootPropCount);
    for (size_t i = 0; i < PropCount; ++i)
        atoms_[i] = x_.atom(kPropNames[i]);
    for (size_t i = 0; i < RootPropCount; ++i)
        rootAtoms_[i] = x_.atom(kRootPropNames[i]);
    utf8_ = x_.atom("UTF8_STRING");
    deleteWindow_ = x_.atom("WM_DELETE_WINDOW");
    rootSize_ = QSize(x_.screen()->width_in_pixels, x_.screen()->height_in_pixels);

    if (const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_xfixes_id); ext && ext->present) {
        // The extension answers nothing before a client has said which version it speaks.
        if (auto* v = xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr)) {
            xfixesEventBase_ = ext->first_event;
            std::free(v);
        }
    }

    for (size_t i = 0; i < RootPropCount; ++i)
        requestRootProp(i);
    requestMonitors();
    loadStack();
}

X11ServerModel::~X11ServerModel()
{
    // Replies nobody will collect would stay in the connection's queue.
    for (auto& [id, w] : windows_) {
        discard(w.geometryPending, w.geometryCookie);
        discard(w.attrsPending, w.attrsCookie);
        discard(w.parentPending, w.parentCookie);
        discard(w.selectPending, w.selectCookie);
        discard(w.resPidPending, w.resPidCookie);
        for (Slot& s : w.props)
            discard(s.pending, s.cookie);
    }
    for (Slot& s : rootProps_)
        discard(s.pending, s.cookie);
    discard(monitorsPending_, monitorsCookie_);
    for (auto& [atom, cookie] : ownerCookies_) {
        bool pending = true;
        discard(pending, cookie);
    }
}

bool X11ServerModel::ours(xcb_window_t w) const
{
    return (w & ~idMask_) == idBase_;
}

bool X11ServerModel::repeatsOwnGeometry(const xcb_configure_notify_event_t* ev) const
{
    if ((ev->response_type & 0x80) || ev->event != ev->window || !ev->override_redirect || !ours(ev->window))
        return false;
    auto it = windows_.find(ev->window);
    if (it == windows_.end() || !it->second.rootChild || it->second.geometryPending)
        return false;
    return it->second.geometry ==
           QRect(ev->x, ev->y, ev->width + 2 * ev->border_width, ev->height + 2 * ev->border_width);
}

X11ServerModel::Win& X11ServerModel::win(xcb_window_t w)
{
    return windows_[w];
}

void X11ServerModel::discard(bool& pending, unsigned cookie)
{
    if (!pending)
        return;
    xcb_discard_reply(c_, cookie);
    pending = false;
}

void X11ServerModel::requestProp(Slot& slot, xcb_window_t w, xcb_atom_t atom)
{
    discard(slot.pending, slot.cookie);
    slot.cookie = xcb_get_property(c_, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxLongs).sequence;
    slot.pending = true;
    busy_.insert(w);
}

void X11ServerModel::requestRootProp(size_t which)
{
    Slot& slot = rootProps_[which];
    discard(slot.pending, slot.cookie);
    slot.cookie = xcb_get_property(c_, 0, root_, rootAtoms_[which], XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16).sequence;
    slot.pending = true;
    rootBusy_ = true;
}

void X11ServerModel::requestMonitors()
{
    discard(monitorsPending_, monitorsCookie_);
    monitorsCookie_ = xcb_randr_get_monitors(c_, root_, 1).sequence;
    monitorsPending_ = true;
    rootBusy_ = true;
}

void X11ServerModel::track(xcb_window_t w)
{
    // The window manager's check window is never listed, and openbox changes a property on it
    // for each timestamp it needs, several times an activation.
    if (w == rootProps_[WmCheck].value.first32().value_or(XCB_NONE))
        return;
    Win& rec = win(w);
    if (rec.tracked)
        return;
    rec.tracked = true;
    // Our own windows get these events already (Qt selects them); the mask is per client, and
    // setting ours would replace Qt's.
    if (!ours(w)) {
        const uint32_t mask = x_.noteClientEvents(w, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        if (mask) {
            discard(rec.selectPending, rec.selectCookie);
            rec.selectCookie = xcb_change_window_attributes_checked(c_, w, XCB_CW_EVENT_MASK, &mask).sequence;
            rec.selectPending = true;
        }
    }
    for (size_t i = 0; i < PropCount; ++i)
        requestProp(rec.props[i], w, atoms_[i]);
    if (rec.parent == XCB_NONE && !rec.parentPending) {
        rec.parentCookie = xcb_query_tree(c_, w).sequence;
        rec.parentPending = true;
    }
    busy_.insert(w);
}

void X11ServerModel::watchRootChild(xcb_window_t w)
{
    if (ours(w))
        return;
    const uint32_t mask = x_.noteClientEvents(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    if (!mask)
        return;
    Win& rec = win(w);
    discard(rec.selectPending, rec.selectCookie);
    rec.selectCookie = xcb_change_window_attributes_checked(c_, w, XCB_CW_EVENT_MASK, &mask).sequence;
    rec.selectPending = true;
    busy_.insert(w);
}

void X11ServerModel::loadStack()
{
    stackDirty_ = false;
    stack_.clear();
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    if (!tree)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    stack_.assign(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    for (xcb_window_t w : stack_) {
        Win& rec = win(w);
        rec.rootChild = true;
        rec.parent = root_;
        discard(rec.geometryPending, rec.geometryCookie);
        rec.geometryCookie = xcb_get_geometry(c_, w).sequence;
        rec.geometryPending = true;
        discard(rec.attrsPending, rec.attrsCookie);
        rec.attrsCookie = xcb_get_window_attributes(c_, w).sequence;
        rec.attrsPending = true;
        busy_.insert(w);
        watchRootChild(w);
    }
    snapshot_.reset();
}

void X11ServerModel::removeFromStack(xcb_window_t w)
{
    auto it = std::find(stack_.begin(), stack_.end(), w);
    if (it != stack_.end())
        stack_.erase(it);
}

void X11ServerModel::restack(xcb_window_t w, xcb_window_t above, bool known)
{
    removeFromStack(w);
    if (!known || above == XCB_NONE) {
        stack_.insert(known ? stack_.begin() : stack_.end(), w);
        return;
    }
    auto it = std::find(stack_.begin(), stack_.end(), above);
    if (it == stack_.end()) {
        // A sibling we never heard of: read the order again.
        stack_.push_back(w);
        stackDirty_ = true;
        return;
    }
    stack_.insert(it + 1, w);
}

void X11ServerModel::forget(xcb_window_t w)
{
    auto it = windows_.find(w);
    if (it == windows_.end())
        return;
    Win& rec = it->second;
    discard(rec.geometryPending, rec.geometryCookie);
    discard(rec.attrsPending, rec.attrsCookie);
    discard(rec.parentPending, rec.parentCookie);
    discard(rec.selectPending, rec.selectCookie);
    discard(rec.resPidPending, rec.resPidCookie);
    for (Slot& s : rec.props)
        discard(s.pending, s.cookie);
    windows_.erase(it);
    busy_.erase(w);
    x_.forgetClientEvents(w);
}

void X11ServerModel::apply(const xcb_generic_event_t* event)
{
    const uint8_t type = event->response_type & 0x7F;
    switch (type) {
        case XCB_CREATE_NOTIFY: {
            auto* ev = reinterpret_cast<const xcb_create_notify_event_t*>(event);
            if (ev->parent != root_)
                return;
            Win& rec = win(ev->window);
            rec.parent = root_;
            rec.rootChild = true;
            rec.geometry = QRect(ev->x, ev->y, ev->width + 2 * ev->border_width, ev->height + 2 * ev->border_width);
            rec.overrideRedirect = ev->override_redirect;
            rec.mapped = false;
            removeFromStack(ev->window);
            stack_.push_back(ev->window);  // a new window starts on top of its siblings
            watchRootChild(ev->window);
            // A configure between the creation and our selection reached us only through root's
            // copy, which Qt may have folded away (xfwm4 sizes a new frame at once): read it back.
            discard(rec.geometryPending, rec.geometryCookie);
            rec.geometryCookie = xcb_get_geometry(c_, ev->window).sequence;
            rec.geometryPending = true;
            busy_.insert(ev->window);
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            auto* ev = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            if (ev->event != root_ && ev->event != ev->window)
                return;
            removeFromStack(ev->window);
            forget(ev->window);
            clients_.erase(std::remove(clients_.begin(), clients_.end(), ev->window), clients_.end());
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            auto* ev = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
            Win& rec = win(ev->window);
            rec.parent = ev->parent;
            discard(rec.parentPending, rec.parentCookie);
            if (ev->parent == root_) {
                rec.rootChild = true;
                rec.overrideRedirect = ev->override_redirect;
                rec.mapped = false;
                removeFromStack(ev->window);
                stack_.push_back(ev->window);
                discard(rec.geometryPending, rec.geometryCookie);
                rec.geometryCookie = xcb_get_geometry(c_, ev->window).sequence;
                rec.geometryPending = true;
                busy_.insert(ev->window);
                watchRootChild(ev->window);
            } else if (rec.rootChild) {
                rec.rootChild = false;
                rec.mapped = false;
                removeFromStack(ev->window);
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            auto* ev = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            // Qt drops a ConfigureNotify when a later one for the same event window is queued, so
            // root's copy of a move is lost whenever a sibling moves right after it. Each root child
            // tells its own too (watchRootChild), and those only fold into the same window's later
            // ones. The window manager's synthetic ones tell a client where it is, not the stacking.
            const bool synthetic = event->response_type & 0x80;
            if (ev->event != root_ && (ev->event != ev->window || synthetic))
                return;
            if (ev->window == root_) {
                // RandR tells a change of the monitors this way too.
                rootSize_ = QSize(ev->width, ev->height);
                requestMonitors();
                break;
            }
            Win& rec = win(ev->window);
            if (!rec.rootChild)
                return;
            rec.geometry = QRect(ev->x, ev->y, ev->width + 2 * ev->border_width, ev->height + 2 * ev->border_width);
            discard(rec.geometryPending, rec.geometryCookie);
            rec.overrideRedirect = ev->override_redirect;
            restack(ev->window, ev->above_sibling, true);
            break;
        }
        case XCB_GRAVITY_NOTIFY: {
            auto* ev = reinterpret_cast<const xcb_gravity_notify_event_t*>(event);
            if (ev->event != root_)
                return;
            Win& rec = win(ev->window);
            rec.geometry.moveTo(ev->x, ev->y);
            break;
        }
        case XCB_CIRCULATE_NOTIFY: {
            auto* ev = reinterpret_cast<const xcb_circulate_notify_event_t*>(event);
            if (ev->event != root_)
                return;
            removeFromStack(ev->window);
            if (ev->place == XCB_PLACE_ON_TOP)
                stack_.push_back(ev->window);
            else
                stack_.insert(stack_.begin(), ev->window);
            break;
        }
        case XCB_MAP_NOTIFY: {
            auto* ev = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (ev->event != root_)
                return;
            Win& rec = win(ev->window);
            rec.mapped = true;
            rec.overrideRedirect = ev->override_redirect;
            if (rec.overrideRedirect)
                track(ev->window);
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            auto* ev = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
            if (ev->event != root_)
                return;
            win(ev->window).mapped = false;
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            auto* ev = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (ev->window == root_) {
                for (size_t i = 0; i < RootPropCount; ++i)
                    if (rootAtoms_[i] == ev->atom)
                        requestRootProp(i);
                return;
            }
            auto it = windows_.find(ev->window);
            if (it == windows_.end() || !it->second.tracked)
                return;
            for (size_t i = 0; i < PropCount; ++i)
                if (atoms_[i] == ev->atom)
                    requestProp(it->second.props[i], ev->window, ev->atom);
            break;
        }
        default: {
            const uint8_t randr = x_.randrEventBase();
            if (randr && type == randr + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
                auto* ev = reinterpret_cast<const xcb_randr_screen_change_notify_event_t*>(event);
                if (ev->rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270))
                    rootSize_ = QSize(ev->height, ev->width);
                else
                    rootSize_ = QSize(ev->width, ev->height);
                requestMonitors();
                break;
            }
            if (randr && type == randr + XCB_RANDR_NOTIFY) {
                requestMonitors();
                break;
            }
            if (xfixesEventBase_ && type == xfixesEventBase_ + XCB_XFIXES_SELECTION_NOTIFY) {
                auto* ev = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
                if (auto it = ownerCookies_.find(ev->selection); it != ownerCookies_.end()) {
                    xcb_discard_reply(c_, it->second);
                    ownerCookies_.erase(it);
                }
                owners_[ev->selection] =
                    ev->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER ? ev->owner : XCB_NONE;
                return;
            }
            return;
        }
    }
    snapshot_.reset();
}

bool X11ServerModel::collect(Slot& slot)
{
    if (!slot.pending)
        return false;
    slot.pending = false;
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_get_property_reply(c_, xcb_get_property_cookie_t{slot.cookie}, &error);
    std::free(error);
    slot.value = propertyFrom(reply);
    std::free(reply);
    return true;
}

bool X11ServerModel::resolveOnce()
{
    bool changed = false;
    if (rootBusy_) {
        rootBusy_ = false;
        for (size_t i = 0; i < RootPropCount; ++i) {
            if (!collect(rootProps_[i]))
                continue;
            changed = true;
            if (i == ClientList) {
                clients_ = rootProps_[i].value.values32();
                for (xcb_window_t client : clients_)
                    track(client);
            }
        }
        if (monitorsPending_) {
            monitorsPending_ = false;
            monitors_.clear();
            auto* reply = xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors_cookie_t{monitorsCookie_}, nullptr);
            if (reply) {
                for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem;
                     xcb_randr_monitor_info_next(&it)) {
                    const xcb_randr_monitor_info_t* m = it.data;
                    Monitor mon;
                    mon.name = m->name;
                    mon.primary = m->primary;
                    mon.px = QRect(m->x, m->y, m->width, m->height);
                    const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(m);
                    mon.outputs.assign(outputs, outputs + xcb_randr_monitor_info_outputs_length(m));
                    monitors_.push_back(mon);
                }
                std::free(reply);
            }
            for (Monitor& m : monitors_)
                m.nameText = x_.atomName(m.name);
            changed = true;
        }
    }
    if (stackDirty_) {
        loadStack();
        changed = true;
    }
    if (busy_.empty())
        return changed;
    const std::unordered_set<xcb_window_t> busy = std::move(busy_);
    busy_.clear();
    for (xcb_window_t id : busy) {
        auto it = windows_.find(id);
        if (it == windows_.end())
            continue;
        Win& rec = it->second;
        bool gone = false;
        if (rec.selectPending) {
            rec.selectPending = false;
            if (xcb_generic_error_t* error = xcb_request_check(c_, xcb_void_cookie_t{rec.selectCookie})) {
                std::free(error);
                gone = true;
            }
        }
        if (rec.geometryPending) {
            rec.geometryPending = false;
            xcb_generic_error_t* error = nullptr;
            if (auto* geo = xcb_get_geometry_reply(c_, xcb_get_geometry_cookie_t{rec.geometryCookie}, &error)) {
                rec.geometry =
                    QRect(geo->x, geo->y, geo->width + 2 * geo->border_width, geo->height + 2 * geo->border_width);
                std::free(geo);
            }
            std::free(error);
        }
        if (rec.attrsPending) {
            rec.attrsPending = false;
            xcb_generic_error_t* error = nullptr;
            if (auto* a =
                    xcb_get_window_attributes_reply(c_, xcb_get_window_attributes_cookie_t{rec.attrsCookie}, &error)) {
                rec.inputOnly = a->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
                rec.overrideRedirect = a->override_redirect;
                rec.mapped = a->map_state != XCB_MAP_STATE_UNMAPPED;
                std::free(a);
                if (rec.overrideRedirect && rec.mapped && rec.rootChild)
                    track(id);
            }
            std::free(error);
        }
        if (rec.parentPending) {
            rec.parentPending = false;
            xcb_generic_error_t* error = nullptr;
            if (auto* tree = xcb_query_tree_reply(c_, xcb_query_tree_cookie_t{rec.parentCookie}, &error)) {
                rec.parent = tree->parent;
                std::free(tree);
            } else {
                gone = true;
            }
            std::free(error);
        }
        for (Slot& slot : rec.props)
            if (collect(slot))
                rec.fromProps.reset();
        if (rec.resPidPending) {
            rec.resPidPending = false;
            qint64 pid = 0;
            if (auto* reply =
                    xcb_res_query_client_ids_reply(c_, xcb_res_query_client_ids_cookie_t{rec.resPidCookie}, nullptr)) {
                for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem;
                     xcb_res_client_id_value_next(&it)) {
                    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                        xcb_res_client_id_value_value_length(it.data) >= 1) {
                        pid = *xcb_res_client_id_value_value(it.data);
                        break;
                    }
                }
                std::free(reply);
            }
            rec.resPid = pid;
        }
        if (gone) {
            removeFromStack(id);
            forget(id);
        }
        changed = true;
    }
    return changed;
}

void X11ServerModel::resolve()
{
    // A new client asks for its properties while its listing is collected: a second pass gets those.
    for (int pass = 0; pass < 4; ++pass)
        if (!resolveOnce())
            break;
        else
            snapshot_.reset();
}

xcb_window_t X11ServerModel::activeWindow()
{
    resolve();
    return rootProps_[ActiveWindow].value.first32().value_or(XCB_NONE);
}

uint32_t X11ServerModel::currentDesktop()
{
    resolve();
    return rootProps_[CurrentDesktop].value.first32().value_or(0);
}

const std::vector<Monitor>& X11ServerModel::monitors()
{
    resolve();
    return monitors_;
}

QSize X11ServerModel::rootSize()
{
    resolve();
    return rootSize_;
}

std::optional<xcb_window_t> X11ServerModel::frameOf(xcb_window_t client)
{
    resolve();
    xcb_window_t current = client;
    for (int depth = 0; depth < 16; ++depth) {
        auto it = windows_.find(current);
        if (it == windows_.end() || it->second.parent == XCB_NONE)
            break;
        if (it->second.parent == root_)
            return current;
        current = it->second.parent;
    }
    // A nesting we do not follow (a frame inside a frame): ask the server.
    return x_.topLevelOf(client);
}

qint64 X11ServerModel::pidOf(xcb_window_t window)
{
    if (ours(window))
        return ownPid_;
    resolve();
    auto it = windows_.find(window);
    if (it != windows_.end() && it->second.tracked) {
        if (auto pid = it->second.props[Pid].value.first32(); pid && *pid > 0)
            return *pid;
        if (it->second.resPid)
            return *it->second.resPid;
    }
    if (auto pid = x_.cardinal(window, "_NET_WM_PID"); pid && *pid > 0)
        return *pid;
    xcb_res_client_id_spec_t query{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    qint64 pid = 0;
    if (auto* reply = xcb_res_query_client_ids_reply(c_, xcb_res_query_client_ids(c_, 1, &query), nullptr)) {
        for (auto i = xcb_res_query_client_ids_ids_iterator(reply); i.rem; xcb_res_client_id_value_next(&i)) {
            if ((i.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                xcb_res_client_id_value_value_length(i.data) >= 1) {
                pid = *xcb_res_client_id_value_value(i.data);
                break;
            }
        }
        std::free(reply);
    }
    return pid;
}

xcb_window_t X11ServerModel::selectionOwner(xcb_atom_t selection)
{
    if (auto it = owners_.find(selection); it != owners_.end()) {
        if (auto cookie = ownerCookies_.find(selection); cookie != ownerCookies_.end()) {
            if (auto* reply =
                    xcb_get_selection_owner_reply(c_, xcb_get_selection_owner_cookie_t{cookie->second}, nullptr)) {
                it->second = reply->owner;
                std::free(reply);
            }
            ownerCookies_.erase(cookie);
        }
        return it->second;
    }
    if (xfixesEventBase_) {
        xcb_xfixes_select_selection_input(c_, root_, selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
    xcb_window_t owner = XCB_NONE;
    if (auto* reply = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr)) {
        owner = reply->owner;
        std::free(reply);
    }
    // Without XFixes nothing would tell us of a change: ask again next time.
    if (xfixesEventBase_)
        owners_[selection] = owner;
    return owner;
}

bool X11ServerModel::isMappedRootChild(xcb_window_t w)
{
    resolve();
    auto it = windows_.find(w);
    return it != windows_.end() && it->second.rootChild && it->second.mapped;
}

std::optional<xcb_window_t> X11ServerModel::mappedNeighbour(xcb_window_t w, bool above)
{
    if (!isMappedRootChild(w))
        return std::nullopt;
    auto at = std::find(stack_.begin(), stack_.end(), w);
    if (at == stack_.end())
        return std::nullopt;
    const auto mapped = [&](xcb_window_t child) {
        auto it = windows_.find(child);
        return it != windows_.end() && it->second.mapped;
    };
    if (above) {
        for (auto it = at + 1; it != stack_.end(); ++it)
            if (mapped(*it))
                return *it;
    } else {
        for (auto it = std::make_reverse_iterator(at); it != stack_.rend(); ++it)
            if (mapped(*it))
                return *it;
    }
    return std::nullopt;
}

std::shared_ptr<const WindowSnapshot> X11ServerModel::snapshot()
{
    resolve();
    if (!snapshot_)
        build();
    return snapshot_;
}

ClientWindow X11ServerModel::fromProps(xcb_window_t client, const Win& rec) const
{
    const auto& p = rec.props;
    ClientWindow w;
    w.client = client;
    if (auto pid = p[Pid].value.first32())
        w.pid = *pid;
    if (p[NetName].value.exists())
        w.title = QString::fromUtf8(p[NetName].value.data);
    else if (p[Name].value.exists())
        w.title = p[Name].value.type == utf8_ ? QString::fromUtf8(p[Name].value.data)
                                              : QString::fromLatin1(p[Name].value.data);
    w.types = p[WindowType].value.values32();
    w.states = p[State].value.values32();
    w.desktop = p[Desktop].value.first32();
    w.transientFor = p[TransientFor].value.first32().value_or(XCB_NONE);
    if (p[Class].value.exists()) {
        const QList<QByteArray> parts = p[Class].value.data.split('\0');
        w.wmInstance = parts.value(0);
        w.wmClass = parts.value(1);
    }
    w.gtkApplicationId = QString::fromUtf8(p[GtkApplicationId].value.data);
    w.kdeDesktopFile = QString::fromUtf8(p[KdeDesktopFile].value.data);
    if (auto ext = p[FrameExtents].value.values32(); ext.size() >= 4)
        std::copy_n(ext.begin(), 4, w.frameExtents.begin());
    if (auto gtk = p[GtkFrameExtents].value.values32(); gtk.size() >= 4)
        std::copy_n(gtk.begin(), 4, w.gtkExtents.begin());
    for (uint32_t proto : p[Protocols].value.values32())
        if (proto == deleteWindow_)
            w.supportsDelete = true;
    w.strut = p[StrutPartial].value.values32();
    if (w.strut.size() < 12)
        w.strut = p[Strut].value.values32();
    if (auto op = p[Opacity].value.first32())
        w.opacity = double(*op) / double(0xFFFFFFFFu);
    return w;
}

void X11ServerModel::build()
{
    auto snap = std::make_shared<WindowSnapshot>();
    snap->active = rootProps_[ActiveWindow].value.first32().value_or(XCB_NONE);
    snap->currentDesktop = rootProps_[CurrentDesktop].value.first32().value_or(0);
    const xcb_window_t wmCheck = rootProps_[WmCheck].value.first32().value_or(XCB_NONE);

    std::unordered_map<xcb_window_t, xcb_window_t> clientOfTop;
    for (xcb_window_t client : clients_) {
        auto it = windows_.find(client);
        if (it == windows_.end())
            continue;  // destroyed, still listed until the window manager catches up
        xcb_window_t current = client;
        for (int depth = 0; depth < 16 && current != XCB_NONE; ++depth) {
            auto w = windows_.find(current);
            if (w == windows_.end())
                break;
            if (w->second.parent == root_) {
                clientOfTop[current] = client;
                break;
            }
            current = w->second.parent;
        }
    }

    // Windows whose pid neither _NET_WM_PID nor a query gave yet.
    std::vector<xcb_window_t> needPid;
    std::vector<ClientWindow>& out = snap->frontToBack;
    out.reserve(clientOfTop.size() + 8);
    for (auto top = stack_.rbegin(); top != stack_.rend(); ++top) {
        auto topIt = windows_.find(*top);
        if (topIt == windows_.end())
            continue;
        const Win& frame = topIt->second;
        xcb_window_t client = XCB_NONE;
        bool managed = false;
        if (auto it = clientOfTop.find(*top); it != clientOfTop.end()) {
            client = it->second;
            managed = true;
        } else if (frame.overrideRedirect && frame.mapped && !frame.inputOnly.value_or(false) && *top != wmCheck) {
            client = *top;
        } else {
            continue;
        }
        auto clientIt = windows_.find(client);
        if (clientIt == windows_.end() || !clientIt->second.tracked)
            continue;
        Win& rec = clientIt->second;
        if (!rec.fromProps)
            rec.fromProps = fromProps(client, rec);
        ClientWindow w = *rec.fromProps;
        w.topLevel = *top;
        w.managed = managed;
        w.overrideRedirect = frame.overrideRedirect;
        w.viewable = frame.mapped;
        // Client-side shadows are not part of the window.
        const auto& gtk = w.gtkExtents;
        w.outerPx = frame.geometry.adjusted(int(gtk[0]), int(gtk[2]), -int(gtk[1]), -int(gtk[3]));
        if (ours(client) || x_.isOurs(client)) {
            // Our windows that no service registered are the settings window's dialogs, sheets
            // and pop-up lists: they float with it, pop-ups at the pop-up menu level.
            const int level = frame.overrideRedirect ? WindowServer::windowLevel(WindowLevelKey::PopUpMenu)
                                                     : WindowServer::windowLevel(WindowLevelKey::Floating);
            w.own = x_.ownWindow(client).value_or(OwnWindow{OwnKind::Other, level});
            w.pid = ownPid_;
        }
        if (w.pid == 0) {
            if (rec.resPid)
                w.pid = *rec.resPid;
            else
                needPid.push_back(client);
        }
        out.push_back(std::move(w));
    }

    if (!needPid.empty()) {
        // Once per window: clients without _NET_WM_PID (xeyes) answer through X-Resource.
        for (xcb_window_t client : needPid) {
            Win& rec = windows_[client];
            xcb_res_client_id_spec_t query{client, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            rec.resPidCookie = xcb_res_query_client_ids(c_, 1, &query).sequence;
            rec.resPidPending = true;
            busy_.insert(client);
        }
        resolveOnce();
        for (ClientWindow& w : out)
            if (w.pid == 0)
                if (auto it = windows_.find(w.client); it != windows_.end() && it->second.resPid)
                    w.pid = *it->second.resPid;
    }
    snapshot_ = std::move(snap);
}

}  // namespace tw::x11
