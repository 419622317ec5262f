#include "X11Accessibility.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cmath>

#include "Coordinates.h"
#include "X11ServerModel.h"

namespace tw::x11 {

namespace {

AXResult error(AXError e)
{
    return AXResult{e, {}};
}

AXResult value(AXValue v)
{
    return AXResult{AXError::Success, std::move(v)};
}

// Window managers do not move a maximised window: openbox puts back the maximised area and xfwm4
// drops the request. Takes the maximised state off first, waits for the manager to drop it and
// answers the window with the extents it has then (xfwm4 draws maximised windows without borders).
// A busy manager takes a while to get to the request, so the state is given up to a second; the
// borders, which some managers (openbox) put back a few milliseconds after the state, get a fifth
// of a second more, which is all a manager that keeps them costs. A full-screen window keeps its
// state.
constexpr qint64 kStateWaitMs = 1000;
constexpr qint64 kBordersWaitMs = 200;

ClientWindow unmaximizedForFrameWrite(X11Context& x, const ClientWindow& w)
{
    // State and extents are read from the server: the model only learns of the change once
    // events are processed again, which a run of frame writes does not do.
    const xcb_atom_t vert = x.atom("_NET_WM_STATE_MAXIMIZED_VERT"), horz = x.atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    const xcb_atom_t stateAtom = x.atom("_NET_WM_STATE"), extentsAtom = x.atom("_NET_FRAME_EXTENTS");
    auto extents = [&] { return x.property(w.client, extentsAtom, XCB_ATOM_CARDINAL).values32(); };
    auto maximized = [&] {
        const std::vector<uint32_t> states = x.property(w.client, stateAtom, XCB_ATOM_ATOM).values32();
        if (std::find(states.begin(), states.end(), x.atom("_NET_WM_STATE_FULLSCREEN")) != states.end())
            return false;
        return std::find(states.begin(), states.end(), vert) != states.end() ||
               std::find(states.begin(), states.end(), horz) != states.end();
    };
    std::vector<uint32_t> ext = extents();
    if (maximized()) {
        // Some managers (openbox) clear the state before they put the frame's borders back.
        const std::vector<uint32_t> maximizedExtents = ext;
        x.sendRootMessage(w.client, stateAtom, {0 /* remove */, vert, horz, 1 /* application */, 0});
        QElapsedTimer waited;
        waited.start();
        while (maximized() && waited.elapsed() < kStateWaitMs)
            QThread::msleep(2);
        if (!maximized()) {
            waited.restart();
            while (extents() == maximizedExtents && waited.elapsed() < kBordersWaitMs)
                QThread::msleep(2);
        }
        ext = extents();
    }
    ClientWindow now = w;
    if (ext.size() >= 4)
        std::copy_n(ext.begin(), 4, now.frameExtents.begin());
    else
        now.frameExtents = {};
    return now;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

X11AXObserver::X11AXObserver(X11Accessibility* owner, qint64 pid, Callback callback)
    : owner_(owner), pid_(pid), callback_(std::move(callback))
{
}

X11AXObserver::~X11AXObserver()
{
    if (owner_)
        owner_->observerGone(this);
}

AXError X11AXObserver::addNotification(const AXElement& element, const QString& notification, void* refcon)
{
    if (element.pid != pid_ && element.pid != 0)
        return AXError::IllegalArgument;
    for (const Registration& r : registrations_)
        if (r.element == element && r.notification == notification)
            return AXError::NotificationAlreadyRegistered;
    static const QStringList supported{
        QLatin1String(AX::FocusedWindowChangedNotification), QLatin1String(AX::WindowCreatedNotification),
        QLatin1String(AX::WindowMovedNotification), QLatin1String(AX::WindowResizedNotification),
        QLatin1String(AX::MainWindowChangedNotification)};
    if (!supported.contains(notification))
        return AXError::NotificationUnsupported;
    registrations_.push_back({element, notification, refcon});
    return AXError::Success;
}

AXError X11AXObserver::removeNotification(const AXElement& element, const QString& notification)
{
    auto it = std::find_if(registrations_.begin(), registrations_.end(), [&](const Registration& r) {
        return r.element == element && r.notification == notification;
    });
    if (it == registrations_.end())
        return AXError::NotificationNotRegistered;
    registrations_.erase(it);
    return AXError::Success;
}

void X11AXObserver::deliver(const AXElement& window, const QString& notification)
{
    if (!enabled_)
        return;
    for (const Registration& r : registrations_) {
        if (r.notification != notification)
            continue;
        if (!r.element.isApplication() && r.element.window != window.window)
            continue;
        if (callback_)
            callback_(window, notification, r.refcon);
    }
}

// ---------------------------------------------------------------------------------------------

X11Accessibility::X11Accessibility(X11Context& x, WindowQuery& windows, X11Workspace& workspace, Dispatch& dispatch)
    : x_(x), windows_(windows), workspace_(workspace), dispatch_(dispatch)
{
    listener_ = x_.addListener([this](xcb_generic_event_t* ev) { return handleEvent(ev); });
    connect(&x_, &X11Context::rootPropertyChanged, this, [this](xcb_atom_t atom) {
        if (observers_.empty())
            return;
        if (atom == x_.atom("_NET_ACTIVE_WINDOW"))
            dispatch_.async([this] { onActiveChanged(); });
        else if (atom == x_.atom("_NET_CLIENT_LIST"))
            dispatch_.async([this] { onClientListChanged(); });
    });
}

X11Accessibility::~X11Accessibility()
{
    x_.removeListener(listener_);
    for (X11AXObserver* o : observers_)
        o->detach();
}

std::vector<const ClientWindow*> X11Accessibility::windowsOf(qint64 pid, const WindowSnapshot& snap)
{
    std::vector<const ClientWindow*> out;
    for (const ClientWindow& w : snap.frontToBack)
        if (w.managed && w.pid == pid && !windows_.isDock(w) && !windows_.isDesktop(w))
            out.push_back(&w);
    return out;
}

const ClientWindow* X11Accessibility::managedWindow(const AXElement& element, const WindowSnapshot& snap)
{
    const ClientWindow* w = snap.find(xcb_window_t(element.window));
    return w && w->managed ? w : nullptr;
}

std::optional<ClientWindow> X11Accessibility::windowFor(const AXElement& element)
{
    const auto snap = windows_.current();
    if (const ClientWindow* w = managedWindow(element, *snap))
        return *w;
    return std::nullopt;
}

AXResult X11Accessibility::copyAttribute(const AXElement& element, const QString& attribute)
{
    if (element.isApplication())
        return applicationAttribute(element.pid, attribute);
    return windowAttribute(element, attribute);
}

AXResult X11Accessibility::applicationAttribute(qint64 pid, const QString& attribute)
{
    if (pid <= 0)
        return error(AXError::IllegalArgument);
    if (!workspace_.processes().start(pid))
        return error(AXError::CannotComplete);
    if (attribute == QLatin1String(AX::Role))
        return value(QString::fromLatin1(AX::ApplicationRole));
    if (attribute == QLatin1String(AX::Title)) {
        if (auto app = workspace_.runningApplication(pid))
            if (auto name = app->localizedName())
                return value(*name);
        return value(processName(pid));
    }
    if (attribute == QLatin1String(AX::Windows) || attribute == QLatin1String(AX::Children)) {
        const auto snap = windows_.current();
        QList<AXElement> list;
        for (const ClientWindow* w : windowsOf(pid, *snap))
            list.append(AXElement{pid, w->client});
        return value(list);
    }
    if (attribute == QLatin1String(AX::FocusedWindow) || attribute == QLatin1String("AXMainWindow")) {
        const auto snap = windows_.current();
        const auto mine = windowsOf(pid, *snap);
        for (const ClientWindow* w : mine)
            if (w->client == snap->active)
                return value(AXElement{pid, w->client});
        for (const ClientWindow* w : mine)
            if (windows_.isNormal(*w) && !windows_.isHidden(*w))
                return value(AXElement{pid, w->client});
        return error(AXError::NoValue);
    }
    if (attribute == QLatin1String(AX::Focused))
        return value(
            bool(workspace_.frontmostApplication() && workspace_.frontmostApplication()->processIdentifier() == pid));
    return error(AXError::AttributeUnsupported);
}

AXResult X11Accessibility::windowAttribute(const AXElement& element, const QString& attribute)
{
    const auto snapshot = windows_.current();
    const WindowSnapshot& snap = *snapshot;
    const ClientWindow* w = managedWindow(element, snap);
    if (!w)
        return error(AXError::InvalidUIElement);
    if (attribute == QLatin1String(AX::Role))
        return value(QString::fromLatin1(AX::WindowRole));
    if (attribute == QLatin1String(AX::Subrole)) {
        if (windows_.isDialog(*w))
            return value(QString::fromLatin1(AX::DialogSubrole));
        if (windows_.isUtility(*w))
            return value(QString::fromLatin1(AX::FloatingWindowSubrole));
        return value(QString::fromLatin1(AX::StandardWindowSubrole));
    }
    if (attribute == QLatin1String(AX::Title))
        return value(w->title.value_or(QString()));
    if (attribute == QLatin1String(AX::Minimized))
        return value(windows_.isHidden(*w));
    if (attribute == QLatin1String(AX::FullScreen))
        return value(windows_.isFullScreen(*w));
    const CoordinateSpace& space = x_.space(primaryMonitorPx(x_, x_.model().monitors()));
    if (attribute == QLatin1String(AX::Position))
        return value(space.windowFromRoot(w->outerPx).origin());
    if (attribute == QLatin1String(AX::Size))
        return value(space.windowFromRoot(w->outerPx).size());
    if (attribute == QLatin1String(AX::Focused))
        return value(w->client == snap.active);
    if (attribute == QLatin1String(AX::Main)) {
        for (const ClientWindow* other : windowsOf(w->pid, snap))
            if (windows_.isNormal(*other) && !windows_.isHidden(*other))
                return value(other->client == w->client);
        return value(false);
    }
    if (attribute == QLatin1String(AX::Children))
        return value(QList<AXElement>{});
    return error(AXError::AttributeUnsupported);
}

AXError X11Accessibility::moveResize(const ClientWindow& current, std::optional<Point> position,
                                     std::optional<Size> size)
{
    const ClientWindow w = unmaximizedForFrameWrite(x_, current);
    const CoordinateSpace& space = x_.space(primaryMonitorPx(x_, x_.model().monitors()));
    uint32_t flags = 1 /* NorthWest: x, y are the frame's outer corner */ | (2u << 12);
    uint32_t px = 0, py = 0, pw = 0, ph = 0;
    const auto& fe = w.frameExtents;
    const auto& ge = w.gtkExtents;
    if (position) {
        const QPointF root = space.rootPointFromWindow(*position);
        // Client-side shadows lie outside the reported frame.
        px = uint32_t(std::lround(root.x()) - int(ge[0]));
        py = uint32_t(std::lround(root.y()) - int(ge[2]));
        flags |= (1u << 8) | (1u << 9);
    }
    if (size) {
        const int outerW = int(std::lround(size->width * space.scale()));
        const int outerH = int(std::lround(size->height * space.scale()));
        pw = uint32_t(std::max(1, outerW - int(fe[0] + fe[1]) + int(ge[0] + ge[1])));
        ph = uint32_t(std::max(1, outerH - int(fe[2] + fe[3]) + int(ge[2] + ge[3])));
        flags |= (1u << 10) | (1u << 11);
    }
    x_.sendRootMessage(w.client, x_.atom("_NET_MOVERESIZE_WINDOW"), {flags, px, py, pw, ph});
    return AXError::Success;
}

AXError X11Accessibility::setAttribute(const AXElement& element, const QString& attribute, const AXValue& v)
{
    if (element.isApplication()) {
        if (!workspace_.processes().start(element.pid))
            return AXError::CannotComplete;
        if (attribute == QLatin1String(AX::Focused) || attribute == QLatin1String("AXFrontmost")) {
            const bool* on = std::get_if<bool>(&v);
            if (!on)
                return AXError::IllegalArgument;
            if (*on)
                workspace_.activateApp(element.pid, false);
            return AXError::Success;
        }
        return AXError::AttributeUnsupported;
    }
    const auto w = windowFor(element);
    if (!w)
        return AXError::InvalidUIElement;
    if (attribute == QLatin1String(AX::Position)) {
        const Point* p = std::get_if<Point>(&v);
        if (!p)
            return AXError::IllegalArgument;
        return moveResize(*w, *p, std::nullopt);
    }
    if (attribute == QLatin1String(AX::Size)) {
        const Size* s = std::get_if<Size>(&v);
        if (!s)
            return AXError::IllegalArgument;
        return moveResize(*w, std::nullopt, *s);
    }
    if (attribute == QLatin1String(AX::Main) || attribute == QLatin1String(AX::Focused)) {
        const bool* on = std::get_if<bool>(&v);
        if (!on)
            return AXError::IllegalArgument;
        if (*on)
            workspace_.activateWindow(w->client);
        return AXError::Success;
    }
    if (attribute == QLatin1String(AX::Minimized)) {
        const bool* on = std::get_if<bool>(&v);
        if (!on)
            return AXError::IllegalArgument;
        if (*on) {
            xcb_client_message_event_t ev{};
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = w->client;
            ev.type = x_.atom("WM_CHANGE_STATE");
            ev.data.data32[0] = 3;  // IconicState: asks the window manager to minimise it
            xcb_send_event(x_.connection(), 0, x_.root(),
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&ev));
            x_.flush();
        } else {
            workspace_.activateWindow(w->client);
        }
        return AXError::Success;
    }
    if (attribute == QLatin1String(AX::FullScreen)) {
        const bool* on = std::get_if<bool>(&v);
        if (!on)
            return AXError::IllegalArgument;
        x_.sendRootMessage(w->client, x_.atom("_NET_WM_STATE"),
                           {*on ? 1u : 0u, x_.atom("_NET_WM_STATE_FULLSCREEN"), 0, 2, 0});
        return AXError::Success;
    }
    return AXError::AttributeUnsupported;
}

AXError X11Accessibility::performAction(const AXElement& element, const QString& action)
{
    if (action != QLatin1String(AX::RaiseAction))
        return AXError::ActionUnsupported;
    if (element.isApplication())
        return workspace_.activateApp(element.pid, false) ? AXError::Success : AXError::CannotComplete;
    const auto w = windowFor(element);
    if (!w)
        return AXError::InvalidUIElement;
    workspace_.activateWindow(w->client);
    return AXError::Success;
}

std::pair<AXError, QStringList> X11Accessibility::attributeNames(const AXElement& element)
{
    if (element.isApplication()) {
        if (!workspace_.processes().start(element.pid))
            return {AXError::CannotComplete, {}};
        return {AXError::Success,
                {QLatin1String(AX::Role), QLatin1String(AX::Title), QLatin1String(AX::Windows),
                 QLatin1String(AX::Children), QLatin1String(AX::FocusedWindow), QLatin1String(AX::Focused)}};
    }
    if (!windowFor(element))
        return {AXError::InvalidUIElement, {}};
    return {
        AXError::Success,
        {QLatin1String(AX::Role), QLatin1String(AX::Subrole), QLatin1String(AX::Title), QLatin1String(AX::Minimized),
         QLatin1String(AX::FullScreen), QLatin1String(AX::Position), QLatin1String(AX::Size), QLatin1String(AX::Main),
         QLatin1String(AX::Focused), QLatin1String(AX::Children)}};
}

std::pair<AXError, std::unique_ptr<AXObserver>> X11Accessibility::createObserver(qint64 pid,
                                                                                 AXObserver::Callback callback)
{
    if (pid <= 0)
        return {AXError::IllegalArgument, nullptr};
    auto observer = std::make_unique<X11AXObserver>(this, pid, std::move(callback));
    observers_.push_back(observer.get());
    onClientListChanged();
    lastActive_ = windows_.activeWindow();
    return {AXError::Success, std::move(observer)};
}

void X11Accessibility::observerGone(X11AXObserver* observer)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void X11Accessibility::onActiveChanged()
{
    const xcb_window_t active = windows_.activeWindow();
    if (active == lastActive_ || active == XCB_NONE)
        return;
    lastActive_ = active;
    const qint64 pid = windows_.pidOf(active);
    const std::vector<X11AXObserver*> observers = observers_;
    for (X11AXObserver* o : observers) {
        if (o->pid() != pid)
            continue;
        o->deliver(AXElement{pid, active}, QString::fromLatin1(AX::FocusedWindowChangedNotification));
        o->deliver(AXElement{pid, active}, QString::fromLatin1(AX::MainWindowChangedNotification));
    }
}

void X11Accessibility::onClientListChanged()
{
    const WindowSnapshot snap = windows_.snapshot();
    std::vector<uint32_t> clients;
    QHash<xcb_window_t, Tracked> tracked;
    std::vector<std::pair<qint64, xcb_window_t>> created;
    for (const ClientWindow& w : snap.frontToBack) {
        if (!w.managed)
            continue;
        clients.push_back(w.client);
        tracked.insert(w.topLevel, Tracked{w.client, w.pid, w.outerPx});
        if (!knownClients_.empty() &&
            std::find(knownClients_.begin(), knownClients_.end(), w.client) == knownClients_.end())
            created.emplace_back(w.pid, w.client);
    }
    tracked_ = std::move(tracked);
    knownClients_ = std::move(clients);
    const std::vector<X11AXObserver*> observers = observers_;
    for (const auto& [pid, client] : created)
        for (X11AXObserver* o : observers)
            if (o->pid() == pid)
                o->deliver(AXElement{pid, client}, QString::fromLatin1(AX::WindowCreatedNotification));
}

bool X11Accessibility::handleEvent(xcb_generic_event_t* event)
{
    if ((event->response_type & 0x7F) != XCB_CONFIGURE_NOTIFY || observers_.empty())
        return false;
    auto* ev = reinterpret_cast<xcb_configure_notify_event_t*>(event);
    // Qt drops a queued ConfigureNotify when a later one for the same event window arrives, so
    // root's copy of a move is lost when another top-level moves right after it. The server model
    // selects each top-level's own structure events, which fold only into that window's later
    // ones; either copy updates the geometry, the second finds nothing changed. The window
    // manager's synthetic ones tell a client where it is and are not the frame's.
    const bool synthetic = event->response_type & 0x80;
    if (ev->event != x_.root() && (ev->event != ev->window || synthetic))
        return false;
    auto it = tracked_.find(ev->window);
    if (it == tracked_.end())
        return false;
    const QRect now(ev->x, ev->y, ev->width + 2 * ev->border_width, ev->height + 2 * ev->border_width);
    const QRect before = it->geometry;
    it->geometry = now;
    const bool moved = now.topLeft() != before.topLeft();
    const bool resized = now.size() != before.size();
    if (!moved && !resized)
        return false;
    const AXElement element{it->pid, it->client};
    dispatch_.async([this, element, moved, resized] {
        const std::vector<X11AXObserver*> observers = observers_;
        for (X11AXObserver* o : observers) {
            if (o->pid() != element.pid)
                continue;
            if (moved)
                o->deliver(element, QString::fromLatin1(AX::WindowMovedNotification));
            if (resized)
                o->deliver(element, QString::fromLatin1(AX::WindowResizedNotification));
        }
    });
    return false;
}

}  // namespace tw::x11
